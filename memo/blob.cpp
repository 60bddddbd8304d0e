// Blob descriptors and blob streams over memo files.
#include "memo/blob.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "memo/memo.h"
#include "memo/memo_file.h"

namespace qv {

namespace {

// Adds without wrapping: an overflowing sum is pinned to INT64_MAX when b is positive and to
// INT64_MIN otherwise. For example, position 10 plus an offset of INT64_MAX gives INT64_MAX, not a
// negative position.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Blob failures name the memo's block, the memo file and the record.
std::string BlobMessage(int32_t block, const MemoFileRecord& mf, const WorkArea& wa, const char* routine) {
  return std::to_string(block) + " " + mf.name + " Record # " + std::to_string(MemoRecordNumber(wa)) + " [" +
         routine + "]";
}

// The open descriptor of the current work area with its memo file.
struct OpenBlob {
  WorkArea* wa = nullptr;
  BlobDescriptor* d = nullptr;
  MemoFileRecord* mf = nullptr;
};

// True only when the current work area's number lies in 1..WorkAreaSlots, its descriptor is active
// and its memo file exists. The fields of b may be partly filled even when it returns false.
bool CurrentBlob(OpenBlob& b) {
  b.wa = CurrentWorkArea();
  if (!b.wa || b.wa->number < 1 || b.wa->number > WorkAreaSlots) return false;
  b.d = &BlobDescriptors[b.wa->number];
  b.mf = MemoFileOf(*b.wa);
  return b.d->active && b.mf != nullptr;
}

// Length of a memo of the plain form starting at `start`: up to its first
// end mark, or the end of the file.
bool PlainLength(MemoFileRecord& mf, uint64_t start, int64_t& length, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  // The file is scanned in 8192-byte pieces.
  std::vector<char> buf(8192);
  uint64_t off = start;
  while (off < size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - off));
    size_t got = 0;
    if (!MemoRead(mf, off, buf.data(), n, got, "ReadBlobStream", e)) return false;
    // A read that returns nothing ends the scan early, and the rest of the file then counts as the
    // memo.
    if (got == 0) break;
    if (const void* mark = std::memchr(buf.data(), kEndMark, got)) {
      // The mark's offset in the file, less start. For example, with start 512, a mark at index
      // 100 of the second piece (read at 512+8192) gives 8292.
      length = static_cast<int64_t>(off - start) + (static_cast<const char*>(mark) - buf.data());
      return true;
    }
    off += got;
  }
  // With no end mark the memo runs to the end of the file; a start at or past the end gives length
  // 0.
  length = size > start ? static_cast<int64_t>(size - start) : 0;
  return true;
}

}  // namespace

