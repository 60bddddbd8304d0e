// Field catalogue, record changes with their lock rules and index upkeep,
// and Peek and Poke with the Peek cache.
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/state.h"
#include "support/table_fixture.h"

namespace {

using qvtest::TableTest;

// Pads s with spaces on the right to width n. Callers keep s no longer than n. For example,
// Left("i1", 4) gives "i1  ".
std::string Left(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// CODE C(4), AMOUNT N(6,2), BORN D: record length 1 + 4 + 6 + 8 = 19.
const std::vector<qv::FieldDef> kItems = {{"code", 'C', 4, 0}, {"amount", 'N', 6, 2}, {"born", 'D', 8, 0}};
// Builds one raw 19-byte kItems record: a flag byte ('*' if deleted, otherwise a space), the code
// padded to 4, amount as given, and a fixed date. Item("i1") is " i1    1.0020240101". The amount
// must be exactly 6 characters or the record length breaks.
std::string Item(const std::string& code, const std::string& amount = "  1.00", bool deleted = false) {
  return std::string(1, deleted ? '*' : ' ') + Left(code, 4) + amount + "20240101";
}

class FieldsTest : public TableTest {
 protected:
  // Creates items.dbf and appends n records coded i1 to in. Tests then open it through
  // dir.file("items").
  std::string Items(int n) {
    std::string path = Create("items.dbf", kItems);
    std::vector<std::string> recs;
    for (int i = 1; i <= n; ++i) recs.push_back(Item("i" + std::to_string(i)));
    AddRaw(path, recs);
    return path;
  }
};

// ------------------------------------------------------------ catalogue --

TEST_F(FieldsTest, CatalogueDescribesTheFields) {
  Items(1);
  Use(dir.file("items"));
  EXPECT_EQ(qv::FieldCount(), 3);
  EXPECT_EQ(qv::Field(2), "AMOUNT");
  EXPECT_EQ(qv::FieldType(2), 'N');
  EXPECT_EQ(qv::FieldLen(2), 6);
  EXPECT_EQ(qv::FieldDec(2), 2);
  EXPECT_EQ(qv::FieldLen(3), 8);
  // The date field's length follows CenturyOn: 8 before it is set and 10 after.
  qv::CenturyOn = true;
  EXPECT_EQ(qv::FieldLen(3), 10);
  // Field 0 is valid for FieldAddress and points at the start of the image, the flag byte.
  EXPECT_EQ(qv::FieldAddress(0), qv::CurrentWorkArea()->image);
  EXPECT_EQ(qv::ErrorCode, 0);

  // Field numbers run from 1 to FieldCount. Both 0 and 4 fail with 220, and the message names the
  // function and its argument.
  EXPECT_EQ(qv::FieldType(0), ' ');
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "Invalid field number. [FieldType(0)]");
  EXPECT_EQ(qv::FieldAddress(4), nullptr);
  EXPECT_EQ(qv::ErrorMessage, "Invalid field number. [FieldAddress(4)]");
  EXPECT_EQ(qv::Field(9), "");
  EXPECT_EQ(qv::ErrorCode, 220);
}

TEST_F(FieldsTest, FieldNoComparesTheFirstTenCharacters) {
  // "firstname" has 9 characters, so only the tenth character of "firstnamexyz" breaks the match.
  // Trailing blanks and case do not matter, leading blanks do. A prefix such as "amoun" finds
  // nothing. A miss returns 0 without setting ErrorCode.
  std::string path = Create("long.dbf", {{"firstname", 'C', 5, 0}, {"amount", 'N', 5, 0}});
  Use(path);
  EXPECT_EQ(qv::FieldNo("amount"), 2);
  EXPECT_EQ(qv::FieldNo("AMOUNT   "), 2);
  EXPECT_EQ(qv::FieldNo("  amount"), 0);
  EXPECT_EQ(qv::FieldNo("amount      and more"), 2);
  EXPECT_EQ(qv::FieldNo("firstnamexyz"), 0);
  EXPECT_EQ(qv::FieldNo("amoun"), 0);
  EXPECT_EQ(qv::ErrorCode, 0);
}

TEST_F(FieldsTest, CatalogueWithoutATableRecords215) {
  // Work area 5 holds no table, so the catalogue returns 0, records 215 with the area number, and
  // Deleted answers false.
  qv::Select(5);
  EXPECT_EQ(qv::FieldCount(), 0);
  EXPECT_EQ(qv::ErrorCode, 215);
  EXPECT_EQ(qv::ErrorMessage, "No database in use [FieldCount]  WorkArea = 5");
  EXPECT_FALSE(qv::Deleted());
}

// -------------------------------------------------------------- Replace --

TEST_F(FieldsTest, ReplaceNeedsARecordAndItsLock) {
  std::string path = Items(2);
  Use(dir.file("items"));
  // The change stays in the image only. Without a record lock, Replace refuses it with 1200 and
  // the file keeps i1.
  qv::SetString(1, "new");
  qv::Replace();
  EXPECT_EQ(qv::ErrorCode, 1200);
  EXPECT_EQ(qv::ErrorMessage, "Record #1 in " + path + " [REPLACE]");
  EXPECT_EQ(StoredRecord(path, 1), Item("i1"));

  ASSERT_TRUE(qv::RLock());
  qv::Replace();
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(StoredRecord(path, 1), Item("new"));
  qv::Unlock();

  // GoBottom then SKIP(1) leaves the end position. RLock succeeds there, but Replace still fails
  // with 212 because there is no record to write.
  qv::GoBottom();
  qv::SKIP(1);
  ASSERT_TRUE(qv::RLock());  // the end position can be locked
  qv::Replace();
  EXPECT_EQ(qv::ErrorCode, 212);
  EXPECT_EQ(qv::ErrorMessage, "Database \"" + path + "\" is at EOF. [REPLACE]");
}

TEST_F(FieldsTest, ReplaceInAnEmptyTable) {
  std::string path = Create("none.dbf", kItems);
  // Exclusive use needs no record lock, so the only failure left for an empty table is 212.
  Use(path + " exclusive");
  qv::Replace();
  EXPECT_EQ(qv::ErrorCode, 212);
  EXPECT_EQ(qv::ErrorMessage, "Database \"" + path + "\" is empty. [REPLACE]");
}

TEST_F(FieldsTest, ReplaceCutsAndPadsAndReadsTheRecordBack) {
  std::string path = Items(1);
  Use(dir.file("items") + " exclusive");
  // SetString cuts "toolong" to the width 4, giving "tool". SetNumber rounds 2.3456 to two
  // decimals and right-aligns it in 6 characters as "  2.35". Replace then reloads the image from
  // the file.
  qv::SetString(1, "toolong");
  qv::SetNumber(2, 2.3456);
  qv::Replace();
  ASSERT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(StoredRecord(path, 1), " tool  2.3520240101");
  EXPECT_EQ(qv::GetString(1), "tool");
  EXPECT_DOUBLE_EQ(qv::GetNumber(2), 2.35);  // the image holds what was stored
  qv::SetString(1, "ab");
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 1), " ab    2.3520240101");
}

