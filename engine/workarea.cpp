// Work areas: opening and closing tables, the record image and its
// conversion to and from the file form, and the moves through a table.
#include "engine/workarea.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/scopes.h"

namespace qv {

namespace {

// ------------------------------------------------------- index hooks --
// Every call checks its slot: without the index engine moves follow
// record order and the upkeep calls do nothing.

int32_t HookTop() { return IndexHooks.Top ? IndexHooks.Top() : 0; }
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

// --------------------------------------------------------- image parts --

uint16_t FieldImageSize(const FieldDescriptor& f) {
  switch (f.type) {
    case 'C': return static_cast<uint16_t>(f.length + 1);
    case 'D': return 11;
    case 'N':
    case 'F': return f.decimals > 0 || WideInteger(f) ? 8 : 4;
    case 'L': return 1;
    case 'M': return 4;
    default: return 0;
  }
}

void StoreInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void StoreInt64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }
int64_t LoadInt64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
int32_t LoadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void StoreDouble(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
double LoadDouble(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// Blanks (and zero bytes, which some programs leave in empty fields) off
// both ends.
void TrimSpan(const char*& b, const char*& e) {
  while (b < e && (*b == ' ' || *b == '\0')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\0')) --e;
}

int32_t SaturateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A stored whole number; values beyond the 32-bit range saturate, a blank
// or unreadable text gives 0.
int32_t ParseInt32(const char* b, const char* e) {
  TrimSpan(b, e);
  if (b == e) return 0;
  const char* p = b;
  bool neg = false;
  if (*p == '-' || *p == '+') {
    neg = *p == '-';
    ++p;
  }
  const char* q = p;
  int64_t v = 0;
  bool big = false;
  while (q < e && *q >= '0' && *q <= '9') {
    if (!big) {
      v = v * 10 + (*q - '0');
      if (v > (int64_t(1) << 32)) big = true;
    }
    ++q;
  }
  if (q == e && q > p) {
    if (big) return neg ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    v = neg ? -v : v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  }
  // Decimals or an exponent in a whole-number field.
  double d;
  const char* end = nullptr;
  if (ParseDouble(b, e, d, &end) && end == e) return SaturateToInt32(d);
  return 0;
}

// A stored whole number of a wide field; values beyond the 64-bit range
// saturate, a blank or unreadable text gives 0.
int64_t ParseInt64(const char* b, const char* e) {
  TrimSpan(b, e);
  if (b == e) return 0;
  int64_t v = 0;
  const char* p = b + (*b == '+' ? 1 : 0);
  auto r = std::from_chars(p, e, v);
  if (r.ec == std::errc() && r.ptr == e) return v;
  double d;
  const char* end = nullptr;
  if (!ParseDouble(b, e, d, &end) || end != e || std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

double ParseNumber(const char* b, const char* e) {
  TrimSpan(b, e);
  if (b == e) return 0.0;
  double d;
  const char* end = nullptr;
  if (ParseDouble(b, e, d, &end) && end == e) return d;
  return 0.0;
}

// Right-aligns a number text in a field; a text longer than the field
// fills it with asterisks.
void PutNumberText(char* dst, size_t width, const char* text, size_t n) {
  if (!RightAlign(text, n, dst, width)) std::memset(dst, '*', width);
}

void FormatInt(char* dst, size_t width, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  PutNumberText(dst, width, buf, static_cast<size_t>(r.ptr - buf));
}

void FormatFixed(char* dst, size_t width, double v, int decimals) {
  char buf[512];
  size_t n = decimals <= 200 ? FixedText(v, decimals, buf, sizeof buf) : 0;
  if (n == 0) {
    std::memset(dst, '*', width);
    return;
  }
  PutNumberText(dst, width, buf, n);
}

// Stored YYYYMMDD to the image's date text in the current layout.
void StoredDateToImage(const char* stored, size_t length, uint8_t* slot) {
  char s[8];
  bool blank = true;
  for (size_t i = 0; i < 8; ++i) {
    char c = i < length ? stored[i] : ' ';
    if (c == '\0') c = ' ';
    if (c != ' ') blank = false;
    s[i] = c;
  }
  if (blank) std::memset(s, ' ', 8);
  const int code = DateFormatCode <= 8 ? DateFormatCode : 0;
  const char* year = CenturyOn ? s : s + 2;
  const size_t yl = CenturyOn ? 4 : 2;
  const char* month = s + 4;
  const char* day = s + 6;
  char* out = reinterpret_cast<char*>(slot + 1);
  size_t n = 0;
  auto put = [&](const char* p, size_t k) {
    std::memcpy(out + n, p, k);
    n += k;
  };
  auto sep = [&](char c) { out[n++] = c; };
  switch (code) {
    case 0: put(month, 2), sep('/'), put(day, 2), sep('/'), put(year, yl); break;
    case 1: put(year, yl), sep('.'), put(month, 2), sep('.'), put(day, 2); break;
    case 2: put(day, 2), sep('/'), put(month, 2), sep('/'), put(year, yl); break;
    case 3: put(day, 2), sep('-'), put(month, 2), sep('-'), put(year, yl); break;
    default: put(day, 2), sep('.'), put(month, 2), sep('.'), put(year, yl); break;
  }
  slot[0] = static_cast<uint8_t>(n);
  if (n < 10) std::memset(out + n, 0, 10 - n);
}

// The image's date text (length byte, at most 10 characters).
std::string DateSlotText(const uint8_t* slot) {
  size_t len = slot[0] > 10 ? 10 : slot[0];
  return std::string(reinterpret_cast<const char*>(slot + 1), len);
}

// The image's date text to the stored form; false when the text is not a
// possible date. Empty texts and blank pictures give eight blanks.
bool DateSlotToStored(const uint8_t* slot, char stored[8]) {
  size_t len = slot[0] > 10 ? 10 : slot[0];
  const char* t = reinterpret_cast<const char*>(slot + 1);
  bool blank = true;
  for (size_t i = 0; i < len; ++i) {
    char c = t[i];
    if (c != ' ' && c != '/' && c != '.' && c != '-' && c != '\0') {
      blank = false;
      break;
    }
  }
  if (blank) {
    std::memset(stored, ' ', 8);
    return true;
  }
  std::string text(t, len);
  if (!ValidateDateText(text)) return false;
  std::string s = TextToStored(text);
  if (s.size() != 8 || StoredToDayNumber(s) <= 0.0) return false;
  std::memcpy(stored, s.data(), 8);
  return true;
}

// ------------------------------------------------------------ moves --

// Restores the current work area after a filter or WHILE test ran.
struct AreaGuard {
  uint8_t saved = CurrentArea;
  ~AreaGuard() { CurrentArea = saved; }
};

bool Visible(WorkArea& wa) {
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
  wa.table.currentRecord = wa.table.recordCount + 1;
  wa.table.atBeginning = wa.table.atEnd = true;
  if (indexed) HookSync();
}

// GoTop (top) or GoBottom: the first visible record from that end.
void GoEnd(WorkArea& wa, bool top) {
  DbfControlBlock& t = wa.table;
  const bool indexed = Indexed();
  SemaphoreBracket reading(SemaphoreBracket::Read, indexed);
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
    if (r < 1 || (!indexed && r > t.recordCount)) off = true;
    if (off)
      RanOff(wa, indexed);
    else
      ok = ReadRecord(wa, r);
  }
  if (indexed) {
    if (ok) HookStoreKeys();
    reading.End();
  }
  if (ok) RunRelation();
}

std::string Num(int64_t v) { return std::to_string(v); }

// Takes the OS locks of a work area's lock bookkeeping again on a new
// handle (after ReopenTable gave up sole use).
void RetakeLocks(WorkArea& wa) {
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
  CloseArea();
  ClearErrorCode();
  const std::string cmd = AllTrim(command);
  if (cmd.empty()) return;
  const std::string upper = Upper(cmd) + " ";
  if (upper.find("LINKED LIST") != std::string::npos || upper.find("VIRTUAL FILE") != std::string::npos) {
    SetError(1101, "[USE(" + cmd + ",<@Buffer>,<size>)]");
    return;
  }
  if ((image == nullptr) != (imageSize == 0)) {
    SetError(220, "Buffer is NIL or size is zero, attempting to open " + cmd + " [USE]");
    return;
  }

  // Option words are read without regard to case; the file name keeps the
  // caller's spelling (file names are case-sensitive here).
  std::string rest = cmd + " ";
  bool exclusive = TakeKeywordKeepCase(" EXCLUSIVE", rest);
  rest += " ";
  std::string alias;
  const std::string restUpper = Upper(rest);
  size_t at = restUpper.find(" ALIAS ");
  if (at != std::string::npos) {
    alias = TrimLeft(restUpper.substr(at + 7));
    if (alias.size() > 64) alias.resize(64);
    size_t blank = alias.find(' ');
    if (blank != std::string::npos) alias.resize(blank);
    rest.resize(at);
  }
  std::string name = DefaultExtension(AllTrim(rest), "DBF");
  const std::string full = platform::ExpandPath(name);
  if (alias.empty()) alias = Upper(SplitFileName(name).name);

  for (int i = 1; i <= WorkAreaSlots; ++i) {
    WorkArea* other = WorkAreas[i];
    if (!other || i == CurrentArea) continue;
    if (other->table.fileName == full || platform::SameFile(other->table.fileName, full)) {
      SetError(214, "File: " + full + " is already in use." + " [" + "USE" + "]");
      return;
    }
  }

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
  const int savedMode = CurrentFileMode;
  CurrentFileMode = mode;
  OpenDbf(t);
  CurrentFileMode = savedMode;
  if (ErrorCode != 0 || !t.isOpen()) {
    if (t.isOpen()) CloseDbf(t);
    return;
  }

  const uint16_t need = ComputeImageSize(t);
  wa->imageSize = need;
  wa->imageOffsets.clear();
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
  WorkArea* area = wa.release();
  WorkAreas[CurrentArea] = area;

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

WorkArea* InUse(const char* operation) {
  if (RefusedWhileBusy(operation)) return nullptr;
  WorkArea* wa = CurrentWorkArea();
  if (!wa)
    SetError(215, std::string("No database in use [") + operation + "]  WorkArea = " + Num(CurrentArea));
  return wa;
}

void Select(int area) {
  if (RefusedWhileBusy("Select")) return;
  ClearErrorCode();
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
  if (ExprSlots.Free) {
    if (wa->filterExpr) ExprSlots.Free(wa->filterExpr);
    if (wa->whileExpr) ExprSlots.Free(wa->whileExpr);
  }
  wa->filterExpr = wa->whileExpr = nullptr;
  if (ExprSlots.ReleaseArea) ExprSlots.ReleaseArea(wa->number);
  CloseDbf(wa->table);
  WorkAreas[CurrentArea] = nullptr;
  delete wa;
}

void CloseAllAreas() {
  if (RefusedWhileBusy("CloseAllAreas")) return;
  ClearErrorCode();
  for (int i = 1; i <= MaxWorkAreas; ++i) {
    CurrentArea = static_cast<uint8_t>(i);
    CloseArea();
  }
  CurrentArea = 1;
}

// ------------------------------------------------------------ image --

uint16_t ComputeImageSize(const DbfControlBlock& table) {
  uint32_t size = 1;
  for (const FieldDescriptor& f : table.fields) size += FieldImageSize(f);
  return static_cast<uint16_t>(size);
}

void BufferToImage(WorkArea& wa) {
  DbfControlBlock& t = wa.table;
  if (!wa.image || t.recordBuffer.size() < t.recordLength) return;
  const char* rec = t.recordBuffer.data();
  uint8_t* img = wa.image;
  img[0] = rec[0] == '*';
  const size_t n = t.fields.size();
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& f = t.fields[i];
    const char* s = rec + f.offset;
    uint8_t* p = img + wa.imageOffsets[i];
    switch (f.type) {
      case 'C':
        p[0] = f.length;
        std::memcpy(p + 1, s, f.length);
        break;
      case 'D': StoredDateToImage(s, f.length, p); break;
      case 'N':
      case 'F':
        if (f.decimals > 0)
          StoreDouble(p, ParseNumber(s, s + f.length));
        else if (WideInteger(f))
          StoreInt64(p, ParseInt64(s, s + f.length));
        else
          StoreInt32(p, ParseInt32(s, s + f.length));
        break;
      case 'L': p[0] = s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y'; break;
      case 'M': StoreInt32(p, ParseInt32(s, s + f.length)); break;
      default: break;
    }
  }
  wa.readRecord.assign(rec, rec + t.recordLength);
  wa.readImage.assign(img, img + wa.imageSize);
}

bool ImageToBuffer(WorkArea& wa, const char* routine) {
  DbfControlBlock& t = wa.table;
  if (!wa.image || t.recordBuffer.size() < t.recordLength) return false;
  const uint8_t* img = wa.image;
  const bool haveRead = wa.readImage.size() == wa.imageSize && wa.readRecord.size() == t.recordLength;
  auto unchanged = [&](size_t off, size_t n) {
    return haveRead && std::memcmp(img + off, wa.readImage.data() + off, n) == 0;
  };
  const size_t n = t.fields.size();

  // Every changed date is checked before anything is converted, so that a
  // refused write leaves the record buffer as it was.
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& f = t.fields[i];
    if (f.type != 'D' || unchanged(wa.imageOffsets[i], 11)) continue;
    char stored[8];
    if (!DateSlotToStored(img + wa.imageOffsets[i], stored)) {
      SetError(220, "Invalid date \"" + DateSlotText(img + wa.imageOffsets[i]) + "\" in field " + f.name + " of " +
                        t.fileName + " [" + routine + "]");
      return false;
    }
  }

  char* rec = t.recordBuffer.data();
  rec[0] = img[0] ? '*' : ' ';
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& f = t.fields[i];
    const uint16_t off = wa.imageOffsets[i];
    const uint8_t* p = img + off;
    char* d = rec + f.offset;
    // A field the caller did not touch keeps its stored text: values the
    // image cannot hold exactly survive a rewrite of another field.
    if (unchanged(off, FieldImageSize(f))) {
      std::memcpy(d, wa.readRecord.data() + f.offset, f.length);
      continue;
    }
    switch (f.type) {
      case 'C': {
        size_t len = p[0] < f.length ? p[0] : f.length;
        std::memcpy(d, p + 1, len);
        std::memset(d + len, ' ', f.length - len);
        break;
      }
      case 'D': {
        char stored[8];
        DateSlotToStored(p, stored);
        size_t len = f.length < 8 ? f.length : 8;
        std::memcpy(d, stored, len);
        if (f.length > 8) std::memset(d + 8, ' ', f.length - 8);
        break;
      }
      case 'N':
      case 'F':
        if (f.decimals > 0)
          FormatFixed(d, f.length, LoadDouble(p), f.decimals);
        else if (WideInteger(f))
          FormatInt(d, f.length, LoadInt64(p));
        else
          FormatInt(d, f.length, LoadInt32(p));
        break;
      case 'L': d[0] = p[0] ? 'T' : 'F'; break;
      case 'M': {
        // No memo is a blank field, as other dBASE programs write and expect.
        int32_t block = LoadInt32(p);
        if (block == 0)
          std::memset(d, ' ', f.length);
        else
          FormatInt(d, f.length, block);
        break;
      }
      default: break;
    }
  }
  return true;
}

void BlankImage(WorkArea& wa) {
  DbfControlBlock& t = wa.table;
  uint8_t* img = wa.image;
  if (!img) return;
  img[0] = 0;
  std::string picture;
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const FieldDescriptor& f = t.fields[i];
    uint8_t* p = img + wa.imageOffsets[i];
    switch (f.type) {
      case 'C':
        p[0] = f.length;
        std::memset(p + 1, ' ', f.length);
        break;
      case 'D':
        if (picture.empty()) picture = BlankDatePicture();
        p[0] = static_cast<uint8_t>(picture.size());
        std::memset(p + 1, 0, 10);
        std::memcpy(p + 1, picture.data(), picture.size() < 10 ? picture.size() : 10);
        break;
      case 'N':
      case 'F':
        if (f.decimals > 0)
          StoreDouble(p, 0.0);
        else if (WideInteger(f))
          StoreInt64(p, 0);
        else
          StoreInt32(p, 0);
        break;
      case 'L': p[0] = 0; break;
      case 'M': StoreInt32(p, 0); break;
      default: break;
    }
  }
  // The blank image does not stand for a stored record.
  wa.readImage.clear();
  wa.readRecord.clear();
}

void RefreshCount(WorkArea& wa) {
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
  RefreshCount(*wa);
  if (wa->table.recordCount < 1) return;
  GoEnd(*wa, false);
}

void GO(int32_t n) {
  ClearErrorCode();
  WorkArea* wa = InUse("GO()");
  if (!wa) return;
  DbfControlBlock& t = wa->table;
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

  if (n == 0) {
    if (t.recordCount < 1 || t.currentRecord < 1 || t.currentRecord > t.recordCount) {
      BlankImage(*wa);
    } else if (!ReadRecord(*wa, t.currentRecord)) {
      return;
    }
    RunRelation();
    return;
  }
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
  int32_t lastVisible = t.recordCount + 1;
  SemaphoreBracket reading(SemaphoreBracket::Read, indexed);

  const bool backward = n < 0;
  int32_t counted = 0;
  bool boundary = false;
  bool inRange = true;
  do {
    int32_t c;
    if (backward) {
      if (Visible(*wa)) lastVisible = t.currentRecord;
      if (indexed) {
        c = HookPrior();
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
    if (Visible(*wa)) counted += backward ? -1 : 1;
    if (whileOn) inRange = InWhileRange();
    prev = c;
  } while (counted != n && !boundary && inRange);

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
  return wa ? wa->exclusive : true;
}

int ReopenTable(bool exclusive) {
  WorkArea* wa = InUse("ReopenTable");
  if (!wa) return 6;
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
    platform::CloseFile(t.file);
  }
  CurrentFileMode = savedMode;
  if (rc != 0) return rc;

  t.file = h;
  t.openMode = mode;
  wa->exclusive = exclusive;
  t.shared = !exclusive && SharedMode;
  ReopenedExclusive = exclusive;
  RetakeLocks(*wa);
  return 0;
}

}  // namespace qv
