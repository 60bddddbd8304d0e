// Packing a memo file: a new file with only the memos that records refer
// to, the records' references rewritten to match.
#include "memo/memo_file.h"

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
#include "memo/memo.h"

namespace qv {

namespace {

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

}  // namespace qv