// Returns the memo's block, negated for a dBASE III file. It returns 0 for an empty read blob or
// on failure, with the error recorded. Read mode finds where the data starts and, when the memo
// says so, its size. Write mode locks the memo file and keeps the lock until the descriptor is
// destroyed. It picks the blocks to write into and leaves them holding an empty memo.
int32_t CreateBlobDescriptor(bool translate, int32_t reference, uint8_t mode, int64_t expectedSize) {
  ClearErrorCode();
  const char* routine = "CreateBlobDescriptor";
  WorkArea* wa = MemoArea(routine);
  if (!wa) return 0;
  MemoFileRecord& mf = *MemoFileOf(*wa);
  int area = wa->number;
  // The area's previous descriptor is flushed, unlocked and cleared before this one is set up.
  DestroyBlobDescriptorOf(area);
  if (!MemoFileOf(*wa)) return 0;  // the destroy's report may have closed things down
  BlobDescriptor& d = BlobDescriptors[area];
  d = BlobDescriptor();
  // Translation converts between the engine's form and the table's code
  // page: the one its mark names, else code page 850.
  d.page = wa->table.codePageMark != 0 ? &TextPage(wa->table) : &platform::OemPage();
  // -1 leaves the choice to the first chunk read or written: a chunk with any zero byte turns
  // translation off for the rest of the blob, otherwise it is on.
  d.translation = translate && d.page->translated ? -1 : 0;
  if (mode != bmRead && wa->table.pageUnserved) {
    d = BlobDescriptor();
    SetError(220, UnservedPageMessage(wa->table) + " [" + routine + "]");
    return 0;
  }
  uint32_t oldBlock = MemoBlockOf(reference);
  // The block is clamped only so the failure message can show it; a reference above 0x7FFFFFFF
  // still fails below with 1003.
  d.block = static_cast<int32_t>(std::min<uint32_t>(oldBlock, 0x7FFFFFFF));
  d.mode = mode;
  uint32_t bs = mf.blockSize;
  MemoError e;
  // The message is built before the descriptor is reset, because it needs d.block. A memo lock
  // taken here is released first.
  auto fail = [&](uint16_t code) -> int32_t {
    std::string message = BlobMessage(d.block, mf, *wa, routine);
    if (d.locked) {
      MemoError ignored;
      UnlockMemo(mf, ignored);
    }
    d = BlobDescriptor();
    SetError(code, message);
    return 0;
  };
  if (oldBlock > 0x7FFFFFFF) return fail(1003);

  if (mode == bmRead) {
    if (oldBlock == 0) {
      // No memo: an empty blob.
      d.active = true;
      d.size = 0;
      return 0;
    }
    uint64_t size = 0;
    if (!MemoFileSize(mf, size, e)) return fail(e.code);
    // Byte offset of the memo's block; for example, block 3 with 512-byte blocks starts at 1536.
    uint64_t pos = static_cast<uint64_t>(oldBlock) * bs;
    if (pos >= size) return fail(1003);
    uint8_t h[8];
    size_t got = 0;
    if (!MemoRead(mf, pos, h, 8, got, routine, e)) return fail(e.code);
    // A header of FF FF 08 00 followed by a 32-bit little-endian total that counts the 8 header
    // bytes. A total of 20 gives 12 data bytes starting at pos+8.
    if (got == 8 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 8 && h[3] == 0) {
      uint32_t total = static_cast<uint32_t>(h[4]) | (static_cast<uint32_t>(h[5]) << 8) |
                       (static_cast<uint32_t>(h[6]) << 16) | (static_cast<uint32_t>(h[7]) << 24);
      if (total < 8) return fail(1003);
      d.size = static_cast<int64_t>(total) - 8;
      d.start = static_cast<int64_t>(pos) + 8;
    } else {
      // Any other start is a plain memo. Its size stays unknown (-1) until its end mark is found,
      // and its data begins at the block itself.
      d.size = -1;
      d.start = static_cast<int64_t>(pos);
    }
    d.active = true;
    return mf.kind == mkDbase3 ? -d.block : d.block;
  }
  // Modes other than read and write fail with 1003 at no point; they fail with 220.
  if (mode != bmWrite) return fail(220);

  bool known = expectedSize > 0;
  if (known) {
    d.size = expectedSize;
    int64_t freeKB = DiskFreeKB(mf.name);
    // A negative free-space figure skips the check. For example, 5000 expected bytes (4 KB) fail
    // when 4 KB or less is free.
    if (freeKB >= 0 && expectedSize / 1024 >= freeKB) return fail(1004);
  }
  if (!LockMemo(*wa, mf, e)) return fail(e.code);
  d.locked = true;
  uint64_t pos = 0;
  if (!NewMemoByteOffset(mf, pos, e)) return fail(e.code);
  uint32_t oldCount = 0;
  if (oldBlock != 0 && !MemoBlockCount(mf, oldBlock, oldCount, e)) return fail(e.code);
  uint32_t block = 0;
  if (mf.kind == mkDbase3) {
    // A dBASE III memo is always written where a new memo would go. The old memo's blocks are only
    // counted as abandoned, never reused.
    block = static_cast<uint32_t>(pos / bs);
    if (oldCount > 0 && !AddAbandonedBlocks(mf, oldCount, e)) return fail(e.code);
  } else {
    // Blocks for the data plus its 8-byte header. For example, 1000 bytes with 512-byte blocks
    // need 2. An unknown size asks for 0 and leaves the chain open-ended.
    uint64_t need = known ? CeilDiv(static_cast<uint64_t>(expectedSize) + 8, bs) : 0;
    if (need > 0x7FFFFFFE) return fail(1004);
    // An old chain that is long enough is reused in place and its surplus is freed. For example, 5
    // old blocks against 2 needed free the last 3.
    if (known && oldCount >= need) {
      block = oldBlock;
      if (oldCount > need && !ReleaseBlocks(mf, oldBlock + static_cast<uint32_t>(need),
                                            oldCount - static_cast<uint32_t>(need), e))
        return fail(e.code);
    } else {
      // Otherwise the old chain is released and counted as abandoned, and a new chain is
      // allocated.
      if (oldCount > 0 && (!ReleaseBlocks(mf, oldBlock, oldCount, e) || !AddAbandonedBlocks(mf, oldCount, e)))
        return fail(e.code);
      if (!AllocateBlocks(mf, static_cast<uint32_t>(need), !known, block, e)) return fail(e.code);
      d.openEnded = !known;
    }
  }
  d.block = static_cast<int32_t>(block);
  // Data starts after the 8-byte group header.
  d.start = static_cast<int64_t>(block) * bs + 8;
  d.position = 0;
  d.written = 0;
  // Until something is written the blob is an empty memo.
  if (!GroupHeader(mf, block, 8, "UpdateGroupHeader()", e)) return fail(e.code);
  if (mf.kind == mkDbase3) {
    uint64_t size = 0;
    // The main header's next free block becomes ceil(file size / block size).
    if (!MemoFileSize(mf, size, e) || !MainHeaderWrite(mf, static_cast<uint32_t>(CeilDiv(size, bs)), e))
      return fail(e.code);
  }
  d.active = true;
  return mf.kind == mkDbase3 ? -d.block : d.block;
}

