// qvdb memo (reading and --set) and memo texts in qvdb dump, end to end;
// python3-dbf reads what qvdb memo --set wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using qvtest::QvdbPath;
using qvtest::RunCommand;
using qvtest::ShellQuote;

namespace {

// A text of exactly n bytes (ASCII) with commas, quotes, blanks and line
// ends of both kinds in it, varying with the seed; never all blank.
std::string Sample(size_t n, int seed) {
  static const std::string chars = "abcdefgh ij,klm\"nopq\r\nrstuvw\nxyz";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += chars[(i * 7 + static_cast<size_t>(seed) * 5) % chars.size()];
  if (n > 0) s[0] = 'A';
  return s;
}

std::string Csv(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string r = "\"";
  for (char c : v) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

std::string Bytes(const std::string& path) {
  std::vector<uint8_t> b = qvtest::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

// German and French text (UTF-8); every character is in code page 850.
const std::string kUmlauts =
    "M\xC3\xBCller & S\xC3\xB6hne, Stra\xC3\x9F"
    "e 5\r\n"
    "F\xC3\xAAte \xC3\xA0 Cr\xC3\xA9teil, \xC3\xB1"
    "and\xC3\xBA, \xC3\x98resund\r\n"
    "\xC2\xA3 12, \xC2\xA7 3";

class QvdbMemo : public ::testing::Test {
 protected:
  std::string Table() const { return dir_.file("t"); }
  std::string Dbf() const { return Table() + ".dbf"; }
  std::string Dbt() const { return Table() + ".dbt"; }
  int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    return RunCommand(QvdbPath() + " " + args, out, err);
  }
  // A table NAME C(10), NOTES M with `rows` records named r1, r2, ...
  void Create(int rows, const std::string& options = "--dbase4-memo") {
    ASSERT_EQ(Run("create " + ShellQuote(Table()) + " 'name, C, 10, 0' 'notes, M, 10, 0' " + options), 0);
    std::string csv = "name\n";
    for (int i = 1; i <= rows; ++i) csv += "r" + std::to_string(i) + "\n";
    std::string out, err;
    ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(File("rows.csv", csv)), &out, &err), 0) << err;
  }
  std::string File(const std::string& name, const std::string& content) {
    std::string f = dir_.file(name);
    std::ofstream(f, std::ios::binary) << content;
    return f;
  }
  // Sets a memo: short texts on the command line, long ones from a file.
  void Set(int record, const std::string& text, const std::string& options = "") {
    std::string out, err;
    std::string value =
        text.size() < 1000 ? "--set " + ShellQuote(text) : "--set-file " + ShellQuote(File("memo.txt", text));
    ASSERT_EQ(Run("memo " + ShellQuote(Table()) + " " + std::to_string(record) + " notes " + value + " " + options,
                  &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "");
  }
  std::string Memo(int record, const std::string& options = "") {
    std::string out, err;
    EXPECT_EQ(Run("memo " + ShellQuote(Table()) + " " + std::to_string(record) + " notes " + options, &out, &err), 0)
        << err;
    return out;
  }
  // The stored text of the memo field of a record (NAME C(10) comes first).
  std::string MemoFieldText(int record) {
    return Bytes(Dbf()).substr(97 + static_cast<size_t>(record - 1) * 21 + 11, 10);
  }
  void PutMemoFieldText(int record, const std::string& text) {
    std::vector<uint8_t> b = qvtest::ReadFileBytes(Dbf());
    for (size_t i = 0; i < 10; ++i)
      b[97 + static_cast<size_t>(record - 1) * 21 + 11 + i] = static_cast<uint8_t>(text[i]);
    qvtest::WriteFileBytes(Dbf(), b);
  }

  // Texts around the block sizes of both kinds of memo file (504 + 8 fills
  // a dBASE IV block; 511 + 2 end marks spill over a dBASE III one).
  std::vector<std::string> Texts() const {
    return {"", "x", Sample(504, 1), Sample(511, 2), Sample(512, 3), Sample(513, 4), Sample(100000, 5), kUmlauts};
  }

  // Every text set twice (the first draft given up), read back exactly by
  // memo and by dump.
  void SetReadAndDump(const std::string& createOptions) {
    std::vector<std::string> texts = Texts();
    Create(static_cast<int>(texts.size()), createOptions);
    for (size_t i = 0; i < texts.size(); ++i) Set(static_cast<int>(i + 1), "a first draft " + std::to_string(i));
    for (size_t i = 0; i < texts.size(); ++i) Set(static_cast<int>(i + 1), texts[i]);
    std::string dump = "_recno,_deleted,NAME,NOTES\n";
    for (size_t i = 0; i < texts.size(); ++i) {
      int r = static_cast<int>(i + 1);
      EXPECT_EQ(Memo(r), texts[i] + "\n") << "record " << r;
      dump += std::to_string(r) + ",,r" + std::to_string(r) + "," + Csv(texts[i]) + "\n";
    }
    std::string out, err;
    ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
    EXPECT_EQ(out, dump);
    // The dump imported into an empty copy gives the same texts.
    const std::string copy = dir_.file("copy");
    ASSERT_EQ(Run("create " + ShellQuote(copy) + " 'name, C, 10, 0' 'notes, M, 10, 0' " + createOptions), 0);
    ASSERT_EQ(Run("import " + ShellQuote(copy) + " " + ShellQuote(File("dump.csv", out)), &out, &err), 0) << err;
    ASSERT_EQ(Run("dump " + ShellQuote(copy), &out, &err), 0) << err;
    EXPECT_EQ(out, dump);
    ASSERT_EQ(Run("check " + ShellQuote(copy), &out, &err), 0) << out << err;
    // set leaves memos to the memo command.
    EXPECT_EQ(Run("set " + ShellQuote(copy) + " 1 notes=x", &out, &err), 3);
    EXPECT_NE(err.find("NOTES is a memo field"), std::string::npos) << err;
    // No memo is a blank field.
    EXPECT_EQ(MemoFieldText(1), std::string(10, ' '));
    // Stored in code page 850.
    EXPECT_NE(Bytes(Dbt()).find("M\x81ller & S\x94hne, Stra\xE1"
                                "e 5\r\n"),
              std::string::npos);
  }

  qvtest::ScratchDir dir_;
};

}  // namespace

