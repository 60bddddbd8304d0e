// Files other programs trust: code page marks that python3-dbf and dbfread read without being
// told the page (and theirs read here), every change written, blanks kept, checks and dumps
// that see and pass every damaged field.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/test_support.h"

using qvtest::QvdbPath;
using qvtest::RunCommand;
using qvtest::ShellQuote;
using namespace std::string_literals;

namespace {

// Each test gets a scratch directory, plus helpers to run qvdb and python, write input files and
// patch table bytes in place.
class QvdbTrust : public ::testing::Test {
 protected:
  // Prefixes the qvdb executable. out and err are optional capture targets.
  int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    return RunCommand(QvdbPath() + " " + args, out, err);
  }
  // Binary mode writes the content byte for byte, so escaped non-ASCII bytes and newlines reach
  // the file unchanged. Returns the full path.
  std::string File(const std::string& name, const std::string& content) {
    std::string f = dir_.file(name);
    std::ofstream(f, std::ios::binary) << content;
    return f;
  }
  std::string Bytes(const std::string& path) {
    auto b = qvtest::ReadFileBytes(path);
    return std::string(b.begin(), b.end());
  }
  // Opening with in and out together overwrites only the given bytes and keeps the rest of the
  // file, where a plain output stream would truncate it. The file must already exist.
  void Put(const std::string& path, size_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Runs a python script with the system's python3 (python3-dbf, dbfread); its output.
  std::string Python(const std::string& script) {
    std::string out, err;
    // Every call rewrites the same script.py. A nonzero python exit fails the test with python's
    // stderr, but whatever was printed is still returned.
    EXPECT_EQ(RunCommand(qvtest::SystemPython() + " " + ShellQuote(File("script.py", script)), &out, &err), 0) << err;
    return out;
  }
  // A record's offset: header length from the header.
  size_t RecordAt(const std::string& dbf, int recno) {
    const std::string b = Bytes(dbf);
    // Both lengths are little-endian 16-bit values and records are numbered from 1. Example: the
    // vals table has four fields and 20-byte records, so the header is 32 + 4×32 + 1 = 161 and
    // record 3 starts at 161 + 2×20 = 201.
    const size_t header = static_cast<uint8_t>(b[8]) | static_cast<uint8_t>(b[9]) << 8;
    const size_t length = static_cast<uint8_t>(b[10]) | static_cast<uint8_t>(b[11]) << 8;
    return header + static_cast<size_t>(recno - 1) * length;
  }
  qvtest::ScratchDir dir_;
};

}  // namespace

TEST_F(QvdbTrust, NewTablesCarryTheirMarkAndPeersReadThemUntold) {
  // Runs once with the default mark and once with --ansi. Each option string starts with a space
  // so it can be appended straight onto a command line.
  for (const std::string ansi : {"", " --ansi"}) {
    SCOPED_TRACE(ansi);
    const std::string t = dir_.file(ansi.empty() ? "oem" : "ansi");
    ASSERT_EQ(Run("create " + ShellQuote(t) + " 'name, C, 20, 0' 'notes, M, 10, 0'" + ansi), 0);
    std::string out, err;
    // The import also gets --ansi, so the text is converted with the same page the table was
    // created with.
    ASSERT_EQ(Run("import " + ShellQuote(t) + " " +
                      ShellQuote(File("n.csv", "name,notes\nJos\xC3\xA9 M\xC3\xBCller,Gro\xC3\x9F" "e Stra\xC3\x9F" "e\n")) +
                      ansi,
                  &out, &err),
              0)
        << err;
    const std::string dbf = Bytes(t + ".dbf");
    EXPECT_EQ(dbf[0], '\x83');  // a dBASE III memo table
    // Byte 29 holds the code page mark. The info output pairs 0x02 with page 850 and 0x03 with
    // page 1252.
    EXPECT_EQ(dbf[29], ansi.empty() ? '\x02' : '\x03');
    ASSERT_EQ(Run("info " + ShellQuote(t), &out), 0);
    EXPECT_NE(out.find(ansi.empty() ? "codepage: 0x02 (850)\n" : "codepage: 0x03 (1252)\n"), std::string::npos) << out;
    // Neither peer is told the code page.
    out = Python("import dbf, dbfread\n"
                 "t = dbf.Table(" + ShellQuote(t + ".dbf") + ")\n"
                 "t.open()\n"
                 "print(t[0].name.strip() + '|' + t[0].notes)\n"
                 "r = list(dbfread.DBF(" + ShellQuote(t + ".dbf") + "))[0]\n"
                 "print(r['NAME'] + '|' + r['NOTES'])\n");
    // Both libraries must return exactly the imported text, which depends on each of them decoding
    // by the mark at byte 29.
    EXPECT_EQ(out, "Jos\xC3\xA9 M\xC3\xBCller|Gro\xC3\x9F" "e Stra\xC3\x9F" "e\n"
                   "Jos\xC3\xA9 M\xC3\xBCller|Gro\xC3\x9F" "e Stra\xC3\x9F" "e\n");
  }
}

