// Index upkeep: appends and rewrites followed by every open index, checked
// against an in-memory model of each index and by the independent reader of
// index files (support/ndx_checker.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "index/ndx_upkeep.h"
#include "support/ndx_checker.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

// One table row: NAME and AMT, in field order.
struct Item {
  std::string name;
  double amount = 0;
};

// Keys compare as the index compares them: bytes, or numbers.
struct KeyLess {
  bool numeric = false;
  bool operator()(const std::string& a, const std::string& b) const {
    if (!numeric) return a < b;
    double x, y;
    // Numeric keys hold the 8 bytes of a double, as DoubleKey makes them, and compare as numbers
    // rather than as bytes.
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    return x < y;
  }
};

// What an index should hold: per key the records, the newest insertion
// first among equal keys; a UNIQUE index keeps the record that took the key
// first and gives later ones no entry.
class IndexModel {
 public:
  // key maps a row to the exact key bytes the index should store. numeric selects how those keys
  // compare in the map.
  IndexModel(std::string file, std::string expr, bool numeric, bool unique,
             std::function<std::string(const Item&)> key)
      : file_(std::move(file)), expr_(std::move(expr)), unique_(unique), key_(std::move(key)),
        entries_(KeyLess{numeric}) {}

  const std::string& file() const { return file_; }
  const std::string& expr() const { return expr_; }
  bool unique() const { return unique_; }

  void Append(uint32_t record, const Item& item) { Insert(record, key_(item)); }
  // A rewrite that leaves the key equal under the index's comparison changes nothing, matching an
  // engine that then leaves the file untouched. Otherwise the record leaves its old key, and a key
  // left with no records is dropped. It is then inserted at the new key as the newest entry.
  void Rewrite(uint32_t record, const Item& before, const Item& after) {
    std::string a = key_(before), b = key_(after);
    // Equality is tested as neither key being less than the other, so numeric keys that compare
    // equal count as unchanged.
    if (!entries_.key_comp()(a, b) && !entries_.key_comp()(b, a)) return;
    auto it = entries_.find(a);
    if (it != entries_.end()) {
      auto& records = it->second;
      auto r = std::find(records.begin(), records.end(), record);
      // In a UNIQUE model the record may have had no entry at all; then nothing is removed from
      // the old key. The key then disappears only if the holder leaves, and no other record takes
      // it over.
      if (r != records.end()) records.erase(r);
      if (records.empty()) entries_.erase(it);
    }
    Insert(record, b);
  }
  // Entries come out in index order: keys ascending under KeyLess, and within a key the newest
  // record first.
  std::vector<NdxEntry> Expected() const {
    std::vector<NdxEntry> out;
    for (const auto& [key, records] : entries_)
      for (uint32_t r : records) out.push_back({key, r});
    return out;
  }
  // Record numbers only, in the order a forward scan over this index must give.
  std::vector<int32_t> Order() const {
    std::vector<int32_t> out;
    for (const NdxEntry& e : Expected()) out.push_back(static_cast<int32_t>(e.record));
    return out;
  }

 private:
  // operator[] creates an empty list for a new key. push_front puts the newest record first: SMITH
  // appended as records 2, 4 and 5 gives 5, 4, 2.
  void Insert(uint32_t record, const std::string& key) {
    auto& records = entries_[key];
    // A UNIQUE key that already has a holder takes no further record.
    if (unique_ && !records.empty()) return;
    records.push_front(record);
  }

  std::string file_, expr_;
  bool unique_;
  std::function<std::string(const Item&)> key_;
  std::map<std::string, std::deque<uint32_t>, KeyLess> entries_;
};

// Text for failure messages. A position past the end of the list prints "(none)".
std::string Printable(const std::vector<NdxEntry>& v, size_t at) {
  if (at >= v.size()) return "(none)";
  return "record " + std::to_string(v[at].record) + " key [" + v[at].key + "]";
}

class UpkeepTest : public NdxTest {
 protected:
  // ITEMS: NAME C(10), AMT N(8,2).
  std::string MakeItems(const std::vector<Item>& items) {
    // Each raw record is one leading byte, then NAME padded to 10, then AMT as 8-character text
    // with 2 decimals.
    table_ = Create("items.dbf", {{"NAME", 'C', 10, 0}, {"AMT", 'N', 8, 2}});
    std::vector<std::string> recs;
    for (const Item& it : items) recs.push_back(" " + PadKey(it.name, 10) + qv::FloatToText(it.amount, 8, 2));
    AddRaw(table_, recs);
    // items_[r - 1] mirrors table record r throughout the test.
    items_ = items;
    return table_;
  }

