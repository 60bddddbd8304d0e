// Ordered navigation and key search over the controlling index.
#include "index/ndx_search.h"

#include <algorithm>
#include <cstring>

#include "engine/dates.h"
#include "engine/runtime.h"
#include "engine/scopes.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"
#include "expr/parser.h"
#include "index/ndx_file.h"
#include "index/ndx_state.h"
#include "index/semaphore.h"

namespace qv {


// Switches the read semaphore on for the scope's lifetime. Find and Set_Order_To hold one around
// their index reads.
ReadSemaphoreScope::ReadSemaphoreScope() { SetReadSemaphoreProc(true); }

ReadSemaphoreScope::~ReadSemaphoreScope() {
  try {
    SetReadSemaphoreProc(false);
  } catch (...) {
    // The report stays recorded; an exception cannot leave a destructor.
  }
}

// Grows currentKey to the key length plus one and never shrinks it, then zeroes the byte after the
// key. With a key length of 10 the buffer has at least 11 bytes and byte 10 is 0.
void CopyCurrentKey(IndexControlBlock& icb, const uint8_t* key) {
  size_t kl = static_cast<size_t>(icb.keyLength());
  if (icb.currentKey.size() < kl + 1) icb.currentKey.resize(kl + 1);
  std::memcpy(icb.currentKey.data(), key, kl);
  icb.currentKey[kl] = 0;
}

namespace {

// The first entry whose key is not below `key` (0..count).
inline int LowerBound(const IndexControlBlock& icb, const uint8_t* node, const uint8_t* key) {
  // Binary search over the node's sorted keys. For keys A, C, E and key D: mid 1 (C below D) gives
  // lo 2, then mid 2 (E not below D) gives hi 2, so the result is 2.
  int count = NodeKeyCount(node);
  int es = icb.anchor.entrySize, kl = icb.anchor.keyLength;
  KeyCompare cmp = icb.compare;
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = (lo + hi) >> 1;
    if (cmp(EntryKeyOf(NodeEntry(node, mid, es)), key, kl) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// Returns -1 when no key lies below the search key (position 0, even if key 0 equals it), -2 when
// every key is below, and the position otherwise.
int NodeSearch(const IndexControlBlock& icb, const uint8_t* node, const uint8_t* key) {
  int pos = LowerBound(icb, node, key);
  if (pos == 0) return -1;
  if (pos == NodeKeyCount(node)) return -2;
  return pos;
}

namespace {

enum class Step { moved, end, error };
enum class Edge { ok, empty, error };

inline void SetEntry(IndexControlBlock& icb, int i) {
  icb.entryIndex = i;
  icb.entry = NodeEntry(icb.node, i, icb.anchor.entrySize);
}

inline bool HasPath(const IndexControlBlock& icb) { return icb.path != nullptr; }

// The path describes the way to the current node.
inline bool PathMatches(const IndexControlBlock& icb) {
  const IndexPath* p = icb.path;
  return p && p->owner == icb.serial && p->depth > 0 && p->levels[p->depth - 1].block == icb.nodeBlock &&
         icb.nodeBlock > 0;
}

// The caller must have a path of depth at least 1.
inline NdxPathLevel& TopLevel(IndexControlBlock& icb) { return icb.path->levels[icb.path->depth - 1]; }

bool NoPath(IndexControlBlock& icb) {
  SetError(254, " [add_path (InternalIndexFunction)] " + icb.fileName);
  return false;
}

// Descends from a block to a leaf by first (leftmost) or rightmost
// children, pushing every node; the leaf becomes current at its first or
// last entry.
bool DescendEdge(IndexControlBlock& icb, int slot, int32_t block, bool leftmost) {
  if (!HasPath(icb)) return NoPath(icb);
  for (int level = 0;; ++level) {
    // The depth limit keeps a damaged file whose child links loop from being descended forever.
    if (level >= NdxMaxDepth) {
      ReportDamagedIndex(icb, "GetNode");
      return false;
    }
    uint8_t* node = GetNode(block, slot);
    if (!node || !add_path(block, slot)) return false;
    int count = NodeKeyCount(node);
    if (NodeIsLeaf(node)) {
      // An empty leaf is left at entry 0.
      SetEntry(icb, leftmost || count == 0 ? 0 : count - 1);
      return true;
    }
    // An inner node with count keys has count + 1 children, so the rightmost child is number
    // count.
    int pos = leftmost ? 0 : count;
    TopLevel(icb).position = pos;
    block = NodeChildAt(node, pos, icb.anchor.entrySize);
  }
}

// The position in a parent of the child that was followed.
int ChildPosition(const NdxPathLevel& parent, int32_t child, int entrySize) {
  int count = NodeKeyCount(parent.node);
  int pos = parent.position;
  // The remembered position is tried first, then every child is scanned. A result of -1 means the
  // parent no longer points to the child, which callers report as damage.
  if (pos >= 0 && pos <= count && NodeChildAt(parent.node, pos, entrySize) == child) return pos;
  for (int i = 0; i <= count; ++i)
    if (NodeChildAt(parent.node, i, entrySize) == child) return i;
  return -1;
}

// Climbs from the current leaf to the next (or previous) non-empty leaf and
// makes its first (last) entry current. `atEnd` when the root was passed.
bool OtherLeaf(IndexControlBlock& icb, int slot, bool forward, bool& atEnd) {
  atEnd = false;
  IndexPath& p = *icb.path;
  int es = icb.anchor.entrySize;
  // Each pass pops one level. If the child was the parent's last (forward) or first (backward)
  // child, the climb goes on; otherwise the neighbouring child is descended to its near edge.
  // Reaching the root sets atEnd and leaves the path at the root.
  while (true) {
    if (p.depth <= 1) {
      atEnd = true;
      return true;
    }
    int32_t child = p.levels[p.depth - 1].block;
    --p.depth;
    NdxPathLevel& parent = p.levels[p.depth - 1];
    int count = NodeKeyCount(parent.node);
    int i = ChildPosition(parent, child, es);
    if (i < 0) {
      ReportDamagedIndex(icb, forward ? "_FindNextRec" : "_FindPriorRec");
      return false;
    }
    if (forward ? i >= count : i <= 0) continue;
    int next = forward ? i + 1 : i - 1;
    parent.position = next;
    if (!DescendEdge(icb, slot, NodeChildAt(parent.node, next, es), forward)) return false;
    // DescendEdge pushed the new leaf, so the next pass climbs from it.
    if (NodeKeyCount(icb.node) > 0) return true;
    // An empty leaf: go on from it.
  }
}

// Positions on the first or the last key of the index.
Edge GoEdge(IndexControlBlock& icb, int slot, bool first) {
  ResetPath(slot);
  if (!DescendEdge(icb, slot, icb.anchor.root, first)) return Edge::error;
  if (NodeKeyCount(icb.node) > 0) return Edge::ok;
  bool atEnd = false;
  if (!OtherLeaf(icb, slot, first, atEnd)) return Edge::error;
  // OtherLeaf popped the path to the root, so the descent is repeated to leave a leaf current and
  // a valid path.
  if (atEnd) {
    // Nothing in the index: stay on the root.
    ResetPath(slot);
    if (!DescendEdge(icb, slot, icb.anchor.root, first)) return Edge::error;
    return Edge::empty;
  }
  return Edge::ok;
}

// Descends by a key to a leaf; the position is the first entry whose key is
// not below it (the key count when every key is below).
bool SeekDescend(IndexControlBlock& icb, int slot, const uint8_t* key) {
  if (!HasPath(icb)) return NoPath(icb);
  ResetPath(slot);
  int32_t block = icb.anchor.root;
  for (int level = 0;; ++level) {
    if (level >= NdxMaxDepth) {
      ReportDamagedIndex(icb, "SeekKey");
      return false;
    }
    uint8_t* node = GetNode(block, slot);
    if (!node || !add_path(block, slot)) return false;
    // At an inner node, the same lower-bound position picks the child to follow.
    int pos = LowerBound(icb, node, key);
    if (NodeIsLeaf(node)) {
      SetEntry(icb, pos);
      return true;
    }
    TopLevel(icb).position = pos;
    block = NodeChildAt(node, pos, icb.anchor.entrySize);
  }
}

// Fills the path again for the current entry (another index used it since).
bool RebuildPath(IndexControlBlock& icb, int slot, const char* routine) {
  int kl = icb.keyLength();
  uint8_t key[NdxMaxKeyLength + 8];
  std::memcpy(key, icb.entryKey(), static_cast<size_t>(kl));
  int32_t record = icb.entryRecord();
  // The flags are put back after the walk, so rebuilding the path does not change what the caller
  // reports.
  bool found = IndexFound, bof = icb.bof, eof = icb.eof;
  bool ok = SeekDescend(icb, slot, key);
  bool hit = false;
  // Walks forward over entries equal to the saved key until the one for the saved record. At a
  // leaf's last entry the index is set to the key count, so the next pass moves on to the next
  // leaf.
  while (ok) {
    if (icb.entryIndex >= NodeKeyCount(icb.node)) {
      bool atEnd;
      if (!OtherLeaf(icb, slot, true, atEnd)) return false;
      if (atEnd) break;
    }
    if (icb.compare(icb.entryKey(), key, kl) != 0) break;
    if (icb.entryRecord() == record) {
      hit = true;
      break;
    }
    if (icb.entryIndex + 1 < NodeKeyCount(icb.node))
      SetEntry(icb, icb.entryIndex + 1);
    else
      SetEntry(icb, NodeKeyCount(icb.node));
  }
  if (!ok) return false;
  IndexFound = found;
  icb.bof = bof;
  icb.eof = eof;
  // When the record is not found, 254 is recorded but true is returned. The position is then the
  // first key not below the saved one, or the leaf's last entry when that position lies past its
  // end.
  if (!hit) {
    SetError(254, std::string(" [") + routine + "]");
    if (!SeekDescend(icb, slot, key)) return false;
    if (icb.entryIndex >= NodeKeyCount(icb.node) && NodeKeyCount(icb.node) > 0)
      SetEntry(icb, NodeKeyCount(icb.node) - 1);
  }
  return true;
}

// One entry forward. At the end the position is the last key, with EOF set
// when that is the entry the step started from.
Step StepForward(IndexControlBlock& icb, int slot, const char* routine) {
  int count = NodeKeyCount(icb.node);
  // A next entry in the same leaf is reached without using the path.
  if (icb.nodeBlock > 0 && icb.entryIndex + 1 < count) {
    SetEntry(icb, icb.entryIndex + 1);
    return Step::moved;
  }
  // The record before the step decides EOF: if the step ends back on it, nothing followed it.
  int32_t remembered = icb.entryRecord();
  if (!PathMatches(icb)) {
    // Past a leaf's last entry there is no key to find the way back by.
    if (icb.nodeBlock <= 0 || icb.entryIndex >= count) {
      Edge e = GoEdge(icb, slot, false);
      if (e == Edge::error) return Step::error;
      icb.eof = true;
      return Step::end;
    }
    if (!RebuildPath(icb, slot, routine)) return Step::error;
  }
  count = NodeKeyCount(icb.node);
  if (icb.entryIndex + 1 < count) {
    SetEntry(icb, icb.entryIndex + 1);
    return Step::moved;
  }
  bool atEnd = false;
  // From the last key of the last leaf, OtherLeaf reaches the root and GoEdge returns to that same
  // key. Its record equals remembered, so EOF is set.
  if (!OtherLeaf(icb, slot, true, atEnd)) return Step::error;
  if (!atEnd) return Step::moved;
  Edge e = GoEdge(icb, slot, false);
  if (e == Edge::error) return Step::error;
  if (e == Edge::empty || icb.entryRecord() == remembered) icb.eof = true;
  return Step::end;
}

// One entry back; at the start the position is the first key, with BOF set
// when that is the entry the step started from.
Step StepBackward(IndexControlBlock& icb, int slot, const char* routine) {
  int count = NodeKeyCount(icb.node);
  if (icb.nodeBlock > 0 && icb.entryIndex > 0 && count > 0) {
    // The min handles an index left at the key count: with count 5 and index 5, the entry becomes
    // 4.
    SetEntry(icb, std::min(icb.entryIndex, count) - 1);
    return Step::moved;
  }
  int32_t remembered = icb.entryRecord();
  if (!PathMatches(icb)) {
    // As in StepForward, there is no key to rebuild the path from, so the position becomes the
    // first key with BOF set.
    if (icb.nodeBlock <= 0 || icb.entryIndex >= count) {
      Edge e = GoEdge(icb, slot, true);
      if (e == Edge::error) return Step::error;
      icb.bof = true;
      return Step::end;
    }
    if (!RebuildPath(icb, slot, routine)) return Step::error;
  }
  count = NodeKeyCount(icb.node);
  if (icb.entryIndex > 0 && count > 0) {
    SetEntry(icb, std::min(icb.entryIndex, count) - 1);
    return Step::moved;
  }
  bool atEnd = false;
  if (!OtherLeaf(icb, slot, false, atEnd)) return Step::error;
  if (!atEnd) return Step::moved;
  Edge e = GoEdge(icb, slot, true);
  if (e == Edge::error) return Step::error;
  if (e == Edge::empty || icb.entryRecord() == remembered) icb.bof = true;
  return Step::end;
}

// SeekKey on a given index, without the empty-table shortcut.
void SeekKeyIn(IndexControlBlock& icb, int slot, const uint8_t* key) {
  // The flags are cleared first, so a failed descent leaves IndexFound false.
  IndexFound = false;
  icb.bof = false;
  icb.eof = false;
  icb.positioned = true;
  if (!SeekDescend(icb, slot, key)) return;
  int count = NodeKeyCount(icb.node);
  if (icb.entryIndex >= count) {
    // In insertion mode the position stays past the leaf's last key, where a new key would go.
    if (InsertionMode) return;
    bool atEnd = false;
    // Otherwise the first key not below the search key is the first entry of the next non-empty
    // leaf.
    if (!OtherLeaf(icb, slot, true, atEnd)) return;
    if (atEnd) {
      // When there is no such leaf, the descent is repeated (OtherLeaf left the path at the root).
      // The position is then set past the last key, with EOF set.
      if (!SeekDescend(icb, slot, key)) return;
      SetEntry(icb, NodeKeyCount(icb.node));
      icb.eof = true;
      return;
    }
  }
  // IndexFound compares the whole key length.
  IndexFound = icb.compare(icb.entryKey(), key, icb.keyLength()) == 0;
}

struct Context {
  int area = 0;
  int slot = 1;
  WorkArea* wa = nullptr;
  IndexControlBlock* icb = nullptr;
};

// Fills the area, active slot, work area and index. Records 221 when the work area or the index is
// missing.
bool ActiveContext(Context& c, const char* routine) {
  c.area = IndexArea();
  c.slot = ActiveSlot;
  c.wa = CurrentWorkArea();
  c.icb = SlotIndex(c.area, c.slot);
  if (!c.wa || !c.icb) {
    SetError(221, std::string("Index not open. [") + routine + "]");
    return false;
  }
  return true;
}

// After a failed move (a damaged file) the index has no position: both
// ends are reported, so that every loop over moves stops.
int32_t Broken(IndexControlBlock& icb, int slot) {
  // Returns 0 so that callers can pass it on as "no record".
  icb.bof = icb.eof = true;
  icb.nodeBlock = -1;
  icb.entryIndex = 0;
  icb.entry = icb.emptyEntry;
  (void)slot;
  IndexFound = false;
  return 0;
}

int32_t FindEdgeRec(bool first) {
  IndexFound = false;
  Context c;
  if (!ActiveContext(c, first ? "_FindFirstRec" : "_FindLastRec")) return 0;
  IndexControlBlock& icb = *c.icb;
  // Anchors are refreshed first, as another program may have changed the tree.
  RefreshAnchors();
  icb.positioned = true;
  Edge e = GoEdge(icb, c.slot, first);
  if (e == Edge::error) return Broken(icb, c.slot);
  if (e == Edge::empty) {
    // An empty index sets both ends and returns record 0.
    icb.bof = icb.eof = true;
    return 0;
  }
  icb.bof = icb.eof = false;
  IndexFound = true;
  CopyCurrentKey(icb, icb.entryKey());
  return icb.entryRecord();
}

std::string KeyForMessage(const IndexControlBlock& icb, const uint8_t* key) {
  // Character keys show their text without trailing blanks; number keys show the decoded value.
  if (icb.charKey) return TrimRight(std::string(reinterpret_cast<const char*>(key), icb.keyLength()));
  return FormatDouble(DecodeNumberKey(key));
}

// Remembered position of an index that is not the controlling one.
struct SavedPosition {
  // reset means there is no entry to come back to; record and key are then unset.
  bool reset = true;
  int32_t record = 0;
  uint8_t key[NdxMaxKeyLength + 8] = {};
  bool bof = false, eof = false;
};

void SavePosition(const IndexControlBlock& icb, SavedPosition& s) {
  // There is no entry when the index has no node, its entry is the empty one, or its index lies
  // past the leaf's keys.
  s.reset = icb.nodeBlock <= 0 || icb.entry == icb.emptyEntry ||
            icb.entryIndex >= NodeKeyCount(icb.node);
  s.bof = icb.bof;
  s.eof = icb.eof;
  if (s.reset) return;
  s.record = icb.entryRecord();
  std::memcpy(s.key, icb.entryKey(), static_cast<size_t>(icb.keyLength()));
}

void RestorePosition(IndexControlBlock& icb, int slot, const SavedPosition& s) {
  bool found = IndexFound;
  if (s.reset) {
    // GetNode(-1) leaves the index without a current node, as it was before.
    GetNode(-1, slot);
  } else {
    // Seeks the saved key, then steps over equal keys to the saved record. It stops at EOF, at a
    // different key, or at a step that does not move.
    SeekKeyIn(icb, slot, s.key);
    while (!icb.eof && icb.entryIndex < NodeKeyCount(icb.node) && icb.entryRecord() != s.record &&
           icb.compare(icb.entryKey(), s.key, icb.keyLength()) == 0) {
      if (StepForward(icb, slot, "Find") != Step::moved) break;
    }
  }
  // The flags and IndexFound are put back, because SeekKeyIn and stepping overwrite them.
  icb.bof = s.bof;
  icb.eof = s.eof;
  IndexFound = found;
}

// SyncIndex and SoftSyncIndex for one slot; false stops the caller. A
// caller that has the record's key already passes it.
bool SyncSlot(int area, int slot, WorkArea& wa, bool soft, const uint8_t* knownKey = nullptr) {
  // An empty slot counts as success, so SyncIndex goes on to the next slot.
  IndexControlBlock* icb = SlotIndex(area, slot);
  if (!icb) return true;
  ActiveSlot = slot;
  int32_t rec = wa.table.currentRecord;
  int32_t count = wa.table.recordCount;
  // The hard sync treats any record outside 1..count as EOF; the soft one only records past the
  // count. Record 0 of 5 goes to EOF only when not soft.
  if (soft ? rec > count : (rec <= 0 || rec > count)) {
    GoIndexEof(slot);
    return true;
  }
  int kl = icb->keyLength();
  uint8_t key[NdxMaxKeyLength + 8];
  if (knownKey) {
    std::memcpy(key, knownKey, static_cast<size_t>(kl));
  } else {
    int len = 0;
    const uint8_t* built = BuildKey(slot, &len);
    if (!built) return false;
    // A character key must be exactly key-length bytes; otherwise 266 is recorded with the built
    // text.
    if (icb->charKey && len != kl) {
      SetError(266, KeyLengthMessage(kl, std::string(reinterpret_cast<const char*>(built), len), icb->fileName,
                                     soft ? " [SoftSyncIndex]" : " [SyncIndex-0]"));
      return false;
    }
    std::memcpy(key, built, static_cast<size_t>(kl));
  }
  SeekKeyIn(*icb, slot, key);
  if (ErrorCode != 0) return false;
  if (!IndexFound) SeekKeyIn(*icb, slot, key);
  if (ErrorCode != 0) return false;
  if (!IndexFound) {
    // A UNIQUE index lacks a key once the record that held it took another
    // one, though other records still have it: nothing to find then.
    if (icb->anchor.unique) return true;
    if (soft)
      SetError(212, "Record with key: \"" + KeyForMessage(*icb, key) + "\" not in index: " + icb->fileName +
                        ". [SoftSyncIndex]");
    else
      SetError(212, "Key: \"" + KeyForMessage(*icb, key) + "\" not in index: " + icb->fileName +
                        ". [SyncIndex-1] Record: " + std::to_string(rec));
    return false;
  }
  // A UNIQUE index is taken to hold one entry per key, so the entry found is accepted without
  // checking its record.
  if (icb->anchor.unique) return true;
  // Duplicates are walked forward until the entry for this record. The walk stops at a different
  // key, at the end, or on an error.
  while (icb->entryRecord() != rec) {
    if (StepForward(*icb, slot, soft ? "SoftSyncIndex" : "SyncIndex") != Step::moved) {
      if (ErrorCode != 0) return false;
      break;
    }
    if (icb->compare(icb->entryKey(), key, kl) != 0) break;
  }
  // This check covers every way the walk can stop without reaching the record.
  if (icb->entryRecord() != rec || icb->compare(icb->entryKey(), key, kl) != 0) {
    SetError(212, "Record with key: \"" + KeyForMessage(*icb, key) + "\" not in index: " + icb->fileName +
                      (soft ? ". [SoftSyncIndex]" : ". [SyncIndex-2]"));
    return false;
  }
  icb->eof = false;
  return true;
}

// Restores the natural-order flag and the active slot when it leaves scope.
class SyncScope {
 public:
  // Natural order is switched off for the scope, and the active slot is saved because SyncSlot
  // sets ActiveSlot to each slot it syncs. The destructor restores both, even when an exception
  // leaves the scope.
  explicit SyncScope(int area) : area_(area), natural_(NaturalOrder[area]), active_(ActiveSlot) {
    NaturalOrder[area] = false;
  }
  ~SyncScope() {
    NaturalOrder[area_] = natural_;
    ActiveSlot = active_;
  }

 private:
  int area_;
  bool natural_;
  int active_;
};

}  // namespace

// ---------------------------------------------------------------- moves --

int32_t FindFirstRec() { return FindEdgeRec(true); }

int32_t FindLastRec() { return FindEdgeRec(false); }

int32_t FindNextRec() {
  IndexFound = false;
  Context c;
  if (!ActiveContext(c, "_FindNextRec")) return 0;
  IndexControlBlock& icb = *c.icb;
  // When RefreshAnchors returns true, the table is moved to its current record again and the index
  // is synced softly to it before stepping.
  if (RefreshAnchors()) {
    Dbf4RawGo(c.wa->table.currentRecord);
    SoftSyncIndex();
  }
  int32_t count = c.wa->table.recordCount;
  if (count == 0) {
    icb.eof = icb.bof = true;
    return 0;
  }
  // Natural order steps by record number and stops at the last record: record 5 of 5 gives 5.
  if (NaturalOrder[c.area]) return std::min(c.wa->table.currentRecord + 1, count);
  icb.bof = false;
  icb.positioned = true;
  // From EOF, the last key's record is returned. The index is left without a node and still at
  // EOF.
  if (icb.eof) {
    Edge e = GoEdge(icb, c.slot, false);
    if (e == Edge::error) return Broken(icb, c.slot);
    int32_t r = e == Edge::empty ? 0 : icb.entryRecord();
    GetNode(-1, c.slot);
    icb.eof = true;
    return r;
  }
  // An index with no position starts at the first key.
  if (icb.nodeBlock <= 0 || icb.entry == icb.emptyEntry) {
    Edge e = GoEdge(icb, c.slot, true);
    if (e == Edge::error) return Broken(icb, c.slot);
    if (e == Edge::empty) {
      icb.eof = icb.bof = true;
      return 0;
    }
  } else if (StepForward(icb, c.slot, "_FindNextRec") == Step::error) {
    return Broken(icb, c.slot);
  }
  // IndexFound is false when the step ended at EOF.
  IndexFound = !icb.eof;
  CopyCurrentKey(icb, icb.entryKey());
  return icb.entryRecord();
}

int32_t FindPriorRec() {
  IndexFound = false;
  Context c;
  if (!ActiveContext(c, "_FindPriorRec")) return 0;
  IndexControlBlock& icb = *c.icb;
  if (RefreshAnchors()) {
    Dbf4RawGo(c.wa->table.currentRecord);
    SoftSyncIndex();
  }
  int32_t count = c.wa->table.recordCount;
  if (count == 0) {
    icb.eof = icb.bof = true;
    return 0;
  }
  // Natural order steps back by record number and stops at record 1.
  if (NaturalOrder[c.area]) return std::max(c.wa->table.currentRecord - 1, 1);
  icb.positioned = true;
  if (icb.nodeBlock <= 0 || icb.entry == icb.emptyEntry) {
    Edge e = GoEdge(icb, c.slot, false);
    if (e == Edge::error) return Broken(icb, c.slot);
    if (e == Edge::empty) {
      icb.eof = icb.bof = true;
      return 0;
    }
    icb.eof = icb.bof = false;
  } else {
    icb.eof = false;
    // At BOF no step is taken. The current record is returned, or 0 when the index lies past the
    // leaf's keys.
    if (icb.bof) {
      if (icb.entryIndex >= NodeKeyCount(icb.node)) return 0;
      return icb.entryRecord();
    }
    if (StepBackward(icb, c.slot, "_FindPriorRec") == Step::error) return Broken(icb, c.slot);
  }
  IndexFound = !icb.bof;
  CopyCurrentKey(icb, icb.entryKey());
  return icb.entryRecord();
}

void SeekKey(const uint8_t* key) {
  ClearErrorCode();
  WorkArea* wa = CurrentWorkArea();
  IndexControlBlock* icb = SlotIndex(IndexArea(), ActiveSlot);
  if (!wa || !icb) {
    IndexFound = false;
    SetError(221, "Index not open. [SeekKey]");
    return;
  }
  // An empty table goes to the top instead of searching.
  if (wa->table.recordCount == 0) {
    HookTop();
    return;
  }
  SeekKeyIn(*icb, ActiveSlot, key);
}

// ------------------------------------------------------------ searches --

bool Find(const std::string& textIn) {
  if (RefusedWhileBusy("Find")) return false;
  ClearErrorCode();
  IndexFound = false;
  WorkArea* wa = CurrentWorkArea();
  if (!wa) {
    SetError(215, " [Find]");
    return false;
  }
  int area = IndexArea();
  if (area && NaturalOrder[area]) {
    SetError(254, "Cannot use Find() with index order 0 (natural order) [Find]");
    return false;
  }
  // Only the first 100 characters are searched for.
  std::string text = textIn.size() > 100 ? textIn.substr(0, 100) : textIn;
  int slot = ActiveSlot;
  IndexControlBlock* icb = SlotIndex(area, slot);
  if (!icb) {
    SetError(221, "Index not open. while searching for " + text + " in " + wa->table.fileName + " [Find]");
    return false;
  }
  // An index never positioned is first moved to its first key. If the index is empty (EOF) or that
  // move fails, the search ends.
  if (!icb->positioned) {
    FindFirstRec();
    if (icb->eof || ErrorCode != 0) return false;
  }
  if ((text.empty() && icb->charKey) || wa->table.recordCount == 0) return false;

  // The search key: key-length bytes, zero after a short text.
  int kl = icb->keyLength();
  uint8_t key[NdxKeyBufferSize + 8] = {};
  int searchLength = kl;
  if (!icb->charKey) {
    double v = 0;
    std::string t = AllTrim(text);
    // For a date expression the text becomes a day number. Text that does not parse as a number is
    // searched for as 0.
    if (icb->parserKey && icb->exprType == 'D') {
      v = TextToDayNumber(t);
    } else if (!ParseDouble(t.data(), t.data() + t.size(), v)) {
      v = 0;
    }
    EncodeNumberKey(v, key);
  } else {
    std::string t = text;
    // Exact search pads short text with spaces to the full key length, so whole keys are compared.
    if (ExactSearch && static_cast<int>(t.size()) < kl) t.append(static_cast<size_t>(kl) - t.size(), ' ');
    TextPage(wa->table).FromAnsi(t.data(), t.size());
    if (!icb->parserKey && icb->soundex) {
      // The soundex code length is clamped to 1..NdxMaxKeyLength, and the text is replaced by its
      // code.
      int len = std::clamp<int>(SoundexLength, 1, NdxMaxKeyLength);
      std::string code(static_cast<size_t>(len), '0');
      SoundexCode(t.data(), t.size(), len, code.data());
      t = code;
    }
    // For a descending index without an expression, each byte of the search text is complemented
    // before the search.
    if (!icb->parserKey && icb->descending)
      for (char& ch : t) ch = static_cast<char>(~static_cast<uint8_t>(ch));
    if (static_cast<int>(t.size()) > kl) t.resize(static_cast<size_t>(kl));
    std::memcpy(key, t.data(), t.size());
    searchLength = static_cast<int>(t.size());
  }

  ReadSemaphoreScope reading;
  RefreshAnchors();
  // The entry found may be a record another program appended since.
  RefreshCount(*wa);
  SavedPosition saved;
  // A non-controlling index's position is saved, so it can be put back after a hit.
  if (slot != 1) SavePosition(*icb, saved);
  SeekKeyIn(*icb, slot, key);
  if (ErrorCode != 0) return false;
  // At EOF the position lies past the last key; it is moved onto the last entry so that a record
  // can be read from it.
  if (icb->eof) {
    int count = NodeKeyCount(icb->node);
    if (count > 0) SetEntry(*icb, count - 1);
  }
  int32_t rec = icb->entryRecord();
  Dbf4RawGo(rec);
  // Entries whose records are not visible are skipped forward. A step that reaches the end goes to
  // the record it ended on and stops there.
  while (!icb->eof && !IsVisible()) {
    Step s = StepForward(*icb, slot, "Find");
    if (s == Step::error) return false;
    rec = icb->entryRecord();
    Dbf4RawGo(rec);
    if (s == Step::end) break;
  }
  CopyCurrentKey(*icb, icb->entryKey());
  if (wa->table.currentRecord != rec) Dbf4RawGo(rec);
  // Without exact search, a shorter text compares only its own length. With key length 10 and text
  // "SMI", 3 bytes are compared, so "SMITH" matches; with exact search the padded text compares
  // all 10 bytes.
  int compareLength = (icb->charKey && !ExactSearch && searchLength < kl) ? searchLength : kl;
  bool equal = icb->compare(icb->entryKey(), key, compareLength) == 0;
  IndexFound = equal && !icb->eof;
  // On a hit in slot 1, the keys of every slot are stored; any other slot returns to its saved
  // position. A miss moves the controlling index and the table to EOF.
  if (IndexFound) {
    if (slot == 1)
      StoreCurrentKeys();
    else
      RestorePosition(*icb, slot, saved);
  } else {
    GoIndexEof(1);
    IndexFound = false;
  }
  return IndexFound;
}

bool FindExact(const std::string& text) {
  // ExactSearch is put back even when Find throws.
  bool was = ExactSearch;
  ExactSearch = true;
  try {
    Find(text);
  } catch (...) {
    ExactSearch = was;
    throw;
  }
  ExactSearch = was;
  return IndexFound;
}

// ------------------------------------------------------------- orders --

void Set_Order_To(int n) {
  if (RefusedWhileBusy("Set_Order_To")) return;
  ClearErrorCode();
  std::string where = " [Set_Order_To(" + std::to_string(n) + ")]";
  try {
    WorkArea* wa = CurrentWorkArea();
    int area = IndexArea();
    if (!wa || !area) {
      SetError(215, "No database open in current work area" + where);
      return;
    }
    // Orders run from 0 to NdxSlots; order 0 switches on natural order and changes nothing else.
    if (n < 0 || n > NdxSlots) {
      SetError(220, "Invalid Index Order Specified: SET_ORDER_TO. (DBF=" + wa->table.fileName + ")" + where);
      return;
    }
    if (n == 0) {
      NaturalOrder[area] = true;
      return;
    }
    ReadSemaphoreScope reading;
    bool found = IndexFound;
    NaturalOrder[area] = false;
    if (!IndexSlots[area][1]) {
      SetError(221, "No primary index active. (DBF=" + wa->table.fileName + ")" + where);
      return;
    }
    if (wa->table.recordCount > 0) Dbf4RawGo(wa->table.currentRecord);
    if (n != CurrentOrder()) {
      if (!OpenedOrder[area][n]) {
        SetError(221, "Index not open.. (DBF=" + wa->table.fileName + ")" + where);
        return;
      }
      // The old controlling index leaves the area's node cache. The slots are then reset to their
      // opened order, with orders 1 and n swapped: for n=3, slot 1 holds order 3, slot 3 holds
      // order 1, and the others keep their own.
      IndexControlBlock* old = IndexSlots[area][1];
      bool oldEof = old->eof;
      DetachIndexFromCache(*old);
      ClearNodeCache(area);
      for (int i = 1; i <= NdxSlots; ++i) IndexSlots[area][i] = OpenedOrder[area][i];
      IndexSlots[area][1] = OpenedOrder[area][n];
      IndexSlots[area][n] = OpenedOrder[area][1];
      CurrentOrderNo[area] = n;  // the slots say so from here on, errors or not
      ActiveSlot = 1;
      if (wa->table.recordCount == 0) StoreCurrentKeys();
      // An index that was at EOF leaves the new order at EOF too.
      if (oldEof) {
        GoIndexEof(1);
        StoreCurrentKeys();
      }
    }
    // The new controlling index is synced to the current record, and the caller's IndexFound is
    // kept.
    SyncIndex();
    StoreCurrentKeys();
    IndexFound = found;
    CurrentOrderNo[area] = n;
  } catch (const EQuorvanError&) {
    // The error code stays set.
  }
  // Engine errors are caught above, so ActiveSlot always ends at 1.
  ActiveSlot = 1;
}

int CurrentOrder() {
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  if (!wa) {
    SetError(215, "No database open in current work area [CurrentOrder]");
    return 0;
  }
  // Returns 0 for natural order or when there is no controlling index.
  if (!area || NaturalOrder[area] || !IndexSlots[area][1]) return 0;
  return CurrentOrderNo[area];
}

// ------------------------------------------------------- positions --

void SyncIndex() {
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  if (!wa || !area) return;
  SyncScope scope(area);
  RefreshAnchors();
  // Only slot 1 is synced unless SyncAllSlots is set. The first slot that fails stops the rest.
  int last = SyncAllSlots ? NdxSlots : 1;
  for (int slot = 1; slot <= last; ++slot)
    if (!SyncSlot(area, slot, *wa, false)) break;
}

void SyncAllIndexes() {
  bool was = SyncAllSlots;
  SyncAllSlots = true;
  try {
    SyncIndex();
  } catch (...) {
    SyncAllSlots = was;
    throw;
  }
  SyncAllSlots = was;
}

bool SyncSlotToKey(int slot, const uint8_t* key) {
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  if (!wa || !area) return false;
  SyncScope scope(area);
  return SyncSlot(area, slot, *wa, false, key);
}

void SoftSyncIndex() {
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  if (!wa || !area) return;
  SyncScope scope(area);
  SyncSlot(area, 1, *wa, true);
}

void StoreCurrentKeys() {
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  if (!wa || !area) return;
  int32_t rec = wa->table.currentRecord;
  int32_t count = wa->table.recordCount;
  // Without a current record the keys are blanked: spaces for character keys, zero bytes for
  // numeric ones.
  bool none = count <= 0 || rec < 1 || rec > count;
  for (int slot = 1; slot <= NdxSlots; ++slot) {
    IndexControlBlock* icb = IndexSlots[area][slot];
    if (!icb) continue;
    size_t kl = static_cast<size_t>(icb->keyLength());
    if (icb->currentKey.size() < kl + 1) icb->currentKey.resize(kl + 1);
    if (none) {
      std::memset(icb->currentKey.data(), icb->charKey ? ' ' : 0, kl);
      icb->currentKey[kl] = 0;
      continue;
    }
    int len = 0;
    const uint8_t* built = BuildKey(slot, &len);
    // A slot whose key cannot be built keeps its old key.
    if (!built) continue;
    // A length mismatch records 266 and returns, leaving the keys of later slots unchanged.
    if (icb->charKey && len != static_cast<int>(kl)) {
      SetError(266, KeyLengthMessage(static_cast<int>(kl), std::string(reinterpret_cast<const char*>(built), len),
                                     icb->fileName, " [StoreCurrentKeys]") +
                        "\n\r" + "RecCount: " + std::to_string(count) + " RecNo: " + std::to_string(rec));
      return;
    }
    CopyCurrentKey(*icb, built);
  }
}

void GoIndexEof(int slot) {
  WorkArea* wa = CurrentWorkArea();
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  if (!wa || !icb) return;
  // The table moves to the record past the last one, unless it is already there at its end.
  if (wa->table.currentRecord != wa->table.recordCount + 1 || !wa->table.atEnd)
    Dbf4RawGo(wa->table.recordCount + 1);
  GetNode(-1, slot);
  icb->eof = true;
  icb->positioned = true;
}

// ---------------------------------------------------------------- hooks --

bool HookIndexActive() {
  int area = IndexArea();
  return area && IndexSlots[area][1] != nullptr;
}

namespace {

template <typename F>
int32_t Absorbing(F f) {
  try {
    ActiveSlot = 1;
    return f();
  } catch (const EQuorvanError&) {
    return 0;
  }
}

}  // namespace

int32_t HookTop() {
  return Absorbing([] {
    WorkArea* wa = CurrentWorkArea();
    int area = IndexArea();
    // In natural order the top is record 1, or 0 for an empty table.
    if (wa && area && NaturalOrder[area]) return wa->table.recordCount > 0 ? 1 : 0;
    return FindFirstRec();
  });
}

int32_t HookBottom() {
  return Absorbing([] {
    WorkArea* wa = CurrentWorkArea();
    int area = IndexArea();
    if (wa && area && NaturalOrder[area]) return wa->table.recordCount;
    return FindLastRec();
  });
}

int32_t HookNext() {
  return Absorbing([] { return FindNextRec(); });
}

int32_t HookPrior() {
  return Absorbing([] { return FindPriorRec(); });
}

bool HookBof() {
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  // Without a work area, both ends are reported.
  if (!wa) return true;
  IndexControlBlock* icb = SlotIndex(area, 1);
  // In natural order, or without a controlling index, the table's own flags answer.
  if (NaturalOrder[area] || !icb) return wa->table.atBeginning;
  return icb->bof;
}

bool HookEof() {
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  if (!wa) return true;
  IndexControlBlock* icb = SlotIndex(area, 1);
  if (NaturalOrder[area] || !icb) return wa->table.atEnd;
  return icb->eof;
}

void HookSetBof() {
  if (IndexControlBlock* icb = SlotIndex(IndexArea(), 1)) icb->bof = true;
}

void HookSetEof() {
  if (IndexControlBlock* icb = SlotIndex(IndexArea(), 1)) icb->eof = true;
}

bool HookFind(const std::string& text) {
  // An engine error exception is reported as not found.
  try {
    ActiveSlot = 1;
    Find(text);
  } catch (const EQuorvanError&) {
    IndexFound = false;
  }
  return IndexFound;
}

std::string KeyText(int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  if (!icb) return "";
  // Keys not built from an expression use keyMaker when one is set.
  if (!icb->parserKey) return icb->keyMaker ? icb->keyMaker() : std::string();
  if (!icb->expr) return "";
  // The expression is evaluated as the current key expression. Its result is read by exprType: a
  // double for D, N and F, otherwise a zero-terminated string cut to 100 characters.
  CurrentKeyExpr = icb->expr;
  const void* r = EvaluateKey();
  if (!r) return "";
  switch (icb->exprType) {
    case 'D':
      return DayNumberToText(*static_cast<const double*>(r));
    case 'N':
    case 'F':
      return FloatToText(*static_cast<const double*>(r), icb->exprWidth, icb->exprDecimals);
    default: {
      std::string s(static_cast<const char*>(r));
      if (s.size() > 100) s.resize(100);
      return s;
    }
  }
}

KeyTextFunc HookKeyText() {
  int area = IndexArea();
  // In natural order the key text is the record number, formatted by IntToText.
  if (area && NaturalOrder[area])
    return [] { return "Rec:" + IntToText(RecNo(), 10); };
  return HookSlotKeyText(1);
}

KeyTextFunc HookSlotKeyText(int slot) {
  if (!SlotIndex(IndexArea(), slot)) return nullptr;
  // The lambda captures only the slot, so the area and its index are looked up again each time it
  // is called.
  return [slot] { return KeyText(slot); };
}

std::string IndexName(int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  return icb ? icb->fileName : std::string();
}

bool HookIsAscending(int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  return icb ? !icb->descending : true;
}

bool HookIsSoundex(int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  return icb ? icb->soundex : false;
}

}  // namespace qv
