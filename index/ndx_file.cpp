// .ndx files: anchors, nodes, the node cache, the descent path and keys.
#include "index/ndx_file.h"

#include <algorithm>
#include <new>

#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"
#include "expr/parser.h"
#include "index/ndx_journal.h"
#include "index/ndx_state.h"

namespace qv {

// ------------------------------------------------------------- anchor --

void SetKeyShape(NdxAnchor& a, char type, int keyLength) {
  // Only type and key length are given; the class, entry size and keys per node are derived from
  // them, and keys per node uses the entry size set just before.
  a.keyType = type;
  a.keyLength = static_cast<uint16_t>(keyLength);
  a.keyClass = static_cast<uint16_t>(KeyClassFor(type));
  a.entrySize = static_cast<uint16_t>(EntrySizeFor(keyLength));
  a.keysPerNode = static_cast<uint16_t>(KeysPerNodeFor(a.entrySize));
}

// Reads each anchor field at its fixed offset; root and next free block are signed 32-bit values.
void DecodeAnchor(const uint8_t* image, NdxAnchor& a) {
  a.root = GetLe32s(image + AnchorRoot);
  a.nextFree = GetLe32s(image + AnchorNextFree);
  a.keyType = static_cast<char>(image[AnchorKeyType]);
  a.keyLength = GetLe16(image + AnchorKeyLength);
  a.keysPerNode = GetLe16(image + AnchorKeysPerNode);
  a.keyClass = GetLe16(image + AnchorKeyClass);
  a.entrySize = GetLe16(image + AnchorEntrySize);
  a.unique = image[AnchorUnique];
}

void EncodeAnchor(const NdxAnchor& a, uint8_t* image) {
  // The image is zeroed first, so every byte that no field covers is written as 0.
  std::memset(image, 0, AnchorImageSize);
  PutLe32(image + AnchorRoot, static_cast<uint32_t>(a.root));
  PutLe32(image + AnchorNextFree, static_cast<uint32_t>(a.nextFree));
  image[AnchorKeyType] = static_cast<uint8_t>(a.keyType);
  PutLe16(image + AnchorKeyLength, a.keyLength);
  PutLe16(image + AnchorKeysPerNode, a.keysPerNode);
  PutLe16(image + AnchorKeyClass, a.keyClass);
  PutLe16(image + AnchorEntrySize, a.entrySize);
  image[AnchorUnique] = a.unique;
}

// The same shape tests as the checker, without the file's size; the root must also lie below the
// next free block.
bool AnchorShapeSound(const NdxAnchor& a) {
  if (a.keyLength < 1 || a.keyLength > NdxMaxKeyLength) return false;
  if (a.keyType != 'C' && a.keyType != 'N' && a.keyType != 'F' && a.keyType != 'D') return false;
  if (a.keyType != 'C' && a.keyLength != 8) return false;
  if (a.keyClass != KeyClassFor(a.keyType)) return false;
  if (a.entrySize != EntrySizeFor(a.keyLength)) return false;
  if (a.keysPerNode < 2 || a.keysPerNode > KeysPerNodeFor(a.entrySize)) return false;
  if (a.root < 1 || a.nextFree < 2 || a.root >= a.nextFree) return false;
  return true;
}

void BuildAnchorBlock(const NdxAnchor& a, const std::string& exprText, int32_t recordCount,
                      const std::string& tableFileName, uint8_t* block) {
  // The block is zeroed first, so the expression text, once truncated to NdxMaxExprLength, and the
  // table name are followed by zeros.
  std::memset(block, 0, NdxBlockSize);
  EncodeAnchor(a, block);
  size_t n = std::min<size_t>(exprText.size(), NdxMaxExprLength);
  std::memcpy(block + AnchorExpr, exprText.data(), n);
  // The record count is stored both complemented and as is: a count of 5 is stored as 0xFFFFFFFA
  // and 5.
  PutLe32(block + AnchorStampCheck, ~static_cast<uint32_t>(recordCount));
  PutLe32(block + AnchorStampCount, static_cast<uint32_t>(recordCount));
  std::string name = tableFileName;
  // Only the table's base name is kept, after the last slash, backslash or colon, truncated to
  // AnchorTableNameMax bytes.
  size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > AnchorTableNameMax) name.resize(AnchorTableNameMax);
  std::memcpy(block + AnchorTableName, name.data(), name.size());
}

// ---------------------------------------------------------------- keys --

int CompareCharKeys(const uint8_t* a, const uint8_t* b, int length) {
  // Character keys order byte by byte, as unsigned bytes.
  return std::memcmp(a, b, static_cast<size_t>(length));
}