  // The four indexes of the model tests.
  void AddModels() {
    // The position in models_ is also the order number after BuildAndOpen, since the list is
    // opened in this order. Verify scans models_[0], and the random test uses orders 2 and 4.
    models_.emplace_back(dir.file("byname.ndx"), "NAME", false, false,
                         [](const Item& i) { return PadKey(i.name, 10); });
    models_.emplace_back(dir.file("byamt.ndx"), "AMT", true, false,
                         [](const Item& i) { return DoubleKey(i.amount); });
    // 100-byte keys: four to a node, so that trees grow many levels.
    models_.emplace_back(dir.file("deep.ndx"), "NAME+SPACE(90)", false, false,
                         [](const Item& i) { return PadKey(i.name, 100); });
    models_.emplace_back(dir.file("uname.ndx"), "NAME", false, true,
                         [](const Item& i) { return PadKey(i.name, 10); });
  }

  // Builds every model's index over the table as it is and opens them all.
  void BuildAndOpen(bool exclusive) {
    Use(table_ + (exclusive ? " EXCLUSIVE" : ""));
    std::string list;
    for (IndexModel& m : models_) {
      // The UNIQUE option travels after the file name, as the other index options do.
      qv::MakeIndexExpr(m.file() + (m.unique() ? " UNIQUE" : ""), m.expr());
      ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
      list += (list.empty() ? "" : " ") + m.file();
      // Each model gets every existing row in record order, the same rows the build just indexed.
      for (size_t r = 0; r < items_.size(); ++r) m.Append(static_cast<uint32_t>(r + 1), items_[r]);
    }
    // The build keeps equal keys in record order; the model puts the newest
    // first. A table without duplicates makes both agree.
    qv::Set_Index_To(list);
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  }

  void SetItem(const Item& it) {
    qv::SetString(1, it.name);
    qv::SetNumber(2, it.amount);
  }

  // Shared opens take ALock before appending; exclusive opens skip it.
  void AppendItem(const Item& it) {
    if (!qv::IsExclusive()) {
      ASSERT_TRUE(qv::ALock());
    }
    SetItem(it);
    // The models are updated only after the engine's append succeeded and its record number
    // matched items_, so model record numbers stay aligned with the table.
    qv::Append();
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::Unlock();
    items_.push_back(it);
    uint32_t r = static_cast<uint32_t>(items_.size());
    ASSERT_EQ(qv::RecNo(), static_cast<int32_t>(r));
    for (IndexModel& m : models_) m.Append(r, it);
  }

  void RewriteItem(int32_t r, const Item& it) {
    // GO comes first so the engine stands on the record, with its index positions, before Replace
    // rewrites it.
    qv::GO(r);
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    if (!qv::IsExclusive()) {
      ASSERT_TRUE(qv::RLock());
    }
    SetItem(it);
    qv::Replace();
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::Unlock();
    // The old row is copied before items_ is overwritten, because the models need both the old and
    // the new key.
    Item before = items_[static_cast<size_t>(r - 1)];
    items_[static_cast<size_t>(r - 1)] = it;
    for (IndexModel& m : models_) m.Rewrite(static_cast<uint32_t>(r), before, it);
  }

  // Every index file against its model, entry by entry, and a walk through
  // the controlling index.
  void Verify(const std::string& when) {
    SCOPED_TRACE(when);
    for (IndexModel& m : models_) {
      NdxCheckOptions o;
      o.freshBuild = false;
      o.recordOrder = false;
      NdxCheckResult r = CheckNdx(m.file(), o);
      ASSERT_TRUE(r.ok) << m.file() << ": " << r.error;
      std::vector<NdxEntry> want = m.Expected();
      ASSERT_EQ(r.entries.size(), want.size()) << m.file();
      // Entries are compared one by one, so a failure names the first position where file and
      // model part.
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_TRUE(r.entries[i].record == want[i].record && r.entries[i].key == want[i].key)
            << m.file() << " entry " << i << ": " << Printable(r.entries, i) << ", expected "
            << Printable(want, i);
    }
    // A scan through the controlling index must give the order of the first model.
    ASSERT_EQ(ScanForward(), models_[0].Order());
  }

