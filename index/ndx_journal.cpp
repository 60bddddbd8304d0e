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

IndexJournal* OpenJournal = nullptr;

}  // namespace

IndexJournal::IndexJournal() {
  if (OpenJournal) return;
  OpenJournal = this;
  active_ = true;
}

IndexJournal::~IndexJournal() {
  if (active_) RollBack();
}

void IndexJournal::Keep() {
  if (!active_) return;
  OpenJournal = nullptr;
  active_ = false;
  indexes_.clear();
}

IndexJournal::Index& IndexJournal::Of(IndexControlBlock& icb) {
  for (auto& ix : indexes_)
    if (ix->icb == &icb) return *ix;
  auto ix = std::make_unique<Index>();
  ix->icb = &icb;
  ix->anchor = icb.anchor;
  // The index is the blocks below its next free block (an anchor is read so
  // that it covers every node the tree refers to): a rollback cuts off what
  // lies beyond. Not asking the file saves a system call on every change.
  ix->size = static_cast<uint64_t>(icb.anchor.nextFree) * NdxBlockSize;
  indexes_.push_back(std::move(ix));
  return *indexes_.back();
}

void IndexJournal::NoteRead(IndexControlBlock& icb, int32_t block, const uint8_t* node) {
  IndexJournal* j = OpenJournal;
  if (!j) return;
  Index& ix = j->Of(icb);
  if (block >= ix.anchor.nextFree || ix.before.count(block)) return;
  std::vector<uint8_t>& image = ix.before[block];
  image.assign(node, node + NdxBlockSize);
  ClearNodeModified(image.data());
}

void IndexJournal::NoteIndex(IndexControlBlock& icb) {
  if (OpenJournal) OpenJournal->Of(icb);
}

bool IndexJournal::BeforeWrite(IndexControlBlock& icb, int32_t block) {
  IndexJournal* j = OpenJournal;
  if (!j) return true;
  Index& ix = j->Of(icb);
  if (std::find(ix.written.begin(), ix.written.end(), block) == ix.written.end()) ix.written.push_back(block);
  if (block >= ix.anchor.nextFree || ix.before.count(block)) return true;
  // A node written without having been read in this change: as this
  // program keeps it, else as the file has it.
  if (const uint8_t* kept = StoredNodeOf(icb, block)) {
    std::vector<uint8_t>& image = ix.before[block];
    image.assign(kept, kept + NdxBlockSize);
    return true;
  }
  std::vector<uint8_t> image(NdxBlockSize, 0);
  size_t got = 0;
  int rc = platform::ReadAt(icb.file, static_cast<uint64_t>(block) * NdxBlockSize, image.data(), image.size(), got);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Error reading index file: " + icb.fileName + " [SeekAndWrite]");
    return false;
  }
  ix.before[block] = std::move(image);
  return true;
}

void IndexJournal::BeforeAnchorWrite(IndexControlBlock& icb) {
  IndexJournal* j = OpenJournal;
  if (!j) return;
  j->Of(icb).anchorWritten = true;
}

bool IndexJournal::RollBack() {
  if (!active_) return true;
  const uint16_t code = ErrorCode;
  const std::string message = ErrorMessage;
  // The restoration itself is not journaled.
  OpenJournal = nullptr;
  active_ = false;
  bool ok = true;
  std::string failed;
  ReportErrorsOff quietRestore;
  for (auto it = indexes_.rbegin(); it != indexes_.rend(); ++it) {
    Index& ix = **it;
    IndexControlBlock& icb = *ix.icb;
    bool done = true;
    for (int32_t block : ix.written) {
      auto image = ix.before.find(block);
      if (image == ix.before.end()) continue;  // a block the change added
      size_t n = 0;
      int rc = platform::WriteAt(icb.file, static_cast<uint64_t>(block) * NdxBlockSize, image->second.data(),
                                 NdxBlockSize, n);
      if (rc != 0 || n < static_cast<size_t>(NdxBlockSize)) done = false;
    }
    const bool anchorChanged = icb.anchor.root != ix.anchor.root || icb.anchor.nextFree != ix.anchor.nextFree;
    icb.anchor = ix.anchor;
    icb.anchorModified = false;
    if (done && (ix.anchorWritten || anchorChanged)) {
      const WorkArea* wa = icb.area >= 1 && icb.area <= WorkAreaSlots ? WorkAreas[icb.area] : nullptr;
      ClearErrorCode();
      done = WriteAnchorNodeOf(icb, wa);
    }
    uint64_t size = 0;
    if (done && platform::FileSize(icb.file, size) == 0 && size > ix.size) platform::Truncate(icb.file, ix.size);
    // Nothing read before speaks for the file now.
    if (icb.path && icb.path->owner == icb.serial) icb.path->owner = 0;
    ForgetStoredNodes(icb);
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
  indexes_.clear();
  if (!ok) {
    ReportErrorsOff quiet;
    SetError(254, "Index file corrupted. " + failed + " [RollBack]");
    return false;
  }
  RecordError(code, message);
  return true;
}

}  // namespace qv