TEST_F(QvdbMemo, SetReadAndDumpDbase4) {
  SetReadAndDump("--dbase4-memo");
  EXPECT_EQ(Bytes(Dbf())[0], '\x8B');
}

TEST_F(QvdbMemo, SetReadAndDumpDbase3) {
  SetReadAndDump("");
  EXPECT_EQ(Bytes(Dbf())[0], '\x83');
  // The plain form: text, two end marks.
  EXPECT_NE(Bytes(Dbt()).find(Sample(513, 4) + "\x1A\x1A"), std::string::npos);
}

TEST_F(QvdbMemo, ReplacingReusesFreedBlocksAndClearing) {
  Create(2);
  Set(1, Sample(3000, 7));
  Set(1, Sample(3000, 8));
  uint64_t size = qvtest::FileLength(Dbt());
  // The old memo's blocks are given back and taken by the next one.
  for (int i = 0; i < 3; ++i) Set(1, Sample(3000, 9 + i));
  EXPECT_EQ(qvtest::FileLength(Dbt()), size);
  EXPECT_EQ(Memo(1), Sample(3000, 11) + "\n");
  // An empty (or all-blank) text leaves no memo.
  Set(1, "   ");
  EXPECT_EQ(MemoFieldText(1), std::string(10, ' '));
  EXPECT_EQ(Memo(1), "\n");
  // From standard input.
  std::string out, err;
  ASSERT_EQ(Run("memo " + ShellQuote(Table()) + " 2 NOTES --set-file - < " + ShellQuote(File("in.txt", kUmlauts)), &out,
                &err),
            0)
      << err;
  EXPECT_EQ(Memo(2), kUmlauts + "\n");
}

