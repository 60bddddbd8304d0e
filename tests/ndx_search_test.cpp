// Ordered navigation, key search and the choice of the controlling index,
// over index files written by the tests' own writer (trees of one to several
// levels) and over indexes the engine builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

// The vector is taken by value, so the caller's expected order stays as it was; this turns a
// forward key order into the order a backward scan must give.
std::vector<int32_t> Reversed(std::vector<int32_t> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// The fixture adds a helper that makes one table and one NAME index. people_ keeps the rows the
// files were written from, so that KeyOrder(people_, ...) and Count() describe exactly what is on
// disk.
class NdxSearchTest : public NdxTest {
 protected:
  // The people table with an index on NAME (written with `perNode` keys per
  // node), opened in the current work area.
  void OpenPeople(int perNode, bool exclusive = true, const std::vector<Person>& people = SomePeople()) {
    // The rows are stored before anything is written, so the expected orders computed later match
    // the table and index this call makes.
    people_ = people;
    table_ = MakePeople("people", people);
    WritePeopleIndex("byname.ndx", people, 'C', perNode);
    Use(table_ + (exclusive ? " EXCLUSIVE" : ""));
    // The index opens as order 1, which the tests then treat as controlling: CurrentOrder()
    // reports 1 after this helper.
    qv::SetIndexTo(dir.file("byname.ndx"), qv::KeyMaker(), 1);
    // An ASSERT inside a void helper returns only from the helper, so a failed open does not stop
    // the calling test by itself.
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  }
  // Count() is the number of table records. Count() + 1 is the record number the engine reports at
  // the end position: 13 for the twelve people used here.
  int32_t Count() const { return static_cast<int32_t>(people_.size()); }

  std::vector<Person> people_;
  std::string table_;
};

// ------------------------------------------------------------ moves --

TEST_F(NdxSearchTest, ScansFollowKeyOrderInTreesOfEveryDepth) {
  // Each node size is tried with both an exclusive and a shared open. SCOPED_TRACE tags any
  // failure with the combination that produced it.
  for (int perNode : {0, 4, 3, 2}) {
    for (bool exclusive : {true, false}) {
      SCOPED_TRACE("keys per node " + std::to_string(perNode) + (exclusive ? " exclusive" : " shared"));
      OpenPeople(perNode, exclusive);
      std::vector<int32_t> order = KeyOrder(people_, 'C');
      EXPECT_EQ(qv::RecNo(), order.front()) << "opening leaves the table on the first key";
      EXPECT_EQ(ScanForward(), order);
      EXPECT_EQ(ScanBackward(), Reversed(order));
      // All areas are closed between rounds because the next OpenPeople writes the same table and
      // index files again.
      qv::CloseAllAreas();
    }
  }
}

// The two indexes use different node sizes (2 and 3 keys per node). The first file in the list
// becomes order 1 and the second order 2.
TEST_F(NdxSearchTest, NumericAndDateIndexesOrderByValue) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  WritePeopleIndex("amt.ndx", people, 'N', 2);
  WritePeopleIndex("born.ndx", people, 'D', 3);
  Use(table);
  qv::Set_Index_To(dir.file("amt.ndx") + " " + dir.file("born.ndx"));
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'N'));
  qv::Set_Order_To(2);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'D'));
  EXPECT_EQ(ScanBackward(), Reversed(KeyOrder(people, 'D')));
}

