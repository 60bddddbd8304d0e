// .ndx index files: the block layout, the key encodings, the control block
// of an open index and the routines that read and write anchors and nodes.
//
// For code that writes index files itself (the index builder): the layout
// constants, NdxAnchor with SetKeyShape/EncodeAnchor/BuildAnchorBlock, the
// node accessors, the key encodings and compare functions, the normalized
// expression and the KeyMaker marker are all free of engine state. A build
// may fill a stand-alone IndexControlBlock (not in any slot) and use
// ComputeKey to make each record's key exactly as the open index will.
//
// File: blocks of 512 bytes, block 0 the anchor, nodes from block 1.
//   anchor  0 root (4)   4 next free block (4)   9 type letter   12 key length (2)
//          14 keys per node (2)   16 key class (2)   18 entry size (2)   23 unique
//          24 expression text, zero-terminated (at most 100 characters)
//         488 ~(record count)   492 record count   496 table name (12 + zero)
//   node    0 key count (4; bytes 2-3 are the in-memory modified mark)
//           4 entries: child (4), record (4), key (key length, padded to 4)
//           after the last entry, in a branch: the rightmost child (4)
// All integers little-endian. Numeric and date keys are 8-byte IEEE doubles
// (dates as Julian day numbers, 0 for the blank date).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/byte_order.h"
#include "engine/platform.h"
#include "index/index_types.h"

