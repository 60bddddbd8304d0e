// Memo files: open, close, create, read, write, copy, pack, and memos as
// text files.
#include "memo/memo.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "memo/blob.h"

namespace qv {

namespace {

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

bool IsBlockHeader(const uint8_t* h) { return h[0] == 0xFF && h[1] == 0xFF && h[2] == 8 && h[3] == 0; }

std::string BlockHeaderBytes(uint32_t total) {
  uint8_t h[8] = {0xFF, 0xFF, 8, 0, 0, 0, 0, 0};
  PutLe32(h + 4, total);
  return std::string(reinterpret_cast<const char*>(h), 8);
}

constexpr char kEndMark = 0x1A;
constexpr uint32_t kLargestBlock = 0x7FFFFFFE;

// Holds the memo file lock for an operation. The normal end releases it
// with Release (an unlock failure is then reported); leaving early releases
// it quietly, so that an error report never waits on a held lock.
class LockGuard {
 public:
  LockGuard(const WorkArea& wa, MemoFileRecord& mf, MemoError& e) : mf_(mf) { ok_ = LockMemo(wa, mf, e); }
  ~LockGuard() {
    if (ok_) {
      MemoError ignored;
      UnlockMemo(mf_, ignored);
    }
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  bool ok() const { return ok_; }
  void Release(MemoError& e) {
    if (!ok_) return;
    ok_ = false;
    UnlockMemo(mf_, e);
  }

 private:
  MemoFileRecord& mf_;
  bool ok_ = false;
};

// The lines of memo text in the file's form: each 0x0D, or 0x8D followed
// by a line feed, ends a line; a line feed after the end is skipped. The
// callback gets the line's span and end kind and answers whether to go on.
template <class F>
void ForEachRawLine(const std::string& raw, F&& f) {
  size_t n = raw.size();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    char c = raw[i];
    uint8_t end = leNone;
    if (c == '\r')
      end = leHard;
    else if (static_cast<uint8_t>(c) == leSoft && i + 1 < n && raw[i + 1] == '\n')
      end = leSoft;
    if (end == leNone) {
      ++i;
      continue;
    }
    if (!f(start, i - start, end)) return;
    i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < n) f(start, n - start, static_cast<uint8_t>(leNone));
}

// Breaks a paragraph at the last blank before the wrap width; the pieces
// but the last end soft.
bool WrapParagraph(std::string para, uint8_t end, std::vector<MemoLine>& lines) {
  size_t width = static_cast<size_t>(MemoWrapWidth);
  size_t limit = MemoLineLimit();
  while (para.size() > limit) {
    size_t cut = para.rfind(' ', width);
    size_t take = (cut == std::string::npos || cut == 0) ? limit : cut + 1;
    if (lines.size() >= MemoLineCapacity) return false;
    lines.push_back({para.substr(0, take), leSoft});
    para.erase(0, take);
  }
  if (lines.size() >= MemoLineCapacity) return false;
  lines.push_back({std::move(para), end});
  return true;
}

std::string RecordText(const WorkArea& wa) { return std::to_string(MemoRecordNumber(wa)); }

std::string BadAddress(const MemoFileRecord& mf, const WorkArea& wa, const char* routine) {
  return mf.name + "\n Record # " + RecordText(wa) + " [" + routine + "]";
}

// A code page conversion of memo text that leaves soft line ends (0x8D LF)
// as they are: in code page 850 0x8D is also a letter.
void ConvertText(std::string& s, void (*convert)(char*, size_t)) {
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

// Data of a memo converted for the engine: the table's read hook, then the
// code page unless the data is binary (holds a NUL byte).
void DataToAnsi(const WorkArea& wa, std::string& data) {
  if (data.empty()) return;
  if (wa.table.readHook) wa.table.readHook(data.data(), data.size());
  if (wa.table.oemText && data.find('\0') == std::string::npos) ConvertText(data, platform::OemToAnsiBuf);
}

// --------------------------------------------------------- free chain --
bool ChainEnd(uint32_t p, uint32_t prev, uint64_t fileBlocks) {
  return p == 0 || p <= prev || p >= fileBlocks || (p & 0xFFFF) == 0xFFFF;
}

bool ReadNextPointer(MemoFileRecord& mf, uint32_t entry, uint32_t& p, MemoError& e) {
  uint8_t b[4];
  size_t got = 0;
  if (!MemoRead(mf, static_cast<uint64_t>(entry) * mf.blockSize, b, 4, got, "FreeChain", e)) return false;
  p = got == 4 ? GetLe32(b) : 0xFFFFFFFF;
  return true;
}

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

// ------------------------------------------------------------- storing --
// Stores memo data (in the file's form) in place of the memo at oldBlock,
// with the lock held: the plain form in a dBASE III file (the headed form
// when the data holds an end mark), the headed form in a dBASE IV file.
bool StoreLocked(MemoFileRecord& mf, uint32_t oldBlock, const std::string& data, const char* step,
                 uint32_t& block, MemoError& e) {
  uint32_t bs = mf.blockSize;
  uint32_t oldCount = 0;
  if (oldBlock != 0 && !MemoBlockCount(mf, oldBlock, oldCount, e)) return false;
  block = 0;
  if (data.empty()) {
    if (oldCount == 0) return true;
    if (mf.kind == mkDbase4 && !ReleaseBlocks(mf, oldBlock, oldCount, e)) return false;
    return AddAbandonedBlocks(mf, oldCount, e);
  }
  if (data.size() > 0xFFFFFFF0u) return e.Set(1004, mf.name + " [" + step + "]");
  uint64_t pos = 0;
  if (!NewMemoByteOffset(mf, pos, e)) return false;
  bool headed = mf.kind == mkDbase4 || data.find(kEndMark) != std::string::npos;
  std::string bytes;
  bytes.reserve(data.size() + bs + 8);
  if (headed) bytes = BlockHeaderBytes(static_cast<uint32_t>(data.size() + 8));
  bytes += data;

  if (mf.kind == mkDbase3) {
    if (!headed) bytes.append(2, kEndMark);
    bytes.resize(CeilDiv(bytes.size(), bs) * bs, '\0');
    block = static_cast<uint32_t>(pos / bs);
    if (!MemoWrite(mf, pos, bytes.data(), bytes.size(), step, e)) return false;
    uint64_t end = pos / bs + bytes.size() / bs;
    if (!MainHeaderWrite(mf, static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu)), e)) return false;
    return oldCount == 0 || AddAbandonedBlocks(mf, oldCount, e);
  }