// The ends are checked twice: through the table engine (GoBottom, SKIP, dEOF, dBOF) and through
// the index's own moves with their HookEof, HookBof and IndexFound flags.
TEST_F(NdxSearchTest, EndsOfTheIndexSetTheFlags) {
  OpenPeople(2);
  std::vector<int32_t> order = KeyOrder(people_, 'C');

  // The table engine's view.
  qv::GoBottom();
  EXPECT_EQ(qv::RecNo(), order.back());
  qv::SKIP(1);
  EXPECT_TRUE(qv::dEOF());
  // Stepping past the last key puts the table on the end position, Count() + 1, and not on a real
  // record.
  EXPECT_EQ(qv::RecNo(), Count() + 1);
  qv::SKIP(-1);
  EXPECT_FALSE(qv::dEOF());
  EXPECT_EQ(qv::RecNo(), order.back()) << "back from the end position is the last key";
  qv::GoTop();
  // Unlike the end, stepping back from the top leaves RecNo on the first key while dBOF is set.
  qv::SKIP(-1);
  EXPECT_TRUE(qv::dBOF());
  EXPECT_EQ(qv::RecNo(), order.front());

  // The index moves themselves.
  EXPECT_EQ(qv::FindLastRec(), order.back());
  EXPECT_TRUE(qv::IndexFound);
  // At the end, next returns the last key again rather than 0. It sets HookEof and clears
  // IndexFound, and a second next keeps that state.
  EXPECT_EQ(qv::FindNextRec(), order.back()) << "next from the last key answers the last key";
  EXPECT_TRUE(qv::HookEof());
  EXPECT_FALSE(qv::IndexFound);
  EXPECT_EQ(qv::FindNextRec(), order.back());
  EXPECT_TRUE(qv::HookEof());
  EXPECT_EQ(qv::FindPriorRec(), order.back()) << "prior from a reset position is the last key";
  EXPECT_FALSE(qv::HookEof());
  // Once prior has left the end state, the moves are normal again and reach the second-to-last
  // key.
  EXPECT_EQ(qv::FindPriorRec(), order[order.size() - 2]);

  // The start mirrors the end: prior from the first key returns the first key with HookBof set.
  EXPECT_EQ(qv::FindFirstRec(), order.front());
  EXPECT_EQ(qv::FindPriorRec(), order.front());
  EXPECT_TRUE(qv::HookBof());
  EXPECT_FALSE(qv::IndexFound);
  EXPECT_EQ(qv::FindPriorRec(), order.front()) << "BOF stays";
  // Unlike next from the end state, next from the BOF state moves on to the second key and does
  // not answer the first key again.
  EXPECT_EQ(qv::FindNextRec(), order[1]);
  EXPECT_FALSE(qv::HookBof());
}

// A table and index with no rows at all.
TEST_F(NdxSearchTest, AnEmptyIndexHasNoPositions) {
  std::string table = MakePeople("people", {});
  WritePeopleIndex("byname.ndx", {}, 'C');
  // 1024 bytes is two 512-byte blocks: the header block and one empty node.
  EXPECT_EQ(FileLength(dir.file("byname.ndx")), 1024u);
  Use(table);
  qv::SetIndexTo(dir.file("byname.ndx"), qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // With no keys, the first and last moves both return 0 and set BOF and EOF together.
  EXPECT_EQ(qv::FindFirstRec(), 0);
  EXPECT_TRUE(qv::HookBof());
  EXPECT_TRUE(qv::HookEof());
  EXPECT_EQ(qv::FindLastRec(), 0);
  qv::GoTop();
  EXPECT_TRUE(qv::dEOF());
  // A search on an empty index is a plain miss and raises no error.
  EXPECT_FALSE(qv::Find("SMITH"));
  EXPECT_EQ(qv::ErrorCode, 0);
}

// ------------------------------------------------------------- Find --

TEST_F(NdxSearchTest, FindMatchesLeadingCharactersAndFindExactWholeKeys) {
  // Find compares only as many characters as the search text has. "SMI" therefore lands on SMITH
  // (record 1), which sorts before SMITHERS, while "SMITHE" passes SMITH and reaches record 4.
  OpenPeople(2);
  EXPECT_TRUE(qv::Find("SMI"));
  EXPECT_EQ(qv::RecNo(), 1) << "SMITH comes before SMITHERS";
  EXPECT_TRUE(qv::Find("SMITHE"));
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::Find("JONES"));
  // Of equal keys, Find lands on the first in index order. SKIP then reaches the other JONES,
  // record 7.
  EXPECT_EQ(qv::RecNo(), 2) << "the first of equal keys";
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 7);

  // FindExact needs the whole key, so "SMI" misses. Like any miss, it moves to Count() + 1 and
  // sets EOF.
  EXPECT_FALSE(qv::FindExact("SMI"));
  EXPECT_EQ(qv::RecNo(), Count() + 1);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_FALSE(qv::ExactSearch) << "FindExact switches exact search off again";
  EXPECT_TRUE(qv::FindExact("SMITH"));
  EXPECT_EQ(qv::RecNo(), 1);
  // The last key of the tree is reachable by an exact search as well.
  EXPECT_TRUE(qv::FindExact("ZANE"));
  EXPECT_EQ(qv::RecNo(), 12) << "the last key";
}

