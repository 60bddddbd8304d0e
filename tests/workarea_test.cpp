// Work areas: USE and its options, selection, the record image and its
// conversions, and moves through a table.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/platform.h"
#include "engine/state.h"
#include "support/table_fixture.h"

namespace {

using qvtest::TableTest;

// Right-aligns s in a field of n characters. s must be no longer than n, because n - s.size() is
// unsigned. Right("42", 5) gives "   42".
std::string Right(const std::string& s, size_t n) { return std::string(n - s.size(), ' ') + s; }
// Left-aligns s in n characters, as character fields are stored: Left("Ann", 10) gives Ann and
// seven spaces.
std::string Left(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// NAME C(10), BORN D, SALARY N(8,2), AGE N(5,0), ACTIVE L, NOTES M:
// record length 43, image 1 + 11 + 11 + 8 + 4 + 1 + 4 = 40.
const std::vector<qv::FieldDef> kPeople = {
    {"name", 'C', 10, 0}, {"born", 'D', 8, 0}, {"salary", 'N', 8, 2},
    {"age", 'N', 5, 0},   {"active", 'L', 1, 0}, {"notes", 'M', 10, 0}};

// Builds a 43-byte kPeople record in file form: the flag, the name, eight date digits, salary and
// age right-aligned, the logical byte, and ten blanks for the memo reference. The default born is
// eight spaces, which is a blank date.
std::string Person(const std::string& name, const std::string& born = "        ", const std::string& salary = "",
                   const std::string& age = "", char active = 'F', bool deleted = false) {
  return std::string(1, deleted ? '*' : ' ') + Left(name, 10) + born + Right(salary, 8) + Right(age, 5) +
         std::string(1, active) + Right("", 10);
}

// One C(10) field: a record per name.
const std::vector<qv::FieldDef> kNames = {{"name", 'C', 10, 0}};
// An 11-byte kNames record: the deletion flag ('*' or a space), then the name padded to 10.
std::string Name(const std::string& n, bool deleted = false) {
  return std::string(1, deleted ? '*' : ' ') + Left(n, 10);
}

// Field 1 of the current work area's image as text; in a kNames table this is the name.
std::string ImageName() { return qv::GetString(1); }

class WorkAreaTest : public TableTest {
 protected:
  // A names table with records "r1".."rN"; deleted ones marked.
  std::string Names(int n, const std::vector<int>& deleted = {}) {
    // Record i holds "r" plus i, so Names(3, {2}) stores " r1", "*r2" and " r3", each padded to 11
    // bytes. The table is always names.dbf, so a test calls this only once.
    std::string path = Create("names.dbf", kNames);
    std::vector<std::string> recs;
    for (int i = 1; i <= n; ++i) {
      bool del = false;
      for (int d : deleted) del = del || d == i;
      recs.push_back(Name("r" + std::to_string(i), del));
    }
    AddRaw(path, recs);
    return path;
  }
};

// ------------------------------------------------------------------ USE --

TEST_F(WorkAreaTest, UseTakesAliasAndExclusiveButKeepsTheFileNameCase) {
  Create("Customer.dbf", kNames);
  // The lower-case name without an extension still finds Customer.dbf. The alias is upper-cased,
  // while the reported file name keeps the case on disk and gains the extension.
  Use(dir.file("customer") + " alias cust exclusive");
  EXPECT_EQ(qv::AliasName(), "CUST");
  EXPECT_TRUE(qv::IsExclusive());
  EXPECT_EQ(qv::TableFileName(), dir.file("Customer.dbf"));
  EXPECT_EQ(qv::CurrentWorkArea()->number, 1);
  uint64_t serial = qv::CurrentWorkArea()->serial;

  // A digit after the word: the whole text names the file.
  Create("customer exclusive2.dbf", kNames);
  qv::Select(2);
  // exclusive2 is not taken as the keyword, so the whole text names the file and the alias comes
  // from it, space included. The new open gets a larger serial than the one in area 1.
  Use(dir.file("customer exclusive2"));
  EXPECT_FALSE(qv::IsExclusive());
  EXPECT_EQ(qv::AliasName(), "CUSTOMER EXCLUSIVE2");
  EXPECT_GT(qv::CurrentWorkArea()->serial, serial);
}

TEST_F(WorkAreaTest, SameFileTwiceIsRefusedWhateverTheSpelling) {
  Create("orders.dbf", kNames);
  Use(dir.file("orders"));
  qv::Select(2);
  // A spelling of the open file that differs in case and extension is still refused with 214, and
  // the failed USE leaves area 2 empty.
  qv::USE(dir.file("ORDERS.DBF") + " alias other");
  EXPECT_EQ(qv::ErrorCode, 214);
  EXPECT_NE(qv::ErrorMessage.find("is already in use. [USE]"), std::string::npos) << qv::ErrorMessage;
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
  // Dot parts are resolved before the comparison, even through a sub folder that is never created.
  qv::USE(dir.path() + "/./sub/../orders.dbf alias third");
  EXPECT_EQ(qv::ErrorCode, 214);
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
}

TEST_F(WorkAreaTest, DuplicateAliasLeavesTheSecondAreaEmpty) {
  Create("a.dbf", kNames);
  Create("b.dbf", kNames);
  Use(dir.file("a") + " alias same");
  qv::Select(2);
  // A duplicate alias gives code 220. The file opened for the refused USE is released, as the open
  // in area 3 below shows.
  qv::USE(dir.file("b") + " alias same");
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "Alias name \"SAME\" already in use. [USE]");
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
  // The file was closed again: it can be opened elsewhere.
  qv::Select(3);
  Use(dir.file("b"));
}

TEST_F(WorkAreaTest, ImageBufferMustMatchTheComputedSize) {
  std::string path = Create("people.dbf", kPeople);
  // kPeople needs a 40-byte image, so 41 is refused with 266 and the message gives both sizes.
  std::vector<uint8_t> image(41);
  qv::USE(path, image.data(), 41);
  EXPECT_EQ(qv::ErrorCode, 266);
  EXPECT_NE(qv::ErrorMessage.find("[USE()]\n\rRecord Size=40, Buffer Size=41"), std::string::npos)
      << qv::ErrorMessage;
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);