  uint64_t need = CeilDiv(bytes.size(), bs);
  if (need > kLargestBlock) return e.Set(1004, mf.name + " [" + step + "]");
  bytes.resize(need * bs, '\0');
  uint32_t n = static_cast<uint32_t>(need);
  if (oldCount >= n) {
    block = oldBlock;
    if (oldCount > n && !ReleaseBlocks(mf, oldBlock + n, oldCount - n, e)) return false;
  } else {
    if (oldCount > 0) {
      if (!ReleaseBlocks(mf, oldBlock, oldCount, e)) return false;
      if (!AddAbandonedBlocks(mf, oldCount, e)) return false;
    }
    if (!AllocateBlocks(mf, n, false, block, e)) return false;
  }
  return MemoWrite(mf, static_cast<uint64_t>(block) * bs, bytes.data(), bytes.size(), step, e);
}

// Stores a memo under the memo file lock and reports a failure. Answers
// the new block, 0 for empty data, -1 on failure.
int64_t StoreMemo(const WorkArea& wa, MemoFileRecord& mf, int32_t oldReference, const std::string& data,
                  const char* routine, bool flush) {
  if (!data.empty()) {
    int64_t freeKB = DiskFreeKB(mf.name);
    uint64_t needKB = CeilDiv(data.size() + 8 + mf.blockSize, 1024);
    if (freeKB >= 0 && needKB > static_cast<uint64_t>(freeKB)) {
      SetError(1004, mf.name + " [" + routine + "]");
      return -1;
    }
  }
  MemoError e;
  LockGuard lock(wa, mf, e);
  if (!lock.ok()) {
    e.Report();
    return -1;
  }
  uint32_t block = 0;
  bool ok = StoreLocked(mf, MemoBlockOf(oldReference), data, routine, block, e);
  if (ok && flush) {
    int rc = platform::Flush(mf.file);
    if (rc != 0) e.Set(static_cast<uint16_t>(rc), mf.name + " [" + routine + "]");
  }
  lock.Release(e);
  if (e.code != 0) {
    e.Report();
    return -1;
  }
  return block;
}

// Loads a memo of a work area into a line buffer.
bool LoadLines(const WorkArea& wa, MemoFileRecord& mf, int32_t reference, std::vector<MemoLine>& lines,
               const char* routine) {
  lines.clear();
  if (reference == 0) return true;
  uint64_t limit = static_cast<uint64_t>(MemoLineCapacity) * (MemoLineLimit() + 2) + 2;
  std::string raw;
  bool headed = false;
  MemoError e;
  if (!ReadMemoData(mf, MemoBlockOf(reference), raw, limit, headed, BadAddress(mf, wa, routine), e)) {
    e.Report();
    return false;
  }
  SplitMemoText(raw, &wa, lines);
  return true;
}

void CloseMemoFileOf(int area) {
  if (area < 1 || area > WorkAreaSlots) return;
  DestroyBlobDescriptorOf(area);
  MemoFileRecord& mf = MemoFiles[area];
  if (!mf.isOpen()) {
    mf = MemoFileRecord();
    return;
  }
  if (mf.regionLocked) platform::UnlockRegion(mf.file, MemoLockOffset, 1);
  std::string name = mf.name;
  int rc = platform::CloseFile(mf.file);
  mf = MemoFileRecord();
  if (rc != 0) SetError(static_cast<uint16_t>(rc), name + " [CloseMemoFile]");
}

// ------------------------------------------------------------- packing --
// A memo field's text as a reference: blanks (or NUL bytes) are 0.
bool ParseReference(const char* p, size_t n, int64_t& value) {
  size_t a = 0, b = n;
  while (a < b && (p[a] == ' ' || p[a] == '\0')) ++a;
  while (b > a && (p[b - 1] == ' ' || p[b - 1] == '\0')) --b;
  value = 0;
  if (a == b) return true;
  auto r = std::from_chars(p + a, p + b, value);
  if (r.ec != std::errc() || r.ptr != p + b) return false;
  return value >= -static_cast<int64_t>(0x7FFFFFFF) && value <= 0x7FFFFFFF;
}

bool FormatReference(int32_t value, size_t width, std::string& text) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  text.assign(width, ' ');
  return RightAlign(buf, static_cast<size_t>(r.ptr - buf), text.data(), width);
}

struct RefChange {
  int32_t record = 0;
  int field = 0;           // index into the table's fields
  int32_t oldRef = 0;
  int32_t newRef = 0;
  std::string oldText, newText;
};

// Writes a memo field's text into a record of the table file, in the
// file's form (through the table's hooks when it has them).
int WriteFieldText(DbfControlBlock& cb, int32_t record, const FieldDescriptor& f, const std::string& text) {
  uint64_t at = RecordOffset(cb, record);
  size_t done = 0;
  if (!cb.readHook && !cb.writeHook) return platform::WriteAt(cb.file, at + f.offset, text.data(), text.size(), done);
  std::vector<char> rec(cb.recordLength);
  int rc = platform::ReadAt(cb.file, at, rec.data(), rec.size(), done);
  if (rc == 0 && done < rec.size()) rc = 213;
  if (rc != 0) return rc;
  size_t n = rec.size() - 1;
  if (cb.readHook) cb.readHook(rec.data() + 1, n);
  std::memcpy(rec.data() + f.offset, text.data(), text.size());
  if (cb.writeHook) cb.writeHook(rec.data() + 1, n);
  return platform::WriteAt(cb.file, at, rec.data(), rec.size(), done);
}

