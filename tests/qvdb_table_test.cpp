// qvdb create and info, end to end.
#include <gtest/gtest.h>

#include "support/test_support.h"

using qvtest::QvdbPath;
using qvtest::RunCommand;
using qvtest::ShellQuote;

TEST(QvdbTable, CreateAndInfo) {
  qvtest::ScratchDir dir;
  std::string t = dir.file("t");
  ASSERT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(t) + " 'name, C, 10, 0' 'amt, N, 5, 2'"), 0);
  auto b = qvtest::ReadFileBytes(t + ".dbf");
  ASSERT_EQ(b.size(), 98u);
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[8], 97);
  EXPECT_EQ(b[10], 16);
  std::string out;
  ASSERT_EQ(RunCommand(QvdbPath() + " info " + ShellQuote(t), &out), 0);
  EXPECT_NE(out.find("version: 0x03\nupdated: "), std::string::npos);
  EXPECT_NE(out.find("records: 0\nheader_length: 97\nrecord_length: 16\nmemo: no\n"
                     "field: NAME C 10 0\nfield: AMT N 5 2\n"),
            std::string::npos)
      << out;
  // Reading writes nothing.
  EXPECT_EQ(qvtest::ReadFileBytes(t + ".dbf"), b);
}

TEST(QvdbTable, Failures) {
  qvtest::ScratchDir dir;
  std::string out, err;
  EXPECT_EQ(RunCommand(QvdbPath() + " info " + ShellQuote(dir.file("none")), &out, &err), 3);
  EXPECT_EQ(err.rfind("Error # 2 (File not found)\nFailure to open ", 0), 0u) << err;
  EXPECT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(dir.file("x")) + " 'a, Q, 3, 0'", &out, &err), 3);
  EXPECT_NE(err.find("Error # 211"), std::string::npos);
  EXPECT_FALSE(qvtest::ReadFileBytes(dir.file("x.dbf")).size());
  EXPECT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(dir.file("x")) + " 'a, C, abc'", &out, &err), 2);
  EXPECT_EQ(RunCommand(QvdbPath() + " frobnicate x", &out, &err), 2);
  EXPECT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(dir.file("u")) + " 'n\xC3\xBC, C, 3, 0' --date-format 9", &out, &err), 2);
  EXPECT_EQ(RunCommand(QvdbPath() + " --help", &out, &err), 0);
  EXPECT_NE(out.find("create"), std::string::npos);
}