  // A null buffer is refused with 220 even when the size is right.
  qv::USE(path, nullptr, 40);
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_NE(qv::ErrorMessage.find("Buffer is NIL or size is zero"), std::string::npos);

  qv::USE(path, image.data(), 40);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // FieldAddress(0) is the start of the image, and each field's offset follows from the sizes
  // before it. The C(10) takes 11 bytes and the date 11, so the date starts at 1 + 11 = 12 and the
  // N(8,2) at 23. The N(5,0) starts eight bytes later at 31, the logical four later at 35, and the
  // memo at 36.
  EXPECT_EQ(qv::FieldAddress(0), image.data());
  // Field places: C(10) 1, D 12, N(8,2) 23, N(5,0) 31, L 35, M 36.
  const int offsets[] = {1, 12, 23, 31, 35, 36};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(qv::FieldAddress(i + 1) - image.data(), offsets[i]) << i;
  // An empty table opens on a blank image.
  EXPECT_EQ(image[1], 10);
  // Each text part of the image starts with a length byte: 10 for the name above, and 8 here
  // before the blank date picture.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[12]), 9), "\x08  /  /  ");
}

TEST_F(WorkAreaTest, VirtualTablesAreRefused) {
  // A virtual table command is refused with 1101 and no area is opened.
  qv::USE("LIST LINKED LIST TO EMS");
  EXPECT_EQ(qv::ErrorCode, 1101);
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
}

TEST_F(WorkAreaTest, MissingFileLeavesTheAreaEmpty) {
  // A missing file gives code 2 and leaves area 1 empty, so a later move reports 215 with the area
  // number.
  qv::USE(dir.file("nothing"));
  EXPECT_EQ(qv::ErrorCode, 2);
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
  qv::GoTop();
  EXPECT_EQ(qv::ErrorCode, 215);
  EXPECT_EQ(qv::ErrorMessage, "No database in use [GoTop]  WorkArea = 1");
}

