// Index file layout: key shapes, the anchor block, normalized expressions,
// KeyMaker keys, node writes, the node cache and the next-free correction.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "index/index_sets.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

// One row of expected layout for a key type and key length. Across the rows, the entry size is 8
// plus the key length rounded up to a multiple of 4, and keys per node is 508 divided by the entry
// size, rounded down. For example, a key of 13 rounds to 16, the entry is 24 bytes, and 508 / 24
// gives 21.
struct Shape {
  char type;
  int keyLength, entrySize, keysPerNode, keyClass;
};

TEST(NdxLayout, KeyShapesFollowTheKeyLength) {
  // The 'C' rows with lengths 1, 7 and 13 check the rounding at both ends. Length 1 rounds up to
  // 4, giving an entry of 12 and 42 keys. Length 7 rounds up to 8, giving an entry of 16 and 31
  // keys.
  for (Shape s : {Shape{'C', 10, 20, 25, 0}, Shape{'N', 8, 16, 31, 1}, Shape{'C', 100, 108, 4, 0},
                  Shape{'C', 1, 12, 42, 0}, Shape{'D', 8, 16, 31, 1}, Shape{'C', 7, 16, 31, 0},
                  Shape{'C', 13, 24, 21, 0}}) {
    qv::NdxAnchor a;
    qv::SetKeyShape(a, s.type, s.keyLength);
    EXPECT_EQ(a.entrySize, s.entrySize) << s.keyLength;
    EXPECT_EQ(a.keysPerNode, s.keysPerNode) << s.keyLength;
    // Key class is 0 for character keys and 1 for the numeric and date rows.
    EXPECT_EQ(a.keyClass, s.keyClass) << s.type;
    EXPECT_TRUE(qv::AnchorShapeSound(a));
  }
}

TEST(NdxLayout, UnsoundShapesAreRecognized) {
  qv::NdxAnchor good;
  qv::SetKeyShape(good, 'C', 10);
  // Each case copies the sound anchor, changes one thing, and reports whether AnchorShapeSound now
  // rejects it, so no case depends on another.
  auto bad = [&](auto change) {
    qv::NdxAnchor a = good;
    change(a);
    return !qv::AnchorShapeSound(a);
  };
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { a.keyLength = 0; }));
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { qv::SetKeyShape(a, 'C', 101); }));
  // An entry size of 24 does not match the 20 that a key of 10 calls for.
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { a.entrySize = 24; }));
  // 26 entries of 20 bytes need 520 bytes, more than the 508 left in a block after the key count.
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { a.keysPerNode = 26; }));
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { a.keyClass = 1; }));
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { a.keyType = 'L'; }));
  // A numeric key type with a key length of 10 is rejected, unlike the 8 used for 'N' above.
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { qv::SetKeyShape(a, 'N', 10); }));
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { a.root = 2; }));
  EXPECT_TRUE(bad([](qv::NdxAnchor& a) { a.root = 0; }));
  EXPECT_FALSE(bad([](qv::NdxAnchor& a) { a.keysPerNode = 20; })) << "fewer keys per node still fit";
}