// N fields without decimals wider than 9 digits carry a 64-bit slot: the
// image is laid out by it, a 12-digit number reads whole, and both an edit
// and a rewrite of another field store it unchanged.
TEST_F(FieldsTest, WideWholeNumbersHaveA64BitSlot) {
  // phone N(12,0) is wider than 9 digits and takes 8 image bytes. ext N(9,0) takes 4 and tag takes
  // 3. That gives field offsets 1, 9 and 13.
  std::string path = Create("phones.dbf", {{"phone", 'N', 12, 0}, {"ext", 'N', 9, 0}, {"tag", 'C', 2, 0}});
  // In record 2, phone's twelve characters are eleven blanks and a lone "-", which reads as 0. ext
  // reads 1.
  AddRaw(path, {" 987654321012-12345678ab", "            -        1cd"});
  std::vector<uint8_t> wrong(1 + 4 + 4 + 3), right(1 + 8 + 4 + 3);
  // A buffer sized as if phone took 4 bytes does not match the layout, and USE refuses it with
  // 266.
  qv::USE(path + " exclusive", wrong.data(), static_cast<uint16_t>(wrong.size()));
  EXPECT_EQ(qv::ErrorCode, 266);
  qv::USE(path + " exclusive", right.data(), static_cast<uint16_t>(right.size()));
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::FieldAddress(2) - qv::FieldAddress(0), 9);
  EXPECT_EQ(qv::FieldAddress(3) - qv::FieldAddress(0), 13);
  int64_t slot;
  std::memcpy(&slot, qv::FieldAddress(1), 8);
  EXPECT_EQ(slot, 987654321012);
  EXPECT_EQ(qv::GetNumber(1), 987654321012.0);
  EXPECT_EQ(qv::GetNumber(2), -12345678.0);

  // Rewriting tag leaves phone's stored text as it was. Setting phone then right-aligns
  // -98765432101 in 12 characters.
  qv::SetString(3, "xy");
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 1), " 987654321012-12345678xy");
  qv::SetNumber(1, -98765432101.0);
  qv::Replace();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(StoredRecord(path, 1), " -98765432101-12345678xy");
  qv::GO(2);
  EXPECT_EQ(qv::GetNumber(1), 0.0);
  // ClearRecord zeroes the whole 8-byte slot.
  qv::ClearRecord();
  std::memcpy(&slot, qv::FieldAddress(1), 8);
  EXPECT_EQ(slot, 0);
}

