// Definitions of the table engine's process-wide state (see state.h).
#include "engine/state.h"

#include "engine/hooks.h"

namespace qv {

uint16_t ErrorCode = 0;
std::string ErrorMessage;
uint16_t PendingErrorCode = 0;
bool ReportErrors = true;
bool RaiseErrors = false;
void (*ErrorHandler)() = nullptr;
bool ErrorHalted = false;
HaltProc HaltHandler = nullptr;  // nullptr: the default halt (runtime.cpp)

uint8_t DateFormatCode = 0;
char DecimalPoint = '.';
char ThousandsSeparator = ',';
int16_t CenturyBase = 1956;
bool CenturyOn = false;

bool FlushAfterWrite = false;
bool CountFromFileSize = false;
uint8_t MemoVersion = 0x8B;
uint16_t MemoBlockSize = 512;
uint8_t EndOfFileByte = 0x1A;
uint8_t ExtraVersionPlain = 0;
uint8_t ExtraVersionMemo = 0;

int CurrentFileMode = 66;
int DefaultOpenMode = 66;
int OpenModeOverride = -1;

bool HideDeleted = false;
bool AnsiTables = false;
bool SharedMode = true;

uint8_t LockRetries = 0;
LockRetryProc LockRetryHandler;
uint16_t RecordLockLimit = 0;
int LastLockError = 0;
uint32_t LockAttempts = 0;

bool UpdateIndexOnReplace = true;
bool DeletedMarkOn = true;
bool DeletedMarkOff = false;
int32_t PeekCacheSize = 0;

WorkArea* WorkAreas[WorkAreaSlots + 1] = {};
uint8_t CurrentArea = 1;
uint64_t OpenSerialCounter = 0;
bool ReopenedExclusive = false;

std::vector<char> PeekCache;
std::string PeekCacheAlias;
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