// Numeric keys are decoded to doubles and ordered by value; the length is not used.
int CompareNumberKeys(const uint8_t* a, const uint8_t* b, int) {
  double x = DecodeNumberKey(a), y = DecodeNumberKey(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Outside quotes, blanks and tabs are dropped and characters uppercased; either quote becomes '"',
// and quoted text is kept as is. "upper( name )+'x y'" becomes UPPER(NAME)+"x y".
std::string NormalizeExpression(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (char ch : text) {
    if (quote) {
      if (ch == quote) {
        out += '"';
        quote = 0;
      } else {
        out += ch;
      }
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
      out += '"';
    } else if (ch != ' ' && ch != '\t') {
      out += static_cast<char>(platform::UpperChar(static_cast<uint8_t>(ch)));
    }
  }
  return out;
}

const std::string& KeyMakerMarker() {
  // Computed on the first call and then reused.
  static const std::string marker = NormalizeExpression(KeyMakerMarkerText);
  return marker;
}

std::string KeyLengthMessage(int keyLength, const std::string& key, const std::string& indexName,
                             const std::string& routine) {
  // The leading text, up to and including "Key= [", is cut to 80 characters before the key, index
  // name and routine are appended.
  std::string head = "Incorrect key length: Must be 1 to 100.\n\rExpected Length= " + IntToText(keyLength, 3) +
                     "\n" + "\r" + "Key= " + "[";
  if (head.size() > 80) head.resize(80);
  return head + key + "] " + indexName + routine;
}

// ------------------------------------------------------ control block --

std::unique_ptr<IndexControlBlock> NewControlBlock() {
  // Each control block gets its own serial, which the shared descent path uses to tell whose
  // levels it holds.
  auto icb = std::make_unique<IndexControlBlock>();
  icb->serial = ++IndexSerialCounter;
  // The empty entry carries record number 0xFFFFFFFF, and the block starts with it as its current
  // entry, meaning no entry.
  PutLe32(icb->emptyEntry + EntryRecord, 0xFFFFFFFFu);
  icb->entry = icb->emptyEntry;
  return icb;
}

IndexControlBlock* SlotIndex(int area, int slot) {
  // Gives nullptr for an area or slot out of range, as well as for an empty slot.
  if (area < 1 || area > NdxAreas || slot < 1 || slot > NdxSlots) return nullptr;
  return IndexSlots[area][slot];
}

void ReportDamagedIndex(const IndexControlBlock& icb, const char* routine) {
  // Sets error 222, naming the index file and the routine that found the damage.
  SetError(222, "Corrupted index file: " + icb.fileName + " [" + routine + "]");
}

namespace {

// The block count of the file, or -1.
int64_t FileBlocks(const IndexControlBlock& icb) {
  uint64_t size = 0;
  if (platform::FileSize(icb.file, size) != 0) return -1;
  // A trailing partial block is not counted.
  return static_cast<int64_t>(size / NdxBlockSize);
}

// True when a block number may hold a node of the index: below the next free
// block, or below the file's end when others have grown the file meanwhile.
bool BlockInRange(IndexControlBlock& icb, int32_t block) {
  // Block 0 is the anchor and never a node. With next free block 10 and a file grown to 12 blocks,
  // block 11 is in range and block 12 is not.
  if (block < 1) return false;
  if (block < icb.anchor.nextFree) return true;
  int64_t blocks = FileBlocks(icb);
  return blocks > 0 && block < blocks;
}

bool PathOwnedBy(const IndexControlBlock& icb) {
  // The path object may be shared; its levels speak for this index only while its owner is this
  // block's serial.
  return icb.path && icb.path->owner == icb.serial;
}

NdxPathLevel* PathLevelOf(const IndexControlBlock& icb, int32_t block) {
  if (!PathOwnedBy(icb)) return nullptr;
  IndexPath& p = *icb.path;
  // The levels are searched linearly, up to the current depth.
  for (int i = 0; i < p.depth; ++i)
    if (p.levels[i].block == block) return &p.levels[i];
  return nullptr;
}

// ----------------------------------------------------------- node store --

constexpr uint32_t kStoreChunk = 64;  // node copies allocated together

uint8_t* StoreData(NodeStore& st, uint32_t slot) {
  // Slot 70 lies in chunk 1, six blocks into that chunk.
  return st.chunks[slot / kStoreChunk].get() + static_cast<size_t>(slot % kStoreChunk) * NdxBlockSize;
}

inline size_t StoreHome(const NodeStore& st, int32_t block) {
  // A multiplicative hash of the block number, masked to the lookup table's size, which is a power
  // of two.
  return (static_cast<uint32_t>(block) * 2654435761u) & (st.lookup.size() - 1);
}

// The lookup position holding a block, or the free one where it would go.
size_t StoreFind(const NodeStore& st, int32_t block) {
  // Linear probing; it always ends, because the table has at least twice as many positions as
  // there are slots.
  const size_t mask = st.lookup.size() - 1;
  size_t i = StoreHome(st, block);
  while (st.lookup[i] >= 0 && st.slots[static_cast<size_t>(st.lookup[i])].block != block) i = (i + 1) & mask;
  return i;
}

// An empty store of `count` nodes; false when it cannot be had.
bool StoreShape(NodeStore& st, size_t count) {
  // Any allocation failure returns false; the store may then be half reshaped, and the caller
  // drops it.
  try {
    st.limit = count;
    st.slots.assign(count, NodeStore::Slot{});
    st.chunks.clear();
    // Node memory is not allocated here: chunks stay empty until StorePut first fills a slot in
    // them.
    st.chunks.resize((count + kStoreChunk - 1) / kStoreChunk);
    // Room for every slot up front: removals never allocate.
    st.freeSlots.clear();
    st.freeSlots.reserve(count);
    st.unused = 0;
    st.leaves.clear();
    st.leaves.reserve(count);
    st.branches.clear();
    st.branches.reserve(count);
    // The smallest power of two not below twice the slot count: 10 slots give a table of 32.
    size_t size = 1;
    while (size < count * 2) size <<= 1;
    st.lookup.assign(size, -1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// True when copies of an index's nodes can be trusted: the table is open
// exclusively, or shared with a semaphore block, whose update counter tells
// when another program wrote (the anchors are then read again, which
// empties the store).
bool CopiesTrusted(int area, bool& exclusive) {
  // Reports exclusive use through its out parameter; copies are trusted only when the table is
  // open exclusively or shared with a semaphore block.
  if (area < 1 || area > NdxAreas) return false;
  const WorkArea* wa = WorkAreas[area];
  if (!wa || !wa->table.isOpen()) return false;
  exclusive = wa->exclusive;
  return exclusive || SemaphoreBlocks[area];
}

// The index's store when its copies can be trusted; nullptr when no copies
// are kept.
NodeStore* UsableStore(IndexControlBlock& icb, int area) {
  // No store is kept when its configured size holds fewer than four blocks.
  if (IndexStoreSize < 4 * NdxBlockSize) return nullptr;
  bool exclusive = false;
  if (!CopiesTrusted(area, exclusive)) return nullptr;
  const size_t count = static_cast<size_t>(IndexStoreSize) / NdxBlockSize;
  // The store is reshaped whenever the configured size or the sharing mode changes; a failed
  // reshape drops it, and nodes are then read from the file.
  if (!icb.store || icb.store->slots.size() != count || icb.store->exclusive != exclusive) {
    if (!icb.store) icb.store.reset(new (std::nothrow) NodeStore);
    if (!icb.store || !StoreShape(*icb.store, count)) {
      icb.store.reset();
      return nullptr;
    }
    icb.store->exclusive = exclusive;
    // Nothing kept before the change of sharing is trusted.
    ++icb.writeGeneration;
    icb.anchorBlockKnown = false;
  }
  return icb.store.get();
}

// The slot leaves its list by swapping in the list's last slot, so the lists stay dense; the slot
// then goes onto the free list.
void StoreRemove(NodeStore& st, size_t at) {
  const uint32_t slot = static_cast<uint32_t>(st.lookup[at]);
  NodeStore::Slot& sl = st.slots[slot];
  std::vector<uint32_t>& list = sl.leaf ? st.leaves : st.branches;
  const uint32_t last = list.back();
  list[sl.listPos] = last;
  st.slots[last].listPos = sl.listPos;
  list.pop_back();
  st.freeSlots.push_back(slot);
  // Backward-shift deletion from the lookup table.
  const size_t mask = st.lookup.size() - 1;
  size_t i = at, j = at;
  while (true) {
    j = (j + 1) & mask;
    if (st.lookup[j] < 0) break;
    const size_t home = StoreHome(st, st.slots[static_cast<size_t>(st.lookup[j])].block);
    // An entry stays where it is when its home lies cyclically in (i, j]; otherwise it moves into
    // the hole, so later probes from its home still find it.
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      st.lookup[i] = st.lookup[j];
      i = j;
    }
  }
  st.lookup[i] = -1;
}

// Makes room in a list: of a few sampled nodes the least used goes. The
// nodes near the root, which every descent passes, stay.
void StoreEvict(NodeStore& st, const std::vector<uint32_t>& list) {
  constexpr int kSamples = 5;
  uint32_t victim = list[0];
  for (int i = 0; i < kSamples; ++i) {
    // A xorshift step; it depends on st.random starting non-zero.
    st.random ^= st.random << 13;
    st.random ^= st.random >> 7;
    st.random ^= st.random << 17;
    const uint32_t slot = list[static_cast<size_t>(st.random % list.size())];
    if (i == 0 || st.slots[slot].hits < st.slots[victim].hits) victim = slot;
  }
  StoreRemove(st, StoreFind(st, st.slots[victim].block));
}

// The stored copy of a block, or nullptr.
const uint8_t* StoredCopy(NodeStore& st, int32_t block) {
  const int32_t slot = st.lookup[StoreFind(st, block)];
  if (slot < 0) return nullptr;
  uint32_t& hits = st.slots[static_cast<size_t>(slot)].hits;
  // The hit count stops at UINT32_MAX instead of wrapping to 0.
  if (hits != UINT32_MAX) ++hits;
  return StoreData(st, static_cast<uint32_t>(slot));
}

// Keeps a copy of a block as it now stands in the file.
void StorePut(NodeStore& st, int32_t block, const uint8_t* node) {
  const bool leaf = NodeIsLeaf(node);
  size_t at = StoreFind(st, block);
  // A block that changed between leaf and branch is removed first, so that it goes into the other
  // list.
  if (st.lookup[at] >= 0 && st.slots[static_cast<size_t>(st.lookup[at])].leaf != leaf) {
    StoreRemove(st, at);
    at = StoreFind(st, block);
  }
  if (st.lookup[at] < 0) {
    std::vector<uint32_t>& list = leaf ? st.leaves : st.branches;
    // With a limit of 0 nothing is kept.
    if (st.limit == 0) return;
    if (st.leaves.size() + st.branches.size() >= st.limit) {
      // A leaf goes while there is one: branch nodes serve every descent.
      StoreEvict(st, st.leaves.empty() ? st.branches : st.leaves);
      // The removal may shift lookup entries, so the block's position is found again.
      at = StoreFind(st, block);
    }
    uint32_t slot;
    if (!st.freeSlots.empty()) {
      slot = st.freeSlots.back();
      st.freeSlots.pop_back();
    } else {
      // A slot never used before: its chunk is allocated on first use, and when that fails the
      // copy is not kept and the slot is given back.
      slot = st.unused++;
      std::unique_ptr<uint8_t[]>& chunk = st.chunks[slot / kStoreChunk];
      if (!chunk) {
        chunk.reset(new (std::nothrow) uint8_t[static_cast<size_t>(kStoreChunk) * NdxBlockSize]);
        if (!chunk) {
          --st.unused;
          return;
        }
      }
    }
    list.push_back(slot);  // reserved: no allocation
    NodeStore::Slot& sl = st.slots[slot];
    sl.block = block;
    sl.hits = 0;
    sl.leaf = leaf;
    sl.listPos = static_cast<uint32_t>(list.size() - 1);
    st.lookup[at] = static_cast<int32_t>(slot);
  }
  uint8_t* data = StoreData(st, static_cast<uint32_t>(st.lookup[at]));
  std::memcpy(data, node, NdxBlockSize);
  // The copy is kept with its modified mark cleared, as the file holds it.
  ClearNodeModified(data);
}

}  // namespace

// Looks the block up without counting a hit and without updating the store.
const uint8_t* StoredNodeOf(IndexControlBlock& icb, int32_t block) {
  NodeStore* st = UsableStore(icb, icb.area);
  if (!st) return nullptr;
  const int32_t slot = st->lookup[StoreFind(*st, block)];
  return slot < 0 ? nullptr : StoreData(*st, static_cast<uint32_t>(slot));
}

bool NodeCopiesTrusted(IndexControlBlock& icb) {
  bool exclusive = false;
  return CopiesTrusted(icb.area, exclusive);
}

// Raises the write generation and drops the insert path and the known anchor block as well as the
// copies; every slot goes back to the free list, and the chunks stay allocated for reuse.
void ForgetStoredNodes(IndexControlBlock& icb) {
  ++icb.writeGeneration;
  icb.insertPath.valid = false;
  icb.anchorBlockKnown = false;
  if (!icb.store) return;
  NodeStore& st = *icb.store;
  for (uint32_t slot : st.leaves) st.freeSlots.push_back(slot);
  for (uint32_t slot : st.branches) st.freeSlots.push_back(slot);
  st.leaves.clear();
  st.branches.clear();
  std::fill(st.lookup.begin(), st.lookup.end(), -1);
}

// A leaf needs each record number to be 1 or more; a branch needs each of its count + 1 children
// to name a block in range.
bool NodeSound(IndexControlBlock& icb, const uint8_t* node) {
  int count = NodeKeyCount(node);
  int es = icb.anchor.entrySize;
  if (count > icb.anchor.keysPerNode) return false;
  if (NodeIsLeaf(node)) {
    for (int i = 0; i < count; ++i)
      if (EntryRecordOf(NodeEntry(node, i, es)) < 1) return false;
    return true;
  }
  for (int i = 0; i <= count; ++i) {
    int32_t child = NodeChildAt(node, i, es);
    if (child < icb.anchor.nextFree && child >= 1) continue;
    if (!BlockInRange(icb, child)) return false;
  }
  return true;
}

// --------------------------------------------------------- node access --

bool ReadAnchorOf(IndexControlBlock& icb) {
  uint8_t image[AnchorImageSize];
  size_t done = 0;
  int rc = platform::ReadAt(icb.file, 0, image, sizeof image, done);
  // A short read is turned into code 100.
  if (rc == 0 && done < sizeof image) rc = 100;
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Error reading index file:  " + icb.fileName + " [ReadAnchor]");
    return false;
  }
  NdxAnchor a;
  DecodeAnchor(image, a);
  // The shape of an open index cannot change under it; the type letter in
  // memory is the key expression's own.
  NdxAnchor& cur = icb.anchor;
  // An index that already has a key length must find the same length, entry size and class in the
  // file; the in-memory type letter is kept over the file's.
  bool same = icb.keyLength() == 0 || (a.keyLength == cur.keyLength && a.entrySize == cur.entrySize &&
                                       a.keyClass == cur.keyClass);
  if (icb.keyLength() != 0) a.keyType = cur.keyType;
  // Nodes written beyond an anchor that was not rewritten (a read-only
  // handle never corrects it) are still part of the file.
  int64_t blocks = FileBlocks(icb);
  // The next free block is raised to the file's block count when the file is longer and either the
  // handle is read-only or the root lies at or past it: next free 8, a file of 10 blocks and root
  // 9 give 10.
  if (blocks > a.nextFree && blocks <= INT32_MAX && (icb.readOnly || a.root >= a.nextFree))
    a.nextFree = static_cast<int32_t>(blocks);
  if (!same || !AnchorShapeSound(a)) {
    ReportDamagedIndex(icb, "ReadAnchor");
    return false;
  }
  cur = a;
  // Nodes read before may have changed with the anchor: the path, the
  // store and the cache no longer speak for the file.
  if (icb.path && icb.path->owner == icb.serial) icb.path->owner = 0;
  ForgetStoredNodes(icb);
  // The area's node cache serves only the index in slot 1, and only that index is detached from
  // it.
  if (icb.area >= 1 && icb.area <= NdxAreas && IndexSlots[icb.area][1] == &icb && NodeCaches[icb.area]) {
    DetachIndexFromCache(icb);
    ClearNodeCache(icb.area);
  }
  return true;
}

bool ReadAnchor(int area, int slot) {
  IndexControlBlock* icb = SlotIndex(area, slot);
  if (!icb) return false;
  return ReadAnchorOf(*icb);
}

bool WriteAnchorNodeOf(IndexControlBlock& icb, const WorkArea* wa) {
  alignas(16) uint8_t block[NdxBlockSize];
  // Without a work area the stamp records 0 records and no table name.
  const int32_t count = wa ? wa->table.recordCount : 0;
  // The expression text and the table name stay while the index is open:
  // a block this program wrote last needs only its anchor image and stamp.
  const bool trusted = wa && NodeCopiesTrusted(icb);
  // When this program wrote the anchor block last and copies are trusted, that block is reused
  // with only the anchor fields and the stamp rewritten.
  if (trusted && icb.anchorBlockKnown) {
    std::memcpy(block, icb.anchorBlock, NdxBlockSize);
    EncodeAnchor(icb.anchor, block);
    PutLe32(block + AnchorStampCheck, ~static_cast<uint32_t>(count));
    PutLe32(block + AnchorStampCount, static_cast<uint32_t>(count));
  } else {
    std::string text = icb.exprText;
    std::string table;
    if (wa) {
      // The expression text is kept in ANSI form and is stored in the table's code page.
      text = TextPage(wa->table).FromAnsi(text);
      table = wa->table.fileName;
    }
    BuildAnchorBlock(icb.anchor, text, count, table, block);
  }
  // The journal is told before the anchor block may change.
  IndexJournal::BeforeAnchorWrite(icb);
  // A block that would not change a byte of the file is not written.
  if (!(trusted && icb.anchorBlockKnown && std::memcmp(block, icb.anchorBlock, NdxBlockSize) == 0)) {
    icb.anchorBlockKnown = false;
    size_t done = 0;
    int rc = platform::WriteAt(icb.file, 0, block, sizeof block, done);
    // A short write is turned into code 101.
    if (rc == 0 && done < sizeof block) rc = 101;
    if (rc != 0) {
      SetError(static_cast<uint16_t>(rc), "Error writing index file:  " + icb.fileName + " [WriteAnchorNode]");
      return false;
    }
    // The written block is remembered only while copies are trusted, so that the next write can
    // start from it or be skipped.
    if (trusted) {
      std::memcpy(icb.anchorBlock, block, NdxBlockSize);
      icb.anchorBlockKnown = true;
    }
  }
  if (FlushAfterAnchor) FlushFile(icb);
  // Cleared even when the write was skipped because nothing would change.
  icb.anchorModified = false;
  return true;
}

bool WriteAnchorNode(int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  if (!icb) return false;
  return WriteAnchorNodeOf(*icb, CurrentWorkArea());
}

bool SeekAndRead(int area, int slot, int32_t block, uint8_t* node) {
  bool sound = false;
  return SeekAndReadChecked(area, slot, block, node, sound);
}

// Looks in the descent path first, then in the store, then reads the file; sound is true only for
// a store copy or for a file read that passed NodeSound.
bool SeekAndReadChecked(int area, int slot, int32_t block, uint8_t* node, bool& sound) {
  sound = false;
  IndexControlBlock* icb = SlotIndex(area, slot);
  if (!icb) return false;
  if (NdxPathLevel* lv = PathLevelOf(*icb, block)) {
    if (lv->node != node) std::memcpy(node, lv->node, NdxBlockSize);
    ClearNodeModified(node);
    IndexJournal::NoteRead(*icb, block, node);
    return true;
  }
  NodeStore* store = UsableStore(*icb, area);
  if (store) {
    if (const uint8_t* copy = StoredCopy(*store, block)) {
      // The journal takes a node's old image from the store when it is
      // first written. The store keeps sound nodes only.
      std::memcpy(node, copy, NdxBlockSize);
      ClearNodeModified(node);
      IndexJournal::NoteIndex(*icb);
      sound = true;
      return true;
    }
  }
  alignas(16) uint8_t buf[NdxBlockSize];
  size_t done = 0;
  // Block n starts at byte n × NdxBlockSize.
  int rc = platform::ReadAt(icb->file, static_cast<uint64_t>(block) * NdxBlockSize, buf, sizeof buf, done);
  if (rc == 0 && done < sizeof buf) rc = 100;
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Error reading index file: " + icb->fileName + " [SeekAndRead]");
    return false;
  }
  std::memcpy(node, buf, NdxBlockSize);
  ClearNodeModified(node);
  // Only sound nodes are stored, so a copy from the store needs no check on a later read.
  if (store && NodeSound(*icb, node)) {
    // The journal takes the old image from the store (or the file) when
    // the node is first written. A node once sound stays so while the
    // store is kept (the next free block only grows meanwhile).
    StorePut(*store, block, node);
    IndexJournal::NoteIndex(*icb);
    sound = true;
  } else {
    IndexJournal::NoteRead(*icb, block, node);
  }
  return true;
}

bool SeekAndWrite(int area, int slot, int32_t block, uint8_t* node) {
  IndexControlBlock* icb = SlotIndex(area, slot);
  if (!icb) return false;
  // The journal must agree before a block is written; when it refuses, nothing is written.
  if (!IndexJournal::BeforeWrite(*icb, block)) return false;
  ++icb->writeGeneration;
  ClearNodeModified(node);
  // A copy of the block held in the descent path is updated too, so later reads through the path
  // match the file.
  if (NdxPathLevel* lv = PathLevelOf(*icb, block))
    if (lv->node != node) std::memcpy(lv->node, node, NdxBlockSize);
  size_t done = 0;
  int rc = platform::WriteAt(icb->file, static_cast<uint64_t>(block) * NdxBlockSize, node, NdxBlockSize, done);
  if (rc == 0 && done < NdxBlockSize) rc = 101;
  if (rc != 0) {
    // What the file now holds there is not known.
    ForgetStoredNodes(*icb);
    SetError(static_cast<uint16_t>(rc), "Error writing index file: " + icb->fileName + " [SeekAndWrite]");
    return false;
  }
  if (NodeStore* store = UsableStore(*icb, area)) StorePut(*store, block, node);
  return true;
}

namespace {

// Leaves the index without a current node or entry.
void ResetPosition(IndexControlBlock& icb) {
  icb.nodeBlock = -1;
  icb.entryIndex = 0;
  icb.entry = icb.emptyEntry;
}

// ------------------------------------------- the large cache's lookup --

inline size_t LookupHome(const NodeCache& c, int32_t block) {
  return (static_cast<uint32_t>(block) * 2654435761u) & (c.lookup.size() - 1);
}

// The slot of the lookup table holding a block, or the free slot where it
// would go.
size_t LookupSlot(const NodeCache& c, int32_t block) {
  size_t mask = c.lookup.size() - 1;
  size_t i = LookupHome(c, block);
  while (c.lookup[i] >= 0 && c.blocks[static_cast<size_t>(c.lookup[i])] != block) i = (i + 1) & mask;
  return i;
}

// Removes a block from the lookup table (backward-shift deletion). The
// directory must still hold it at its position.
void LookupErase(NodeCache& c, int32_t block) {
  size_t mask = c.lookup.size() - 1;
  size_t i = LookupSlot(c, block);
  if (c.lookup[i] < 0) return;
  size_t j = i;
  while (true) {
    j = (j + 1) & mask;
    if (c.lookup[j] < 0) break;
    size_t home = LookupHome(c, c.blocks[static_cast<size_t>(c.lookup[j])]);
    // Move the entry at j into the hole at i when its home does not lie
    // cyclically in (i, j].
    bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      c.lookup[i] = c.lookup[j];
      i = j;
    }
  }
  c.lookup[i] = -1;
}

// Reads a block through the cache of the work area; nullptr on failure.
uint8_t* CachedNode(int area, IndexControlBlock& icb, NodeCache& cache, int32_t block) {
  int n = cache.count;
  int32_t* blocks = cache.blocks.data();
  uint8_t** nodes = cache.nodes.data();
  const bool hashed = !cache.lookup.empty();
  int i = 0;
  if (hashed) {
    size_t slot = LookupSlot(cache, block);
    i = cache.lookup[slot];
    if (i >= 0) {
      uint8_t* node = nodes[i];
      if (i > 0) {
        size_t other = LookupSlot(cache, blocks[i - 1]);
        std::swap(blocks[i], blocks[i - 1]);
        std::swap(nodes[i], nodes[i - 1]);
        cache.lookup[slot] = i - 1;
        // In hashed mode the swapped block's lookup entry is updated too, so both blocks stay
        // findable.
        if (cache.lookup[other] >= 0) cache.lookup[other] = i;
      }
      return node;
    }
    // On a miss in hashed mode, the next unfilled position is used when there is one.
    i = cache.filled;
  } else {
    for (; i < n; ++i) {
      // In linear mode, the first position without a node is the next one free, and the scan stops
      // there.
      if (!nodes[i]) break;
      if (blocks[i] == block) {
        uint8_t* node = nodes[i];
        if (i > 0) {
          std::swap(blocks[i], blocks[i - 1]);
          std::swap(nodes[i], nodes[i - 1]);
        }
        return node;
      }
    }
  }
  int at;
  if (i < n) {
    at = i;
    nodes[at] = cache.storage.get() + static_cast<size_t>(at) * NdxBlockSize;
    cache.filled = at + 1;
  } else {
    at = n - 1;
    // The last place is reused: its node is written first when modified, and a failed write gives
    // nullptr with the cache unchanged.
    if (NodeModified(nodes[at]) && blocks[at] > 0) {
      if (!SeekAndWrite(area, 1, blocks[at], nodes[at])) return nullptr;
    }
    if (hashed && blocks[at] > 0) LookupErase(cache, blocks[at]);
  }
  // The position holds no block while the read runs, so a failed read leaves no stale block
  // behind.
  blocks[at] = 0;
  bool sound = false;
  if (!SeekAndReadChecked(area, 1, block, nodes[at], sound)) return nullptr;
  if (!sound && !NodeSound(icb, nodes[at])) {
    ReportDamagedIndex(icb, "GetNode");
    return nullptr;
  }
  blocks[at] = block;
  if (hashed) cache.lookup[LookupSlot(cache, block)] = at;
  return nodes[at];
}

}  // namespace

uint8_t* GetNode(int32_t block, int slot) {
  int area = IndexArea();
  IndexControlBlock* icb = SlotIndex(area, slot);
  if (!icb) return nullptr;
  // -1 clears the current position without reading, and returns the index's current node pointer.
  if (block == -1) {
    ResetPosition(*icb);
    return icb->node;
  }
  if (block == 0) {
    // Block 0 is the anchor, never a node, and is reported as error 254.
    SetError(254, "Invalid Node Number (0) in DBF Area " + std::to_string(area) + ", Order " +
                      std::to_string(slot) + icb->fileName + " [GetNode]");
    return nullptr;
  }
  if (!BlockInRange(*icb, block)) {
    ReportDamagedIndex(*icb, "GetNode");
    return nullptr;
  }
  uint8_t* node;
  // Only the index in slot 1 uses the area's node cache; the others read into their own buffer.
  NodeCache* cache = slot == 1 ? NodeCaches[area].get() : nullptr;
  if (cache && cache->count > 0) {
    node = CachedNode(area, *icb, *cache, block);
    if (!node) {
      ResetPosition(*icb);
      return nullptr;
    }
  } else {
    node = icb->nodeBuffer;
    bool sound = false;
    if (!SeekAndReadChecked(area, slot, block, node, sound)) {
      ResetPosition(*icb);
      return nullptr;
    }
    if (!sound && !NodeSound(*icb, node)) {
      // A damaged node in the index's own buffer is left with no keys, so nothing reads its
      // entries.
      SetNodeKeyCount(node, 0);
      ResetPosition(*icb);
      ReportDamagedIndex(*icb, "GetNode");
      return nullptr;
    }
  }
  // The node read becomes current, with its first entry as the current entry.
  icb->node = node;
  icb->nodeBlock = block;
  icb->entryIndex = 0;
  icb->entry = NodeEntry(node, 0, icb->anchor.entrySize);
  return node;
}

void ResetPath(int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  if (!icb || !icb->path) return;
  // Claims the path for this index and empties it.
  icb->path->owner = icb->serial;
  icb->path->depth = 0;
}

bool add_path(int32_t block, int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  // Without a path object nothing is recorded, and the call still succeeds.
  if (!icb || !icb->path) return true;
  IndexPath& p = *icb->path;
  // A path held by another index is taken over and emptied first.
  if (p.owner != icb->serial) {
    p.owner = icb->serial;
    p.depth = 0;
  }
  if (p.depth >= NdxMaxDepth) {
    ReportDamagedIndex(*icb, "add_path (InternalIndexFunction)");
    return false;
  }
  NdxPathLevel& lv = p.levels[p.depth++];
  lv.block = block;
  // Copies the index's current node, so this is called after GetNode has read the block.
  std::memcpy(lv.node, icb->node, NdxBlockSize);
  return true;
}

int32_t pop_path(int slot) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  if (!icb || !PathOwnedBy(*icb)) return 0;
  IndexPath& p = *icb->path;
  if (p.depth > 0) --p.depth;
  // Returns the block that is now on top, or 0: popping at depth 3 leaves depth 2 and returns
  // levels[1].block.
  return p.depth > 0 ? p.levels[p.depth - 1].block : 0;
}

