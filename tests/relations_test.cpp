// Relations, WHILE ranges, Locate and Continue.
#include <gtest/gtest.h>

#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "expr/parser.h"
#include "support/test_support.h"

using namespace qv;

namespace {

// The engine's areas, error code and flags are globals shared by all tests. Each test therefore
// opens its own areas, and TearDown closes them.
class Relations : public ::testing::Test {
 protected:
  void SetUp() override {
    InitExpressionUnit();
    // Shared mode is the default open mode here; every USE in these tests overrides it with
    // EXCLUSIVE.
    SharedMode = true;
  }
  void TearDown() override {
    CloseAllAreas();
    // One test turns HideDeleted on. Resetting it lets later tests see deleted records again.
    HideDeleted = false;
  }

  // A table "name" with CCODE C(7), NAME C(20), AMT N(8,2) and the rows given.
  std::string Make(const std::string& name, const std::vector<std::tuple<std::string, std::string, double>>& rows) {
    DbfControlBlock cb;
    std::string path = dir_.file(name + ".dbf");
    CreateDBF(cb, path, {{"ccode", 'C', 7, 0}, {"name", 'C', 20, 0}, {"amt", 'N', 8, 2}});
    EXPECT_EQ(ErrorCode, 0);
    // Each table is filled and closed in area 0, which leaves areas 1 to 3 free for the tests.
    Select(0);
    USE(path + " EXCLUSIVE");
    EXPECT_EQ(ErrorCode, 0) << errors_.take();
    for (const auto& [code, nm, amt] : rows) {
      // Fields are numbered from 1 in table order. ClearRecord blanks the buffer so each row
      // starts empty.
      ClearRecord();
      SetString(1, code);
      SetString(2, nm);
      SetNumber(3, amt);
      Append();
    }
    EXPECT_EQ(ErrorCode, 0) << errors_.take();
    CloseArea();
    return path;
  }

  qvtest::EngineErrors errors_;
  qvtest::ScratchDir dir_;
};

}  // namespace

