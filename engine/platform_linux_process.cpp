// Other programs on Linux: posix_spawn with two pipes.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "engine/platform_process.h"

// Starts another program with posix_spawn and wires its standard input and output to two pipes,
// keeping our write end and read end in a StartedProgram. Bytes then travel one at a time, with
// reads bounded by a poll timeout. KillProgram only sends the signal; WaitProgram reaps the
// process, closes both pipe ends and resets the record, so later calls on it return false.
extern char** environ;

namespace qv::platform {

std::string OwnProgramPath() {
  std::vector<char> buf(4096);
  // readlink writes no terminator and returns the byte count, so the string is built from that
  // count; a failure gives an empty string.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

bool StartProgram(const std::vector<std::string>& arguments, StartedProgram& program, bool errorsToOutput) {
  if (arguments.empty()) return false;
  // A byte to a program that has ended must not end this one.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  // Close-on-exec keeps our ends out of the child; the dup2 copies on 0 and 1 do not inherit the
  // flag, so the child keeps only those.
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  if (errorsToOutput) posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so arguments[0] must be a path.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends closed here, our read end reaches end of file once the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  if (rc != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  program.process = pid;
  program.input = toChild[1];
  program.output = fromChild[0];
  return true;
}

bool SendToProgram(StartedProgram& program, char c) {
  return program.input >= 0 && write(static_cast<int>(program.input), &c, 1) == 1;
}

bool ReceiveFromProgram(StartedProgram& program, char& c, int timeoutMs) {
  if (program.output < 0) return false;
  struct pollfd p{static_cast<int>(program.output), POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  // Zero means the timeout passed; at end of file poll reports ready and read returns 0, so both
  // give false.
  if (ready <= 0) return false;
  return read(static_cast<int>(program.output), &c, 1) == 1;
}

void CloseProgramInput(StartedProgram& program) {
  if (program.input >= 0) close(static_cast<int>(program.input));
  program.input = -1;
}

void KillProgram(StartedProgram& program) {
  if (program.process > 0) kill(static_cast<pid_t>(program.process), SIGKILL);
}

bool WaitProgram(StartedProgram& program, int timeoutMs, int& exitCode) {
  if (program.process <= 0) return false;
  int status = 0;
  // The process is checked before each 10 ms sleep: with timeoutMs 25 it is checked at 0, 10, 20
  // and 30, then the call gives up.
  for (int waited = 0;; waited += 10) {
    pid_t r = waitpid(static_cast<pid_t>(program.process), &status, WNOHANG);
    if (r == static_cast<pid_t>(program.process)) break;
    if (r < 0) return false;
    if (waited >= timeoutMs) return false;
    struct timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  // A signal death maps to 128 + signal, so SIGKILL (9) gives 137.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  CloseProgramInput(program);
  if (program.output >= 0) close(static_cast<int>(program.output));
  program = StartedProgram{};
  return true;
}

bool ReadStandardInputByte(char& c) {
  ssize_t n;
  do {
    n = read(0, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

bool WriteStandardOutputByte(char c) { return write(1, &c, 1) == 1; }

}  // namespace qv::platform
