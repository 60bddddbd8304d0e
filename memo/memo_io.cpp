// Reading and writing memos: whole texts, line buffers and line by line,
// new memos in either form, and copies between memo files.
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

// Stores memo data (in the file's form) in place of the memo at oldBlock,
// with the lock held: the plain form in a dBASE III file (the headed form
// when the data holds an end mark), the headed form in a dBASE IV file.
namespace {

// Sets block to the new memo's block number, or leaves it 0 when data is empty, and returns false
// with e set on any failure. In a dBASE III file the memo always goes at a fresh offset. A dBASE
// IV file reuses the old memo's blocks when they are enough.
bool StoreLocked(MemoFileRecord& mf, uint32_t oldBlock, const std::string& data, const char* step,
                 uint32_t& block, MemoError& e) {
  uint32_t bs = mf.blockSize;
  uint32_t oldCount = 0;
  // The old memo's block count decides how many blocks are released or counted through
  // AddAbandonedBlocks below.
  if (oldBlock != 0 && !MemoBlockCount(mf, oldBlock, oldCount, e)) return false;
  block = 0;
  // Empty data stores nothing and block stays 0. The old memo's blocks go back to the free chain
  // in a dBASE IV file, and in both kinds they are counted through AddAbandonedBlocks.
  if (data.empty()) {
    if (oldCount == 0) return true;
    if (mf.kind == mkDbase4 && !ReleaseBlocks(mf, oldBlock, oldCount, e)) return false;
    return AddAbandonedBlocks(mf, oldCount, e);
  }
  // The cap keeps data.size() + 8 within 32 bits for the block header's length field, since
  // 0xFFFFFFF0 + 8 = 0xFFFFFFF8.
  if (data.size() > 0xFFFFFFF0u) return e.Set(1004, mf.name + " [" + step + "]");
  uint64_t pos = 0;
  if (!NewMemoByteOffset(mf, pos, e)) return false;
  // A plain memo is ended by the end marks appended below, so data holding such a mark has to
  // carry its length in a header instead.
  bool headed = mf.kind == mkDbase4 || data.find(kEndMark) != std::string::npos;
  std::string bytes;
  // Room for the 8-byte header and the padding up to a whole block.
  bytes.reserve(data.size() + bs + 8);
  // The stored length counts the header itself: 100 data bytes give 108.
  if (headed) bytes = BlockHeaderBytes(static_cast<uint32_t>(data.size() + 8));
  bytes += data;

  if (mf.kind == mkDbase3) {
    if (!headed) bytes.append(2, kEndMark);
    // Pads to whole blocks: with bs 512, 100 bytes plus two end marks (102) become 512.
    bytes.resize(CeilDiv(bytes.size(), bs) * bs, '\0');
    block = static_cast<uint32_t>(pos / bs);
    if (!MemoWrite(mf, pos, bytes.data(), bytes.size(), step, e)) return false;
    // The block after the new memo becomes the header's next free block, clamped to 32 bits. For
    // example, pos 1024, bs 512 and 512 bytes give 3.
    uint64_t end = pos / bs + bytes.size() / bs;
    if (!MainHeaderWrite(mf, static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu)), e)) return false;
    // The old memo is not overwritten here; its blocks are only counted as abandoned.
    return oldCount == 0 || AddAbandonedBlocks(mf, oldCount, e);
  }

  uint64_t need = CeilDiv(bytes.size(), bs);
  if (need > kLargestBlock) return e.Set(1004, mf.name + " [" + step + "]");
  bytes.resize(need * bs, '\0');
  uint32_t n = static_cast<uint32_t>(need);
  // Enough old blocks: the memo is rewritten in place and any surplus tail is freed. For example,
  // old 5 blocks and need 3 release 2 blocks starting at oldBlock + 3.
  if (oldCount >= n) {
    block = oldBlock;
    if (oldCount > n && !ReleaseBlocks(mf, oldBlock + n, oldCount - n, e)) return false;
  } else {
    // Too few old blocks: all of them are released, then n new ones are allocated.
    if (oldCount > 0) {
      if (!ReleaseBlocks(mf, oldBlock, oldCount, e)) return false;
      if (!AddAbandonedBlocks(mf, oldCount, e)) return false;
    }
    if (!AllocateBlocks(mf, n, false, block, e)) return false;
  }
  return MemoWrite(mf, static_cast<uint64_t>(block) * bs, bytes.data(), bytes.size(), step, e);
}

}  // namespace

