// Tables with memo fields written here are read by Debian's python3-dbf
// with the same texts, and tables with memos written by it open here with
// the same texts; each side goes on appending to the other's memo file.
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "memo/memo_state.h"
#include "support/memo_fixture.h"

namespace {

using qvtest::MemoTest;
using qvtest::SampleText;

std::string RunPython(const std::string& dir, const std::string& script) {
  std::string file = dir + "/script.py";
  std::ofstream(file) << script;
  std::string out, err;
  int rc = qvtest::RunCommand(qvtest::SystemPython() + " " + qvtest::ShellQuote(file), &out, &err);
  EXPECT_EQ(rc, 0) << err;
  return out;
}

std::string FileText(const std::string& path) {
  std::vector<uint8_t> b = qvtest::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

// The texts both sides write, in the engine's ANSI form: sizes around the
// block size, a long one, and text in code page 850.
std::vector<std::string> Texts() {
  return {"",
          SampleText(1, 1),
          SampleText(511, 2),
          SampleText(512, 3),
          SampleText(513, 4),
          SampleText(100000, 5),
          "M\xFCller & S\xF6hne, Stra\xDF" "e 5\r\n"
          "F\xEAte \xE0 Cr\xE9teil, \xF1" "and\xFA, \xD8" "resund\r\n"
          "\xA3 12, \xA7 3"};
}

class MemoInteropTest : public MemoTest {
 protected:
  // Reads every record's NAME and NOTES with python3-dbf; the texts land in
  // files (code page 850) named out<record>.bin.
  std::string PythonReads(const std::string& table) {
    return RunPython(dir.path(),
                     "import dbf\n"
                     "t = dbf.Table(" + qvtest::ShellQuote(table) + ", codepage='cp850')\n"
                     "t.open()\n"
                     "print(len(t), t.field_names)\n"
                     "for i, r in enumerate(t):\n"
                     "    with open(" + qvtest::ShellQuote(dir.path()) + " + '/out%d.bin' % (i + 1), 'wb') as f:\n"
                     "        f.write((r.notes or '').encode('cp850'))\n"
                     "t.close()\n");
  }
  std::string PythonText(int record) { return FileText(dir.file("out" + std::to_string(record) + ".bin")); }
};

TEST_F(MemoInteropTest, PythonDbfReadsOurMemos) {
  std::string path = MemoTable("ours.dbf", qv::mkDbase3, {{"name", 'C', 10, 0}, {"notes", 'M', 10, 0}});
  EXPECT_EQ(qvtest::ReadFileBytes(path)[0], 0x83);
  UseExclusive(path);
  std::vector<std::string> texts = Texts();
  AppendBlank(static_cast<int>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    // Each record's memo is written twice: the first text is given up.
    int32_t r = static_cast<int32_t>(i + 1);
    Store(r, 2, "a first draft " + std::to_string(i));
    Store(r, 2, texts[i]);
    qv::SetString(1, "r" + std::to_string(r));
    qv::Replace();
  }
  qv::CloseArea();
  EXPECT_EQ(PythonReads(path), "7 ['name', 'notes']\n");
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(PythonText(static_cast<int>(i + 1)), qv::platform::AnsiToOem(texts[i])) << "record " << i + 1;

  // Packed, the file still reads the same.
  UseExclusive(path);
  uint64_t before = qvtest::FileLength(MemoPath(path));
  ASSERT_TRUE(qv::PackMemoFile()) << qv::ErrorMessage;
  EXPECT_LT(qvtest::FileLength(MemoPath(path)), before);
  qv::CloseArea();
  EXPECT_EQ(PythonReads(path), "7 ['name', 'notes']\n");
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(PythonText(static_cast<int>(i + 1)), qv::platform::AnsiToOem(texts[i])) << "record " << i + 1;

  // python3-dbf appends after our memos, and we read what it wrote.
  RunPython(dir.path(),
            "import dbf\n"
            "t = dbf.Table(" + qvtest::ShellQuote(path) + ", codepage='cp850')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('theirs', 'appended by python\\r\\nsecond line \\u00e9'))\n"
            "t.close()\n");
  UseExclusive(path);
  ASSERT_EQ(qv::RecCount(), 8);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Read(RefOf(static_cast<int32_t>(i + 1), 2)), texts[i]);
  EXPECT_EQ(Read(RefOf(8, 2)), "appended by python\r\nsecond line \xE9");
}

TEST_F(MemoInteropTest, WeReadPythonDbfMemos) {
  std::vector<std::string> texts = Texts();
  // The texts go to python in code page 850.
  for (size_t i = 0; i < texts.size(); ++i)
    qvtest::WriteFileBytes(dir.file("in" + std::to_string(i + 1) + ".bin"),
                           [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }(
                               qv::platform::AnsiToOem(texts[i])));
  std::string path = dir.file("theirs.dbf");
  RunPython(dir.path(),
            "import dbf\n"
            "t = dbf.Table(" + qvtest::ShellQuote(path) +
            ", 'name C(10); notes M', dbf_type='db3', codepage='cp850')\n"
            "t.open(dbf.READ_WRITE)\n"
            "for i in range(1, " + std::to_string(texts.size() + 1) + "):\n"
            "    text = open(" + qvtest::ShellQuote(dir.path()) + " + '/in%d.bin' % i, 'rb').read().decode('cp850')\n"
            "    t.append(('r%d' % i, text))\n"
            "t.close()\n");
  std::vector<uint8_t> table = qvtest::ReadFileBytes(path);
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0], 0x83);

  UseExclusive(path);
  ASSERT_EQ(qv::RecCount(), static_cast<int32_t>(texts.size()));
  qv::WorkArea* wa = qv::CurrentWorkArea();
  ASSERT_NE(qv::MemoFileOf(*wa), nullptr);
  EXPECT_EQ(qv::MemoFileOf(*wa)->kind, qv::mkDbase3);
  for (size_t i = 0; i < texts.size(); ++i) {
    int32_t r = static_cast<int32_t>(i + 1);
    EXPECT_EQ(qv::GetString(1), "r" + std::to_string(r) + std::string(10 - 1 - std::to_string(r).size(), ' '))
        << r;
    EXPECT_EQ(Read(RefOf(r, 2)), texts[i]) << "record " << r;
    qv::SKIP(1);
  }
  // The line buffer sees the lines of the code page 850 text.
  ASSERT_TRUE(qv::GetMemo(RefOf(7, 2)));
  ASSERT_EQ(qv::MemoLines.size(), 3u);
  EXPECT_EQ(qv::MemoLines[1].text, "F\xEAte \xE0 Cr\xE9teil, \xF1" "and\xFA, \xD8" "resund");

  // We append to python's memo file and replace one of its memos; it reads
  // everything back.
  AppendBlank(1);
  Store(8, 2, "added here \xE9");
  Store(2, 2, SampleText(700, 9));
  qv::GO(8);
  qv::SetString(1, "ours");
  qv::Replace();
  qv::CloseArea();
  texts.push_back("added here \xE9");
  texts[1] = SampleText(700, 9);
  EXPECT_EQ(PythonReads(path), "8 ['name', 'notes']\n");
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(PythonText(static_cast<int>(i + 1)), qv::platform::AnsiToOem(texts[i])) << "record " << i + 1;
}

}  // namespace