// The temporary file of a pack: closed and deleted unless it was put in
// place.
class PackTemp {
 public:
  PackTemp(std::string name, platform::FileHandle h) : name_(std::move(name)), h_(h) {}
  ~PackTemp() {
    CloseHandle();
    if (!kept_) platform::DeleteFile(name_);
  }
  PackTemp(const PackTemp&) = delete;
  PackTemp& operator=(const PackTemp&) = delete;
  int CloseHandle() { return h_ == platform::InvalidHandle ? 0 : platform::CloseFile(h_); }
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  platform::FileHandle h_;
  bool kept_ = false;
};

// After a pack, the current record's memo references in the engine's
// buffers follow the records on disk.
void RefreshCurrentRecord(WorkArea& wa, const std::vector<RefChange>& changes) {
  DbfControlBlock& cb = wa.table;
  int32_t cur = cb.currentRecord;
  if (cur < 1 || cur > cb.recordCount) return;
  for (const RefChange& c : changes) {
    if (c.record != cur) continue;
    const FieldDescriptor& f = cb.fields[static_cast<size_t>(c.field)];
    if (cb.recordBuffer.size() >= static_cast<size_t>(f.offset) + f.length)
      std::memcpy(cb.recordBuffer.data() + f.offset, c.newText.data(), c.newText.size());
    if (wa.readRecord.size() >= static_cast<size_t>(f.offset) + f.length)
      std::memcpy(wa.readRecord.data() + f.offset, c.newText.data(), c.newText.size());
    if (static_cast<size_t>(c.field) >= wa.imageOffsets.size()) continue;
    size_t off = wa.imageOffsets[static_cast<size_t>(c.field)];
    auto patch = [&](uint8_t* base, size_t size) {
      if (!base || off + 4 > size) return;
      int32_t v;
      std::memcpy(&v, base + off, 4);
      if (v == c.oldRef) std::memcpy(base + off, &c.newRef, 4);
    };
    patch(wa.image, wa.imageSize);
    patch(wa.readImage.data(), wa.readImage.size());
  }
}

}  // namespace

// ---------------------------------------------------- shared file access --
bool MemoError::Set(uint16_t c, std::string m) {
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
  if (wa.table.oemText) ConvertText(text, platform::OemToAnsiBuf);
}

void MemoToFile(const WorkArea& wa, std::string& text) {
  if (text.empty()) return;
  if (wa.table.oemText) ConvertText(text, platform::AnsiToOemBuf);
  if (wa.table.writeHook) wa.table.writeHook(text.data(), text.size());
}

bool LockMemo(const WorkArea& wa, MemoFileRecord& mf, MemoError& e) {
  if (mf.lockDepth > 0) {
    ++mf.lockDepth;
    return true;
  }
  if (SharedMode && !wa.exclusive) {
    int rc = 0;
    for (int attempt = 1; attempt <= MemoLockAttempts; ++attempt) {
      rc = platform::LockRegion(mf.file, MemoLockOffset, 1);
      if (rc == 0) break;
      if (attempt < MemoLockAttempts) platform::SleepMs(MemoLockPauseMs);
    }
    if (rc != 0) return e.Set(1017, mf.name);
    mf.regionLocked = true;
  }
  mf.lockDepth = 1;
  return true;
}

bool UnlockMemo(MemoFileRecord& mf, MemoError& e) {
  if (mf.lockDepth == 0) return true;
  if (--mf.lockDepth > 0) return true;
  if (!mf.regionLocked) return true;
  mf.regionLocked = false;
  int rc = platform::UnlockRegion(mf.file, MemoLockOffset, 1);
  if (rc != 0) return e.Set(1018, mf.name);
  return true;
}

bool MemoFileSize(MemoFileRecord& mf, uint64_t& size, MemoError& e) {
  int rc = platform::FileSize(mf.file, size);
  if (rc != 0) return e.Set(static_cast<uint16_t>(rc), mf.name + " [FileSize]");
  return true;
}

bool MemoRead(MemoFileRecord& mf, uint64_t offset, void* buffer, size_t n, size_t& got, const char* step,
              MemoError& e) {
  int rc = platform::ReadAt(mf.file, offset, buffer, n, got);
  if (rc != 0) return e.Set(static_cast<uint16_t>(rc), mf.name + " [" + step + "]");
  return true;
}

bool MemoWrite(MemoFileRecord& mf, uint64_t offset, const void* buffer, size_t n, const char* step, MemoError& e) {
  size_t done = 0;
  int rc = platform::WriteAt(mf.file, offset, buffer, n, done);
  if (rc == 0 && done < n) rc = 1005;
  if (rc == 101) rc = 1005;
  if (rc != 0) return e.Set(static_cast<uint16_t>(rc), mf.name + " [" + step + "]");
  return true;
}

bool NewMemoByteOffset(MemoFileRecord& mf, uint64_t& position, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint32_t bs = mf.blockSize;
  uint64_t pos = CeilDiv(size, bs) * bs;
  if (size == 513 && bs == 512) {
    // A new dBASE III file: the memo goes over its end mark.
    uint8_t last = 0;
    size_t got = 0;
    if (!MemoRead(mf, 512, &last, 1, got, "NewMemoByteOffset", e)) return false;
    if (got == 1 && last == static_cast<uint8_t>(kEndMark)) pos = 512;
  }
  if (pos < bs) pos = bs;
  if (pos / bs > kLargestBlock) return e.Set(1004, mf.name + " [NewMemoByteOffset]");
  if (pos > size) {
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
  return MemoWrite(mf, 0, b, 4, "MainHeaderWrite()", e);
}

bool GroupHeader(MemoFileRecord& mf, uint32_t block, uint64_t totalLength, const char* step, MemoError& e) {
  if (totalLength > 0xFFFFFFFFu) return e.Set(1005, mf.name + " [" + step + "]");
  std::string h = BlockHeaderBytes(static_cast<uint32_t>(totalLength));
  return MemoWrite(mf, static_cast<uint64_t>(block) * mf.blockSize, h.data(), h.size(), step, e);
}

bool AddAbandonedBlocks(MemoFileRecord& mf, uint32_t blocks, MemoError& e) {
  if (blocks == 0) return true;
  uint8_t b[4] = {};
  size_t got = 0;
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
    uint64_t len = std::min<uint64_t>({static_cast<uint64_t>(total) - 8, size - pos - 8, limit});
    data.resize(static_cast<size_t>(len));
    if (!MemoRead(mf, pos + 8, data.data(), data.size(), got, "GetMemo", e)) return false;
    data.resize(got);
    return true;
  }
  // The plain form: up to the first end mark, or the end of the file.
  std::vector<char> buf(std::max<size_t>(2 * static_cast<size_t>(mf.blockSize), 8192));
  for (uint64_t off = pos; off < size && data.size() < limit;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - off));
    if (!MemoRead(mf, off, buf.data(), n, got, "GetMemo", e)) return false;
    if (got == 0) break;
    const void* mark = std::memchr(buf.data(), kEndMark, got);
    size_t take = mark ? static_cast<size_t>(static_cast<const char*>(mark) - buf.data()) : got;
    take = static_cast<size_t>(std::min<uint64_t>(take, limit - data.size()));
    data.append(buf.data(), take);
    if (mark) break;
    off += got;
  }
  return true;
}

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

