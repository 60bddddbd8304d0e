// qvdb check and reindex: damage of every kind found and named, nothing
// written by a check, and indexes rebuilt from their own expressions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ndx_checker.h"
#include "support/ndx_writer.h"
#include "support/test_support.h"

using namespace qvtest;

namespace {

// Fixture for the check and reindex tests. It builds a people table from SomePeople plus 60
// generated rows, then indexes the table on NAME and, with --unique, on AMT. Each test damages
// these files and reads what qvdb reports.
class QvdbCheckTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    std::vector<Person> people = SomePeople();
    // The modulo binds before the addition, so the name is 1000 plus (i*37 mod 1000). For example,
    // i = 27 gives P1999 and i = 28 gives P1036. Because 37 and 1000 share no factor, the 60
    // generated names all differ.
    for (int i = 0; i < 60; ++i) people.push_back({"P" + std::to_string(1000 + i * 37 % 1000), i * 1.5, 1990, 1, 1});
    people_ = people;
    // MakePeople's result gets ".dbf" appended here. The messages the tests expect name the file
    // as people.dbf.
    table_ = MakePeople("people", people) + ".dbf";
    ASSERT_EQ(Qvdb("index " + ShellQuote(table_) + " " + ShellQuote(dir.file("byname.ndx")) + " NAME"), 0) << err_;
    ASSERT_EQ(Qvdb("index " + ShellQuote(table_) + " " + ShellQuote(dir.file("byamt.ndx")) + " AMT --unique"), 0)
        << err_;
  }

  // Runs the built qvdb binary and returns its exit code, capturing stdout in out_ and stderr in
  // err_ for the assertions that follow.
  int Qvdb(const std::string& args) { return RunCommand(ShellQuote(QvdbPath()) + " " + args, &out_, &err_); }
  // Checks the table together with both indexes. The tests expect exit 0 when all is well, 1 when
  // damage is found and 3 when the engine cannot open the table.
  int Check() {
    return Qvdb("check " + ShellQuote(table_) + " --index " + ShellQuote(dir.file("byname.ndx")) + " --index " +
                ShellQuote(dir.file("byamt.ndx")));
  }
  // The text must be followed by a newline, so a longer message that only begins with the same
  // words does not count.
  bool Says(const std::string& line) const { return out_.find(line + "\n") != std::string::npos; }

  // Byte offset of entry i of a node.
  static size_t EntryAt(int32_t block, int i, int entrySize) {
    // Nodes are 512-byte blocks, and entries start 4 bytes in. For example, block 1, entry 2, size
    // 20 gives 512 + 4 + 40 = 556.
    return static_cast<size_t>(block) * 512 + 4 + static_cast<size_t>(i) * entrySize;
  }

  std::vector<Person> people_;
  std::string table_, out_, err_;
};

TEST_F(QvdbCheckTest, AWholeTableAndItsIndexesAreOk) {
  EXPECT_EQ(Check(), 0) << out_ << err_;
  EXPECT_EQ(out_, "ok\n");
  // With no --index, only the table itself is checked.
  EXPECT_EQ(Qvdb("check " + ShellQuote(table_)), 0) << out_ << err_;
  EXPECT_EQ(out_, "ok\n");
}

TEST_F(QvdbCheckTest, KeysOutOfOrderAreFoundAndReindexRepairsThem) {
  std::vector<uint8_t> ndx = ReadFileBytes(dir.file("byname.ndx"));
  // The first two entries of the first leaf change places.
  const int es = 20;
  // Entry 0 is saved first, because copying entry 1 over slot 0 destroys it. The saved bytes then
  // go into slot 1.
  std::vector<uint8_t> first(ndx.begin() + EntryAt(1, 0, es), ndx.begin() + EntryAt(1, 1, es));
  std::copy(ndx.begin() + EntryAt(1, 1, es), ndx.begin() + EntryAt(1, 2, es), ndx.begin() + EntryAt(1, 0, es));
  std::copy(first.begin(), first.end(), ndx.begin() + EntryAt(1, 1, es));
  WriteFileBytes(dir.file("byname.ndx"), ndx);
  // The table bytes are kept so that the check can be shown to have written nothing to the table
  // either.
  std::vector<uint8_t> tableBytes = ReadFileBytes(table_);

  EXPECT_EQ(Check(), 1) << out_ << err_;
  EXPECT_TRUE(Says("byname.ndx: block 1: keys out of order")) << out_;
  EXPECT_EQ(ReadFileBytes(dir.file("byname.ndx")), ndx) << "a check writes nothing";
  EXPECT_EQ(ReadFileBytes(table_), tableBytes);

  ASSERT_EQ(Qvdb("reindex " + ShellQuote(table_) + " --index " + ShellQuote(dir.file("byname.ndx")) + " --index " +
                 ShellQuote(dir.file("byamt.ndx"))),
            0)
      << err_;
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Check(), 0) << out_;
  // The support checker reads the rebuilt file independently of qvdb.
  NdxCheckResult amt = CheckNdx(dir.file("byamt.ndx"));
  ASSERT_TRUE(amt.ok) << amt.error;
  EXPECT_TRUE(amt.unique) << "rebuilt UNIQUE as it was";
  EXPECT_EQ(amt.expression, "AMT");
}

