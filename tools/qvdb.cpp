// qvdb: inspect, query and repair tables without the window.
#include "tools/qvdb.h"

#include <cstdio>
#include <iostream>


#include "composed/startup.h"
#include "engine/dates.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"

namespace qvdb {

// A function-local static, so main and every command file share one set of options, which CLI11
// fills during parsing before any command runs.
Common& Options() {
  static Common c;
  return c;
}

// Prefers the engine's full report and falls back to the text of the bare error code. A CR LF pair
// or a lone CR each become one LF, so "a\r\nb\rc" prints as "a\nb\nc". The text is then converted
// from ANSI to UTF-8, and the run ends by throwing Exit with status 3, which main catches.
void EngineFailure() {
  std::string text = qv::ErrorReportText();
  if (text.empty()) text = qv::ErrorCodeText(qv::ErrorCode);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a CR LF pair; the LF that follows is copied on the next pass.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r') {
      out += '\n';
      continue;
    }
    out += text[i];
  }
  std::cerr << qv::platform::AnsiToUtf8(out) << "\n";
  throw Exit{kEngineError};
}

void CheckEngine() {
  // Only a nonzero engine error code ends the run, so callers place this after each engine call
  // whose failure must stop the command.
  if (qv::ErrorCode != 0) EngineFailure();
}

void UsageFailure(const std::string& message) {
  // The message is printed as given, with no code page conversion.
  std::cerr << message << "\n";
  throw Exit{kUsage};
}

namespace {
// Set by OpenTable from the open table's mark; until then TablePage falls back to the --ansi
// choice.
const qv::platform::CodePage* OpenTablePage = nullptr;
}  // namespace

const qv::platform::CodePage& TablePage() {
  // Once a table is open, its own page wins over the --ansi option.
  if (OpenTablePage) return *OpenTablePage;
  return Options().ansi ? qv::platform::AnsiPage() : qv::platform::OemPage();
}

std::string ToUtf8(const std::string& tableText) { return qv::platform::PageTextToUtf8(TablePage(), tableText); }

bool ToTableText(const std::string& utf8, std::string& ansi) {
  // The converter's answer is returned as is; ansi receives the converted text.
  return qv::platform::Utf8ToPageText(TablePage(), utf8, ansi);
}

std::string FromUtf8(const std::string& utf8, const std::string& what) {
  // The engine works in the ANSI code page and converts to the table's own
  // on write; a character that the table's page does not hold is refused.
  std::string ansi;
  if (!ToTableText(utf8, ansi)) {
    // The error is recorded in the engine first, so that EngineFailure reports this message with
    // status 3.
    qv::SetError(220, "Character not in the table's code page: " + what + " [qvdb]");
    EngineFailure();
  }
  return ansi;
}

namespace {
// Subcommands and their actions, kept in the order Register was called.
std::vector<std::pair<CLI::App*, std::function<void()>>>& Commands() {
  static std::vector<std::pair<CLI::App*, std::function<void()>>> list;
  return list;
}
}  // namespace

void Register(CLI::App* sub, std::function<void()> run) {
  // With fallthrough, the common options given after the subcommand name are handed on to the main
  // app.
  sub->fallthrough();
  Commands().emplace_back(sub, std::move(run));
}

void RunSelected() {
  // main requires exactly one subcommand, so normally just one registered action runs here.
  for (auto& [sub, run] : Commands())
    if (sub->parsed()) run();
}

std::string TablePath(const std::string& table) { return qv::DefaultExtension(table, "dbf"); }

void OpenTable(const std::string& table, bool readOnly) {
  // Engine globals must be set before USE: the ANSI flag, and an open-mode override that lasts
  // only while the table and its indexes open.
  qv::AnsiTables = Options().ansi;
  qv::OpenModeOverride = readOnly ? 64 : -1;  // read-only, deny none
  qv::Select(1);
  std::string command = TablePath(table);
  if (Options().exclusive) command += " EXCLUSIVE";
  // The command is the path plus an optional keyword, e.g. "clients.dbf EXCLUSIVE".
  qv::USE(command);
  CheckEngine();
  const qv::DbfControlBlock& t = qv::CurrentWorkArea()->table;
  // Remembered so that ToUtf8, ToTableText and FromUtf8 follow the table's own mark from now on.
  OpenTablePage = &qv::TextPage(t);
  if (t.pageUnserved) std::cerr << "warning: " << ToUtf8(qv::UnservedPageMessage(t)) << "\n";
  // Runs before the override is reset, so the index files are opened while the same mode is in
  // force.
  OpenIndexes();
  // Resetting the override lets later opens take the normal mode.
  qv::OpenModeOverride = -1;
}

void CloseTable() {
  qv::CloseAllAreas();
  CheckEngine();
}