TEST_F(QvdbTrust, TheDemoOfficeReadsTheSameInThePeers) {
  const std::string office = dir_.file("office");
  // The demo writes a set of tables under the office directory; 60 sets the client count.
  ASSERT_EQ(Run("demo " + ShellQuote(office) + " --clients 60"), 0);
  std::string ours, err;
  ASSERT_EQ(Run("eval " + ShellQuote(office + "/mastcomb") + " 'TRIM(SURNAME)+\",\"+TRIM(CRISNAME)'", &ours, &err), 0)
      << err;
  std::string lines;
  std::istringstream in(ours);
  std::string line;
  std::getline(in, line);  // the type line
  while (std::getline(in, line)) lines += line.substr(1, line.size() - 2) + "\n";
  ASSERT_NE(lines.find_first_of("\xC3\xC5"), std::string::npos) << "no accented name in the demo";
  // dbfread gives the records marked deleted apart; both lists sorted.
  const auto sorted = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::string dbfread =
      Python("import dbfread\n"
             "t = dbfread.DBF(" + ShellQuote(office + "/mastcomb.dbf") + ")\n"
             "for r in list(t) + list(t.deleted):\n"
             "    print(r['SURNAME'] + ',' + r['CRISNAME'])\n");
  // Order is ignored for dbfread because it prints the live records first and the deleted ones
  // after them.
  EXPECT_EQ(sorted(dbfread), sorted(lines));
  const std::string pydbf = Python("import dbf\n"
                                   "t = dbf.Table(" + ShellQuote(office + "/mastcomb.dbf") + ")\n"
                                   "t.open()\n"
                                   "for r in t:\n"
                                   "    print(r.surname.strip() + ',' + r.crisname.strip())\n");
  // python3-dbf yields deleted records in their file positions, so its output must match eval's
  // line order exactly, with no sorting.
  EXPECT_EQ(pydbf, lines);
}

