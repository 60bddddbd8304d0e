// Memo files: their layout in both kinds, reading and writing memos, the
// line buffer, the free chain, copying, packing, damaged files, locking and
// memos as text files.
#include <cstring>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/platform.h"
#include "engine/relations.h"
#include "memo/memo_state.h"
#include "support/memo_fixture.h"

namespace {

using qvtest::Le32;
using qvtest::MemoTest;
using qvtest::SampleText;

// ----------------------------------------------------- files and slots --

TEST_F(MemoTest, NewFilesOfBothKindsAndTheirVersionBytes) {
  std::string three = MemoTable("three.dbf", qv::mkDbase3);
  std::vector<uint8_t> t3 = qvtest::ReadFileBytes(three);
  EXPECT_EQ(t3[0], 0x83);
  std::vector<uint8_t> m3 = MemoBytes(three);
  ASSERT_EQ(m3.size(), 513u);
  EXPECT_EQ(Le32(m3, 0), 1u);
  EXPECT_EQ(m3[512], 0x1A);
  for (size_t i = 4; i < 512; ++i) ASSERT_EQ(m3[i], 0) << i;

  std::string four = MemoTable("four.dbf", qv::mkDbase4);
  EXPECT_EQ(qvtest::ReadFileBytes(four)[0], 0x8B);
  std::vector<uint8_t> m4 = MemoBytes(four);
  ASSERT_EQ(m4.size(), 24u);
  EXPECT_EQ(Le32(m4, 0), 1u);
  EXPECT_EQ(std::string(m4.begin() + 8, m4.begin() + 12), "four");
  EXPECT_EQ(m4[18], 0x02);
  EXPECT_EQ(m4[19], 0x01);
  EXPECT_EQ(m4[20] | (m4[21] << 8), 512);

  // CreateMemoFile makes the same files again.
  ASSERT_TRUE(qv::CreateMemoFileAs(dir.file("again.dbt"), qv::mkDbase3));
  EXPECT_EQ(qvtest::ReadFileBytes(dir.file("again.dbt")), m3);
}

TEST_F(MemoTest, UseOpensTheMemoFileAndCloseReleasesIt) {
  EXPECT_TRUE(qv::MemoSlots.linked);
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  Use(path);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  ASSERT_NE(qv::MemoFileOf(*wa), nullptr);
  EXPECT_EQ(qv::MemoFileOf(*wa)->kind, qv::mkDbase3);
  EXPECT_EQ(qv::MemoFileOf(*wa)->blockSize, 512u);

  // A second open in the same work area is refused.
  EXPECT_FALSE(qv::OpenMemoFile(path));
  EXPECT_EQ(qv::ErrorCode, 1007);
  EXPECT_EQ(qv::ErrorMessage, MemoPath(path) + " [USE]");

  qv::CloseArea();
  EXPECT_FALSE(qv::MemoFiles[1].isOpen());
  EXPECT_FALSE(qv::platform::FileInUse(MemoPath(path)));

  // Without its memo file the table does not open.
  ASSERT_EQ(qv::platform::DeleteFile(MemoPath(path)), 0);
  qv::USE(path);
  EXPECT_EQ(qv::ErrorCode, 2);
  EXPECT_NE(qv::ErrorMessage.find("Problem with memo [USE("), std::string::npos) << qv::ErrorMessage;
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
}

TEST_F(MemoTest, OperationsNeedATableWithAMemoFile) {
  std::string text;
  EXPECT_FALSE(qv::GetMemo(3));
  EXPECT_EQ(qv::ErrorCode, 215);
  EXPECT_EQ(qv::WriteMemoText("x"), 0);
  EXPECT_EQ(qv::ErrorCode, 215);
  std::string plain = Create("plain.dbf", {{"name", 'C', 10, 0}});
  Use(plain);
  EXPECT_FALSE(qv::ReadMemoText(1, text));
  EXPECT_EQ(qv::ErrorCode, 1019);
  EXPECT_EQ(qv::ErrorMessage, plain + " No Memo Field [ReadMemoText]");
  EXPECT_FALSE(qv::PackMemoFile());
  EXPECT_EQ(qv::ErrorCode, 1019);
}

// --------------------------------------------------- reading and writing --

class MemoSizes : public MemoTest, public ::testing::WithParamInterface<qv::MemoKind> {};

TEST_P(MemoSizes, TextsOfEverySizeComeBackWhole) {
  qv::MemoKind kind = GetParam();
  std::string path = MemoTable("t.dbf", kind);
  UseExclusive(path);
  const size_t sizes[] = {0, 1, 511, 512, 513, 100000};
  std::vector<int32_t> refs;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    refs.push_back(qv::WriteMemoText(SampleText(sizes[i], static_cast<int>(i))));
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  }
  EXPECT_EQ(refs[0], 0);
  EXPECT_EQ(refs[1], 1);
  for (size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(Read(refs[i]), SampleText(sizes[i], static_cast<int>(i)));

  std::vector<uint8_t> m = MemoBytes(path);
  EXPECT_EQ(m.size() % 512, 0u);
  if (kind == qv::mkDbase3) {
    // Plain form: the text, two end marks, zeros to the block's end; the
    // header's next free block is the end of the file.
    EXPECT_EQ(refs[2], 2);
    EXPECT_EQ(refs[3], 4);  // 511 + 2 bytes take two blocks
    EXPECT_EQ(refs[4], 6);  // 512 + 2 bytes take two blocks
    size_t at = 4 * 512;
    EXPECT_EQ(std::string(m.begin() + 4 * 512, m.begin() + 5 * 512), SampleText(512, 3));
    EXPECT_EQ(m[at + 512], 0x1A);
    EXPECT_EQ(m[at + 513], 0x1A);
    EXPECT_EQ(m[at + 514], 0);
    EXPECT_EQ(Le32(m, 0), m.size() / 512);
  } else {
    // Headed form: 0xFFFF, 8, the length with its header.
    size_t at = static_cast<size_t>(refs[3]) * 512;
    EXPECT_EQ(Le32(m, at), 0x0008FFFFu);
    EXPECT_EQ(Le32(m, at + 4), 520u);
    EXPECT_EQ(refs[4] - refs[3], 2);  // 512 + 8 bytes take two blocks
  }
  // Negative references read as their magnitude.
  EXPECT_EQ(Read(-refs[2]), SampleText(511, 2));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, MemoSizes, ::testing::Values(qv::mkDbase3, qv::mkDbase4));

TEST_F(MemoTest, BothFormsAreReadFromOneFile) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  UseExclusive(path);
  int32_t headed = qv::WriteMemoText("written headed");
  ASSERT_EQ(qv::ErrorCode, 0);
  // A plain memo, as a dBASE III program appends it.
  std::vector<uint8_t> m = MemoBytes(path);
  m.resize((m.size() + 511) / 512 * 512, 0);
  size_t at = m.size();
  std::string plain = "plain text";
  m.insert(m.end(), plain.begin(), plain.end());
  m.push_back(0x1A);
  m.resize(at + 512, 0);
  qvtest::WriteFileBytes(MemoPath(path), m);
  EXPECT_EQ(Read(headed), "written headed");
  EXPECT_EQ(Read(static_cast<int32_t>(at / 512)), "plain text");