namespace qv {

struct ExprHandle;
struct WorkArea;

static_assert(std::endian::native == std::endian::little, "the index layer assumes a little-endian host");

// ------------------------------------------------------------- layout --
constexpr int NdxBlockSize = 512;
constexpr int NdxMinFileSize = 2 * NdxBlockSize;  // anchor and one node
constexpr int NdxMaxKeyLength = 100;
constexpr int NdxMaxExprLength = 100;
constexpr int NdxMaxDepth = 32;        // levels a descent may take
constexpr int NdxKeyBufferSize = 512;  // room for any computed key text
// Zero bytes kept after every node buffer in memory, so that the position
// just past a full node's last entry can be addressed safely.
constexpr int NdxNodeSlack = 128;

// Anchor offsets.
constexpr int AnchorRoot = 0;
constexpr int AnchorNextFree = 4;
constexpr int AnchorKeyType = 9;
constexpr int AnchorKeyLength = 12;
constexpr int AnchorKeysPerNode = 14;
constexpr int AnchorKeyClass = 16;
constexpr int AnchorEntrySize = 18;
constexpr int AnchorUnique = 23;
constexpr int AnchorImageSize = 24;    // the part kept in the control block
constexpr int AnchorExpr = 24;
constexpr int AnchorExprRead = 101;    // bytes taken from offset 24
constexpr int AnchorStampCheck = 488;  // ~record count
constexpr int AnchorStampCount = 492;  // record count
constexpr int AnchorTableName = 496;
constexpr int AnchorTableNameMax = 12;

// Node layout.
constexpr int NodeHeaderSize = 4;      // the key count
constexpr int NodeSpace = 504;         // room for entries (and the rightmost child)
constexpr int EntryChild = 0;
constexpr int EntryRecord = 4;
constexpr int EntryKey = 8;

// Entry size for a key length: the key rounded up to 4 bytes, plus 8.
constexpr int EntrySizeFor(int keyLength) { return ((keyLength + 3) & ~3) + 8; }
constexpr int KeysPerNodeFor(int entrySize) { return NodeSpace / entrySize; }
constexpr int KeyClassFor(char type) { return type == 'C' ? 0 : 1; }

// ------------------------------------------------------------- anchor --
struct NdxAnchor {
  int32_t root = 1;
  int32_t nextFree = 2;
  char keyType = 'C';       // C N F D
  uint16_t keyLength = 0;
  uint16_t keysPerNode = 0;
  uint16_t keyClass = 0;    // 0 character, 1 numeric and date
  uint16_t entrySize = 0;
  uint8_t unique = 0;
};

// Type letter, key length, key class, entry size and keys per node for a key.
void SetKeyShape(NdxAnchor& a, char type, int keyLength);
void DecodeAnchor(const uint8_t* image, NdxAnchor& a);  // 24 bytes
void EncodeAnchor(const NdxAnchor& a, uint8_t* image);  // 24 bytes
// True when an anchor can be trusted: key length 1 to 100 (8 for N, F and
// D), the entry size computed from it, 2 to the computed keys per node, the
// key class matching the type letter (C, N, F or D), and a root between 1
// and the next free block.
bool AnchorShapeSound(const NdxAnchor& a);
// The whole anchor block: the 24-byte image, the expression text (cut at
// 100 characters), the record-count stamp and the table's file name
// (name and extension, at most 12 characters).
void BuildAnchorBlock(const NdxAnchor& a, const std::string& exprText, int32_t recordCount,
                      const std::string& tableFileName, uint8_t* block);

// --------------------------------------------------------------- nodes --
inline int NodeKeyCount(const uint8_t* node) { return GetLe16(node); }
inline void SetNodeKeyCount(uint8_t* node, int n) { PutLe16(node, static_cast<uint16_t>(n)); }
inline bool NodeModified(const uint8_t* node) { return GetLe16(node + 2) != 0; }
inline void SetNodeModified(uint8_t* node) { PutLe16(node + 2, 1); }
inline void ClearNodeModified(uint8_t* node) { PutLe16(node + 2, 0); }
inline uint8_t* NodeEntry(uint8_t* node, int i, int entrySize) { return node + NodeHeaderSize + i * entrySize; }
inline const uint8_t* NodeEntry(const uint8_t* node, int i, int entrySize) {
  return node + NodeHeaderSize + i * entrySize;
}
inline int32_t EntryChildOf(const uint8_t* e) { return GetLe32s(e + EntryChild); }
inline int32_t EntryRecordOf(const uint8_t* e) { return GetLe32s(e + EntryRecord); }
inline const uint8_t* EntryKeyOf(const uint8_t* e) { return e + EntryKey; }
inline uint8_t* EntryKeyOf(uint8_t* e) { return e + EntryKey; }
// A node is a leaf when the child of its first entry is 0.
inline bool NodeIsLeaf(const uint8_t* node) { return GetLe32(node + NodeHeaderSize) == 0; }
// The rightmost child of a branch: the child field just after its last entry.
inline int32_t NodeRightChild(const uint8_t* node, int entrySize) {
  return GetLe32s(node + NodeHeaderSize + NodeKeyCount(node) * entrySize);
}
// The child followed for position i (0..count; count is the rightmost).
inline int32_t NodeChildAt(const uint8_t* node, int i, int entrySize) {
  return GetLe32s(node + NodeHeaderSize + i * entrySize);
}

// ---------------------------------------------------------------- keys --
inline void EncodeNumberKey(double v, uint8_t* key) { std::memcpy(key, &v, 8); }
inline double DecodeNumberKey(const uint8_t* key) {
  double v;
  std::memcpy(&v, key, 8);
  return v;
}
// <0, 0, >0 over `length` bytes.
using KeyCompare = int (*)(const uint8_t* a, const uint8_t* b, int length);
int CompareCharKeys(const uint8_t* a, const uint8_t* b, int length);   // unsigned bytes
int CompareNumberKeys(const uint8_t* a, const uint8_t* b, int length); // doubles
inline KeyCompare CompareFor(char type) { return type == 'C' ? CompareCharKeys : CompareNumberKeys; }

// Outside quoted literals: letters upper-cased, blanks and tabs removed;
// both quote characters written as double quotes; literals kept as they are.
std::string NormalizeExpression(const std::string& text);
// The text stored instead of an expression by a KeyMaker index.
constexpr const char* KeyMakerMarkerText = "User defined KeyMaker was used to build this index";
const std::string& KeyMakerMarker();  // normalized

// The shared report of a key of the wrong length; `routine` is the
// bracketed routine name (" [SyncIndex-0]").
std::string KeyLengthMessage(int keyLength, const std::string& key, const std::string& indexName,
                             const std::string& routine);

// ------------------------------------------------------- descent path --
// The nodes from the root down to the current leaf, with copies, so that a
// climb needs no I/O. One path serves the whole engine; `owner` is the
// serial of the index that filled it.
struct NdxPathLevel {
  int32_t block = 0;
  int32_t position = 0;  // child followed from this node (0..key count)
  alignas(16) uint8_t node[NdxBlockSize];
};
struct IndexPath {
  uint64_t owner = 0;
  int depth = 0;   // levels in use
  int users = 0;   // open controlling indexes
  NdxPathLevel levels[NdxMaxDepth];
  uint8_t slack[NdxNodeSlack] = {};
};

// ----------------------------------------------------------- node cache --
// Nodes of a work area's controlling index, with a directory kept in
// transpose-toward-front order.
struct NodeCache {
  int count = 0;                  // node slots
  std::vector<int32_t> blocks;    // directory: block numbers
  std::vector<uint8_t*> nodes;    // directory: node references (nullptr = empty)
  std::unique_ptr<uint8_t[]> storage;  // count nodes, then NdxNodeSlack zero bytes
  // A large cache also keeps block -> directory position in an open-address
  // table (empty when the directory is searched from the front).
  int filled = 0;                 // pairs with a node (they fill from the front)
  std::vector<int32_t> lookup;    // positions, -1 free; size a power of two
};

// ----------------------------------------------------------- node store --
// Copies of an open index's nodes as they stand in the file, so that a
// block is not read again while nothing has written to the index since it
// was read. This program's own node writes go through the store; it is
// emptied whenever the anchor is read again (in shared mode: the
// semaphore's update counter says another program wrote) and when the
// table's sharing changes. Its size is a memory budget (IndexStoreSize);
// when it is used up, a leaf makes room (the least-used of a few sampled
// ones), and a branch node only when no leaf is kept: branch nodes are
// passed by every descent.
struct NodeStore {
  struct Slot {
    int32_t block = 0;
    uint32_t hits = 0;
    uint32_t listPos = 0;  // in `leaves` or `branches`
    bool leaf = false;
  };
  size_t limit = 0;                      // node copies in all
  std::vector<Slot> slots;               // `limit` of them
  std::vector<std::unique_ptr<uint8_t[]>> chunks;  // node copies, allocated as needed
  std::vector<uint32_t> freeSlots;
  uint32_t unused = 0;                   // slots from here on never used
  std::vector<uint32_t> leaves, branches;  // used slots of each kind
  std::vector<int32_t> lookup;           // block -> slot, -1 free; size a power of two
  uint64_t random = 0x9E3779B97F4A7C15ull;
  bool exclusive = false;                // the table's sharing when filled
};

// ------------------------------------------------------ insertion path --
// The way down of an index's last insertion: each node from the root to
// the leaf as it stands in the file after the insertion, with the position
// followed. The next insertion passes the same nodes without reading them
// while `generation` still equals the index's write generation.
struct InsertLevel {
  InsertLevel() {}  // the node is filled by its read, not zeroed first
  int32_t block = 0;
  int pos = 0;  // branch: the child followed (0..count); leaf: the entry
  alignas(16) uint8_t node[NdxBlockSize + NdxNodeSlack];
};
struct InsertPath {
  bool valid = false;
  uint64_t generation = 0;
  std::vector<InsertLevel> levels;
};

// ------------------------------------------------------ control block --
struct IndexControlBlock {
  // The open file.
  platform::FileHandle file = platform::InvalidHandle;
  std::string fileName;           // full path name
  bool parserKey = true;          // keys from a compiled expression
  NdxAnchor anchor;               // anchor offsets 0..23, kept current
  std::string exprText;           // as read from the anchor (normalized)
  KeyCompare compare = CompareCharKeys;
  bool anchorModified = false;    // root or next free block changed
  bool charKey = true;
  bool bof = false;
  bool eof = false;
  bool soundex = false;           // KeyMaker indexes only
  bool descending = false;        // KeyMaker indexes only
  KeyMaker keyMaker;              // for a KeyMaker index
  std::vector<uint8_t> currentKey;  // key length + 1 bytes
  alignas(16) uint8_t nodeBuffer[NdxBlockSize + NdxNodeSlack] = {};
  // The current node and entry. `node` is nodeBuffer or a cache slot.
  uint8_t* node = nodeBuffer;
  int32_t nodeBlock = -1;         // -1: an empty (reset) position
  int entryIndex = 0;
  uint8_t* entry = nullptr;       // into `node`, or emptyEntry
  IndexPath* path = nullptr;      // slot 1 only
  ExprHandle* expr = nullptr;     // expression index
  std::unique_ptr<NodeStore> store;  // created by the first read through it
  // Counts every change of what this program knows of the file's nodes
  // (each node write, each emptying of the store): kept copies made at an
  // older count are not trusted.
  uint64_t writeGeneration = 0;
  InsertPath insertPath;          // the last insertion's way down
  // The anchor block as this program last wrote or built it, so that an
  // unchanged anchor is not written again; trusted like the node store.
  bool anchorBlockKnown = false;
  alignas(16) uint8_t anchorBlock[NdxBlockSize] = {};

