// qvdb import, dump, set, delete, recall, eval and locate, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

using qvtest::QvdbPath;
using qvtest::RunCommand;
using qvtest::ShellQuote;

namespace {

// Fixture for one table, clients, with fields of types C, C, N, N, D and L, made in a fresh
// scratch directory for each test.
class QvdbRecords : public ::testing::Test {
 protected:
  std::string Table() const { return dir_.file("clients"); }
  int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    return RunCommand(QvdbPath() + " " + args, out, err);
  }
  void Create() {
    ASSERT_EQ(Run("create " + ShellQuote(Table()) +
                  " 'ccode, C, 7, 0' 'surname, C, 20, 0' 'amount, N, 10, 2' 'qty, N, 6, 0' 'date_in, D, 8, 0' "
                  "'active, L, 1, 0'"),
              0);
  }
  // Every call overwrites the same in.csv, so each import reads only the latest text.
  std::string WriteCsv(const std::string& text) {
    std::string f = dir_.file("in.csv");
    std::ofstream(f, std::ios::binary) << text;
    return f;
  }
  qvtest::ScratchDir dir_;
};

}  // namespace

TEST_F(QvdbRecords, ImportDumpRoundTrip) {
  Create();
  // The header begins with a UTF-8 byte order mark and names the fields in another order and case;
  // the values include a quoted comma, doubled quotes, negative numbers, an empty date and a
  // logical given as true.
  std::string csv =
      "\xEF\xBB\xBFSurname,CCODE,amount,qty,date_in,active\n"
      "\"Smith, John\",A1,12.50,42,20240229,T\n"
      "M\xC3\xBCller,B2,-3.25,-7,,F\n"
      "\"Say \"\"hi\"\"\",C3,0,0,19991231,true\n";
  std::string out, err;
  ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv(csv)), &out, &err), 0) << err;
  EXPECT_EQ(out, "3\n");
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  // The dump uses the table's field order in upper case, pads AMOUNT to two decimals (0 becomes
  // 0.00), turns true into T and writes text back as UTF-8.
  EXPECT_EQ(out,
            "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n"
            "1,,A1,\"Smith, John\",12.50,42,20240229,T\n"
            "2,,B2,M\xC3\xBCller,-3.25,-7,,F\n"
            "3,,C3,\"Say \"\"hi\"\"\",0.00,0,19991231,T\n");
  // Stored in code page 850.
  auto bytes = qvtest::ReadFileBytes(Table() + ".dbf");
  std::string file(bytes.begin(), bytes.end());
  // The u with umlaut, two bytes in UTF-8, is stored as the single byte 0x81.
  EXPECT_NE(file.find("M\x81ller"), std::string::npos);

  ASSERT_EQ(Run("set " + ShellQuote(Table()) + " 2 surname=Mayer qty=99", &out, &err), 0) << err;
  ASSERT_EQ(Run("delete " + ShellQuote(Table()) + " 1", &out, &err), 0) << err;
  // Record 1 is deleted, so --hide-deleted leaves it out, while a plain dump still lists it with *
  // as its deletion mark.
  ASSERT_EQ(Run("dump " + ShellQuote(Table()) + " --hide-deleted", &out, &err), 0) << err;
  EXPECT_EQ(out,
            "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n"
            "2,,B2,Mayer,-3.25,99,,F\n"
            "3,,C3,\"Say \"\"hi\"\"\",0.00,0,19991231,T\n");
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_NE(out.find("1,*,A1,"), std::string::npos);
  ASSERT_EQ(Run("recall " + ShellQuote(Table()) + " 1", &out, &err), 0) << err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_NE(out.find("1,,A1,"), std::string::npos);

  // Two fields are named for the search; with --nocase the lowercase c3 still reaches record 3,
  // whose CCODE is C3.
  ASSERT_EQ(Run("locate " + ShellQuote(Table()) + " surname,ccode c3 --nocase", &out, &err), 0) << err;
  EXPECT_EQ(out, "3\n");
  // A failed locate exits 1 and prints nothing.
  EXPECT_EQ(Run("locate " + ShellQuote(Table()) + " surname Nobody", &out, &err), 1);
  EXPECT_EQ(out, "");
  ASSERT_EQ(Run("eval " + ShellQuote(Table()) + " 'TRIM(SURNAME)+\"|\"' --record 2", &out, &err), 0) << err;
  // Each eval answer starts with a line giving the result's type, width and decimals; a trimmed
  // text reports width 0.
  EXPECT_EQ(out, "type: C width: 0 decimals: 0\n\"Mayer|\"\n");
  ASSERT_EQ(Run("eval " + ShellQuote(Table()) + " 'AMOUNT * 2'", &out, &err), 0) << err;
  // Doubling an N(10,2) field is reported 13 wide with 2 decimals, while the values print without
  // trailing zeros: 12.50 gives 25 and -3.25 gives -6.5.
  EXPECT_EQ(out, "type: N width: 13 decimals: 2\n25\n-6.5\n0\n");
  // Only record 1 has a positive amount; records 2 and 3 (-3.25 and 0.00) are left out.
  ASSERT_EQ(Run("dump " + ShellQuote(Table()) + " --while 'AMOUNT > 0'", &out, &err), 0) << err;
  EXPECT_EQ(out, "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n1,,A1,\"Smith, John\",12.50,42,20240229,T\n");
  // With - in place of a table the expression is evaluated once on its own; the day after 29
  // February 2024 is 1 March.
  ASSERT_EQ(Run("eval - 'CTOD(\"02/29/2024\") + 1'", &out, &err), 0) << err;
  EXPECT_EQ(out, "type: D width: 8 decimals: 0\n20240301\n");
}