  // A name is chosen from `names` distinct names. The first twelve are plain; higher picks add n /
  // 12 as a suffix, so n = 25 gives first[1] + "2", "BAKER2". Amounts run from -100 to 100 in
  // steps of 0.25.
  Item RandomItem(std::mt19937& rng, int names) {
    static const char* const first[] = {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS", "FOX",
                                        "GRANT", "HILL",  "IRWIN", "JONES", "KING",  "LEE"};
    std::uniform_int_distribution<int> pick(0, names - 1), amount(-400, 400);
    int n = pick(rng);
    std::string name = first[n % 12];
    if (n >= 12) name += std::to_string(n / 12);
    return Item{name, amount(rng) / 4.0};
  }

  std::string table_;
  std::vector<Item> items_;
  std::vector<IndexModel> models_;
};

// ---------------------------------------------------------- random runs --

TEST_F(UpkeepTest, RandomAppendsAndRewritesKeepEveryIndexExact) {
  struct Setting {
    const char* name;
    bool exclusive;
    bool noCache;
    int32_t storeSize;  // node copies kept per index, in bytes
  };
  // Restore puts the store size back when each round ends, early returns included. NoCacheAll is
  // set again at the start of every round.
  const int32_t savedStore = qv::IndexStoreSize;
  const int32_t full = savedStore;
  // Four blocks: a store that gives up a node on nearly every read.
  for (const Setting& s : {Setting{"exclusive, node cache", true, false, full},
                           Setting{"exclusive, no cache", true, true, full}, Setting{"shared", false, false, full},
                           Setting{"exclusive, a store of four nodes", true, false, 4 * 512},
                           Setting{"exclusive, no node store", true, false, 0}}) {
    SCOPED_TRACE(s.name);
    qv::NoCacheAll = s.noCache;
    qv::IndexStoreSize = s.storeSize;
    struct Restore {
      int32_t size;
      ~Restore() { qv::IndexStoreSize = size; }
    } restore{savedStore};
    std::mt19937 rng(20240601u + (s.exclusive ? 1u : 0u) + (s.noCache ? 2u : 0u) + (s.storeSize != full ? 4u : 0u));
    // A few distinct records to begin with, so that the build agrees with
    // the model on equal keys.
    MakeItems({{"START", 1}, {"MIDDLE", 2.5}, {"ZULU", -3}});
    AddModels();
    BuildAndOpen(s.exclusive);
    // The helpers' ASSERTs return only from the helpers, so the test checks for a fatal failure
    // and stops after each call.
    if (HasFatalFailure()) return;

    // Of 100 outcomes: 0 to 54 append a row, and every step appends while there are fewer than 5
    // rows. 55 to 84 rewrite a random record with new values, 85 to 91 rewrite one with its own
    // values, and 92 to 99 change only the amount.
    std::uniform_int_distribution<int> op(0, 99);
    for (int step = 1; step <= 900; ++step) {
      int o = op(rng);
      // Few names: long runs of equal keys over many nodes.
      Item it = RandomItem(rng, step < 450 ? 6 : 40);
      if (o < 55 || items_.size() < 5) {
        AppendItem(it);
      } else if (o < 85) {
        std::uniform_int_distribution<int32_t> rec(1, static_cast<int32_t>(items_.size()));
        RewriteItem(rec(rng), it);
      } else if (o < 92) {
        // The same values again: nothing moves.
        std::uniform_int_distribution<int32_t> rec(1, static_cast<int32_t>(items_.size()));
        int32_t r = rec(rng);
        RewriteItem(r, items_[static_cast<size_t>(r - 1)]);
      } else {
        std::uniform_int_distribution<int32_t> rec(1, static_cast<int32_t>(items_.size()));
        int32_t r = rec(rng);
        Item changed = items_[static_cast<size_t>(r - 1)];
        // Only the byamt key moves; the three name indexes must stay as they were.
        changed.amount += 0.25;  // only one of the keys changes
        RewriteItem(r, changed);
      }
      if (HasFatalFailure()) return;
      // The files are checked at steps 300, 600 and 900, and again after each bulk pass below.
      if (step % 300 == 0) {
        Verify("step " + std::to_string(step));
        if (HasFatalFailure()) return;
      }
    }
    // Empty whole regions of the trees and fill them again: nodes are
    // dropped from their parents and branches left with one child go.
    for (int32_t r = 1; r <= static_cast<int32_t>(items_.size()); ++r) {
      Item moved = items_[static_cast<size_t>(r - 1)];
      // Names below "H" become "Z" plus the first 9 characters, which still fit the 10-character
      // field. Amounts 500 + r are distinct and above every random amount, which reaches at most
      // 100.
      if (moved.name < "H") {
        moved.name = "Z" + moved.name.substr(0, 9);
        moved.amount = 500 + r;
        RewriteItem(r, moved);
        if (HasFatalFailure()) return;
      }
    }
    Verify("after moving the low keys up");
    if (HasFatalFailure()) return;
    // Every key moves down to one of seven names, "A0" to "A6", and five amounts, 0 to -4. This
    // yields long runs of equal keys in every index.
    for (int32_t r = static_cast<int32_t>(items_.size()); r >= 1; --r) {
      Item moved = items_[static_cast<size_t>(r - 1)];
      moved.name = "A" + std::to_string(r % 7);
      moved.amount = -(r % 5);
      RewriteItem(r, moved);
      if (HasFatalFailure()) return;
    }
    Verify("after moving every key down");
    if (HasFatalFailure()) return;

    // The other orders walk their indexes as the models say.
    qv::Set_Order_To(2);
    EXPECT_EQ(ScanForward(), models_[1].Order());
    qv::Set_Order_To(4);
    EXPECT_EQ(ScanForward(), models_[3].Order());
    // The 100-byte index is checked separately for its depth, which must reach at least 5 levels.
    NdxCheckResult deep = CheckNdx(models_[2].file(), NdxCheckOptions{{}, false, false, false});
    EXPECT_GE(deep.depth, 5) << "the 100-byte index grew many levels";

    // MakeItems and AddModels start again in the next round, so the area is closed and the models
    // are cleared first.
    qv::CloseAllAreas();
    models_.clear();
  }
}

