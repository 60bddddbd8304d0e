// Index building: the file a build writes (anchor, node shapes, keys),
// external sorting with many runs, UNIQUE, KeyMaker options, progress and the
// build's failures. Every index built here is read back by the independent
// checker of tests/support/ndx_checker.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/dates.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"
#include "expr/parser.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "support/ndx_checker.h"
#include "support/table_fixture.h"
#include "support/test_support.h"

namespace {

using qvtest::CharKey;
using qvtest::CheckNdx;
using qvtest::NdxCheckOptions;
using qvtest::NdxCheckResult;
using qvtest::NumberKey;
using Expected = std::vector<std::optional<std::string>>;

// Reads a little-endian 32-bit value that starts at `at`; the caller must keep at+3 inside the
// vector. The top byte is widened to uint32_t before the 24-bit shift so that a byte of 0x80 or
// more does not shift into the sign of an int. Example: bytes 19 00 00 00 give 25, the key count
// of a full C(10) leaf.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Little-endian 16-bit read, used on the table header for the header length at offset 8 and the
// record length at offset 10; e.g. bytes 0B 00 give 11 for a NAME C(10) table (10 data bytes plus
// the deletion flag).
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Compares two whole files byte for byte. A file that cannot be opened reads as an empty string,
// and an empty first file makes the result false, so two missing files never count as equal.
bool SameBytes(const std::string& a, const std::string& b) {
  auto read = [](const std::string& path) {
    std::string data;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[1 << 16];
      // Reads in 64 KiB pieces until fread returns 0, which covers both end of file and a read
      // error.
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
      std::fclose(f);
    }
    return data;
  };
  std::string x = read(a), y = read(b);
  return !x.empty() && x == y;
}

// Cuts or blank-pads to exactly n bytes, the form of a C field and of a padded char key:
// Fixed("Al", 5) is "Al   ", and Fixed("Longername", 4) is "Long".
std::string Fixed(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// A number right-aligned in a field of `width` with `decimals`.
std::string NumberField(double v, int width, int decimals) {
  char buf[64];
  // Fixed notation with `decimals` digits after the point; -3 with 2 decimals gives "-3.00" and
  // 1e6 gives "1000000.00".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string t(buf, r.ptr);
  // Only pads on the left; a text wider than `width` is left whole. "-3.00" in width 12 gets seven
  // leading blanks.
  if (t.size() < static_cast<size_t>(width)) t.insert(0, static_cast<size_t>(width) - t.size(), ' ');
  return t;
}

// Each test starts with the expression and index units set up and ends with them shut down. The
// two globals that tests change, UniqueDefault and SoundexLength, are saved here and put back in
// TearDown, together with the progress callback and the sort budget, so that no setting carries
// into the next test.
class NdxBuildTest : public qvtest::TableTest {
 protected:
  void SetUp() override {
    qv::InitExpressionUnit();
    qv::IndexInit();
    savedUnique_ = qv::UniqueDefault;
    savedSoundex_ = qv::SoundexLength;
  }
  void TearDown() override {
    // A budget of 0 is the all-in-memory sort: ManyRunsGiveTheSameFileAsOneInMemorySort sees no
    // runs after setting it.
    qv::SetIndexProgress(nullptr, 0);
    qv::SetIndexSortBudget(0);
    qv::UniqueDefault = savedUnique_;
    qv::SoundexLength = savedSoundex_;
    // The index unit is shut down before the base fixture's own teardown runs.
    qv::IndexDone();
    qvtest::TableTest::TearDown();
  }

  // Writes a table whose records (data without the deletion flag) are given
  // in file form, in one go.
  std::string WriteTable(const std::string& name, const std::vector<qv::FieldDef>& defs,
                         const std::vector<std::string>& records, const std::vector<bool>& deleted = {}) {
    // Create gives an empty table; its header is kept and everything after it is replaced by the
    // given records.
    std::string path = Create(name, defs);
    std::vector<uint8_t> bytes = qvtest::ReadFileBytes(path);
    // Header and record length come from the created file itself, so the field definitions alone
    // decide where records start and how long they are.
    const size_t header = Le16(bytes, 8);
    const size_t recLen = Le16(bytes, 10);
    // Drops whatever followed the header in the created file, such as its end byte, before the
    // records are laid down.
    bytes.resize(header);
    bytes.reserve(header + records.size() * recLen + 1);
    for (size_t i = 0; i < records.size(); ++i) {
      // Each record must be one byte shorter than the record length, the byte being the deletion
      // flag; a wrong size is only reported, and the file is still written.
      EXPECT_EQ(records[i].size() + 1, recLen) << "record " << i + 1;
      // A `deleted` vector shorter than `records` leaves the remaining records undeleted.
      bytes.push_back(i < deleted.size() && deleted[i] ? '*' : ' ');
      bytes.insert(bytes.end(), records[i].begin(), records[i].end());
    }
    // 0x1A after the last record marks the end of the data, the byte
    // ConcurrentAppendsNeverOverwriteEachOther expects as the last byte of its file.
    bytes.push_back(0x1A);
    uint32_t n = static_cast<uint32_t>(records.size());
    // Record count into header bytes 4..7, low byte first; 300 records give 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    qvtest::WriteFileBytes(path, bytes);
    return path;
  }

  // A one-field table NAME C(width) of the given names.
  std::string NameTable(const std::vector<std::string>& names, size_t width = 10) {
    // Every call writes people.dbf, so a later call replaces the earlier table; the loops below
    // close the area before calling it again.
    std::vector<std::string> recs;
    for (const std::string& n : names) recs.push_back(Fixed(n, width));
    return WriteTable("people.dbf", {{"NAME", 'C', static_cast<uint8_t>(width), 0}}, recs);
  }

  void Open(const std::string& path, const std::string& options = "") {
    // Always work area 1, so the index slots these tests inspect are IndexSlots[1][...].
    qv::Select(1);
    Use(path + options);
  }

  // Builds with an expression and checks the file.
  NdxCheckResult Build(const std::string& file, const std::string& expression, const Expected& expected,
                       bool unique = false) {
    // An empty KeyMaker leaves the key to the expression. The file is checked even when the build
    // reports an error, so a failed build also fails the checker.
    qv::MakeIndex(dir.file(file), qv::KeyMaker(), expression, unique, false, false);
    EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    return Check(file, expected);
  }

  NdxCheckResult Check(const std::string& file, const Expected& expected) {
    NdxCheckOptions o;
    // `expected` holds one key per record in record order, as every caller builds it;
    // checkExpected makes the checker compare the index's entries against it.
    o.expected = expected;
    o.checkExpected = true;
    NdxCheckResult r = CheckNdx(dir.file(file), o);
    EXPECT_TRUE(r.ok) << file << ": " << r.error;
    return r;
  }

  // Record numbers in the order of the controlling index.
  static std::vector<int32_t> KeyOrder() {
    std::vector<int32_t> order;
    // With a controlling index the walk follows key order; GoTop..dEOF visits every record the
    // order holds once.
    for (qv::GoTop(); !qv::dEOF(); qv::SKIP(1)) order.push_back(qv::RecNo());
    return order;
  }

  // Record numbers sorted by the names (stable: equal names keep record
  // order).
  static std::vector<int32_t> SortedByName(const std::vector<std::string>& names, bool descending = false) {
    std::vector<int32_t> order;
    for (size_t i = 0; i < names.size(); ++i) order.push_back(static_cast<int32_t>(i + 1));
    // A stable sort keeps equal names in record order, which is how the index orders ties. Names
    // {"B","A","B"} give {2,1,3}, and descending gives {1,3,2}; the descending branch uses >
    // rather than a reversed result so that ties stay in ascending record order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return descending ? names[a - 1] > names[b - 1] : names[a - 1] < names[b - 1];
    });
    return order;
  }

  // One padded char key per name, in record order.
  static Expected CharKeys(const std::vector<std::string>& names, int keyLength) {
    Expected e;
    for (const std::string& n : names) e.push_back(CharKey(n, keyLength));
    return e;
  }

 private:
  // Values saved in SetUp and restored in TearDown.
  bool savedUnique_ = false;
  uint8_t savedSoundex_ = 4;
};

