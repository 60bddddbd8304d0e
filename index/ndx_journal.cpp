// Undo of index changes that fail half-way (see ndx_journal.h).
#include "index/ndx_journal.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "index/ndx_state.h"

namespace qv {

namespace {

// The journal that is open now. The static hooks record into it and do nothing while it is null;
// only one journal holds it at a time.
IndexJournal* OpenJournal = nullptr;

}  // namespace

// Records live in a function-local static, so they outlast every journal. Release appends to it
// and Of takes from its back, and the cleared vectors keep their capacity for the next use.
std::vector<std::unique_ptr<IndexJournal::Index>>& IndexJournal::Pool() {
  static std::vector<std::unique_ptr<Index>> pool;
  return pool;
}

bool IndexJournal::Index::HasBefore(int32_t block) const {
  for (int32_t b : beforeBlocks)
    if (b == block) return true;
  return false;
}

// Images sit side by side in beforeImages in the order of beforeBlocks, so the block at position i
// starts i * NdxBlockSize bytes in.
const uint8_t* IndexJournal::Index::Before(int32_t block) const {
  for (size_t i = 0; i < beforeBlocks.size(); ++i)
    if (beforeBlocks[i] == block) return beforeImages.data() + i * NdxBlockSize;
  return nullptr;
}

// Resizing may move beforeImages. A pointer from an earlier Before or AddBefore call must not be
// kept past this call, so callers copy into the returned space at once.
uint8_t* IndexJournal::Index::AddBefore(int32_t block) {
  beforeBlocks.push_back(block);
  beforeImages.resize(beforeBlocks.size() * NdxBlockSize);
  return beforeImages.data() + (beforeBlocks.size() - 1) * NdxBlockSize;
}

// When another journal is already open, this one stays inactive. Its Keep and its destructor then
// leave the open journal's records alone.
IndexJournal::IndexJournal() {
  if (OpenJournal) return;
  OpenJournal = this;
  active_ = true;
}

IndexJournal::~IndexJournal() {
  if (active_) RollBack();
  Release();
}

void IndexJournal::Release() {
  std::vector<std::unique_ptr<Index>>& pool = Pool();
  // Each raw pointer goes back into a unique_ptr in the pool, which owns the record again. Anchor
  // and size are not reset here, because Of overwrites both.
  for (Index* ix : indexes_) {
    ix->icb = nullptr;
    ix->anchorWritten = false;
    ix->beforeBlocks.clear();
    ix->beforeImages.clear();
    ix->written.clear();
    pool.emplace_back(ix);
  }
  indexes_.clear();
  last_ = nullptr;
}

void IndexJournal::Keep() {
  if (!active_) return;
  OpenJournal = nullptr;
  active_ = false;
  Release();
}

// The first call for an index snapshots its anchor, so it must come before any change to that
// anchor; NoteIndex exists to make that call early. Until Release, the record is reachable only
// through the raw pointer in indexes_.
IndexJournal::Index& IndexJournal::Of(IndexControlBlock& icb) {
  if (last_ && last_->icb == &icb) return *last_;
  for (Index* ix : indexes_)
    if (ix->icb == &icb) return *(last_ = ix);
  std::vector<std::unique_ptr<Index>>& pool = Pool();
  std::unique_ptr<Index> fresh;
  if (!pool.empty()) {
    fresh = std::move(pool.back());
    pool.pop_back();
  } else {
    fresh = std::make_unique<Index>();
  }
  indexes_.push_back(fresh.get());
  Index* ix = fresh.release();
  ix->icb = &icb;
  ix->anchor = icb.anchor;
  // The index is the blocks below its next free block (an anchor is read so
  // that it covers every node the tree refers to): a rollback cuts off what
  // lies beyond. Not asking the file saves a system call on every change.
  ix->size = static_cast<uint64_t>(icb.anchor.nextFree) * NdxBlockSize;
  return *(last_ = ix);
}

void IndexJournal::NoteRead(IndexControlBlock& icb, int32_t block, const uint8_t* node) {
  IndexJournal* j = OpenJournal;
  if (!j) return;
  Index& ix = j->Of(icb);
  // Blocks at or past the old next free block were added by the change and are cut off on
  // rollback. Only the first image of a block is kept, since that is the one from before the
  // change.
  if (block >= ix.anchor.nextFree || ix.HasBefore(block)) return;
  uint8_t* image = ix.AddBefore(block);
  std::memcpy(image, node, NdxBlockSize);
  ClearNodeModified(image);
}

void IndexJournal::NoteIndex(IndexControlBlock& icb) {
  if (OpenJournal) OpenJournal->Of(icb);
}

bool IndexJournal::BeforeWrite(IndexControlBlock& icb, int32_t block) {
  IndexJournal* j = OpenJournal;
  if (!j) return true;
  Index& ix = j->Of(icb);
  // Every block written is listed once, new ones included. Rollback walks this list and skips the
  // blocks that have no image.
  if (std::find(ix.written.begin(), ix.written.end(), block) == ix.written.end()) ix.written.push_back(block);
  if (block >= ix.anchor.nextFree || ix.HasBefore(block)) return true;
  // A node written without having been read in this change: as this
  // program keeps it, else as the file has it.
  if (const uint8_t* kept = StoredNodeOf(icb, block)) {
    std::memcpy(ix.AddBefore(block), kept, NdxBlockSize);
    return true;
  }
  uint8_t image[NdxBlockSize] = {};
  size_t got = 0;
  // A failed read returns false with the error set, so the caller must not write. A short read
  // leaves the rest of the image zero.
  int rc = platform::ReadAt(icb.file, static_cast<uint64_t>(block) * NdxBlockSize, image, sizeof image, got);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Error reading index file: " + icb.fileName + " [SeekAndWrite]");
    return false;
  }
  std::memcpy(ix.AddBefore(block), image, NdxBlockSize);
  return true;
}