TEST_F(WorkAreaTest, SelectFindsFreeAreasAndRefusesBadNumbers) {
  Create("t.dbf", kNames);
  // Area 34 is out of range: the call gives 220 and the current area stays 1.
  qv::Select(34);
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "Invalid workarea selected = [Select(34)]");
  EXPECT_EQ(qv::CurrentArea, 1);

  std::vector<std::string> names;
  for (int i = 1; i <= qv::MaxWorkAreas; ++i) {
    std::string path = Create("t" + std::to_string(i) + ".dbf", kNames);
    // Select(0) picks the lowest free area. The loop fills areas 1 to MaxWorkAreas in turn, after
    // which no area is free.
    qv::Select(0);
    ASSERT_EQ(qv::ErrorCode, 0);
    ASSERT_EQ(qv::CurrentArea, i);
    Use(path);
  }
  qv::Select(0);
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "No free workarea available [Select(0)]");

  // With area 7 closed and area 1 current, Select(0) goes to 7, the only gap. CloseAllAreas then
  // empties every slot and makes area 1 current.
  qv::Select(7);
  qv::CloseArea();
  qv::Select(1);
  qv::Select(0);
  EXPECT_EQ(qv::CurrentArea, 7);
  qv::CloseAllAreas();
  EXPECT_EQ(qv::CurrentArea, 1);
  for (int i = 1; i <= qv::WorkAreaSlots; ++i) EXPECT_EQ(qv::WorkAreas[i], nullptr);
}

TEST_F(WorkAreaTest, MemoFileIsOpenedAndClosedThroughItsSlot) {
  // The hook lambdas capture nothing, so what they record lives in statics, which are reset here
  // for each run of the test.
  static std::string opened;
  static int closes;
  opened.clear();
  closes = 0;
  std::string path = Create("memo.dbf", kPeople);
  // With linked on, USE opens the memo through MemoSlots.Open, passing the table path without its
  // extension, and CloseArea calls Close once.
  qv::MemoSlots.linked = true;
  qv::MemoSlots.Open = [](const std::string& name) {
    opened = name;
    return true;
  };
  qv::MemoSlots.Close = [] { ++closes; };
  Use(path);
  EXPECT_EQ(opened, dir.file("memo"));
  qv::CloseArea();
  EXPECT_EQ(closes, 1);

  // When Open fails, USE keeps the hook's code 2 but replaces the message with one naming the USE
  // call in its path, buffer and size form. The area is left empty.
  qv::MemoSlots.Open = [](const std::string&) {
    qv::SetError(2, "no memo file");
    return false;
  };
  qv::USE(path);
  EXPECT_EQ(qv::ErrorCode, 2);
  EXPECT_EQ(qv::ErrorMessage, "Problem with memo [USE(" + path + ",<@Buffer>,0)]");
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
}

// --------------------------------------------------------------- moves --

TEST_F(WorkAreaTest, EmptyTableOpensWithBothFlagsAndRefusesMoves) {
  // An empty table opens at record 0 with both EOF and BOF set. SKIP and GO are refused with 212,
  // while GoTop and GoBottom succeed and stay at 0.
  Create("empty.dbf", kNames);
  Use(dir.file("empty"));
  EXPECT_EQ(qv::RecNo(), 0);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_TRUE(qv::dBOF());
  qv::SKIP(1);
  EXPECT_EQ(qv::ErrorCode, 212);
  qv::GO(1);
  EXPECT_EQ(qv::ErrorCode, 212);
  EXPECT_EQ(qv::ErrorMessage, "Invalid record number = 1 Database \"" + dir.file("empty.dbf") + "\" [GO]");
  qv::GoTop();
  qv::GoBottom();
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::RecNo(), 0);
}

TEST_F(WorkAreaTest, SkipRunsOffBothEnds) {
  Names(3);
  Use(dir.file("names"));
  EXPECT_EQ(qv::RecNo(), 1);
  EXPECT_EQ(ImageName(), "r1        ");
  qv::SKIP(2);
  EXPECT_EQ(qv::RecNo(), 3);
  // Running off the last record is no error: RecNo becomes count + 1 = 4 with EOF set, and the
  // image goes blank. Only a further SKIP(1) fails with 212.
  qv::SKIP(1);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_FALSE(qv::dBOF());
  EXPECT_EQ(ImageName(), std::string(10, ' '));
  qv::SKIP(1);
  EXPECT_EQ(qv::ErrorCode, 212);
  EXPECT_EQ(qv::ErrorMessage, "Database \"" + dir.file("names.dbf") + "\" is past EOF. [SKIP]");

  qv::SKIP(-1);
  EXPECT_EQ(qv::RecNo(), 3);
  EXPECT_FALSE(qv::dEOF());
  // SKIP(-5) from record 3 stops at record 1 and sets BOF instead of failing.
  qv::SKIP(-5);
  EXPECT_EQ(qv::RecNo(), 1);
  EXPECT_TRUE(qv::dBOF());
  EXPECT_EQ(ImageName(), "r1        ");
  qv::SKIP(-1);  // already at the beginning: nothing
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::RecNo(), 1);

  // From record 1, SKIP(10) also lands on 4, one past the last record.
  qv::SKIP(10);
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::dEOF());
}