bool AllocateBlocks(MemoFileRecord& mf, uint32_t n, bool openEnded, uint32_t& block, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint64_t fileBlocks = CeilDiv(size, mf.blockSize);
  if (fileBlocks < 1) fileBlocks = 1;
  uint32_t prev = 0, p = 0;
  if (!ReadNextPointer(mf, 0, p, e)) return false;
  for (int visited = 0; !ChainEnd(p, prev, fileBlocks) && visited < FreeChainVisitLimit; ++visited) {
    uint32_t next = 0, length = 0;
    if (!ReadRun(mf, p, next, length, e)) return false;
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
  return WriteNextPointer(mf, prev, openEnded ? OpenEndedChain : block + n, e);
}

bool ReleaseBlocks(MemoFileRecord& mf, uint32_t block, uint32_t count, MemoError& e) {
  uint64_t size = 0;
  if (!MemoFileSize(mf, size, e)) return false;
  uint64_t fileBlocks = CeilDiv(size, mf.blockSize);
  if (block == 0 || block >= fileBlocks || count == 0) return true;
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
  uint32_t next = nextIsRun ? p : (p >= fileBlocks ? p : static_cast<uint32_t>(fileBlocks));
  uint64_t length = count;
  if (nextIsRun && block + static_cast<uint64_t>(count) == p) {
    uint32_t nn = 0, nl = 0;
    if (!ReadRun(mf, p, nn, nl, e)) return false;
    if (nl > 0 && p + static_cast<uint64_t>(nl) <= fileBlocks) {
      next = nn;
      length += nl;
    }
  }
  if (prev != 0 && prev + static_cast<uint64_t>(prevLength) == block)
    return WriteRun(mf, prev, next, static_cast<uint32_t>(prevLength + length), e);
  if (!WriteRun(mf, block, next, static_cast<uint32_t>(length), e)) return false;
  return WriteNextPointer(mf, prev, block, e);
}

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

// ------------------------------------------------------- line buffers --
bool SplitMemoText(const std::string& raw, const WorkArea* wa, std::vector<MemoLine>& lines) {
  lines.clear();
  bool complete = true;
  size_t limit = MemoLineLimit();
  if (!MemoWordWrap) {
    ForEachRawLine(raw, [&](size_t from, size_t len, uint8_t end) {
      std::string text = raw.substr(from, len);
      if (wa) MemoToAnsi(*wa, text);
      size_t at = 0;
      while (text.size() - at > limit) {
        if (lines.size() >= MemoLineCapacity) return complete = false;
        lines.push_back({text.substr(at, limit), leNone});
        at += limit;
      }
      if (lines.size() >= MemoLineCapacity) return complete = false;
      lines.push_back({text.substr(at), end});
      return true;
    });
    return complete;
  }
  std::string para;
  bool inPara = false;
  uint8_t paraEnd = leNone;
  ForEachRawLine(raw, [&](size_t from, size_t len, uint8_t end) {
    std::string text = raw.substr(from, len);
    if (wa) MemoToAnsi(*wa, text);
    if (text.empty() && end != leNone) {
      // Two line ends in a row: the paragraph ends, the empty line stays.
      if (inPara && !WrapParagraph(std::move(para), leHard, lines)) return complete = false;
      para.clear();
      inPara = false;
      if (lines.size() >= MemoLineCapacity) return complete = false;
      lines.push_back({std::string(), end});
      return true;
    }
    if (inPara && !para.empty() && para.back() != ' ') para += ' ';
    para += text;
    inPara = true;
    paraEnd = end;
    return true;
  });
  if (complete && inPara) complete = WrapParagraph(std::move(para), paraEnd, lines);
  return complete;
}

std::string JoinMemoLines(const std::vector<MemoLine>& lines, const WorkArea* wa) {
  std::string out;
  for (const MemoLine& line : lines) {
    std::string text = line.text;
    if (wa) MemoToFile(*wa, text);
    out += text;
    if (line.end == leHard) out += "\r\n";
    if (line.end == leSoft) out += "\x8D\n";
  }
  return out;
}

// ------------------------------------------------- opening and closing --
bool OpenMemoFile(const std::string& tableFileName) {
  ClearErrorCode();
  WorkArea* wa = InUse("USE");
  if (!wa) return false;
  if (wa->number < 1 || wa->number > WorkAreaSlots) return false;
  MemoFileRecord& mf = MemoFiles[wa->number];
  if (mf.isOpen()) {
    if (mf.serial == wa->serial) {
      SetError(1007, mf.name + " [USE]");
      return false;
    }
    // Left over from a table that is no longer in this work area.
    ReportErrorsOff quiet;
    CloseMemoFileOf(wa->number);
    ClearErrorCode();
    TakeErrorMessage();
  }
  std::string name = platform::ResolvePath(ForceExtension(tableFileName, "DBT"));
  int mode;
  if (OpenModeOverride != -1)
    mode = OpenModeOverride;
  else if (SharedMode && !wa->exclusive)
    mode = OpenSharedReadWrite;
  else
    mode = OpenExclusiveReadWrite;
  platform::FileHandle h;
  int rc = platform::OpenFile(name, mode, h);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Memo file not found: " + name + " [USE]");
    return false;
  }
  MemoKind kind = wa->table.header[0] == 0x8B ? mkDbase4 : mkDbase3;
  uint8_t hdr[Dbase4HeaderSize] = {};
  size_t got = 0;
  platform::ReadAt(h, 0, hdr, sizeof hdr, got);
  uint32_t bs = Dbase3BlockSize;
  if (got >= 22 && (kind == mkDbase4 || GetLe16(hdr + 18) == Dbase4Marker) && GetLe16(hdr + 20) != 0)
    bs = GetLe16(hdr + 20);
  if (bs < 64) {
    platform::CloseFile(h);
    SetError(1003, name + " Block size " + std::to_string(bs) + " [USE]");
    return false;
  }
  mf = MemoFileRecord();
  mf.file = h;
  mf.name = name;
  mf.kind = kind;
  mf.blockSize = bs;
  mf.openMode = mode;
  mf.serial = wa->serial;
  return true;
}