// Three keys per node gives a tree of more than one level here.
TEST_F(NdxSearchTest, FindOutsideTheKeysEndsOnTheEndPosition) {
  OpenPeople(3);
  // A text that sorts before every key does not stop on the first key. It ends on the end
  // position, just like a text that sorts after every key.
  EXPECT_FALSE(qv::Find("AAA"));
  EXPECT_FALSE(qv::IndexFound);
  EXPECT_EQ(qv::RecNo(), Count() + 1);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_FALSE(qv::Find("ZZZ"));
  EXPECT_EQ(qv::RecNo(), Count() + 1);
  EXPECT_TRUE(qv::HookEof());
  EXPECT_EQ(qv::ErrorCode, 0);
  // Between two keys.
  EXPECT_FALSE(qv::Find("K"));
  EXPECT_EQ(qv::RecNo(), Count() + 1);
  // The index works on after a miss.
  EXPECT_TRUE(qv::Find("ADAMS"));
  EXPECT_EQ(qv::RecNo(), 5);
  EXPECT_EQ(ScanForward(), KeyOrder(people_, 'C'));
}

TEST_F(NdxSearchTest, AnEmptyTextFindsNothingAndReportsNothing) {
  OpenPeople(0);
  // The table is first placed on record 9, to show that an empty search text leaves the position
  // untouched. A real miss, by contrast, moves to Count() + 1.
  qv::GO(9);
  EXPECT_FALSE(qv::Find(""));
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::RecNo(), 9);
}

// Number and date indexes take the search value as text and turn it into their own key form.
TEST_F(NdxSearchTest, FindOnNumbersAndDatesTakesTheirTexts) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  WritePeopleIndex("amt.ndx", people, 'N', 2);
  WritePeopleIndex("born.ndx", people, 'D', 2);
  Use(table);
  qv::Set_Index_To(dir.file("amt.ndx"));
  EXPECT_TRUE(qv::Find("42"));
  EXPECT_EQ(qv::RecNo(), 6);
  // Spaces around the number and a minus sign are both accepted in the search text.
  EXPECT_TRUE(qv::Find(" 15.75 "));
  EXPECT_EQ(qv::RecNo(), 9);
  EXPECT_TRUE(qv::Find("-4"));
  EXPECT_EQ(qv::RecNo(), 5);
  // "43" is not a stored amount, so the search ends on record 13, the end position for twelve
  // records.
  EXPECT_FALSE(qv::Find("43"));
  EXPECT_EQ(qv::RecNo(), 13);

  // The date format and century setting are fixed before the date searches, so the texts below are
  // read the same way in every run.
  qv::SetDateFormat(0);
  qv::CenturyOn = true;
  qv::Set_Index_To(dir.file("born.ndx"));
  EXPECT_TRUE(qv::Find("01/01/2000"));
  EXPECT_EQ(qv::RecNo(), 3);
  EXPECT_TRUE(qv::Find(" 02/29/1960"));
  EXPECT_EQ(qv::RecNo(), 5);
  EXPECT_FALSE(qv::Find("01/02/2000"));
}

