// Shows what colleagues append while a copy of the window sits idle. Every two seconds, when the
// window is idle (no search running, no dialog open, no record being edited, no mouse button
// held), it asks each table for its record count, which in shared use is read from the file
// each time: no lock is taken and no record pointer moves. When a count differs from the one
// last seen, it tells the window which tables changed.
//
// The timer is a RepeatTimer, so that a test drives it by hand instead of waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/repeat_timer.h"

namespace qv {

class TQvDbf;

class IdleRefresher {
 public:
  static constexpr int IntervalMs = 2000;

  // `idle` says whether the window may be refreshed now; `changed` gets one flag per table.
  IdleRefresher(std::vector<TQvDbf*> tables, std::function<bool()> idle,
                std::function<void(const std::vector<bool>& changed)> changed);
  ~IdleRefresher();

  // Puts in another timer (a test's); the refresher starts it at once.
  void SetTimer(std::unique_ptr<RepeatTimer> timer);
  RepeatTimer& Timer() { return *timer_; }
  // Takes the counts as they are now as the ones seen, and starts the timer.
  void Start();
  void Stop();
  // One look at the counts (what a tick does).
  void Check();

 private:
  std::vector<int32_t> Counts() const;

  std::vector<TQvDbf*> tables_;
  std::function<bool()> idle_;
  std::function<void(const std::vector<bool>&)> changed_;
  std::unique_ptr<RepeatTimer> timer_;
  std::vector<int32_t> seen_;
  bool running_ = false;
};

}  // namespace qv
