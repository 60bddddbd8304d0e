// Memo file access for every operation of the memo unit: the error of an
// operation, the memo file lock, reads and writes, headers, and reading a
// memo's data in either form; the code page of memo texts.
#include "memo/memo_file.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "memo/memo.h"

namespace qv {

namespace {

std::string RecordText(const WorkArea& wa) { return std::to_string(MemoRecordNumber(wa)); }

}  // namespace

// The message is the file name, a line break, the record number and the routine in brackets.
std::string BadAddress(const MemoFileRecord& mf, const WorkArea& wa, const char* routine) {
  return mf.name + "\n Record # " + RecordText(wa) + " [" + routine + "]";
}

// Converts the text in pieces between soft line ends (0x8D LF), which stay as they are. For "ab"
// 0x8D LF "cd", only "ab" and "cd" are converted. A 0x8D without a following line feed is
// converted like any other byte. An untranslated page leaves the text unchanged.
void ConvertText(std::string& s, const platform::CodePage& page, bool toAnsi) {
  if (!page.translated) return;
  const auto convert = [&](char* p, size_t n) { toAnsi ? page.ToAnsi(p, n) : page.FromAnsi(p, n); };
  size_t start = 0;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (static_cast<uint8_t>(s[i]) == leSoft && s[i + 1] == '\n') {
      if (i > start) convert(s.data() + start, i - start);
      start = i + 2;
      ++i;
    }
  }
  if (s.size() > start) convert(s.data() + start, s.size() - start);
}

void DataToAnsi(const WorkArea& wa, std::string& data) {
  if (data.empty()) return;
  if (wa.table.readHook) wa.table.readHook(data.data(), data.size());
  // The read hook runs on binary data too. Only the code page is skipped when a NUL byte is found,
  // and MemoToAnsi does not make this test.
  if (data.find('\0') == std::string::npos) ConvertText(data, TextPage(wa.table), true);
}

// ---------------------------------------------------- shared file access --
bool MemoError::Set(uint16_t c, std::string m) {
  // Only the first failure is kept, so a later step during cleanup cannot hide the step that
  // failed first. Answering false lets callers write return e.Set(...).
  if (code == 0) {
    code = c;
    message = std::move(m);
  }
  return false;
}

void MemoError::Report() const {
  if (code != 0) SetError(code, message);
}

MemoFileRecord* MemoFileOf(const WorkArea& wa) {
  // Areas outside 1 to WorkAreaSlots have no record. A record whose serial differs from the area's
  // is treated as no memo file, even if it is open.
  if (wa.number < 1 || wa.number > WorkAreaSlots) return nullptr;
  MemoFileRecord& mf = MemoFiles[wa.number];
  if (!mf.isOpen() || mf.serial != wa.serial) return nullptr;
  return &mf;
}

WorkArea* MemoArea(const char* routine) {
  WorkArea* wa = InUse(routine);
  if (!wa) return nullptr;
  if (!MemoFileOf(*wa)) {
    SetError(1019, wa->table.fileName + " No Memo Field [" + routine + "]");
    return nullptr;
  }
  return wa;
}

int32_t MemoRecordNumber(const WorkArea& wa) { return wa.table.currentRecord; }

void MemoToAnsi(const WorkArea& wa, std::string& text) {
  if (text.empty()) return;
  if (wa.table.readHook) wa.table.readHook(text.data(), text.size());
  ConvertText(text, TextPage(wa.table), true);
}

void MemoToFile(const WorkArea& wa, std::string& text) {
  if (text.empty()) return;
  ConvertText(text, TextPage(wa.table), false);
  if (wa.table.writeHook) wa.table.writeHook(text.data(), text.size());
}

bool LockMemo(const WorkArea& wa, MemoFileRecord& mf, MemoError& e) {
  // A nested take only counts, so the region is locked once per holder. On a failure lockDepth
  // stays 0, so no unlock follows.
  if (mf.lockDepth > 0) {
    ++mf.lockDepth;
    return true;
  }
  if (SharedMode && !wa.exclusive) {
    int rc = 0;
    // The region is tried MemoLockAttempts times. The pause comes only between attempts, not after
    // the last one.
    for (int attempt = 1; attempt <= MemoLockAttempts; ++attempt) {
      rc = platform::LockRegion(mf.file, MemoLockOffset, 1);
      if (rc == 0) break;
      if (attempt < MemoLockAttempts) platform::SleepMs(MemoLockPauseMs);
    }
    if (rc != 0) return e.Set(1017, mf.name);
    mf.regionLocked = true;
  }
  // Without SharedMode, or with the table open exclusively, the depth is counted but no region is
  // locked.
  mf.lockDepth = 1;
  return true;
}