void CloseMemoFile() {
  WorkArea* wa = CurrentWorkArea();
  if (!wa) return;
  CloseMemoFileOf(wa->number);
}

bool CreateMemoFileAs(const std::string& memoFileName, MemoKind kind, uint32_t blockSize) {
  ClearErrorCode();
  std::string name = platform::ResolvePath(memoFileName);
  platform::FileHandle h;
  int rc = platform::CreateFile(name, platform::ShareExclusive, h);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Cannot create memo file " + name + " [CreateMemoFile]");
    return false;
  }
  std::vector<uint8_t> hdr;
  if (kind == mkDbase4) {
    hdr.assign(Dbase4HeaderSize, 0);
    PutLe32(hdr.data(), 1);
    std::string base = SplitFileName(name).name.substr(0, 8);
    std::memcpy(hdr.data() + 8, base.data(), base.size());
    PutLe16(hdr.data() + 18, static_cast<uint16_t>(Dbase4Marker));
    PutLe16(hdr.data() + 20, static_cast<uint16_t>(blockSize < 64 || blockSize > 0xFFFF ? 512 : blockSize));
  } else {
    hdr.assign(Dbase3BlockSize + 1, 0);
    PutLe32(hdr.data(), 1);
    hdr[Dbase3BlockSize] = static_cast<uint8_t>(kEndMark);
  }
  size_t done = 0;
  rc = platform::WriteAt(h, 0, hdr.data(), hdr.size(), done);
  int rc2 = platform::CloseFile(h);
  if (rc == 0) rc = rc2;
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), name + " [CreateMemoFile]");
    return false;
  }
  return true;
}

bool CreateMemoFile(const std::string& tableFileName) {
  MemoKind kind = MemoVersion == 0x8B ? mkDbase4 : mkDbase3;
  uint32_t bs = kind == mkDbase4 ? MemoBlockSize : Dbase3BlockSize;
  if (WorkArea* wa = CurrentWorkArea()) {
    if (MemoFileRecord* mf = MemoFileOf(*wa)) {
      kind = mf->kind;
      bs = mf->blockSize;
    }
  }
  return CreateMemoFileAs(ForceExtension(tableFileName, "DBT"), kind, bs);
}

// ------------------------------------------------------------ reading --
bool GetMemo(int32_t reference) {
  ClearErrorCode();
  MemoLines.clear();
  if (reference == 0) return true;
  WorkArea* wa = MemoArea("GetMemo");
  if (!wa) return false;
  return LoadLines(*wa, *MemoFileOf(*wa), reference, MemoLines, "GetMemo");
}

bool ReadMemoTextOf(int area, int32_t reference, std::string& text, size_t limit) {
  ClearErrorCode();
  text.clear();
  WorkArea* wa = area >= 1 && area <= WorkAreaSlots ? WorkAreas[area] : nullptr;
  if (!wa) {
    SetError(215, "No database in use [ReadMemoText]  WorkArea = " + std::to_string(area));
    return false;
  }
  MemoFileRecord* mf = MemoFileOf(*wa);
  if (!mf) {
    SetError(1019, wa->table.fileName + " No Memo Field [ReadMemoText]");
    return false;
  }
  if (reference == 0) return true;
  bool headed = false;
  MemoError e;
  if (!ReadMemoData(*mf, MemoBlockOf(reference), text, limit, headed, BadAddress(*mf, *wa, "ReadMemoText"), e)) {
    text.clear();
    e.Report();
    return false;
  }
  DataToAnsi(*wa, text);
  return true;
}

bool ReadMemoText(int32_t reference, std::string& text, size_t limit) {
  ClearErrorCode();
  text.clear();
  WorkArea* wa = MemoArea("ReadMemoText");
  if (!wa) return false;
  return ReadMemoTextOf(wa->number, reference, text, limit);
}

bool ReadMemoLines(int32_t reference, MemoLineProc proc, void* context) {
  ClearErrorCode();
  WorkArea* wa = MemoArea("ReadLines");
  if (!wa) return false;
  if (reference == 0) return true;
  MemoFileRecord& mf = *MemoFileOf(*wa);
  std::string raw;
  bool headed = false;
  MemoError e;
  if (!ReadMemoData(mf, MemoBlockOf(reference), raw, UINT64_MAX, headed, BadAddress(mf, *wa, "ReadLines"), e)) {
    e.Report();
    return false;
  }
  ForEachRawLine(raw, [&](size_t from, size_t len, uint8_t) {
    std::string line = raw.substr(from, len);
    MemoToAnsi(*wa, line);
    return proc(context, line.data(), line.size());
  });
  return true;
}

