// Index upkeep: every open index of a work area follows the table's edits.
//
// After an append the new record's key goes into every open index
// (AppendNewKey); after a rewrite each index whose key for the record
// changed loses the old entry and gains the new one (CompareKeys). The
// B-tree insertion (AppendIndex) splits full nodes, up to a new root; the
// removal (DeleteKey) drops emptied nodes from their parents and shortens
// the tree when a branch is left with one child, but never merges nodes
// (their blocks are abandoned until the index is rebuilt). Branch keys are
// therefore upper bounds of their subtrees, not always the exact largest.
//
// The table engine calls these inside the write semaphore, through the index
// hook table; everything acts on the current work area and leaves the active
// slot at 1.
#pragma once

#include <cstdint>

namespace qv {

// Inserts the current record's key (key-length bytes) into the index of a
// slot: 0 for success (also when a UNIQUE index already holds the key and
// so takes nothing), -1 for failure (error recorded).
int AppendIndex(const uint8_t* key, int slot);
// Removes the entry of RecordToDelete with this key from the index of a
// slot: 0 for success (also when a UNIQUE index has no entry for the
// record), -1 when the entry is not there or on failure.
int DeleteKey(const uint8_t* key, int slot);

// The new current record (just appended): checks every index's key first
// (false, with the error recorded, when one cannot take it), then inserts.
bool CheckNewKeys();
// Inserts the new record's key into every open index; when one fails, the
// others lose it again.
void AppendNewKey();
// The current record was just rewritten: every index whose key changed
// moves the record's entry. The slots must stand on the record as it was
// (SyncIndex over all slots before the write).
void CompareKeys();

// The hook table's entries. When the engine's exception leaves one, the
// write semaphore that the caller took around the update is ended first, so
// that no other program waits for it.
bool HookCheckNewKeys();
void HookAppendNewKey();
void HookCompareKeys();
void HookSyncAll();
// StoreCurrentKeys, which has nothing to do right after AppendNewKey (it
// left every slot's current-key buffer holding the new record's key).
void HookStoreKeys();

}  // namespace qv