TEST_F(Relations, ParentMovesTwoChildren) {
  std::string p = Make("parent", {{"A1", "Alpha", 1}, {"B2", "Beta", 2}, {"C3", "Gamma", 3}});
  std::string m = Make("matters", {{"B2", "m1", 0}, {"A1", "m2", 0}, {"C3", "m3", 0}, {"A1", "m4", 0}});
  std::string d = Make("deeds", {{"C3", "d1", 0}, {"B2", "d2", 0}});
  Select(1);
  USE(p + " EXCLUSIVE");
  Select(2);
  USE(m + " EXCLUSIVE");
  Select(3);
  USE(d + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << errors_.take();
  // Static because the relation is a captureless lambda, which can reach a static variable but not
  // a local one.
  static int runs;
  runs = 0;
  Select(1);
  // For areas 2 and 3, the relation locates the first record whose CCODE starts with the parent's
  // code. It finishes with area 3 selected, and the checks below show area 1 current again
  // afterwards.
  Set_Relation_To([] {
    ++runs;
    std::string code = TrimRight(GetString(1));
    for (int area : {2, 3}) {
      Select(area);
      Locate("CCODE", code);
    }
  });
  // Installing the relation runs it once.
  EXPECT_EQ(runs, 1);  // installing runs it once
  auto childName = [](int area) {
    Select(area);
    std::string n = dEOF() ? "<eof>" : TrimRight(GetString(2));
    Select(1);
    return n;
  };
  // For parent A1, matters' first A1 row is m2. Deeds has no A1 row, so that child sits at EOF.
  EXPECT_EQ(childName(2), "m2");
  EXPECT_EQ(childName(3), "<eof>");
  // Moving the parent reruns the relation: B2 gives m1 and d2.
  SKIP(1);
  EXPECT_EQ(CurrentArea, 1);
  EXPECT_EQ(childName(2), "m1");
  EXPECT_EQ(childName(3), "d2");
  GO(3);
  EXPECT_EQ(childName(2), "m3");
  EXPECT_EQ(childName(3), "d1");
  GoTop();
  EXPECT_EQ(childName(2), "m2");
  int before = runs;
  // Replacing the key field fires the relation once more, and B2's deed is d2.
  RLock();
  SetString(1, "B2");
  Replace();
  EXPECT_EQ(runs, before + 1);
  EXPECT_EQ(childName(3), "d2");
  ClearRecord();
  SetString(1, "C3");
  // Appending also reruns it, using the new record's C3 code, which gives d1.
  ALock();
  Append();
  EXPECT_EQ(childName(3), "d1");
  EXPECT_EQ(ErrorCode, 0) << errors_.take();
}

TEST_F(Relations, RelationThatMovesItsOwnAreaIsCyclical) {
  std::string p = Make("parent", {{"A1", "x", 1}, {"B2", "y", 2}, {"C3", "z", 3}});
  Select(1);
  USE(p + " EXCLUSIVE");
  // This relation moves area 1 itself. Installing it, and each later move, reports 224 and leaves
  // area 1 current.
  Set_Relation_To([] { GO(3); });
  EXPECT_EQ(ErrorCode, 224);
  errors_.take();
  SKIP(1);
  EXPECT_EQ(ErrorCode, 224);
  EXPECT_EQ(CurrentArea, 1);
  errors_.take();
  // Clearing the relation with nullptr lets moves succeed again.
  Set_Relation_To(nullptr);
  GoTop();
  EXPECT_EQ(ErrorCode, 0);
}

TEST_F(Relations, WhileRangeWalksOnlyItsRecords) {
  std::string m = Make("matters", {{"A1", "a", 0}, {"B2", "b1", 0}, {"B2", "b2", 0}, {"B2", "b3", 0}, {"C3", "c", 0}});
  Select(1);
  USE(m + " EXCLUSIVE");
  GO(2);
  // The WHILE condition is set while on record 2, the first B2 row.
  Set_While_To("ccode=\"B2\"");
  ASSERT_EQ(ErrorCode, 0) << errors_.take();
  EXPECT_TRUE(IsWhileOn());
  std::vector<int32_t> seen;
  // SKIP ends the walk at record 5, the first row with another code. It sets EOF but keeps that
  // record current.
  for (; !dEOF(); SKIP(1)) seen.push_back(RecNo());
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4}));
  // The record that left the range stays current.
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(TrimRight(GetString(2)), "c");
  GO(4);
  seen.clear();
  // Walking backward stops on record 2 with BOF set, not on record 1.
  for (; !dBOF(); SKIP(-1)) seen.push_back(RecNo());
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 3, 2}));
  EXPECT_EQ(RecNo(), 2);  // back on the first record of the range
  EXPECT_TRUE(dBOF());
  // A blank condition turns the range off.
  Set_While_To("   ");
  EXPECT_FALSE(IsWhileOn());
  // A range that is false on the current record: SKIP still moves once.
  GO(1);
  Set_While_To("ccode=\"B2\"");
  SKIP(1);
  EXPECT_EQ(RecNo(), 2);
  EXPECT_FALSE(dEOF());
}

TEST_F(Relations, WhileMustBeLogical) {
  std::string m = Make("matters", {{"A1", "a", 0}});
  Select(1);
  USE(m + " EXCLUSIVE");
  // A character expression is refused with 220. An unfinished expression is refused with some
  // nonzero code. Neither leaves a range on.
  Set_While_To("ccode");
  EXPECT_EQ(ErrorCode, 220);
  EXPECT_FALSE(IsWhileOn());
  errors_.take();
  Set_While_To("ccode = ");
  EXPECT_NE(ErrorCode, 0);
  EXPECT_FALSE(IsWhileOn());
}

