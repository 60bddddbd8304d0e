// Scope guards around the engine's brackets (see scopes.h).
#include "engine/scopes.h"

#include <exception>

#include "engine/hooks.h"
#include "engine/locking.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"

namespace qv {

namespace {

const char* g_busyWith = nullptr;

// The table open in `area` now, if it is still the one of `serial`.
WorkArea* SameTable(int area, uint64_t serial) {
  WorkArea* wa = area >= 1 && area <= WorkAreaSlots ? WorkAreas[area] : nullptr;
  return wa && wa->serial == serial ? wa : nullptr;
}

// Runs a closing step from a destructor: with area `area` selected for it,
// never letting an exception out, and keeping a failure already recorded
// (or any failure while an exception is on its way) over its own.
template <typename F>
void CloseQuietly(int area, F step) {
  const bool unwinding = std::uncaught_exceptions() > 0;
  const uint16_t code = ErrorCode, pending = PendingErrorCode;
  const std::string message = ErrorMessage;
  const uint8_t selected = CurrentArea;
  CurrentArea = static_cast<uint8_t>(area);
  try {
    ReportErrorsOff quiet;
    step();
  } catch (...) {
  }
  CurrentArea = selected;
  if (unwinding || code != 0) {
    RestoreErrorState(code, pending, message);
  }
}

}  // namespace

// -------------------------------------------------------- work areas --

WorkAreaScope::WorkAreaScope(int area) : previous_(CurrentArea) {
  Select(area);
  ok_ = ErrorCode == 0;
}

WorkAreaScope::~WorkAreaScope() {
  // Directly: Select would clear the error the scope's work left.
  CurrentArea = static_cast<uint8_t>(previous_);
}

// ---------------------------------------------------------- semaphores --

namespace {

uint64_t SerialOf(int area) {
  const WorkArea* wa = area >= 1 && area <= WorkAreaSlots ? WorkAreas[area] : nullptr;
  return wa ? wa->serial : 0;
}

}  // namespace

SemaphoreBracket::SemaphoreBracket(Kind kind, bool begin) : kind_(kind), area_(CurrentArea) {
  if (!begin) return;
  Call(true);
  open_ = true;
  serial_ = SerialOf(area_);
}

void SemaphoreBracket::Call(bool begin) {
  void (*proc)(bool) = kind_ == Read ? IndexHooks.ReadSemaphore : IndexHooks.LockSemaphore;
  if (proc) proc(begin);
}

void SemaphoreBracket::End() {
  if (!open_) return;
  open_ = false;
  // A table closed meanwhile took its semaphore state with it.
  if (!SameTable(area_, serial_)) return;
  const uint8_t selected = CurrentArea;
  CurrentArea = static_cast<uint8_t>(area_);
  struct Back {
    uint8_t area;
    ~Back() { CurrentArea = area; }
  } back{selected};
  Call(false);
}

SemaphoreBracket::~SemaphoreBracket() {
  if (!open_) return;
  open_ = false;
  if (!SameTable(area_, serial_)) return;
  CloseQuietly(area_, [this] { Call(false); });
}

// --------------------------------------------------------------- locks --

LockHold::LockHold(LockKind kind) : kind_(kind), area_(CurrentArea) {
  WorkArea* wa = CurrentWorkArea();
  if (!wa) {
    InUse(kind == LockKind::Record ? "RLock" : kind == LockKind::Append ? "ALock" : "LockDatabase");
    return;
  }
  serial_ = wa->serial;
  record_ = wa->table.currentRecord;
  switch (kind) {
    case LockKind::Record: {
      const bool before = IsLocked(record_);
      held_ = RLock();
      took_ = held_ && !before;
      break;
    }
    case LockKind::Append: {
      const bool before = wa->lockState == lsAppend;
      held_ = ALock();
      took_ = held_ && !before;
      break;
    }
    case LockKind::File:
      held_ = took_ = LockDatabase();
      break;
  }
}

void LockHold::Release() {
  if (!took_) return;
  took_ = false;
  if (!SameTable(area_, serial_)) return;
  const uint8_t selected = CurrentArea;
  CurrentArea = static_cast<uint8_t>(area_);
  switch (kind_) {
    case LockKind::Record: UnlockRec(record_); break;
    case LockKind::Append: Unlock(); break;
    case LockKind::File: UnlockDatabase(); break;
  }
  CurrentArea = selected;
}

LockHold::~LockHold() {
  if (!took_) return;
  if (!SameTable(area_, serial_)) return;
  CloseQuietly(area_, [this] { Release(); });
  took_ = false;
}

// ------------------------------------------------------------ callouts --

EngineCallout::EngineCallout(const char* operation)
    : saved_(g_busyWith), code_(ErrorCode), pending_(PendingErrorCode), message_(ErrorMessage) {
  g_busyWith = operation;
}

EngineCallout::~EngineCallout() {
  g_busyWith = saved_;
  RestoreErrorState(code_, pending_, message_);
}

const char* EngineBusyWith() { return g_busyWith; }

bool RefusedWhileBusy(const char* routine) {
  if (!g_busyWith) return false;
  SetError(1103, std::string("Engine call refused: ") + g_busyWith + " in progress [" + routine + "]");
  return true;
}

}  // namespace qv
