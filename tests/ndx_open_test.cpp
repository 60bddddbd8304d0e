// Opening index sets: files refused for their size, shape or kind of key,
// KeyMaker indexes, the same index twice, slot ranges, lists of indexes,
// IndexInfo and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

// Each test starts with the people table written but not in use; Open puts it in use on first
// need.
class NdxOpenTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    people_ = SomePeople();
    table_ = MakePeople("people", people_);
  }
  // Opens the people table and an index file into slot 1; the error code.
  int Open(const std::string& ndx, const qv::KeyMaker& keyMaker = qv::KeyMaker(), bool exclusive = false) {
    // The table is put in use only when no work area is current. Later calls reuse the open area,
    // and the exclusive flag then has no effect.
    if (!qv::CurrentWorkArea()) Use(table_ + (exclusive ? " EXCLUSIVE" : ""));
    qv::SetIndexTo(ndx, keyMaker, 1);
    return qv::ErrorCode;
  }
  // A slot counts as open while its control-block pointer in the current area is non-null.
  bool SlotOpen(int slot) { return qv::IndexSlots[qv::CurrentArea][slot] != nullptr; }

  // A name index file with one anchor field changed.
  std::string Altered(void (*change)(std::vector<uint8_t>&)) {
    // Each call rewrites altered.ndx from a sound index before applying its change, so every case
    // alters exactly one field of a good file.
    std::string path = WritePeopleIndex("altered.ndx", people_, 'C', 3);
    std::vector<uint8_t> b = ReadFileBytes(path);
    change(b);
    WriteFileBytes(path, b);
    return path;
  }

  std::vector<Person> people_;
  std::string table_;
};

TEST_F(NdxOpenTest, AFileOfOneBlockIsRefused) {
  // A file of 512 zero bytes holds only an anchor block, so it is refused with 222 before any node
  // is read.
  WriteFileBytes(dir.file("short.ndx"), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Open(dir.file("short.ndx")), 222);
  EXPECT_EQ(qv::ErrorMessage, "Unable to open index: " + dir.file("short.ndx") + " [OpenIndex/Set_Index_To]");
  EXPECT_FALSE(SlotOpen(1));
  EXPECT_FALSE(qv::HookIndexActive());
  // With the refused index holding no slot, a scan visits every record in record order.
  EXPECT_EQ(ScanForward().size(), people_.size()) << "moves follow record order";
}

TEST_F(NdxOpenTest, AnchorsOfImpossibleShapesAreRefused) {
  // Offsets follow the anchor layout: key length at 12, keys per node at 14, key class at 16,
  // entry size at 18, root at 0, type letter at 9.
  std::vector<void (*)(std::vector<uint8_t>&)> changes = {
      [](std::vector<uint8_t>& b) { Put16(b, 12, 0); },                          // key length 0
      [](std::vector<uint8_t>& b) { Put16(b, 12, 101); },                        // key length 101
      [](std::vector<uint8_t>& b) { Put16(b, 18, 24); },                         // entry size
      [](std::vector<uint8_t>& b) { Put16(b, 14, 60); },                         // keys per node
      [](std::vector<uint8_t>& b) { Put16(b, 16, 1); },                          // key class
      [](std::vector<uint8_t>& b) { Put32(b, 0, 0); },                           // root 0
      [](std::vector<uint8_t>& b) { Put32(b, 0, 9999); },                        // root past the end
      [](std::vector<uint8_t>& b) { b[9] = 'L'; Put16(b, 16, 1); },              // type letter
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // A refused open must also leave slot 1 empty, or the next case would find the slot already
    // taken.
    EXPECT_EQ(Open(Altered(changes[i])), 222);
    EXPECT_FALSE(SlotOpen(1));
  }
}

