// Record and file locks: byte ranges far beyond the data of each table file,
// so that they never stop a read and only exclude other lockers.
//   record r       LockBase + header length + (r - 1) * record length, record length bytes
//   append lock    LockBase + 1, 1 byte
//   table lock     LockBase, 1 byte (index semaphores)
#pragma once

#include <cstdint>

namespace qv {

constexpr uint64_t LockBase = 0x40000000ULL;

bool RLock();
bool ALock();
bool IsLocked(int32_t record);
bool UnlockRec(int32_t n);  // n > 0 a record; -1 oldest; -2 newest; -3 all
void Unlock();
bool LockDatabase();
void UnlockDatabase();

}  // namespace qv