TEST_F(WorkAreaTest, GoOutsideTheTableLeavesTheEndPositionButKeepsTheImage) {
  Names(3);
  Use(dir.file("names"));
  qv::GO(2);
  EXPECT_EQ(ImageName(), "r2        ");
  // Each of 0, 4 and -1 is refused with 212, yet each still moves to the end position 4 with EOF
  // set, while the image keeps r2 from GO(2).
  for (int n : {0, 4, -1}) {
    qv::GO(2);
    qv::GO(n);
    EXPECT_EQ(qv::ErrorCode, 212) << n;
    EXPECT_EQ(qv::RecNo(), 4) << n;
    EXPECT_TRUE(qv::dEOF()) << n;
    EXPECT_EQ(ImageName(), "r2        ") << n;
  }
  // Dbf4RawGo accepts the end position 4 without an error and blanks the image, but it still
  // refuses 0.
  qv::Dbf4RawGo(4);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_EQ(ImageName(), std::string(10, ' '));
  qv::Dbf4RawGo(0);
  EXPECT_EQ(qv::ErrorCode, 212);
  qv::Dbf4RawGo(3);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(ImageName(), "r3        ");
}

TEST_F(WorkAreaTest, HiddenDeletedRecordsArePassedInBothDirections) {
  // Records 2, 3 and 5 of 6 are deleted and hidden, so the visible order is 1, 4, 6. SKIP(1) from
  // 1 reaches 4 and then 6, and SKIP(-2) from 6 goes back to 1 without setting BOF.
  Names(6, {2, 3, 5});
  qv::HideDeleted = true;
  Use(dir.file("names"));
  EXPECT_EQ(qv::RecNo(), 1);
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 4);
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 6);
  qv::SKIP(-2);
  EXPECT_EQ(qv::RecNo(), 1);
  EXPECT_FALSE(qv::dBOF());
  // Only a move below the first visible record sets BOF, and the position stays on record 1.
  qv::SKIP(-1);
  EXPECT_EQ(qv::RecNo(), 1);
  EXPECT_TRUE(qv::dBOF());
  qv::GoBottom();
  EXPECT_EQ(qv::RecNo(), 6);
  // Past record 6 lies the EOF position, and SKIP(-1) returns to 6.
  qv::SKIP(1);
  EXPECT_TRUE(qv::dEOF());
  qv::SKIP(-1);
  EXPECT_EQ(qv::RecNo(), 6);

  // Shown again when the switch is off.
  qv::HideDeleted = false;
  // With hiding off, record 2 is reached and reads as deleted.
  qv::GO(1);
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 2);
  EXPECT_TRUE(qv::Deleted());
}

TEST_F(WorkAreaTest, GoTopAndGoBottomPassDeletedRecordsAtTheEnds) {
  // Only record 3 is visible, so both the GoTop done on opening and GoBottom land on it, and
  // GoBottom leaves EOF off.
  Names(5, {1, 2, 4, 5});
  qv::HideDeleted = true;
  Use(dir.file("names"));
  EXPECT_EQ(qv::RecNo(), 3);
  qv::GoBottom();
  EXPECT_EQ(qv::RecNo(), 3);
  EXPECT_FALSE(qv::dEOF());
}

TEST_F(WorkAreaTest, AllRecordsHiddenEndsAtTheEndWithBothFlags) {
  // With every record hidden, the open ends at the end position 4 with both flags set, and
  // GoBottom keeps it there.
  Names(3, {1, 2, 3});
  qv::HideDeleted = true;
  Use(dir.file("names"));
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_TRUE(qv::dBOF());
  qv::GoBottom();
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_TRUE(qv::dBOF());
}