// Record 2 is marked deleted in the table file before it is opened.
TEST_F(NdxSearchTest, FindPassesOverHiddenRecords) {
  std::vector<Person> people = SomePeople();
  people[1].deleted = true;  // the first JONES
  OpenPeople(2, true, people);
  // With HideDeleted set, Find steps over the hidden first JONES to the next matching key, record
  // 7.
  qv::HideDeleted = true;
  EXPECT_TRUE(qv::Find("JONES"));
  EXPECT_EQ(qv::RecNo(), 7);

  people[6].deleted = true;  // both JONES hidden: MILLER follows, and does not match
  // OpenPeople remakes the files, so the area is closed first and the table is written again with
  // both JONES rows deleted.
  qv::CloseAllAreas();
  OpenPeople(2, true, people);
  EXPECT_FALSE(qv::Find("JONES"));
  EXPECT_EQ(qv::RecNo(), Count() + 1);
}

// Find needs a controlling index. Order 0 fails with code 254, and closed indexes fail with code
// 221.
TEST_F(NdxSearchTest, FindIsRefusedInNaturalOrderAndWithoutAnIndex) {
  OpenPeople(0);
  qv::Set_Order_To(0);
  EXPECT_FALSE(qv::Find("SMITH"));
  EXPECT_EQ(qv::ErrorCode, 254);
  EXPECT_EQ(qv::ErrorMessage, "Cannot use Find() with index order 0 (natural order) [Find]");
  qv::Set_Order_To(1);
  EXPECT_TRUE(qv::Find("SMITH"));
  qv::CloseIndexes();
  EXPECT_FALSE(qv::Find("SMITH"));
  EXPECT_EQ(qv::ErrorCode, 221);
}

// ----------------------------------------------------------- orders --