TEST_F(QvdbRecords, BadInputChangesNothing) {
  Create();
  std::string out, err;
  auto before = qvtest::ReadFileBytes(Table() + ".dbf");
  // Each text breaks the import in a different way, two of them only in the second row, after a
  // valid one.
  const char* bad[] = {
      "ccode,nosuch\nA1,x\n",                           // unknown field
      "ccode,qty\nA1,1\nB2,abc\n",                      // not a number in the last row
      "ccode,qty\nA1,1\nB2,1234567\n",                  // too wide
      "ccode,date_in\nA1,20240230\n",                   // impossible date
      "ccode,surname\nA1,\xE2\x82\xAC uro\n",           // euro sign: not in code page 850
      "ccode,surname\nA1,123456789012345678901\n",      // longer than the field
      "ccode,surname\nA1\n",                            // too few values
      "ccode,surname\n\"A1,x\n",                        // unterminated quote
  };
  for (const char* csv : bad) {
    EXPECT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv(csv)), &out, &err), 3) << csv;
    EXPECT_NE(err.find("Error # "), std::string::npos) << csv;
    // The .dbf must match its earlier bytes, so no row before the bad one is kept.
    EXPECT_EQ(qvtest::ReadFileBytes(Table() + ".dbf"), before) << csv;
  }
  // The table is still empty after the rejected imports, so record 1 is out of range (error 212).
  EXPECT_EQ(Run("set " + ShellQuote(Table()) + " 1 qty=1", &out, &err), 3);
  EXPECT_NE(err.find("Error # 212"), std::string::npos) << err;
  // An assignment with no = gives exit status 2, unlike the status 3 of the errors above.
  EXPECT_EQ(Run("set " + ShellQuote(Table()) + " 1 qty", &out, &err), 2);
  EXPECT_EQ(Run("eval " + ShellQuote(Table()) + " 'qty +'", &out, &err), 3);
  EXPECT_NE(err.find("Syntax error"), std::string::npos) << err;
}

