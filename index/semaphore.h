// Index semaphore files: how programs sharing a table's indexes count their
// users and readers, let one writer in at a time and learn that the index
// set changed. On an exclusive table, or one without a semaphore block,
// every action does nothing.
#pragma once

namespace qv {

enum SemaphoreAction : int {
  saLogin = 0,
  saLogout = 1,
  saIncRead = 2,
  saDecRead = 3,
  saLockSemaphore = 4,
  saUnlockSemaphore = 5,
};

// Acts for the current work area.
void HandleSemafore(int action);
// The read and write procedures the table engine calls around its reads and
// its edits: true begins, false ends.
void SetReadSemaphoreProc(bool begin);
void SetLockSemaphoreProc(bool begin);
// Re-reads the anchors of the current work area's indexes when another
// program changed them since; true when it did.
bool RefreshAnchors();

}  // namespace qv
