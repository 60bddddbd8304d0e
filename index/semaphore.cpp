// Index semaphore files. Until the shared protocol is in place every action
// behaves as on an exclusively opened table: nothing to do.
#include "index/semaphore.h"

namespace qv {

void HandleSemafore(int) {}

void SetReadSemaphoreProc(bool) {}

void SetLockSemaphoreProc(bool) {}

bool RefreshAnchors() { return false; }

}  // namespace qv