TEST_F(NdxSearchTest, SetOrderToChoosesTheControllingIndex) {
  // The three indexes have different node sizes and key types, so every order also works through a
  // different tree shape.
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  std::string a = WritePeopleIndex("name.ndx", people, 'C', 2);
  std::string b = WritePeopleIndex("amt.ndx", people, 'N', 3);
  std::string c = WritePeopleIndex("born.ndx", people, 'D', 0);
  Use(table);
  qv::Set_Index_To(a + " " + b + " " + c);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::CurrentOrder(), 1);
  // IndexName(n) gives the file held in slot n.
  EXPECT_EQ(qv::IndexName(1), a);
  EXPECT_EQ(qv::IndexName(2), b);

  // Changing the order keeps the record. The following SKIP shows that the new index stands on
  // record 5's amount key: it moves to the record right after 5 in amount order.
  qv::GO(5);
  qv::Set_Order_To(2);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::CurrentOrder(), 2);
  EXPECT_EQ(qv::RecNo(), 5) << "the current record stays";
  std::vector<int32_t> byAmount = KeyOrder(people, 'N');
  qv::SKIP(1);
  auto at = std::find(byAmount.begin(), byAmount.end(), 5);
  EXPECT_EQ(qv::RecNo(), *(at + 1));
  EXPECT_EQ(ScanForward(), byAmount);

  // The chosen index moves into slot 1 and the one it displaced takes its slot. Order numbers keep
  // referring to the list as it was opened, so Set_Order_To(1) afterwards brings back a, b, c.
  qv::Set_Order_To(3);
  EXPECT_EQ(qv::IndexName(1), c);
  EXPECT_EQ(qv::IndexName(3), a);
  EXPECT_EQ(qv::IndexName(2), b);
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'D'));
  qv::Set_Order_To(1);
  EXPECT_EQ(qv::IndexName(1), a);
  EXPECT_EQ(qv::IndexName(2), b);
  EXPECT_EQ(qv::IndexName(3), c);
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'C'));

  // Order 0 is natural order, records 1 to 12 as stored.
  qv::Set_Order_To(0);
  EXPECT_EQ(qv::CurrentOrder(), 0);
  EXPECT_EQ(ScanForward(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  qv::Set_Order_To(2);
  EXPECT_EQ(ScanForward(), byAmount);
}

// Each refusal uses its own code: 220 for an order out of range, 221 for an order with no open
// index or no primary index, and 215 when no table is open. A refusal leaves the current order as
// it was.
TEST_F(NdxSearchTest, SetOrderToRefusesOrdersThatAreNotOpen) {
  OpenPeople(0);
  qv::Set_Order_To(17);
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_NE(qv::ErrorMessage.find("Invalid Index Order Specified: SET_ORDER_TO."), std::string::npos);
  EXPECT_NE(qv::ErrorMessage.find("[Set_Order_To(17)]"), std::string::npos);
  qv::Set_Order_To(2);
  EXPECT_EQ(qv::ErrorCode, 221);
  EXPECT_NE(qv::ErrorMessage.find("Index not open.. (DBF="), std::string::npos);
  EXPECT_EQ(qv::CurrentOrder(), 1);
  EXPECT_EQ(ScanForward(), KeyOrder(people_, 'C')) << "a refused order changes nothing";
  qv::CloseIndexes();
  qv::Set_Order_To(1);
  EXPECT_EQ(qv::ErrorCode, 221);
  EXPECT_NE(qv::ErrorMessage.find("No primary index active."), std::string::npos);
  qv::CloseAllAreas();
  // With no table in the area, the order reads 0.
  qv::Set_Order_To(1);
  EXPECT_EQ(qv::ErrorCode, 215);
  EXPECT_EQ(qv::CurrentOrder(), 0);
}

// -------------------------------------------------------- positions --

TEST_F(NdxSearchTest, ARecordMissingFromTheIndexIsReportedNotLoopedOver) {
  // Record 13 duplicates the last key. This sets up a record whose key exists in the index but
  // whose own entry does not.
  std::vector<Person> people = SomePeople();
  people.push_back({"ZANE", 5, 2001, 1, 1});  // record 13: a second ZANE, the last key
  std::string table = MakePeople("people", people);
  // Items() gives the full entry list for NAME. Two records are dropped from it before the file is
  // written by hand.
  std::vector<NdxItem> items = Items(people, 'C');
  // Record 3 (BROWN) and record 13 (the second ZANE) have no entries.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const NdxItem& it) { return it.record == 3 || it.record == 13; }),
              items.end());
  NdxLayout lay;
  lay.expression = "NAME";
  lay.perNode = 2;
  WriteFileBytes(dir.file("byname.ndx"), NdxBytes(lay, items));
  Use(table + " EXCLUSIVE");
  qv::SetIndexTo(dir.file("byname.ndx"), qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;

  // Going to a record whose key is absent from the index fails with code 212, tagged SyncIndex-1.
  qv::GO(3);
  EXPECT_EQ(qv::ErrorCode, 212);
  EXPECT_NE(qv::ErrorMessage.find("Key: \"BROWN\" not in index: "), std::string::npos) << qv::ErrorMessage;
  EXPECT_NE(qv::ErrorMessage.find("[SyncIndex-1] Record: 3"), std::string::npos) << qv::ErrorMessage;

  // ZANE is found through record 12, but the walk over equal keys never reaches record 13. That
  // case is reported separately, as SyncIndex-2, instead of being searched without end.
  qv::GO(13);
  EXPECT_EQ(qv::ErrorCode, 212);
  EXPECT_NE(qv::ErrorMessage.find("Record with key: \"ZANE\" not in index: "), std::string::npos)
      << qv::ErrorMessage;
  EXPECT_NE(qv::ErrorMessage.find("[SyncIndex-2]"), std::string::npos);

  // A record that is in the index still positions cleanly after the two failures.
  qv::GO(7);
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::SKIP(1);
  EXPECT_EQ(qv::RecNo(), 8) << "MILLER follows the second JONES";
}

TEST_F(NdxSearchTest, StoreCurrentKeysKeepsEachSlotsKey) {
  OpenPeople(0);
  qv::GO(6);
  // Slot 1 of the current area holds the controlling index's block, including the key of the
  // current record.
  qv::IndexControlBlock* icb = qv::IndexSlots[qv::CurrentArea][1];
  ASSERT_NE(icb, nullptr);
  // The NAME key is the field padded with spaces to 10 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icb->currentKey.data()), 10), "YOUNG     ");
  // Record 13 is past the twelve records, so the GO is refused and the stored key stays that of
  // record 6.
  qv::GO(13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icb->currentKey.data()), 10), "YOUNG     ")
      << "a refused GO leaves the position";
  qv::GoBottom();
  qv::SKIP(1);
  // At the end position, StoreCurrentKeys fills the key with spaces.
  qv::StoreCurrentKeys();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icb->currentKey.data()), 10), std::string(10, ' '));
}