Progress::Progress(const std::string& what, size_t total)
    : what_(what), total_(total), tty_(qv::platform::StandardErrorIsTerminal()) {}

Progress::~Progress() {
  // The bar's line is ended only if something was drawn.
  if (tty_ && shown_ >= 0) std::fprintf(stderr, "\n");
}

void Progress::step(size_t done) {
  // Nothing is drawn off a terminal, and a zero total would divide by zero.
  if (!tty_ || total_ == 0) return;
  // Redraws only when the percentage changes. With total 200 and done 50: pct 25, giving 6 '#'
  // padded with '.' to 25 characters.
  int pct = static_cast<int>(done * 100 / total_);
  if (pct == shown_) return;
  shown_ = pct;
  std::string bar(static_cast<size_t>(pct / 4), '#');
  bar.resize(25, '.');
  // The leading \r returns to the start of the line, so each draw overwrites the last.
  std::fprintf(stderr, "\r%s [%s] %3d%%", what_.c_str(), bar.c_str(), pct);
  std::fflush(stderr);
}

}  // namespace qvdb

namespace qvdb {
void RunSelected();
}

namespace {

void ApplyCommonOptions() {
  const qvdb::Common& o = qvdb::Options();
  // The engine is started before the date settings are applied. This runs only after parsing, so
  // the options are already filled.
  qv::StartEngine();
  // -1 is the default and means --date-format was not given.
  if (o.dateFormat >= 0) {
    qv::SetDateFormat(o.dateFormat);
    qv::ApplyLocaleForDateCode(o.dateFormat);
  }
  if (o.century) qv::CenturyOn = true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qvdb: inspect, query and repair dBASE tables with the Quillery engine"};
  app.set_version_flag("--version", "qvdb " + std::string(QV_VERSION));
  // Exactly one subcommand is required, which RunSelected relies on.
  app.require_subcommand(1);
  // Options are --words on every system: "/path" is a table, not an option.
  app.allow_windows_style_options(false);
  app.fallthrough();
  app.footer(
      "Text: a table's code page mark (header byte 29) decides its code page; every single-byte page a mark\n"
      "names is read and written (a mark naming none that can be served: read as the default page with a\n"
      "warning, writes refused). qvdb reads and prints UTF-8.\n"
      "Blanks: an empty CSV cell of an N, F, D or L field imports as a blank field and a blank field dumps\n"
      "empty. Every set or import writes what it was asked to, even where the stored text reads as the\n"
      "same value. A date that is no date is refused (Invalid date).\n"
      "Exit status: 0 done, 1 a negative answer (not found, damage found, fields dump could not read),\n"
      "2 wrong usage, 3 an engine error.");
  qvdb::Common& o = qvdb::Options();
  app.add_flag("--ansi", o.ansi,
               "a table without a code page mark stores Windows-1252 text (default: code page 850); new tables "
               "are marked 0x03 (else 0x02); a table's own mark always wins");
  app.add_flag("--exclusive", o.exclusive, "open the table for sole use");
  app.add_option("--date-format", o.dateFormat, "date format code 0 to 8")->check(CLI::Range(0, 8));
  app.add_flag("--century", o.century, "four-digit years in date texts");
  app.add_option("--index", o.indexes, "open this index with the table (repeatable; the first controls)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  qvdb::AddTableCommands(app);
  qvdb::AddRecordCommands(app);
  qvdb::AddQueryCommands(app);
  qvdb::AddIndexCommands(app);
  qvdb::AddMemoCommands(app);
  qvdb::AddIndexRepairCommands(app);
  qvdb::AddDemoCommands(app);

  qv::platform::BinaryStandardStreams();
  // The engine reports to us; it never halts the tool.
  qv::ReportErrors = false;
  qv::RaiseErrors = false;
  try {
    // UTF-8 arguments on every system (Windows hands the ANSI page to argv).
    std::vector<std::string> args = qv::platform::ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests end with CLI11's own exit code.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the parse error, but the status is replaced by the tool's usage code 2.
    app.exit(e);
    return qvdb::kUsage;
  } catch (const qvdb::Exit& e) {
    // An Exit thrown while parsing ends the run with its status.
    return e.status;
  }
  try {
    ApplyCommonOptions();
    // Every error path below ends with the status carried by Exit or with 3; falling through means
    // success.
    qvdb::RunSelected();
  } catch (const qvdb::Exit& e) {
    return e.status;
  } catch (const qv::EQuorvanError& e) {
    // An engine exception is caught here too, although RaiseErrors is off, and is reported with
    // status 3.
    std::cerr << e.what() << "\n";
    return qvdb::kEngineError;
  }
  return qvdb::kDone;
}