// ------------------------------------------------------------ insertion --

TEST_F(UpkeepTest, UniqueIndexTakesNoSecondEntryForAKey) {
  // Three distinct names, so the build and the models agree before the duplicates are appended.
  MakeItems({{"BROWN", 1}, {"SMITH", 2}, {"JONES", 3}});
  AddModels();
  BuildAndOpen(true);
  AppendItem({"SMITH", 4});
  AppendItem({"SMITH", 5});
  EXPECT_EQ(qv::ErrorCode, 0);
  Verify("duplicates appended");
  NdxCheckResult unique = CheckNdx(dir.file("uname.ndx"), NdxCheckOptions{{}, false, false, false});
  ASSERT_TRUE(unique.ok) << unique.error;
  ASSERT_EQ(unique.entries.size(), 3u);
  // Entries run BROWN, JONES, SMITH, so index 2 is the only SMITH, record 2.
  EXPECT_EQ(unique.entries[2].record, 2u) << "the first SMITH keeps the key";
  NdxCheckResult plain = CheckNdx(dir.file("byname.ndx"), NdxCheckOptions{{}, false, false, false});
  ASSERT_EQ(plain.entries.size(), 5u);
  // In the plain index the three SMITH entries fill positions 2 to 4, newest first: 5, 4, 2.
  EXPECT_EQ(plain.entries[2].record, 5u) << "the newest SMITH comes first";
  EXPECT_EQ(plain.entries[3].record, 4u);
  EXPECT_EQ(plain.entries[4].record, 2u);
}

