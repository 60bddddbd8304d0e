/*
 * Polls the record counts of the given tables on a repeating timer. Start records the current
 * counts as seen, and each tick runs Check, which compares fresh counts with them and reports the
 * changed ones. A table that is inactive or unreadable counts as −1 and is skipped.
 */
#include "app/idle_refresher.h"

#include "dataset/qv_dbf.h"

namespace qv {

IdleRefresher::IdleRefresher(std::vector<TQvDbf*> tables, std::function<bool()> idle,
                             std::function<void(const std::vector<bool>&)> changed)
    : tables_(std::move(tables)), idle_(std::move(idle)), changed_(std::move(changed)) {
  SetTimer(std::make_unique<QtRepeatTimer>());
}

IdleRefresher::~IdleRefresher() {
  if (timer_) timer_->Stop();
}

void IdleRefresher::SetTimer(std::unique_ptr<RepeatTimer> timer) {
  if (timer_) timer_->Stop();
  timer_ = std::move(timer);
  timer_->onTick = [this] { Check(); };
  // A replacement timer is started only if Start has already run.
  if (running_) timer_->Start(IntervalMs);
}

void IdleRefresher::Start() {
  seen_ = Counts();
  running_ = true;
  timer_->Start(IntervalMs);
}

void IdleRefresher::Stop() {
  running_ = false;
  timer_->Stop();
}

std::vector<int32_t> IdleRefresher::Counts() const {
  std::vector<int32_t> counts;
  for (TQvDbf* t : tables_) {
    int32_t n = -1;
    if (t && t->Active()) {
      try {
        n = t->RecCount();
      } catch (...) {
        n = -1;  // unreadable now: looked at again on the next tick
      }
    }
    counts.push_back(n);
  }
  return counts;
}

void IdleRefresher::Check() {
  // When the window is not idle, seen_ is left untouched, so a change is still caught on a later
  // tick.
  if (!running_ || (idle_ && !idle_())) return;
  const std::vector<int32_t> now = Counts();
  std::vector<bool> changed(now.size(), false);
  bool any = false;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] < 0) continue;
    // For example, seen {5, 3} and now {6, −1} flags only the first table.
    changed[i] = i >= seen_.size() || seen_[i] != now[i];
    any |= changed[i];
  }
  if (!any) return;
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] >= 0 && i < seen_.size()) seen_[i] = now[i];
  if (changed_) changed_(changed);
}

}  // namespace qv