TEST(NdxLayout, AnchorBlockBytes) {
  qv::NdxAnchor a;
  qv::SetKeyShape(a, 'C', 10);
  a.root = 7;
  a.nextFree = 9;
  a.unique = 1;
  // The buffer is filled with 0xEE first, so every byte the test expects to be zero shows that
  // BuildAnchorBlock wrote it.
  std::vector<uint8_t> b(512, 0xEE);
  qv::BuildAnchorBlock(a, "UPPER(NAME)", 1234, "/data/some/averyverylongname.dbf", b.data());
  EXPECT_EQ(Get32(b, 0), 7u);
  EXPECT_EQ(Get32(b, 4), 9u);
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[9], 'C');
  EXPECT_EQ(Get16(b, 10), 0);
  EXPECT_EQ(Get16(b, 12), 10);
  EXPECT_EQ(Get16(b, 14), 25);
  EXPECT_EQ(Get16(b, 16), 0);
  EXPECT_EQ(Get16(b, 18), 20);
  // Bytes 20 to 22 stay zero; byte 23 holds the unique flag.
  EXPECT_EQ(b[20] | b[21] | b[22], 0);
  EXPECT_EQ(b[23], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[24])), "UPPER(NAME)");
  // The record count is stored twice, once complemented at 488 and once plain at 492, so a reader
  // can check one against the other.
  EXPECT_EQ(Get32(b, 488), ~1234u);
  EXPECT_EQ(Get32(b, 492), 1234u);
  // Only the file's base name is kept, without its directory, cut to 12 characters and terminated
  // by a zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[496])), "averyverylon");
  EXPECT_EQ(b[508] | b[509] | b[510] | b[511], 0);

  // An expression of 120 characters is stored cut to its first 100.
  std::string longText(120, 'X');
  qv::BuildAnchorBlock(a, longText, 0, "t.dbf", b.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[24])), std::string(100, 'X'));
}

TEST(NdxLayout, ExpressionsAreStoredNormalized) {
  EXPECT_EQ(qv::NormalizeExpression("upper( surname ) +\tcrisname"), "UPPER(SURNAME)+CRISNAME");
  // Single-quoted text is rewritten in double quotes, and text that holds a single quote keeps its
  // double quotes. Text inside quotes keeps its case and spaces, while everything outside is
  // uppercased and has its whitespace removed.
  EXPECT_EQ(qv::NormalizeExpression("name + 'a b' + \"c'd\""), "NAME+\"a b\"+\"c'd\"");
  EXPECT_EQ(qv::NormalizeExpression("dtos( born )"), "DTOS(BORN)");
  EXPECT_EQ(qv::KeyMakerMarker(), "USERDEFINEDKEYMAKERWASUSEDTOBUILDTHISINDEX");
}

TEST(NdxLayout, SoundexCodes) {
  // The output is filled with '?' before the call, so any position SoundexCode leaves unwritten
  // would show. n sets the code length, and short names are padded with zeros, as "A" gives
  // "A000".
  auto code = [](const std::string& s, int n = 4) {
    std::string out(static_cast<size_t>(n), '?');
    qv::SoundexCode(s.data(), s.size(), n, out.data());
    return out;
  };
  EXPECT_EQ(code("Robert"), "R163");
  EXPECT_EQ(code("Rupert"), "R163");
  EXPECT_EQ(code("Tymczak"), "T522");
  EXPECT_EQ(code("Pfister"), "P236");
  EXPECT_EQ(code("A"), "A000");
  EXPECT_EQ(code("Ashcraft", 6), "A22613") << "H between two letters of one code lets the second count";
}

