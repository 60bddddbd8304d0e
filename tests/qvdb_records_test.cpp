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
  std::string csv =
      "\xEF\xBB\xBFSurname,CCODE,amount,qty,date_in,active\n"
      "\"Smith, John\",A1,12.50,42,20240229,T\n"
      "M\xC3\xBCller,B2,-3.25,-7,,F\n"
      "\"Say \"\"hi\"\"\",C3,0,0,19991231,true\n";
  std::string out, err;
  ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv(csv)), &out, &err), 0) << err;
  EXPECT_EQ(out, "3\n");
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(out,
            "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n"
            "1,,A1,\"Smith, John\",12.50,42,20240229,T\n"
            "2,,B2,M\xC3\xBCller,-3.25,-7,,F\n"
            "3,,C3,\"Say \"\"hi\"\"\",0.00,0,19991231,T\n");
  // Stored in code page 850.
  auto bytes = qvtest::ReadFileBytes(Table() + ".dbf");
  std::string file(bytes.begin(), bytes.end());
  EXPECT_NE(file.find("M\x81ller"), std::string::npos);

  ASSERT_EQ(Run("set " + ShellQuote(Table()) + " 2 surname=Mayer qty=99", &out, &err), 0) << err;
  ASSERT_EQ(Run("delete " + ShellQuote(Table()) + " 1", &out, &err), 0) << err;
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

  ASSERT_EQ(Run("locate " + ShellQuote(Table()) + " surname,ccode c3 --nocase", &out, &err), 0) << err;
  EXPECT_EQ(out, "3\n");
  EXPECT_EQ(Run("locate " + ShellQuote(Table()) + " surname Nobody", &out, &err), 1);
  EXPECT_EQ(out, "");
  ASSERT_EQ(Run("eval " + ShellQuote(Table()) + " 'TRIM(SURNAME)+\"|\"' --record 2", &out, &err), 0) << err;
  EXPECT_EQ(out, "type: C width: 0 decimals: 0\n\"Mayer|\"\n");
  ASSERT_EQ(Run("eval " + ShellQuote(Table()) + " 'AMOUNT * 2'", &out, &err), 0) << err;
  EXPECT_EQ(out, "type: N width: 13 decimals: 2\n25\n-6.5\n0\n");
  ASSERT_EQ(Run("dump " + ShellQuote(Table()) + " --while 'AMOUNT > 0'", &out, &err), 0) << err;
  EXPECT_EQ(out, "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n1,,A1,\"Smith, John\",12.50,42,20240229,T\n");
  ASSERT_EQ(Run("eval - 'CTOD(\"02/29/2024\") + 1'", &out, &err), 0) << err;
  EXPECT_EQ(out, "type: D width: 8 decimals: 0\n20240301\n");
}

TEST_F(QvdbRecords, BadInputChangesNothing) {
  Create();
  std::string out, err;
  auto before = qvtest::ReadFileBytes(Table() + ".dbf");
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
    EXPECT_EQ(qvtest::ReadFileBytes(Table() + ".dbf"), before) << csv;
  }
  EXPECT_EQ(Run("set " + ShellQuote(Table()) + " 1 qty=1", &out, &err), 3);
  EXPECT_NE(err.find("Error # 212"), std::string::npos) << err;
  EXPECT_EQ(Run("set " + ShellQuote(Table()) + " 1 qty", &out, &err), 2);
  EXPECT_EQ(Run("eval " + ShellQuote(Table()) + " 'qty +'", &out, &err), 3);
  EXPECT_NE(err.find("Syntax error"), std::string::npos) << err;
}

TEST_F(QvdbRecords, DatesOutsideTheTwoDigitWindowKeepTheirCentury) {
  Create();
  std::string out, err;
  // Without --century the record image holds two-digit years: a date the
  // century window cannot give back is refused, not moved to another century.
  auto before = qvtest::ReadFileBytes(Table() + ".dbf");
  for (const char* options : {"", " --date-format 5"}) {
    EXPECT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv("ccode,date_in\nA1,19400101\n")) +
                      options,
                  &out, &err),
              3)
        << options;
    EXPECT_NE(err.find("century"), std::string::npos) << err;
    EXPECT_EQ(qvtest::ReadFileBytes(Table() + ".dbf"), before) << options;
  }
  std::string csv = "ccode,date_in\nA1,19400101\nB2,21500630\nC3,20240229\n";
  ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv(csv)) + " --century", &out, &err), 0)
      << err;
  before = qvtest::ReadFileBytes(Table() + ".dbf");
  EXPECT_EQ(Run("set " + ShellQuote(Table()) + " 3 date_in=18991231", &out, &err), 3);
  EXPECT_EQ(qvtest::ReadFileBytes(Table() + ".dbf"), before);
  ASSERT_EQ(Run("set " + ShellQuote(Table()) + " 3 date_in=20250101", &out, &err), 0) << err;
  ASSERT_EQ(Run("set " + ShellQuote(Table()) + " 2 date_in=18991231 --century", &out, &err), 0) << err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(out,
            "_recno,_deleted,CCODE,SURNAME,AMOUNT,QTY,DATE_IN,ACTIVE\n"
            "1,,A1,,0.00,0,19400101,F\n"
            "2,,B2,,0.00,0,18991231,F\n"
            "3,,C3,,0.00,0,20250101,F\n");
}

TEST_F(QvdbRecords, ManyDecimalsAreMeasuredAsWritten) {
  std::string out, err;
  ASSERT_EQ(Run("create " + ShellQuote(Table()) + " 'x, N, 22, 20' 'y, N, 6, 2'"), 0);
  auto before = qvtest::ReadFileBytes(Table() + ".dbf");
  // 10.5 with twenty decimals takes 23 characters.
  EXPECT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv("x\n10.5\n")), &out, &err), 3);
  EXPECT_EQ(qvtest::ReadFileBytes(Table() + ".dbf"), before);
  ASSERT_EQ(Run("import " + ShellQuote(Table()) + " " + ShellQuote(WriteCsv("x,y\n0.25,-0.001\n")), &out, &err), 0)
      << err;
  ASSERT_EQ(Run("dump " + ShellQuote(Table()), &out, &err), 0) << err;
  EXPECT_EQ(out, "_recno,_deleted,X,Y\n1,,0.25000000000000000000,0.00\n");
}

TEST_F(QvdbRecords, HundredThousandRowsRoundTripAndPythonAgrees) {
  Create();
  std::ostringstream csv;
  csv << "ccode,surname,amount,qty,date_in,active\n";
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
    ASSERT_EQ(b, expected);
  }
  EXPECT_EQ(rows, 100000);
  // Locate and eval answer on the whole table.
  ASSERT_EQ(Run("locate " + ShellQuote(Table()) + " ccode C99999 --exact", &out, &err), 1) << err;
  ASSERT_EQ(Run("locate " + ShellQuote(Table()) + " ccode C99999", &out, &err), 0) << err;
  EXPECT_EQ(out, "99999\n");
  ASSERT_EQ(Run("eval " + ShellQuote(Table()) + " 'qty > 99998'", &out, &err), 0) << err;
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
  EXPECT_EQ(out, "100000\nC100000 Name 0 100000 False\n");
}