  // In a dBASE III file, text holding an end mark is kept in the headed form.
  std::string three = MemoTable("three.dbf", qv::mkDbase3);
  qv::Select(2);
  UseExclusive(three);
  std::string odd = std::string("before\x1A") + "after";
  int32_t ref = qv::WriteMemoText(odd);
  EXPECT_EQ(Read(ref), odd);
  int32_t next = qv::WriteMemoText("next");
  EXPECT_EQ(Read(next), "next");
  EXPECT_EQ(Read(ref), odd);
}

TEST_F(MemoTest, AllBlankTextsWriteNothing) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  EXPECT_EQ(qv::WriteMemoText("    "), 0);
  EXPECT_EQ(qv::WriteMemoText(""), 0);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(MemoBytes(path).size(), 513u);
  // Trailing blanks of a real text are kept.
  int32_t ref = qv::WriteMemoText("text   ");
  EXPECT_EQ(Read(ref), "text   ");
}

TEST_F(MemoTest, TextIsStoredInTheTablesCodePage) {
  std::string oem = MemoTable("oem.dbf", qv::mkDbase3);
  UseExclusive(oem);
  int32_t ref = qv::WriteMemoText("M\xFCller \xE9t\xE9");  // ANSI ü, é
  std::vector<uint8_t> m = MemoBytes(oem);
  EXPECT_EQ(std::string(m.begin() + 512, m.begin() + 524), "M\x81ller \x82t\x82\x1A\x1A");  // code page 850
  EXPECT_EQ(Read(ref), "M\xFCller \xE9t\xE9");

  qv::AnsiTables = true;
  std::string ansi = MemoTable("ansi.dbf", qv::mkDbase3);
  qv::Select(2);
  UseExclusive(ansi);
  ref = qv::WriteMemoText("M\xFCller");
  m = MemoBytes(ansi);
  EXPECT_EQ(std::string(m.begin() + 512, m.begin() + 518), "M\xFCller");
  EXPECT_EQ(Read(ref), "M\xFCller");
}

