// Index semaphore files: how programs sharing a table's indexes count their
// users and readers, let one writer in at a time and learn that the index
// set changed. On an exclusive table, or one without a semaphore block,
// every action does nothing.
//
// The file (table name with the extension ".@S@", beside the table or in
// SemaphoreDirectory) is one 4-byte record: users, readers (plus 1 while a
// writer is in), and a 16-bit update counter that each writer bumps when it
// leaves. Programs read-modify-write it under a byte-range lock on bytes 1
// to 4 (the semaphore region); a writer keeps that lock for its whole update.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

enum SemaphoreAction : int {
  saLogin = 0,
  saLogout = 1,
  saIncRead = 2,
  saDecRead = 3,
  saLockSemaphore = 4,
  saUnlockSemaphore = 5,
};

// The semaphore region of the file.
constexpr uint64_t SemaphoreRegionOffset = 1;
constexpr uint64_t SemaphoreRegionLength = 4;

// Acts for the current work area. Its failures are reported and then end
// the operation with EQuorvanError, also when ReportErrors is off.
void HandleSemafore(int action);
// The read and write procedures the table engine calls around its reads and
// its edits: true begins, false ends. Only the outermost pair acts.
void SetReadSemaphoreProc(bool begin);
void SetLockSemaphoreProc(bool begin);
// Re-reads the anchors of the current work area's indexes when another
// program changed them since; true when it did.
bool RefreshAnchors();
// True while the current work area is logged in to its semaphore file (a
// LOGIN made its semaphore block; LOGOUT frees it).
bool SemaphoreLoggedIn();
// The semaphore file of the current work area's table ("" without one).
std::string SemaphoreFileName();
// The semaphore file of a table file.
std::string SemaphoreFileNameOf(const std::string& tableFileName);

}  // namespace qv