TEST_F(WorkAreaTest, RunningPastTheEndStopsWhateverTheFilterSays) {
  Names(3);
  Use(dir.file("names"));
  int calls = 0;
  // The filter refuses everything, even the blank image at the end position, yet GoTop and
  // GoBottom still stop at 4 with both flags set. The count of calls must stay under ten, so the
  // end position is not retried.
  qv::CurrentWorkArea()->filterFunc = [&calls] {
    ++calls;
    return false;  // not even the blank image passes
  };
  qv::GoTop();
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_TRUE(qv::dBOF());
  qv::GoBottom();
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_LT(calls, 10);

  // A filter that passes only r2.
  qv::CurrentWorkArea()->filterFunc = [] { return qv::GetString(1) == "r2        "; };
  qv::GoTop();
  EXPECT_EQ(qv::RecNo(), 2);
  EXPECT_TRUE(qv::IsVisible());
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 4);
  qv::SKIP(-1);
  EXPECT_EQ(qv::RecNo(), 2);
}

TEST_F(WorkAreaTest, WhileRangeStopsSkipOnTheFirstRecordOutside) {
  Names(5);
  Use(dir.file("names"));
  qv::WorkArea* wa = qv::CurrentWorkArea();
  // Names below r4 lie inside the range, which covers r1 to r3.
  wa->whileFunc = [] { return qv::GetString(1) < "r4"; };
  qv::GO(2);
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 3);
  EXPECT_FALSE(qv::dEOF());
  // Record 4 falls outside the range, so SKIP stops there with EOF set. Unlike running off the
  // file, this leaves r4 in the image.
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 4);  // the record that left the range stays
  EXPECT_TRUE(qv::dEOF());
  EXPECT_EQ(ImageName(), "r4        ");

  // Now r3 onwards lie inside the range. SKIP(-5) from 4 steps to 3, meets r2 outside the range
  // and settles on 3 with BOF set.
  wa->whileFunc = [] { return qv::GetString(1) >= "r3"; };
  qv::GO(4);
  qv::SKIP(-5);
  EXPECT_EQ(qv::RecNo(), 3);  // the last visible record inside
  EXPECT_TRUE(qv::dBOF());
}

TEST_F(WorkAreaTest, RelationRunsAfterMovesButNotAfterFailedOnes) {
  Names(3);
  Use(dir.file("names"));
  int runs = 0;
  // GoTop, SKIP, GO and GoBottom each succeed and run the relation, giving four runs; the failed
  // GO(9) adds none.
  qv::CurrentWorkArea()->relation = [&runs] { ++runs; };
  qv::GoTop();
  qv::SKIP(1);
  qv::GO(3);
  qv::GoBottom();
  EXPECT_EQ(runs, 4);
  qv::GO(9);
  EXPECT_EQ(runs, 4);
}

TEST_F(WorkAreaTest, SkipZeroReadsChangesMadeByOthers) {
  std::string path = Names(2);
  Use(dir.file("names"));
  EXPECT_EQ(ImageName(), "r1        ");
  std::vector<uint8_t> bytes = qvtest::ReadFileBytes(path);
  // Offset headerLength + 1 is the first name byte of record 1, just past its deletion flag.
  // SKIP(0) rereads the record from the file and so picks up the X.
  bytes[qv::CurrentWorkArea()->table.headerLength + 1] = 'X';
  qvtest::WriteFileBytes(path, bytes);
  qv::SKIP(0);
  EXPECT_EQ(ImageName(), "X1        ");
}

TEST_F(WorkAreaTest, RecordsAppendedByAnotherHandleBecomeReachable) {
  std::string path = Names(2);
  Use(dir.file("names"));
  qv::GoBottom();
  // AddRaw appends through its own handle. Starting from record 2, SKIP(1) then reaches record 3,
  // and RecCount grows to 4.
  AddRaw(path, {Name("r3"), Name("r4")});
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 3);
  EXPECT_EQ(qv::RecCount(), 4);
  qv::GoBottom();
  EXPECT_EQ(ImageName(), "r4        ");
}