bool UnlockMemo(MemoFileRecord& mf, MemoError& e) {
  if (mf.lockDepth == 0) return true;
  // Only the outermost unlock releases the region. regionLocked is cleared before unlocking, so a
  // failed unlock is not tried again.
  if (--mf.lockDepth > 0) return true;
  if (!mf.regionLocked) return true;
  mf.regionLocked = false;
  int rc = platform::UnlockRegion(mf.file, MemoLockOffset, 1);
  if (rc != 0) return e.Set(1018, mf.name);
  return true;
}

bool MemoFileSize(MemoFileRecord& mf, uint64_t& size, MemoError& e) {
  int rc = platform::FileSize(mf.file, size);
  // The platform's return code becomes the error code as it is.
  if (rc != 0) return e.Set(static_cast<uint16_t>(rc), mf.name + " [FileSize]");
  return true;
}

bool MemoRead(MemoFileRecord& mf, uint64_t offset, void* buffer, size_t n, size_t& got, const char* step,
              MemoError& e) {
  // A short read is not an error here. got tells the caller how much arrived.
  int rc = platform::ReadAt(mf.file, offset, buffer, n, got);
  if (rc != 0) return e.Set(static_cast<uint16_t>(rc), mf.name + " [" + step + "]");
  return true;
}

bool MemoWrite(MemoFileRecord& mf, uint64_t offset, const void* buffer, size_t n, const char* step, MemoError& e) {
  size_t done = 0;
  int rc = platform::WriteAt(mf.file, offset, buffer, n, done);
  // A short write and platform code 101 are both reported as 1005.
  if (rc == 0 && done < n) rc = 1005;
  if (rc == 101) rc = 1005;
  if (rc != 0) return e.Set(static_cast<uint16_t>(rc), mf.name + " [" + step + "]");
  return true;
}

bool NewMemoByteOffset(MemoFileRecord& mf, uint64_t& position, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint32_t bs = mf.blockSize;
  // The size is rounded up to a whole block: 1000 bytes with blocks of 512 give 1024, and 24 zero
  // bytes are written.
  uint64_t pos = CeilDiv(size, bs) * bs;
  // A 513-byte file is a header block plus one byte. When that byte is the end mark, the new memo
  // starts over it at 512 instead of 1024.
  if (size == 513 && bs == 512) {
    // A new dBASE III file: the memo goes over its end mark.
    uint8_t last = 0;
    size_t got = 0;
    if (!MemoRead(mf, 512, &last, 1, got, "NewMemoByteOffset", e)) return false;
    if (got == 1 && last == static_cast<uint8_t>(kEndMark)) pos = 512;
  }
  // An empty or header-only file still appends at block 1.
  if (pos < bs) pos = bs;
  if (pos / bs > kLargestBlock) return e.Set(1004, mf.name + " [NewMemoByteOffset]");
  if (pos > size) {
    // Zeros are written in chunks of at most 64 KiB, so a large gap needs no large buffer.
    std::vector<char> zeros(static_cast<size_t>(std::min<uint64_t>(pos - size, 1 << 16)), '\0');
    for (uint64_t at = size; at < pos;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(pos - at, zeros.size()));
      if (!MemoWrite(mf, at, zeros.data(), n, "NewMemoByteOffset", e)) return false;
      at += n;
    }
  }
  position = pos;
  return true;
}

bool MainHeaderWrite(MemoFileRecord& mf, uint32_t nextFree, MemoError& e) {
  uint8_t b[4];
  PutLe32(b, nextFree);
  // Only the 4-byte next-free field is written, so the rest of the header is kept.
  return MemoWrite(mf, 0, b, 4, "MainHeaderWrite()", e);
}