// --------------------------------------------------------------- Append --

TEST_F(FieldsTest, AppendInASharedTableNeedsTheAppendLock) {
  std::string path = Items(2);
  Use(dir.file("items"));
  // A shared table needs the append lock. Neither no lock nor a record lock is enough, and both
  // give 5.
  qv::Append();
  EXPECT_EQ(qv::ErrorCode, 5);
  EXPECT_EQ(qv::ErrorMessage, "File must be locked to append: " + path + " [APPEND]");
  ASSERT_TRUE(qv::RLock());
  qv::Append();
  EXPECT_EQ(qv::ErrorCode, 5);
  qv::Unlock();

  ASSERT_TRUE(qv::ALock());
  // Append writes the image as it stands. Here that is record 1's values with the code "copy", and
  // the new record 3 becomes current.
  qv::SetString(1, "copy");  // the image is not blanked first
  qv::Append();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::Unlock();
  EXPECT_EQ(qv::RecCount(), 3);
  EXPECT_EQ(qv::RecNo(), 3);
  EXPECT_FALSE(qv::dEOF());
  EXPECT_FALSE(qv::dBOF());
  EXPECT_EQ(StoredRecord(path, 3), Item("copy"));

  // After ClearRecord, a C field reads as blanks and a date as "  /  /  ". The appended record
  // stores the N field as "  0.00" and the date as blanks.
  qv::ClearRecord();
  EXPECT_EQ(qv::GetString(1), "    ");
  EXPECT_EQ(qv::GetString(3), "  /  /  ");
  ASSERT_TRUE(qv::ALock());
  qv::Append();
  qv::CloseArea();
  EXPECT_EQ(StoredRecord(path, 4), "     " "  0.00" "        ");
  EXPECT_EQ(HeaderCount(path), 4);
  // A 129-byte header, four 19-byte records and one end byte.
  EXPECT_EQ(qvtest::FileLength(path), 129u + 4 * 19 + 1);
}

TEST_F(FieldsTest, AppendTakesTheCountFromTheFile) {
  std::string path = Items(1);
  Use(dir.file("items"));
  // A record added after Use still counts. Append places "mine" at 3 and leaves record 2 alone.
  AddRaw(path, {Item("othr")});  // another program's append
  ASSERT_TRUE(qv::ALock());
  qv::SetString(1, "mine");
  qv::Append();
  EXPECT_EQ(qv::RecNo(), 3);
  qv::CloseArea();
  EXPECT_EQ(StoredRecord(path, 2), Item("othr"));
  EXPECT_EQ(StoredRecord(path, 3), Item("mine"));
}

// ------------------------------------------------------ delete, recall --