// Returns the bytes delivered after hook and translation. It returns 0 at the end, on a write
// descriptor, or for an empty blob (block 0). A failed read records the error and still returns
// what was delivered before it.
int64_t ReadBlobStream(void* buffer, int64_t count) {
  ClearErrorCode();
  OpenBlob b;
  if (!CurrentBlob(b) || b.d->mode != bmRead || count <= 0 || !buffer || b.d->block == 0) return 0;
  BlobDescriptor& d = *b.d;
  MemoFileRecord& mf = *b.mf;
  const char* routine = "ReadBlobStream";
  MemoError e;
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) {
    SetError(e.code, BlobMessage(d.block, mf, *b.wa, routine));
    return 0;
  }
  // Read from inside a plain memo, its end is found first, so that nothing
  // after the end mark is delivered.
  if (d.size < 0 && d.position > 0) {
    int64_t length = 0;
    if (!PlainLength(mf, static_cast<uint64_t>(d.start), length, e)) {
      SetError(e.code, BlobMessage(d.block, mf, *b.wa, routine));
      return 0;
    }
    d.size = length;
  }
  uint64_t at = static_cast<uint64_t>(d.start) + static_cast<uint64_t>(d.position);
  if (at >= size) return 0;
  int64_t n = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(count), size - at));
  // A known size caps the read at the bytes left before it.
  if (d.size >= 0) n = std::min(n, d.size - d.position);
  if (n <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < n) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(BlobChunk), n - done));
    size_t got = 0;
    char* p = out + done;
    // The loop stops on a read error or an empty read; an error stays in e and is recorded after
    // the loop.
    if (!MemoRead(mf, at + static_cast<uint64_t>(done), p, piece, got, routine, e) || got == 0) break;
    size_t take = got;
    bool ended = false;
    if (d.size < 0) {
      // In a plain memo the end mark stops delivery and fixes the size, so later reads return 0.
      if (const void* mark = std::memchr(p, kEndMark, got)) {
        take = static_cast<size_t>(static_cast<const char*>(mark) - p);
        ended = true;
        d.size = d.position + done + static_cast<int64_t>(take);
      }
    }
    if (take > 0) {
      // The table's read hook sees the bytes before they are converted to ANSI.
      if (b.wa->table.readHook) b.wa->table.readHook(p, take);
      if (d.translation == -1) d.translation = std::memchr(p, 0, take) ? 0 : 1;
      if (d.translation == 1) d.page->ToAnsi(p, take);
    }
    done += static_cast<int64_t>(take);
    // A short read means the file ended.
    if (ended || got < piece) break;
  }
  d.position += done;
  if (e.code != 0) SetError(e.code, BlobMessage(d.block, mf, *b.wa, routine));
  return done;
}