TEST_F(WorkAreaTest, ExclusiveTablesDoNotLookForOthersRecords) {
  std::string path = Names(2);
  Use(dir.file("names") + " exclusive");
  EXPECT_EQ(qv::RecCount(), 2);
  // With SharedMode off, a plain USE opens the table for sole use, with table open mode 2.
  qv::SharedMode = false;
  Use(dir.file("names"));
  EXPECT_TRUE(qv::IsExclusive());
  EXPECT_EQ(qv::CurrentWorkArea()->table.openMode, 2);
}

// --------------------------------------------------------- the image --

TEST_F(WorkAreaTest, ImageHoldsTypedValues) {
  std::string path = Create("people.dbf", kPeople);
  // Ann's logical 'y' reads as true. Bob is deleted, with a blank date, an empty salary that reads
  // as 0 and a '?' that reads as false. Cy's salary "  -0.5" reads as -0.5, and the unreadable age
  // "junk" reads as 0.
  AddRaw(path, {Person("Ann", "19991231", "1234.50", "42", 'y'),
                Person("Bob", "        ", "", "", '?', true),
                Person("Cy", "20000101", "  -0.5", "junk", 'T')});
  Use(path);
  EXPECT_EQ(qv::GetString(1), "Ann       ");
  EXPECT_EQ(qv::GetString(2), "12/31/99");
  EXPECT_DOUBLE_EQ(qv::GetNumber(3), 1234.5);
  EXPECT_EQ(qv::GetNumber(4), 42);
  EXPECT_TRUE(qv::GetLogical(5));
  EXPECT_EQ(qv::GetMemoRef(6), 0);
  EXPECT_FALSE(qv::Deleted());
  qv::SKIP(1);
  EXPECT_TRUE(qv::Deleted());
  EXPECT_EQ(qv::GetString(2), "  /  /  ");
  EXPECT_EQ(qv::GetNumber(3), 0.0);
  EXPECT_FALSE(qv::GetLogical(5));
  qv::SKIP(1);
  EXPECT_DOUBLE_EQ(qv::GetNumber(3), -0.5);
  EXPECT_EQ(qv::GetNumber(4), 0);  // unreadable
}

// One row of the table: a DateFormatCode and CenturyOn setting, with the text and blank picture
// expected for the stored leap-day record.
struct DateCase {
  int code;
  bool century;
  const char* text;
  const char* blank;
};

TEST_F(WorkAreaTest, DateTextsInEveryLayout) {
  const DateCase cases[] = {
      {0, false, "02/29/24", "  /  /  "},    {0, true, "02/29/2024", "  /  /    "},
      {1, false, "24.02.29", "  .  .  "},    {1, true, "2024.02.29", "    .  .  "},
      {2, false, "29/02/24", "  /  /  "},    {2, true, "29/02/2024", "  /  /    "},
      {3, false, "29-02-24", "  -  -  "},    {3, true, "29-02-2024", "  -  -    "},
      {4, false, "29.02.24", "  .  .  "},    {5, true, "29.02.2024", "  .  .    "},
      {6, false, "29.02.24", "  .  .  "},    {7, true, "29.02.2024", "  .  .    "},
      {8, false, "29.02.24", "  .  .  "},    {8, true, "29.02.2024", "  .  .    "},
  };
  int n = 0;
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.century ? " century" : ""));
    std::string path = Create("dates" + std::to_string(++n) + ".dbf", {{"d", 'D', 8, 0}});
    // Record 1 holds a leap day and record 2 is blank. Both are read, then written again from
    // text.
    AddRaw(path, {" 20240229", "         "});
    qv::DateFormatCode = static_cast<uint8_t>(c.code);
    qv::CenturyOn = c.century;
    Use(path + " exclusive");
    EXPECT_EQ(qv::GetString(1), c.text);
    // The text length of the field follows the century switch: 10 with it, 8 without.
    EXPECT_EQ(qv::FieldLen(1), c.century ? 10 : 8);
    qv::SKIP(1);
    EXPECT_EQ(qv::GetString(1), c.blank);

    // Written from a changed image (not copied from the read record).
    qv::ClearRecord();
    qv::SetString(1, c.text);
    qv::Append();
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::SetString(1, c.blank);
    qv::Append();
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::CloseArea();
    EXPECT_EQ(StoredRecord(path, 3), " 20240229");
    EXPECT_EQ(StoredRecord(path, 4), "         ");
  }
}