TEST_F(FieldsTest, DeleteAndRecallWriteOnlyTheFlag) {
  std::string path = Items(2);
  Use(dir.file("items"));
  // DeleteRec stores only the flag byte, so this image edit never reaches the file.
  qv::SetString(1, "zzzz");  // not written by DeleteRec
  qv::DeleteRec();
  EXPECT_EQ(qv::ErrorCode, 1200);
  EXPECT_EQ(qv::ErrorMessage, path + " Record not locked [DeleteRec]");
  qv::RecallRec();
  EXPECT_EQ(qv::ErrorMessage, "Record not locked [RecallRec]");

  ASSERT_TRUE(qv::RLock());
  qv::DeleteRec();
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_TRUE(qv::Deleted());
  EXPECT_EQ(StoredRecord(path, 1), Item("i1", "  1.00", true));
  qv::RecallRec();
  EXPECT_FALSE(qv::Deleted());
  EXPECT_EQ(StoredRecord(path, 1), Item("i1"));
  qv::Unlock();

  // After a move past the last record, the record lock still fails DeleteRec, here with 1103.
  qv::GO(2);
  qv::SKIP(1);
  qv::RLock();
  qv::DeleteRec();
  EXPECT_EQ(qv::ErrorCode, 1103);
  EXPECT_EQ(qv::ErrorMessage, path + " at EOF [DeleteRec]");
}

// ------------------------------------------------------------ index upkeep --

std::vector<std::string> g_log;
// The answer CheckNewKeys gives. InstallLoggingIndex resets it to true.
bool g_checkAnswer = true;

// Replaces the hook table with one that reports an active index and logs each hook. Key hooks log
// the code as the image holds it at that moment, so the log shows whether stored or new values
// were in the image.
void InstallLoggingIndex() {
  g_log.clear();
  qv::IndexHooks = qv::IndexHookTable();
  qv::IndexHooks.IndexActive = [] { return true; };
  qv::IndexHooks.LockSemaphore = [](bool begin) { g_log.push_back(begin ? "lock+" : "lock-"); };
  qv::IndexHooks.ReadSemaphore = [](bool begin) { g_log.push_back(begin ? "read+" : "read-"); };
  qv::IndexHooks.Sync = [] { g_log.push_back("sync"); };
  qv::IndexHooks.SyncAll = [] { g_log.push_back("syncall"); };
  // "store:i1" on a Replace shows that the stored record is in the image when old keys are taken.
  // The caller's values come back before CompareKeys.
  qv::IndexHooks.StoreKeys = [] { g_log.push_back("store:" + qv::GetString(1)); };
  qv::IndexHooks.CompareKeys = [] { g_log.push_back("compare:" + qv::GetString(1)); };
  qv::IndexHooks.CheckNewKeys = [] {
    g_log.push_back("check:" + qv::GetString(1));
    return g_checkAnswer;
  };
  qv::IndexHooks.AppendNewKey = [] { g_log.push_back("newkey:" + std::to_string(qv::RecNo())); };
  g_checkAnswer = true;
}

using Log = std::vector<std::string>;

TEST_F(FieldsTest, ReplaceShowsTheIndexesTheStoredKeysThenTheNewOnes) {
  std::string path = Items(1);
  Use(dir.file("items") + " exclusive");
  InstallLoggingIndex();
  qv::SetString(1, "new");
  qv::Replace();
  ASSERT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(g_log, (Log{"lock+", "syncall", "store:i1  ", "compare:new ", "lock-"}));

  // A refused write ends the semaphore and compares nothing.
  g_log.clear();
  // February 30 is refused with 220. The lock semaphore still ends, CompareKeys is never called,
  // and the file keeps "new".
  qv::SetString(1, "bad");
  qv::SetString(3, "02/30/24");
  qv::Replace();
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(g_log, (Log{"lock+", "syncall", "store:new ", "lock-"}));
  EXPECT_EQ(StoredRecord(path, 1), Item("new"));
  EXPECT_EQ(qv::GetString(1), "bad ");  // the caller's image is kept

  g_log.clear();
  // With this flag off, Replace calls no index hook at all.
  qv::UpdateIndexOnReplace = false;
  qv::SetString(3, "01/01/24");
  qv::Replace();
  EXPECT_TRUE(g_log.empty());
}