void FlushFile(IndexControlBlock& icb) {
  // A failed flush is reported through SetError with the platform's code.
  int rc = platform::Flush(icb.file);
  if (rc != 0) SetError(static_cast<uint16_t>(rc), "Unable to flush file  [QVNDX.FlushFile]");
}

// ---------------------------------------------------------------- keys --

int ComputeKey(IndexControlBlock& icb, const WorkArea& wa) {
  // Builds the key for the current record into builtKey, zero-terminated, and returns its length,
  // or -1 when no key can be made.
  uint8_t* out = icb.builtKey;
  int n = 0;
  if (icb.parserKey) {
    if (!icb.expr) return -1;
    CurrentKeyExpr = icb.expr;
    const void* r = EvaluateKey();
    if (!r) return -1;
    if (icb.exprType == 'C') {
      const char* s = static_cast<const char*>(r);
      size_t len = std::strlen(s);
      // Character results are cut to NdxKeyBufferSize bytes and then converted into the table's
      // code page.
      if (len > NdxKeyBufferSize) len = NdxKeyBufferSize;
      std::memcpy(out, s, len);
      TextPage(wa.table).FromAnsi(reinterpret_cast<char*>(out), len);
      n = static_cast<int>(len);
    } else {
      // Numeric and date results are encoded as 8-byte keys.
      EncodeNumberKey(*static_cast<const double*>(r), out);
      n = 8;
    }
  } else {
    if (!icb.keyMaker) return -1;
    std::string s = icb.keyMaker();
    // A key maker's text is cut to NdxMaxKeyLength bytes, then converted into the table's code
    // page.
    if (s.size() > NdxMaxKeyLength) s.resize(NdxMaxKeyLength);
    std::memcpy(out, s.data(), s.size());
    n = static_cast<int>(s.size());
    TextPage(wa.table).FromAnsi(reinterpret_cast<char*>(out), s.size());
    if (icb.soundex) {
      char code[NdxKeyBufferSize];
      // The soundex length is clamped to 1..NdxMaxKeyLength, and the code replaces the key.
      int len = std::clamp<int>(SoundexLength, 1, NdxMaxKeyLength);
      SoundexCode(reinterpret_cast<const char*>(out), static_cast<size_t>(n), len, code);
      std::memcpy(out, code, static_cast<size_t>(len));
      n = len;
    }
    if (icb.descending)
      for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }
  out[n] = 0;
  icb.builtKeyLength = n;
  return n;
}