// ---------------------------------------------------------- line buffer --

TEST_F(MemoTest, GetMemoSplitsLinesAndEditMemoWritesThemBack) {
  qv::AnsiTables = true;
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  std::string text = "first\r\nsoft\x8D\nlast";
  int32_t ref = qv::WriteMemoText(text);
  ASSERT_TRUE(qv::GetMemo(ref));
  ASSERT_EQ(qv::MemoLines.size(), 3u);
  EXPECT_EQ(qv::MemoLines[0].text, "first");
  EXPECT_EQ(qv::MemoLines[0].end, qv::leHard);
  EXPECT_EQ(qv::MemoLines[1].text, "soft");
  EXPECT_EQ(qv::MemoLines[1].end, qv::leSoft);
  EXPECT_EQ(qv::MemoLines[2].text, "last");
  EXPECT_EQ(qv::MemoLines[2].end, qv::leNone);

  qv::MemoLines[2].text = "changed";
  qv::MemoLines.push_back({"", qv::leNone});
  qv::MemoLines[2].end = qv::leHard;
  int32_t edited = qv::EditMemo(ref);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_NE(edited, ref);
  EXPECT_TRUE(qv::MemoLines.empty());
  EXPECT_EQ(Read(edited), "first\r\nsoft\x8D\nchanged\r\n");

  // Reference 0 is an empty memo; a text ending in a line end has no empty
  // last line.
  ASSERT_TRUE(qv::GetMemo(0));
  EXPECT_TRUE(qv::MemoLines.empty());
  ASSERT_TRUE(qv::GetMemo(edited));
  EXPECT_EQ(qv::MemoLines.size(), 3u);
  // An empty buffer stores no memo.
  qv::MemoLines.clear();
  EXPECT_EQ(qv::EditMemo(edited), 0);
}

TEST_F(MemoTest, LongLinesGoOnInTheNextLineAndTheCapacityStopsReading) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  std::string longLine(600, 'x');
  int32_t ref = qv::WriteMemoText(longLine + "\r\nend");
  ASSERT_TRUE(qv::GetMemo(ref));
  ASSERT_EQ(qv::MemoLines.size(), 4u);
  EXPECT_EQ(qv::MemoLines[0].text.size(), 254u);
  EXPECT_EQ(qv::MemoLines[0].end, qv::leNone);
  EXPECT_EQ(qv::MemoLines[2].text.size(), 600u - 508u);
  EXPECT_EQ(qv::MemoLines[2].end, qv::leHard);
  // Written back, the text is the same.
  int32_t again = qv::EditMemo(ref);
  EXPECT_EQ(Read(again), longLine + "\r\nend");

  qv::MemoLineCapacity = 5;
  std::string many;
  for (int i = 0; i < 9; ++i) many += "line" + std::to_string(i) + "\r\n";
  ref = qv::WriteMemoText(many);
  ASSERT_TRUE(qv::GetMemo(ref));
  ASSERT_EQ(qv::MemoLines.size(), 5u);
  EXPECT_EQ(qv::MemoLines[4].text, "line4");
}

TEST_F(MemoTest, WordWrapJoinsParagraphLinesAndBreaksAtBlanks) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  qv::MemoWordWrap = true;
  qv::MemoWrapWidth = 10;
  int32_t ref = qv::WriteMemoText("one two\r\nthree four five\r\n\r\nsixsixsixsixsix");
  ASSERT_TRUE(qv::GetMemo(ref));
  std::vector<std::string> texts;
  std::vector<uint8_t> ends;
  for (const qv::MemoLine& l : qv::MemoLines) {
    texts.push_back(l.text);
    ends.push_back(l.end);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one two ", "three four ", "five", "", "sixsixsixsi", "xsix"}));
  EXPECT_EQ(ends, (std::vector<uint8_t>{qv::leSoft, qv::leSoft, qv::leHard, qv::leHard, qv::leSoft, qv::leNone}));
}