// Returns the new block number (0 for empty data), or -1 after the error has been set or reported.
// The routine name only labels error messages.
int64_t StoreMemo(const WorkArea& wa, MemoFileRecord& mf, int32_t oldReference, const std::string& data,
                  const char* routine, bool flush) {
  if (wa.table.pageUnserved) {
    SetError(220, UnservedPageMessage(wa.table) + " [" + routine + "]");
    return -1;
  }
  // The disk space check allows data, an 8-byte header and one block of padding, rounded up to KB.
  // With 3000 bytes and bs 512, that is 3520 bytes, so 4 KB. A negative freeKB skips the check.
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
  // The lock is released whether or not storing succeeded, before the error code is looked at.
  lock.Release(e);
  if (e.code != 0) {
    e.Report();
    return -1;
  }
  return block;
}

// Reference 0 means no memo and yields an empty list. The read is bounded by the line buffer's
// size: each line holds at most the line limit plus 2 bytes for its end, plus 2 more.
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

// ------------------------------------------------------------ reading --
bool GetMemo(int32_t reference) {
  ClearErrorCode();
  // MemoLines is emptied first, so a failed or empty read leaves it empty.
  MemoLines.clear();
  if (reference == 0) return true;
  WorkArea* wa = MemoArea("GetMemo");
  if (!wa) return false;
  return LoadLines(*wa, *MemoFileOf(*wa), reference, MemoLines, "GetMemo");
}

bool ReadMemoTextOf(int area, int32_t reference, std::string& text, size_t limit) {
  ClearErrorCode();
  text.clear();
  // Area numbers outside 1..WorkAreaSlots count as no database in use.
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
  // At most limit bytes are read. On failure the text is emptied again, so callers never see a
  // partial memo.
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
  // The whole memo is read with no limit. Each raw line is converted on its own, and proc's result
  // becomes the lambda's result for ForEachRawLine.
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
  // The shared line buffer is emptied in every case, including when there is no memo area.
  MemoLines.clear();
  int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), reference, data, "EditMemo/CloseMemo", FlushAfterWrite);
  // On failure the old reference comes back, so the field keeps pointing at the old memo.
  return block < 0 ? reference : static_cast<int32_t>(block);
}

int32_t WriteMemoText(const std::string& text) {
  ClearErrorCode();
  WorkArea* wa = MemoArea("WriteMemoText");
  if (!wa) return 0;
  // Text that is blank after trimming stores nothing and gives 0.
  if (TrimRight(text).empty()) return 0;
  std::string data = text;
  MemoToFile(*wa, data);
  // Always a new memo (old reference 0), always flushed.
  int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), 0, data, "WriteMemoText", true);
  return block < 0 ? 0 : static_cast<int32_t>(block);
}

int32_t ReplaceMemoText(int32_t reference, const std::string& text) {
  ClearErrorCode();
  WorkArea* wa = MemoArea("ReplaceMemoText");
  if (!wa) return reference;
  std::string data;
  // Blank text leaves data empty, so StoreMemo frees the old memo and 0 is returned.
  if (!TrimRight(text).empty()) {
    data = text;
    MemoToFile(*wa, data);
  }
  int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), reference, data, "ReplaceMemoText", FlushAfterWrite);
  return block < 0 ? reference : static_cast<int32_t>(block);
}

bool PeekMemoData(int area, int32_t reference, std::string& data, size_t limit) {
  data.clear();
  const WorkArea* wa = area >= 1 && area <= WorkAreaSlots ? WorkAreas[area] : nullptr;
  MemoFileRecord* mf = wa ? MemoFileOf(*wa) : nullptr;
  if (!mf) return false;
  bool headed = false;
  // No error code is cleared or set, and the bad-address message is just the file name.
  MemoError e;  // never reported
  return ReadMemoData(*mf, MemoBlockOf(reference), data, limit, headed, mf->name, e);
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
    // A NUL byte marks the data as binary, which skips the code page conversion.
    bool binary = data.find('\0') != std::string::npos;
    if (!binary && &TextPage(src->table) != &TextPage(wa->table)) {
      ConvertText(data, TextPage(src->table), true);
      ConvertText(data, TextPage(wa->table), false);
    }
    if (wa->table.writeHook) wa->table.writeHook(data.data(), data.size());
  }
  MemoFileRecord& mf = *MemoFileOf(*wa);
  int64_t block = StoreMemo(*wa, mf, 0, data, routine, FlushAfterWrite);
  // Empty source data (block 0) and failures both give 0.
  if (block <= 0) return 0;
  int32_t ref = static_cast<int32_t>(block);
  // The reference's sign is kept only for a dBASE III target: source -5 stored at block 9 gives
  // -9.
  return reference < 0 && mf.kind == mkDbase3 ? -ref : ref;
}

}  // namespace qv
