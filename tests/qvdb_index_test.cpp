// qvdb index, seek and dump --index on a table of 100,000 records.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "composed/startup.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_search.h"
#include "support/test_support.h"

using namespace qv;
using qvtest::QvdbPath;
using qvtest::RunCommand;
using qvtest::ShellQuote;

namespace {

// Because 7919 shares no factor with 100000, i from 1 to 100000 gives 100000 distinct keys, each
// seven characters long to fit CCODE C(7); i = 1 gives K107919 and i = 100000 gives K100000.
std::string Code(int i) {
  // Keys in an order unlike the record order.
  return "K" + std::to_string((i * 7919) % 100000 + 100000);
}

}  // namespace

TEST(QvdbIndex, IndexThenSeekFindsEveryKey) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  StartEngine();
  std::string table = dir.file("big.dbf");
  DbfControlBlock cb;
  CreateDBF(cb, table, {{"ccode", 'C', 7, 0}, {"amt", 'N', 9, 2}});
  Select(1);
  USE(table + " EXCLUSIVE");
  ASSERT_EQ(ErrorCode, 0) << errors.take();
  const int n = 100000;
  for (int i = 1; i <= n; ++i) {
    ClearRecord();
    SetString(1, Code(i));
    // Amounts repeat every 5000 records and top out at 4999 / 4.0 = 1249.75, first reached on
    // record 4999, which the amt seek below relies on.
    SetNumber(2, (i % 5000) / 4.0);
    Append();
  }
  ASSERT_EQ(ErrorCode, 0) << errors.take();
  CloseAllAreas();

  std::string out, err;
  ASSERT_EQ(RunCommand(QvdbPath() + " index " + ShellQuote(table) + " bycode.ndx CCODE", &out, &err), 0) << err;
  // The index command prints the key's type and length; the numeric key is reported as N 8 though
  // AMT is nine wide.
  EXPECT_EQ(out, "C 7\n");
  ASSERT_EQ(RunCommand(QvdbPath() + " index " + ShellQuote(table) + " byamt.ndx amt", &out, &err), 0) << err;
  EXPECT_EQ(out, "N 8\n");

  // Every key is found, on its own record.
  Select(1);
  USE(table);
  SetIndexTo(dir.file("bycode.ndx"), KeyMaker(), 1);
  ASSERT_EQ(ErrorCode, 0) << errors.take();
  int missing = 0;
  for (int i = 1; i <= n; ++i) {
    // Keys are unique, so each exact find must land on the record that wrote it; a miss or a wrong
    // record is counted.
    if (!FindExact(Code(i)) || RecNo() != i) ++missing;
  }
  EXPECT_EQ(missing, 0);
  // Every key starts with K1, so K0 matches none and the failed find leaves the area at end of
  // file.
  EXPECT_FALSE(Find("K0"));
  EXPECT_TRUE(dEOF());
  CloseAllAreas();

  // And through the tool, for a sample of keys.
  std::mt19937 rng(7);
  for (int k = 0; k < 40; ++k) {
    int i = 1 + static_cast<int>(rng() % n);
    ASSERT_EQ(RunCommand(QvdbPath() + " seek " + ShellQuote(table) + " bycode.ndx " + Code(i) + " --exact", &out, &err),
              0)
        << err;
    EXPECT_EQ(out, std::to_string(i) + "\n");
  }
  // No key begins with K2, so the seek fails with exit status 1 and says not found.
  EXPECT_EQ(RunCommand(QvdbPath() + " seek " + ShellQuote(table) + " bycode.ndx K2", &out, &err), 1);
  EXPECT_EQ(out, "not found\n");
  // Records 4999, 9999 and every 5000th after that hold 1249.75; the lowest of them is expected.
  ASSERT_EQ(RunCommand(QvdbPath() + " seek " + ShellQuote(table) + " byamt.ndx 1249.75", &out, &err), 0) << err;
  EXPECT_EQ(out, "4999\n");

  // dump --index walks the keys in order.
  ASSERT_EQ(RunCommand(QvdbPath() + " dump " + ShellQuote(table) + " --index bycode.ndx", &out, &err), 0) << err;
  std::istringstream lines(out);
  std::string line, prev;
  std::getline(lines, line);
  int rows = 0;
  while (std::getline(lines, line)) {
    // Each row starts with the record number and an empty deletion mark, so the seven-character
    // key follows the first two commas; the header line was read off above.
    std::string key = line.substr(line.find(",,") + 2, 7);
    // Strict order holds because keys are unique, and the empty starting prev sorts before any
    // key.
    ASSERT_LT(prev, key);
    prev = key;
    ++rows;
  }
  EXPECT_EQ(rows, n);
}

TEST(QvdbIndex, SeekDateOutsideTheTwoDigitWindow) {
  qvtest::ScratchDir dir;
  std::string table = dir.file("days");
  std::string csv = dir.file("days.csv");
  std::string ndx = dir.file("days.ndx");
  {
    std::ofstream(csv, std::ios::binary) << "d\n19400101\n20240229\n";
  }
  std::string out, err;
  ASSERT_EQ(RunCommand(QvdbPath() + " create " + ShellQuote(table) + " 'd, D, 8, 0'", &out, &err), 0) << err;
  ASSERT_EQ(RunCommand(QvdbPath() + " import " + ShellQuote(table) + " " + ShellQuote(csv) + " --century", &out, &err),
            0)
      << err;
  ASSERT_EQ(RunCommand(QvdbPath() + " index " + ShellQuote(table) + " " + ShellQuote(ndx) + " d", &out, &err), 0)
      << err;
  // Each date is given in eight-digit form and must reach the same record whatever the layout or
  // century option, for 1940 as for a leap day.
  for (const char* options : {"", " --date-format 5", " --century"}) {
    EXPECT_EQ(RunCommand(QvdbPath() + " seek " + ShellQuote(table) + " " + ShellQuote(ndx) + " 19400101" + options,
                         &out, &err),
              0)
        << options << err;
    EXPECT_EQ(out, "1\n") << options;
    EXPECT_EQ(RunCommand(QvdbPath() + " seek " + ShellQuote(table) + " " + ShellQuote(ndx) + " 20240229" + options,
                         &out, &err),
              0)
        << options << err;
    EXPECT_EQ(out, "2\n") << options;
  }
}
