/*
 * Starts this test program again as a child in a named role and carries one-character messages
 * between parent and child. Roles registered through ChildRole go into a function-local map, which
 * RunIfAsked consults when argv[1] carries the role flag. It then arms a timer thread that ends
 * the child and runs the body with a ChildProgram whose own_ flag routes Send and Receive through
 * the child's own standard streams. On the parent side, Wait closes the child's input, waits up to
 * the limit and kills on timeout, and the destructor reaps any child never waited for.
 */
#include "support/child_program.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>

#include "engine/platform.h"

namespace qvtest {

namespace {

const char kFlag[] = "--qv-child=";

// A function-local static is built on first use, so ChildRole objects constructed during static
// initialisation of other files can register safely.
std::map<std::string, ChildBody>& Roles() {
  static std::map<std::string, ChildBody> roles;
  return roles;
}

}  // namespace

ChildRole::ChildRole(const char* name, ChildBody body) { Roles()[name] = body; }

ChildProgram::ChildProgram(const std::string& role, const std::vector<std::string>& args, int limitSeconds)
    : limit_(limitSeconds) {
  // RunIfAsked depends on this order: the role flag at argv[1], the limit at argv[2], the body's
  // arguments from argv[3].
  std::vector<std::string> line{qv::platform::OwnProgramPath(), kFlag + role, std::to_string(limitSeconds)};
  line.insert(line.end(), args.begin(), args.end());
  started_ = qv::platform::StartProgram(line, program_);
}

ChildProgram::~ChildProgram() {
  if (started_ && !own_ && !waited_) {
    Kill();
    Wait();
  }
}

void ChildProgram::Send(char c) {
  if (own_) qv::platform::WriteStandardOutputByte(c);
  else qv::platform::SendToProgram(program_, c);
}

char ChildProgram::Receive() {
  char c = 0;
  if (own_) return qv::platform::ReadStandardInputByte(c) ? c : 0;
  return qv::platform::ReceiveFromProgram(program_, c, limit_ * 1000) ? c : 0;
}

void ChildProgram::Kill() {
  if (started_ && !waited_) qv::platform::KillProgram(program_);
}

int ChildProgram::Wait() {
  if (!started_ || waited_) return -1;
  // Closing the child's input first lets a child blocked reading standard input see end of input
  // and finish.
  qv::platform::CloseProgramInput(program_);
  int status = -1;
  if (!qv::platform::WaitProgram(program_, limit_ * 1000, status)) {
    qv::platform::KillProgram(program_);
    if (!qv::platform::WaitProgram(program_, limit_ * 1000, status)) status = -1;
  }
  waited_ = true;
  return status;
}

bool ChildProgram::RunIfAsked(int argc, char** argv, int& status) {
  if (argc < 3 || std::string(argv[1]).rfind(kFlag, 0) != 0) return false;
  std::vector<std::string> all = qv::platform::ProgramArguments(argc, argv);
  // sizeof counts the terminating NUL, so subtracting one skips exactly the flag's characters and
  // leaves the role name.
  auto role = Roles().find(all[1].substr(sizeof(kFlag) - 1));
  if (role == Roles().end()) {
    // Exit statuses of the child side: 96 for an unknown role, 97 preset before the body, 98 when
    // the body throws, 99 from the timer.
    status = 96;
    return true;
  }
  const int limit = std::atoi(all[2].c_str());
  // A child the test has forgotten ends itself.
  std::thread([limit] {
    // A limit of zero, a negative limit or text that atoi cannot read falls back to 60 seconds.
    std::this_thread::sleep_for(std::chrono::seconds(limit > 0 ? limit : 60));
    // _Exit ends the process without running destructors or atexit handlers, even while the body
    // is still blocked.
    std::_Exit(99);
  }).detach();
  ChildProgram self;
  self.own_ = true;
  self.started_ = true;
  status = 97;
  try {
    status = role->second(self, std::vector<std::string>(all.begin() + 3, all.end()));
  } catch (...) {
    status = 98;
  }
  return true;
}

int RunProgram(const std::vector<std::string>& arguments, std::string& out, bool withErrors, int limitSeconds) {
  out.clear();
  qv::platform::StartedProgram program;
  if (!qv::platform::StartProgram(arguments, program, withErrors)) return -1;
  qv::platform::CloseProgramInput(program);
  char c;
  while (qv::platform::ReceiveFromProgram(program, c, limitSeconds * 1000)) out += c;
  int status = -1;
  if (!qv::platform::WaitProgram(program, limitSeconds * 1000, status)) {
    qv::platform::KillProgram(program);
    qv::platform::WaitProgram(program, limitSeconds * 1000, status);
    status = -1;
  }
  return status;
}

}  // namespace qvtest