// ------------------------------------------------------------ writing --
int32_t EditMemo(int32_t reference) {
  ClearErrorCode();
  WorkArea* wa = MemoArea("EditMemo/CloseMemo");
  if (!wa) {
    MemoLines.clear();
    return 0;
  }
  std::string data = JoinMemoLines(MemoLines, wa);
  MemoLines.clear();
  int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), reference, data, "EditMemo/CloseMemo", FlushAfterWrite);
  return block < 0 ? reference : static_cast<int32_t>(block);
}

int32_t WriteMemoText(const std::string& text) {
  ClearErrorCode();
  WorkArea* wa = MemoArea("WriteMemoText");
  if (!wa) return 0;
  if (TrimRight(text).empty()) return 0;
  std::string data = text;
  MemoToFile(*wa, data);
  int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), 0, data, "WriteMemoText", true);
  return block < 0 ? 0 : static_cast<int32_t>(block);
}

int32_t ReplaceMemoText(int32_t reference, const std::string& text) {
  ClearErrorCode();
  WorkArea* wa = MemoArea("ReplaceMemoText");
  if (!wa) return reference;
  std::string data;
  if (!TrimRight(text).empty()) {
    data = text;
    MemoToFile(*wa, data);
  }
  int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), reference, data, "ReplaceMemoText", FlushAfterWrite);
  return block < 0 ? reference : static_cast<int32_t>(block);
}

int32_t AppendFromCopyTo(int sourceArea, int32_t reference) {
  ClearErrorCode();
  const char* routine = "AppendFrom/CopyTo";
  WorkArea* wa = MemoArea(routine);
  if (!wa) return 0;
  WorkArea* src = sourceArea >= 1 && sourceArea <= WorkAreaSlots ? WorkAreas[sourceArea] : nullptr;
  if (!src) {
    SetError(215, std::string("No database in use [") + routine + "]  WorkArea = " + std::to_string(sourceArea));
    return 0;
  }
  MemoFileRecord* smf = MemoFileOf(*src);
  if (!smf) {
    SetError(1019, src->table.fileName + " No Memo Field [" + routine + "]");
    return 0;
  }
  if (reference == 0) return 0;
  std::string data;
  bool headed = false;
  MemoError e;
  if (!ReadMemoData(*smf, MemoBlockOf(reference), data, UINT64_MAX, headed, BadAddress(*smf, *src, routine), e)) {
    e.Report();
    return 0;
  }
  // The source table's reading translation, then the target's writing one;
  // binary data keeps its bytes.
  if (!data.empty()) {
    if (src->table.readHook) src->table.readHook(data.data(), data.size());
    bool binary = data.find('\0') != std::string::npos;
    if (!binary && src->table.oemText != wa->table.oemText) {
      if (src->table.oemText) ConvertText(data, platform::OemToAnsiBuf);
      if (wa->table.oemText) ConvertText(data, platform::AnsiToOemBuf);
    }
    if (wa->table.writeHook) wa->table.writeHook(data.data(), data.size());
  }
  MemoFileRecord& mf = *MemoFileOf(*wa);
  int64_t block = StoreMemo(*wa, mf, 0, data, routine, FlushAfterWrite);
  if (block <= 0) return 0;
  int32_t ref = static_cast<int32_t>(block);
  return reference < 0 && mf.kind == mkDbase3 ? -ref : ref;
}