// Names "K0000", "K0001", ... in ascending order.
std::vector<std::string> Ascending(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    char buf[16];
    // 100000 + i always has six digits for i up to 899999; skipping the leading 1 gives five
    // zero-padded digits, so i = 42 gives "K00042" and string order equals numeric order.
    auto r = std::to_chars(buf, buf + sizeof buf, 100000 + i);
    v.push_back("K" + std::string(buf + 1, r.ptr));
  }
  return v;
}

// ------------------------------------------------------------ file shape --

TEST_F(NdxBuildTest, EmptyTableGivesAnchorAndOneEmptyLeaf) {
  // With no records the file is the anchor block plus one empty leaf: two 512-byte blocks, root in
  // block 1, next free block 2.
  Open(NameTable({}));
  NdxCheckResult r = Build("empty.ndx", "NAME", {});
  EXPECT_EQ(r.fileSize, 1024u);
  EXPECT_EQ(r.root, 1u);
  EXPECT_EQ(r.nextFree, 2u);
  EXPECT_EQ(r.keyLength, 10);
  // The figures fit an entry of 4 bytes child block, 4 bytes record number and the key rounded up
  // to a multiple of 4: 4 + 4 + 12 = 20 for C(10), and (512 - 4) / 20 = 25 entries after the
  // 4-byte count.
  EXPECT_EQ(r.entrySize, 20);
  EXPECT_EQ(r.keysPerNode, 25);
  EXPECT_TRUE(r.entries.empty());
  std::vector<uint8_t> b = qvtest::ReadFileBytes(dir.file("empty.ndx"));
  // An empty leaf is all zero: a count of 0 and no entries.
  for (size_t i = 512; i < 1024; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
  EXPECT_TRUE(r.stampValid);
  // The stamp count matches the record count here (0) and in the two-record anchor test (2).
  EXPECT_EQ(r.stampCount, 0);
}

TEST_F(NdxBuildTest, TwentySixKeysGiveFullLeafOneKeyLeafAndRoot) {
  std::vector<std::string> names = Ascending(26);
  Open(NameTable(names));
  NdxCheckResult r = Build("k26.ndx", "NAME", CharKeys(names, 10));
  // Block n starts at n * 512: anchor, the two leaves, then the root written last as block 3.
  ASSERT_EQ(r.fileSize, 4u * 512);
  EXPECT_EQ(r.root, 3u);
  EXPECT_EQ(r.nextFree, 4u);
  EXPECT_EQ(r.depth, 2);
  std::vector<uint8_t> b = qvtest::ReadFileBytes(dir.file("k26.ndx"));
  // Block 1: the full leaf with records 1..25.
  EXPECT_EQ(Le32(b, 512), 25u);
  for (uint32_t i = 0; i < 25; ++i) {
    // Leaf entries start 4 bytes into the block (after the count), every 20 bytes; a leaf's child
    // pointer is 0 and the record number follows it.
    EXPECT_EQ(Le32(b, 512 + 4 + i * 20), 0u);
    EXPECT_EQ(Le32(b, 512 + 4 + i * 20 + 4), i + 1);
  }
  // Block 2: one key, record 26.
  EXPECT_EQ(Le32(b, 1024), 1u);
  // Block 2's single entry: its record number is 4 + 4 bytes into the block.
  EXPECT_EQ(Le32(b, 1024 + 8), 26u);
  // Block 3: the root: one entry to block 1 holding its largest key, and
  // block 2 as the rightmost child.
  EXPECT_EQ(Le32(b, 1536), 1u);
  // Root entry 0 at 1540: child block 1, record 0 since branches carry no records, and the key
  // from 1548 to 1558.
  EXPECT_EQ(Le32(b, 1536 + 4), 1u);
  EXPECT_EQ(Le32(b, 1536 + 8), 0u);
  EXPECT_EQ(std::string(b.begin() + 1536 + 12, b.begin() + 1536 + 22), CharKey(names[24], 10));
  // The child pointer of the entry after the last counted one, at 1536 + 4 + 20, is the rightmost
  // child.
  EXPECT_EQ(Le32(b, 1536 + 24), 2u);
}

TEST_F(NdxBuildTest, SizesAroundNodeBoundariesGiveFullNodes) {
  // Key C(10): 25 keys a leaf, 26 children a branch.
  for (int n : {1, 24, 25, 26, 50, 51, 650, 651, 676, 677, 5000}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names = Ascending(n);
    // Shuffle so that the build has to sort.
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::vector<std::string> stored = names;
    std::shuffle(stored.begin(), stored.end(), rng);
    Open(NameTable(stored));
    // Keys are given in stored order because the expected list is per record, and the records are
    // the shuffled names.
    NdxCheckResult r = Build("sizes.ndx", "NAME", CharKeys(stored, 10));
    // Leaves needed, rounded up: n = 651 gives 27 leaves, more than one root can hold, so depth 3;
    // n = 650 gives 26 and depth 2.
    int leaves = (n + 24) / 25;
    EXPECT_EQ(r.depth, n <= 25 ? 1 : (leaves <= 26 ? 2 : 3));
    // Closed before the next size rewrites people.dbf.
    qv::CloseArea();
  }
}

// 80000 keys at 42 a leaf make 1905 leaves; at 43 children a branch that is 45 branches, then 2,
// then the root: depth 4. With only 26 distinct letters nearly every key ties, so record-number
// order decides position across those levels.
TEST_F(NdxBuildTest, ManyLevelsWithOneByteKeys) {
  // One-byte keys: 42 a node. Record numbers keep equal keys in order across
  // leaves and branches of four levels.
  const int n = 80000;
  std::vector<std::string> recs;
  Expected expected;
  std::mt19937 rng(7);
  for (int i = 0; i < n; ++i) {
    std::string k(1, static_cast<char>('A' + rng() % 26));
    recs.push_back(k);
    expected.push_back(k);
  }
  Open(WriteTable("letters.dbf", {{"L", 'C', 1, 0}}, recs));
  NdxCheckResult r = Build("letters.ndx", "L", expected);
  // (512 - 4) / 12 = 42, with a 1-byte key rounded up to 4 in a 12-byte entry.
  EXPECT_EQ(r.keysPerNode, 42);
  EXPECT_EQ(r.entrySize, 12);
  EXPECT_EQ(r.depth, 4);
}

TEST_F(NdxBuildTest, AnchorHoldsNormalizedExpressionStampAndTableName) {
  std::vector<qv::FieldDef> defs = {{"NAME", 'C', 10, 0}, {"CITY", 'C', 8, 0}};
  Open(WriteTable("clients.dbf", defs, {"Smith     London  ", "Jones     Paris   "}));
  // Lower-case names, extra blanks and a single-quoted literal; the anchor must hold the
  // normalized form checked below. The key is 10 + 8 + 3 = 21 bytes.
  qv::MakeIndex(dir.file("byname.ndx"), qv::KeyMaker(), "  name + upper( city ) + 'x y'", false, false, false);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  NdxCheckResult r = Check("byname.ndx", CharKeys({"Smith     LONDON  x y", "Jones     PARIS   x y"}, 21));
  EXPECT_EQ(r.expression, "NAME+UPPER(CITY)+\"x y\"");
  EXPECT_EQ(r.keyType, 'C');
  EXPECT_EQ(r.keyClass, 0);
  EXPECT_TRUE(r.stampValid);
  EXPECT_EQ(r.stampCount, 2);
  // The table name is stored as the file name without a directory.
  EXPECT_EQ(r.tableName, "clients.dbf");
  EXPECT_FALSE(r.unique);
}

TEST_F(NdxBuildTest, NumericKeysSortByValue) {
  std::vector<double> values = {12.5, -3, 0, 1e6, -0.25, 7, 7, -1000.75, 0.01, 42};
  std::vector<std::string> recs;
  Expected expected;
  for (double v : values) {
    // Each value as the text of an N(12,2) field, right-aligned.
    recs.push_back(NumberField(v, 12, 2));
    expected.push_back(NumberKey(v));
  }
  // Record 11 is blank and ties with record 3's 0; the tie goes to record order.
  recs.push_back(std::string(12, ' '));  // a blank number reads as 0
  expected.push_back(NumberKey(0));
  Open(WriteTable("amounts.dbf", {{"AMOUNT", 'N', 12, 2}}, recs));
  NdxCheckResult r = Build("amount.ndx", "AMOUNT", expected);
  EXPECT_EQ(r.keyType, 'N');
  EXPECT_EQ(r.keyLength, 8);
  EXPECT_EQ(r.entrySize, 16);
  // An 8-byte numeric key gives 16-byte entries and (512 - 4) / 16 = 31 a node.
  EXPECT_EQ(r.keysPerNode, 31);
  EXPECT_EQ(r.keyClass, 1);
  ASSERT_EQ(r.entries.size(), values.size() + 1);
  // Record 8 holds -1000.75, the smallest value; record 4 holds 1e6, the largest.
  EXPECT_EQ(r.entries.front().record, 8u);  // -1000.75
  EXPECT_EQ(r.entries.back().record, 4u);   // 1e6
}

TEST_F(NdxBuildTest, DateKeysAreDayNumbers) {
  std::vector<std::string> recs = {"20240131", "19991231", "        ", "20000101", "18001010"};
  Expected expected = {NumberKey(qv::DayNumber(2024, 1, 31)), NumberKey(qv::DayNumber(1999, 12, 31)),
                       NumberKey(0), NumberKey(2451545), NumberKey(qv::DayNumber(1800, 10, 10))};
  Open(WriteTable("dates.dbf", {{"BORN", 'D', 8, 0}}, recs));
  NdxCheckResult r = Build("born.ndx", "BORN", expected);
  EXPECT_EQ(r.keyType, 'D');
  ASSERT_EQ(r.entries.size(), 5u);
  // A blank date is keyed as 0, below every real date; the oldest date (record 5) follows it.
  EXPECT_EQ(r.entries[0].record, 3u);  // the blank date first
  EXPECT_EQ(r.entries[1].record, 5u);
}

TEST_F(NdxBuildTest, DeletedRecordsAreIndexedToo) {
  std::vector<std::string> recs = {"B", "A", "C"};
  Open(WriteTable("del.dbf", {{"L", 'C', 1, 0}}, recs, {false, true, false}));
  // Record 2 is marked deleted but still gets an entry, and its "A" sorts first.
  NdxCheckResult r = Build("del.ndx", "L", {std::string("B"), std::string("A"), std::string("C")});
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].record, 2u);
}