TEST_F(UpkeepTest, AFullLeafSplitsIntoTwoHalvesUnderANewRoot) {
  std::vector<Item> items;
  // The keys K100 to K124 are in ascending record order.
  for (int i = 0; i < 25; ++i) items.push_back({"K" + std::to_string(100 + i), 0});
  MakeItems(items);
  Use(table_ + " EXCLUSIVE");
  qv::Index_On("NAME", dir.file("byname.ndx"));
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  std::vector<uint8_t> before = ReadFileBytes(dir.file("byname.ndx"));
  // The header at offset 0 names block 1 as root, and that block's first word counts its 25 keys.
  ASSERT_EQ(Get32(before, 0), 1u) << "25 keys fill one leaf";
  ASSERT_EQ(Get32(before, 512), 25u);

  SetItem({"K200", 0});
  qv::Append();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;

  std::vector<uint8_t> after = ReadFileBytes(dir.file("byname.ndx"));
  // The 26 keys split 13 and 13 into blocks 1 and 2, and block 3 becomes the new root.
  EXPECT_EQ(Get32(after, 0), 3u) << "the new root";
  EXPECT_EQ(Get32(after, 4), 4u) << "next free block";
  EXPECT_EQ(Get32(after, 512 * 1), 13u) << "the old node keeps the lower half";
  EXPECT_EQ(Get32(after, 512 * 2), 13u) << "the new node takes the upper half and the new key";
  const size_t root = 512 * 3;
  EXPECT_EQ(Get32(after, root), 1u);
  EXPECT_EQ(Get32(after, root + 4), 1u) << "first child: the old node";
  // The root's separator is K112, the 13th key and the highest key of the lower half.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[root + 12]), 10), PadKey("K112", 10));
  // The root's second child pointer lies one entry further on, 20 bytes past the first, and points
  // to block 2.
  EXPECT_EQ(Get32(after, root + 4 + 20), 2u) << "rightmost child: the new node";
  NdxCheckOptions o;
  o.freshBuild = false;
  o.recordOrder = false;
  NdxCheckResult r = CheckNdx(dir.file("byname.ndx"), o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.entries.size(), 26u);
  EXPECT_EQ(r.entries.back().record, 26u);
  // Append leaves the table on the new record, 26. Stepping back reaches K124, record 25, so the
  // controlling index moved with the append.
  EXPECT_EQ(qv::RecNo(), 26);
  qv::SKIP(-1);
  EXPECT_EQ(qv::RecNo(), 25) << "the controlling index stands on the new entry";
}

// ------------------------------------------------------------- rewrites --

TEST_F(UpkeepTest, RewritesMoveEntriesOnlyWhenTheKeyChanges) {
  MakeItems({{"ALPHA", 1}, {"BRAVO", 2}, {"CHARLIE", 3}});
  AddModels();
  BuildAndOpen(true);
  std::vector<uint8_t> before = ReadFileBytes(dir.file("byname.ndx"));
  // Writing the same key changes nothing in the name index, down to the last byte.
  RewriteItem(2, {"BRAVO", 2});
  EXPECT_EQ(ReadFileBytes(dir.file("byname.ndx")), before) << "same key: the index file is untouched";
  // Only AMT changes here, so the name index file is still byte for byte the same.
  RewriteItem(2, {"BRAVO", 7});
  EXPECT_EQ(ReadFileBytes(dir.file("byname.ndx")), before) << "another field changed";
  RewriteItem(1, {"DELTA", 1});
  Verify("ALPHA became DELTA");
  // DELTA sorts after BRAVO and CHARLIE, so record 1 moves to the end.
  EXPECT_EQ(ScanForward(), (std::vector<int32_t>{2, 3, 1}));
}