// ------------------------------------------------------------- packing --
bool PackMemoFile() {
  ClearErrorCode();
  const char* routine = "PackMemoFile";
  WorkArea* wa = MemoArea(routine);
  if (!wa) return false;
  MemoFileRecord& mf = *MemoFileOf(*wa);
  DbfControlBlock& cb = wa->table;
  if (SharedMode && !wa->exclusive) {
    SetError(225, mf.name + " [" + routine + "]");
    return false;
  }
  DestroyBlobDescriptorOf(wa->number);
  MemoError e;
  uint64_t oldSize = 0;
  if (!MemoFileSize(mf, oldSize, e)) {
    e.Report();
    return false;
  }
  int64_t freeKB = DiskFreeKB(mf.name);
  if (freeKB >= 0 && CeilDiv(oldSize, 1024) > static_cast<uint64_t>(freeKB)) {
    SetError(1012, mf.name + " [" + routine + "]");
    return false;
  }

  // The packed file is written whole beside the memo file first.
  std::string tempName = ForceExtension(mf.name, "$$$");
  platform::FileHandle th;
  int rc = platform::CreateFile(tempName, platform::ShareExclusive, th);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Unable to create temporary file: " + tempName + " [" + routine + "]");
    return false;
  }
  PackTemp temp(tempName, th);
  MemoFileRecord packed;
  packed.file = th;
  packed.name = tempName;
  packed.kind = mf.kind;
  packed.blockSize = mf.blockSize;
  uint32_t bs = mf.blockSize;
  std::vector<uint8_t> header(bs, 0);
  if (mf.kind == mkDbase4) {
    size_t got = 0;
    uint8_t old[Dbase4HeaderSize] = {};
    platform::ReadAt(mf.file, 0, old, sizeof old, got);
    std::memcpy(header.data() + 8, old + 8, 10);
    PutLe16(header.data() + 18, static_cast<uint16_t>(Dbase4Marker));
    PutLe16(header.data() + 20, static_cast<uint16_t>(bs));
  }
  bool ok = MemoWrite(packed, 0, header.data(), header.size(), routine, e);

  std::vector<int> memoFields;
  for (size_t i = 0; i < cb.fields.size(); ++i)
    if (cb.fields[i].type == 'M') memoFields.push_back(static_cast<int>(i));
  std::vector<RefChange> changes;
  uint64_t tempPos = bs;
  std::vector<char> rec(cb.recordLength);
  for (int32_t r = 1; ok && !memoFields.empty() && r <= cb.recordCount; ++r) {
    size_t got = 0;
    rc = platform::ReadAt(cb.file, RecordOffset(cb, r), rec.data(), rec.size(), got);
    if (rc == 0 && got < rec.size()) rc = 213;
    if (rc != 0) {
      ok = e.Set(static_cast<uint16_t>(rc), "File:  " + cb.fileName + " [" + routine + "]");
      break;
    }
    if (cb.readHook && rec.size() > 1) cb.readHook(rec.data() + 1, rec.size() - 1);
    for (int fi : memoFields) {
      const FieldDescriptor& f = cb.fields[static_cast<size_t>(fi)];
      if (static_cast<size_t>(f.offset) + f.length > rec.size()) continue;
      const char* text = rec.data() + f.offset;
      int64_t ref = 0;
      if (!ParseReference(text, f.length, ref)) {
        ok = e.Set(1003, mf.name + " Memo block # " + std::string(text, f.length) + " Record # " + std::to_string(r) +
                             " [PackMemo]");
        break;
      }
      if (ref == 0) continue;
      uint32_t block = MemoBlockOf(static_cast<int32_t>(ref));
      std::string data;
      bool headed = false;
      std::string bad =
          mf.name + " Memo block # " + std::to_string(block) + " Record # " + std::to_string(r) + " [PackMemo]";
      if (!ReadMemoData(mf, block, data, UINT64_MAX, headed, bad, e)) {
        ok = false;
        break;
      }
      std::string bytes;
      if (headed) {
        bytes = BlockHeaderBytes(static_cast<uint32_t>(data.size() + 8)) + data;
      } else {
        bytes = data;
        bytes.append(2, kEndMark);
      }
      bytes.resize(CeilDiv(bytes.size(), bs) * bs, '\0');
      if (tempPos / bs + bytes.size() / bs > kLargestBlock) {
        ok = e.Set(1004, mf.name + " [" + routine + "]");
        break;
      }
      if (!MemoWrite(packed, tempPos, bytes.data(), bytes.size(), routine, e)) {
        ok = false;
        break;
      }
      int32_t newBlock = static_cast<int32_t>(tempPos / bs);
      tempPos += bytes.size();
      RefChange c;
      c.record = r;
      c.field = fi;
      c.oldRef = static_cast<int32_t>(ref);
      c.newRef = ref < 0 ? -newBlock : newBlock;
      c.oldText.assign(text, f.length);
      if (!FormatReference(c.newRef, f.length, c.newText)) {
        ok = e.Set(1004, mf.name + " [" + routine + "]");
        break;
      }
      if (c.newText != c.oldText) changes.push_back(std::move(c));
    }
  }
  if (ok) {
    // Finish: the next free block is the end; a file without memos is the
    // form of a new one. The free chain of the headed kind is empty.
    uint32_t next = static_cast<uint32_t>(tempPos / bs);
    if (mf.kind == mkDbase3 && tempPos == bs) {
      char mark = kEndMark;
      ok = MemoWrite(packed, bs, &mark, 1, routine, e);
    }
    ok = ok && MainHeaderWrite(packed, next, e);
    if (ok) {
      rc = platform::Flush(th);
      if (rc != 0) ok = e.Set(static_cast<uint16_t>(rc), tempName + " [" + routine + "]");
    }
  }
  if (!ok) {
    e.Report();
    return false;
  }
  rc = temp.CloseHandle();
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), tempName + " [" + routine + "]");
    return false;
  }

  // Put the packed file in place in one step. The old file stays open
  // (and so readable) until the records refer to the new one, and under a
  // name of its own, so that a failure can put it back without copying.
  const std::string oldName = ForceExtension(mf.name, "$$B");
  rc = platform::RenameFile(mf.name, oldName);
  if (rc == 0) {
    rc = platform::RenameFile(tempName, mf.name);
    if (rc != 0) platform::RenameFile(oldName, mf.name);
  }
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), mf.name + " [" + routine + "]");
    return false;
  }
  temp.Keep();
  size_t applied = 0;
  for (; applied < changes.size(); ++applied) {
    const RefChange& c = changes[applied];
    rc = WriteFieldText(cb, c.record, cb.fields[static_cast<size_t>(c.field)], c.newText);
    if (rc != 0) break;
  }
  if (rc == 0 && !changes.empty()) rc = platform::Flush(cb.file);
  uint16_t failure = static_cast<uint16_t>(rc);
  if (failure != 0) {
    // Every record goes back to its old reference, and the old memo file
    // (still open here) back under its name.
    for (size_t i = 0; i < applied; ++i) {
      const RefChange& c = changes[i];
      WriteFieldText(cb, c.record, cb.fields[static_cast<size_t>(c.field)], c.oldText);
    }
    platform::RenameFile(oldName, mf.name);
    changes.clear();
  } else if (!changes.empty() && cb.state == dsOpen) {
    cb.state = dsRewritten;
  }

  // The work area goes on with the file that now has the name.
  std::string name = mf.name;
  int mode = mf.openMode;
  if (mf.regionLocked) platform::UnlockRegion(mf.file, MemoLockOffset, 1);
  platform::CloseFile(mf.file);
  if (failure == 0) platform::DeleteFile(oldName);
  mf.lockDepth = 0;
  mf.regionLocked = false;
  rc = platform::OpenFile(name, mode, mf.file);
  RefreshCurrentRecord(*wa, changes);
  ReleasePeekCache(wa->alias);
  if (failure != 0) {
    if (rc != 0) mf = MemoFileRecord();
    SetError(failure, "File:  " + cb.fileName + " [" + routine + "]");
    return false;
  }
  if (rc != 0) {
    mf = MemoFileRecord();
    SetError(static_cast<uint16_t>(rc), "Memo file not found: " + name + " [" + routine + "]");
    return false;
  }
  return true;
}

// ----------------------------------------------------------- AssignMemo --
void AssignMemo(MemoText& file, int32_t& reference) {
  file.area_ = CurrentArea;
  file.reference_ = &reference;
  file.mode_ = MemoText::Mode::Closed;
  file.status_ = 0;
  file.lines_.clear();
  file.nextLine_ = 0;
  file.pending_.clear();
  file.pendingPos_ = 0;
  file.current_.clear();
  file.skipLineFeed_ = false;
}