TEST_F(NdxOpenTest, TheKeyMustBeOfTheFilesKind) {
  // A character index file whose expression is numeric.
  NdxLayout lay;
  // A numeric expression written into a character index file is refused with 222, like an
  // expression that does not parse or is empty.
  lay.expression = "AMT";
  WriteFileBytes(dir.file("mixed.ndx"), NdxBytes(lay, {}));
  EXPECT_EQ(Open(dir.file("mixed.ndx")), 222);
  EXPECT_NE(qv::ErrorMessage.find("Invalid dBASE key expression or corrupted index file"), std::string::npos);

  lay.expression = "NOSUCHFIELD+";
  WriteFileBytes(dir.file("bad.ndx"), NdxBytes(lay, {}));
  EXPECT_EQ(Open(dir.file("bad.ndx")), 222);
  EXPECT_EQ(qv::ErrorMessage, "Invalid dBASE key expression or corrupted index file " + dir.file("bad.ndx") +
                                  " [OpenIndex/Set_Index_To]");
  lay.expression = "";
  WriteFileBytes(dir.file("empty.ndx"), NdxBytes(lay, {}));
  EXPECT_EQ(Open(dir.file("empty.ndx")), 222);

  // A key length other than the expression's.
  lay.expression = "NAME";
  // The file declares 12-byte keys padded to 12, while NAME builds keys of 10. The mismatch gets
  // its own code, 266, and a message that includes the built key.
  lay.keyLength = 12;
  std::vector<NdxItem> items;
  for (const NdxItem& it : Items(people_, 'C')) items.push_back({PadKey(it.key, 12), it.record});
  WriteFileBytes(dir.file("long.ndx"), NdxBytes(lay, items));
  EXPECT_EQ(Open(dir.file("long.ndx")), 266);
  EXPECT_EQ(qv::ErrorMessage.rfind("Incorrect key length: Must be 1 to 100.\n\rExpected Length=  12\n\rKey= [", 0), 0u)
      << qv::ErrorMessage;
  EXPECT_NE(qv::ErrorMessage.find("] " + dir.file("long.ndx") + " [SetIndexTo/OpenIndex]"), std::string::npos);
  EXPECT_FALSE(SlotOpen(1));
}

TEST_F(NdxOpenTest, KeyMakerIndexesNeedTheirKeyMaker) {
  NdxLayout lay;
  // The KeyMaker marker is stored as the expression, and keys are the first four characters of
  // each name padded to 4.
  lay.expression = "USERDEFINEDKEYMAKERWASUSEDTOBUILDTHISINDEX";
  lay.keyLength = 4;
  std::vector<NdxItem> items;
  for (size_t i = 0; i < people_.size(); ++i)
    items.push_back({people_[i].name.substr(0, 4) + std::string(4 - std::min<size_t>(4, people_[i].name.size()), ' '),
                     static_cast<uint32_t>(i + 1)});
  SortItems(items, 'C');
  WriteFileBytes(dir.file("maker.ndx"), NdxBytes(lay, items));

  // A file built by a KeyMaker cannot be opened without one, and an expression-built file cannot
  // be opened with one; both give 223.
  EXPECT_EQ(Open(dir.file("maker.ndx")), 223);
  EXPECT_EQ(qv::ErrorMessage, "Key maker function required, \"" + dir.file("maker.ndx") +
                                  "\" was created using KeyMaker function. [OpenIndex/Set_Index_To]");

  qv::KeyMaker first4 = [] { return qv::GetString(1).substr(0, 4); };
  EXPECT_EQ(Open(WritePeopleIndex("byname.ndx", people_, 'C'), first4), 223);
  EXPECT_NE(qv::ErrorMessage.find("Attempted use of Key Maker function with index file created with a dBASE key "
                                  "expression [OpenIndex/Set_Index_ToCB("),
            std::string::npos);

  // Opening through SetIndexToCB with the KeyMaker succeeds, and the scan must match the order
  // SortItems gave the items.
  qv::SetIndexToCB(first4, dir.file("maker.ndx"), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  std::vector<int32_t> order;
  for (const NdxItem& it : items) order.push_back(static_cast<int32_t>(it.record));
  EXPECT_EQ(ScanForward(), order);
  // KeyText(1) is the key at the current position in slot 1, here the four-character key of record
  // 1.
  EXPECT_TRUE(qv::Find("SMIT"));
  EXPECT_EQ(qv::RecNo(), 1);
  EXPECT_EQ(qv::KeyText(1), "SMIT");
}

TEST_F(NdxOpenTest, TheSameIndexTwice) {
  std::string ndx = WritePeopleIndex("byname.ndx", people_, 'C');
  ASSERT_EQ(Open(ndx), 0) << qv::ErrorMessage;
  // Opening the same file into a second slot is refused with 220, and the message names both
  // openings.
  qv::SetIndexTo(ndx, qv::KeyMaker(), 2);
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage.rfind("Index file already open: " + ndx + " for ", 0), 0u) << qv::ErrorMessage;
  EXPECT_NE(qv::ErrorMessage.find("\n\rAttempting to set index of same name for "), std::string::npos);
  EXPECT_FALSE(SlotOpen(2));
  EXPECT_TRUE(SlotOpen(1));

  // A work area on another table.
  std::string other = MakePeople("other", people_);
  qv::Select(2);
  Use(other);
  // The same file is refused from another work area on another table too, and the first opening
  // keeps working.
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  EXPECT_EQ(qv::ErrorCode, 220);
  qv::Select(1);
  EXPECT_EQ(ScanForward(), KeyOrder(people_, 'C')) << "the first opening is untouched";
}

