// qvdb: the engine on the command line. Shared pieces of the commands.
#pragma once

#include <CLI/CLI.hpp>

#include "engine/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvdb {

// Exit statuses.
constexpr int kDone = 0;
constexpr int kNegative = 1;
constexpr int kUsage = 2;
constexpr int kEngineError = 3;

// Options that every command accepts.
struct Common {
  bool ansi = false;
  bool exclusive = false;
  int dateFormat = -1;
  bool century = false;
  std::vector<std::string> indexes;
};
Common& Options();

// Thrown to end the run with a status (after the message was written).
struct Exit {
  int status;
};

// Ends the run with status 3 when the engine recorded an error; the report
// text goes to standard error.
void CheckEngine();
[[noreturn]] void EngineFailure();
[[noreturn]] void UsageFailure(const std::string& message);

// The code page of the open table: its mark's, else code page 850 or, with
// --ansi, Windows-1252.
const qv::platform::CodePage& TablePage();
// Text between the table's code page and UTF-8 (the engine's form is
// Windows-1252 whatever the table's page).
std::string ToUtf8(const std::string& tableText);
// UTF-8 as the engine's form of text in the table's page; false when a
// character has no place in it.
bool ToTableText(const std::string& utf8, std::string& ansi);
// Converts UTF-8 into the table's code page; a character that does not fit
// ends the run with code 220.
std::string FromUtf8(const std::string& utf8, const std::string& what);

// The table path with ".dbf" added when it has no extension.
std::string TablePath(const std::string& table);

// A command: its subcommand and what it does once the options are applied.
void Register(CLI::App* sub, std::function<void()> run);

// Opens the table in work area 1 (read-only commands open it read-only and
// never write to it), with the --index files; CloseTable closes everything
// and ends the run with status 3 when that failed.
void OpenTable(const std::string& table, bool readOnly);
void CloseTable();

// A progress bar on standard error when it is a terminal; nothing otherwise.
class Progress {
 public:
  Progress(const std::string& what, size_t total);
  ~Progress();
  void step(size_t done);

 private:
  std::string what_;
  size_t total_;
  int shown_ = -1;
  bool tty_;
};

// Takes the record lock of the current record, waiting a little for another
// program to release it; ends the run when it cannot.
void LockCurrentRecord(const char* command);
// A memo of the current work area read as a blob stream, in the engine's
// ANSI form: every byte up to its end as stored.
std::string ReadMemoStream(int32_t reference);
// The same, answering false (the engine's error recorded) instead of
// ending the run.
bool TryReadMemoStream(int32_t reference, std::string& text);

// Each command file adds its subcommands.
void AddTableCommands(CLI::App& app);
void AddRecordCommands(CLI::App& app);
void AddQueryCommands(CLI::App& app);
void AddIndexCommands(CLI::App& app);
void AddMemoCommands(CLI::App& app);
void AddIndexRepairCommands(CLI::App& app);
void AddDemoCommands(CLI::App& app);
// Opens the --index files in slots 1, 2, ... (OpenTable does this).
void OpenIndexes();

}  // namespace qvdb
