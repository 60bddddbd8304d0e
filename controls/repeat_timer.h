// The timer behind buttons that repeat while held down. The navigator owns one; a test puts in
// its own (driven by a test clock) so that the repeat timing is checked without sleeping.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace qv {

class RepeatTimer {
 public:
  virtual ~RepeatTimer() = default;
  // Starts (or restarts) the timer: the first tick comes after `intervalMs`.
  virtual void Start(int intervalMs) = 0;
  // The interval for the ticks that follow.
  virtual void SetInterval(int intervalMs) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
  // Called on each tick.
  std::function<void()> onTick;
};

// The program's timer: a QTimer.
class QtRepeatTimer final : public RepeatTimer {
 public:
  QtRepeatTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (onTick) onTick();
    });
  }
  void Start(int intervalMs) override { timer_.start(intervalMs); }
  void SetInterval(int intervalMs) override { timer_.setInterval(intervalMs); }
  void Stop() override { timer_.stop(); }
  bool Active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace qv
