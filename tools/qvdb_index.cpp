// qvdb commands that repair: check (is the table whole, do its indexes hold
// exactly its keys; the index engine's checks), reindex (rebuild indexes
// from their own key expressions) and repair (mend what a crash left).
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "expr/parser.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_check.h"
#include "index/semaphore.h"
#include "tools/qvdb.h"

namespace qvdb {

namespace {

// ------------------------------------------------------------- commands --

struct CheckArgs {
  std::string table;
};

// Opens the table without opening --index files (check and reindex treat
// them as files).
std::vector<std::string> OpenTableAlone(const std::string& table, bool readOnly) {
  // The --index names are saved and the list is emptied so that OpenTable opens only the .dbf
  // file; the names are put back on both the success path and the exception path, so the global
  // options always end up as the user gave them.
  std::vector<std::string> indexes = Options().indexes;
  Options().indexes.clear();
  try {
    OpenTable(table, readOnly);
  } catch (...) {
    Options().indexes = indexes;
    throw;
  }
  Options().indexes = indexes;
  // The caller gets the saved names and resolves each one to a path itself.
  return indexes;
}

void RunCheck(const CheckArgs& a) {
  std::vector<std::string> indexes = OpenTableAlone(a.table, true);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  std::vector<std::string> paths;
  // Each name is converted with FromUtf8 (labelled "--index" in its errors), then IndexFilePath
  // and ExpandPath, giving the file paths the checks read.
  for (const std::string& name : indexes) paths.push_back(qv::ExpandPath(qv::IndexFilePath(FromUtf8(name, "--index"))));

  // Other programs may be changing the indexes: no writer gets in while
  // they are read (a read-only place without a semaphore file just goes on).
  bool reading = false, loggedIn = false;
  // The semaphore steps are skipped when no index is named or the work area is held exclusively;
  // any EQuorvanError is swallowed and the error code and message are cleared, so a failed login
  // lets the check go on without the semaphore.
  if (!paths.empty() && !wa->exclusive) {
    try {
      qv::ReportErrorsOff quiet;
      qv::HandleSemafore(qv::saLogin);
      // The reading flag is set only after a successful login, so the teardown undoes exactly the
      // steps that were taken.
      loggedIn = qv::SemaphoreLoggedIn();
      if (loggedIn) {
        qv::SetReadSemaphoreProc(true);
        reading = true;
      }
    } catch (const qv::EQuorvanError&) {
    }
    qv::ClearErrorCode();
    qv::TakeErrorMessage();
  }

  qv::CheckReport problems;
  const int32_t records = qv::RecCount();
  // The bar's total is records times index files, e.g. 500 records and 3 indexes give 1500; done
  // counts callbacks across all index files and is never reset between them.
  Progress progress("check", static_cast<size_t>(records) * paths.size());
  size_t done = 0;
  qv::CheckTableFile(*wa, problems);
  for (const std::string& p : paths) qv::CheckIndexFile(*wa, p, problems, [&] { progress.step(++done); });
  // The data: memo references and the stored texts of D, N, F and L fields.
  qv::CheckReport dataProblems;
  qv::CheckMemoReferences(*wa, dataProblems);
  qv::CheckFieldData(*wa, dataProblems);

  // The teardown mirrors the login: read mode is turned off only if it was set, and logout happens
  // only after a login; errors here are swallowed and cleared so they cannot take the place of the
  // check's own result.
  try {
    qv::ReportErrorsOff quiet;
    if (reading) qv::SetReadSemaphoreProc(false);
    if (loggedIn) qv::HandleSemafore(qv::saLogout);
  } catch (const qv::EQuorvanError&) {
  }
  qv::ClearErrorCode();
  qv::TakeErrorMessage();
  CloseTable();
  if (problems.total() == 0 && dataProblems.total() == 0) {
    std::cout << "ok\n";
    return;
  }
  // Structure faults as they are; data faults marked as such.
  for (const std::string& line : problems.lines()) std::cout << ToUtf8(line) << "\n";
  for (const std::string& line : dataProblems.lines()) std::cout << "data: " << ToUtf8(line) << "\n";
  // Any fault, structural or data, ends the run with kNegative after every line is printed; a
  // clean check prints "ok" and returns normally.
  throw Exit{kNegative};
}

struct ReindexArgs {
  std::string table;
};

void RunReindex(const ReindexArgs& a) {
  // Without --index there is nothing to rebuild, so the run fails as a usage error before the
  // table is opened.
  if (Options().indexes.empty()) UsageFailure("reindex: name the indexes to rebuild with --index FILE");
  // The table is opened writable because MakeIndex rewrites each index file.
  std::vector<std::string> indexes = OpenTableAlone(a.table, false);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  for (const std::string& name : indexes) {
    std::string path = qv::ExpandPath(qv::IndexFilePath(FromUtf8(name, "--index")));
    qv::IndexInfoRecord info;
    qv::IndexInfo(path, &info);
    CheckEngine();
    // The stored expression is converted through the table's code page into the engine's ANSI form
    // before it is checked and reused.
    std::string expression = qv::TextPage(wa->table).ToAnsi(info.expression);
    // An index made with a key-making procedure cannot be rebuilt from text, so it stops the run
    // with 223; an expression of only spaces stops it with 222.
    if (info.keyMaker) {
      qv::SetError(223, "Key maker function required, \"" + path + "\" was created using KeyMaker function. [reindex]");
      EngineFailure();
    }
    if (qv::AllTrim(expression).empty()) {
      qv::SetError(222, "Invalid dBASE key expression or corrupted index file " + path + " [reindex]");
      EngineFailure();
    }
    // The bar and the call counter are shared_ptrs captured by value, so the callback keeps them
    // alive; the callback is cleared after each build, so each index reports to its own bar.
    auto bar = std::make_shared<Progress>("reindex", 100);
    auto calls = std::make_shared<size_t>(0);
    qv::SetIndexProgress([bar, calls] { bar->step(++*calls); }, 100);
    qv::MakeIndex(path, qv::KeyMaker(), expression, info.unique, false, false);
    qv::SetIndexProgress(nullptr, 0);
    CheckEngine();
  }
  CloseTable();
}

// ---------------------------------------------------------------- repair --

struct RepairArgs {
  std::string table;
};

// Keeps the text after the last / or \, or the whole path when neither occurs: "a/b\\c.dbf" gives
// "c.dbf".
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The header's record count from the file's size; a torn last record and
// anything after the end byte are cut off. One line per change.
void RepairTable(qv::WorkArea& wa, std::vector<std::string>& changes) {
  qv::DbfControlBlock& t = wa.table;
  const std::string name = BaseName(t.fileName);
  uint64_t size = 0;
  // Nothing is changed if the size cannot be read, if the file is shorter than its header, or if
  // the record length is 0, which would divide by zero below.
  if (qv::platform::FileSize(t.file, size) != 0 || size < t.headerLength || t.recordLength == 0) return;
  const uint64_t data = size - t.headerLength;
  // The count is capped at 0x7FFFFFFF so that it fits the int32 recordCount.
  const int64_t whole = static_cast<int64_t>(std::min<uint64_t>(data / t.recordLength, 0x7FFFFFFF));
  const uint64_t end = t.headerLength + static_cast<uint64_t>(whole) * t.recordLength;
  uint8_t last = 0;
  size_t got = 0;
  if (size > end) qv::platform::ReadAt(t.file, end, &last, 1, got);
  // Example: header 100, record length 50, size 1151 gives whole 21 and end 1150; a lone last byte
  // of 0x1A is accepted as the end byte, any other byte makes a tail, and so does size 1170 (a
  // torn record of 20 of 50 bytes).
  const bool tail = size > end + 1 || (size == end + 1 && last != 0x1A);
  uint8_t header[8] = {};
  qv::platform::ReadAt(t.file, 0, header, sizeof header, got);
  // dBase2 tables store a 16-bit little-endian count at offset 1; other tables store a signed
  // 32-bit count at offset 4.
  const int64_t stored = t.dBase2 ? qv::GetLe16(header + 1) : static_cast<int64_t>(qv::GetLe32s(header + 4));
  if (tail) {
    if (size - end < t.recordLength)
      changes.push_back(name + ": cut off a torn last record (" + std::to_string(size - end) + " of " +
                        std::to_string(t.recordLength) + " bytes)");
    else
      changes.push_back(name + ": cut off " + std::to_string(size - end) + " bytes after the last record");
    // The cut also removes the end byte; a nonzero result becomes the engine error code and ends
    // the run.
    int rc = qv::platform::Truncate(t.file, end);
    if (rc != 0) {
      qv::SetError(static_cast<uint16_t>(rc), "File:  " + t.fileName + " [repair]");
      EngineFailure();
    }
  }
  if (stored != whole)
    changes.push_back(name + ": record count " + std::to_string(whole) + ", the header said " + std::to_string(stored));
  // A file that ends exactly at its last record has no end byte, so it is marked appended even
  // when the count was already right.
  if (tail || stored != whole || size == end) {
    // The close writes the count and the end byte.
    t.recordCount = static_cast<int32_t>(whole);
    t.state = qv::dsAppended;
  }
}

void RunRepair(const RepairArgs& a) {
  // Nobody else may write while the files are mended.
  Options().exclusive = true;
  std::vector<std::string> indexes = OpenTableAlone(a.table, false);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  std::vector<std::string> changes;
  RepairTable(*wa, changes);
  // The count as mended, for the index checks and builds.
  qv::DbfControlBlock& t = wa->table;
  qv::FlushHeader(t);
  CheckEngine();
  // The table is positioned only when it has records; any error code left by this step is cleared
  // before the index checks.
  if (t.recordCount > 0) qv::GO(1);
  qv::ClearErrorCode();

  qv::CheckReport remaining;
  for (const std::string& name : indexes) {
    std::string path = qv::ExpandPath(qv::IndexFilePath(FromUtf8(name, "--index")));
    qv::CheckReport report;
    qv::CheckIndexFile(*wa, path, report);
    // An index that checks clean is left alone and not listed among the changes.
    if (report.total() == 0) continue;
    qv::IndexInfoRecord info;
    {
      // Errors from reading a damaged index are silenced and cleared, so the run goes on to the
      // tests below.
      qv::ReportErrorsOff quiet;
      qv::IndexInfo(path, &info);
    }
    qv::ClearErrorCode();
    qv::TakeErrorMessage();
    std::string expression = qv::TextPage(t).ToAnsi(info.expression);
    // Indexes that cannot be rebuilt are listed with their problem count and left as they are, so
    // they show up again in the final check.
    if (info.keyMaker) {
      changes.push_back(BaseName(path) + ": not rebuilt, it was built with a key-making procedure (" +
                        std::to_string(report.total()) + " problems)");
    } else if (qv::AllTrim(expression).empty()) {
      changes.push_back(BaseName(path) + ": not rebuilt, it holds no key expression (" +
                        std::to_string(report.total()) + " problems)");
    } else {
      qv::MakeIndex(path, qv::KeyMaker(), expression, info.unique, false, false);
      CheckEngine();
      changes.push_back(BaseName(path) + ": rebuilt from " + expression + " (" + std::to_string(report.total()) +
                        " problems)");
    }
  }

  // What is left: the whole check again, and the memo references.
  qv::CheckTableFile(*wa, remaining);
  for (const std::string& name : indexes)
    qv::CheckIndexFile(*wa, qv::ExpandPath(qv::IndexFilePath(FromUtf8(name, "--index"))), remaining);
  // Unlike check, repair looks only at memo references here, not at the field texts.
  qv::CheckMemoReferences(*wa, remaining);
  CloseTable();
  for (const std::string& line : changes) std::cout << ToUtf8(line) << "\n";
  // The changes are printed whether or not problems remain; any remaining problem ends the run
  // with kNegative.
  if (remaining.total() == 0) return;
  for (const std::string& line : remaining.lines()) std::cout << ToUtf8(line) << "\n";
  throw Exit{kNegative};
}

}  // namespace

void AddIndexRepairCommands(CLI::App& app) {
  // The argument structs are static because CLI11 binds the options to their addresses and the
  // registered callbacks run after this function returns.
  static CheckArgs check;
  CLI::App* c = app.add_subcommand(
      "check",
      "check the table and each --index: header, fields, keys in order, one entry per record, keys of records; "
      "and the data: memo references in range, D fields dates, N/F fields numbers, L fields T/F/Y/N/?/blank "
      "(data faults listed as \"data: \" lines with record and field)");
  c->add_option("table", check.table, "the .dbf file")->required();
  Register(c, [] { RunCheck(check); });

  static ReindexArgs reindex;
  CLI::App* r = app.add_subcommand("reindex", "rebuild each --index from its stored key expression");
  r->add_option("table", reindex.table, "the .dbf file")->required();
  Register(r, [] { RunReindex(reindex); });

  static RepairArgs repair;
  CLI::App* p = app.add_subcommand(
      "repair", "after a crash: the record count from the file size (a torn last record cut off), each --index that "
                "fails the check rebuilt from its key expression, memo references out of range reported");
  p->add_option("table", repair.table, "the .dbf file")->required();
  Register(p, [] { RunRepair(repair); });
}

}  // namespace qvdb