// Each entry holds a child link at offset 0, a record number at offset 4 and the key at offset 8.
// The node's key count comes before the first entry.
TEST(NdxLayout, NodeSearchFindsTheFirstKeyNotBelow) {
  auto icb = qv::NewControlBlock();
  qv::SetKeyShape(icb->anchor, 'C', 3);
  uint8_t node[512 + qv::NdxNodeSlack] = {};
  const char* keys[] = {"BBB", "DDD", "DDD", "FFF"};
  qv::SetNodeKeyCount(node, 4);
  for (int i = 0; i < 4; ++i) {
    // Record numbers 1 to 4 are stored only to make the entries look complete; NodeSearch is
    // judged by the position it returns.
    uint8_t* e = qv::NodeEntry(node, i, icb->entrySize());
    qv::PutLe32(e + 4, static_cast<uint32_t>(i + 1));
    std::memcpy(e + 8, keys[i], 3);
  }
  auto at = [&](const char* k) { return qv::NodeSearch(*icb, node, reinterpret_cast<const uint8_t*>(k)); };
  // The result is -1 when the first entry already qualifies, and also for an empty node. It is -2
  // when every key is below the search key, and otherwise the index of the first key not below it.
  // So "BBB" gives -1 rather than 0, and "GGG" gives -2.
  EXPECT_EQ(at("AAA"), -1);
  EXPECT_EQ(at("BBB"), -1);
  EXPECT_EQ(at("CCC"), 1);
  // For "DDD", entries 1 and 2 are equal keys, and the search stops at the first of them.
  EXPECT_EQ(at("DDD"), 1) << "the first of equal keys";
  EXPECT_EQ(at("EEE"), 3);
  EXPECT_EQ(at("FFF"), 3);
  EXPECT_EQ(at("GGG"), -2);
  qv::SetNodeKeyCount(node, 0);
  EXPECT_EQ(at("AAA"), -1);

  // Numeric keys compare by value, not by bytes.
  qv::SetKeyShape(icb->anchor, 'N', 8);
  // SetKeyShape changes the anchor but not the comparison, so the control block's compare function
  // is switched to the numeric one by hand.
  icb->compare = qv::CompareFor('N');
  qv::SetNodeKeyCount(node, 3);
  double values[] = {-2.5, 0, 10};
  // The entry size of 16 is passed directly, matching an 8-byte numeric key.
  for (int i = 0; i < 3; ++i) qv::EncodeNumberKey(values[i], qv::NodeEntry(node, i, 16) + 8);
  uint8_t key[8];
  qv::EncodeNumberKey(-1, key);
  // A search for -1 among -2.5, 0 and 10 lands on 0 at index 1. A byte-wise order of the encoded
  // values would only give this if EncodeNumberKey keeps value order.
  EXPECT_EQ(qv::NodeSearch(*icb, node, key), 1);
  qv::EncodeNumberKey(-3, key);
  EXPECT_EQ(qv::NodeSearch(*icb, node, key), -1);
  qv::EncodeNumberKey(11, key);
  EXPECT_EQ(qv::NodeSearch(*icb, node, key), -2);
}

class NdxFileTest : public NdxTest {};

TEST_F(NdxFileTest, KeyMakerKeysTakeSoundexAndDescending) {
  std::string table = MakePeople("people", SomePeople());
  Use(table);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  ASSERT_NE(wa, nullptr);
  auto icb = qv::NewControlBlock();
  // Turning off parserKey makes ComputeKey take its key from the KeyMaker lambda instead of an
  // expression. The value ComputeKey returns is the length of the key it built.
  icb->parserKey = false;
  icb->keyMaker = [] { return std::string("Robert"); };
  EXPECT_EQ(qv::ComputeKey(*icb, *wa), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icb->builtKey)), "Robert");
  // With soundex on, the 6-letter name becomes the 4-character code "R163".
  icb->soundex = true;
  EXPECT_EQ(qv::ComputeKey(*icb, *wa), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icb->builtKey)), "R163");
  // Descending complements every byte of the key, including the soundex code, so byte 0 becomes
  // ~'R' and byte 3 becomes ~'3'.
  icb->descending = true;
  ASSERT_EQ(qv::ComputeKey(*icb, *wa), 4);
  EXPECT_EQ(icb->builtKey[0], static_cast<uint8_t>(~'R'));
  EXPECT_EQ(icb->builtKey[3], static_cast<uint8_t>(~'3'));
  icb->keyMaker = [] { return std::string(150, 'k'); };
  icb->soundex = icb->descending = false;
  EXPECT_EQ(qv::ComputeKey(*icb, *wa), 100) << "a KeyMaker's text is cut at 100";
}

