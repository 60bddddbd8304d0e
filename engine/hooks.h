// The hook table and the slots through which the table engine reaches the
// optional units: the index engine, the expression unit and the memo unit.
// Each unit fills its part when it starts; an empty slot means the unit is
// not linked in, and every caller handles that (moves follow record order,
// "QVParser unit not linked in.", "MEMO unit not linked in").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace qv {

struct ExprHandle;  // a compiled expression (expr/parser.h)

// --------------------------------------------------------- index engine --
// Every hook acts on the current work area.
struct IndexHookTable {
  bool (*IndexActive)() = nullptr;     // slot 1 of the current area is open
  int32_t (*Top)() = nullptr;          // record numbers in key order
  int32_t (*Bottom)() = nullptr;
  int32_t (*Next)() = nullptr;
  int32_t (*Prior)() = nullptr;
  bool (*Bof)() = nullptr;
  bool (*Eof)() = nullptr;
  void (*SetBof)() = nullptr;
  void (*SetEof)() = nullptr;
  bool (*Find)(const std::string& key) = nullptr;
  bool* Found = nullptr;               // IndexFound
  void (*Sync)() = nullptr;            // SyncIndex
  void (*SyncAll)() = nullptr;         // SyncIndex over every open slot
  void (*StoreKeys)() = nullptr;       // StoreCurrentKeys
  void (*CompareKeys)() = nullptr;     // after a rewrite
  // Checks every index's key of the (new) current record before any insert;
  // false when one cannot take it (nothing inserted then).
  bool (*CheckNewKeys)() = nullptr;
  void (*AppendNewKey)() = nullptr;    // after an append
  void (*Reindex)() = nullptr;
  void (*CloseIndexes)() = nullptr;
  // The read and write semaphore procedures: true begins, false ends.
  void (*ReadSemaphore)(bool begin) = nullptr;
  void (*LockSemaphore)(bool begin) = nullptr;
};

// ------------------------------------------------------ expression unit --
struct ExprSlotTable {
  bool linked = false;
  ExprHandle* (*Assign)(const std::string& text) = nullptr;  // AssignExpr
  void (*Free)(ExprHandle*& handle) = nullptr;                // FreeExpr
  // Evaluates a logical expression; a non-logical result reads as its first
  // byte, as the WHILE test always did.
  bool (*EvaluateLogical)(ExprHandle* handle) = nullptr;
  char (*TypeOf)(ExprHandle* handle) = nullptr;               // C N L D M
  // Releases every compiled expression bound to a work area (it closes).
  void (*ReleaseArea)(int area) = nullptr;
};

// ------------------------------------------------------------ memo unit --
// MemoLineProc: engine/settings.h.

struct MemoSlotTable {
  bool linked = false;
  // Opens the memo file of the current work area's table (USE); false and
  // an error recorded on failure.
  bool (*Open)(const std::string& tableFileName) = nullptr;
  void (*Close)() = nullptr;
  // Reads the memo at a reference of the current work area line by line.
  bool (*ReadLines)(int32_t reference, MemoLineProc proc, void* context) = nullptr;
  // Reads a memo of a given work area whole (up to `limit` bytes).
  bool (*ReadText)(int area, int32_t reference, std::string& text, size_t limit) = nullptr;
  // Creates an empty memo file beside a table.
  bool (*Create)(const std::string& tableFileName) = nullptr;
  // Appends a memo holding the text to the current work area's memo file
  // and answers its reference (0 for an all-blank text).
  int32_t (*WriteText)(const std::string& text) = nullptr;
  // Writes the text as the memo replacing `reference` (the old one is given
  // up) and answers the new reference.
  int32_t (*ReplaceText)(int32_t reference, const std::string& text) = nullptr;
  // Copies a memo of another work area into the current one's memo file.
  int32_t (*CopyFrom)(int sourceArea, int32_t reference) = nullptr;
  // Rewrites the current work area's memo file with only the live memos.
  bool (*Pack)() = nullptr;
};

// The tables themselves live with the rest of the engine's state.
extern IndexHookTable IndexHooks;
extern ExprSlotTable ExprSlots;
extern MemoSlotTable MemoSlots;

// True when the index engine is present and slot 1 of the current work area
// is open: the operation then runs in key order.
inline bool Indexed() { return IndexHooks.IndexActive && IndexHooks.IndexActive(); }

}  // namespace qv