TEST_F(FieldsTest, AppendChecksNewKeysBeforeWriting) {
  std::string path = Items(1);
  Use(dir.file("items") + " exclusive");
  InstallLoggingIndex();
  qv::SetString(1, "two");
  qv::Append();
  ASSERT_EQ(qv::ErrorCode, 0);
  // New keys are checked before any write. AppendNewKey already sees record number 2 as current.
  EXPECT_EQ(g_log, (Log{"lock+", "check:two ", "newkey:2", "store:two ", "lock-"}));

  g_log.clear();
  // A refused key check stops Append: nothing is written, and the file stays at two records.
  g_checkAnswer = false;
  qv::SetString(1, "dup");
  qv::Append();
  EXPECT_EQ(g_log, (Log{"lock+", "check:dup ", "lock-"}));
  EXPECT_EQ(qv::RecCount(), 2);
  qv::CloseArea();
  EXPECT_EQ(qvtest::FileLength(path), 129u + 2 * 19 + 1);
}

TEST_F(FieldsTest, MovesWithAnIndexAreBracketedByTheReadSemaphore) {
  Items(3);
  Use(dir.file("items") + " exclusive");
  InstallLoggingIndex();
  // Next steps to the following record, capped at 3.
  qv::IndexHooks.Next = [] { return qv::RecNo() + 1 > 3 ? 3 : qv::RecNo() + 1; };
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 2);
  // SKIP holds the read semaphore only around Next and stores keys after releasing it. GO syncs
  // and stores inside it.
  EXPECT_EQ(g_log, (Log{"read+", "read-", "store:i2  "}));
  g_log.clear();
  qv::GO(3);
  EXPECT_EQ(g_log, (Log{"read+", "sync", "store:i3  ", "read-"}));
}

// ------------------------------------------------------------ Peek, Poke --

TEST_F(FieldsTest, PeekReadsStoredBytesOfAnyRecord) {
  std::string path = Items(3);
  // A fourth record whose code holds a byte above 127.
  AddRaw(path, {Item("caf\x82")});
  Use(dir.file("items"));
  EXPECT_EQ(qv::Peek(1, 2), "i2  ");
  EXPECT_EQ(qv::Peek(2, 3), "  1.00");
  // Peek(field, record) reads the file, not the image, and field 0 gives the flag byte.
  EXPECT_EQ(qv::Peek(0, 1), " ");
  EXPECT_EQ(qv::Peek(1, 4), "caf\x82");  // as stored, no conversion
  EXPECT_EQ(qv::GetString(1), "i1  ");     // the image is not touched
  // Record 5, record 0 and field 4 are out of range. Each returns an empty string without an error
  // code.
  EXPECT_EQ(qv::Peek(1, 5), "");
  EXPECT_EQ(qv::Peek(1, 0), "");
  EXPECT_EQ(qv::Peek(4, 1), "");
  EXPECT_EQ(qv::ErrorCode, 0);
}

TEST_F(FieldsTest, PeekCacheHoldsWholeRecordsAndFollowsChanges) {
  // C(99): a record length of 100.
  std::string path = Create("wide.dbf", {{"text", 'C', 99, 0}});
  std::vector<std::string> recs;
  for (int i = 1; i <= 100; ++i) recs.push_back(" " + Left("w" + std::to_string(i), 99));
  AddRaw(path, recs);
  // The cache takes whole records, so 4096 bytes at 100 per record hold 40. Peeking record 5 loads
  // records 5 to 44.
  qv::PeekCacheSize = 4096;
  Use(path + " exclusive");
  EXPECT_EQ(qv::Peek(1, 5).substr(0, 3), "w5 ");
  EXPECT_EQ(qv::PeekCacheFirst, 5);
  EXPECT_EQ(qv::PeekCacheCount, 40);
  EXPECT_EQ(qv::Peek(1, 44).substr(0, 4), "w44 ");
  EXPECT_EQ(qv::PeekCacheFirst, 5);
  // Record 45 lies outside 5 to 44, so the cache reloads starting there.
  EXPECT_EQ(qv::Peek(1, 45).substr(0, 4), "w45 ");
  EXPECT_EQ(qv::PeekCacheFirst, 45);

  // Changes through Replace, DeleteRec and Poke show in the cache.
  qv::GO(46);
  // Record 46 is inside the cached range. The edit shows in the cache while PeekCacheFirst stays
  // 45, so the cache is updated in place and not reloaded.
  qv::SetString(1, "changed");
  qv::Replace();
  EXPECT_EQ(qv::Peek(1, 46).substr(0, 8), "changed ");
  qv::DeleteRec();
  EXPECT_EQ(qv::Peek(0, 46), "*");
  qv::Poke("poked", 1, 47);
  EXPECT_EQ(qv::Peek(1, 47).substr(0, 6), "poked ");
  EXPECT_EQ(qv::PeekCacheFirst, 45);

  // The end of the table: a short cache.
  EXPECT_EQ(qv::Peek(1, 99).substr(0, 4), "w99 ");
  // Only records 99 and 100 remain from 99 on.
  EXPECT_EQ(qv::PeekCacheCount, 2);
  qv::CloseArea();
  EXPECT_TRUE(qv::PeekCache.empty());
}

