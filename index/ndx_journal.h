// Undo of index changes that fail half-way.
//
// An insertion or removal writes several nodes and then the anchor, one
// write at a time; a write refused in the middle (disk full, file size
// limit, an I/O error) would leave a tree that lacks keys or holds a key
// twice. While a journal is open, the first write over a node that the
// index already had keeps what the node held before (taken from the read
// that brought the node in, else read from the file just before the
// write), and the anchor of every index touched is noted as it was. Rolling
// back writes those nodes back, restores each anchor and cuts off the
// blocks the change added, so that every index is exactly as before.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "index/ndx_file.h"

namespace qv {

class IndexJournal {
 public:
  // Opens the journal (journals do not nest: an inner one stands aside).
  IndexJournal();
  // A journal neither kept nor rolled back (an exception left the change)
  // rolls back.
  ~IndexJournal();
  // The change is complete: it stays.
  void Keep();
  IndexJournal(const IndexJournal&) = delete;
  IndexJournal& operator=(const IndexJournal&) = delete;

  // Puts every index touched back as it was; false (254 recorded, not
  // reported) when a write of the restoration failed too. The error
  // recorded before is kept when the restoration succeeds.
  bool RollBack();
  bool active() const { return active_; }

  // For the node access routines.
  static void NoteRead(IndexControlBlock& icb, int32_t block, const uint8_t* node);
  // A read from this program's own copy: the index is noted as it is
  // before the change; a node's old image is taken when it is written.
  static void NoteIndex(IndexControlBlock& icb);
  static bool BeforeWrite(IndexControlBlock& icb, int32_t block);
  static void BeforeAnchorWrite(IndexControlBlock& icb);

 private:
  struct Index {
    IndexControlBlock* icb = nullptr;
    NdxAnchor anchor;
    uint64_t size = 0;
    bool anchorWritten = false;
    std::vector<int32_t> beforeBlocks;  // blocks with a kept node image
    std::vector<uint8_t> beforeImages;  // their images, 512 bytes each
    std::vector<int32_t> written;       // blocks written
    bool HasBefore(int32_t block) const;
    const uint8_t* Before(int32_t block) const;
    uint8_t* AddBefore(int32_t block);
  };
  Index& Of(IndexControlBlock& icb);
  // Ends the journal; its records go back to the pool for the next one.
  void Release();
  // Records of indexes kept between journals (one follows every append).
  static std::vector<std::unique_ptr<Index>>& Pool();

  bool active_ = false;
  std::vector<Index*> indexes_;  // from the pool
  Index* last_ = nullptr;        // the index noted last
};

}  // namespace qv
