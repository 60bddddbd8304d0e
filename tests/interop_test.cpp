// Tables written here are read by Debian's python3-dbf, and tables written
// by it open here with the same values.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/dbf_file.h"
#include "engine/runtime.h"
#include "support/test_support.h"

using namespace qv;

namespace {

// Writes the script into a fresh scratch folder, runs it with the system Python and returns what
// it printed. A nonzero status fails the check and shows stderr, but the output is still returned,
// and the status is also passed back through status when asked for.
std::string RunPython(const std::string& script, int* status = nullptr) {
  qvtest::ScratchDir dir;
  std::string file = dir.file("script.py");
  std::ofstream(file) << script;
  std::string out, err;
  int rc = qvtest::RunCommand(qvtest::SystemPython() + " " + qvtest::ShellQuote(file), &out, &err);
  if (status) *status = rc;
  EXPECT_EQ(rc, 0) << err;
  return out;
}

}  // namespace

TEST(Interop, PythonDbfReadsOurTable) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  CreateDBF(cb, dir.file("ours.dbf"),
            {{"name", 'C', 12, 0}, {"amount", 'N', 9, 2}, {"qty", 'N', 6, 0}, {"born", 'D', 8, 0}, {"ok", 'L', 1, 0}});
  ASSERT_EQ(ErrorCode, 0);
  cb.fileName = dir.file("ours.dbf");
  CurrentFileMode = 66;
  OpenDbf(cb);
  ASSERT_EQ(ErrorCode, 0);
  // Builds a raw record: the flag, the name padded to 12, then the fixed-width texts. That makes
  // 1+12+9+6+8+1 = 37 bytes, which must equal recordLength.
  auto row = [](const char* del, const std::string& name, const char* amount, const char* qty, const char* born,
                char ok) {
    std::string n = name;
    n.resize(12, ' ');
    return std::string(del) + n + amount + qty + born + ok;
  };
  // The second row has a blank date and F; the third is marked deleted and has '?' as its logical.
  // The expected output below shows these read back as None, False and None.
  std::string rows[] = {row(" ", "Smith", "    12.50", "    42", "20240229", 'T'),
                        row(" ", "M\xFCller", "    -3.25", "    -7", "        ", 'F'),
                        row("*", "Deleted", "     0.00", "     0", "19991231", '?')};
  for (const std::string& r : rows) {
    ASSERT_EQ(r.size(), cb.recordLength);
    std::memcpy(cb.recordBuffer.data(), r.data(), cb.recordLength);
    ASSERT_TRUE(AppendDbfRecord(cb));
  }
  CloseDbf(cb);
  ASSERT_EQ(ErrorCode, 0);
  std::string out = RunPython(
      "import dbf, datetime\n"
      "t = dbf.Table(" + qvtest::ShellQuote(dir.file("ours.dbf")) + ", codepage='cp850')\n"
      "t.open()\n"
      "print(len(t), t.last_update == datetime.date.today())\n"
      "print(t.structure())\n"
      "for r in t:\n"
      "    print(repr(r.name.rstrip()), r.amount, r.qty, r.born, r.ok, dbf.is_deleted(r))\n"
      "t.close()\n");
  // Python prints the numbers as floats, so "    12.50" becomes 12.5. The first line also expects
  // the header's update date to be today.
  EXPECT_EQ(out,
            "3 True\n"
            "['name C(12)', 'amount N(9,2)', 'qty N(6,0)', 'born D', 'ok L']\n"
            "'Smith' 12.5 42 2024-02-29 True False\n"
            "'M\xC3\xBCller' -3.25 -7 None False False\n"
            "'Deleted' 0.0 0 1999-12-31 None True\n");
  // dbfread agrees on the same file.
  out = RunPython("import dbfread\n"
                  "for r in dbfread.DBF(" + qvtest::ShellQuote(dir.file("ours.dbf")) +
                  ", encoding='cp850'):\n"
                  "    print(r['NAME'], r['AMOUNT'], r['QTY'], r['BORN'])\n");
  // dbfread skips the deleted record, so only two lines are expected.
  EXPECT_EQ(out, "Smith 12.5 42 2024-02-29\nM\xC3\xBCller -3.25 -7 None\n");
}

TEST(Interop, WeReadPythonDbfTable) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  std::string path = dir.file("theirs.dbf");
  RunPython("import dbf, datetime\n"
            "t = dbf.Table(" + qvtest::ShellQuote(path) +
            ", 'name C(10); amt N(7,2); qty N(5,0); born D; ok L', dbf_type='db3', codepage='cp850')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('Smith', 12.5, 42, datetime.date(2024,2,29), True))\n"
            "t.append(('M\\u00fcller', -3.25, -7, None, False))\n"
            "t.close()\n");
  DbfControlBlock cb;
  cb.fileName = path;
  // The file is opened in mode 64, and the mode is set back to 66 straight afterwards, the value
  // the other test opens with.
  CurrentFileMode = 64;
  OpenDbf(cb);
  CurrentFileMode = 66;
  ASSERT_EQ(ErrorCode, 0) << errors.take();
  ASSERT_EQ(cb.recordCount, 2);
  ASSERT_EQ(cb.fields.size(), 5u);
  // The field names come back in upper case: "amt" is read as "AMT".
  EXPECT_EQ(cb.fields[1].name, "AMT");
  EXPECT_EQ(cb.fields[1].length, 7);
  EXPECT_EQ(cb.fields[1].decimals, 2);
  ASSERT_TRUE(GetDbfRecord(cb, 1));
  // The flag, the name padded to 10, "  12.50" right-aligned in 7, "   42" in 5, the date, then T:
  // 32 bytes.
  EXPECT_EQ(std::string(cb.recordBuffer.begin(), cb.recordBuffer.end()), " Smith       12.50   4220240229T");
  ASSERT_TRUE(GetDbfRecord(cb, 2));
  std::string rec(cb.recordBuffer.begin(), cb.recordBuffer.end());
  EXPECT_EQ(rec.substr(0, 11), " M\xFCller    ");
  // The 12 bytes from offset 11 span the amt field (7) and the qty field (5).
  EXPECT_EQ(rec.substr(11, 12), "  -3.25   -7");
  CloseDbf(cb);
}