TEST_F(NdxBuildTest, ShorterKeysArePaddedWithBlanks) {
  // The first record fixes the key length; later trimmed keys are shorter.
  std::vector<std::string> names = {"Longername", "Al", "Bea", "Longername"};
  Open(NameTable(names));
  NdxCheckResult r = Build("trim.ndx", "TRIM(NAME)", CharKeys(names, 10));
  EXPECT_EQ(r.keyLength, 10);
}

TEST_F(NdxBuildTest, OemTableKeysAndExpressionAreStoredInOem) {
  // 0x81 is u-umlaut in the OEM page (0xFC in ANSI); the record is stored in
  // OEM, the key comes back in OEM, and so does a literal of the expression.
  std::vector<std::string> recs = {"M\x81ller", "Meier "};
  Open(WriteTable("oem.dbf", {{"NAME", 'C', 6, 0}}, recs));
  // WriteTable's table is flagged as OEM, which the expectations below rely on.
  ASSERT_TRUE(qv::CurrentWorkArea()->table.oemText);
  qv::MakeIndex(dir.file("oem.ndx"), qv::KeyMaker(), "NAME+\"\xFC\"", false, false, false);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // The ANSI literal in the expression is stored as the OEM byte both in every key and in the
  // anchor's expression.
  NdxCheckResult r = Check("oem.ndx", {std::string("M\x81ller\x81"), std::string("Meier \x81")});
  EXPECT_EQ(r.expression, "NAME+\"\x81\"");
}