// Uses the current index area and the current work area; gives nullptr when either is missing or
// the key cannot be made.
const uint8_t* BuildKey(int slot, int* length) {
  IndexControlBlock* icb = SlotIndex(IndexArea(), slot);
  WorkArea* wa = CurrentWorkArea();
  if (!icb || !wa) return nullptr;
  int n = ComputeKey(*icb, *wa);
  if (length) *length = n;
  return n < 0 ? nullptr : icb->builtKey;
}

// ----------------------------------------------------------- node cache --

namespace {

// Caches of up to this many nodes search their directory from the front.
constexpr int kLinearCacheLimit = 32;

// Gives the controlling index its current node in its own buffer.
void DetachFromCache(IndexControlBlock& icb) {
  // Copies the current node out of the cache into the index's own buffer, so cache reuse cannot
  // change it; the current entry points at the same position unless there was none.
  if (icb.node == icb.nodeBuffer) return;
  std::memcpy(icb.nodeBuffer, icb.node, NdxBlockSize);
  bool reset = icb.entry == icb.emptyEntry;
  icb.node = icb.nodeBuffer;
  if (!reset) icb.entry = NodeEntry(icb.node, icb.entryIndex, icb.anchor.entrySize);
}

}  // namespace

// The slot-1 index's modified nodes are written back, and its current node is detached before the
// cache memory goes, because that node may point into it.
void RemoveNodeCache(int area) {
  if (area < 1 || area > NdxAreas) return;
  NodeCache* cache = NodeCaches[area].get();
  if (!cache) return;
  if (IndexControlBlock* icb = IndexSlots[area][1]) {
    for (int i = 0; i < cache->count; ++i)
      if (cache->nodes[i] && cache->blocks[i] > 0 && NodeModified(cache->nodes[i]))
        SeekAndWrite(area, 1, cache->blocks[i], cache->nodes[i]);
    DetachFromCache(*icb);
  }
  NodeCaches[area].reset();
}

