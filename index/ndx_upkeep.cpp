// Index upkeep on appends and rewrites (see ndx_upkeep.h).
//
// Insertion and removal work on their own copy of the way down: the nodes
// from the root to the leaf, each with the position followed, read through
// the index's node store. The copy is kept with the index, and the next
// insertion takes its nodes again while nothing has written to the index
// since. The engine's shared path and the node cache are told that the
// file changed, and the slot is put back on an entry afterwards: after an
// append straight onto the new entry, the way down serving as the
// controlling index's path.
#include "index/ndx_upkeep.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/ndx_file.h"
#include "index/ndx_journal.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "index/semaphore.h"

namespace qv {

namespace {

constexpr int kKeyRoom = NdxMaxKeyLength + 8;

using Level = InsertLevel;

// Set by AppendNewKey when it has left every slot's current-key buffer
// holding the new record's key, so that the StoreCurrentKeys the table
// engine asks for next has nothing to compute.
struct {
  bool set = false;
  int area = 0;
  int32_t record = 0;
  uint64_t serial = 0;  // of the work area's table
} KeysStored;

// Restores the active slot to 1 when it leaves scope.
struct ActiveSlotScope {
  explicit ActiveSlotScope(int slot) { ActiveSlot = slot; }
  ~ActiveSlotScope() { ActiveSlot = 1; }
  ActiveSlotScope(const ActiveSlotScope&) = delete;
  ActiveSlotScope& operator=(const ActiveSlotScope&) = delete;
};

// Clears the natural-order flag of a work area for a scope.
struct KeyOrderScope {
  explicit KeyOrderScope(int area) : area_(area), saved_(NaturalOrder[area]) { NaturalOrder[area] = false; }
  ~KeyOrderScope() { NaturalOrder[area_] = saved_; }
  KeyOrderScope(const KeyOrderScope&) = delete;
  KeyOrderScope& operator=(const KeyOrderScope&) = delete;

