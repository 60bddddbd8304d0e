// A second program for tests of several programs on one table: a forked
// child running a body, talking with the test through a pair of pipes, one
// character per message. The child's exit status is the body's result.
//
// The child inherits the test's memory but must open its own files: fork
// before the test opens the table, since inherited descriptors share their
// byte-range locks with the parent.
//
// Nothing waits for ever: the child ends itself after `limitSeconds`
// (SIGALRM), a Receive gives up after the same time, and Wait kills a
// child that has not finished by then.
#pragma once

#include <functional>

#ifdef _WIN32
// Windows has no fork: a test that needs a second program says so first
// and is skipped there.
#define QV_NEEDS_SECOND_PROCESS() GTEST_SKIP() << "needs a second program started by fork"
#include <csignal>
#ifndef SIGKILL
#define SIGKILL 9
#endif

namespace qvtest {
class Child {
 public:
  explicit Child(const std::function<int(Child&)>&, int = 60) {}
  bool started() const { return false; }
  void Send(char) {}
  char Receive() { return 0; }
  void Kill() {}
  int Wait() { return -1; }
};
}  // namespace qvtest
#else
#define QV_NEEDS_SECOND_PROCESS() \
  do {                            \
  } while (0)

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>

namespace qvtest {

class Child {
 public:
  explicit Child(const std::function<int(Child&)>& body, int limitSeconds = 60) : limit_(limitSeconds) {
    // A message to a child that has ended must not end the test.
    signal(SIGPIPE, SIG_IGN);
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0) return;
    if (pipe(toParent) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      alarm(static_cast<unsigned>(limitSeconds));
      close(toChild[1]);
      close(toParent[0]);
      in_ = toChild[0];
      out_ = toParent[1];
      int rc = 97;
      try {
        rc = body(*this);
      } catch (...) {
        rc = 98;
      }
      _exit(rc);
    }
    close(toChild[0]);
    close(toParent[1]);
    in_ = toParent[0];
    out_ = toChild[1];
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void Send(char c) {
    if (write(out_, &c, 1) != 1) c = 0;
  }
  // The next message; 0 when the other side has gone or nothing came in time.
  char Receive() {
    struct pollfd p{in_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, limit_ * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return 0;
    char c = 0;
    return read(in_, &c, 1) == 1 ? c : 0;
  }
  // Ends the child at once, as a crash or the task manager would.
  void Kill() {
    if (pid_ > 0 && !waited_) kill(pid_, SIGKILL);
  }
  // The child's exit status (128 + signal when it was killed).
  int Wait() {
    if (out_ >= 0) close(out_);
    out_ = -1;
    int status = 0;
    for (int waited = 0;; waited += 10) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (r < 0) {
        status = 0;
        break;
      }
      if (waited >= limit_ * 1000) kill(pid_, SIGKILL);
      struct timespec ts{0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    if (in_ >= 0) close(in_);
    in_ = -1;
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int limit_;
  bool waited_ = false;
};

}  // namespace qvtest
#endif
