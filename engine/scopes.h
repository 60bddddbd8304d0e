// Scope guards around the engine's brackets, so that what a call opens is
// closed on every path out of it, an exception included.
//
//   WorkAreaScope     selects a work area, gives the previous one back
//   SemaphoreBracket  the read or write semaphore procedure of one area
//   LockHold          a record, append or table lock taken for one change
//   EngineCallout     marks a call out of the engine (a progress callback):
//                     while it lasts the engine refuses to be re-entered
//
// Destructors never throw: a failure while closing is recorded in the error
// state only when nothing else was recorded, and an exception already on
// its way out always wins.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace qv {

// -------------------------------------------------------- work areas --
class WorkAreaScope {
 public:
  // Selects `area` (Select, so 0 picks a free one). When the selection is
  // refused the current area stays and ok() is false, with the error
  // recorded as Select records it.
  explicit WorkAreaScope(int area);
  ~WorkAreaScope();
  WorkAreaScope(const WorkAreaScope&) = delete;
  WorkAreaScope& operator=(const WorkAreaScope&) = delete;

  bool ok() const { return ok_; }
  int previous() const { return previous_; }

 private:
  int previous_;
  bool ok_ = false;
};

// ---------------------------------------------------------- semaphores --
// Begins the read or the write procedure of the current work area (through
// the index hook table; nothing without the index engine). End() ends it
// there and then, with its failures reported as usual; the destructor ends
// it when End() was not reached. Either acts on the work area the bracket
// began on, whatever is selected by then.
class SemaphoreBracket {
 public:
  enum Kind : uint8_t { Read, Write };
  explicit SemaphoreBracket(Kind kind, bool begin = true);
  ~SemaphoreBracket();
  SemaphoreBracket(const SemaphoreBracket&) = delete;
  SemaphoreBracket& operator=(const SemaphoreBracket&) = delete;

  void End();
  bool open() const { return open_; }

 private:
  void Call(bool begin);
  Kind kind_;
  int area_ = 0;
  uint64_t serial_ = 0;
  bool open_ = false;
};

// --------------------------------------------------------------- locks --
// Takes a lock of the current work area for one change and releases what it
// took when the scope ends: a record lock already held before is kept, and
// so is an append lock. A refused lock is no error (held() is false).
class LockHold {
 public:
  explicit LockHold(LockKind kind);
  ~LockHold();
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

  bool held() const { return held_; }
  // Releases now (the destructor then does nothing).
  void Release();

 private:
  LockKind kind_;
  int area_ = 0;
  uint64_t serial_ = 0;
  int32_t record_ = 0;
  bool held_ = false;
  bool took_ = false;
};

// ------------------------------------------------------------ callouts --
// While an EngineCallout lives the engine is inside one of its own
// operations and has called out to the program (the index build's progress
// callback): engine calls made from there are refused. The error state is
// kept across the callout, so a refusal seen by the callback does not fail
// the operation that called out.
class EngineCallout {
 public:
  explicit EngineCallout(const char* operation);
  ~EngineCallout();
  EngineCallout(const EngineCallout&) = delete;
  EngineCallout& operator=(const EngineCallout&) = delete;

 private:
  const char* saved_;
  uint16_t code_;
  uint16_t pending_;
  std::string message_;
};

// The operation that has called out, or nullptr.
const char* EngineBusyWith();
// True, with code 1103 recorded, when the engine is busy with a callout and
// must not be re-entered by `routine`.
bool RefusedWhileBusy(const char* routine);

}  // namespace qv