void IndexJournal::BeforeAnchorWrite(IndexControlBlock& icb) {
  IndexJournal* j = OpenJournal;
  if (!j) return;
  j->Of(icb).anchorWritten = true;
}

bool IndexJournal::RollBack() {
  if (!active_) return true;
  // The error that led to the rollback is saved because restoration clears the error code. It is
  // recorded again only when restoration succeeds.
  const uint16_t code = ErrorCode;
  const std::string message = ErrorMessage;
  // The restoration itself is not journaled.
  OpenJournal = nullptr;
  active_ = false;
  bool ok = true;
  std::string failed;
  ReportErrorsOff quietRestore;
  // Indexes are restored in the reverse order of their first touch.
  for (auto it = indexes_.rbegin(); it != indexes_.rend(); ++it) {
    Index& ix = **it;
    IndexControlBlock& icb = *ix.icb;
    bool done = true;
    for (int32_t block : ix.written) {
      const uint8_t* image = ix.Before(block);
      if (!image) continue;  // a block the change added
      size_t n = 0;
      int rc = platform::WriteAt(icb.file, static_cast<uint64_t>(block) * NdxBlockSize, image, NdxBlockSize, n);
      if (rc != 0 || n < static_cast<size_t>(NdxBlockSize)) done = false;
    }
    const bool anchorChanged = icb.anchor.root != ix.anchor.root || icb.anchor.nextFree != ix.anchor.nextFree;
    icb.anchor = ix.anchor;
    icb.anchorModified = false;
    // The anchor is written back only when every node write succeeded, and only when the change
    // wrote it or its root or next free block moved.
    if (done && (ix.anchorWritten || anchorChanged)) {
      const WorkArea* wa = icb.area >= 1 && icb.area <= WorkAreaSlots ? WorkAreas[icb.area] : nullptr;
      ClearErrorCode();
      done = WriteAnchorNodeOf(icb, wa);
    }
    uint64_t size = 0;
    // Truncation also needs every write to have succeeded. If the size cannot be read, the file
    // keeps its length.
    if (done && platform::FileSize(icb.file, size) == 0 && size > ix.size) platform::Truncate(icb.file, ix.size);
    // Nothing read before speaks for the file now.
    if (icb.path && icb.path->owner == icb.serial) icb.path->owner = 0;
    ForgetStoredNodes(icb);
    // The node cache is cleared only when this index is the controlling one (slot 1) of its area.
    if (icb.area >= 1 && icb.area <= NdxAreas && IndexSlots[icb.area][1] == &icb && NodeCaches[icb.area]) {
      DetachIndexFromCache(icb);
      ClearNodeCache(icb.area);
    }
    icb.nodeBlock = -1;
    icb.entryIndex = 0;
    icb.entry = icb.emptyEntry;
    if (!done) {
      ok = false;
      failed = icb.fileName;
    }
  }
  Release();
  // On failure, 254 is recorded naming the last index that failed, and the error saved at the
  // start is dropped.
  if (!ok) {
    ReportErrorsOff quiet;
    SetError(254, "Index file corrupted. " + failed + " [RollBack]");
    return false;
  }
  RecordError(code, message);
  return true;
}

}  // namespace qv
