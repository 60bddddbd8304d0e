// A second program for tests of several programs on one table: the test
// program starts itself again (through the platform layer, on Linux and on
// Windows alike) with `--qv-child=ROLE ARG...`, and the test main runs the
// role's body, registered with QV_CHILD, instead of the tests. The two talk
// through the child's standard input and output, one character per message;
// the child's exit status is the body's result.
//
// The body sees nothing of the test's memory: what it needs (file names,
// counts) comes as arguments, and it sets up the engine itself.
//
// Nothing waits for ever: the child ends itself after `limitSeconds`, a
// Receive gives up after the same time, and Wait kills a child that has not
// finished by then.
#pragma once

#include <string>
#include <vector>

#include "engine/platform_process.h"

namespace qvtest {

class ChildProgram;

// What Wait answers for a child ended by Kill (128 + SIGKILL, as on Linux).
constexpr int kKilledStatus = 137;

using ChildBody = int (*)(ChildProgram& self, const std::vector<std::string>& args);

struct ChildRole {
  ChildRole(const char* name, ChildBody body);
};

// Defines a child role: `QV_CHILD(Name) { ... return 0; }` with `self` and `args`.
#define QV_CHILD(name)                                                                         \
  static int name(qvtest::ChildProgram& self, const std::vector<std::string>& args);         \
  static const qvtest::ChildRole name##Role(#name, name);                                      \
  static int name([[maybe_unused]] qvtest::ChildProgram& self, [[maybe_unused]] const std::vector<std::string>& args)

class ChildProgram {
 public:
  // Starts this program again in the given role.
  ChildProgram(const std::string& role, const std::vector<std::string>& args, int limitSeconds = 60);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const { return started_; }
  void Send(char c);
  // The next message; 0 when the other side has gone or nothing came in time.
  char Receive();
  // Ends the child at once, as a crash or the task manager would.
  void Kill();
  // The child's exit status (128 + signal when it was killed, 137 for Kill).
  int Wait();

  // In the test main: runs the role named by `--qv-child=ROLE`, if any, and
  // answers true with its exit status.
  static bool RunIfAsked(int argc, char** argv, int& status);

 private:
  ChildProgram() = default;  // the child's own side: the test's end of the pipes
  bool own_ = false;
  bool started_ = false;
  bool waited_ = false;
  int limit_ = 60;
  qv::platform::StartedProgram program_;
};

// Runs a program (arguments[0]) with its arguments, no shell between, and
// answers its exit status (-1 when it could not be started or did not end
// within limitSeconds); its standard output in `out`, its standard error
// the test's, or also in `out` with `withErrors`.
int RunProgram(const std::vector<std::string>& arguments, std::string& out, bool withErrors = false,
               int limitSeconds = 600);

}  // namespace qvtest