TEST_F(NdxOpenTest, SlotsTableAndFileMustExist) {
  std::string ndx = WritePeopleIndex("byname.ndx", people_, 'C');
  // No table is in use yet, so the open fails with 215 before the file is looked at.
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  EXPECT_EQ(qv::ErrorCode, 215) << "no table";
  EXPECT_EQ(qv::ErrorMessage, "Attempt to open " + ndx + " index file with no DBF file open. [SetIndexTo(<>," + ndx +
                                  ",1)]");
  Use(table_);
  // Orders run from 1 to 16; 17 and 0 are both refused with 220.
  qv::SetIndexTo(ndx, qv::KeyMaker(), 17);
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "Index Order parameter out of range [SetIndexTo(<>," + ndx + ",17)]");
  qv::SetIndexTo(ndx, qv::KeyMaker(), 0);
  EXPECT_EQ(qv::ErrorCode, 220);
  qv::SetIndexTo(dir.file("missing"), qv::KeyMaker(), 1);
  // Code 2 is reported when the file is missing, and ".ndx" is added to a name given without an
  // extension.
  EXPECT_EQ(qv::ErrorCode, 2);
  EXPECT_EQ(qv::ErrorMessage, "Attempt to open " + dir.file("missing.ndx") + " [SetIndexTo(...,1)]");
  // A bare name is taken from the table's directory, with option words.
  qv::SetIndexTo("byname UNIQUE NOCACHE", qv::KeyMaker(), 1);
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // The bare name is resolved in the table's directory, so IndexName returns the full path of the
  // file written above.
  EXPECT_EQ(qv::IndexName(1), ndx);
}