// ---------------------------------------------------------------- UNIQUE --

TEST_F(NdxBuildTest, UniqueKeepsTheLowestRecordOfEachKey) {
  std::vector<std::string> names = {"Smith", "Jones", "Smith", "Adams", "Jones", "Smith"};
  Open(NameTable(names));
  // Three names, so three entries: Adams (record 4), Jones (first at 2, again at 5), Smith (first
  // at 1, again at 3 and 6).
  NdxCheckResult r = Build("uniq.ndx", "NAME", CharKeys(names, 10), true);
  EXPECT_TRUE(r.unique);
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].record, 4u);
  EXPECT_EQ(r.entries[1].record, 2u);
  EXPECT_EQ(r.entries[2].record, 1u);
}

TEST_F(NdxBuildTest, UniqueWordInFileNameBuildsInTheTableDirectory) {
  std::vector<std::string> names = {"B", "A", "B"};
  Open(NameTable(names));
  // A file name without a directory lands beside the table, with the UNIQUE word read off the name
  // text.
  qv::MakeIndexExpr("NAMES UNIQUE", "NAME");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  ASSERT_TRUE(qv::FileExists(dir.file("NAMES.NDX")));
  NdxCheckResult r = Check("NAMES.NDX", CharKeys(names, 10));
  EXPECT_TRUE(r.unique);
  EXPECT_EQ(r.entries.size(), 2u);
  // The caller's letter case is kept, and the extension follows it.
  qv::MakeIndexExpr("lower descending nocache", "NAME");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_TRUE(qv::FileExists(dir.file("lower.ndx")));
  EXPECT_FALSE(Check("lower.ndx", CharKeys(names, 10)).unique);
}

TEST_F(NdxBuildTest, UniqueDefaultMakesEveryIndexUnique) {
  std::vector<std::string> names = {"B", "A", "B"};
  Open(NameTable(names));
  // Restored in TearDown.
  qv::UniqueDefault = true;
  qv::MakeIndexExpr(dir.file("u.ndx"), "NAME");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_TRUE(Check("u.ndx", CharKeys(names, 10)).unique);
}

// ------------------------------------------------------------- KeyMakers --