TEST_F(UpkeepTest, TheOnlyRecordsKeyIsRewrittenInPlace) {
  MakeItems({{"ONLY", 1}});
  AddModels();
  BuildAndOpen(true);
  std::vector<uint8_t> before = ReadFileBytes(dir.file("byname.ndx"));
  // One key in one leaf: the entry is rewritten where it stands. The root and the file size stay
  // the same.
  RewriteItem(1, {"OTHER", 2});
  std::vector<uint8_t> after = ReadFileBytes(dir.file("byname.ndx"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Get32(after, 0), Get32(before, 0)) << "same root";
  // The leaf is block 1, at offset 512, and its first key starts 12 bytes into it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[512 + 12]), 10), PadKey("OTHER", 10));
  Verify("rewritten");
}

TEST_F(UpkeepTest, DeletingTheOnlyKeyLeavesAnEmptyIndex) {
  MakeItems({{"B", 1}, {"A", 2}});
  Use(table_ + " EXCLUSIVE");
  std::vector<Item> more;
  // Forty more rows are appended after the build, so the tree grows beyond one node through upkeep
  // alone.
  for (int i = 0; i < 40; ++i) more.push_back({"N" + std::to_string(i), 0});
  qv::Index_On("NAME", dir.file("byname.ndx"));
  ASSERT_EQ(qv::ErrorCode, 0);
  for (const Item& it : more) {
    SetItem(it);
    qv::Append();
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  }
  // Remove every entry, the last ones from a one-key root.
  for (int32_t r = 1; r <= 42; ++r) {
    qv::GO(r);
    std::string name = qv::GetString(1);
    // RecordToDelete tells DeleteKey which record's entry to remove, alongside the key bytes of
    // field 1. The file is checked after every single deletion.
    qv::RecordToDelete = r;
    ASSERT_EQ(qv::DeleteKey(reinterpret_cast<const uint8_t*>(name.data()), 1), 0) << "record " << r;
    NdxCheckResult check = CheckNdx(dir.file("byname.ndx"), NdxCheckOptions{{}, false, false, false});
    ASSERT_TRUE(check.ok) << "after record " << r << ": " << check.error;
    ASSERT_EQ(check.entries.size(), static_cast<size_t>(42 - r));
  }
  std::vector<uint8_t> bytes = ReadFileBytes(dir.file("byname.ndx"));
  EXPECT_EQ(Get32(bytes, 0), 1u) << "root";
  // With every entry gone, the root is block 1 and is left as an empty leaf.
  EXPECT_EQ(Get32(bytes, 4), 2u) << "next free block";
  EXPECT_EQ(Get32(bytes, 512), 0u) << "an empty leaf";
  // A key not there is not deleted.
  qv::RecordToDelete = 1;
  // No entry exists for this key and record, so DeleteKey returns -1.
  EXPECT_EQ(qv::DeleteKey(reinterpret_cast<const uint8_t*>("B         "), 1), -1);
  // And the index grows again from nothing.
  SetItem({"AGAIN", 0});
  qv::Append();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  NdxCheckResult check = CheckNdx(dir.file("byname.ndx"), NdxCheckOptions{{}, false, false, false});
  ASSERT_TRUE(check.ok) << check.error;
  ASSERT_EQ(check.entries.size(), 1u);
  // The appended row is record 43, after the 42 rows whose keys were removed.
  EXPECT_EQ(check.entries[0].record, 43u);
}

// -------------------------------------------------------------- failures --

TEST_F(UpkeepTest, AFailureInTheThirdIndexTakesTheKeyOutOfTheFirstTwoAndTheRecordBack) {
  MakeItems({{"ALPHA", 1}, {"BRAVO", 2}, {"CHARLIE", 3}});
  // Three indexes stand in the order one, two, three, so the failure comes only after two of them
  // have taken the key.
  models_.emplace_back(dir.file("one.ndx"), "NAME", false, false, [](const Item& i) { return PadKey(i.name, 10); });
  models_.emplace_back(dir.file("two.ndx"), "AMT", true, false, [](const Item& i) { return DoubleKey(i.amount); });
  models_.emplace_back(dir.file("three.ndx"), "UPPER(NAME)", false, false,
                       [](const Item& i) { return PadKey(i.name, 10); });
  BuildAndOpen(true);
  std::vector<uint8_t> one = ReadFileBytes(dir.file("one.ndx"));
  std::vector<uint8_t> two = ReadFileBytes(dir.file("two.ndx"));
  // The third index's only node gets a key count no node can hold.
  std::vector<uint8_t> three = ReadFileBytes(dir.file("three.ndx"));
  // A count of 200 is far more keys than one 512-byte node can hold.
  Put32(three, 512, 200);
  WriteFileBytes(dir.file("three.ndx"), three);

  SetItem({"DELTA", 4});
  qv::Append();
  // The append fails with code 222, and the record count goes back to 3.
  EXPECT_EQ(qv::ErrorCode, 222) << qv::ErrorMessage;
  EXPECT_EQ(qv::RecCount(), 3) << "the record without its keys is taken back";
  // The first two indexes hold what they held, apart from the anchor's
  // record-count stamp.
  auto withoutStamp = [](std::vector<uint8_t> b) {
    // Bytes 488 to 511 of the header block are zeroed in a copy taken by value, so the comparison
    // ignores only the stamp.
    std::fill(b.begin() + 488, b.begin() + 512, 0);
    return b;
  };
  std::vector<uint8_t> oneAfter = ReadFileBytes(dir.file("one.ndx"));
  std::vector<uint8_t> twoAfter = ReadFileBytes(dir.file("two.ndx"));
  NdxCheckResult r1 = CheckNdx(dir.file("one.ndx"), NdxCheckOptions{{}, false, false, false});
  NdxCheckResult r2 = CheckNdx(dir.file("two.ndx"), NdxCheckOptions{{}, false, false, false});
  ASSERT_TRUE(r1.ok && r2.ok) << r1.error << r2.error;
  EXPECT_EQ(r1.entries.size(), 3u);
  EXPECT_EQ(r2.entries.size(), 3u);
  EXPECT_EQ(withoutStamp(oneAfter), withoutStamp(one));
  EXPECT_EQ(withoutStamp(twoAfter), withoutStamp(two));
}

TEST_F(UpkeepTest, AKeyNoIndexCanTakeStopsTheAppendBeforeAnythingIsWritten) {
  MakeItems({{"ALPHA", 1}, {"BRAVO", 2}});
  // byamt is listed first, so an early failure would show up in a written first index.
  models_.emplace_back(dir.file("byamt.ndx"), "AMT", true, false, [](const Item& i) { return DoubleKey(i.amount); });
  // The index is built over ALPHA and BRAVO, which gives TRIM(NAME) keys of length 5.
  models_.emplace_back(dir.file("trim.ndx"), "TRIM(NAME)", false, false,
                       [](const Item& i) { return PadKey(i.name, 5); });
  BuildAndOpen(true);
  std::vector<uint8_t> amt = ReadFileBytes(dir.file("byamt.ndx"));
  std::vector<uint8_t> trim = ReadFileBytes(dir.file("trim.ndx"));
  SetItem({"CAT", 3});
  qv::Append();
  // "CAT" trims to 3 characters and does not fit the fixed 5-byte key, so the append fails with
  // code 266.
  EXPECT_EQ(qv::ErrorCode, 266);
  EXPECT_NE(qv::ErrorMessage.find("Expected Length=   5"), std::string::npos) << qv::ErrorMessage;
  EXPECT_NE(qv::ErrorMessage.find("Key= [CAT] " + dir.file("trim.ndx") + " [AppendNewKey]"), std::string::npos)
      << qv::ErrorMessage;
  EXPECT_EQ(qv::RecCount(), 2) << "no record appended";
  // The key lengths are checked before any index or the table is written, so both files keep every
  // byte.
  EXPECT_EQ(ReadFileBytes(dir.file("byamt.ndx")), amt) << "the first index took nothing";
  EXPECT_EQ(ReadFileBytes(dir.file("trim.ndx")), trim);
}

TEST_F(UpkeepTest, AFailedRecordWriteLeavesTheIndexesAsTheyWere) {
  MakeItems({{"ALPHA", 1}, {"BRAVO", 2}});
  AddModels();
  BuildAndOpen(true);
  // The area is closed so the files on disk hold their final content before the bytes are taken.
  qv::CloseAllAreas();
  std::vector<std::vector<uint8_t>> before;
  for (IndexModel& m : models_) before.push_back(ReadFileBytes(m.file()));
  // The table shared but read-only, its indexes writable.
  qv::OpenModeOverride = 64;
  Use(table_);
  // The override applies only to this one Use and is set back to -1 at once, so the index files
  // open normally.
  qv::OpenModeOverride = -1;
  qv::Set_Index_To(dir.file("byname.ndx") + " " + dir.file("byamt.ndx"));
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::GO(1);
  ASSERT_TRUE(qv::RLock());
  SetItem({"ZULU", 9});
  qv::Replace();
  // The record write fails with code 5. Neither index takes the new key, so both keep their bytes.
  EXPECT_EQ(qv::ErrorCode, 5) << qv::ErrorMessage;
  EXPECT_EQ(ReadFileBytes(dir.file("byname.ndx")), before[0]);
  EXPECT_EQ(ReadFileBytes(dir.file("byamt.ndx")), before[1]);
  // The write semaphore was ended: one user, no reader or writer in.
  std::vector<uint8_t> semaphore = ReadFileBytes(dir.file("items.@S@"));
  ASSERT_EQ(semaphore.size(), 4u);
  EXPECT_EQ(semaphore[0], 1);
  EXPECT_EQ(semaphore[1], 0);
  // No lock count is left for the area after the failed write.
  EXPECT_EQ(qv::LockProcCount[qv::CurrentArea], 0);
}

}  // namespace