TEST_F(NdxFileTest, NodeWritesClearTheModifiedMark) {
  std::string table = MakePeople("people", SomePeople());
  std::string ndx = WritePeopleIndex("byname.ndx", SomePeople(), 'C', 3);
  Use(table + " EXCLUSIVE");
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // The node is read as block 2 of the index in order slot 1, which starts at file offset 1024.
  uint8_t* node = qv::GetNode(2, 1);
  ASSERT_NE(node, nullptr);
  qv::SetNodeModified(node);
  // Byte 8 is the record number of the first entry: 4 bytes of key count, then 4 bytes of child
  // link.
  node[8] = 5;  // a changed record number in the first entry
  // The node is written back as block 2 of order 1. The modified mark in bytes 2 and 3 must be
  // cleared in memory and in the file alike.
  ASSERT_TRUE(qv::SeekAndWrite(qv::CurrentArea, 1, 2, node));
  EXPECT_FALSE(qv::NodeModified(node));
  std::vector<uint8_t> b = ReadFileBytes(ndx);
  EXPECT_EQ(b[1024 + 2], 0);
  EXPECT_EQ(b[1024 + 3], 0);
  EXPECT_EQ(b[1024 + 8], 5);

  // Block 0 is the anchor, never a node, so GetNode refuses it with code 254 and a message that
  // names the area and order.
  EXPECT_EQ(qv::GetNode(0, 1), nullptr);
  EXPECT_EQ(qv::ErrorCode, 254);
  EXPECT_EQ(qv::ErrorMessage, "Invalid Node Number (0) in DBF Area 1, Order 1" + ndx + " [GetNode]");
}

TEST_F(NdxFileTest, TheNodeCacheServesExclusiveTablesOnly) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  std::string ndx = WritePeopleIndex("byname.ndx", people, 'C', 2);
  int area = qv::CurrentArea;

  // The node cache is built only when the table is opened EXCLUSIVE; this shared open must leave
  // it null.
  Use(table);  // shared, SharedMode on
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::NodeCaches[area], nullptr);
  qv::CloseAllAreas();

  Use(table + " EXCLUSIVE");
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  ASSERT_NE(qv::NodeCaches[area], nullptr);
  // The default cache holds 8 nodes; the scans below check that reads through it give the same key
  // order.
  EXPECT_EQ(qv::NodeCaches[area]->count, 8);
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'C'));
  EXPECT_EQ(ScanBackward().size(), people.size());
  // Resizing rebuilds the cache for the open index. 1000 bytes gives 4 nodes, fewer than the tree
  // holds, and 5000 gives 9; a size of 0 removes the cache.
  qv::SetCacheSize(1000);
  ASSERT_NE(qv::NodeCaches[area], nullptr);
  EXPECT_EQ(qv::NodeCaches[area]->count, 4);
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'C')) << "a cache smaller than the tree";
  qv::SetCacheSize(5000);
  EXPECT_EQ(qv::NodeCaches[area]->count, 9);
  qv::SetCacheSize(0);
  EXPECT_EQ(qv::NodeCaches[area], nullptr);
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'C'));
  qv::CloseIndexes();

  // The "nocache" word after the file name, and the NoCacheAll switch, each keep an exclusive open
  // from building a cache.
  qv::SetIndexTo(ndx + " nocache", qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::NodeCaches[area], nullptr);
  qv::CloseIndexes();
  qv::NoCacheAll = true;
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  EXPECT_EQ(qv::NodeCaches[area], nullptr);
}

TEST_F(NdxFileTest, TheNextFreeBlockFollowsTheFileUnlessReadOnly) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  std::string ndx = WritePeopleIndex("byname.ndx", people, 'C', 3);
  std::vector<uint8_t> bytes = ReadFileBytes(ndx);
  uint32_t blocks = static_cast<uint32_t>(bytes.size() / 512);
  // The next-free field at offset 4 is set one block below the end of the file, so an open that
  // corrects it must raise it to the block count.
  Put32(bytes, 4, blocks - 1);  // a next free block below the file's end
  WriteFileBytes(ndx, bytes);

  // 64 forces read-only, deny-none opens. A byte-for-byte match with the damaged file afterwards
  // shows the open neither corrected nor stamped the anchor.
  qv::OpenModeOverride = 64;  // read-only, deny none
  Use(table);
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(ScanForward(), KeyOrder(people, 'C'));
  qv::CloseAllAreas();
  EXPECT_EQ(ReadFileBytes(ndx), bytes) << "a read-only open writes nothing";

  // -1 restores the normal open mode, so this open may write the anchor.
  qv::OpenModeOverride = -1;
  Use(table);
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  std::vector<uint8_t> now = ReadFileBytes(ndx);
  // The writable open raised next-free to the file's block count and rewrote the whole anchor. The
  // stamp and table name checked below come from that same write.
  EXPECT_EQ(Get32(now, 4), blocks);
  EXPECT_EQ(Get32(now, 492), people.size()) << "the anchor write stamps the record count";
  EXPECT_EQ(Get32(now, 488), ~static_cast<uint32_t>(people.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&now[496])), "people.dbf");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&now[24])), "NAME");
}