namespace {

// The work area a text file is bound to, when it still has a memo file.
WorkArea* BoundArea(int area, const char* routine) {
  WorkArea* wa = area >= 1 && area <= WorkAreaSlots ? WorkAreas[area] : nullptr;
  if (!wa) {
    SetError(215, std::string("No database in use [") + routine + "]  WorkArea = " + std::to_string(area));
    return nullptr;
  }
  if (!MemoFileOf(*wa)) {
    SetError(1019, wa->table.fileName + " No Memo Field [" + routine + "]");
    return nullptr;
  }
  return wa;
}

}  // namespace

int MemoText::Reset() {
  if (!reference_) return status_ = 102;
  WorkArea* wa = BoundArea(area_, "GetMemo");
  if (!wa || !LoadLines(*wa, *MemoFileOf(*wa), *reference_, lines_, "GetMemo")) {
    mode_ = Mode::Closed;
    return status_ = 100;
  }
  mode_ = Mode::Input;
  nextLine_ = 0;
  pending_.clear();
  pendingPos_ = 0;
  return status_ = 0;
}

int MemoText::Rewrite() {
  if (!reference_) return status_ = 102;
  lines_.clear();
  current_.clear();
  skipLineFeed_ = false;
  oldReference_ = *reference_;
  *reference_ = 0;
  mode_ = Mode::Output;
  return status_ = 0;
}

int MemoText::Append() {
  if (!reference_) return status_ = 102;
  WorkArea* wa = BoundArea(area_, "GetMemo");
  if (!wa || !LoadLines(*wa, *MemoFileOf(*wa), *reference_, lines_, "GetMemo")) {
    mode_ = Mode::Closed;
    return status_ = 100;
  }
  current_.clear();
  skipLineFeed_ = false;
  // Writing continues the last line when it has no line end.
  if (!lines_.empty() && lines_.back().end == leNone) {
    current_ = std::move(lines_.back().text);
    lines_.pop_back();
  }
  oldReference_ = *reference_;
  mode_ = Mode::Output;
  return status_ = 0;
}

bool MemoText::Fill() {
  if (pendingPos_ < pending_.size()) return true;
  if (nextLine_ >= lines_.size()) return false;
  const MemoLine& line = lines_[nextLine_++];
  pending_ = line.text;
  pendingText_ = pending_.size();
  if (line.end == leHard) pending_ += "\r\n";
  if (line.end == leSoft) pending_ += "\x8D\n";
  pendingPos_ = 0;
  return true;
}

bool MemoText::ReadLn(std::string& line) {
  line.clear();
  if (mode_ != Mode::Input) {
    status_ = 104;
    return false;
  }
  status_ = 0;
  if (!Fill()) return false;
  if (pendingPos_ < pendingText_) line = pending_.substr(pendingPos_, pendingText_ - pendingPos_);
  pendingPos_ = pending_.size();
  return true;
}

size_t MemoText::Read(char* buffer, size_t count) {
  if (mode_ != Mode::Input) {
    status_ = 104;
    return 0;
  }
  status_ = 0;
  size_t done = 0;
  while (done < count && Fill()) {
    size_t n = std::min(count - done, pending_.size() - pendingPos_);
    std::memcpy(buffer + done, pending_.data() + pendingPos_, n);
    pendingPos_ += n;
    done += n;
  }
  return done;
}

bool MemoText::Eof() const {
  return mode_ != Mode::Input || (pendingPos_ >= pending_.size() && nextLine_ >= lines_.size());
}

bool MemoText::CloseLine(uint8_t end) {
  if (lines_.size() >= MemoLineCapacity) return false;
  lines_.push_back({std::move(current_), end});
  current_.clear();
  return true;
}

bool MemoText::Put(char c) {
  if (skipLineFeed_) {
    skipLineFeed_ = false;
    if (c == '\n') return true;
  }
  if (c == '\r' || static_cast<uint8_t>(c) == leSoft) {
    skipLineFeed_ = true;
    return CloseLine(c == '\r' ? leHard : leSoft);
  }
  if (c == '\n') return CloseLine(leHard);
  if (current_.size() >= MemoLineLimit() && !CloseLine(leNone)) return false;
  current_ += c;
  return true;
}

int MemoText::Write(const std::string& text) {
  if (mode_ != Mode::Output) return status_ = 104;
  for (char c : text)
    if (!Put(c)) return status_ = 101;
  return status_ = 0;
}

int MemoText::WriteLn(const std::string& text) {
  if (Write(text) != 0) return status_;
  if (!Put('\r')) return status_ = 101;
  return status_ = 0;
}

int MemoText::Close() {
  if (mode_ == Mode::Closed) return status_ = 104;
  Mode was = mode_;
  mode_ = Mode::Closed;
  status_ = 0;
  if (was == Mode::Output) {
    if (!current_.empty() && !CloseLine(leNone)) status_ = 101;
    WorkArea* wa = BoundArea(area_, "EditMemo/CloseMemo");
    if (!wa) return status_ = 101;
    std::string data = JoinMemoLines(lines_, wa);
    int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), oldReference_, data, "EditMemo/CloseMemo", FlushAfterWrite);
    if (block < 0) {
      *reference_ = oldReference_;
      return status_ = 101;
    }
    *reference_ = static_cast<int32_t>(block);
  }
  lines_.clear();
  pending_.clear();
  pendingPos_ = 0;
  return status_;
}

// ------------------------------------------------------- registration --
void InitMemoUnit() {
  MemoSlots.linked = true;
  MemoSlots.Open = OpenMemoFile;
  MemoSlots.Close = CloseMemoFile;
  MemoSlots.ReadLines = ReadMemoLines;
  MemoSlots.ReadText = [](int area, int32_t reference, std::string& text, size_t limit) {
    return ReadMemoTextOf(area, reference, text, limit);
  };
  MemoSlots.Create = CreateMemoFile;
  MemoSlots.WriteText = WriteMemoText;
  MemoSlots.ReplaceText = ReplaceMemoText;
  MemoSlots.CopyFrom = AppendFromCopyTo;
  MemoSlots.Pack = PackMemoFile;
}

}  // namespace qv