TEST_F(NdxSearchTest, KeyTextsAndSlotFacts) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  std::string a = WritePeopleIndex("name.ndx", people, 'C');
  std::string b = WritePeopleIndex("amt.ndx", people, 'N');
  Use(table);
  qv::Set_Index_To(a + " " + b);
  qv::GO(3);
  // KeyText(n) gives slot n's key for the current record: NAME padded to 10 characters, and AMT as
  // 8-character text.
  EXPECT_EQ(qv::KeyText(1), "BROWN     ");
  EXPECT_EQ(qv::KeyText(2), "   99.25");
  ASSERT_TRUE(qv::HookKeyText());
  EXPECT_EQ(qv::HookKeyText()(), "BROWN     ");
  // There is no third slot, so no key text function is given for it.
  EXPECT_FALSE(qv::HookSlotKeyText(3));
  qv::Set_Order_To(0);
  // In natural order the key text falls back to "Rec:" followed by the record number.
  EXPECT_EQ(qv::HookKeyText()(), "Rec:         3");
  EXPECT_TRUE(qv::HookIsAscending(1));
  EXPECT_FALSE(qv::HookIsSoundex(1));
}

// Two work areas move through deep trees in turn: each move finds the path
// of the other index and must rebuild its own.
TEST_F(NdxSearchTest, TwoWorkAreasTakingTurnsKeepTheirOwnPositions) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  std::string other = MakePeople("others", people);
  std::string a = WritePeopleIndex("name.ndx", people, 'C', 2);
  std::string b = WritePeopleIndex("amt.ndx", people, 'N', 2);
  // Each area gets its own table and index, so the two positions are independent.
  qv::Select(1);
  Use(table + " ALIAS one");
  qv::Set_Index_To(a);
  qv::Select(2);
  Use(other + " ALIAS two");
  qv::Set_Index_To(b);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  std::vector<int32_t> seen1, seen2;
  qv::Select(1);
  qv::GoTop();
  qv::Select(2);
  qv::GoTop();
  // 40 rounds is more than the twelve records, so both areas reach EOF. Once an area is at EOF it
  // adds nothing more to its list.
  for (int i = 0; i < 40; ++i) {
    qv::Select(1);
    if (!qv::dEOF()) {
      seen1.push_back(qv::RecNo());
      qv::SKIP(1);
    }
    qv::Select(2);
    if (!qv::dEOF()) {
      seen2.push_back(qv::RecNo());
      qv::SKIP(1);
    }
  }
  EXPECT_EQ(seen1, KeyOrder(people, 'C'));
  EXPECT_EQ(seen2, KeyOrder(people, 'N'));
}

// ------------------------------------------------ built by the engine --