TEST_F(MemoTest, ReadLinesServesLocateOnMemoFields) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  AppendBlank(3);
  Store(1, 2, "nothing here\r\nat all");
  Store(2, 2, "first line\r\nthe Needle is here");
  Store(3, 2, "needle again");
  std::vector<std::string> lines;
  auto collect = [](void* ctx, const char* line, size_t n) {
    static_cast<std::vector<std::string>*>(ctx)->emplace_back(line, n);
    return true;
  };
  ASSERT_TRUE(qv::ReadMemoLines(RefOf(2, 2), collect, &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "the Needle is here"}));
  EXPECT_TRUE(qv::Locate("notes", "Needle"));
  EXPECT_EQ(qv::RecNo(), 2);
  EXPECT_FALSE(qv::Continue());  // record 3 has it in other letters
  EXPECT_TRUE(qv::Locate("notes", "NEEDLE", true));
  EXPECT_EQ(qv::RecNo(), 2);
  EXPECT_TRUE(qv::Continue());
  EXPECT_EQ(qv::RecNo(), 3);
}

// ------------------------------------------- replacing and the free chain --

TEST_F(MemoTest, ReplacingInADbase3FileAppendsAndCountsAbandonedBlocks) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  AppendBlank(1);
  int32_t first = Store(1, 2, SampleText(700));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(Le32(MemoBytes(path), 32), 0u);  // a record without a memo gives nothing up
  int32_t second = Store(1, 2, "short");
  EXPECT_EQ(second, 3);
  std::vector<uint8_t> m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 32), 2u);
  EXPECT_EQ(Le32(m, 0), 4u);
  EXPECT_EQ(Read(second), "short");
  // The old text stays where it was (the file only grows).
  EXPECT_EQ(Read(first), SampleText(700));
}

TEST_F(MemoTest, Dbase4ReplacementsReuseBlocksAndTheFreeChain) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  UseExclusive(path);
  AppendBlank(3);
  int32_t a = Store(1, 2, SampleText(2000, 1));  // 4 blocks: 1..4
  int32_t b = Store(2, 2, SampleText(100, 2));   // block 5
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 5);
  // Shorter: the same place, the surplus (blocks 2..4) becomes free.
  int32_t a2 = Store(1, 2, SampleText(300, 3));
  EXPECT_EQ(a2, 1);
  std::vector<uint8_t> m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 0), 2u);
  EXPECT_EQ(Le32(m, 2 * 512), 6u);      // the run points at the end of the file
  EXPECT_EQ(Le32(m, 2 * 512 + 4), 3u);  // three blocks long
  // A new memo of two blocks takes the front of the run.
  int32_t c = Store(3, 2, SampleText(900, 4));
  EXPECT_EQ(c, 2);
  m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 0), 4u);
  // Longer than its place: moves to the end; its block joins the free
  // run before it.
  int32_t b2 = Store(2, 2, SampleText(1500, 5));
  EXPECT_EQ(b2, 6);
  m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 0), 4u);
  EXPECT_EQ(Le32(m, 4 * 512), 9u);  // the end of the file, past b2
  EXPECT_EQ(Le32(m, 4 * 512 + 4), 2u);
  EXPECT_EQ(Le32(m, 32), 1u);  // b's block was given up
  EXPECT_EQ(Read(RefOf(1, 2)), SampleText(300, 3));
  EXPECT_EQ(Read(RefOf(2, 2)), SampleText(1500, 5));
  EXPECT_EQ(Read(RefOf(3, 2)), SampleText(900, 4));
  // Emptying a memo gives its blocks back; adjacent runs join.
  EXPECT_EQ(Store(3, 2, ""), 0);
  m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 0), 2u);
  EXPECT_EQ(Le32(m, 2 * 512 + 4), 4u);  // blocks 2..5
  EXPECT_EQ(Le32(m, 2 * 512), 9u);
  EXPECT_EQ(Le32(m, 32), 3u);
}