TEST_F(QvdbMemo, CodePages) {
  Create(2);
  // In code page 850 0x8D is a letter, and it stays one before a line feed.
  Set(1, "S\xC3\xAC\nno");
  EXPECT_EQ(Memo(1), "S\xC3\xAC\nno\n");
  // The euro sign is not in code page 850: refused, nothing written.
  std::string dbf = Bytes(Dbf()), dbt = Bytes(Dbt());
  std::string out, err;
  EXPECT_EQ(Run("memo " + ShellQuote(Table()) + " 2 notes --set '5 \xE2\x82\xAC'", &out, &err), 3);
  EXPECT_EQ(err, "Error # 220 (Invalid parameter)\nCharacter not in the table's code page: --set [qvdb]\n");
  // Nor is a NUL byte taken into a memo text.
  EXPECT_EQ(
      Run("memo " + ShellQuote(Table()) + " 2 notes --set-file " + ShellQuote(File("zerobyte.txt", std::string("a\0b", 3))),
          &out, &err),
      3);
  EXPECT_NE(err.find("Error # 220"), std::string::npos) << err;
  EXPECT_EQ(Bytes(Dbf()), dbf);
  EXPECT_EQ(Bytes(Dbt()), dbt);

  // A Windows-1252 table holds it.
  ASSERT_EQ(Run("create " + ShellQuote(dir_.file("w")) + " 'name, C, 10, 0' 'notes, M, 10, 0' --ansi"), 0);
  ASSERT_EQ(Run("import " + ShellQuote(dir_.file("w")) + " " + ShellQuote(File("w.csv", "name\nw1\n"))), 0);
  ASSERT_EQ(
      Run("memo " + ShellQuote(dir_.file("w")) + " 1 notes --ansi --set 'M\xC3\xBCller: 5 \xE2\x82\xAC'", &out, &err),
      0)
      << err;
  EXPECT_NE(Bytes(dir_.file("w.dbt")).find("M\xFCller: 5 \x80"), std::string::npos);
  ASSERT_EQ(Run("memo " + ShellQuote(dir_.file("w")) + " 1 notes --ansi", &out, &err), 0) << err;
  EXPECT_EQ(out, "M\xC3\xBCller: 5 \xE2\x82\xAC\n");
}

TEST_F(QvdbMemo, ReadingChangesNothing) {
  Create(3);
  Set(1, kUmlauts);
  Set(3, Sample(2000, 1));
  std::string dbf = Bytes(Dbf()), dbt = Bytes(Dbt());
  for (int r = 1; r <= 3; ++r) Memo(r);
  Memo(1, "--exclusive");
  std::string out, err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(Bytes(Dbf()), dbf);
  EXPECT_EQ(Bytes(Dbt()), dbt);
}

TEST_F(QvdbMemo, NegativeAndZeroReferencesAndEndMarks) {
  Create(3, "");
  Set(1, "first, \"one\"");
  Set(2, "second");
  // Other programs may store a memo's block negated, or 0 for none.
  ASSERT_EQ(MemoFieldText(2), "         2");
  PutMemoFieldText(2, "        -2");
  PutMemoFieldText(3, "         0");
  EXPECT_EQ(Memo(2), "second\n");
  EXPECT_EQ(Memo(3), "\n");
  std::string out, err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(out, "_recno,_deleted,NAME,NOTES\n1,,r1,\"first, \"\"one\"\"\"\n2,,r2,second\n3,,r3,\n");
  // A negative reference is replaced like any other.
  Set(2, "third");
  EXPECT_EQ(Memo(2), "third\n");
  EXPECT_EQ(Memo(1), "first, \"one\"\n");
  // A text holding the end mark is kept whole (with a block header).
  Set(3,
      "before\x1A"
      "after");
  EXPECT_EQ(Memo(3),
            "before\x1A"
            "after\n");
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(out.substr(out.find("3,,r3,")),
            "3,,r3,before\x1A"
            "after\n");
}