TEST_F(Relations, LocateOptions) {
  std::string m = Make("people", {{"A1", "SMITHSON", 1.5}, {"B2", "Jones", 2}, {"C3", "SMITH", 3.25}, {"D4", "smith", 4}});
  Select(1);
  USE(m + " EXCLUSIVE");
  // A plain Locate compares leading characters with case, so SMITHSON matches and smith does not.
  EXPECT_TRUE(Locate("NAME", "SMITH"));
  EXPECT_EQ(RecNo(), 1);  // leading characters match
  EXPECT_TRUE(Continue());
  EXPECT_EQ(RecNo(), 3);
  // Past the last match, Continue returns false at EOF. One more Continue reports 220.
  EXPECT_FALSE(Continue());
  EXPECT_TRUE(dEOF());
  EXPECT_FALSE(Continue());
  EXPECT_EQ(ErrorCode, 220);  // the search ended
  errors_.take();
  // With the fourth argument true, the value must equal the whole 20-character field, trailing
  // blanks included.
  EXPECT_TRUE(Locate("NAME", "SMITH", false, true) == false);  // exact needs the padded value
  EXPECT_TRUE(Locate("NAME", "SMITH" + std::string(15, ' '), false, true));
  EXPECT_EQ(RecNo(), 3);
  // With the third argument true, case is ignored, so the first row matches again.
  EXPECT_TRUE(Locate("NAME", "smith", true));
  EXPECT_EQ(RecNo(), 1);
  // CONTAINED matches anywhere in the field. A semicolon list searches each named field.
  EXPECT_TRUE(Locate("NAME CONTAINED", "ones"));
  EXPECT_EQ(RecNo(), 2);
  EXPECT_TRUE(Locate("CCODE;NAME", "Jones"));
  EXPECT_EQ(RecNo(), 2);
  // A numeric field is compared by value, so the text 3.25 finds the row holding 3.25.
  EXPECT_TRUE(Locate("AMT", "3.25"));
  EXPECT_EQ(RecNo(), 3);
  // An unknown field name returns false with code 220.
  EXPECT_FALSE(Locate("NOSUCH", "x"));
  EXPECT_EQ(ErrorCode, 220);
  errors_.take();
}

TEST_F(Relations, LocatePassesHiddenRecords) {
  std::string m = Make("people", {{"A1", "SMITH", 1}, {"B2", "SMITH", 2}});
  Select(1);
  USE(m + " EXCLUSIVE");
  GO(1);
  RLock();
  DeleteRec();
  HideDeleted = true;
  // With HideDeleted on, the deleted first row is passed over.
  EXPECT_TRUE(Locate("NAME", "SMITH"));
  EXPECT_EQ(RecNo(), 2);
  GO(2);
  DeleteRec();
  // Once every match is deleted, Locate returns false and leaves the area at EOF.
  EXPECT_FALSE(Locate("NAME", "SMITH"));
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(ErrorCode, 0) << errors_.take();  // no "past EOF" on an all-hidden table
}

TEST_F(Relations, ContinueInAnAreaWithFewerFields) {
  std::string m = Make("people", {{"A1", "SMITH", 1}, {"B2", "JONES", 1}});
  DbfControlBlock cb;
  std::string narrow = dir_.file("narrow.dbf");
  CreateDBF(cb, narrow, {{"code", 'C', 4, 0}});
  ASSERT_EQ(ErrorCode, 0) << errors_.take();
  Select(1);
  USE(m + " EXCLUSIVE");
  // Locate remembers AMT as field 3 for a later Continue.
  EXPECT_TRUE(Locate("AMT", "1"));
  Select(2);
  USE(narrow + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << errors_.take();
  // The located field is the third; this table has one.
  EXPECT_FALSE(Continue());
  // Continue works in the current area, now area 2. Its single field has no third, so it fails
  // with 220.
  EXPECT_EQ(ErrorCode, 220);
  errors_.take();
}

TEST_F(Relations, LocateNumbersThatAreNotNumbers) {
  DbfControlBlock cb;
  std::string path = dir_.file("counts.dbf");
  CreateDBF(cb, path, {{"qty", 'N', 5, 0}, {"amt", 'N', 8, 2}});
  ASSERT_EQ(ErrorCode, 0) << errors_.take();
  Select(1);
  USE(path + " EXCLUSIVE");
  // Row 1 holds 7 and row 2 holds 0 in both fields.
  for (int v : {7, 0}) {
    ClearRecord();
    SetNumber(1, v);
    SetNumber(2, v);
    Append();
  }
  ASSERT_EQ(ErrorCode, 0) << errors_.take();
  // Text that is no number searches for 0, with or without decimals.
  for (const char* text : {"abc", "nan", "-nan"}) {
    EXPECT_TRUE(Locate("AMT", text)) << text;
    EXPECT_EQ(RecNo(), 2) << text;
    EXPECT_TRUE(Locate("QTY", text)) << text;
    EXPECT_EQ(RecNo(), 2) << text;
  }
}