// Forgets the cached blocks without writing them; the memory stays for reuse.
void ClearNodeCache(int area) {
  if (area < 1 || area > NdxAreas) return;
  NodeCache* cache = NodeCaches[area].get();
  if (!cache) return;
  for (int i = 0; i < cache->count; ++i) {
    cache->blocks[i] = 0;
    cache->nodes[i] = nullptr;
  }
  cache->filled = 0;
  std::fill(cache->lookup.begin(), cache->lookup.end(), -1);
}

void DetachIndexFromCache(IndexControlBlock& icb) { DetachFromCache(icb); }

// Any existing cache is removed first, so a failure leaves the area with no cache at all; a size
// of 0 or less only removes it.
bool CreateNodeCache(int area, int32_t size) {
  if (area < 1 || area > NdxAreas) return false;
  RemoveNodeCache(area);
  if (size <= 0) return true;
  // The size is rounded down to whole blocks, and anything below 2048 bytes is raised to 2048.
  size -= size % NdxBlockSize;
  if (size < 2048) size = 2048;
  int count = size / NdxBlockSize;
  auto cache = std::unique_ptr<NodeCache>(new (std::nothrow) NodeCache);
  if (!cache) return false;
  size_t bytes = static_cast<size_t>(count) * NdxBlockSize + NdxNodeSlack;
  cache->storage.reset(new (std::nothrow) uint8_t[bytes]);
  if (!cache->storage) return false;
  std::memset(cache->storage.get(), 0, bytes);
  try {
    cache->blocks.assign(static_cast<size_t>(count), 0);
    cache->nodes.assign(static_cast<size_t>(count), nullptr);
    // Caches of more than kLinearCacheLimit nodes get a hashed lookup of at least twice as many
    // positions; smaller ones are searched linearly.
    if (count > kLinearCacheLimit) {
      size_t size = 1;
      while (size < static_cast<size_t>(count) * 2) size <<= 1;
      cache->lookup.assign(size, -1);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  cache->count = count;
  NodeCaches[area] = std::move(cache);
  return true;
}

// Applies to the current index area.
void SetCacheSize(int32_t size) { CreateNodeCache(IndexArea(), size); }

}  // namespace qv