TEST_F(QvdbRecords, DatesAreStoredExactlyWhateverTheWindowAndLayout) {
  Create();
  std::string out, err;
  // The index on DTOS(date_in) is passed to every later import and set, and check tests it against
  // the records at the end.
  ASSERT_EQ(Run("index " + ShellQuote(Table()) + " " + ShellQuote(dir_.file("d.ndx")) + " 'DTOS(date_in)'", &out, &err),
            0)
      << err;
  const std::string index = " --index " + ShellQuote(dir_.file("d.ndx"));
  // Neither the two-digit window nor the date layout changes what is stored.
  for (const char* options : {"", " --date-format 5", " --date-format 1 --century"}) {
    std::string csv = "ccode,date_in\nA1,19180904\nB2,21500630\n";
    ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv(csv)) + options + index, &out, &err), 0)
        << options << err;
  }
  ASSERT_EQ(Run("set " + ShellQuote(Table()) + " 2 date_in=17760704" + index, &out, &err), 0) << err;
  // Record 3 becomes year 1, stored as 00010101, even with a date layout given.
  ASSERT_EQ(Run("set " + ShellQuote(Table()) + " 3 date_in=00010101 ccode=Z9 --date-format 2" + index, &out, &err), 0)
      << err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(out,
            "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n"
            "1,,A1,,0.00,0,19180904,F\n"
            "2,,B2,,0.00,0,17760704,F\n"
            "3,,Z9,,0.00,0,00010101,F\n"
            "4,,B2,,0.00,0,21500630,F\n"
            "5,,A1,,0.00,0,19180904,F\n"
            "6,,B2,,0.00,0,21500630,F\n");
  // check must find the index in step with all six records after the imports and sets.
  ASSERT_EQ(Run("check " + ShellQuote(Table()) + index, &out, &err), 0) << out << err;
  // The date options change only how expressions show dates.
  ASSERT_EQ(Run("eval " + ShellQuote(Table()) + " 'DTOC(date_in)' --record 2 --date-format 2", &out, &err), 0) << err;
  // The type line is cut off; in layout 2 record 2's 17760704 shows as 04/07/76, day first with a
  // two-digit year.
  EXPECT_EQ(out.substr(out.find('\n')), "\n\"04/07/76\"\n");
}

TEST_F(QvdbRecords, BlanksSurviveDumpAndImport) {
  Create();
  std::string out, err;
  // Values carry leading and trailing blanks, one of them quoted; the numbers 42 and 7 are padded
  // on either side.
  std::string csv = "ccode,surname,qty\n  A1,  lead and trail  , 42\n\"  B2\", x,7 \n";
  ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv(csv)), &out, &err), 0) << err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  const std::string expected =
      "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n"
      "1,,  A1,  lead and trail,0.00,42,,F\n"
      "2,,  B2, x,0.00,7,,F\n";
  // Leading blanks of text survive while trailing ones are gone, and the padded numbers come back
  // as plain 42 and 7.
  EXPECT_EQ(out, expected);
  // The dump imported into an empty copy gives the same dump.
  const std::string dumped = WriteCsv(out);
  std::string copy = dir_.file("copy");
  ASSERT_EQ(Run("create " + ShellQuote(copy) +
                " 'ccode, C, 7, 0' 'surname, C, 20, 0' 'amount, N, 10, 2' 'qty, N, 6, 0' 'date_in, D, 8, 0' "
                "'active, L, 1, 0'"),
            0);
  // Importing the dump into a fresh copy must give the same dump, so the leading blanks make the
  // round trip.
  ASSERT_EQ(Run("import " + ShellQuote(copy) + " " + ShellQuote(dumped), &out, &err), 0) << err;
  ASSERT_EQ(Run("dump " + ShellQuote(copy), &out, &err), 0) << err;
  EXPECT_EQ(out, expected);
}

TEST_F(QvdbRecords, AnImportStoppedPartWaySaysHowFarItCame) {
  Create();
  std::string csv = "ccode,surname\n";
  for (int i = 1; i <= 400; ++i) csv += "C" + std::to_string(i) + ",Name\n";
  std::string out, err;
  // The file may not grow past 8 KB (512-byte blocks); the signal is
  // ignored so that the write fails instead.
  EXPECT_EQ(RunCommand("trap '' XFSZ; ulimit -f 16; " + QvdbPath() + " import " + ShellQuote(Table()) + " " +
                           ShellQuote(WriteCsv(csv)),
                       &out, &err),
            3);
  // The rows written before the failure stay in the table; info reports how many.
  ASSERT_EQ(Run("info " + ShellQuote(Table()), &out), 0);
  const size_t at = out.find("records: ");
  ASSERT_NE(at, std::string::npos);
  const int count = std::stoi(out.substr(at + 9));
  // Each record takes 53 bytes, a deletion byte plus the field widths, so about 150 fit in 8 KB,
  // well between these bounds.
  EXPECT_GT(count, 100);
  EXPECT_LT(count, 400);
  // The message counts the header as row 1, so with 150 rows appended the failing row is reported
  // as row 152.
  EXPECT_NE(err.find(std::to_string(count) + " rows were appended; row " + std::to_string(count + 2)),
            std::string::npos)
      << err;
}