  // Beyond the file's own terms.
  uint64_t serial = 0;            // identity, never reused in the process
  int area = 0;                   // work area that opened it
  int openedAt = 0;               // position in the opened-order table
  bool noCache = false;           // opened with NOCACHE
  bool readOnly = false;          // opened without write access
  bool positioned = false;        // moved at least once
  char exprType = 'C';            // the expression's result type
  int exprWidth = 0;
  int exprDecimals = 0;
  // The entry of a reset position: record -1.
  alignas(8) uint8_t emptyEntry[EntryKey + NdxMaxKeyLength + 4] = {};
  // Last key made by ComputeKey/BuildKey, zero-terminated.
  uint8_t builtKey[NdxKeyBufferSize + 1] = {};
  int builtKeyLength = 0;

  int keyLength() const { return anchor.keyLength; }
  int entrySize() const { return anchor.entrySize; }
  int32_t entryRecord() const { return EntryRecordOf(entry); }
  const uint8_t* entryKey() const { return EntryKeyOf(entry); }
};

// A new control block with a fresh serial and a reset position.
std::unique_ptr<IndexControlBlock> NewControlBlock();

// --------------------------------------------------- node access --
// The index of a slot (1..16) of a work area (1..34), or nullptr.
IndexControlBlock* SlotIndex(int area, int slot);

// Reads the 24 anchor bytes into the control block's image (and checks them:
// a damaged anchor records 222). False on failure.
bool ReadAnchor(int area, int slot);
bool ReadAnchorOf(IndexControlBlock& icb);
// Writes the whole anchor block of the slot's index in the current work area.
bool WriteAnchorNode(int slot);
bool WriteAnchorNodeOf(IndexControlBlock& icb, const WorkArea* wa);
// Reads a node (from the path's copy when the block is on it). False on
// failure (error recorded, node unchanged).
bool SeekAndRead(int area, int slot, int32_t block, uint8_t* node);
// SeekAndRead telling whether the node is known sound (NodeSound) already.
bool SeekAndReadChecked(int area, int slot, int32_t block, uint8_t* node, bool& sound);
bool SeekAndWrite(int area, int slot, int32_t block, uint8_t* node);
// Makes a block the current node of a slot of the current work area, entry 0;
// -1 resets the slot to the empty position. Returns the node, nullptr on
// failure (block 0 records 254; a damaged node records 222).
uint8_t* GetNode(int32_t block, int slot);
// The path: reset to empty and owned by the slot's index; push the current
// node; pop to the parent (its block, 0 above the root).
void ResetPath(int slot);
bool add_path(int32_t block, int slot);
int32_t pop_path(int slot);
// Forces an index file's buffers to disk.
void FlushFile(IndexControlBlock& icb);

// The current record's key for an index: into icb.builtKey, zero-terminated;
// returns its length in bytes (for character keys the length of the text,
// which callers compare with the key length), -1 when it could not be made.
int ComputeKey(IndexControlBlock& icb, const WorkArea& wa);
// ComputeKey for a slot of the current work area; nullptr on failure.
const uint8_t* BuildKey(int slot, int* length = nullptr);
// The node cache of the current work area's controlling index (0 removes it).
void SetCacheSize(int32_t size);
// The same for a given work area; false when it could not be allocated (the
// area then has none). Sizes are rounded down to 512 bytes, at least 2048.
bool CreateNodeCache(int area, int32_t size);
// Writes the cache's changed nodes, gives slot 1 its node in its own buffer
// and frees the cache.
void RemoveNodeCache(int area);
// Forgets every cached node (the controlling index changes).
void ClearNodeCache(int area);
// Copies an index's current node from a cache slot into its own buffer.
void DetachIndexFromCache(IndexControlBlock& icb);

// The kept copy of a block as it stands in the file, nullptr when none.
const uint8_t* StoredNodeOf(IndexControlBlock& icb, int32_t block);
// Empties an index's node store (its file changed other than through
// SeekAndWrite, or may have); the insertion path and the anchor copy go too.
void ForgetStoredNodes(IndexControlBlock& icb);
// True when copies of the index's nodes may be kept and trusted: the table
// is open exclusively, or shared with a semaphore whose update counter tells
// when another program wrote.
bool NodeCopiesTrusted(IndexControlBlock& icb);

// Checks a node just read: key count within the maximum and, for a branch,
// every child between 1 and the index's last block. False on damage.
bool NodeSound(IndexControlBlock& icb, const uint8_t* node);
// Records 222 for a damaged index file.
void ReportDamagedIndex(const IndexControlBlock& icb, const char* routine);

}  // namespace qv
