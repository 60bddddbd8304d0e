// qvdb demo: the demo office reads in dbfread, passes qvdb check with its
// indexes, holds what the window needs to show, and is the same every time.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"

using qvtest::QvdbPath;
using qvtest::RunCommand;
using qvtest::ShellQuote;

namespace {

// Writes the script to check.py in the scratch directory and runs it with the system Python. It
// expects exit 0 and returns the script's stdout. Each call overwrites the same check.py.
std::string Python(const qvtest::ScratchDir& dir, const std::string& script) {
  std::string file = dir.file("check.py");
  std::ofstream(file) << script;
  std::string out, err;
  EXPECT_EQ(RunCommand(qvtest::SystemPython() + " " + ShellQuote(file), &out, &err), 0) << err;
  return out;
}

}  // namespace

TEST(QvdbDemo, ASmallOfficeIsCompleteAndReadsElsewhere) {
  qvtest::ScratchDir dir;
  const std::string office = dir.file("office/data");
  std::string out, err;
  // Builds an office of 40 clients, which the expected output below depends on.
  ASSERT_EQ(RunCommand(QvdbPath() + " demo " + ShellQuote(office) + " --clients 40", &out, &err), 0) << err;

  // Each table with its indexes passes the check.
  const std::pair<const char*, const char*> tables[] = {{"mastcomb", "mastcomb.ndx byname.ndx"},
                                                        {"mastrans", "mastrans.ndx"},
                                                        {"deeds", "deed.ndx"}};
  // Each table is checked together with every index listed for it.
  for (const auto& [table, indexes] : tables) {
    std::string args = " check " + ShellQuote(office + "/" + table);
    std::string list = indexes;
    // Splits the space-separated index list. For "mastcomb.ndx byname.ndx", the first pass takes
    // 0..12 and sets at to 13. On the second pass find returns npos, so end becomes the size,
    // "byname.ndx" is taken, and at passes the end, which stops the loop.
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      args += " --index " + ShellQuote(office + "/" + list.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(RunCommand(QvdbPath() + args, &out, &err), 0) << table << out << err;
  }

  // dbfread reads every table; what the window shows is there.
  std::string result = Python(dir,
      "import dbfread\n"
      "d = " + ShellQuote(office) + "\n"
      "def load(name):\n"
      "    t = dbfread.DBF(d + '/' + name + '.dbf', encoding='cp850', load=True)\n"
      "    return t, t.records + t.deleted\n"
      "grids = {\n"
      "  'mastcomb': 'CCODE SURNAME CRISNAME STREETNO SUBURB STATE POSTCD CLIENTCODE OCCUPAT SALUTAT NEXTKIN '\n"
      "              'LASTWILL DATE_BIRTH PHONE_WORK PHONE_HOME DEEDSIN DEEDSOUT COMMENTS NOTIFIED FEB92LET '\n"
      "              'NTFY_DATE ADDR_TRUE NEWCODE',\n"
      "  'mastrans': 'CCODE FILENO SOLR NATURE OSOLLIJ OSOLCODE OSOLREF OTRUBAL TRUBAL TRURDATE TRUPDATE '\n"
      "              'OPOFFBAL OFFBAL DISBAL ACCDATE DATE_OPEN DATE_CLOSE CLIENTCODE',\n"
      "  'deeds': 'CCODE PKTNO PKTSUFFIX CATEGORY SHORTDESCR LONGDESCR DATE_IN DATE_OUT OUT_TO'}\n"
      "codes = {}\n"
      "for name, fields in grids.items():\n"
      "    t, rows = load(name)\n"
      "    missing = [f for f in fields.split() if f not in t.field_names]\n"
      "    order = [r['CCODE'] for r in rows]\n"
      "    codes[name] = set(order)\n"
      "    print(name, len(t.deleted), missing, order != sorted(order))\n"
      "c, rows = load('mastcomb')\n"
      "print(''.join(sorted(set(f.type for f in c.fields))))\n"
      "print(max(len(x) for x in codes['mastcomb']) < 7, min(len(x) for x in codes['mastcomb']))\n"
      "print(len(codes['mastcomb'] - codes['mastrans']), len(codes['mastcomb'] - codes['deeds']))\n"
      "text = ' '.join(r['SURNAME'] + ' ' + r['CRISNAME'] for r in rows)\n"
      "print(any(ch in text for ch in '\\u00fc\\u00e9\\u00f1\\u00f6'), len(rows),\n"
      "      any(r['COMMENTS'] for r in rows), any(r['NTFY_DATE'] for r in rows))\n");
  // The first three lines say that each table has one deleted record, lacks no grid field, and is
  // not stored in CCODE order. Then mastcomb uses field types C, D, L, M and N. Its codes are
  // under 7 characters and at least 3. One client has no matter and one has no deed. Names hold at
  // least one of the accented letters, 40 rows count the deleted one, and some comments and notify
  // dates are set.
  EXPECT_EQ(result,
            "mastcomb 1 [] True\n"
            "mastrans 1 [] True\n"
            "deeds 1 [] True\n"
            "CDLMN\n"
            "True 3\n"
            "1 1\n"
            "True 40 True True\n");

  // The same count gives the same tables.
  const std::string again = dir.file("again");
  // A second office built with the same count must dump identically to the first.
  ASSERT_EQ(RunCommand(QvdbPath() + " demo " + ShellQuote(again) + " --clients 40", &out, &err), 0) << err;
  for (const char* table : {"mastcomb", "mastrans", "deeds"}) {
    std::string first, second;
    // The dumps are compared instead of the raw files.
    ASSERT_EQ(RunCommand(QvdbPath() + " dump " + ShellQuote(office + "/" + table), &first), 0);
    ASSERT_EQ(RunCommand(QvdbPath() + " dump " + ShellQuote(again + "/" + table), &second), 0);
    EXPECT_EQ(first, second) << table;
  }
  // An office that is there is not overwritten without --force.
  EXPECT_EQ(RunCommand(QvdbPath() + " demo " + ShellQuote(again) + " --clients 4", &out, &err), 3);
  // --force lets the 4-client office replace the existing 40-client one.
  ASSERT_EQ(RunCommand(QvdbPath() + " demo " + ShellQuote(again) + " --clients 4 --force", &out, &err), 0) << err;
  ASSERT_EQ(RunCommand(QvdbPath() + " info " + ShellQuote(again + "/mastcomb"), &out, &err), 0) << err;
  // The info output shows that the table really was rebuilt with 4 records.
  EXPECT_NE(out.find("records: 4\n"), std::string::npos) << out;
}

TEST(QvdbDemo, TooManyClientsAreRefusedBeforeAnythingIsWritten) {
  qvtest::ScratchDir dir;
  // More clients than seven-character codes can tell apart, and more than the matters table
  // can hold below the offset where record locks begin.
  for (const char* count : {"175742425", "2000000"}) {
    const std::string office = dir.file(std::string("office") + count);
    std::string out, err;
    // Exit 2 is the refusal. err must explain it.
    EXPECT_EQ(RunCommand(QvdbPath() + " demo " + ShellQuote(office) + " --clients " + count, &out, &err), 2)
        << count << err;
    EXPECT_FALSE(err.empty()) << count;
    // `test -e` exits 1 when the path is absent, which proves the office directory was never
    // created.
    EXPECT_EQ(RunCommand("test -e " + ShellQuote(office)), 1) << count << " made " << office;
  }
}