TEST_F(MemoTest, WritingWithReferenceZeroGivesNothingUp) {
  for (qv::MemoKind kind : {qv::mkDbase3, qv::mkDbase4}) {
    SCOPED_TRACE(kind);
    std::string path = MemoTable(kind == qv::mkDbase3 ? "three.dbf" : "four.dbf", kind);
    UseExclusive(path);
    int32_t a = qv::WriteMemoText("live text");
    qv::MemoLines = {{"new", qv::leNone}};
    int32_t b = qv::EditMemo(0);
    EXPECT_EQ(b, a + 1);
    std::vector<uint8_t> m = MemoBytes(path);
    EXPECT_EQ(Le32(m, 0), static_cast<uint32_t>(b + 1));
    EXPECT_EQ(Le32(m, 32), 0u);
    EXPECT_EQ(qv::ReplaceMemoText(0, "third"), b + 1);
    EXPECT_EQ(Le32(MemoBytes(path), 32), 0u);
    EXPECT_EQ(Read(a), "live text");
    EXPECT_EQ(Read(b), "new");
    qv::CloseArea();
  }
}

TEST_F(MemoTest, DamagedFreeChainsNeverHandOutLiveBlocks) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  UseExclusive(path);
  int32_t a = qv::WriteMemoText("alpha");
  int32_t b = qv::WriteMemoText("beta");
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);
  // The header's chain points at the live memo a, and then at b.
  qv::CloseArea();
  std::vector<uint8_t> m = MemoBytes(path);
  qvtest::PutLe32(m, 0, 1);
  qvtest::WriteFileBytes(MemoPath(path), m);
  UseExclusive(path);
  int32_t c = qv::WriteMemoText("gamma");
  EXPECT_EQ(c, 3);
  EXPECT_EQ(Read(a), "alpha");
  EXPECT_EQ(Read(b), "beta");
  EXPECT_EQ(Read(c), "gamma");
  // A chain that loops back.
  qv::CloseArea();
  m = MemoBytes(path);
  m.resize(6 * 512, 0);
  qvtest::PutLe32(m, 0, 4);
  qvtest::PutLe32(m, 4 * 512, 4);  // points at itself
  qvtest::PutLe32(m, 4 * 512 + 4, 1);
  qvtest::WriteFileBytes(MemoPath(path), m);
  UseExclusive(path);
  int32_t d = qv::WriteMemoText(SampleText(1500));
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(d, 6);
  EXPECT_EQ(Read(c), "gamma");
  EXPECT_EQ(Read(d), SampleText(1500));
}

TEST_F(MemoTest, ADamagedReferenceNeverFreesAnotherMemosBlocks) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  UseExclusive(path);
  AppendBlank(1);
  int32_t live = qv::WriteMemoText(SampleText(3000));  // blocks 1..6
  SetRef(1, 2, live + 2);                              // into the middle of it
  int32_t fresh = Store(1, 2, "new text");
  EXPECT_EQ(fresh, 7);
  EXPECT_EQ(Le32(MemoBytes(path), 0), 8u);  // nothing was given back
  qv::WriteMemoText(SampleText(900, 1));
  qv::WriteMemoText(SampleText(100, 2));
  EXPECT_EQ(Read(live), SampleText(3000));
  EXPECT_EQ(Read(fresh), "new text");
}

// ---------------------------------------------------------- damaged files --

TEST_F(MemoTest, DamagedReferencesAndLengthsGiveClearErrors) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  AppendBlank(2);
  qv::GO(2);
  int32_t ref = qv::WriteMemoText("text");
  std::string memo = MemoPath(path);
  // Beyond the end of the file.
  EXPECT_FALSE(qv::GetMemo(ref + 1));
  EXPECT_EQ(qv::ErrorCode, 1003);
  EXPECT_EQ(qv::ErrorMessage, memo + "\n Record # 2 [GetMemo]");
  std::string text;
  for (int32_t huge : {0x7FFFFFFF, -0x7FFFFFFF, static_cast<int32_t>(0x80000000u)}) {
    EXPECT_FALSE(qv::ReadMemoText(huge, text));
    EXPECT_EQ(qv::ErrorCode, 1003);
  }
  qv::CloseArea();

  // A block header with a length below its own size; one longer than the
  // file; a plain memo without its end mark.
  std::vector<uint8_t> m = qvtest::ReadFileBytes(memo);
  m.resize(4 * 512, 0);
  const uint8_t shortHeader[] = {0xFF, 0xFF, 8, 0, 4, 0, 0, 0};
  std::memcpy(&m[2 * 512], shortHeader, 8);
  const uint8_t longHeader[] = {0xFF, 0xFF, 8, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'};
  std::memcpy(&m[3 * 512], longHeader, sizeof longHeader);
  qvtest::WriteFileBytes(memo, m);
  m.resize(3 * 512 + sizeof longHeader);
  qvtest::WriteFileBytes(memo, m);
  UseExclusive(path);
  EXPECT_FALSE(qv::ReadMemoText(2, text));
  EXPECT_EQ(qv::ErrorCode, 1003);
  EXPECT_TRUE(qv::ReadMemoText(3, text));
  EXPECT_EQ(text, "abc");
  qv::CloseArea();
  m.resize(5 * 512, 'z');
  qvtest::WriteFileBytes(memo, m);
  UseExclusive(path);
  EXPECT_TRUE(qv::ReadMemoText(4, text));
  EXPECT_EQ(text, std::string(512, 'z'));
  // A damaged memo is counted as nothing when it is replaced.
  qv::ErrorCode = 0;
  int32_t fresh = qv::ReplaceMemoText(2, "fresh");
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(Read(fresh), "fresh");
}