// Writes at the current position and returns the bytes written. A known expected size caps the
// total, while an open-ended blob takes any amount. After each write the memo's stored length and,
// for dBASE III, the main header are brought up to date.
int64_t WriteBlobStream(const void* buffer, int64_t count) {
  ClearErrorCode();
  OpenBlob b;
  if (!CurrentBlob(b) || b.d->mode != bmWrite || count <= 0 || !buffer) return 0;
  BlobDescriptor& d = *b.d;
  MemoFileRecord& mf = *b.mf;
  const char* routine = "WriteBlobStream";
  int64_t n = count;
  if (d.size >= 0) n = std::min(n, d.size - d.position);
  if (n <= 0) return 0;
  const char* in = static_cast<const char*>(buffer);
  std::vector<char> chunk;
  MemoError e;
  int64_t done = 0;
  while (done < n) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(BlobChunk), n - done));
    // The chunk is copied so that translation and the write hook never change the caller's buffer.
    // On writing, translation comes before the hook, the reverse of reading.
    chunk.assign(in + done, in + done + piece);
    if (d.translation == -1) d.translation = std::memchr(chunk.data(), 0, piece) ? 0 : 1;
    if (d.translation == 1) d.page->FromAnsi(chunk.data(), piece);
    if (b.wa->table.writeHook) b.wa->table.writeHook(chunk.data(), piece);
    uint64_t at = static_cast<uint64_t>(d.start) + static_cast<uint64_t>(d.position + done);
    if (!MemoWrite(mf, at, chunk.data(), piece, routine, e)) break;
    done += static_cast<int64_t>(piece);
  }
  d.position += done;
  // written is the highest position reached, so seeking back and rewriting never shortens the
  // stored length.
  d.written = std::max(d.written, d.position);
  if (done > 0) {
    // The stored length covers everything written so far; a blob at the
    // end of a dBASE III file moves the next free block past it.
    GroupHeader(mf, static_cast<uint32_t>(d.block), static_cast<uint64_t>(d.written) + 8, "UpdateGroupHeader()", e);
    if (mf.kind == mkDbase3) {
      uint64_t size = 0;
      if (MemoFileSize(mf, size, e)) MainHeaderWrite(mf, static_cast<uint32_t>(CeilDiv(size, mf.blockSize)), e);
    }
  }
  if (e.code != 0) SetError(e.code, BlobMessage(d.block, mf, *b.wa, routine));
  return done;
}

// Origin 0 counts from the start, 1 from the position and 2 from the end; any other origin keeps
// the position. The end of a plain read memo is found by scanning for its mark, and a write blob
// without a known size ends at its written length. Results below 0 become 0, and positions past
// the end are allowed.
int64_t SeekBlobStream(int64_t offset, int origin) {
  ClearErrorCode();
  OpenBlob b;
  if (!CurrentBlob(b) || b.d->mode == bmNone || b.d->block == 0) return 0;
  BlobDescriptor& d = *b.d;
  int64_t p = d.position;
  switch (origin) {
    case 0:
      p = offset;
      break;
    case 1:
      p = SaturatingAdd(d.position, offset);
      break;
    case 2:
      if (d.size >= 0) {
        p = SaturatingAdd(d.size, offset);
      } else if (d.mode == bmRead) {
        MemoError e;
        int64_t length = 0;
        if (!PlainLength(*b.mf, static_cast<uint64_t>(d.start), length, e)) {
          SetError(e.code, BlobMessage(d.block, *b.mf, *b.wa, "SeekBlobStream"));
          // When scanning fails, the position is left unchanged and returned.
          return d.position;
        }
        d.size = length;
        p = SaturatingAdd(d.size, offset);
      } else {
        p = SaturatingAdd(d.written, offset);
      }
      break;
    default:
      break;
  }
  if (p < 0) p = 0;
  d.position = p;
  return p;
}

// An open-ended write chain is closed and the memo file is flushed before the lock is released.
// The descriptor is cleared even when these steps fail, and the collected error is then reported.
void DestroyBlobDescriptorOf(int area) {
  if (area < 1 || area > WorkAreaSlots) return;
  BlobDescriptor& d = BlobDescriptors[area];
  MemoFileRecord& mf = MemoFiles[area];
  MemoError e;
  if (mf.isOpen()) {
    if (d.active && d.mode == bmWrite) {
      if (d.openEnded) CloseOpenChain(mf, e);
      int rc = platform::Flush(mf.file);
      if (rc != 0) e.Set(static_cast<uint16_t>(rc), mf.name + " [DestroyBlobDescriptor]");
    }
    if (d.locked) UnlockMemo(mf, e);
  }
  d = BlobDescriptor();
  e.Report();
}

// Acts on the current work area; without one, it only clears the error code.
void DestroyBlobDescriptor() {
  ClearErrorCode();
  WorkArea* wa = CurrentWorkArea();
  if (wa) DestroyBlobDescriptorOf(wa->number);
}

}  // namespace qv