TEST_F(NdxOpenTest, ListsOfIndexes) {
  std::string a = WritePeopleIndex("name.ndx", people_, 'C');
  std::string b = WritePeopleIndex("amt.ndx", people_, 'N');
  Use(table_);
  // Names are split on runs of spaces, with leading and trailing spaces ignored, and fill slots 1,
  // 2 and so on in order. Order 1 becomes current and the record moves to its first key.
  qv::Set_Index_To("  " + a + "   " + b + " ");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::IndexName(1), a);
  EXPECT_EQ(qv::IndexName(2), b);
  EXPECT_EQ(qv::CurrentOrder(), 1);
  EXPECT_EQ(qv::RecNo(), KeyOrder(people_, 'C').front());

  // Seventeen names: the seventeenth has no slot.
  std::string list;
  for (int i = 1; i <= 17; ++i) {
    std::string name = "n" + std::to_string(i) + ".ndx";
    WritePeopleIndex(name, people_, 'C', 1 + i % 4);
    list += name + " ";
  }
  qv::Set_Index_To(list);
  // The list of 17 names fills all 16 slots and reports 220 for the seventeenth. The slots already
  // opened stay open and usable.
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_NE(qv::ErrorMessage.find("Index Order parameter out of range"), std::string::npos);
  EXPECT_NE(qv::ErrorMessage.find(" [SetIndexTo]"), std::string::npos) << qv::ErrorMessage;
  for (int s = 1; s <= 16; ++s) EXPECT_TRUE(SlotOpen(s)) << s;
  qv::Set_Order_To(16);
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(ScanForward(), KeyOrder(people_, 'C'));

  // An empty list closes every slot. When the last index closes, SharedPath is released and
  // becomes null.
  qv::Set_Index_To("");
  EXPECT_EQ(qv::ErrorCode, 0);
  for (int s = 1; s <= 16; ++s) EXPECT_FALSE(SlotOpen(s));
  EXPECT_EQ(qv::SharedPath, nullptr) << "the path goes with the last index";
}

TEST_F(NdxOpenTest, OpeningMovesToTheFirstVisibleKey) {
  people_[4].deleted = true;  // ADAMS, the first name
  table_ = MakePeople("people", people_);
  std::string ndx = WritePeopleIndex("byname.ndx", people_, 'C', 2);
  qv::HideDeleted = true;
  ASSERT_EQ(Open(ndx), 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::RecNo(), 3) << "BROWN";
}

TEST_F(NdxOpenTest, IndexInfoReadsTheAnchor) {
  NdxLayout lay;
  lay.expression = "NAME";
  lay.unique = true;
  lay.stampCount = 12;
  lay.tableName = "people.dbf";
  WriteFileBytes(dir.file("info.ndx"), NdxBytes(lay, Items(people_, 'C')));
  // IndexInfo returns the stamped record count when the plain and complemented copies agree, here
  // 12.
  qv::IndexInfoRecord r;
  EXPECT_EQ(qv::IndexInfo(dir.file("info.ndx"), &r), 12);
  EXPECT_EQ(r.expression, "NAME");
  EXPECT_EQ(r.keyLength, 10);
  EXPECT_EQ(r.keyType, 'C');
  EXPECT_TRUE(r.unique);
  EXPECT_EQ(r.tableName, "people.dbf");
  EXPECT_EQ(r.recordCount, 12);

  std::vector<uint8_t> b = ReadFileBytes(dir.file("info.ndx"));
  Put32(b, 488, 5);  // the stamp no longer checks
  // Writing 101 'E's removes the expression's terminator within 100 characters, so the read is cut
  // at 100.
  for (int i = 0; i < 101; ++i) b[24 + i] = 'E';
  WriteFileBytes(dir.file("info.ndx"), b);
  // With the stamp broken, IndexInfo returns -1 and clears the table name, yet still reads the
  // expression.
  EXPECT_EQ(qv::IndexInfo(dir.file("info.ndx"), &r), -1);
  EXPECT_EQ(r.tableName, "");
  EXPECT_EQ(r.expression, std::string(100, 'E')) << "a text is cut at 100";

  EXPECT_EQ(qv::IndexInfo(dir.file("nothing.ndx")), -1);
  EXPECT_EQ(qv::ErrorCode, 2);
  EXPECT_EQ(qv::ErrorMessage, "Error reading index file: \n\r[IndexInfo(<>," + dir.file("nothing.ndx") + ")]");
  // A blank name is refused with 220, apart from the code 2 given for a missing file.
  EXPECT_EQ(qv::IndexInfo("  "), -1);
  EXPECT_EQ(qv::ErrorCode, 220);
}