TEST_F(MemoTest, ABadBlockSizeInTheHeaderIsRefused) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  std::vector<uint8_t> m = MemoBytes(path);
  m[20] = 3;
  m[21] = 0;
  qvtest::WriteFileBytes(MemoPath(path), m);
  qv::USE(path);
  EXPECT_EQ(qv::ErrorCode, 1003);
  EXPECT_EQ(qv::CurrentWorkArea(), nullptr);
  // Zero means 512.
  m[20] = 0;
  qvtest::WriteFileBytes(MemoPath(path), m);
  Use(path + " EXCLUSIVE");
  EXPECT_EQ(qv::MemoFileOf(*qv::CurrentWorkArea())->blockSize, 512u);
  int32_t ref = qv::WriteMemoText("fine");
  EXPECT_EQ(ref, 1);
  EXPECT_EQ(Read(ref), "fine");
}

// --------------------------------------------------------------- copying --

TEST_F(MemoTest, CopyingMemosBetweenTablesConvertsCodePagesAndKeepsBinaryData) {
  std::string source = MemoTable("src.dbf", qv::mkDbase4);
  UseExclusive(source);
  int32_t text = qv::WriteMemoText("gr\xFC\xDF");  // ANSI ü ß, stored in code page 850
  int32_t blob = qv::CreateBlobDescriptor(false, 0, qv::bmWrite);
  const char binary[] = {'\0', '\x1A', '\x81', 'x'};
  EXPECT_EQ(qv::WriteBlobStream(binary, 4), 4);
  qv::DestroyBlobDescriptor();

  qv::AnsiTables = true;
  std::string target = MemoTable("dst.dbf", qv::mkDbase3);
  qv::Select(2);
  UseExclusive(target);
  int32_t copied = qv::AppendFromCopyTo(1, text);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(copied, 1);
  std::vector<uint8_t> m = MemoBytes(target);
  EXPECT_EQ(std::string(m.begin() + 512, m.begin() + 518), "gr\xFC\xDF\x1A\x1A");
  int32_t copiedBlob = qv::AppendFromCopyTo(1, -blob);
  EXPECT_EQ(copiedBlob, -2);  // the sign follows into a dBASE III file
  std::string back;
  ASSERT_TRUE(qv::ReadMemoText(copiedBlob, back));
  EXPECT_EQ(back, std::string(binary, 4));
  EXPECT_EQ(qv::AppendFromCopyTo(1, 0), 0);
  EXPECT_EQ(qv::AppendFromCopyTo(7, text), 0);
  EXPECT_EQ(qv::ErrorCode, 215);
}

// --------------------------------------------------------------- packing --

