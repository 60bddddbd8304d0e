// qvdb: the engine on the command line. Shared pieces of the commands.
#pragma once

#include <CLI/CLI.hpp>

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

// Text between the table's code page and UTF-8.
std::string ToUtf8(const std::string& tableText);
// Converts UTF-8 into the table's code page; a character that does not fit
// ends the run with code 220.
std::string FromUtf8(const std::string& utf8, const std::string& what);

// The table path with ".dbf" added when it has no extension.
std::string TablePath(const std::string& table);

// A command: its subcommand and what it does once the options are applied.
void Register(CLI::App* sub, std::function<void()> run);

// Each command file adds its subcommands.
void AddTableCommands(CLI::App& app);

}  // namespace qvdb