TEST_F(FieldsTest, PokeWritesAtMostTheFieldAndNeedsALock) {
  std::string path = Items(2);
  Use(dir.file("items"));
  // Poke(text, field, record) checks the lock on the record it writes, which is record 2 here, not
  // the current record 1.
  qv::Poke("abcdefghijklmnopqrst", 1, 2);
  EXPECT_EQ(qv::ErrorCode, 1200);
  EXPECT_EQ(qv::ErrorMessage, "Record not locked [Poke(abcdefghijklmnopqrst,1,2)]");
  qv::GO(2);
  ASSERT_TRUE(qv::RLock());
  qv::Poke("abcdefghijklmnopqrst", 1, 2);
  EXPECT_EQ(qv::ErrorCode, 0);
  // Field 0 writes the flag. The 20-character text was cut to the field's 4 bytes, and both record
  // 1 and the image stay as they were.
  qv::Poke("*", 0, 2);
  EXPECT_EQ(StoredRecord(path, 2), "*abcd  1.0020240101");
  EXPECT_EQ(StoredRecord(path, 1), Item("i1"));
  EXPECT_EQ(qv::GetString(1), "i2  ");  // the image is not touched
  qv::Unlock();

  // Not with the append lock.
  ASSERT_TRUE(qv::ALock());
  // The append lock does not permit Poke.
  qv::Poke("x", 1, 1);
  EXPECT_EQ(qv::ErrorCode, 1200);
}

}  // namespace

// ------------------------------------------- every change written, blanks --

TEST_F(FieldsTest, AFieldSetIsWrittenEvenWhereItReadsAsBeforeAndBlanksStayBlank) {
  // Record 1 stores asterisks for amount and "?" for ok. Record 2 stores blanks. Record 3 stores
  // an unpadded "   1.5", and qty is " 7 " rather than right-aligned.
  std::string path = Create("odd.dbf", {{"code", 'C', 4, 0}, {"amount", 'N', 6, 2}, {"ok", 'L', 1, 0}, {"qty", 'N', 3, 0}});
  // How other programs store "no value": asterisks, blanks, a "?".
  AddRaw(path, {" a   ******? 7 ", " b         ?   ", " c     1.5T  7 "});
  Use(path + " exclusive");
  // Set to the values they read as: written.
  qv::SetNumber(2, 0.0);
  // 0.0 and false are written as "  0.00" and "F" even though the old text reads the same way.
  // qty, which was not set, keeps " 7 ".
  qv::SetLogical(3, false);
  qv::Replace();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(StoredRecord(path, 1), " a     0.00F 7 ");  // qty, untouched, keeps its text
  qv::GO(2);
  // SetBlank writes a space into the L field. SetNumber(4, 0.0) writes "  0". Amount, not set,
  // stays blank.
  qv::SetBlank(3);
  qv::SetNumber(4, 0.0);
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 2), " b            0");
  // A field not set keeps its stored text, however it is laid out.
  qv::GO(3);
  // Only code is written, so "   1.5" is not rewritten as "  1.50".
  qv::SetString(1, "cc");
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 3), " cc    1.5T  7 ");
  // A blank set through SetBlank is spaces whatever the type; a set after a move is not carried over.
  qv::GO(1);
  // This SetBlank is dropped by the move to record 3, so that Replace leaves record 3 unchanged.
  qv::SetBlank(2);
  qv::GO(3);
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 3), " cc    1.5T  7 ");
  qv::GO(1);
  // Set and replaced on the same record, the amount becomes six spaces, bytes 5 to 10.
  qv::SetBlank(2);
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 1).substr(5, 6), "      ");
}