TEST_F(QvdbRecords, ManyDecimalsAreMeasuredAsWritten) {
  std::string out, err;
  ASSERT_EQ(Run("create " + ShellQuote(Table()) + " 'x, N, 22, 20' 'y, N, 6, 2'"), 0);
  auto before = qvtest::ReadFileBytes(Table() + ".dbf");
  // 10.5 with twenty decimals takes 23 characters.
  EXPECT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv("x\n10.5\n")), &out, &err), 3);
  EXPECT_EQ(qvtest::ReadFileBytes(Table() + ".dbf"), before);
  // 0.25 with twenty decimals takes 22 characters, exactly X's width, and -0.001 rounds to two
  // decimals, shown as 0.00 with no sign.
  ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv("x,y\n0.25,-0.001\n")), &out, &err), 0)
      << err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(out, "_recno,_deleted,X,Y\n1,,0.25000000000000000000,0.00\n");
}

TEST_F(QvdbRecords, HundredThousandRowsRoundTripAndPythonAgrees) {
  Create();
  std::ostringstream csv;
  csv << "ccode,surname,amount,qty,date_in,active\n";
  // Each row is written just as dump shows it: two-digit cents, a zero-padded month and a day of
  // 10 to 18; i = 1 gives C1,Name 7919,1.01,1,20240211,T.
  for (int i = 1; i <= 100000; ++i)
    csv << "C" << i << ",Name " << (i * 7919 % 100000) << "," << (i % 1000) << "." << (i % 100 < 10 ? "0" : "")
        << (i % 100) << "," << (i % 999999) << ",2024" << (i % 12 < 9 ? "0" : "") << (i % 12 + 1) << "1" << (i % 9)
        << "," << (i % 2 ? "T" : "F") << "\n";
  std::string out, err;
  ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv(csv.str())), &out, &err), 0) << err;
  EXPECT_EQ(out, "100000\n");
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  // The dump gives back the input, row by row, after the record number and
  // the deletion mark.
  std::istringstream in(csv.str()), dumped(out);
  std::string a, b;
  std::getline(in, a);
  std::getline(dumped, b);
  int rows = 0;
  while (std::getline(in, a) && std::getline(dumped, b)) {
    ++rows;
    std::string expected = std::to_string(rows) + ",," + a;
    // ASSERT stops at the first differing row instead of reporting up to 100,000 failures.
    ASSERT_EQ(b, expected);
  }
  // The count catches a dump that ends before the input does.
  EXPECT_EQ(rows, 100000);
  // Locate and eval answer on the whole table.
  ASSERT_EQ(Run("locate " + ShellQuote(Table()) + " ccode C99999 --exact", &out, &err), 1) << err;
  // Without --exact, C99999 is found on record 99999, its own row.
  ASSERT_EQ(Run("locate " + ShellQuote(Table()) + " ccode C99999", &out, &err), 0) << err;
  EXPECT_EQ(out, "99999\n");
  ASSERT_EQ(Run("eval " + ShellQuote(Table()) + " 'qty > 99998'", &out, &err), 0) << err;
  // Only qty 99999 and 100000 pass; the type line has no capital T, so the count is of true
  // answers.
  EXPECT_EQ(std::count(out.begin(), out.end(), 'T'), 2);
  std::string script = dir_.file("check.py");
  std::ofstream(script) << "import dbf\n"
                           "t = dbf.Table(" << ShellQuote(Table() + ".dbf") << ", codepage='cp850')\n"
                           "t.open()\n"
                           "print(len(t))\n"
                           "r = t[99999]\n"
                           "print(r.ccode.strip(), r.surname.strip(), r.qty, r.active)\n"
                           "t.close()\n";
  ASSERT_EQ(RunCommand(qvtest::SystemPython() + " " + ShellQuote(script), &out, &err), 0) << err;
  // Python indexes from 0, so t[99999] is record 100000: Name 0 because 100000 * 7919 is a
  // multiple of 100000, and active false because 100000 is even.
  EXPECT_EQ(out, "100000\nC100000 Name 0 100000 False\n");
}