TEST_F(NdxFileTest, AnchorWriteAtCloseWhenModified) {
  std::vector<Person> people = SomePeople();
  std::string table = MakePeople("people", people);
  std::string ndx = WritePeopleIndex("byname.ndx", people, 'C');
  Use(table);
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::IndexControlBlock* icb = qv::IndexSlots[qv::CurrentArea][1];
  ASSERT_NE(icb, nullptr);
  std::vector<uint8_t> before = ReadFileBytes(ndx);
  // Closing an index whose anchor was not marked modified leaves every byte of the file as it was.
  qv::CloseIndexes();
  EXPECT_EQ(ReadFileBytes(ndx), before) << "an unmodified anchor is not written";
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  icb = qv::IndexSlots[qv::CurrentArea][1];
  // Marking the anchor modified by hand makes CloseIndex write it back. FlushAfterAnchor is
  // switched on only for this close and reset right after, so later tests run without it.
  icb->anchorModified = true;
  qv::FlushAfterAnchor = true;
  qv::CloseIndex(1);
  qv::FlushAfterAnchor = false;
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  std::vector<uint8_t> after = ReadFileBytes(ndx);
  // The first 24 bytes hold the root, next-free and shape fields, which the rewrite reproduces
  // unchanged. Only the stamped parts may differ.
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 24),
            std::vector<uint8_t>(before.begin(), before.begin() + 24));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&after[496])), "people.dbf");
}

}  // namespace

namespace {

// A cache large enough to keep its directory in a lookup table, but smaller
// than the tree: nodes come and go while scans and searches run.
TEST_F(NdxFileTest, ALargeCacheServesEveryMove) {
  // 400 random 8-letter names in random order make a tree of many more nodes than the 40-node
  // cache, so scans and seeks must reload evicted nodes.
  std::mt19937 rng(5);
  std::vector<Person> people;
  for (int i = 0; i < 400; ++i) {
    std::string n;
    for (int j = 0; j < 8; ++j) n += static_cast<char>('A' + rng() % 26);
    people.push_back({n, static_cast<double>(i), 2000, 1, 1});
  }
  std::string table = MakePeople("people", people);
  std::string ndx = WritePeopleIndex("byname.ndx", people, 'C', 2);
  Use(table + " EXCLUSIVE");
  // IndexCacheSize must be set before SetIndexTo, because the cache is sized when the index opens:
  // 40 blocks of 512 bytes gives 40 nodes.
  qv::IndexCacheSize = 40 * 512;
  qv::SetIndexTo(ndx, qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  ASSERT_NE(qv::NodeCaches[qv::CurrentArea], nullptr);
  EXPECT_EQ(qv::NodeCaches[qv::CurrentArea]->count, 40);
  std::vector<int32_t> order = KeyOrder(people, 'C');
  std::vector<int32_t> reversed(order.rbegin(), order.rend());
  // Three rounds of full scans in both directions, followed by 100 random seeks, make nodes leave
  // and re-enter the cache many times.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(ScanForward(), order);
    EXPECT_EQ(ScanBackward(), reversed);
    for (int i = 0; i < 100; ++i) {
      size_t r = rng() % people.size();
      ASSERT_TRUE(qv::FindExact(people[r].name)) << people[r].name;
      // Record numbers start at 1, so the name at position r of the vector belongs to record r +
      // 1.
      EXPECT_EQ(qv::RecNo(), static_cast<int32_t>(r + 1));
    }
  }
}

}  // namespace