TEST_F(WorkAreaTest, BlankDatePicturesOfAnyLayoutAndShortTextsAreWritten) {
  std::string path = Create("dates.dbf", {{"d", 'D', 8, 0}});
  Use(path + " exclusive");
  // An empty text, plain blanks, and blank pictures of other layouts and lengths all store a blank
  // date.
  const char* blanks[] = {"", "        ", "  .  .  ", "  -  -    ", "  /  /    "};
  for (const char* b : blanks) {
    qv::SetString(1, b);
    qv::Append();
    ASSERT_EQ(qv::ErrorCode, 0) << b;
  }
  // A short text is accepted. With the fixture's CenturyBase of 1956, 3/7/24 stores 20240307 and
  // reads back padded as 03/07/24.
  qv::SetString(1, "3/7/24");
  qv::Append();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::GetString(1), "03/07/24");
  qv::CloseArea();
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(StoredRecord(path, r), "         ") << r;
  EXPECT_EQ(StoredRecord(path, 6), " 20240307");
}

TEST_F(WorkAreaTest, ImpossibleDatesAreRefusedAndNothingIsWritten) {
  std::string path = Create("people.dbf", kPeople);
  AddRaw(path, {Person("Ann", "20240101", "1.00", "1")});
  Use(path + " exclusive");
  std::vector<uint8_t> before = qvtest::ReadFileBytes(path);
  // The bad pictures are a day past the month's end, a leap day in a non-leap year, month 13,
  // letters, a partly blank value and all zeros. Replace and Append each refuse them with 220, the
  // count stays 1, and the file stays byte for byte as before, even though the name also changed
  // in the image.
  for (const char* bad : {"02/30/24", "02/29/23", "13/01/24", "ab/cd/ef", "  /  /24", "00/00/00"}) {
    SCOPED_TRACE(bad);
    qv::GoTop();
    qv::SetString(1, "Changed");
    qv::SetString(2, bad);
    qv::Replace();
    EXPECT_EQ(qv::ErrorCode, 220);
    EXPECT_EQ(qv::ErrorMessage,
              std::string("Invalid date \"") + bad + "\" in field BORN of " + path + " [REPLACE]");
    qv::Append();
    EXPECT_EQ(qv::ErrorCode, 220);
    EXPECT_NE(qv::ErrorMessage.find("[APPEND]"), std::string::npos);
    EXPECT_EQ(qv::RecCount(), 1);
  }
  EXPECT_EQ(qvtest::ReadFileBytes(path), before);
  // The record buffer still holds Ann, so the refused writes left it unchanged as well.
  EXPECT_EQ(qv::CurrentWorkArea()->table.recordBuffer[1], 'A');
}

TEST_F(WorkAreaTest, NumbersAreFormattedToTheField) {
  // A value wider than its field is stored as stars over the full width: 123456 in N(5,0) becomes
  // *****, and 123456.78 in N(8,2) needs nine characters, so it becomes eight stars. -9.9999 in
  // F(6,3) rounds to -10.000, which is seven characters, so it becomes six stars. Rounding follows
  // the decimals: -0.001 gives 0.00 with no sign, and 0.0005 gives 0.001.
  std::string path = Create("nums.dbf", {{"i", 'N', 5, 0}, {"f", 'N', 8, 2}, {"g", 'F', 6, 3}});
  Use(path + " exclusive");
  struct {
    double i, f, g;
    const char* stored;
  } cases[] = {
      {123456, 3.14159, 1.5, " *****    3.14 1.500"},
      {-1234, -0.001, -9.9999, " -1234    0.00******"},
      {99999, 123456.78, 0.0005, " 99999******** 0.001"},
      {-12345, -1e300, 12.3456, " *****" "********" "12.346"},
  };
  for (const auto& c : cases) {
    qv::SetNumber(1, c.i);
    qv::SetNumber(2, c.f);
    qv::SetNumber(3, c.g);
    qv::Append();
    ASSERT_EQ(qv::ErrorCode, 0);
  }
  qv::CloseArea();
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(StoredRecord(path, r), cases[r - 1].stored) << r;
  }
}