bool GroupHeader(MemoFileRecord& mf, uint32_t block, uint64_t totalLength, const char* step, MemoError& e) {
  // The total length includes the 8 header bytes and must fit the 32-bit field.
  if (totalLength > 0xFFFFFFFFu) return e.Set(1005, mf.name + " [" + step + "]");
  std::string h = BlockHeaderBytes(static_cast<uint32_t>(totalLength));
  return MemoWrite(mf, static_cast<uint64_t>(block) * mf.blockSize, h.data(), h.size(), step, e);
}
bool AddAbandonedBlocks(MemoFileRecord& mf, uint32_t blocks, MemoError& e) {
  if (blocks == 0) return true;
  uint8_t b[4] = {};
  size_t got = 0;
  // A counter that cannot be fully read counts from 0. The sum is capped at 0xFFFFFFFF rather than
  // wrapping.
  if (!MemoRead(mf, 32, b, 4, got, "MainHeaderWrite()", e)) return false;
  uint32_t count = got == 4 ? GetLe32(b) : 0;
  uint64_t sum = static_cast<uint64_t>(count) + blocks;
  PutLe32(b, static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu)));
  return MemoWrite(mf, 32, b, 4, "MainHeaderWrite()", e);
}
bool ReadMemoData(MemoFileRecord& mf, uint32_t block, std::string& data, uint64_t limit, bool& headed,
                  const std::string& badAddress, MemoError& e) {
  data.clear();
  headed = false;
  // Reference 0 is an empty, plain memo and reads nothing.
  if (block == 0) return true;
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint64_t pos = static_cast<uint64_t>(block) * mf.blockSize;
  if (pos >= size) return e.Set(1003, badAddress);
  uint8_t h[8];
  size_t got = 0;
  if (!MemoRead(mf, pos, h, 8, got, "GroupHeader()", e)) return false;
  if (got == 8 && IsBlockHeader(h)) {
    headed = true;
    uint32_t total = GetLe32(h + 4);
    if (total < 8) return e.Set(1003, badAddress);
    // A headed memo stating 108 bytes gives at most 100 bytes of data, further cut by what remains
    // in the file and by limit.
    uint64_t len = std::min<uint64_t>({static_cast<uint64_t>(total) - 8, size - pos - 8, limit});
    data.resize(static_cast<size_t>(len));
    if (!MemoRead(mf, pos + 8, data.data(), data.size(), got, "GetMemo", e)) return false;
    data.resize(got);
    return true;
  }
  // The plain form: up to the first end mark, or the end of the file.
  std::vector<char> buf(std::max<size_t>(2 * static_cast<size_t>(mf.blockSize), 8192));
  // A plain memo is read in chunks of at least 8 KiB, keeping the bytes up to the first end mark,
  // the end of the file or limit.
  for (uint64_t off = pos; off < size && data.size() < limit;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - off));
    if (!MemoRead(mf, off, buf.data(), n, got, "GetMemo", e)) return false;
    if (got == 0) break;
    const void* mark = std::memchr(buf.data(), kEndMark, got);
    size_t take = mark ? static_cast<size_t>(static_cast<const char*>(mark) - buf.data()) : got;
    // The limit is checked against the whole collected text, so the last chunk is cut short.
    take = static_cast<size_t>(std::min<uint64_t>(take, limit - data.size()));
    data.append(buf.data(), take);
    if (mark) break;
    off += got;
  }
  return true;
}

// Counts blocks from the header's total (which includes the 8 header bytes), or in a dBASE III
// file from the text plus its end mark. The result is clamped to the blocks left in the file:
// blocks of 512 and a total of 1100 give 3, but only 1 at the last block.
bool MemoBlockCount(MemoFileRecord& mf, uint32_t block, uint32_t& count, MemoError& e) {
  count = 0;
  if (block == 0) return true;
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint64_t pos = static_cast<uint64_t>(block) * mf.blockSize;
  if (pos >= size) return true;
  uint8_t h[8];
  size_t got = 0;
  if (!MemoRead(mf, pos, h, 8, got, "GroupHeader()", e)) return false;
  uint64_t bytes;
  if (got == 8 && IsBlockHeader(h)) {
    uint32_t total = GetLe32(h + 4);
    if (total < 8) return true;  // not a memo this engine would write over
    bytes = total;
  } else if (mf.kind == mkDbase4) {
    // Only memos with a block header give blocks back in a file with a
    // free chain: a damaged reference must never free another memo's.
    return true;
  } else {
    std::string text;
    bool headed = false;
    if (!ReadMemoData(mf, block, text, UINT64_MAX, headed, mf.name, e)) return false;
    bytes = text.size() + 1;
  }
  uint64_t fileBlocks = CeilDiv(size, mf.blockSize);
  count = static_cast<uint32_t>(std::min<uint64_t>(CeilDiv(bytes, mf.blockSize), fileBlocks - block));
  return true;
}

}  // namespace qv