TEST_F(NdxSearchTest, IndexesBuiltByTheEngineAgreeWithASortedList) {
  // The fixed seed makes the data the same in every run. Names of 3 to 9 letters from A to F
  // repeat often, amounts are multiples of 0.25 from 0 to 124.75, and days up to 28 are valid in
  // every month.
  std::mt19937 rng(7);
  std::vector<Person> people;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string n;
    int len = 3 + static_cast<int>(rng() % 7);
    for (int j = 0; j < len; ++j) n += static_cast<char>('A' + rng() % 6);
    people.push_back({n, static_cast<double>(rng() % 500) / 4, 1900 + static_cast<int>(rng() % 120),
                      1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)});
  }
  std::string table = MakePeople("people", people);
  Use(table + " EXCLUSIVE");
  // The engine builds both indexes from expressions over the 3000 rows, so the trees have several
  // levels.
  qv::MakeIndexExpr(dir.file("name.ndx"), "NAME");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::MakeIndexExpr(dir.file("amt.ndx"), "AMT");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::Set_Index_To(dir.file("name.ndx") + " " + dir.file("amt.ndx"));
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;

  std::vector<int32_t> order = KeyOrder(people, 'C');
  EXPECT_EQ(ScanForward(), order);
  EXPECT_EQ(ScanBackward(), Reversed(order));
  // 300 random names are looked up. Each exact search must land on the first record with that name
  // in key order.
  for (int i = 0; i < 300; ++i) {
    const Person& p = people[rng() % people.size()];
    ASSERT_TRUE(qv::FindExact(p.name)) << p.name;
    // Field 1 of the found record comes back padded, so it is trimmed on the right before
    // comparing.
    std::string got = qv::GetString(1);
    EXPECT_EQ(qv::TrimRight(got), p.name);
    // The first record in key order with that name.
    int32_t first = 0;
    // The expected record is found by walking the key order until the first record with that name.
    for (int32_t r : order)
      if (people[static_cast<size_t>(r - 1)].name == p.name) {
        first = r;
        break;
      }
    EXPECT_EQ(qv::RecNo(), first);
  }
  qv::Set_Order_To(2);
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'N'));
}

TEST_F(NdxSearchTest, KeyMakerIndexesDescendingAndBySound) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  Use(table + " EXCLUSIVE");
  // The key maker reads field 1 of the current record as text. The index options are given after
  // the file name.
  qv::KeyMaker name = [] { return qv::GetString(1); };
  qv::IndexOnCB(name, dir.file("desc.ndx") + " DESCENDING");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_FALSE(qv::HookIsAscending(1));
  std::vector<int32_t> order = KeyOrder(people, 'C');
  // Equal names keep record order in both directions.
  std::vector<int32_t> descending = order;
  std::stable_sort(descending.begin(), descending.end(), [&](int32_t a, int32_t b) {
    return PadKey(people[a - 1].name, 10) > PadKey(people[b - 1].name, 10);
  });
  EXPECT_EQ(ScanForward(), descending);
  // Prefix search works on the descending index too: "SMITHE" still finds record 4.
  EXPECT_TRUE(qv::Find("SMITHE"));
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_TRUE(qv::FindExact("ADAMS"));
  EXPECT_EQ(qv::RecNo(), 5);

  // The second call replaces the first index with one keyed by sound. After it, slot 1 reports
  // soundex.
  qv::IndexOnCB(name, dir.file("sound.ndx") + " SOUNDEX");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_TRUE(qv::HookIsSoundex(1));
  EXPECT_TRUE(qv::Find("Smyth"));
  EXPECT_EQ(qv::RecNo(), 1) << "SMITH and SMITHERS sound alike; record 1 comes first";
  // Spelling differs from the stored names; only the sound has to match.
  EXPECT_TRUE(qv::Find("Jonas"));
  EXPECT_EQ(qv::RecNo(), 2);
  EXPECT_FALSE(qv::Find("Xavier"));
}

}  // namespace
