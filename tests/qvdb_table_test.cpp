// qvdb create and info, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

using qvtest::QvdbPath;
using qvtest::RunCommand;
using qvtest::ShellQuote;

TEST(QvdbTable, CreateAndInfo) {
  qvtest::ScratchDir dir;
  std::string t = dir.file("t");
  // Field specs are quoted for the shell: name, type, width, decimals.
  ASSERT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(t) + " 'name, C, 10, 0' 'amt, N, 5, 2'"), 0);
  auto b = qvtest::ReadFileBytes(t + ".dbf");
  // Header length is 32 bytes plus one 32-byte descriptor per field plus one terminator byte: 32 +
  // 2×32 + 1 = 97. With no records the file is one byte longer, 98.
  ASSERT_EQ(b.size(), 98u);
  // Byte 0 holds the version. Bytes 8 and 10 hold the low bytes of the header length and the
  // record length. The record length is 16 = 1 deletion flag + 10 + 5.
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[8], 97);
  EXPECT_EQ(b[10], 16);
  std::string out;
  ASSERT_EQ(RunCommand(QvdbPath() + " info " + ShellQuote(t), &out), 0);
  // The update date changes on every run, so only the text up to it is matched.
  EXPECT_NE(out.find("version: 0x03\nupdated: "), std::string::npos);
  // Field names come back upper-cased and in creation order.
  EXPECT_NE(out.find("records: 0\nheader_length: 97\nrecord_length: 16\nmemo: no\ncodepage: 0x02 (850)\n"
                     "field: NAME C 10 0\nfield: AMT N 5 2\n"),
            std::string::npos)
      << out;
  // Reading writes nothing.
  EXPECT_EQ(qvtest::ReadFileBytes(t + ".dbf"), b);
}

TEST(QvdbTable, Failures) {
  qvtest::ScratchDir dir;
  std::string out, err;
  // Status 3 marks a failure during the run. rfind at position 0 checks that stderr begins with
  // the error text.
  EXPECT_EQ(RunCommand(QvdbPath() + " info " + ShellQuote(dir.file("none")), &out, &err), 3);
  EXPECT_EQ(err.rfind("Error # 2 (File not found)\nFailure to open ", 0), 0u) << err;
  // An unknown field type fails with code 211 and leaves no .dbf behind.
  EXPECT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(dir.file("x")) + " 'a, Q, 3, 0'", &out, &err), 3);
  EXPECT_NE(err.find("Error # 211"), std::string::npos);
  EXPECT_FALSE(qvtest::ReadFileBytes(dir.file("x.dbf")).size());
  // A non-numeric width is an argument fault and gives status 2, as do the next two calls.
  EXPECT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(dir.file("x")) + " 'a, C, abc'", &out, &err), 2);
  EXPECT_EQ(RunCommand(QvdbPath() + " frobnicate x", &out, &err), 2);
  EXPECT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(dir.file("u")) + " 'n\xC3\xBC, C, 3, 0' --date-format 9", &out, &err), 2);
  // Help succeeds and names the commands, create among them.
  EXPECT_EQ(RunCommand(QvdbPath() + " --help", &out, &err), 0);
  EXPECT_NE(out.find("create"), std::string::npos);
}

TEST(QvdbTable, CreateRefusesAnExistingTableUnlessForced) {
  qvtest::ScratchDir dir;
  std::string t = dir.file("t");
  std::string out, err;
  // The memo field makes create write a .dbt beside the .dbf. The import then puts a memo in it,
  // so both files have content to compare.
  ASSERT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(t) + " 'name, C, 10, 0' 'notes, M, 10, 0'"), 0);
  std::ofstream(dir.file("in.csv")) << "name,notes\nA,a memo\n";
  ASSERT_EQ(RunCommand(QvdbPath() + " import " + ShellQuote(t) + " " + ShellQuote(dir.file("in.csv")), &out, &err), 0)
      << err;
  const auto dbf = qvtest::ReadFileBytes(t + ".dbf");
  const auto dbt = qvtest::ReadFileBytes(t + ".dbt");
  // Without --force, create on an existing table fails with status 3 and leaves both files byte
  // for byte as they were.
  EXPECT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(t) + " 'code, C, 3, 0'", &out, &err), 3);
  EXPECT_NE(err.find("already exists"), std::string::npos) << err;
  EXPECT_EQ(qvtest::ReadFileBytes(t + ".dbf"), dbf);
  EXPECT_EQ(qvtest::ReadFileBytes(t + ".dbt"), dbt);
  // Forced: a new empty table, and no old memo file left beside it.
  ASSERT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(t) + " 'code, C, 3, 0' --force", &out, &err), 0) << err;
  ASSERT_EQ(RunCommand(QvdbPath() + " info " + ShellQuote(t), &out, &err), 0) << err;
  EXPECT_NE(out.find("records: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("field: CODE C 3 0\n"), std::string::npos) << out;
  // Only the memo-less table remains; the old .dbt is removed as well.
  EXPECT_FALSE(std::filesystem::exists(t + ".dbt"));
}