TEST_F(MemoTest, PackAfterAThousandReplacementsKeepsOnlyLiveTexts) {
  for (qv::MemoKind kind : {qv::mkDbase3, qv::mkDbase4}) {
    SCOPED_TRACE(kind);
    std::string path = MemoTable(kind == qv::mkDbase3 ? "three.dbf" : "four.dbf", kind);
    UseExclusive(path);
    AppendBlank(4);
    for (int i = 0; i < 1000; ++i) Store(1 + i % 3, 2, SampleText(100 + static_cast<size_t>(i * 37 % 1500), i));
    Store(4, 3, SampleText(513, 77));
    SetRef(4, 2, -RefOf(4, 3));  // a negative reference to the same memo
    std::vector<std::string> expected;
    for (int r = 1; r <= 3; ++r) expected.push_back(Read(RefOf(r, 2)));
    EXPECT_EQ(expected[0], SampleText(100 + 999 * 37 % 1500, 999));
    uint64_t before = qvtest::FileLength(MemoPath(path));

    qv::GO(2);
    int32_t beforePack = qv::GetMemoRef(2);
    ASSERT_TRUE(qv::PackMemoFile()) << qv::ErrorMessage;
    // The current record's image follows the record on disk at once.
    int32_t cur = qv::GetMemoRef(2);
    if (kind == qv::mkDbase3) {
      EXPECT_NE(cur, beforePack);
    }
    EXPECT_EQ(Read(cur), expected[1]);
    qv::Replace();
    qv::CloseArea();
    UseExclusive(path);
    EXPECT_EQ(RefOf(2, 2), cur);

    uint64_t need = 512;
    uint32_t bs = 512;
    uint32_t extra = kind == qv::mkDbase3 ? 2 : 8;
    for (const std::string& t : expected) need += (t.size() + extra + bs - 1) / bs * bs;
    need += 2 * ((513 + extra + bs - 1) / bs * bs);
    EXPECT_EQ(qvtest::FileLength(MemoPath(path)), need);
    EXPECT_GT(before, need);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(Read(RefOf(r, 2)), expected[static_cast<size_t>(r - 1)]);
    EXPECT_LT(RefOf(4, 2), 0);
    EXPECT_NE(-RefOf(4, 2), RefOf(4, 3));
    EXPECT_EQ(Read(RefOf(4, 2)), SampleText(513, 77));
    EXPECT_EQ(Read(RefOf(4, 3)), SampleText(513, 77));
    EXPECT_EQ(RefOf(1, 3), 0);
    std::vector<uint8_t> m = MemoBytes(path);
    EXPECT_EQ(Le32(m, 0), need / 512);  // the free chain is empty: the next write goes to the end
    EXPECT_EQ(Le32(m, 32), 0u);
    int32_t added = qv::WriteMemoText("after the pack");
    EXPECT_EQ(added, static_cast<int32_t>(need / 512));
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(Read(RefOf(r, 2)), expected[static_cast<size_t>(r - 1)]);
    qv::CloseArea();
    EXPECT_FALSE(qv::FileExists(qv::ForceExtension(MemoPath(path), "$$$")));
  }
}

TEST_F(MemoTest, AFailedPackChangesNothing) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  AppendBlank(3);
  Store(1, 2, "one");
  Store(2, 2, "two");
  SetRef(3, 2, 40);  // beyond the end of the file
  std::vector<uint8_t> table = qvtest::ReadFileBytes(path);
  std::vector<uint8_t> memo = MemoBytes(path);
  EXPECT_FALSE(qv::PackMemoFile());
  EXPECT_EQ(qv::ErrorCode, 1003);
  EXPECT_EQ(qv::ErrorMessage, MemoPath(path) + " Memo block # 40 Record # 3 [PackMemo]");
  EXPECT_EQ(qvtest::ReadFileBytes(path), table);
  EXPECT_EQ(MemoBytes(path), memo);
  EXPECT_FALSE(qv::FileExists(qv::ForceExtension(MemoPath(path), "$$$")));
  EXPECT_EQ(Read(RefOf(2, 2)), "two");
}

TEST_F(MemoTest, APackWhoseRecordsCannotBeWrittenPutsTheOldFileBack) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  AppendBlank(2);
  Store(1, 2, "one");
  Store(1, 2, "uno");
  Store(2, 2, "two");
  qv::CloseArea();
  std::vector<uint8_t> table = qvtest::ReadFileBytes(path);
  std::vector<uint8_t> memo = MemoBytes(path);
  qv::OpenModeOverride = 0;  // read only: the references cannot be written
  Use(path + " EXCLUSIVE");
  EXPECT_FALSE(qv::PackMemoFile());
  EXPECT_EQ(qv::ErrorCode, 5);
  EXPECT_EQ(qvtest::ReadFileBytes(path), table);
  EXPECT_EQ(MemoBytes(path), memo);
  EXPECT_FALSE(qv::FileExists(qv::ForceExtension(MemoPath(path), "$$$")));
  // The work area reads the file under the name.
  EXPECT_EQ(Read(RefOf(1, 2)), "uno");
  EXPECT_EQ(Read(RefOf(2, 2)), "two");
  qv::CloseArea();
  qv::OpenModeOverride = -1;
  UseExclusive(path);
  EXPECT_EQ(Read(RefOf(1, 2)), "uno");
  EXPECT_EQ(Store(2, 2, "dos"), 4);
}

