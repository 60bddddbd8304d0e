// Work areas: opening and closing tables and the moves through a table.
// The record image's conversions are in record_image.cpp.
#include "engine/workarea.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/hooks.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/record_image.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/scopes.h"
#include "engine/state.h"

namespace qv {

namespace {

// ------------------------------------------------------- index hooks --
// Every call checks its slot: without the index engine moves follow
// record order and the upkeep calls do nothing.

int32_t HookTop() { return IndexHooks.Top ? IndexHooks.Top() : 0; }
// A missing slot answers 0 (no record) or false, so positioning falls back to record order.
int32_t HookBottom() { return IndexHooks.Bottom ? IndexHooks.Bottom() : 0; }
int32_t HookNext() { return IndexHooks.Next ? IndexHooks.Next() : 0; }
int32_t HookPrior() { return IndexHooks.Prior ? IndexHooks.Prior() : 0; }
bool HookBof() { return IndexHooks.Bof && IndexHooks.Bof(); }
bool HookEof() { return IndexHooks.Eof && IndexHooks.Eof(); }
void HookSetBof() {
  if (IndexHooks.SetBof) IndexHooks.SetBof();
}
void HookSetEof() {
  if (IndexHooks.SetEof) IndexHooks.SetEof();
}
void HookSync() {
  if (IndexHooks.Sync) IndexHooks.Sync();
}
void HookStoreKeys() {
  if (IndexHooks.StoreKeys) IndexHooks.StoreKeys();
}

// ------------------------------------------------------------ moves --

// Restores the current work area after a filter or WHILE test ran.
struct AreaGuard {
  // Captured at construction. The destructor restores it however the filter returns, even if it
  // selected another area.
  uint8_t saved = CurrentArea;
  ~AreaGuard() { CurrentArea = saved; }
};

bool Visible(WorkArea& wa) {
  // Byte 0 of the image is the deletion mark. A function filter takes precedence over a compiled
  // one, and a compiled filter is ignored while the expression unit has no EvaluateLogical slot.
  if (HideDeleted && wa.image[0]) return false;
  if (wa.filterFunc) {
    AreaGuard guard;
    return wa.filterFunc();
  }
  if (wa.filterExpr && ExprSlots.EvaluateLogical) {
    AreaGuard guard;
    return ExprSlots.EvaluateLogical(wa.filterExpr);
  }
  return true;
}

bool WhileOn(const WorkArea& wa) { return wa.whileFunc || wa.whileExpr; }

// Reads record r into the buffer and the image. A number beyond the known
// count first refreshes it: another program may have appended the record.
bool ReadRecord(WorkArea& wa, int32_t r) {
  if (r > wa.table.recordCount) RefreshCount(wa);
  if (!GetDbfRecord(wa.table, r)) return false;
  BufferToImage(wa);
  return true;
}

// The end position after running off either end of the table from GoTop
// or GoBottom: blank image, both flags.
void RanOff(WorkArea& wa, bool indexed) {
  BlankImage(wa);
  // recordCount + 1 is the past-end position used throughout, as in GO and SKIP.
  wa.table.currentRecord = wa.table.recordCount + 1;
  wa.table.atBeginning = wa.table.atEnd = true;
  if (indexed) HookSync();
}

// GoTop (top) or GoBottom: the first visible record from that end.
void GoEnd(WorkArea& wa, bool top) {
  DbfControlBlock& t = wa.table;
  const bool indexed = Indexed();
  SemaphoreBracket reading(SemaphoreBracket::Read, indexed);
  // Callers return early on an empty table, so the unindexed start is always a real record.
  int32_t r = indexed ? (top ? HookTop() : HookBottom()) : (top ? 1 : t.recordCount);
  bool ok = true;
  bool off = false;
  if (indexed && r < 1) {
    off = true;  // the index holds no keys
    RanOff(wa, indexed);
  } else {
    ok = ReadRecord(wa, r);
  }
  // Once past the end the move stops there, whatever a filter says of the
  // blank image.
  while (ok && !off && ErrorCode == 0 && !Visible(wa)) {
    if (indexed) {
      r = top ? HookNext() : HookPrior();
      if (top ? HookEof() : HookBof()) off = true;
    } else {
      r = top ? r + 1 : r - 1;
    }
    // Unindexed, a step to 0 or past the count ends the move. For example, GoBottom with record 1
    // hidden steps to r = 0 and runs off.
    if (r < 1 || (!indexed && r > t.recordCount)) off = true;
    if (off)
      RanOff(wa, indexed);
    else
      ok = ReadRecord(wa, r);
  }
  if (indexed) {
    // Keys are stored only when the last read succeeded, and the bracket ends before related areas
    // move.
    if (ok) HookStoreKeys();
    reading.End();
  }
  if (ok) RunRelation();
}

std::string Num(int64_t v) { return std::to_string(v); }

// Takes the OS locks of a work area's lock bookkeeping again on a new
// handle (after ReopenTable gave up sole use).
void RetakeLocks(WorkArea& wa) {
  // No OS locks are held in non-shared mode or on an exclusive area, so there is nothing to take
  // again.
  if (!SharedMode || wa.exclusive) return;
  DbfControlBlock& t = wa.table;
  if (wa.lockState == lsAppend) platform::LockRegion(t.file, LockBase + 1, 1);
  for (const LockEntry& e : wa.lockList)
    platform::LockRegion(t.file, LockBase + RecordOffset(t, e.record), t.recordLength);
}

void UseImpl(const std::string& command, void* image, uint16_t imageSize, RecordHook readHook,
             RecordHook writeHook) {
  if (RefusedWhileBusy("USE")) return;
  if (CurrentArea < 1 || CurrentArea > WorkAreaSlots) {
    SetError(220, "Invalid workarea selected = [Select(" + Num(CurrentArea) + ")]");
    return;
  }
  // The area is closed before anything is checked. USE on an occupied area therefore empties it
  // even when the new open then fails, and an empty command only closes.
  CloseArea();
  ClearErrorCode();
  const std::string cmd = AllTrim(command);
  if (cmd.empty()) return;
  const std::string upper = Upper(cmd) + " ";
  if (upper.find("LINKED LIST") != std::string::npos || upper.find("VIRTUAL FILE") != std::string::npos) {
    SetError(1101, "[USE(" + cmd + ",<@Buffer>,<size>)]");
    return;
  }
  // The buffer and its size come together or not at all. For example, nullptr with size 100 gives
  // error 220.
  if ((image == nullptr) != (imageSize == 0)) {
    SetError(220, "Buffer is NIL or size is zero, attempting to open " + cmd + " [USE]");
    return;
  }

  // Option words are read without regard to case; the file name keeps the
  // caller's spelling (file names are case-sensitive here).
  std::string rest = cmd + " ";
  bool exclusive = TakeKeywordKeepCase(" EXCLUSIVE", rest);
  // TakeKeywordKeepCase trims, so a blank is added back for the " ALIAS " search. A command ending
  // in "ALIAS" then still matches and leaves an empty alias, which defaults to the file name.
  rest += " ";
  std::string alias;
  const std::string restUpper = Upper(rest);
  size_t at = restUpper.find(" ALIAS ");
  if (at != std::string::npos) {
    // The alias is upper-cased, cut to 64 characters and ended at the first blank. Everything from
    // " ALIAS" onward is dropped from the name, so "data\Cust alias c1" opens "data\Cust" as alias
    // C1.
    alias = TrimLeft(restUpper.substr(at + 7));
    if (alias.size() > 64) alias.resize(64);
    size_t blank = alias.find(' ');
    if (blank != std::string::npos) alias.resize(blank);
    // The offset comes from the upper-cased copy and is applied to `rest`, which relies on both
    // having the same length.
    rest.resize(at);
  }
  std::string name = DefaultExtension(AllTrim(rest), "DBF");
  const std::string full = platform::ExpandPath(name);
  if (alias.empty()) alias = Upper(SplitFileName(name).name);

  // The current area is skipped because it was already closed above. Both the expanded path and
  // platform::SameFile are used to detect the same file under another spelling.
  for (int i = 1; i <= WorkAreaSlots; ++i) {
    WorkArea* other = WorkAreas[i];
    if (!other || i == CurrentArea) continue;
    if (other->table.fileName == full || platform::SameFile(other->table.fileName, full)) {
      SetError(214, "File: " + full + " is already in use." + " [" + "USE" + "]");
      return;
    }
  }

  // A default exclusive mode forces exclusive use, and non-shared mode forces the compat mode and
  // exclusive use. An override other than -1 replaces only the mode, not the exclusive flag.
  if (DefaultOpenMode == OpenExclusiveReadWrite) exclusive = true;
  int mode = exclusive ? OpenExclusiveReadWrite : DefaultOpenMode;
  if (!SharedMode) {
    mode = OpenCompatReadWrite;
    exclusive = true;
  }
  if (OpenModeOverride != -1) mode = OpenModeOverride;

  auto wa = std::make_unique<WorkArea>();
  DbfControlBlock& t = wa->table;
  t.fileName = full;
  t.oemText = !AnsiTables;
  t.shared = !exclusive && SharedMode;
  // The global open mode is swapped only around OpenDbf and then restored.
  const int savedMode = CurrentFileMode;
  CurrentFileMode = mode;
  OpenDbf(t);
  CurrentFileMode = savedMode;
  // On failure the unique_ptr frees the new area and the slot stays empty.
  if (ErrorCode != 0 || !t.isOpen()) {
    if (t.isOpen()) CloseDbf(t);
    return;
  }

  const uint16_t need = ComputeImageSize(t);
  wa->imageSize = need;
  wa->imageOffsets.clear();
  // Offsets start at 1 after the deletion mark. For example, fields C(10) and L get offsets 1 and
  // 12, since the C field takes 11 bytes.
  uint32_t off = 1;
  for (const FieldDescriptor& f : t.fields) {
    wa->imageOffsets.push_back(static_cast<uint16_t>(off));
    off += FieldImageSize(f);
  }
  if (!image) {
    wa->ownImage.assign(need, 0);
    wa->image = wa->ownImage.data();
    wa->ownsImage = true;
  } else if (imageSize != need) {
    CloseDbf(t);
    SetError(266, "Database record/buffer size mismatch: " + cmd + " [USE()]" + "\n\r" + "Record Size=" + Num(need) +
                      ", Buffer Size=" + Num(imageSize));
    return;
  } else {
    wa->image = static_cast<uint8_t*>(image);
  }

  // Aliases are compared only after the open, so a clash has to close the table again.
  for (int i = 1; i <= WorkAreaSlots; ++i) {
    WorkArea* other = WorkAreas[i];
    if (other && i != CurrentArea && other->alias == alias) {
      CloseDbf(t);
      SetError(220, "Alias name \"" + alias + "\" already in use." + " [USE]");
      return;
    }
  }

  wa->alias = alias;
  wa->exclusive = exclusive;
  wa->number = CurrentArea;
  wa->serial = ++OpenSerialCounter;
  t.readHook = readHook;
  t.writeHook = writeHook;
  // From here the WorkAreas slot owns the area, and CloseArea deletes it.
  WorkArea* area = wa.release();
  WorkAreas[CurrentArea] = area;

  // The area must already be in its slot for GoTop's in-use check to find it. An empty table gets
  // a blank image with both flags set.
  if (area->table.recordCount < 1) {
    std::memset(area->image, 0, need);
    BlankImage(*area);
    area->table.atEnd = area->table.atBeginning = true;
  } else {
    GoTop();
  }
  area->swapImage.assign(need, 0);

  if (area->table.hasMemo && MemoSlots.linked && MemoSlots.Open) {
    bool opened;
    uint16_t code = 0;
    {
      // The memo unit opens with reporting off. Its code is saved before CloseArea, which may
      // record others, and then reported with the command, falling back to 220.
      ReportErrorsOff quiet;
      opened = MemoSlots.Open(StripExtension(area->table.fileName));
      code = ErrorCode;
      if (!opened) CloseArea();
    }
    if (!opened)
      SetError(code ? code : 220, "Problem with memo [USE(" + cmd + ",<@Buffer>," + Num(imageSize) + ")]");
  }
}

}  // namespace

// ------------------------------------------------------------ areas --

WorkArea* CurrentWorkArea() {
  return CurrentArea >= 1 && CurrentArea <= WorkAreaSlots ? WorkAreas[CurrentArea] : nullptr;
}

WorkArea* WorkAreaAt(int area) { return area >= 1 && area <= WorkAreaSlots ? WorkAreas[area] : nullptr; }

WorkArea* InUse(const char* operation) {
  if (RefusedWhileBusy(operation)) return nullptr;
  WorkArea* wa = CurrentWorkArea();
  // The caller gets nullptr together with error 215 recorded.
  if (!wa)
    SetError(215, std::string("No database in use [") + operation + "]  WorkArea = " + Num(CurrentArea));
  return wa;
}

void Select(int area) {
  if (RefusedWhileBusy("Select")) return;
  ClearErrorCode();
  // Select(0) picks the lowest-numbered empty area. For example, with areas 1 and 2 open, it
  // selects 3.
  if (area == 0) {
    for (int i = 1; i <= MaxWorkAreas; ++i) {
      if (!WorkAreas[i]) {
        CurrentArea = static_cast<uint8_t>(i);
        return;
      }
    }
    SetError(220, "No free workarea available [Select(0)]");
    return;
  }
  if (area < 0 || area > MaxWorkAreas) {
    SetError(220, "Invalid workarea selected = [Select(" + Num(area) + ")]");
    return;
  }
  // Selecting only sets the number; the area may be empty.
  CurrentArea = static_cast<uint8_t>(area);
}

void USE(const std::string& command, void* image, uint16_t imageSize) {
  UseImpl(command, image, imageSize, nullptr, nullptr);
}

void UseWithHooks(const std::string& command, void* image, uint16_t imageSize, RecordHook readHook,
                  RecordHook writeHook) {
  UseImpl(command, image, imageSize, readHook, writeHook);
}

void CloseArea() {
  if (RefusedWhileBusy("CloseArea")) return;
  WorkArea* wa = CurrentWorkArea();
  if (!wa) return;
  // Every slot, also when the controlling one was closed on its own.
  if (IndexHooks.CloseIndexes) IndexHooks.CloseIndexes();
  RefreshCount(*wa);
  Unlock();
  wa->swapImage.clear();
  wa->swapImage.shrink_to_fit();
  if (wa->table.hasMemo && MemoSlots.linked && MemoSlots.Close) MemoSlots.Close();
  ReleasePeekCache(wa->alias);
  // Compiled expressions are freed only while the expression unit provides Free, but the pointers
  // are cleared either way.
  if (ExprSlots.Free) {
    if (wa->filterExpr) ExprSlots.Free(wa->filterExpr);
    if (wa->whileExpr) ExprSlots.Free(wa->whileExpr);
  }
  wa->filterExpr = wa->whileExpr = nullptr;
  if (ExprSlots.ReleaseArea) ExprSlots.ReleaseArea(wa->number);
  CloseDbf(wa->table);
  // The slot is emptied before the delete. A caller-supplied image buffer is not freed; only
  // ownImage goes with the area.
  WorkAreas[CurrentArea] = nullptr;
  delete wa;
}

void CloseAllAreas() {
  if (RefusedWhileBusy("CloseAllAreas")) return;
  ClearErrorCode();
  // CloseArea returns at once on empty areas. CurrentArea ends on 1 whatever was selected before.
  for (int i = 1; i <= MaxWorkAreas; ++i) {
    CurrentArea = static_cast<uint8_t>(i);
    CloseArea();
  }
  CurrentArea = 1;
}

void RefreshCount(WorkArea& wa) {
  // An exclusive area keeps its count, since no other program can append to it.
  if (!wa.exclusive && wa.table.isOpen()) wa.table.recordCount = CountFromSize(wa.table);
}

// ------------------------------------------------------------ moves --

void GoTop() {
  ClearErrorCode();
  WorkArea* wa = InUse("GoTop");
  if (!wa || wa->table.recordCount < 1) return;
  GoEnd(*wa, true);
}

void GoBottom() {
  ClearErrorCode();
  WorkArea* wa = InUse("GoBottom");
  if (!wa) return;
  // Unlike GoTop, GoBottom refreshes the count first, so it reaches records appended elsewhere.
  RefreshCount(*wa);
  if (wa->table.recordCount < 1) return;
  GoEnd(*wa, false);
}

void GO(int32_t n) {
  ClearErrorCode();
  WorkArea* wa = InUse("GO()");
  if (!wa) return;
  DbfControlBlock& t = wa->table;
  // The file size is asked only for a number beyond the known count.
  if (n > t.recordCount) RefreshCount(*wa);
  auto message = [&] {
    return "Invalid record number = " + Num(n) + " " + "Database \"" + t.fileName + "\" [GO]";
  };
  if (t.recordCount < 1) {
    t.atEnd = t.atBeginning = true;
    BlankImage(*wa);
    SetError(212, message());
    return;
  }
  t.atEnd = t.atBeginning = false;
  // A valid number is read, and when indexed the index position is put on it. A number out of
  // range leaves the area past its end with error 212.
  if (n >= 1 && n <= t.recordCount) {
    const bool indexed = Indexed();
    SemaphoreBracket reading(SemaphoreBracket::Read, indexed);
    bool ok = ReadRecord(*wa, n);
    if (indexed) {
      if (ok) {
        HookSync();
        HookStoreKeys();
      }
      reading.End();
    }
    if (ok) RunRelation();
  } else {
    t.currentRecord = t.recordCount + 1;
    t.atEnd = true;
    SetError(212, message());
  }
}

void Dbf4RawGo(int32_t n) {
  ClearErrorCode();
  WorkArea* wa = CurrentWorkArea();
  if (!wa) return;
  DbfControlBlock& t = wa->table;
  // Beyond the known count the area moves past its end without refreshing the count and without an
  // error.
  if (n > t.recordCount) {
    t.currentRecord = t.recordCount + 1;
    t.atEnd = true;
    BlankImage(*wa);
    return;
  }
  if (n <= 0) {
    SetError(212, "Invalid record number = " + Num(n) + " [Dbf4RawGo]");
    return;
  }
  bool ok;
  {
    ReportErrorsOff quiet;
    ok = ReadRecord(*wa, n);
  }
  // The read's own error is recorded again with " [Dbf4RawGo]" appended to its message.
  if (!ok) SetError(ErrorCode, ErrorMessage + " [Dbf4RawGo]");
}

void GoRaw(int32_t n) {
  Dbf4RawGo(n);
  if (ErrorCode == 0) RunRelation();
}

void SKIP(int32_t n) {
  ClearErrorCode();
  WorkArea* wa = InUse("SKIP()");
  if (!wa) return;
  DbfControlBlock& t = wa->table;

  // SKIP(0) rereads the current record, picking up changes made by others, or blanks the image
  // when off the table. It then moves related areas.
  if (n == 0) {
    if (t.recordCount < 1 || t.currentRecord < 1 || t.currentRecord > t.recordCount) {
      BlankImage(*wa);
    } else if (!ReadRecord(*wa, t.currentRecord)) {
      return;
    }
    RunRelation();
    return;
  }
  // A forward skip at the end is an error, but a backward skip at the beginning silently does
  // nothing.
  if (n > 0 && t.atEnd) {
    SetError(212, "Database \"" + t.fileName + "\" is past EOF." + " [SKIP]");
    return;
  }
  if (t.recordCount < 1) {
    t.atEnd = t.atBeginning = true;
    SetError(212, "Database \"" + t.fileName + "\" is empty." + " [SKIP]");
    return;
  }
  if (n < 0 && t.atBeginning) return;

  t.atEnd = t.atBeginning = false;
  const bool indexed = Indexed();
  const bool whileOn = WhileOn(*wa);
  int32_t prev = t.currentRecord;
  // The past-end value here means that no visible record was seen going backward.
  int32_t lastVisible = t.recordCount + 1;
  SemaphoreBracket reading(SemaphoreBracket::Read, indexed);

  const bool backward = n < 0;
  int32_t counted = 0;
  bool boundary = false;
  bool inRange = true;
  do {
    int32_t c;
    if (backward) {
      // Backward skips note the last visible record before stepping, so the move can return there
      // when the WHILE range ends.
      if (Visible(*wa)) lastVisible = t.currentRecord;
      if (indexed) {
        c = HookPrior();
        // The index marks a boundary by answering the same record again.
        boundary = c == prev;
      } else {
        c = t.currentRecord - 1;
        if (c < 1) {
          boundary = true;
          c = 1;
        }
      }
    } else if (indexed) {
      c = HookNext();
      boundary = c == prev;
    } else {
      // Only the step past the known count asks the file for its size.
      c = t.currentRecord + 1;
      if (c > t.recordCount) RefreshCount(*wa);
      if (c > t.recordCount) {
        boundary = true;
        c = t.recordCount;
      }
    }
    if (!ReadRecord(*wa, c)) {
      reading.End();
      return;
    }
    // Only visible records count toward n. For example, SKIP(2) over one hidden record reads three
    // records.
    if (Visible(*wa)) counted += backward ? -1 : 1;
    if (whileOn) inRange = InWhileRange();
    prev = c;
  } while (counted != n && !boundary && inRange);

  // A forward boundary leaves the area past its end with a blank image. A backward boundary lands
  // on the first visible record with BOF set.
  if (boundary) {
    if (!backward) {
      t.currentRecord = t.recordCount + 1;
      t.atEnd = true;
      BlankImage(*wa);
      if (indexed) HookSync();
    } else {
      GoEnd(*wa, true);
      t.atBeginning = true;
      if (indexed) HookSetBof();
    }
  } else if (!inRange) {
    // Forward, the area stays on the record that failed the WHILE test, with EOF set. Backward, it
    // returns to the last visible record, or past the end if none was seen.
    if (!backward) {
      t.atEnd = true;
      if (indexed) HookSetEof();
    } else {
      if (lastVisible == t.recordCount + 1) {
        t.currentRecord = t.recordCount + 1;
        BlankImage(*wa);
      } else if (!ReadRecord(*wa, lastVisible)) {
        reading.End();
        return;
      }
      t.atBeginning = true;
      if (indexed) {
        HookSync();
        HookSetBof();
      }
    }
  }
  if (indexed) {
    reading.End();
    HookStoreKeys();
  }
  RunRelation();
}

bool dEOF() {
  WorkArea* wa = CurrentWorkArea();
  // No table in use reads as being at the end.
  if (!wa) return true;
  DbfControlBlock& t = wa->table;
  // The file's size is asked only when the position lies beyond the known
  // count (records appended by others may reach it): a scan that tests
  // dEOF on every record then costs one read per record. A count that
  // grew elsewhere never changes the answer.
  if (t.recordCount < t.currentRecord) {
    RefreshCount(*wa);
    if (t.recordCount < t.currentRecord) t.atEnd = true;
  }
  // When indexed, the answer comes from the index's flag instead of atEnd.
  if (Indexed()) return HookEof();
  return t.atEnd;
}

bool dBOF() {
  WorkArea* wa = CurrentWorkArea();
  if (!wa) return true;
  if (Indexed()) return HookBof();
  return wa->table.atBeginning;
}

int32_t RecCount() {
  WorkArea* wa = InUse("RecCount");
  if (!wa) return 0;
  // The file size is asked on every call, unless the area is exclusive.
  RefreshCount(*wa);
  return wa->table.recordCount;
}

int32_t RecNo() {
  WorkArea* wa = InUse("RecNo");
  return wa ? wa->table.currentRecord : 0;
}

uint16_t RecSize() {
  WorkArea* wa = InUse("RecSize");
  return wa ? wa->table.recordLength : 0;
}

std::string AliasName() {
  WorkArea* wa = CurrentWorkArea();
  return wa ? wa->alias : std::string();
}

std::string TableFileName() {
  WorkArea* wa = CurrentWorkArea();
  return wa ? wa->table.fileName : std::string();
}

bool IsVisible() {
  WorkArea* wa = InUse("IsVisible");
  return wa && Visible(*wa);
}

bool IsExclusive() {
  WorkArea* wa = CurrentWorkArea();
  // An empty area reads as exclusive.
  return wa ? wa->exclusive : true;
}

int ReopenTable(bool exclusive) {
  WorkArea* wa = InUse("ReopenTable");
  if (!wa) return 6;
  // Returns 6 without a table and 5 for a table opened exclusive by USE. Exclusive use taken here
  // can be given up again.
  if (wa->exclusive && !ReopenedExclusive) return 5;
  DbfControlBlock& t = wa->table;
  const int mode = exclusive ? OpenExclusiveReadWrite : DefaultOpenMode;
  const int oldMode = t.openMode;
  const int savedMode = CurrentFileMode;
  CurrentFileMode = mode;

  // The new handle is opened while the old one still holds the table, so
  // that a refusal leaves everything as it was. Our own old handle stands
  // in the way of a change of sharing; only then is it given up first, and
  // taken again in its old mode when the new open fails.
  platform::FileHandle h = platform::InvalidHandle;
  int rc = platform::OpenFile(t.fileName, mode, h);
  // On 32 the old handle is closed first and the open is tried again. If that retry fails, the
  // table is reopened in its old mode with its locks retaken, and the retry's code is returned.
  if (rc == 32) {
    platform::CloseFile(t.file);
    rc = platform::OpenFile(t.fileName, mode, h);
    if (rc != 0) {
      platform::FileHandle back = platform::InvalidHandle;
      if (platform::OpenFile(t.fileName, oldMode, back) == 0) {
        t.file = back;
        RetakeLocks(*wa);
      }
    }
  } else if (rc == 0) {
    // On first-try success the old handle is closed only after the new one is open.
    platform::CloseFile(t.file);
  }
  CurrentFileMode = savedMode;
  if (rc != 0) return rc;

  t.file = h;
  t.openMode = mode;
  wa->exclusive = exclusive;
  t.shared = !exclusive && SharedMode;
  // Remembers that exclusive use came from here, so a later ReopenTable passes the check above.
  ReopenedExclusive = exclusive;
  // The OS locks belonged to the old handle, so they are taken again on the new one.
  RetakeLocks(*wa);
  return 0;
}

}  // namespace qv