 private:
  int area_;
  bool saved_;
};

// One index of the current work area while it is changed.
class Tree {
 public:
  Tree(int area, int slot, IndexControlBlock& icb, const char* routine)
      : area_(area), slot_(slot), icb_(icb), routine_(routine), es_(icb.anchor.entrySize),
        kl_(icb.anchor.keyLength), maxKeys_(icb.anchor.keysPerNode), cmp_(icb.compare),
        path_(icb.insertPath.levels) {
    if (path_.capacity() < NdxMaxDepth + 1) path_.reserve(NdxMaxDepth + 1);
    // Nodes are read from the file from here on: the shared path's copies
    // no longer describe this index once it changes.
    if (icb.path && icb.path->owner == icb.serial) icb.path->owner = 0;
  }
  // The node cache of the controlling index forgets what was changed.
  ~Tree() {
    if (slot_ == 1 && NodeCaches[area_]) {
      DetachIndexFromCache(icb_);
      ClearNodeCache(area_);
    }
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  IndexControlBlock& icb() { return icb_; }
  std::vector<Level>& path() { return path_; }

  // ----------------------------------------------------------- nodes --
  uint8_t* Entry(uint8_t* node, int i) const { return NodeEntry(node, i, es_); }
  const uint8_t* Entry(const uint8_t* node, int i) const { return NodeEntry(node, i, es_); }

  bool Read(int32_t block, uint8_t* node) {
    if (block < 1) return Damaged();
    bool sound = false;
    if (!SeekAndReadChecked(area_, slot_, block, node, sound)) return false;
    std::memset(node + NdxBlockSize, 0, NdxNodeSlack);
    if (!sound && !NodeSound(icb_, node)) return Damaged();
    return true;
  }
  bool Write(int32_t block, uint8_t* node) { return SeekAndWrite(area_, slot_, block, node); }
  bool Damaged() {
    ReportDamagedIndex(icb_, routine_);
    return false;
  }

  void PutEntry(uint8_t* e, int32_t child, int32_t record, const uint8_t* key) const {
    PutLe32(e + EntryChild, static_cast<uint32_t>(child));
    PutLe32(e + EntryRecord, static_cast<uint32_t>(record));
    std::memcpy(e + EntryKey, key, static_cast<size_t>(kl_));
    std::memset(e + EntryKey + kl_, 0, static_cast<size_t>(es_ - EntryKey - kl_));
  }
  size_t Used(const uint8_t* node, bool leaf) const {
    return static_cast<size_t>(NodeHeaderSize + NodeKeyCount(node) * es_ + (leaf ? 0 : 4));
  }
  void ZeroTail(uint8_t* node, bool leaf) const {
    size_t used = Used(node, leaf);
    std::memset(node + used, 0, NdxBlockSize - used);
  }
  // Entry i and everything after it (a branch's rightmost child too) move
  // up one place; the new entry takes place i.
  void InsertEntry(uint8_t* node, int i, int32_t child, int32_t record, const uint8_t* key, bool leaf) const {
    size_t used = Used(node, leaf);
    uint8_t* at = Entry(node, i);
    std::memmove(at + es_, at, used - static_cast<size_t>(at - node));
    PutEntry(at, child, record, key);
    SetNodeKeyCount(node, NodeKeyCount(node) + 1);
  }
  void RemoveEntry(uint8_t* node, int i, bool leaf) const {
    size_t used = Used(node, leaf);
    uint8_t* at = Entry(node, i);
    std::memmove(at, at + es_, used - static_cast<size_t>(at + es_ - node));
    SetNodeKeyCount(node, NodeKeyCount(node) - 1);
    ZeroTail(node, leaf);
  }
  void SetEntryKey(uint8_t* node, int i, const uint8_t* key) const {
    std::memcpy(EntryKeyOf(Entry(node, i)), key, static_cast<size_t>(kl_));
  }

  // The first position whose key is not below `key` (0..count).
  int LowerBound(const uint8_t* node, const uint8_t* key) const {
    int lo = 0, hi = NodeKeyCount(node);
    while (lo < hi) {
      int mid = (lo + hi) >> 1;
      if (cmp_(EntryKeyOf(Entry(node, mid)), key, kl_) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // ----------------------------------------------------------- moves --
  // From the root to the leaf where `key` belongs: in every node the first
  // entry whose key is not below it (the rightmost child when there is
  // none). The leaf's position may be its key count. With `reuse`, nodes
  // of the last insertion's way down that nothing has written since are
  // taken as they are instead of being read again.
  bool Descend(const uint8_t* key, bool reuse = false) {
    InsertPath& last = icb_.insertPath;
    const bool hot = reuse && last.valid && last.generation == icb_.writeGeneration &&
                     IndexStoreSize >= 4 * NdxBlockSize && NodeCopiesTrusted(icb_);
    last.valid = false;
    // The journal learns of the index before anything in it changes.
    IndexJournal::NoteIndex(icb_);
    int32_t block = icb_.anchor.root;
    size_t depth = 0;
    for (;;) {
      if (static_cast<int>(depth) >= NdxMaxDepth) {
        path_.resize(depth);
        return Damaged();
      }
      if (path_.size() <= depth) path_.emplace_back();
      Level& lv = path_[depth];
      if (!hot || lv.block != block) {
        lv.block = block;
        if (!Read(block, lv.node)) {
          path_.resize(depth);
          return false;
        }
      }
      lv.pos = LowerBound(lv.node, key);
      ++depth;
      if (NodeIsLeaf(lv.node)) {
        path_.resize(depth);
        return true;
      }
      block = NodeChildAt(lv.node, lv.pos, es_);
    }
  }

  // From the current leaf to the first entry of the next leaf that has
  // one. `atEnd` (and the path used up) when there is none.
  bool NextLeaf(bool& atEnd) {
    atEnd = false;
    path_.pop_back();
    while (!path_.empty()) {
      Level& up = path_.back();
      if (up.pos >= NodeKeyCount(up.node)) {
        path_.pop_back();
        continue;
      }
      ++up.pos;
      int32_t block = NodeChildAt(up.node, up.pos, es_);
      for (;;) {
        if (static_cast<int>(path_.size()) >= NdxMaxDepth) return Damaged();
        path_.emplace_back();
        Level& lv = path_.back();
        lv.block = block;
        lv.pos = 0;
        if (!Read(block, lv.node)) return false;
        if (NodeIsLeaf(lv.node)) break;
        block = NodeChildAt(lv.node, 0, es_);
      }
      if (NodeKeyCount(path_.back().node) > 0) return true;
      path_.pop_back();
    }
    atEnd = true;
    return true;
  }

  // The largest key under a node: the last key of the leaf reached by
  // rightmost children.
  bool LargestKey(const uint8_t* node, uint8_t* out) {
    alignas(16) uint8_t buf[NdxBlockSize + NdxNodeSlack];
    const uint8_t* cur = node;
    for (int depth = 0;; ++depth) {
      if (NodeIsLeaf(cur)) {
        int n = NodeKeyCount(cur);
        if (n == 0) return Damaged();
        std::memcpy(out, EntryKeyOf(Entry(cur, n - 1)), static_cast<size_t>(kl_));
        return true;
      }
      if (depth >= NdxMaxDepth) return Damaged();
      int32_t child = NodeRightChild(cur, es_);
      if (!Read(child, buf)) return false;
      cur = buf;
    }
  }
  bool LargestKeyOfBlock(int32_t block, uint8_t* out) {
    alignas(16) uint8_t buf[NdxBlockSize + NdxNodeSlack];
    return Read(block, buf) && LargestKey(buf, out);
  }

  // ------------------------------------------------------ insertion --
  // Inserts (0, record, key) at the leaf's position, splitting full nodes
  // on the way up. Tells where the new entry ended up and whether a node
  // was split. The nodes of the way down stay as the file now holds them.
  bool Insert(int32_t record, const uint8_t* key, int32_t& entryBlock, int& entryPos, bool& split) {
    NdxAnchor& anchor = icb_.anchor;
    split = false;
    splits_ = 0;
    entryInFresh_ = false;
    int lvl = static_cast<int>(path_.size()) - 1;
    bool leaf = true;
    // What the level above must learn after a split.
    int32_t newChild = 0;
    uint8_t left[kKeyRoom] = {}, right[kKeyRoom] = {};
    for (;;) {
      Level& lv = path_[lvl];
      const int n = NodeKeyCount(lv.node);
      if (n < maxKeys_) {
        if (leaf) {
          InsertEntry(lv.node, lv.pos, 0, record, key, true);
          entryBlock = lv.block;
          entryPos = lv.pos;
        } else {
          ApplySplit(lv.node, lv.pos, newChild, left, right);
        }
        return Write(lv.block, lv.node);
      }

      // Split: the new node takes the upper n div 2 entries (a branch's
      // rightmost child too); a branch then gives up its last key, whose
      // child becomes its rightmost child.
      split = true;
      ++splits_;
      const int32_t fresh = anchor.nextFree++;
      icb_.anchorModified = true;
      alignas(16) uint8_t other[NdxBlockSize + NdxNodeSlack] = {};
      const int moved = n / 2;
      const int kept = n - moved;
      std::memcpy(Entry(other, 0), Entry(lv.node, kept), static_cast<size_t>(moved * es_ + (leaf ? 0 : 4)));
      SetNodeKeyCount(other, moved);
      SetNodeKeyCount(lv.node, leaf ? kept : kept - 1);
      ZeroTail(lv.node, leaf);
      SetNodeModified(lv.node);
      // The pending change goes into the half that holds its place: the old
      // node keeps positions 0..kept-1.
      if (leaf) {
        if (lv.pos < kept) {
          InsertEntry(lv.node, lv.pos, 0, record, key, true);
          entryBlock = lv.block;
          entryPos = lv.pos;
        } else {
          InsertEntry(other, lv.pos - kept, 0, record, key, true);
          entryBlock = fresh;
          entryPos = lv.pos - kept;
          entryInFresh_ = true;
        }
      } else if (lv.pos < kept) {
        ApplySplit(lv.node, lv.pos, newChild, left, right);
      } else {
        ApplySplit(other, lv.pos - kept, newChild, left, right);
      }
      if (!Write(fresh, other) || !Write(lv.block, lv.node)) return false;
      if (leaf && entryInFresh_) std::memcpy(freshLeaf_, other, NdxBlockSize);
      if (!LargestKey(lv.node, left) || !LargestKey(other, right)) return false;
      newChild = fresh;
      if (lvl == 0) {
        // The root split: a new root above the two halves.
        alignas(16) uint8_t root[NdxBlockSize + NdxNodeSlack] = {};
        const int32_t rootBlock = anchor.nextFree++;
        SetNodeKeyCount(root, 1);
        PutEntry(Entry(root, 0), lv.block, 0, left);
        PutLe32(Entry(root, 1), static_cast<uint32_t>(fresh));
        if (!Write(rootBlock, root)) return false;
        anchor.root = rootBlock;
        return true;
      }
      --lvl;
      leaf = false;
    }
  }

  // After an insertion that split the leaf alone (below the root), the way
  // down is made to lead to the new entry again: to the new leaf when the
  // entry went there. False when the insertion changed more than that.
  bool LeadToEntry(int32_t entryBlock, int entryPos) {
    if (splits_ != 1 || path_.size() < 2) return false;
    Level& lv = path_.back();
    Level& up = path_[path_.size() - 2];
    if (entryInFresh_) {
      lv.block = entryBlock;
      std::memcpy(lv.node, freshLeaf_, NdxBlockSize);
      const int n = NodeKeyCount(up.node);
      int i = 0;
      while (i <= n && NodeChildAt(up.node, i, es_) != entryBlock) ++i;
      if (i > n) return false;
      up.pos = i;
    }
    lv.pos = entryPos;
    return lv.block == entryBlock && NodeChildAt(up.node, up.pos, es_) == entryBlock;
  }

  // In a branch, the child at `pos` was split into itself (largest key
  // `left`) and `newChild` (largest key `right`).
  void ApplySplit(uint8_t* node, int pos, int32_t newChild, const uint8_t* left, const uint8_t* right) const {
    const int n = NodeKeyCount(node);
    if (pos < n) {
      SetEntryKey(node, pos, left);
      InsertEntry(node, pos + 1, newChild, 0, right, false);
    } else {
      int32_t old = NodeChildAt(node, n, es_);
      InsertEntry(node, n, old, 0, left, false);
      PutLe32(Entry(node, n + 1), static_cast<uint32_t>(newChild));
    }
  }

  // ------------------------------------------------------- removal --
  // The leaf's largest key changed to `key`: the entries above that bound
  // it learn so, up to the first regular entry.
  bool Carry(int childLvl, const uint8_t* key) {
    for (int p = childLvl - 1; p >= 0; --p) {
      Level& up = path_[p];
      if (up.pos < NodeKeyCount(up.node)) {
        SetEntryKey(up.node, up.pos, key);
        return Write(up.block, up.node);
      }
    }
    return true;
  }

  // The index holds nothing any more: block 1 an empty leaf, the root.
  bool MakeEmpty() {
    alignas(16) uint8_t blank[NdxBlockSize + NdxNodeSlack] = {};
    if (!Write(1, blank)) return false;
    icb_.anchor.root = 1;
    icb_.anchor.nextFree = 2;
    icb_.anchorModified = true;
    // The abandoned blocks go with it when the file can be shortened.
    if (platform::HandleWritable(icb_.file)) platform::Truncate(icb_.file, 2 * NdxBlockSize);
    ForgetStoredNodes(icb_);
    return true;
  }

  // The node at `lvl` (below the root) is left empty: its parent loses the
  // entry that leads to it; the node's block is abandoned.
  bool Drop(int lvl) {
    const int p = lvl - 1;
    Level& up = path_[p];
    const int n = NodeKeyCount(up.node);
    if (NodeChildAt(up.node, up.pos, es_) != path_[lvl].block) return Damaged();
    if (n == 0) return p == 0 ? MakeEmpty() : Drop(p);
    bool carry = false;
    uint8_t carried[kKeyRoom] = {};
    if (up.pos < n) {
      RemoveEntry(up.node, up.pos, false);
    } else {
      // The rightmost child goes: the last entry's child takes its place,
      // and the parent's largest key is now bounded by that entry's key.
      std::memcpy(carried, EntryKeyOf(Entry(up.node, n - 1)), static_cast<size_t>(kl_));
      carry = true;
      SetNodeKeyCount(up.node, n - 1);
      ZeroTail(up.node, false);
    }
    if (NodeKeyCount(up.node) > 0) {
      if (!Write(up.block, up.node)) return false;
      return carry ? Carry(p, carried) : true;
    }
    // No key and one child left: the child takes the branch's place.
    const int32_t only = NodeChildAt(up.node, 0, es_);
    if (p == 0) {
      icb_.anchor.root = only;
      icb_.anchorModified = true;
      return true;
    }
    Level& grand = path_[p - 1];
    PutLe32(Entry(grand.node, grand.pos), static_cast<uint32_t>(only));
    if (grand.pos < NodeKeyCount(grand.node)) {
      uint8_t largest[kKeyRoom] = {};
      if (!LargestKeyOfBlock(only, largest)) return false;
      SetEntryKey(grand.node, grand.pos, largest);
    }
    return Write(grand.block, grand.node);
  }

  // Removes the leaf entry at the end of the path.
  bool Remove() {
    const int lvl = static_cast<int>(path_.size()) - 1;
    Level& lv = path_[lvl];
    const int n = NodeKeyCount(lv.node);
    if (n >= 2) {
      const bool wasLast = lv.pos == n - 1;
      RemoveEntry(lv.node, lv.pos, true);
      if (!Write(lv.block, lv.node)) return false;
      if (lvl == 0 || !wasLast) return true;
      uint8_t last[kKeyRoom] = {};
      std::memcpy(last, EntryKeyOf(Entry(lv.node, n - 2)), static_cast<size_t>(kl_));
      return Carry(lvl, last);
    }
    if (lvl == 0) return MakeEmpty();
    return Drop(lvl);
  }

 private:
  int area_;
  int slot_;
  IndexControlBlock& icb_;
  const char* routine_;
  int es_, kl_, maxKeys_;
  KeyCompare cmp_;
  std::vector<Level>& path_;  // the index's own, kept for the next insertion
  int splits_ = 0;            // nodes the last insertion split
  bool entryInFresh_ = false; // its leaf split and the entry went to the new half
  alignas(16) uint8_t freshLeaf_[NdxBlockSize];
};

// The index and work area an upkeep routine works on; false after
// reporting when the slot is empty.
bool UpkeepContext(int slot, const char* routine, int& area, WorkArea*& wa, IndexControlBlock*& icb) {
  area = IndexArea();
  wa = CurrentWorkArea();
  icb = SlotIndex(area, slot);
  if (!wa || !icb) {
    SetError(221, std::string("Index not open. [") + routine + "]");
    return false;
  }
  return true;
}

// The slot stands on an entry of a node (a slot other than the controlling
// one needs no path).
void StandOn(IndexControlBlock& icb, int slot, int32_t block, int pos) {
  if (!GetNode(block, slot)) return;
  int count = NodeKeyCount(icb.node);
  if (pos >= count) pos = count > 0 ? count - 1 : 0;
  icb.entryIndex = pos;
  icb.entry = NodeEntry(icb.node, pos, icb.anchor.entrySize);
  icb.bof = icb.eof = false;
  icb.positioned = true;
}

// The current record's key for a slot, checked like every key the index
// takes; false after reporting.
bool KeyForSlot(int slot, IndexControlBlock& icb, const char* routine, uint8_t* key) {
  int len = 0;
  const uint8_t* built = BuildKey(slot, &len);
  if (!built) {
    if (ErrorCode == 0)
      SetError(222, "Invalid dBASE key expression or corrupted index file " + icb.fileName + " [" + routine + "]");
    return false;
  }
  const int kl = icb.keyLength();
  if (icb.charKey && len != kl) {
    SetError(266, KeyLengthMessage(kl, std::string(reinterpret_cast<const char*>(built), static_cast<size_t>(len)),
                                   icb.fileName, std::string(" [") + routine + "]"));
    return false;
  }
  std::memcpy(key, built, static_cast<size_t>(kl));
  return true;
}

}  // namespace

// ------------------------------------------------------------ AppendIndex --

namespace {

// Where an insertion left the new entry.
struct Inserted {
  bool taken = false;   // false: a UNIQUE index already held the key
  bool split = false;   // a node was split (the way down changed)
  int32_t block = 0;
  int pos = 0;
};

// Inserts the current record's key (key-length bytes) into the index of a
// slot of the current work area; false after reporting.
bool InsertKey(const uint8_t* keyIn, int slot, Inserted& out) {
  int area = 0;
  WorkArea* wa = nullptr;
  IndexControlBlock* icb = nullptr;
  if (!UpkeepContext(slot, "AppendIndex", area, wa, icb)) return false;
  ActiveSlotScope active(slot);
  const int kl = icb->keyLength();
  uint8_t key[kKeyRoom] = {};
  std::memcpy(key, keyIn, static_cast<size_t>(kl));
  const int32_t record = wa->table.currentRecord;
  Tree tree(area, slot, *icb, "AppendIndex");
  if (!tree.Descend(key, true)) return false;
  if (icb->anchor.unique) {
    // The first record with a key keeps its entry; later ones get none.
    // Equal keys may start in the next leaf when this one's keys are all
    // below the key.
    Level& leaf = tree.path().back();
    bool present = false;
    if (leaf.pos < NodeKeyCount(leaf.node)) {
      present = icb->compare(EntryKeyOf(NodeEntry(leaf.node, leaf.pos, icb->entrySize())), key, kl) == 0;
    } else {
      std::vector<Level> saved = tree.path();
      bool atEnd = false;
      if (!tree.NextLeaf(atEnd)) return false;
      if (!atEnd) {
        Level& next = tree.path().back();
        present = icb->compare(EntryKeyOf(NodeEntry(next.node, 0, icb->entrySize())), key, kl) == 0;
      }
      tree.path() = std::move(saved);
    }
    if (present) {
      if (wa->table.currentRecord != record) Dbf4RawGo(record);
      out.taken = false;
      return true;
    }
  }
  if (!tree.Insert(record, key, out.block, out.pos, out.split)) return false;
  if (out.split && tree.LeadToEntry(out.block, out.pos)) out.split = false;
  if (!WriteAnchorNode(slot)) return false;
  // The way down is what the file holds now: the next insertion starts
  // from it.
  icb->insertPath.valid = true;
  icb->insertPath.generation = icb->writeGeneration;
  out.taken = true;
  return true;
}

// Puts a slot on the entry its index just took for the current record.
// Without a split the way down is known: the controlling index gets it as
// its path; else, or when the index took nothing, the key is sought as
// SyncIndex seeks it.
bool PlaceOnNewEntry(int area, int slot, IndexControlBlock& icb, const Inserted& at, const uint8_t* key) {
  ActiveSlotScope active(slot);
  const std::vector<Level>& way = icb.insertPath.levels;
  const bool known = at.taken && icb.insertPath.valid && !way.empty() && way.back().block == at.block;
  if (!known || (slot == 1 && at.split) || (slot == 1 && !icb.path)) return SyncSlotToKey(slot, key);
  if (slot == 1) {
    IndexPath& p = *icb.path;
    p.owner = icb.serial;
    p.depth = 0;
    for (const Level& lv : way) {
      NdxPathLevel& to = p.levels[p.depth++];
      to.block = lv.block;
      to.position = lv.pos;
      std::memcpy(to.node, lv.node, NdxBlockSize);
    }
  }
  if (!GetNode(at.block, slot)) return false;
  const int count = NodeKeyCount(icb.node);
  if (at.pos >= count) return SyncSlotToKey(slot, key);
  icb.entryIndex = at.pos;
  icb.entry = NodeEntry(icb.node, at.pos, icb.anchor.entrySize);
  icb.bof = icb.eof = false;
  icb.positioned = true;
  IndexFound = true;
  (void)area;
  return true;
}

}  // namespace

int AppendIndex(const uint8_t* key, int slot) {
  Inserted at;
  if (!InsertKey(key, slot, at)) return -1;
  if (!at.taken) return 0;
  // The slot stands on the new entry; the controlling index also gets its
  // path, by a search and moves to the entry.
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  ActiveSlotScope active(slot);
  if (slot == 1) {
    SeekKey(key);
    for (int steps = 0; ErrorCode == 0 && !icb->eof && steps < 1000000; ++steps) {
      if (icb->nodeBlock == at.block && icb->entryIndex == at.pos) break;
      FindNextRec();
    }
  } else {
    StandOn(*icb, slot, at.block, at.pos);
  }
  return 0;
}

// -------------------------------------------------------------- DeleteKey --

int DeleteKey(const uint8_t* keyIn, int slot) {
  int area = 0;
  WorkArea* wa = nullptr;
  IndexControlBlock* icb = nullptr;
  if (!UpkeepContext(slot, "DeleteKey", area, wa, icb)) return -1;
  ActiveSlotScope active(slot);
  const int kl = icb->keyLength();
  uint8_t key[kKeyRoom] = {};
  std::memcpy(key, keyIn, static_cast<size_t>(kl));
  bool found = false;
  {
    Tree tree(area, slot, *icb, "DeleteKey");
    if (!tree.Descend(key, true)) return -1;
    // Among the entries with the key, the one of the record to delete.
    for (;;) {
      Level& leaf = tree.path().back();
      if (leaf.pos >= NodeKeyCount(leaf.node)) {
        bool atEnd = false;
        if (!tree.NextLeaf(atEnd)) return -1;
        if (atEnd) break;
        continue;
      }
      const uint8_t* e = NodeEntry(leaf.node, leaf.pos, icb->entrySize());
      if (icb->compare(EntryKeyOf(e), key, kl) != 0) break;
      if (EntryRecordOf(e) == RecordToDelete) {
        found = true;
        break;
      }
      ++leaf.pos;
    }
    if (found) {
      if (!tree.Remove()) return -1;
      if (icb->anchorModified && !WriteAnchorNode(slot)) return -1;
    }
  }
  // The old position may lie in a changed node.
  if (found) GetNode(-1, slot);
  if (!found) return icb->anchor.unique ? 0 : -1;
  return 0;
}

// ------------------------------------------------------ AppendNewKey etc. --

bool CheckNewKeys() {
  WorkArea* wa = CurrentWorkArea();
  const int area = IndexArea();
  if (!wa || !area) return true;
  KeyOrderScope order(area);
  for (int slot = 1; slot <= NdxSlots; ++slot) {
    IndexControlBlock* icb = IndexSlots[area][slot];
    if (!icb) continue;
    uint8_t key[kKeyRoom];
    if (!KeyForSlot(slot, *icb, "AppendNewKey", key)) return false;
    if (icb->readOnly) {
      SetError(5, "Error writing index file: " + icb->fileName + " [AppendNewKey]");
      return false;
    }
  }
  return true;
}

void AppendNewKey() {
  KeysStored.set = false;
  WorkArea* wa = CurrentWorkArea();
  const int area = IndexArea();
  if (!wa || !area) return;
  {
    KeyOrderScope order(area);
    ActiveSlotScope active(1);
    // Another program may have changed an index since its anchor was read:
    // the semaphore's update counter tells, and the anchors (with every
    // node copy kept) are read again then. Under the write semaphore no
    // other program changes them afterwards.
    RefreshAnchors();
    IndexJournal journal;
    bool failed = false;
    // Each index's key is made once and serves the insertion, the placing
    // of the slot on the new entry and the slot's current-key buffer.
    uint8_t keys[NdxSlots + 1][kKeyRoom];
    Inserted at[NdxSlots + 1];
    for (int slot = 1; slot <= NdxSlots; ++slot) {
      IndexControlBlock* icb = IndexSlots[area][slot];
      if (!icb) continue;
      if (!KeyForSlot(slot, *icb, "AppendNewKey", keys[slot]) || !InsertKey(keys[slot], slot, at[slot])) {
        failed = true;
        break;
      }
    }
    // Every slot is placed on the new record; should that fail, the whole
    // change fails.
    if (!failed && ErrorCode == 0) {
      for (int slot = 1; slot <= NdxSlots; ++slot) {
        IndexControlBlock* icb = IndexSlots[area][slot];
        if (!icb) continue;
        if (!PlaceOnNewEntry(area, slot, *icb, at[slot], keys[slot]) || ErrorCode != 0) break;
        CopyCurrentKey(*icb, keys[slot]);
      }
    }
    if (ErrorCode != 0) failed = true;
    if (failed) {
      // The indexes that took the key lose it again, so that none holds a
      // key the others lack.
      if (ErrorCode == 0) SetErrorCode(254);
      const uint16_t code = ErrorCode;
      journal.RollBack();
      SetPendingErrorCode(ErrorCode != 0 ? ErrorCode : code);
      return;
    }
    journal.Keep();
    KeysStored.set = true;
    KeysStored.area = area;
    KeysStored.record = wa->table.currentRecord;
    KeysStored.serial = wa->serial;
  }
}

void CompareKeys() {
  WorkArea* wa = CurrentWorkArea();
  const int area = IndexArea();
  if (!wa || !area) return;
  KeyOrderScope order(area);
  ActiveSlotScope active(1);
  const int32_t record = wa->table.currentRecord;
  // A failure part-way puts every index back as it was (on leaving).
  IndexJournal journal;
  for (int slot = 1; slot <= NdxSlots; ++slot) {
    IndexControlBlock* icb = IndexSlots[area][slot];
    if (!icb) continue;
    const int kl = icb->keyLength();
    uint8_t newKey[kKeyRoom];
    if (!KeyForSlot(slot, *icb, "CompareKeys", newKey)) return;
    const bool onEntry = icb->nodeBlock > 0 && icb->entry != icb->emptyEntry &&
                         icb->entryIndex < NodeKeyCount(icb->node) && icb->entryRecord() == record;
    if (!onEntry && !icb->anchor.unique) {
      SetError(254, "Record number " + std::to_string(record) + " not found in index." + " " + icb->fileName +
                        " [CompareKeys]");
      return;
    }
    // A UNIQUE index may have no entry for the record (another record took
    // the key first): its key as it was is in the current-key buffer.
    uint8_t oldKey[kKeyRoom] = {};
    std::memcpy(oldKey, onEntry ? icb->entryKey() : icb->currentKey.data(), static_cast<size_t>(kl));
    if (icb->compare(newKey, oldKey, kl) == 0) continue;

    if (wa->table.recordCount == 1 && onEntry && icb->nodeBlock == icb->anchor.root &&
        NodeKeyCount(icb->node) == 1) {
      // The only record: its key is rewritten in place.
      std::memcpy(EntryKeyOf(icb->entry), newKey, static_cast<size_t>(kl));
      CopyCurrentKey(*icb, newKey);
      bool ok = SeekAndWrite(area, slot, icb->nodeBlock, icb->node);
      if (slot == 1 && NodeCaches[area]) {
        DetachIndexFromCache(*icb);
        ClearNodeCache(area);
      }
      if (!ok) return;
      continue;
    }

    ActiveSlot = slot;
    RecordToDelete = record;
    if (DeleteKey(oldKey, slot) != 0) {
      if (ErrorCode == 0) {
        RestoreErrorState(1, 1, "");
      }
      return;
    }
    if (AppendIndex(newKey, slot) != 0) return;
    CopyCurrentKey(*icb, newKey);
    ActiveSlot = 1;
  }
  // A failure after the last write (placing a slot on its new entry) still
  // fails the whole change.
  if (ErrorCode != 0) return;
  journal.Keep();
}

// ------------------------------------------------------------------ hooks --

namespace {

// Runs an upkeep routine for the hook table. The caller holds the write
// semaphore around it in a bracket that ends it on every path; an exception
// leaving the routine only puts the active slot back.
template <typename F>
auto ResettingSlotOnError(F f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    ActiveSlot = 1;
    throw;
  }
}

}  // namespace

bool HookCheckNewKeys() {
  return ResettingSlotOnError([] { return CheckNewKeys(); });
}

void HookAppendNewKey() {
  ResettingSlotOnError([] { AppendNewKey(); });
}

void HookCompareKeys() {
  ResettingSlotOnError([] { CompareKeys(); });
}

void HookSyncAll() {
  ResettingSlotOnError([] { SyncAllIndexes(); });
}

void HookStoreKeys() {
  const bool stored = KeysStored.set;
  KeysStored.set = false;
  if (stored) {
    const WorkArea* wa = CurrentWorkArea();
    if (wa && IndexArea() == KeysStored.area && wa->table.currentRecord == KeysStored.record &&
        wa->serial == KeysStored.serial)
      return;
  }
  StoreCurrentKeys();
}

}  // namespace qv