TEST_F(MemoTest, PackNeedsTheTableToItself) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  Use(path);
  EXPECT_FALSE(qv::PackMemoFile());
  EXPECT_EQ(qv::ErrorCode, 225);
  EXPECT_EQ(qv::ErrorMessage, MemoPath(path) + " [PackMemoFile]");
}

TEST_F(MemoTest, PackingAnEmptyTableGivesANewFile) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  AppendBlank(1);
  Store(1, 2, "gone soon");
  Store(1, 2, "");
  ASSERT_TRUE(qv::PackMemoFile());
  std::vector<uint8_t> m = MemoBytes(path);
  ASSERT_EQ(m.size(), 513u);
  EXPECT_EQ(Le32(m, 0), 1u);
  EXPECT_EQ(m[512], 0x1A);
  EXPECT_EQ(Store(1, 2, "new"), 1);
}

// --------------------------------------------------------------- locking --

TEST_F(MemoTest, WritesWaitForTheMemoLockAndGiveUpWith1017) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  Use(path);  // shared
  qv::platform::FileHandle other;
  ASSERT_EQ(qv::platform::OpenFile(MemoPath(path), 0x42, other), 0);
  ASSERT_EQ(qv::platform::LockRegion(other, qv::MemoLockOffset, 1), 0);
  EXPECT_EQ(qv::WriteMemoText("blocked"), 0);
  EXPECT_EQ(qv::ErrorCode, 1017);
  EXPECT_EQ(qv::ErrorMessage, MemoPath(path));
  EXPECT_EQ(MemoBytes(path).size(), 513u);
  ASSERT_EQ(qv::platform::UnlockRegion(other, qv::MemoLockOffset, 1), 0);
  int32_t ref = qv::WriteMemoText("free");
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(Read(ref), "free");
  // The lock is given back after each write.
  EXPECT_EQ(qv::platform::LockRegion(other, qv::MemoLockOffset, 1), 0);
  qv::platform::CloseFile(other);
}

// ------------------------------------------------------ memos as text files --

TEST_F(MemoTest, AssignMemoReadsAndWritesMemosAsTextFiles) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  int32_t ref = qv::WriteMemoText("alpha\r\nbeta\x8D\ngamma");
  qv::MemoText f;
  EXPECT_EQ(f.Reset(), 102);
  qv::AssignMemo(f, ref);
  ASSERT_EQ(f.Reset(), 0);
  std::string line;
  std::vector<std::string> lines;
  while (f.ReadLn(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.Write("x"), 104);
  EXPECT_EQ(f.Close(), 0);
  ASSERT_EQ(f.Reset(), 0);
  char buf[64];
  size_t n = f.Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "alpha\r\nbeta\x8D\ngamma");
  f.Close();

  // Append continues the last line; Close stores the memo and the new
  // reference.
  int32_t old = ref;
  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.Write(" and delta\r\nnext"), 0);
  EXPECT_EQ(f.WriteLn(" line"), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_NE(ref, old);
  EXPECT_EQ(Read(ref), "alpha\r\nbeta\x8D\ngamma and delta\r\nnext line\r\n");

  // Rewrite starts afresh; the reference is 0 until the file closes.
  ASSERT_EQ(f.Rewrite(), 0);
  EXPECT_EQ(ref, 0);
  f.Write("only\nthis");
  EXPECT_EQ(f.ReadLn(line), false);
  EXPECT_EQ(f.Status(), 104);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(Read(ref), "only\r\nthis");

  // A full line buffer.
  qv::MemoLineCapacity = 2;
  ASSERT_EQ(f.Rewrite(), 0);
  EXPECT_EQ(f.Write("1\r\n2\r\n3\r\n"), 101);
  f.Close();
  // Reading a damaged reference fails with 100.
  int32_t bad = 999;
  qv::AssignMemo(f, bad);
  EXPECT_EQ(f.Reset(), 100);
  EXPECT_EQ(qv::ErrorCode, 1003);
}

}  // namespace
