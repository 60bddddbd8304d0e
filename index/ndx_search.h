// Ordered navigation and key search: moving a work area through its table
// in the order of its controlling index (slot 1), Find and FindExact, the
// choice of the controlling index, and putting index positions back on the
// table's current record. Everything acts on the current work area; the
// moves work on the active slot (ActiveSlot, normally 1).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

struct IndexControlBlock;

// ---------------------------------------------------------------- moves --
// Record numbers in key order (0 when there is none). Their messages name
// them _FindFirstRec, _FindLastRec, _FindNextRec and _FindPriorRec.
int32_t FindFirstRec();
int32_t FindLastRec();
int32_t FindNextRec();
int32_t FindPriorRec();
// Positions the active slot on the first entry whose key is not below `key`
// (key-length bytes); IndexFound tells whether that entry equals it.
void SeekKey(const uint8_t* key);

// ------------------------------------------------------------ searches --
// Result in IndexFound (also returned). Find matches leading characters of a
// character key; FindExact whole keys.
bool Find(const std::string& text);
bool FindExact(const std::string& text);

// ------------------------------------------------------------- orders --
void Set_Order_To(int n);  // 0 natural order, 1..16 the index opened at n
int CurrentOrder();

// ------------------------------------------------------- positions --
void SyncIndex();
void SyncAllIndexes();  // SyncIndex over slots 1 to 16
// SyncIndex for one slot, with the current record's key for it already
// made (key-length bytes); false after reporting.
bool SyncSlotToKey(int slot, const uint8_t* key);
void SoftSyncIndex();
void StoreCurrentKeys();
void GoIndexEof(int slot);

// ---------------------------------------------------------------- hooks --
// The operations behind the table engine's index hook table; the moves and
// Find absorb the engine's exception (answering 0 or false).
bool HookIndexActive();
int32_t HookTop();
int32_t HookBottom();
int32_t HookNext();
int32_t HookPrior();
bool HookBof();
bool HookEof();
void HookSetBof();
void HookSetEof();
bool HookFind(const std::string& text);

// The current record's key as text.
using KeyTextFunc = std::function<std::string()>;
// Natural order: "Rec:" and the record number; else slot 1's key text.
KeyTextFunc HookKeyText();
KeyTextFunc HookSlotKeyText(int slot);  // empty when the slot is
std::string KeyText(int slot);
std::string IndexName(int slot);        // the index file's full name
bool HookIsAscending(int slot);
bool HookIsSoundex(int slot);

// ------------------------------------------- for the index engine itself --
// Binary search of one node for a key (key length bytes): the first entry
// whose key is not below it; -1 when that is entry 0 (or the node is
// empty), -2 when every key is below it (the rightmost child of a branch).
int NodeSearch(const IndexControlBlock& icb, const uint8_t* node, const uint8_t* key);
// A copy of a key into a slot's current-key buffer.
void CopyCurrentKey(IndexControlBlock& icb, const uint8_t* key);
// Takes the read semaphore for the current work area for a scope.
class ReadSemaphoreScope {
 public:
  ReadSemaphoreScope();
  ~ReadSemaphoreScope();
  ReadSemaphoreScope(const ReadSemaphoreScope&) = delete;
  ReadSemaphoreScope& operator=(const ReadSemaphoreScope&) = delete;
};

}  // namespace qv