TEST_F(WorkAreaTest, WideWholeNumbersReadWholeAndSurviveRewrites) {
  std::string path = Create("wide.dbf", {{"big", 'N', 19, 0}, {"name", 'C', 4, 0}});
  // A whole-number field of 19 digits. Its exact digits must come back after only the name
  // changes, and values past the 32-bit range, such as 2147483648, must read whole.
  AddRaw(path, {" 1234567890123456789abcd", " -999999999999999999abcd", "          2147483648abcd"});
  Use(path + " exclusive");
  EXPECT_EQ(qv::GetNumber(1), 1234567890123456789.0);
  qv::SetString(2, "wxyz");
  qv::Replace();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(StoredRecord(path, 1), " 1234567890123456789wxyz");
  qv::SKIP(1);
  EXPECT_EQ(qv::GetNumber(1), -999999999999999999.0);
  qv::SKIP(1);
  EXPECT_EQ(qv::GetNumber(1), 2147483648.0);
  // A changed value is written as the image holds it.
  qv::GO(1);
  // After SetNumber the field is formatted again, with 7 right-aligned in 19 characters.
  qv::SetNumber(1, 7);
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 1), " " + Right("7", 19) + "wxyz");
}

TEST_F(WorkAreaTest, TextIsStoredInTheTablesCodePage) {
  std::string path = Create("text.dbf", kNames);
  // With the mark cleared and AnsiTables off, byte E9 written through the image is stored as 82.
  // After the table is reopened with AnsiTables on, 82 reads back unchanged and E9 is stored
  // unchanged.
  Unmark(path);  // no mark: the opener's setting decides
  AddRaw(path, {Name("a"), Name("b")});
  Use(path + " exclusive");
  qv::SetString(1, "caf\xE9");
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 1), " caf\x82      ");
  qv::CloseArea();
  qv::AnsiTables = true;
  Use(path + " exclusive");
  EXPECT_EQ(qv::GetString(1), "caf\x82      ");
  qv::SKIP(1);
  qv::SetString(1, "caf\xE9");
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 2), " caf\xE9      ");
}

TEST_F(WorkAreaTest, RecordHooksTranslateReadsAndWrites) {
  std::string path = Names(1);
  // A byte-wise shift of the data: stored one above the caller's form.
  auto down = [](char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) --p[i];
  };
  auto up = [](char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) ++p[i];
  };
  qv::UseWithHooks(path + " exclusive", nullptr, 0, down, up);
  ASSERT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(ImageName(), "q0\x1F\x1F\x1F\x1F\x1F\x1F\x1F\x1F");
  qv::SetString(1, "abc");
  qv::Replace();
  EXPECT_EQ(StoredRecord(path, 1), " bcd!!!!!!!");
  EXPECT_EQ(ImageName(), "abc       ");
}

// ---------------------------------------------------------- ReopenTable --

TEST_F(WorkAreaTest, ReopenTableSwitchesSharingAndAFailureKeepsTheTable) {
  std::string path = Names(3);
  Use(dir.file("names"));
  qv::GO(2);
  // Switching to sole use keeps the table open, and an open by another handle in mode 66 then
  // answers 32.
  ASSERT_EQ(qv::ReopenTable(true), 0);
  EXPECT_TRUE(qv::IsExclusive());
  qv::platform::FileHandle h;
  EXPECT_EQ(qv::platform::OpenFile(path, 66, h), 32);
  // Switching back to shared keeps record 2 as the position.
  ASSERT_EQ(qv::ReopenTable(false), 0);
  EXPECT_FALSE(qv::IsExclusive());
  EXPECT_EQ(qv::RecNo(), 2);

  // Someone else has the file open: sole use is refused, the table stays.
  ASSERT_EQ(qv::platform::OpenFile(path, 66, h), 0);
  // With that handle open, ReopenTable(true) answers 32 and the table stays open shared at record
  // 2, so SKIP still reaches r3.
  EXPECT_EQ(qv::ReopenTable(true), 32);
  EXPECT_FALSE(qv::IsExclusive());
  qv::SKIP(1);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(ImageName(), "r3        ");
  qv::platform::CloseFile(h);

  qv::CloseArea();
  // For a table opened exclusive by USE, rather than by ReopenTable, the switch to shared answers
  // 5.
  Use(dir.file("names") + " exclusive");
  EXPECT_EQ(qv::ReopenTable(false), 5);
}

}  // namespace
