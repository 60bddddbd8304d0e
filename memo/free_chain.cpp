// The free chain of a dBASE IV memo file: runs of free blocks, each
// holding the next run's block and its own length, from the header's next
// free block on; taken first fit, given back in block order.
#include "memo/memo_file.h"

#include <algorithm>

#include "engine/byte_order.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "memo/memo.h"

namespace qv {

namespace {

// --------------------------------------------------------- free chain --
bool ChainEnd(uint32_t p, uint32_t prev, uint64_t fileBlocks) {
  // A pointer ends the walk when it is 0, does not rise above the previous run (runs are kept in
  // block order, so this also stops a loop), lies at or past the file's last block, or has its low
  // 16 bits all set, which covers the 0xFFFFFFFF that a short read yields.
  return p == 0 || p <= prev || p >= fileBlocks || (p & 0xFFFF) == 0xFFFF;
}

// Entry 0 stands for the header, whose next-free field is at offset 0; any other entry is a run
// whose next pointer opens its first block. A short read answers 0xFFFFFFFF, so ChainEnd stops
// there.
bool ReadNextPointer(MemoFileRecord& mf, uint32_t entry, uint32_t& p, MemoError& e) {
  uint8_t b[4];
  size_t got = 0;
  if (!MemoRead(mf, static_cast<uint64_t>(entry) * mf.blockSize, b, 4, got, "FreeChain", e)) return false;
  p = got == 4 ? GetLe32(b) : 0xFFFFFFFF;
  return true;
}

// Entry 0 goes through MainHeaderWrite, so the first run is linked from the header's next-free
// field.
bool WriteNextPointer(MemoFileRecord& mf, uint32_t entry, uint32_t p, MemoError& e) {
  if (entry == 0) return MainHeaderWrite(mf, p, e);
  uint8_t b[4];
  PutLe32(b, p);
  return MemoWrite(mf, static_cast<uint64_t>(entry) * mf.blockSize, b, 4, "FreeChain", e);
}

bool ReadRun(MemoFileRecord& mf, uint32_t block, uint32_t& next, uint32_t& length, MemoError& e) {
  uint8_t b[8];
  size_t got = 0;
  if (!MemoRead(mf, static_cast<uint64_t>(block) * mf.blockSize, b, 8, got, "FreeChain", e)) return false;
  // A run cut off by the end of the file reads as next 0xFFFFFFFF and length 0, which callers take
  // as a chain end or a damaged run.
  if (got < 8) {
    next = 0xFFFFFFFF;
    length = 0;
  } else {
    next = GetLe32(b);
    length = GetLe32(b + 4);
  }
  return true;
}

bool WriteRun(MemoFileRecord& mf, uint32_t block, uint32_t next, uint32_t length, MemoError& e) {
  uint8_t b[8];
  PutLe32(b, next);
  PutLe32(b + 4, length);
  return MemoWrite(mf, static_cast<uint64_t>(block) * mf.blockSize, b, 8, "FreeChain", e);
}

}  // namespace

// Walks the chain from the header, with prev naming whose next pointer to rewrite. The first run
// of at least n blocks gives up its front: a run at 10 of 5 blocks with n 3 leaves a run at 13 of
// 2, the predecessor points at 13, and 10 is answered. An exact fit is unlinked. With openEnded no
// run is taken and the memo goes at the end of the file.
bool AllocateBlocks(MemoFileRecord& mf, uint32_t n, bool openEnded, uint32_t& block, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint64_t fileBlocks = CeilDiv(size, mf.blockSize);
  // A file of zero blocks still has its header block, so block 0 is never handed out.
  if (fileBlocks < 1) fileBlocks = 1;
  uint32_t prev = 0, p = 0;
  if (!ReadNextPointer(mf, 0, p, e)) return false;
  for (int visited = 0; !ChainEnd(p, prev, fileBlocks) && visited < FreeChainVisitLimit; ++visited) {
    uint32_t next = 0, length = 0;
    if (!ReadRun(mf, p, next, length, e)) return false;
    // The break comes before prev moves on, so the append below rewrites the pointer that led to
    // the damaged run and drops that run from the chain.
    if (length == 0 || p + static_cast<uint64_t>(length) > fileBlocks) break;  // a damaged run ends the chain
    if (!openEnded && length >= n) {
      if (length > n) {
        if (!WriteRun(mf, p + n, next, length - n, e)) return false;
        if (!WriteNextPointer(mf, prev, p + n, e)) return false;
      } else if (!WriteNextPointer(mf, prev, next, e)) {
        return false;
      }
      block = p;
      return true;
    }
    prev = p;
    p = next;
  }
  if (fileBlocks + n > kLargestBlock) return e.Set(1004, mf.name + " [NewMemoByteOffset]");
  block = static_cast<uint32_t>(fileBlocks);
  // The chain's last pointer then names the new end of the file, block + n, or OpenEndedChain
  // while the memo's length is unknown.
  return WriteNextPointer(mf, prev, openEnded ? OpenEndedChain : block + n, e);
}

// Inserts the run in block order and merges it with adjacent free runs. Out-of-range blocks,
// overlaps with free runs and damaged or overlong chains answer true and change nothing.
bool ReleaseBlocks(MemoFileRecord& mf, uint32_t block, uint32_t count, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint64_t fileBlocks = CeilDiv(size, mf.blockSize);
  if (block == 0 || block >= fileBlocks || count == 0) return true;
  // Trims the run at the file's end: block 18 and count 5 in a 20-block file give back 2 blocks.
  if (block + static_cast<uint64_t>(count) > fileBlocks) count = static_cast<uint32_t>(fileBlocks - block);
  uint32_t prev = 0, prevLength = 0, p = 0;
  if (!ReadNextPointer(mf, 0, p, e)) return false;
  int visited = 0;
  while (!ChainEnd(p, prev, fileBlocks) && p < block) {
    if (++visited > FreeChainVisitLimit) return true;  // a chain this long takes nothing more
    uint32_t next = 0, length = 0;
    if (!ReadRun(mf, p, next, length, e)) return false;
    if (length == 0 || p + static_cast<uint64_t>(length) > fileBlocks) return true;  // damaged: leave it
    prev = p;
    prevLength = length;
    p = next;
  }
  bool nextIsRun = !ChainEnd(p, prev, fileBlocks);
  // Blocks that are already free are not given back twice.
  if (nextIsRun && p == block) return true;
  if (prev != 0 && prev + static_cast<uint64_t>(prevLength) > block) return true;
  if (nextIsRun && block + static_cast<uint64_t>(count) > p) return true;
  // With no run after it, the new run keeps the old end pointer when that is at or past the file's
  // end, else points at the file's end.
  uint32_t next = nextIsRun ? p : (p >= fileBlocks ? p : static_cast<uint32_t>(fileBlocks));
  uint64_t length = count;
  // A following run that starts right after is absorbed: blocks 5 to 7 and a run at 8 of 4 become
  // one run of 7 with that run's next.
  if (nextIsRun && block + static_cast<uint64_t>(count) == p) {
    uint32_t nn = 0, nl = 0;
    if (!ReadRun(mf, p, nn, nl, e)) return false;
    if (nl > 0 && p + static_cast<uint64_t>(nl) <= fileBlocks) {
      next = nn;
      length += nl;
    }
  }
  // A previous run ending exactly at block grows instead: a run at 2 of 3 takes the released
  // blocks and the new next.
  if (prev != 0 && prev + static_cast<uint64_t>(prevLength) == block)
    return WriteRun(mf, prev, next, static_cast<uint32_t>(prevLength + length), e);
  if (!WriteRun(mf, block, next, static_cast<uint32_t>(length), e)) return false;
  return WriteNextPointer(mf, prev, block, e);
}

// Follows the chain to its last pointer and sets it to the file's current end, capped at
// kLargestBlock, so an open-ended allocation's end mark is replaced. A chain past the visit limit
// is left as it is.
bool CloseOpenChain(MemoFileRecord& mf, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint64_t fileBlocks = CeilDiv(size, mf.blockSize);
  uint32_t prev = 0, p = 0;
  if (!ReadNextPointer(mf, 0, p, e)) return false;
  for (int visited = 0; !ChainEnd(p, prev, fileBlocks); ++visited) {
    if (visited >= FreeChainVisitLimit) return true;
    uint32_t next = 0, length = 0;
    if (!ReadRun(mf, p, next, length, e)) return false;
    prev = p;
    p = next;
  }
  uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(fileBlocks, kLargestBlock));
  if (p == end) return true;
  return WriteNextPointer(mf, prev, end, e);
}

}  // namespace qv
