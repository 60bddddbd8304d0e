// Record, append and table locks: byte ranges of the table file far
// beyond its data, taken with the platform's byte-range locks.
#include "engine/locking.h"

#include <string>

#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"

namespace qv {

namespace {

// True when locks of this work area go to the file system.
bool TakesLocks(const WorkArea& wa) { return SharedMode && !wa.exclusive; }

uint64_t RecordLockOffset(const DbfControlBlock& t, int32_t r) { return LockBase + RecordOffset(t, r); }

// One attempt; with SharedMode off every attempt succeeds.
bool LockOnce(platform::FileHandle h, uint64_t offset, uint64_t length) {
  if (!SharedMode) return true;
  ++LockAttempts;
  int rc = platform::LockRegion(h, offset, length);
  if (rc != 0) {
    LastLockError = rc;
    return false;
  }
  return true;
}

// LockRetries further attempts after the first, without a pause; when they
// are used up the retry handler, told which lock of which table failed, may
// start a new round. Should the handler close the work area meanwhile, the
// lock is given up.
bool LockWithRetries(const WorkArea& wa, LockKind kind, int32_t record, uint64_t offset, uint64_t length) {
  const platform::FileHandle h = wa.table.file;
  const int number = wa.number;
  const uint64_t serial = wa.serial;
  LockAttempts = 0;
  int attempts = 0;
  for (;;) {
    if (LockOnce(h, offset, length)) return true;
    ++attempts;
    if (attempts > LockRetries && LockRetryHandler) {
      LockFailure f;
      f.kind = kind;
      f.table = wa.table.fileName;
      f.alias = wa.alias;
      f.area = number;
      f.record = record;
      f.systemError = LastLockError;
      const bool again = LockRetryHandler(f);
      const WorkArea* now = number >= 1 && number <= WorkAreaSlots ? WorkAreas[number] : nullptr;
      if (!now || now->serial != serial) return false;
      if (again) attempts = 0;
    }
    if (attempts > LockRetries) return false;
  }
}

bool Release(platform::FileHandle h, uint64_t offset, uint64_t length) {
  if (!SharedMode) return true;
  int rc = platform::UnlockRegion(h, offset, length);
  if (rc != 0) {
    LastLockError = rc;
    return false;
  }
  return true;
}

bool InList(const WorkArea& wa, int32_t r) {
  for (const LockEntry& e : wa.lockList)
    if (e.record == r) return true;
  return false;
}

// Releases and removes entry i of the list; false when the release failed
// (its code then in ErrorCode).
bool RemoveEntry(WorkArea& wa, size_t i) {
  DbfControlBlock& t = wa.table;
  const int32_t r = wa.lockList[i].record;
  bool ok = true;
  if (TakesLocks(wa)) ok = Release(t.file, RecordLockOffset(t, r), t.recordLength);
  wa.lockList.erase(wa.lockList.begin() + static_cast<std::ptrdiff_t>(i));
  if (wa.lockCount > 0) --wa.lockCount;
  if (wa.lockCount == 0) wa.lockState = lsNone;
  if (!ok) SetErrorCode(static_cast<uint16_t>(LastLockError));
  return ok;
}

void NotLocked(const std::string& message) {
  // Recorded without a report: the caller decides.
  RecordError(220, message);
}

}  // namespace

bool RLock() {
  WorkArea* wa = InUse("RLock");
  if (!wa) return false;
  DbfControlBlock& t = wa->table;
  const int32_t r = t.currentRecord;
  if (r < 1) return false;
  // A lock already held is answered before the limit is looked at.
  if (wa->lockState == lsRecords && InList(*wa, r)) return true;
  if (RecordLockLimit > 0 && wa->lockCount >= RecordLockLimit) {
    SetError(212, "Quorvan record lock limit exceeded [RLOCK]");
    return false;
  }
  if (wa->lockState == lsAppend) return false;
  if (TakesLocks(*wa) && !LockWithRetries(*wa, LockKind::Record, r, RecordLockOffset(t, r), t.recordLength))
    return false;
  wa->lockList.insert(wa->lockList.begin(), LockEntry{r, 0xFFFF});
  ++wa->lockCount;
  wa->lockState = lsRecords;
  return true;
}

bool ALock() {
  WorkArea* wa = InUse("ALock");
  if (!wa) return true;
  if (wa->lockState == lsAppend) return true;
  if (wa->lockState != lsNone) return false;
  if (TakesLocks(*wa) && !LockWithRetries(*wa, LockKind::Append, 0, LockBase + 1, 1)) return false;
  wa->lockState = lsAppend;
  wa->table.appendLocked = TakesLocks(*wa);
  wa->table.countKnown = false;
  return true;
}

bool IsLocked(int32_t record) {
  WorkArea* wa = InUse("IsLocked");
  return wa && InList(*wa, record);
}

bool UnlockRec(int32_t n) {
  ClearErrorCode();
  WorkArea* wa = InUse("UnlockRec");
  if (!wa) return true;
  const std::string where = "[UnlockRec(" + std::to_string(n) + ")]";
  if (n > 0) {
    for (size_t i = 0; i < wa->lockList.size(); ++i)
      if (wa->lockList[i].record == n) return RemoveEntry(*wa, i);
    NotLocked("Record not locked. " + where);
    return false;
  }
  if (n == -1 || n == -2) {
    if (wa->lockList.empty()) {
      NotLocked("Record not locked. " + where);
      return false;
    }
    return RemoveEntry(*wa, n == -1 ? wa->lockList.size() - 1 : 0);
  }
  if (n == -3) {
    bool ok = true;
    uint16_t failure = 0;
    while (!wa->lockList.empty()) {
      if (!RemoveEntry(*wa, 0)) {
        ok = false;
        failure = ErrorCode;
      }
    }
    SetErrorCode(failure);
    return ok;
  }
  NotLocked(where);
  return false;
}

void Unlock() {
  ClearErrorCode();
  WorkArea* wa = InUse("Unlock");
  if (!wa) return;
  uint16_t failure = 0;
  if (wa->lockState == lsAppend && TakesLocks(*wa)) {
    // Other programs read the count from the header: records appended
    // under the lock are counted there before it goes.
    if (wa->table.state == dsAppended) {
      UpdateHeader(wa->table);
      failure = ErrorCode;
    }
    if (!Release(wa->table.file, LockBase + 1, 1) && failure == 0) failure = static_cast<uint16_t>(LastLockError);
  }
  if (wa->lockState == lsRecords && !UnlockRec(-3)) failure = ErrorCode;
  wa->lockList.clear();
  wa->lockCount = 0;
  wa->lockState = lsNone;
  wa->table.appendLocked = false;
  wa->table.countKnown = false;
  SetErrorCode(failure);
}

bool LockDatabase() {
  WorkArea* wa = InUse("LockDatabase");
  if (!wa) return false;
  if (!SharedMode) return true;
  return LockWithRetries(*wa, LockKind::File, 0, LockBase, 1);
}

void UnlockDatabase() {
  WorkArea* wa = InUse("UnlockDatabase");
  if (!wa || !SharedMode) return;
  if (!Release(wa->table.file, LockBase, 1))
    SetError(static_cast<uint16_t>(LastLockError), "Error attempting to UNLOCK file " + wa->table.fileName +
                                                        " in Workarea " + std::to_string(wa->number));
}

}  // namespace qv