TEST_F(NdxBuildTest, SoundexKeyMakerIndex) {
  std::vector<std::string> names = {"Robert", "Tymczak", "Pfister", "Ashcraft", "Rupert",
                                    "Smith",  "Lee",     "Gutierrez", "Jackson"};
  Open(NameTable(names));
  qv::KeyMaker km = [] { return qv::GetString(1); };
  // The KeyMaker returns the plain name; the SOUNDEX word turns it into a code of SoundexLength
  // characters, 4 by default.
  qv::MakeIndexCB(km, dir.file("sx.ndx") + " SOUNDEX");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  Expected codes = {std::string("R163"), std::string("T522"), std::string("P236"),
                    std::string("A226"), std::string("R163"), std::string("S530"),
                    std::string("L000"), std::string("G362"), std::string("J250")};
  NdxCheckResult r = Check("sx.ndx", codes);
  EXPECT_EQ(r.keyLength, 4);
  // The expression language's SOUNDEX() gives the same keys.
  Build("sxexpr.ndx", "SOUNDEX(NAME)", codes);
  // r still holds sx.ndx, the KeyMaker-built index, whose anchor carries a fixed marker text in
  // place of an expression.
  EXPECT_EQ(r.keyType, 'C');
  EXPECT_EQ(r.expression, "USERDEFINEDKEYMAKERWASUSEDTOBUILDTHISINDEX");
  // UNIQUE: Rupert shares Robert's code and is left out.
  qv::MakeIndexCB(km, dir.file("sxu.ndx") + " soundex unique");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  NdxCheckResult u = Check("sxu.ndx", codes);
  // Rupert (record 5) shares Robert's R163 and is left out, leaving 8 of 9 entries.
  EXPECT_EQ(u.entries.size(), names.size() - 1);
  // The soundex length setting gives the key length.
  qv::SoundexLength = 6;
  qv::MakeIndexCB(km, dir.file("sx6.ndx") + " SOUNDEX");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  Expected six = {std::string("R16300"), std::string("T52200"), std::string("P23600"),
                  std::string("A22613"), std::string("R16300"), std::string("S53000"),
                  std::string("L00000"), std::string("G36200"), std::string("J25000")};
  // Six-character codes pad with zeros where four-character ones end, and Ashcraft gains the
  // digits it had beyond four.
  EXPECT_EQ(Check("sx6.ndx", six).keyLength, 6);
}

TEST_F(NdxBuildTest, DescendingKeyMakerIndexStoresComplementedKeys) {
  std::vector<std::string> names = {"Baker", "Adams", "Clark", "Baker", "Zed"};
  Open(NameTable(names));
  // The KeyMaker trims: the first record fixes the length (5), shorter keys
  // are padded before they are turned around.
  qv::KeyMaker km = [] { return qv::TrimRight(qv::GetString(1)); };
  qv::MakeIndexCB(km, dir.file("desc.ndx") + " DESCENDING");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  Expected expected;
  for (const std::string& n : names) {
    // Pad to the length fixed by "Baker" before complementing each byte, as the build does.
    std::string k = CharKey(n, 5);
    for (char& c : k) c = static_cast<char>(~static_cast<uint8_t>(c));
    expected.push_back(k);
  }
  NdxCheckResult r = Check("desc.ndx", expected);
  ASSERT_EQ(r.entries.size(), 5u);
  std::vector<uint32_t> order;
  for (const auto& e : r.entries) order.push_back(e.record);
  // Complemented keys sort in reverse name order: Zed, Clark, then both Bakers in record order 1,
  // 4, then Adams.
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 1, 4, 2}));
}