TEST_F(QvdbTrust, PeerTablesOfOtherCodePagesDumpAndTakeSets) {
  struct Page {
    const char* codec;
    const char* mark;
    // Each case holds the python codec name, the mark info should print (empty means not checked),
    // and a second name.
    const char* second;  // a name only that page holds, beside one every page holds
  };
  for (const Page& p : {Page{"cp1252", "0x03", "\xC5\x92uvre"}, Page{"cp437", "0x01", "\xC3\x85ngstr\xC3\xB6m \xCF\x80"},
                        Page{"cp852", "", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"}}) {
    SCOPED_TRACE(p.codec);
    const std::string t = dir_.file(std::string(p.codec) + ".dbf");
    Python("import dbf\n"
           "t = dbf.Table(" + ShellQuote(t) + ", 'name C(20); amt N(8,2)', codepage='" + p.codec + "')\n"
           "t.open(dbf.READ_WRITE)\n"
           "t.append(('Jos\\u00e9 M\\u00fcller', 1.5))\n"
           "t.append(('" + std::string(p.second) + "', 2))\n"
           "t.close()\n");
    std::string out, err;
    ASSERT_EQ(Run("info " + ShellQuote(t), &out, &err), 0) << err;
    // The cp852 case has an empty mark, so its info output is not checked for one.
    if (*p.mark) EXPECT_NE(out.find(std::string("codepage: ") + p.mark), std::string::npos) << out;
    ASSERT_EQ(Run("dump " + ShellQuote(t), &out, &err), 0) << err;
    // Dump converts names to UTF-8 whatever the table's page. Amounts use the field's two
    // decimals: 1.5 becomes 1.50 and 2 becomes 2.00.
    EXPECT_EQ(out, "_recno,_deleted,NAME,AMT\n1,,Jos\xC3\xA9 M\xC3\xBCller,1.50\n2,,"s + p.second + ",2.00\n");
    // Written back in the table's own page: python3-dbf reads one encoding.
    ASSERT_EQ(Run("set " + ShellQuote(t) + " 1 'name=Fran\xC3\xA7ois " + p.second + "'", &out, &err), 0) << err;
    out = Python("import dbf\n"
                 "t = dbf.Table(" + ShellQuote(t) + ")\n"
                 "t.open()\n"
                 "for r in t:\n"
                 "    print(r.name.strip())\n");
    // Both names read back: the one qvdb set and the untouched second row.
    EXPECT_EQ(out, "Fran\xC3\xA7ois "s + p.second + "\n" + p.second + "\n");
  }
  // A character the table's page has no place for is refused, nothing written.
  const std::string t = dir_.file("cp437.dbf");
  // The cp437 table from the loop is reused here, with the set above already applied.
  const std::string before = Bytes(t);
  std::string out, err;
  // The write fails with status 3 and code 220, and the file still equals the bytes taken before.
  EXPECT_EQ(Run("set " + ShellQuote(t) + " 2 'name=\xE2\x82\xAC 5'", &out, &err), 3);
  EXPECT_NE(err.find("Error # 220"), std::string::npos) << err;
  EXPECT_EQ(Bytes(t), before);
}

TEST_F(QvdbTrust, AMarkNamingNoServablePageReadsWithAWarningAndRefusesWrites) {
  const std::string t = dir_.file("far");
  ASSERT_EQ(Run("create " + ShellQuote(t) + " 'name, C, 10, 0' 'qty, N, 4, 0'"), 0);
  ASSERT_EQ(Run("import " + ShellQuote(t) + " " + ShellQuote(File("far.csv", "name,qty\nplain,1\n"))), 0);
  Put(t + ".dbf", 29, "\x7A");  // Chinese GBK: several bytes a character
  const std::string before = Bytes(t + ".dbf");
  std::string out, err;
  // A mark qvdb cannot serve still lets the plain data dump with status 0, with a warning naming
  // the mark on stderr.
  ASSERT_EQ(Run("dump " + ShellQuote(t), &out, &err), 0) << err;
  EXPECT_EQ(out, "_recno,_deleted,NAME,QTY\n1,,plain,1\n");
  EXPECT_NE(err.find("0x7A"), std::string::npos) << err;
  // Writing under that mark is refused with status 3, naming the same mark, and the file stays
  // byte-identical.
  EXPECT_EQ(Run("set " + ShellQuote(t) + " 1 qty=2", &out, &err), 3);
  EXPECT_NE(err.find("0x7A"), std::string::npos) << err;
  EXPECT_EQ(Bytes(t + ".dbf"), before);
}

TEST_F(QvdbTrust, EveryChangeIsWrittenAndBlanksStayBlanks) {
  const std::string t = dir_.file("vals");
  // Record layout: flag 0, NAME 1–4, AMT 5–10, OK 11, BORN 12–19, 20 bytes in all.
  ASSERT_EQ(Run("create " + ShellQuote(t) + " 'name, C, 4, 0' 'amt, N, 6, 2' 'ok, L, 1, 0' 'born, D, 8, 0'"), 0);
  std::string out, err;
  ASSERT_EQ(Run("import " + ShellQuote(t) + " " +
                    ShellQuote(File("v.csv", "name,amt,ok,born\na,,,\nb,1.5,T,20240229\nc,,F,\n")),
                &out, &err),
            0)
      << err;
  const std::string dbf = t + ".dbf";
  // Empty cells are blank fields, as APPEND BLANK leaves them.
  EXPECT_EQ(Bytes(dbf).substr(RecordAt(dbf, 1), 20), " a                  ");
  EXPECT_EQ(Bytes(dbf).substr(RecordAt(dbf, 3), 20), " c         F        ");
  // dump -> import keeps the records byte for byte.
  ASSERT_EQ(Run("dump " + ShellQuote(t), &out, &err), 0) << err;
  // Blank fields dump as empty cells, which is what lets the CSV round-trip.
  EXPECT_EQ(out, "_recno,_deleted,NAME,AMT,OK,BORN\n1,,a,,,\n2,,b,1.50,T,20240229\n3,,c,,F,\n");
  const std::string copy = dir_.file("copy");
  ASSERT_EQ(Run("create " + ShellQuote(copy) + " 'name, C, 4, 0' 'amt, N, 6, 2' 'ok, L, 1, 0' 'born, D, 8, 0'"), 0);
  ASSERT_EQ(Run("import " + ShellQuote(copy) + " " + ShellQuote(File("d.csv", out)), &out, &err), 0) << err;
  // Both tables share one layout, so the copy's records start at the same offset. Comparing to the
  // end also covers any bytes after the last record.
  EXPECT_EQ(Bytes(copy + ".dbf").substr(RecordAt(dbf, 1)), Bytes(dbf).substr(RecordAt(dbf, 1)));

  // Values other programs store for "no value": set to the value they read as, they are written.
  Put(dbf, RecordAt(dbf, 2) + 5, "******?");
  // Setting the values these bytes read as must still write them, rather than skipping the write
  // as unchanged.
  ASSERT_EQ(Run("set " + ShellQuote(t) + " 2 amt=0 ok=F", &out, &err), 0) << err;
  EXPECT_EQ(Bytes(dbf).substr(RecordAt(dbf, 2) + 5, 7), "  0.00F");
  // Record 1 holds blanks, which also read as 0 and F, and it receives the same bytes.
  ASSERT_EQ(Run("set " + ShellQuote(t) + " 1 amt=0 ok=F", &out, &err), 0) << err;
  EXPECT_EQ(Bytes(dbf).substr(RecordAt(dbf, 1) + 5, 7), "  0.00F");
  // An empty value after = writes the blank field back.
  ASSERT_EQ(Run("set " + ShellQuote(t) + " 1 amt= ok=", &out, &err), 0) << err;
  EXPECT_EQ(Bytes(dbf).substr(RecordAt(dbf, 1) + 5, 7), "       ");

  // A date text that is no date is refused; the stored date stays.
  const std::string before = Bytes(dbf);
  // A bad date fails with status 3 and "Invalid date". The CSV's month 13 fails the same way on
  // import. The file still equals the bytes taken before both, so the import appended nothing.
  EXPECT_EQ(Run("set " + ShellQuote(t) + " 2 born=13/45/20", &out, &err), 3);
  EXPECT_NE(err.find("Invalid date"), std::string::npos) << err;
  EXPECT_EQ(Run("import " + ShellQuote(t) + " " + ShellQuote(File("bad.csv", "name,born\nz,20241301\n")), &out, &err),
            3);
  EXPECT_NE(err.find("Invalid date"), std::string::npos) << err;
  EXPECT_EQ(Bytes(dbf), before);
}

TEST_F(QvdbTrust, CheckListsEveryDataFaultAndDumpGoesOnPastThem) {
  const std::string t = dir_.file("hurt");
  ASSERT_EQ(Run("create " + ShellQuote(t) + " 'name, C, 3, 0' 'amt, N, 6, 2' 'ok, L, 1, 0' 'born, D, 8, 0' "
                                           "'notes, M, 10, 0'"),
            0);
  std::string csv = "name,amt,ok,born,notes\n";
  // Five rows r1 to r5, each with amount 1.25, T, 20240101 and a memo that is stored in the .dbt.
  for (int i = 1; i <= 5; ++i) csv += "r" + std::to_string(i) + ",1.25,T,20240101,memo " + std::to_string(i) + "\n";
  std::string out, err;
  ASSERT_EQ(Run("import " + ShellQuote(t) + " " + ShellQuote(File("h.csv", csv)), &out, &err), 0) << err;
  // A sound table checks with status 0 and the single line ok.
  ASSERT_EQ(Run("check " + ShellQuote(t), &out, &err), 0) << out << err;
  EXPECT_EQ(out, "ok\n");
  const std::string dbf = t + ".dbf";
  // Fields: flag 0, NAME 1, AMT 4, OK 10, BORN 11, NOTES 19.
  Put(dbf, RecordAt(dbf, 2) + 19, "       999");  // past the memo file's end
  Put(dbf, RecordAt(dbf, 3) + 11, "20241301");
  // A comma inside the number; the next two patches put letters in a date and an x inside a
  // number.
  Put(dbf, RecordAt(dbf, 3) + 4, " 12,50");
  Put(dbf, RecordAt(dbf, 4) + 11, "ABCDEFGH");
  Put(dbf, RecordAt(dbf, 4) + 4, "   1x2");
  // X is not a logical value. The next patch is a memo pointer that is no number.
  Put(dbf, RecordAt(dbf, 5) + 10, "X");
  Put(dbf, RecordAt(dbf, 5) + 19, "      7a  ");
  // Data faults give status 1, and each damaged field is listed as data, file name, record and
  // field.
  ASSERT_EQ(Run("check " + ShellQuote(t), &out, &err), 1) << err;
  for (const char* fault : {"record 2 field NOTES", "record 3 field BORN", "record 3 field AMT", "record 4 field BORN",
                            "record 4 field AMT", "record 5 field OK", "record 5 field NOTES"})
    EXPECT_NE(out.find(std::string("data: ") + "hurt.dbf: " + fault), std::string::npos) << fault << "\n" << out;
  // Seven faults give exactly seven lines, so no ok line or other text is printed.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;

  // The dump writes every row, the memos it cannot read empty, one warning each.
  EXPECT_EQ(Run("dump " + ShellQuote(t), &out, &err), 1);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6) << out;
  EXPECT_NE(out.find("\n1,,r1,1.25,T,20240101,memo 1\n2,,r2,1.25,T,20240101,\n3,"), std::string::npos) << out;
  // Record 5's damaged OK byte dumps as F and its unreadable memo as an empty cell.
  EXPECT_NE(out.find("\n5,,r5,1.25,F,20240101,\n"), std::string::npos) << out;
  EXPECT_NE(err.find("record 2, field NOTES"), std::string::npos) << err;
  EXPECT_NE(err.find("record 5, field NOTES"), std::string::npos) << err;
  // Only the two unreadable memos warn on stderr. The damaged numbers and dates add no warning
  // lines.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}
