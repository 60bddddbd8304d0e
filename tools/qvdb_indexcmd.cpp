// qvdb commands on indexes: index, seek (and the --index option of every
// command, opened with the table).
#include <iostream>
#include <memory>

#include "engine/dates.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_search.h"
#include "tools/qvdb.h"

namespace qvdb {

// Opens each --index in the order given, at slots 1, 2 and so on; the first one becomes the
// controlling order and the table moves to its top. With no names, the order and the position are
// left untouched.
void OpenIndexes() {
  int slot = 1;
  for (const std::string& name : Options().indexes) {
    qv::SetIndexTo(FromUtf8(name, "--index"), qv::KeyMaker(), slot++);
    CheckEngine();
  }
  if (slot > 1) {
    qv::Set_Order_To(1);
    CheckEngine();
    qv::GoTop();
    CheckEngine();
  }
}

namespace {

struct IndexArgs {
  std::string table, file, expr;
  bool unique = false, descending = false, soundex = false;
};

void RunIndex(const IndexArgs& a) {
  OpenTable(a.table, false);
  std::string name = FromUtf8(a.file, "the index name");
  std::string words;
  // The flags become words after the index name, e.g. --unique --descending turns "name" into
  // "name UNIQUE DESCENDING" for Index_On.
  if (a.unique) words += " UNIQUE";
  if (a.descending) words += " DESCENDING";
  if (a.soundex) words += " SOUNDEX";
  auto progress = std::make_shared<Progress>("index", 100);
  auto calls = std::make_shared<size_t>(0);
  qv::SetIndexProgress([progress, calls] { progress->step(++*calls); }, 100);
  qv::Index_On(FromUtf8(a.expr, "the expression"), name + words);
  // The progress callback is cleared before CheckEngine, which can end the run.
  qv::SetIndexProgress(nullptr, 0);
  CheckEngine();
  qv::IndexInfoRecord info;
  qv::IndexInfo(name, &info);
  CheckEngine();
  CloseTable();
  // Prints the key type and key length read back from the built index file.
  std::cout << info.keyType << " " << info.keyLength << "\n";
}

struct SeekArgs {
  std::string table, file, key;
  bool exact = false;
};

void RunSeek(const SeekArgs& a) {
  // The file is put first among the --index names, so it is the first index opened with the table.
  Options().indexes.insert(Options().indexes.begin(), a.file);
  OpenTable(a.table, true);
  qv::IndexInfoRecord info;
  qv::IndexInfo(FromUtf8(a.file, "the index name"), &info);
  CheckEngine();
  std::string key = FromUtf8(a.key, "the key");
  // CenturyOn is restored right after the search and before CheckEngine, so a failed search cannot
  // leave it changed.
  const bool savedCentury = qv::CenturyOn;
  if (info.keyType == 'D') {
    // Date keys are given in the stored form YYYYMMDD.
    std::string t = qv::AllTrim(key);
    double day = qv::StoredToDayNumber(t);
    // A key must be exactly 8 characters and a real date: "20240229" passes, while "2024-02-29"
    // fails on length.
    if (t.size() != 8 || day == 0) UsageFailure("a date key is given as YYYYMMDD, not \"" + a.key + "\"");
    // The key text carries all four year digits: with two, the century
    // window would move a date outside it into another century.
    qv::CenturyOn = true;
    key = qv::DayNumberToText(day);
  }
  // Find matches the key's leading characters; FindExact needs the whole key.
  bool found = a.exact ? qv::FindExact(key) : qv::Find(key);
  qv::CenturyOn = savedCentury;
  CheckEngine();
  // A miss prints "not found", closes the table and ends the run with kNegative.
  if (!found) {
    std::cout << "not found\n";
    CloseTable();
    throw Exit{kNegative};
  }
  std::cout << qv::RecNo() << "\n";
  CloseTable();
}

}  // namespace

void AddIndexCommands(CLI::App& app) {
  static IndexArgs index;
  CLI::App* i = app.add_subcommand("index", "build (or rebuild) an index on a key expression");
  i->add_option("table", index.table, "the .dbf file")->required();
  i->add_option("file", index.file, "the .ndx file")->required();
  i->add_option("expr", index.expr, "the key expression")->required();
  i->add_flag("--unique", index.unique, "one entry per key (the lowest record)");
  i->add_flag("--descending", index.descending, "descending keys (KeyMaker indexes only)");
  i->add_flag("--soundex", index.soundex, "soundex keys (KeyMaker indexes only)");
  Register(i, [] { RunIndex(index); });

  static SeekArgs seek;
  CLI::App* s = app.add_subcommand("seek", "Find a key (leading characters); the record number found");
  s->add_option("table", seek.table, "the .dbf file")->required();
  s->add_option("file", seek.file, "the .ndx file")->required();
  s->add_option("key", seek.key, "the key (numbers and dates as text: 42.5, 20240229)")->required();
  s->add_flag("--exact", seek.exact, "FindExact: the whole key");
  Register(s, [] { RunSeek(seek); });
}

}  // namespace qvdb
