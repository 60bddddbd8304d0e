// Definitions of the table engine's process-wide state (see state.h).
#include "engine/state.h"

#include "engine/hooks.h"

namespace qv {

ErrorSettings ErrorConfig;
DateSettings DateConfig;
TableSettings TableConfig;

uint16_t ErrorCode = 0;
std::string ErrorMessage;
uint16_t PendingErrorCode = 0;
bool ErrorHalted = false;

int LastLockError = 0;
uint32_t LockAttempts = 0;

// One slot more than WorkAreaSlots, so areas are indexed from 1 and slot 0 goes unused. The empty
// initializer leaves every area empty at start.
WorkArea* WorkAreas[WorkAreaSlots + 1] = {};
// Starts on area 1, the lowest valid number.
uint8_t CurrentArea = 1;
// USE pre-increments this, so the first serial handed out is 1.
uint64_t OpenSerialCounter = 0;
bool ReopenedExclusive = false;

std::vector<char> PeekCache;
std::string PeekCacheAlias;
// No USE ever gets serial 0, so this start value matches no open table.
uint64_t PeekCacheSerial = 0;
int32_t PeekCacheFirst = 0;
int32_t PeekCacheCount = 0;

FileSearchState FileSearch;
SearchRec LastSearch;
std::vector<std::string> FilesNotErased;

std::string LocateText;
uint8_t LocatedField = 0;
bool LocateNoCase = false;
bool LocateExact = false;
bool LocateContained = false;

IndexHookTable IndexHooks;
ExprSlotTable ExprSlots;
MemoSlotTable MemoSlots;

}  // namespace qv