TEST_F(QvdbMemo, BadArgumentsChangeNothing) {
  Create(2);
  Set(1, "kept");
  std::string dbf = Bytes(Dbf()), dbt = Bytes(Dbt());
  std::string out, err;
  const std::string t = ShellQuote(Table());
  EXPECT_EQ(Run("memo " + t + " 1 nosuch", &out, &err), 3);
  EXPECT_EQ(err, "Error # 220 (Invalid parameter)\nUnrecognized field name [qvdb memo(nosuch)]\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(Run("memo " + t + " 1 nosuch --set x", &out, &err), 3);
  EXPECT_EQ(err, "Error # 220 (Invalid parameter)\nUnrecognized field name [qvdb memo(nosuch)]\n");
  EXPECT_EQ(Run("memo " + t + " 1 name", &out, &err), 3);
  EXPECT_EQ(err, "Error # 220 (Invalid parameter)\nField NAME is of type C [GetMemoRef(1)]\n");
  EXPECT_EQ(Run("memo " + t + " 1 name --set x", &out, &err), 3);
  EXPECT_EQ(err, "Error # 220 (Invalid parameter)\nField NAME is of type C [GetMemoRef(1)]\n");
  for (const char* recno : {"3", "0", "-1"}) {
    EXPECT_EQ(Run("memo " + t + " " + recno + " notes", &out, &err), 3) << recno;
    EXPECT_EQ(
        err.rfind("Error # 212 (Request beyond range)\nInvalid record number = " + std::string(recno) + " Database \"",
                  0),
        0u)
        << err;
    EXPECT_EQ(Run("memo " + t + " " + recno + " notes --set x", &out, &err), 3) << recno;
    EXPECT_NE(err.find("Error # 212"), std::string::npos) << err;
  }
  EXPECT_EQ(Run("memo " + t + " 1 notes --set-file " + ShellQuote(dir_.file("missing.txt")), &out, &err), 3);
  EXPECT_NE(err.find("Error # 2 "), std::string::npos) << err;
  EXPECT_EQ(Run("memo " + t + " 1 notes --set a --set-file b", &out, &err), 2);
  EXPECT_EQ(Run("memo " + t + " 1", &out, &err), 2);
  EXPECT_EQ(Bytes(Dbf()), dbf);
  EXPECT_EQ(Bytes(Dbt()), dbt);
  EXPECT_EQ(Memo(1), "kept\n");
}

// python3-dbf does not open dBASE IV tables with memos (version 0x8B), so
// the check uses the dBASE III kind.
TEST_F(QvdbMemo, PythonDbfReadsMemosSetHere) {
  std::vector<std::string> texts = Texts();
  Create(static_cast<int>(texts.size()), "");
  for (size_t i = 0; i < texts.size(); ++i) Set(static_cast<int>(i + 1), "draft");
  for (size_t i = 0; i < texts.size(); ++i) Set(static_cast<int>(i + 1), texts[i]);
  std::string script = File("read.py",
                            "import dbf\n"
                            "t = dbf.Table(" +
                                ShellQuote(Dbf()) +
                                ", codepage='cp850')\n"
                                "t.open(dbf.READ_WRITE)\n"
                                "print(len(t))\n"
                                "for i, r in enumerate(t):\n"
                                "    with open(" +
                                ShellQuote(dir_.path()) +
                                " + '/py%d.txt' % (i + 1), 'wb') as f:\n"
                                "        f.write((r.notes or '').encode('utf-8'))\n"
                                "t.append(('python', 'from python\\r\\n\\u00e9t\\u00e9'))\n"
                                "t.close()\n");
  std::string out, err;
  ASSERT_EQ(RunCommand(qvtest::SystemPython() + " " + ShellQuote(script), &out, &err), 0) << err;
  EXPECT_EQ(out, std::to_string(texts.size()) + "\n");
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(Bytes(dir_.file("py" + std::to_string(i + 1) + ".txt")), texts[i]) << "record " << i + 1;
  // And we read what python appended.
  EXPECT_EQ(Memo(static_cast<int>(texts.size()) + 1), "from python\r\n\xC3\xA9t\xC3\xA9\n");
}