TEST_F(NdxOpenTest, InitFillsTheHookTable) {
  EXPECT_NE(qv::IndexHooks.Top, nullptr);
  EXPECT_NE(qv::IndexHooks.Next, nullptr);
  // Found points at the IndexFound variable itself, so hooked searches report through that flag.
  EXPECT_EQ(qv::IndexHooks.Found, &qv::IndexFound);
  EXPECT_NE(qv::IndexHooks.CloseIndexes, nullptr);
  EXPECT_NE(qv::IndexHooks.ReadSemaphore, nullptr);
  std::string ndx = WritePeopleIndex("byname.ndx", people_, 'C');
  ASSERT_EQ(Open(ndx), 0);
  EXPECT_TRUE(qv::Indexed());
  qv::CloseArea();
  // Work area 1 is the one in use, and closing it empties its order slot 1.
  EXPECT_EQ(qv::IndexSlots[1][1], nullptr) << "closing the work area closes its indexes";
}

// With the dataset layer's switches the reporter raises the engine's
// exception: opening, choosing an order and the hooked moves absorb it and
// leave the code.
TEST_F(NdxOpenTest, RaisedReportsAreAbsorbedWhereTheEngineSaysSo) {
  std::string ndx = WritePeopleIndex("byname.ndx", people_, 'C');
  WriteFileBytes(dir.file("short.ndx"), std::vector<uint8_t>(512, 0));
  Use(table_);
  qv::ReportErrors = true;
  qv::RaiseErrors = true;
  EXPECT_NO_THROW(qv::SetIndexTo(dir.file("short.ndx"), qv::KeyMaker(), 1));
  EXPECT_EQ(qv::ErrorCode, 222);
  // Damage found while positioning, after the index took its slot.
  std::vector<uint8_t> b = ReadFileBytes(ndx);
  // Record number 0 in the first leaf's first entry passes the anchor checks. It is only caught
  // while moving to the first key, after the slot was taken, and that slot must then be released.
  Put32(b, 512 + 8, 0);  // the first leaf's first record number
  WriteFileBytes(dir.file("damaged.ndx"), b);
  EXPECT_NO_THROW(qv::SetIndexTo(dir.file("damaged.ndx"), qv::KeyMaker(), 1));
  EXPECT_EQ(qv::ErrorCode, 222);
  EXPECT_FALSE(SlotOpen(1));
  EXPECT_EQ(qv::SharedPath, nullptr);
  EXPECT_NO_THROW(qv::SetIndexTo(ndx, qv::KeyMaker(), 1));
  EXPECT_EQ(qv::ErrorCode, 0);
  // Code 220 marks an order outside 1 to 16; 221 marks an order in range whose slot is empty.
  EXPECT_NO_THROW(qv::Set_Order_To(17));
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_NO_THROW(qv::Set_Order_To(3));
  EXPECT_EQ(qv::ErrorCode, 221);
  // The code is cleared so that HookTop's result and any code it sets are judged on their own.
  qv::ErrorCode = 0;
  EXPECT_EQ(qv::HookTop(), KeyOrder(people_, 'C').front());
  qv::Set_Order_To(0);
  // With order 0 no index is active. Find raises the engine's exception when called directly,
  // while HookFind absorbs it, leaves code 254 and reports not found.
  EXPECT_THROW(qv::Find("SMITH"), qv::EQuorvanError) << "called directly, Find lets it through";
  EXPECT_NO_THROW(qv::HookFind("SMITH"));
  EXPECT_EQ(qv::ErrorCode, 254);
  EXPECT_FALSE(qv::IndexFound);
  // Both switches are turned off again at the end so later tests do not raise. No ASSERT comes
  // before this point, so the reset always runs.
  qv::ReportErrors = false;
  qv::RaiseErrors = false;
}

}  // namespace