TEST_F(NdxBuildTest, KeyMakerSeesEachRecordAndTheRecordIsRestored) {
  std::vector<std::string> names = Ascending(300);
  // Reversed, so record 1 holds the largest name and the build has to sort.
  std::reverse(names.begin(), names.end());
  Open(NameTable(names));
  // The current record before the build, to see which record the first KeyMaker call gets and what
  // is restored.
  qv::GO(7);
  std::vector<int32_t> seen;
  qv::KeyMaker km = [&] {
    seen.push_back(qv::RecNo());
    return qv::GetString(1);
  };
  qv::MakeIndexCB(km, dir.file("km.ndx"));
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  Check("km.ndx", CharKeys(names, 10));
  // The key length comes from the current record, then every record once.
  ASSERT_EQ(seen.size(), 301u);
  EXPECT_EQ(seen[0], 7);
  for (int32_t i = 1; i <= 300; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
  EXPECT_EQ(qv::RecNo(), 7);
  // names[6] is record 7's name, so the record buffer is back as well as the record number.
  EXPECT_EQ(qv::GetString(1), Fixed(names[6], 10));
}

// ------------------------------------------------------ runs and merging --

// A build whose items spill into many sorted runs writes the very file that
// an all-in-memory build writes.
TEST_F(NdxBuildTest, ManyRunsGiveTheSameFileAsOneInMemorySort) {
  const int n = 300000;
  std::mt19937 rng(12345);
  std::vector<std::string> recs;
  Expected names, amounts;
  recs.reserve(n);
  // 300000 records, enough to spill into many runs under the budget set below.
  for (int i = 0; i < n; ++i) {
    // 500 surnames (many duplicates) with a 12-byte common prefix, so that
    // keys tie on their first bytes too.
    std::string name = "SURNAMEPREFX" + std::to_string(rng() % 500);
    // Quarter steps from -250.00 to 249.75: at most 2000 distinct values, so UNIQUE on AMOUNT
    // keeps far fewer entries than records.
    double amount = static_cast<double>(static_cast<int>(rng() % 2000) - 1000) / 4;
    recs.push_back(Fixed(name, 20) + NumberField(amount, 10, 2));
    names.push_back(CharKey(name, 20));
    amounts.push_back(NumberKey(amount));
  }
  Open(WriteTable("big.dbf", {{"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}}, recs));

  struct Case {
    const char* expr;
    const Expected* expected;
    bool unique;
  };
  for (const Case& c : {Case{"NAME", &names, false}, Case{"AMOUNT", &amounts, true}}) {
    SCOPED_TRACE(std::string(c.expr) + (c.unique ? " UNIQUE" : ""));
    // Budget 0 first, for the all-in-memory reference file.
    qv::SetIndexSortBudget(0);
    Build("memory.ndx", c.expr, *c.expected, c.unique);
    EXPECT_EQ(qv::LastIndexBuildRuns(), 0);
    // About 21 runs of 14000 items, the last one merged from memory. The
    // file is the checked one, byte for byte.
    qv::SetIndexSortBudget(14000 * static_cast<size_t>(c.expected->front()->size() + 4));
    qv::MakeIndex(dir.file("runs.ndx"), qv::KeyMaker(), c.expr, c.unique, false, false);
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    EXPECT_GE(qv::LastIndexBuildRuns(), 20);
    // Identical bytes prove the merge gives the same ties, node layout and anchor as the in-memory
    // sort.
    EXPECT_TRUE(SameBytes(dir.file("memory.ndx"), dir.file("runs.ndx")));
  }
}

TEST_F(NdxBuildTest, RunsOfOneItemStillMerge) {
  // The smallest budget still holds one item a run.
  std::vector<std::string> names = {"d", "b", "a", "c", "b", "a", "e"};
  Open(NameTable(names, 1));
  // Budget 1 still allows one item a run.
  qv::SetIndexSortBudget(1);
  Build("tiny.ndx", "NAME", CharKeys(names, 1));
  // Seven items at one a run: six runs written, the seventh kept in memory.
  EXPECT_EQ(qv::LastIndexBuildRuns(), 6);
}

// -------------------------------------------------------------- progress --

TEST_F(NdxBuildTest, ProgressCallbackIsCalledExactlyStepsTimes) {
  // Includes n = 0: the callback count does not depend on the record count.
  for (int n : {0, 1, 150, 1000, 4321}) {
    SCOPED_TRACE(n);
    std::vector<std::string> names = Ascending(n);
    Open(NameTable(names));
    int calls = 0;
    // calls is captured by reference and reset before each build.
    qv::SetIndexProgress([&] { ++calls; }, 100);
    Build("p.ndx", "NAME", CharKeys(names, 10));
    EXPECT_EQ(calls, 100);
    calls = 0;
    qv::SetIndexProgress([&] { ++calls; }, 7);
    Build("p.ndx", "NAME", CharKeys(names, 10));
    EXPECT_EQ(calls, 7);
    // No callback and zero steps: the third build must make no calls.
    qv::SetIndexProgress(nullptr, 0);
    calls = 0;
    Build("p.ndx", "NAME", CharKeys(names, 10));
    EXPECT_EQ(calls, 0);
    qv::CloseArea();
  }
}

// -------------------------------------------------------------- failures --

TEST_F(NdxBuildTest, BuildFailuresReportCodeAndMessage) {
  Open(NameTable({"A", "B"}));
  // A blank name counts as no name: 220.
  qv::MakeIndex("   ", qv::KeyMaker(), "NAME", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "index filename not specified [MakeIndex()]");

  qv::MakeIndex(dir.file("x.ndx"), qv::KeyMaker(), "  ", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 254);
  EXPECT_EQ(qv::ErrorMessage, "Neither Expression nor KeyMaker defined [MakeIndex(<...>," + dir.file("x.ndx") + ")]");

  // 6 + 94 + 1 = 101 characters, one over the limit.
  std::string longExpr = "NAME+\"" + std::string(94, 'x') + "\"";
  ASSERT_EQ(longExpr.size(), 101u);
  qv::MakeIndex(dir.file("x.ndx"), qv::KeyMaker(), longExpr, false, false, false);
  EXPECT_EQ(qv::ErrorCode, 300);
  EXPECT_EQ(qv::ErrorMessage, "Expression length exceeds 100 bytes [MakeIndex(<...>," + dir.file("x.ndx") + ")]");

  // A 101-character key (an expression of 100 characters is accepted).
  qv::MakeIndex(dir.file("x.ndx"), qv::KeyMaker(), "NAME+SPACE(91)", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 266);
  EXPECT_EQ(qv::ErrorMessage, "Incorrect key length: Must be 1 to 100. [MakeIndex(<...>," + dir.file("x.ndx") + ")]");
  qv::MakeIndex(dir.file("x.ndx"), qv::KeyMaker(), "NAME+SPACE(90)", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(Check("x.ndx", CharKeys({"A", "B"}, 100)).keyLength, 100);

  // A comparison gives a logical value, not a key type: 254.
  qv::MakeIndex(dir.file("x.ndx"), qv::KeyMaker(), "NAME = \"A\"", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 254);
  EXPECT_EQ(qv::ErrorMessage, "Wrong parser return type [MakeIndex(<...>," + dir.file("x.ndx") + ")]");

  // A compile error is the compiler's report alone.
  qv::MakeIndex(dir.file("x.ndx"), qv::KeyMaker(), "NOSUCHFIELD", false, false, false);
  EXPECT_NE(qv::ErrorCode, 0);
  // No "[MakeIndex(" suffix is added to a compile error.
  EXPECT_EQ(qv::ErrorMessage.find("[MakeIndex("), std::string::npos) << qv::ErrorMessage;

  qv::CloseArea();
  // With the area closed there is no table to index: 215.
  qv::MakeIndex(dir.file("x.ndx"), qv::KeyMaker(), "NAME", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 215);
  EXPECT_EQ(qv::ErrorMessage, "database not open attempting to index to" + dir.file("x.ndx") +
                                  ". [MakeIndex(<...>," + dir.file("x.ndx") + ")]");
}

TEST_F(NdxBuildTest, RebuildOverwritesAnOlderLargerIndex) {
  std::vector<std::string> many = Ascending(2000);
  Open(NameTable(many));
  Build("re.ndx", "NAME", CharKeys(many, 10));
  qv::CloseArea();
  std::vector<std::string> few = {"Z", "Y"};
  Open(NameTable(few));
  NdxCheckResult r = Build("re.ndx", "NAME", CharKeys(few, 10));
  // 2000 keys took many blocks; two keys need only anchor and one leaf, so the rebuild has to
  // shrink the file to 1024 bytes.
  EXPECT_EQ(r.fileSize, 1024u);
}

// ---------------------------------------------- Index_On, IndexOnCB, Reindex --

std::vector<std::string> RandomNames(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    std::string s;
    // Six letters from A..F, fixed by the seed.
    for (int j = 0; j < 6; ++j) s += static_cast<char>('A' + rng() % 6);
    v.push_back(s);
  }
  return v;
}

TEST_F(NdxBuildTest, IndexOnBuildsAndOpensTheControllingIndex) {
  std::vector<std::string> names = RandomNames(700, 3);
  Open(NameTable(names));
  qv::Index_On("NAME", "byname");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_TRUE(qv::FileExists(dir.file("byname.ndx")));
  Check("byname.ndx", CharKeys(names, 10));
  // Key order equals a stable name sort, so tied names keep record order.
  EXPECT_EQ(KeyOrder(), SortedByName(names));
  // A second Index_On closes the first index and controls with the new one.
  qv::Index_On("NAME", "second unique");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_TRUE(Check("second.ndx", CharKeys(names, 10)).unique);
  // After the second Index_On, slot 1 holds the new file and slot 2 stays empty: the first index
  // was closed, not kept beside it.
  EXPECT_EQ(qv::IndexName(1), qv::ExpandPath(dir.file("second.ndx")));
  EXPECT_EQ(qv::IndexSlots[1][2], nullptr);
}

TEST_F(NdxBuildTest, IndexOnCBOpensWithItsOptionWords) {
  std::vector<std::string> names = RandomNames(300, 4);
  Open(NameTable(names));
  qv::IndexOnCB([] { return qv::GetString(1); }, "desc DESCENDING");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  ASSERT_NE(qv::IndexSlots[1][1], nullptr);
  // The DESCENDING word among the options is kept on the open index.
  EXPECT_TRUE(qv::IndexSlots[1][1]->descending);
  Expected expected;
  for (const std::string& n : names) {
    std::string k = CharKey(n, 10);
    for (char& c : k) c = static_cast<char>(~static_cast<uint8_t>(c));
    expected.push_back(k);
  }
  Check("desc.ndx", expected);
  // Walking a descending index gives names from largest down, ties still in record order.
  EXPECT_EQ(KeyOrder(), SortedByName(names, true));
}

TEST_F(NdxBuildTest, IndexOpenInAnotherWorkAreaIsRefused) {
  std::vector<std::string> names = {"B", "A"};
  std::string table = NameTable(names);
  Open(table);
  qv::Index_On("NAME", "shared");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // A second table in work area 2 tries to build over the file area 1 has open.
  qv::Select(2);
  Use(WriteTable("other.dbf", {{"NAME", 'C', 10, 0}}, {Fixed("C", 10)}));
  std::string path = qv::ExpandPath(dir.file("shared.ndx"));
  qv::MakeIndexExpr(dir.file("shared.ndx"), "NAME");
  // 214, and the message is just the file name with the call suffix.
  EXPECT_EQ(qv::ErrorCode, 214);
  EXPECT_EQ(qv::ErrorMessage, dir.file("shared.ndx") + " [MakeIndex(<...>," + dir.file("shared.ndx") + ")]");
  // The open index is untouched.
  Check("shared.ndx", CharKeys(names, 10));
}

TEST_F(NdxBuildTest, ReindexRebuildsEveryOpenIndexWithItsOptions) {
  std::vector<std::string> names = RandomNames(500, 5);
  std::string table = NameTable(names);
  Open(table);
  qv::Index_On("NAME", "plain");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::KeyMaker km = [] { return qv::GetString(1); };
  // Built UNIQUE, then opened with SetIndexToCB in slot 2 without that word.
  qv::MakeIndexCB(km, dir.file("sx.ndx") + " SOUNDEX UNIQUE");
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::SetIndexToCB(km, dir.file("sx.ndx") + " SOUNDEX", 2);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // Slot 2 controls; Reindex must keep it so.
  qv::Set_Order_To(2);
  ASSERT_EQ(qv::CurrentOrder(), 2);

  // Change every record behind the indexes' back.
  std::vector<std::string> changed = RandomNames(500, 6);
  {
    // A second handle on the same table that writes records directly, so the open indexes get no
    // updates and hold stale keys.
    qv::DbfControlBlock cb;
    cb.fileName = table;
    int saved = qv::CurrentFileMode;
    // The file mode is changed only around OpenDbf and restored at once, so later opens are
    // unaffected.
    qv::CurrentFileMode = 66;
    qv::OpenDbf(cb);
    qv::CurrentFileMode = saved;
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    for (size_t i = 0; i < changed.size(); ++i) {
      // Deletion flag blank, then the 10-byte NAME.
      std::string rec = " " + Fixed(changed[i], 10);
      std::memcpy(cb.recordBuffer.data(), rec.data(), rec.size());
      ASSERT_TRUE(qv::PutDbfRecord(cb, static_cast<int32_t>(i + 1)));
    }
    qv::CloseDbf(cb);
  }
  qv::Reindex();
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::CurrentOrder(), 2);
  Check("plain.ndx", CharKeys(changed, 10));
  Expected codes;
  for (const std::string& n : changed) {
    char code[4];
    // The default length 4, computed the same way the SOUNDEX option computes it.
    qv::SoundexCode(n.data(), n.size(), 4, code);
    codes.push_back(std::string(code, 4));
  }
  NdxCheckResult sx = Check("sx.ndx", codes);
  // The file comes back unique although slot 2 was opened without UNIQUE: the rebuild keeps the
  // flag the file was built with.
  EXPECT_TRUE(sx.unique);
  EXPECT_EQ(sx.expression, "USERDEFINEDKEYMAKERWASUSEDTOBUILDTHISINDEX");
  ASSERT_NE(qv::IndexSlots[1][1], nullptr);
  ASSERT_NE(qv::IndexSlots[1][2], nullptr);
  // Back to the plain index to see that its order follows the new names.
  qv::Set_Order_To(1);
  EXPECT_EQ(KeyOrder(), SortedByName(changed));
}

TEST_F(NdxBuildTest, ReindexNeedsATableAndAnIndex) {
  qv::Select(1);
  // Area 1 with nothing open: 215.
  qv::Reindex();
  EXPECT_EQ(qv::ErrorCode, 215);
  EXPECT_EQ(qv::ErrorMessage, "No database open in current work area [Reindex]");
  std::string table = NameTable({"A"});
  Open(table);
  qv::Reindex();
  // A table but no index: 221, naming the table's file.
  EXPECT_EQ(qv::ErrorCode, 221);
  EXPECT_EQ(qv::ErrorMessage, "No open indexes with " + qv::CurrentWorkArea()->table.fileName + " [Reindex]");
}

TEST_F(NdxBuildTest, OldIndexHeldByAnotherProgram) {
  std::vector<std::string> names = {"B", "A"};
  std::string table = NameTable(names);
  Open(table);
  // Opened shared; the build below must take the table for sole use and give it back.
  ASSERT_FALSE(qv::IsExclusive());
  Build("held.ndx", "NAME", CharKeys(names, 10));
  // Another program holds the old index: the table is taken for sole use,
  // but the index file still cannot be made.
  qv::platform::FileHandle other = qv::platform::InvalidHandle;
  // Another handle on held.ndx, read-only and denying no sharing, stands in for the other program.
  ASSERT_EQ(qv::platform::OpenFile(dir.file("held.ndx"), qv::platform::ModeRead | qv::platform::ShareDenyNone, other),
            0);
  qv::MakeIndex(dir.file("held.ndx"), qv::KeyMaker(), "NAME", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 32);
  EXPECT_EQ(qv::ErrorMessage,
            "File not open" + qv::ExpandPath(dir.file("held.ndx")) + " [MakeIndex(<...>," + dir.file("held.ndx") + ")]");
  // On failure the sole use taken for the build is released.
  EXPECT_FALSE(qv::IsExclusive());  // given back
  // When the table too is held elsewhere, it cannot be taken: 225.
  qv::platform::FileHandle table2 = qv::platform::InvalidHandle;
  // A second outside handle, this time on the table, so sole use cannot be had at all.
  ASSERT_EQ(qv::platform::OpenFile(table, qv::platform::ModeRead | qv::platform::ShareDenyNone, table2), 0);
  qv::MakeIndex(dir.file("held.ndx"), qv::KeyMaker(), "NAME", false, false, false);
  EXPECT_EQ(qv::ErrorCode, 225);
  EXPECT_EQ(qv::ErrorMessage, qv::CurrentWorkArea()->table.fileName + " [MakeIndex(<...>," + dir.file("held.ndx") + ")]");
  // Both outside handles closed, so the next build can take the table and replace the file.
  qv::platform::CloseFile(table2);
  qv::platform::CloseFile(other);
  // Once released, the index is rebuilt.
  Build("held.ndx", "NAME", CharKeys(names, 10));
}

TEST_F(NdxBuildTest, KeyMakerExceptionLeavesNoOpenFile) {
  std::vector<std::string> names = Ascending(20);
  Open(NameTable(names));
  qv::KeyMaker km = [] {
    // Thrown on record 5 of the per-record pass; the length call on record 1 runs first and
    // succeeds.
    if (qv::RecNo() == 5) throw qv::EQuorvanError("stop");
    return qv::GetString(1);
  };
  // Record 1 is current, so the first KeyMaker call does not throw and the record to restore is
  // known.
  qv::GO(1);
  EXPECT_THROW(qv::MakeIndexCB(km, dir.file("thrown.ndx")), qv::EQuorvanError);
  // The partial file is closed: nothing holds it.
  EXPECT_FALSE(qv::platform::FileInUse(dir.file("thrown.ndx")));
  // The current record is restored even when the build ends by an exception.
  EXPECT_EQ(qv::RecNo(), 1);
}

// The checker used above must itself see damage.
TEST_F(NdxBuildTest, CheckerFindsDamagedIndexes) {
  std::vector<std::string> names = Ascending(26);
  Open(NameTable(names));
  Build("good.ndx", "NAME", CharKeys(names, 10));
  const std::vector<uint8_t> good = qvtest::ReadFileBytes(dir.file("good.ndx"));
  NdxCheckOptions o;
  o.expected = CharKeys(names, 10);
  o.checkExpected = true;
  // Each case starts from a copy of the good file, changes it, writes bad.ndx and checks it with
  // the same options.
  auto damaged = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> b = good;
    change(b);
    qvtest::WriteFileBytes(dir.file("bad.ndx"), b);
    return CheckNdx(dir.file("bad.ndx"), o);
  };
  // The unchanged copy must pass, so every failure below comes from its change alone.
  EXPECT_TRUE(damaged([](std::vector<uint8_t>&) {}).ok);
  // Two records exchanged: keys no longer belong to their records.
  EXPECT_FALSE(damaged([](std::vector<uint8_t>& b) { std::swap(b[512 + 8], b[512 + 28]); }).ok);
  // Keys out of order.
  EXPECT_FALSE(damaged([](std::vector<uint8_t>& b) { b[512 + 12 + 1] = 'Z'; }).ok);
  // A record dropped from the full leaf.
  EXPECT_FALSE(damaged([](std::vector<uint8_t>& b) { b[512] = 24; }).ok);
  // The root's key below its left subtree's largest key.
  EXPECT_FALSE(damaged([](std::vector<uint8_t>& b) { b[1536 + 12 + 5] = '0'; }).ok);
  // The root's rightmost child pointing back at the root.
  NdxCheckResult cycle = damaged([](std::vector<uint8_t>& b) { b[1536 + 24] = 3; });
  EXPECT_FALSE(cycle.ok);
  EXPECT_NE(cycle.error.find("reached twice"), std::string::npos) << cycle.error;
  // A wrong keys-per-node figure in the anchor.
  EXPECT_FALSE(damaged([](std::vector<uint8_t>& b) { b[14] = 24; }).ok);
  // A record the index lacks.
  o.expected.push_back(CharKey(names[0], 10));
  EXPECT_FALSE(damaged([](std::vector<uint8_t>&) {}).ok);
}

}  // namespace