TEST_F(QvdbCheckTest, EntriesThatDoNotMatchTheirRecordsAreNamed) {
  // Record 3 (BROWN) gets another name in the table only.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  // The header is 32 bytes, plus 32 for each of the three fields, plus one terminator byte, which
  // makes 129. A record is a deletion byte, a 10-byte field and two 8-byte fields, which makes 27.
  const size_t header = 32 * 3 + 33, length = 1 + 10 + 8 + 8;
  std::string other = "BRAWN     ";
  // Record 3 starts at 129 + 2*27 = 183. The +1 skips its deletion byte, so the name is
  // overwritten at 184.
  std::copy(other.begin(), other.end(), bytes.begin() + header + 2 * length + 1);
  // A record appended behind the indexes' back.
  std::vector<uint8_t> extra(bytes.begin() + header, bytes.begin() + header + length);
  // The copy goes in before the last byte, so the 0x1A end byte stays at the end.
  bytes.insert(bytes.end() - 1, extra.begin(), extra.end());
  uint32_t count = static_cast<uint32_t>(people_.size() + 1);
  // The record count is a 32-bit value at header offset 4. Without raising it, the appended record
  // would not be counted.
  Put32(bytes, 4, count);
  WriteFileBytes(table_, bytes);

  EXPECT_EQ(Check(), 1) << out_ << err_;
  EXPECT_TRUE(Says("byname.ndx: record 3: the entry's key \"BROWN\" is not the record's key")) << out_;
  EXPECT_TRUE(Says("byname.ndx: record " + std::to_string(count) + " has no entry")) << out_;
  // The UNIQUE index needs no entry for a key it holds already.
  EXPECT_EQ(out_.find("byamt.ndx: record " + std::to_string(count) + " has no entry"), std::string::npos) << out_;
}

TEST_F(QvdbCheckTest, TheTableHeaderIsCheckedAgainstTheFile) {
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  // This is the 0x1A that must follow the last record.
  bytes.pop_back();  // the end byte
  WriteFileBytes(table_, bytes);
  EXPECT_EQ(Qvdb("check " + ShellQuote(table_)), 1) << err_;
  EXPECT_EQ(out_, "people.dbf: no end byte after the last record\n");

  bytes.push_back(0x1A);
  // The header now claims two more records than the file holds.
  Put32(bytes, 4, static_cast<uint32_t>(people_.size() + 2));
  // Offset 32 + 11 is the type byte of the first field descriptor.
  bytes[32 + 11] = 'X';  // a field type no table has
  WriteFileBytes(table_, bytes);
  EXPECT_EQ(Qvdb("check " + ShellQuote(table_)), 3) << "the engine cannot open it: " << out_;
  bytes[32 + 11] = 'C';
  // Offset 129 is record 1's deletion byte. '#' is 0x23, as the expected message shows.
  bytes[32 * 3 + 33] = '#';  // record 1's deletion mark
  WriteFileBytes(table_, bytes);
  EXPECT_EQ(Qvdb("check " + ShellQuote(table_)), 1) << err_;
  EXPECT_TRUE(Says("people.dbf: the header says " + std::to_string(people_.size() + 2) + " records, the file holds " +
                   std::to_string(people_.size())))
      << out_;
  EXPECT_TRUE(Says("people.dbf: record 1: deletion mark 0x23")) << out_;
}

TEST_F(QvdbCheckTest, ADamagedTreeIsDescribedNotRefused) {
  std::vector<uint8_t> ndx = ReadFileBytes(dir.file("byname.ndx"));
  // The root block number is the first 32-bit value of the anchor.
  const uint32_t root = Get32(ndx, 0);
  // The root's first child points at the root itself.
  Put32(ndx, root * 512 + 4, root);
  WriteFileBytes(dir.file("byname.ndx"), ndx);
  EXPECT_EQ(Check(), 1) << err_;
  // The cycle must be reported as a block reached twice rather than followed.
  EXPECT_TRUE(Says("byname.ndx: block " + std::to_string(root) + ": reached twice")) << out_;

  // An anchor of nonsense.
  Put16(ndx, 18, 99);
  // This block number lies beyond anything a file of this size holds.
  Put32(ndx, 0, 5000);
  WriteFileBytes(dir.file("byname.ndx"), ndx);
  EXPECT_EQ(Check(), 1) << err_;
  EXPECT_TRUE(Says("byname.ndx: anchor: entry size 99")) << out_;
  EXPECT_TRUE(Says("byname.ndx: anchor: root block 5000")) << out_;

  // The expression survives in the anchor: reindex rebuilds from it.
  ASSERT_EQ(Qvdb("reindex " + ShellQuote(table_) + " --index " + ShellQuote(dir.file("byname.ndx"))), 0) << err_;
  EXPECT_EQ(Check(), 0) << out_;
}

TEST_F(QvdbCheckTest, ReindexWantsTheIndexesNamed) {
  // Exit 2 is a usage refusal: reindex needs at least one --index.
  EXPECT_EQ(Qvdb("reindex " + ShellQuote(table_)), 2);
  EXPECT_NE(err_.find("--index"), std::string::npos) << err_;
  // A missing index file gives exit 3 rather than 2.
  EXPECT_EQ(Qvdb("reindex " + ShellQuote(table_) + " --index " + ShellQuote(dir.file("none.ndx"))), 3);
}

}  // namespace
