// Damaged index files: links that leave the file or turn round a cycle,
// impossible key counts, trees deeper than any index, and random bytes in
// nodes and anchors. A damaged file is refused or reported with code 222;
// nothing reads past a node, and no move runs forever.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

class NdxDamageTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    people_ = SomePeople();
    table_ = MakePeople("people", people_);
    ndx_ = WritePeopleIndex("byname.ndx", people_, 'C', 2);
    good_ = ReadFileBytes(ndx_);
  }

  // Opens the damaged file in a fresh work area; the error code.
  int OpenDamaged(const std::vector<uint8_t>& bytes, bool exclusive = true) {
    qv::CloseAllAreas();
    WriteFileBytes(ndx_, bytes);
    Use(table_ + (exclusive ? " EXCLUSIVE" : ""));
    qv::SetIndexTo(ndx_, qv::KeyMaker(), 1);
    return qv::ErrorCode;
  }

  // The root block and the block of its first child.
  uint32_t Root() const { return Get32(good_, 0); }

  std::vector<Person> people_;
  std::string table_, ndx_;
  std::vector<uint8_t> good_;
};

TEST_F(NdxDamageTest, AChildBeyondTheFileIsRefused) {
  std::vector<uint8_t> b = good_;
  Put32(b, Root() * 512 + 4, 500);
  EXPECT_EQ(OpenDamaged(b), 222);
  EXPECT_EQ(qv::ErrorMessage, "Corrupted index file: " + ndx_ + " [GetNode]");
  EXPECT_FALSE(qv::HookIndexActive());
}

TEST_F(NdxDamageTest, ACycleIsRefusedNotFollowed) {
  std::vector<uint8_t> b = good_;
  Put32(b, Root() * 512 + 4, Root());  // the root's first child is the root
  EXPECT_EQ(OpenDamaged(b), 222);
  // The rightmost child pointing back up: found on the way to the last key.
  b = good_;
  uint32_t count = Get32(b, Root() * 512);
  Put32(b, Root() * 512 + 4 + count * 20, Root());
  ASSERT_EQ(OpenDamaged(b), 0) << "the first key is still reachable";
  qv::GoBottom();
  EXPECT_EQ(qv::ErrorCode, 222);
  EXPECT_EQ(qv::FindLastRec(), 0);
  EXPECT_EQ(qv::ErrorCode, 222);
}

TEST_F(NdxDamageTest, ImpossibleKeyCountsAreRefused) {
  std::vector<uint8_t> b = good_;
  Put32(b, 1 * 512, 26);  // the first leaf: more keys than a node holds
  EXPECT_EQ(OpenDamaged(b), 222);
  b = good_;
  Put32(b, 1 * 512, 0xFFFF);
  EXPECT_EQ(OpenDamaged(b), 222);
  // A count within the maximum but past what was written reads zero record
  // numbers: not a sound leaf either.
  b = good_;
  Put32(b, 1 * 512, 20);
  EXPECT_EQ(OpenDamaged(b), 222);
}

TEST_F(NdxDamageTest, TheModifiedMarkInAFileIsIgnored) {
  std::vector<uint8_t> b = good_;
  for (uint32_t blk = 1; blk < b.size() / 512; ++blk) Put16(b, blk * 512 + 2, 1);
  ASSERT_EQ(OpenDamaged(b), 0) << qv::ErrorMessage;
  EXPECT_EQ(ScanForward(), KeyOrder(people_, 'C'));
}

TEST_F(NdxDamageTest, ATreeDeeperThanAnyIndexIsRefused) {
  // 40 branch nodes, each with no keys and one child, above a leaf.
  NdxLayout lay;
  lay.expression = "NAME";
  std::vector<NdxItem> items = Items(people_, 'C');
  std::vector<uint8_t> b = NdxBytes(lay, items);  // block 1: one leaf with every key
  const uint32_t leaf = Get32(b, 0);
  uint32_t child = leaf;
  for (int i = 0; i < 40; ++i) {
    uint32_t blk = static_cast<uint32_t>(b.size() / 512);
    b.resize(b.size() + 512, 0);
    Put32(b, blk * 512, 0);
    Put32(b, blk * 512 + 4, child);
    child = blk;
  }
  Put32(b, 0, child);
  Put32(b, 4, static_cast<uint32_t>(b.size() / 512));
  EXPECT_EQ(OpenDamaged(b), 222);

  // Thirty levels are still an index.
  b.resize((leaf + 31) * 512);
  Put32(b, 0, leaf + 30);
  Put32(b, 4, leaf + 31);
  ASSERT_EQ(OpenDamaged(b), 0) << qv::ErrorMessage;
  EXPECT_EQ(ScanForward(), KeyOrder(people_, 'C'));
  EXPECT_TRUE(qv::FindExact("MILLER"));
}

TEST_F(NdxDamageTest, AnAnchorThatChangesShapeUnderAnOpenIndex) {
  ASSERT_EQ(OpenDamaged(good_), 0);
  std::vector<uint8_t> b = good_;
  Put16(b, 12, 12);
  Put16(b, 18, 20);
  WriteFileBytes(ndx_, b);
  EXPECT_FALSE(qv::ReadAnchor(qv::CurrentArea, 1));
  EXPECT_EQ(qv::ErrorCode, 222);
}

// Random bytes anywhere in the file: each run opens, scans both ways, seeks
// and goes to records. Every answer is either right or an error report;
// the scans end.
TEST_F(NdxDamageTest, RandomBytesNeverCrashOrLoop) {
  std::vector<Person> many;
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    std::string n;
    for (int j = 0; j < 6; ++j) n += static_cast<char>('A' + rng() % 20);
    many.push_back({n, static_cast<double>(i), 2000, 1, 1 + i % 28});
  }
  table_ = MakePeople("many", many);
  ndx_ = WritePeopleIndex("many.ndx", many, 'C', 5);
  good_ = ReadFileBytes(ndx_);
  const size_t limit = many.size() * 4;
  int refused = 0, reported = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> b = good_;
    int hits = 1 + static_cast<int>(rng() % 6);
    for (int h = 0; h < hits; ++h) {
      size_t at;
      switch (rng() % 4) {
        case 0: at = rng() % 512; break;                  // the anchor
        case 1: at = (rng() % (b.size() / 512)) * 512 + rng() % 16; break;  // counts and first links
        default: at = rng() % b.size(); break;
      }
      b[at] = static_cast<uint8_t>(rng());
    }
    bool exclusive = round % 2 == 0;
    if (OpenDamaged(b, exclusive) != 0) {
      EXPECT_TRUE(qv::ErrorCode == 222 || qv::ErrorCode == 212 || qv::ErrorCode == 266) << qv::ErrorMessage;
      ++refused;
      continue;
    }
    std::vector<int32_t> fwd = ScanForward(limit);
    EXPECT_LT(fwd.size(), limit) << "round " << round;
    std::vector<int32_t> back = ScanBackward(limit);
    EXPECT_LT(back.size(), limit) << "round " << round;
    for (int i = 0; i < 10; ++i) {
      const Person& p = many[rng() % many.size()];
      qv::Find(p.name.substr(0, 1 + rng() % 6));
      if (qv::ErrorCode) ++reported;
      qv::GO(1 + static_cast<int32_t>(rng() % many.size()));
      if (qv::ErrorCode) ++reported;
      for (int s = 0; s < 5 && !qv::dEOF(); ++s) qv::SKIP(1);
      for (int s = 0; s < 5 && !qv::dBOF(); ++s) qv::SKIP(-1);
    }
  }
  // The damage was seen, not just survived.
  EXPECT_GT(refused + reported, 50);
}

}  // namespace
