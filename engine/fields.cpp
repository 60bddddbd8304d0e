// Field access and record modification: the field catalogue, the typed
// view of the record image, Replace, Append, DeleteRec, RecallRec, and
// Peek and Poke directly on the file.
#include "engine/fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dates.h"
#include "engine/hooks.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/record_image.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/scopes.h"
#include "engine/state.h"
#include "engine/workarea.h"

namespace qv {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }


// The descriptor of field n, or nullptr after recording 220 for a number
// outside 1..field count.
const FieldDescriptor* FieldAt(WorkArea& wa, int n, const char* operation) {
  // Fields are numbered from 1, so field n is fields[n - 1].
  if (n < 1 || n > wa.table.fieldCount) {
    SetError(220, std::string("Invalid field number. [") + operation + "(" + Num(n) + ")]");
    return nullptr;
  }
  return &wa.table.fields[static_cast<size_t>(n - 1)];
}

// The image bytes of field n of the current work area, checking its type.
uint8_t* TypedField(int n, const char* operation, const char* types, const FieldDescriptor** fd) {
  // types lists the accepted letters, such as "CD". The pointer is into the work area's image at
  // imageOffsets[n - 1], not at the descriptor's file offset, and fd is set only on success.
  WorkArea* wa = InUse(operation);
  if (!wa) return nullptr;
  const FieldDescriptor* f = FieldAt(*wa, n, operation);
  if (!f) return nullptr;
  if (!std::strchr(types, f->type)) {
    SetError(220, "Field " + f->name + " is of type " + std::string(1, f->type) + " [" + operation + "(" + Num(n) +
                      ")]");
    return nullptr;
  }
  if (fd) *fd = f;
  return wa->image + wa->imageOffsets[static_cast<size_t>(n - 1)];
}

// A record counts as locked when the area is exclusive or holds its lock.
bool RecordLocked(WorkArea& wa, int32_t r) {
  // An exclusive area counts every record as locked; otherwise the record needs its own entry in
  // the lock list.
  if (wa.exclusive) return true;
  for (const LockEntry& e : wa.lockList)
    if (e.record == r) return true;
  return false;
}

bool CacheHolds(const WorkArea& wa, int32_t r) {
  // The cache matches only the same alias and serial, over records first to first + count - 1:
  // with first 10 and count 5, records 10 to 14.
  return !PeekCache.empty() && PeekCacheAlias == wa.alias && PeekCacheSerial == wa.serial && r >= PeekCacheFirst &&
         r < PeekCacheFirst + PeekCacheCount;
}

// After a write of record r: the cached copy is read again from the file
// (the cache holds the bytes as stored).
void RefreshCachedRecord(WorkArea& wa, int32_t r) {
  // The whole record is read again into its slot, and a failed or short read drops the entire
  // cache, so the cache never serves stale bytes.
  if (!CacheHolds(wa, r)) return;
  const DbfControlBlock& t = wa.table;
  char* dst = PeekCache.data() + static_cast<size_t>(r - PeekCacheFirst) * t.recordLength;
  size_t got = 0;
  if (platform::ReadAt(t.file, RecordOffset(t, r), dst, t.recordLength, got) != 0 || got < t.recordLength)
    ReleasePeekCache(wa.alias);
}

}  // namespace

// ------------------------------------------------------ field catalogue --

uint8_t FieldCount() {
  WorkArea* wa = InUse("FieldCount");
  // With no table in use the count is 0; InUse has already recorded the error.
  return wa ? wa->table.fieldCount : 0;
}

std::string Field(int n) {
  WorkArea* wa = InUse("Field");
  if (!wa) return "";
  const FieldDescriptor* f = FieldAt(*wa, n, "Field");
  return f ? f->name : "";
}

int FieldNo(const std::string& name) {
  WorkArea* wa = InUse("FieldNo");
  if (!wa) return 0;
  // Only the first ten characters count; blanks after them are dropped,
  // leading blanks are not.
  std::string key = Upper(TrimRight(TrimRight(name).substr(0, 10)));
  for (size_t i = 0; i < wa->table.fields.size(); ++i)
    if (wa->table.fields[i].name == key) return static_cast<int>(i + 1);
  return 0;
}

char FieldType(int n) {
  WorkArea* wa = InUse("FieldType()");
  if (!wa) return ' ';
  const FieldDescriptor* f = FieldAt(*wa, n, "FieldType");
  return f ? f->type : ' ';
}

uint8_t FieldLen(int n) {
  WorkArea* wa = InUse("FieldLen()");
  if (!wa) return 0;
  const FieldDescriptor* f = FieldAt(*wa, n, "FieldLen");
  if (!f) return 0;
  // A date field reports its text width (10 with the century shown, 8 without) rather than its
  // stored length.
  if (f->type == 'D') return CenturyOn ? 10 : 8;
  return f->length;
}

uint8_t FieldDec(int n) {
  WorkArea* wa = InUse("FieldDec()");
  if (!wa) return 0;
  const FieldDescriptor* f = FieldAt(*wa, n, "FieldDec");
  return f ? f->decimals : 0;
}

uint8_t* FieldAddress(int n) {
  WorkArea* wa = InUse("FieldAddress()");
  if (!wa) return nullptr;
  // Field 0 gives the start of the image, which holds the deletion flag.
  if (n == 0) return wa->image;
  if (!FieldAt(*wa, n, "FieldAddress")) return nullptr;
  return wa->image + wa->imageOffsets[static_cast<size_t>(n - 1)];
}

bool Deleted() {
  WorkArea* wa = InUse("Deleted()");
  // Any nonzero flag byte in the image counts as deleted; with no table in use the result is
  // false.
  return wa && wa->image[0] != 0;
}

// ------------------------------------------------------ record changes --

void ClearRecord() {
  ClearErrorCode();
  WorkArea* wa = InUse("ClearRecord");
  if (wa) BlankImage(*wa);
}

void Replace() {
  ClearErrorCode();
  WorkArea* wa = InUse("REPLACE");
  if (!wa) return;
  DbfControlBlock& t = wa->table;
  const int32_t r = t.currentRecord;
  // Only a record from 1 to the count that is also locked may be replaced.
  if (r < 1) {
    SetError(212, "Database \"" + t.fileName + "\" is empty." + " [REPLACE]");
    return;
  }
  if (r > t.recordCount) {
    SetError(212, "Database \"" + t.fileName + "\" is at EOF." + " [REPLACE]");
    return;
  }
  if (!RecordLocked(*wa, r)) {
    SetError(1200, "Record #" + Num(r) + " in " + t.fileName + " [REPLACE]");
    return;
  }

  const bool updateIndexes = UpdateIndexOnReplace && Indexed();
  // The semaphore is taken for writing only when indexes are to be updated, and each exit below
  // ends it before returning.
  SemaphoreBracket writing(SemaphoreBracket::Write, updateIndexes);
  std::vector<char> stored;  // the record as it was, for an undo
  if (updateIndexes) {
    // The indexes learn the keys of the record as it is stored now.
    std::memcpy(wa->swapImage.data(), wa->image, wa->imageSize);
    if (!GetDbfRecord(t, r)) {
      writing.End();
      return;
    }
    stored = t.recordBuffer;
    const std::vector<uint8_t> setFields = wa->setFields;
    BufferToImage(*wa);
    wa->setFields = setFields;
    if (IndexHooks.SyncAll)
      IndexHooks.SyncAll();
    else if (IndexHooks.Sync)
      IndexHooks.Sync();
    if (IndexHooks.StoreKeys) IndexHooks.StoreKeys();
    // The caller's image is restored whether or not the hooks succeeded.
    std::memcpy(wa->image, wa->swapImage.data(), wa->imageSize);
    if (ErrorCode != 0) {
      // The indexes could not be put on the record as stored: writing it
      // now would leave them with a key they cannot find again.
      writing.End();
      return;
    }
  }

  // The image is reloaded from the buffer only after a successful write, so it shows the record as
  // stored.
  bool ok = ImageToBuffer(*wa, "REPLACE") && PutDbfRecord(t, r);
  if (ok) {
    BufferToImage(*wa);
    RefreshCachedRecord(*wa, r);
  }
  if (updateIndexes) {
    // When the indexes stayed as they were, so does the record.
    auto undo = [&] {
      const uint16_t code = ErrorCode;
      const std::string message = ErrorMessage;
      t.recordBuffer = stored;
      bool back;
      {
        ReportErrorsOff quiet;
        back = PutDbfRecord(t, r);
      }
      if (back) {
        BufferToImage(*wa);
        RefreshCachedRecord(*wa, r);
        RecordError(code, message);
      }
    };
    if (ok && IndexHooks.CompareKeys) {
      // If CompareKeys throws, the record is undone first and the exception then passes on.
      try {
        IndexHooks.CompareKeys();
      } catch (...) {
        undo();
        throw;
      }
      if (ErrorCode != 0) {
        ok = false;
        undo();
      }
    }
    writing.End();
  }
  // Related areas follow only a replace that stayed in place.
  if (ok) RunRelation();
}

void Append() {
  ClearErrorCode();
  WorkArea* wa = InUse("APPEND");
  if (!wa) return;
  DbfControlBlock& t = wa->table;
  // In shared mode, a non-exclusive area must hold the append lock before it can append.
  if (!wa->exclusive && SharedMode && wa->lockState != lsAppend) {
    SetError(5, "File must be locked to append: " + t.fileName + " [APPEND]");
    return;
  }
  // Under the append lock the file's size is the truth: records other
  // programs added are never overwritten. It is read once per hold of the
  // lock while this program's appends succeed.
  if (!t.appendLocked || !t.countKnown) RefreshCount(*wa);
  // countKnown is cleared before any step that can fail, and it is set again only at the end of a
  // successful append.
  t.countKnown = false;
  if (!ImageToBuffer(*wa, "APPEND")) return;

  const bool indexed = Indexed();
  SemaphoreBracket writing(SemaphoreBracket::Write, indexed);
  // The new keys are checked before anything is written; if they are refused, the table stays
  // untouched.
  if (indexed && IndexHooks.CheckNewKeys && !IndexHooks.CheckNewKeys()) {
    writing.End();
    return;
  }
  // The current record is kept so that an undone append can return to it, limited to the count
  // left.
  const int32_t before = t.currentRecord;
  bool ok = AppendDbfRecord(t);
  if (ok) BufferToImage(*wa);
  if (indexed) {
    if (ok) {
      // When the indexes took nothing, the record goes again, so that it
      // is never in the table without its keys.
      auto undo = [&] {
        const uint16_t code = ErrorCode;
        const std::string message = ErrorMessage;
        // If the record cannot be taken back, error 254 is recorded quietly, because the record is
        // now in the table without keys.
        if (!RemoveLastRecord(t)) {
          ReportErrorsOff quiet;
          SetError(254, "Record " + Num(t.recordCount) + " of " + t.fileName + " has no index keys [APPEND]");
        } else {
          RecordError(code, message);
          t.currentRecord = before <= t.recordCount ? before : t.recordCount;
        }
      };
      try {
        if (IndexHooks.AppendNewKey) IndexHooks.AppendNewKey();
      } catch (...) {
        undo();
        throw;
      }
      if (ErrorCode != 0) {
        ok = false;
        undo();
      } else if (IndexHooks.StoreKeys) {
        IndexHooks.StoreKeys();
      }
    }
    writing.End();
  }
  if (!ok) return;
  // The count stays known only while the append lock is held and no write has failed, which lets
  // the next append skip RefreshCount.
  t.countKnown = t.appendLocked && !t.writeFailed;
  t.atBeginning = t.atEnd = false;
  RunRelation();
}

namespace {

// DeleteRec and RecallRec: the deletion flag alone is written.
void SetDeletionFlag(bool deleted) {
  const char* routine = deleted ? "DeleteRec" : "RecallRec";
  ClearErrorCode();
  WorkArea* wa = InUse(routine);
  if (!wa) return;
  DbfControlBlock& t = wa->table;
  const int32_t r = t.currentRecord;
  // The lock is checked before the range, so a table at record 0 reports that the record is not
  // locked rather than at EOF.
  if (!RecordLocked(*wa, r)) {
    if (deleted)
      SetError(1200, t.fileName + " " + "Record not locked " + "[DeleteRec]");
    else
      SetError(1200, "Record not locked [RecallRec]");
    return;
  }
  // Only a recall recounts, so a record that another program appended can be recalled.
  if (!deleted) RefreshCount(*wa);
  if (r < 1 || r > t.recordCount) {
    SetError(1103, t.fileName + " at EOF [" + routine + "]");
    return;
  }
  wa->image[0] = deleted ? DeletedMarkOn : DeletedMarkOff;
  // The image keeps the engine's mark and the buffer keeps the file's flag ('*' or blank); only
  // that buffer byte is written.
  t.recordBuffer[0] = deleted ? '*' : ' ';
  if (WriteDeletionFlag(t, r)) RefreshCachedRecord(*wa, r);
}

}  // namespace

void DeleteRec() { SetDeletionFlag(true); }

void RecallRec() { SetDeletionFlag(false); }

// ---------------------------------------------------------- Peek, Poke --

void ReleasePeekCache(const std::string& alias) {
  // The cache is cleared when it belongs to alias; when it is already empty, only its bookkeeping
  // is reset.
  if (PeekCacheAlias != alias && !PeekCache.empty()) return;
  PeekCache.clear();
  PeekCache.shrink_to_fit();
  PeekCacheAlias.clear();
  PeekCacheSerial = 0;
  PeekCacheFirst = 0;
  PeekCacheCount = 0;
}

std::string Peek(int field, int32_t record) {
  WorkArea* wa = InUse("Peek");
  if (!wa) return "";
  DbfControlBlock& t = wa->table;
  // Out-of-range arguments return an empty string without recording an error. Field 0 is the
  // deletion flag byte.
  if (record < 1 || record > t.recordCount || field < 0 || field > t.fieldCount) return "";
  const size_t offset = field == 0 ? 0 : t.fields[static_cast<size_t>(field - 1)].offset;
  const size_t length = field == 0 ? 1 : t.fields[static_cast<size_t>(field - 1)].length;
  auto failure = [&](int rc) {
    SetError(static_cast<uint16_t>(rc ? rc : 100),
             "DBF: " + t.fileName + " [Peek(" + Num(field) + "," + Num(record) + ")]");
    return std::string();
  };

  // A cache left by another area, or by another serial of this one, is dropped before use.
  if (!PeekCache.empty() && (PeekCacheAlias != wa->alias || PeekCacheSerial != wa->serial))
    ReleasePeekCache(PeekCacheAlias);

  // With no cache size set, each call reads the field's stored bytes straight from the file, with
  // no code-page conversion.
  if (PeekCacheSize <= 0) {
    std::string out(length, ' ');
    size_t got = 0;
    int rc = platform::ReadAt(t.file, RecordOffset(t, record) + offset, out.data(), length, got);
    if (rc != 0 || got < length) return failure(rc);
    return out;
  }

  if (!CacheHolds(*wa, record)) {
    if (PeekCache.empty()) {
      // The cache is sized only when it is empty. Example: PeekCacheSize 8192, record length 100
      // and 50 records give 81 records, clamped to 50, so 5000 bytes.
      int64_t bytes = std::min<int64_t>({PeekCacheSize, MemAvail() / 2, 65520});
      int64_t records = bytes / t.recordLength;
      records = std::clamp<int64_t>(records, 1, std::max<int32_t>(t.recordCount, 1));
      PeekCache.assign(static_cast<size_t>(records) * t.recordLength, 0);
    }
    size_t got = 0;
    // The cache is filled from record onward; a short read near the end of the file is accepted as
    // long as one whole record arrived.
    int rc = platform::ReadAt(t.file, RecordOffset(t, record), PeekCache.data(), PeekCache.size(), got);
    const int32_t whole = static_cast<int32_t>(got / t.recordLength);
    if (rc != 0 || whole < 1) {
      ReleasePeekCache(PeekCacheAlias);
      return failure(rc);
    }
    PeekCacheAlias = wa->alias;
    PeekCacheSerial = wa->serial;
    PeekCacheFirst = record;
    // Records beyond the count (a stray end byte, another program's
    // append in progress) are not taken from the cache.
    PeekCacheCount = std::min<int32_t>(whole, t.recordCount - record + 1);
  }
  const char* src = PeekCache.data() + static_cast<size_t>(record - PeekCacheFirst) * t.recordLength + offset;
  return std::string(src, length);
}

void Poke(const std::string& text, int field, int32_t record) {
  WorkArea* wa = InUse("Poke");
  if (!wa) return;
  DbfControlBlock& t = wa->table;
  std::string where = "[Poke(" + text + "," + Num(field) + "," + Num(record) + ")]";
  if (where.size() > 100) where.resize(100);
  // The exclusive case is also covered by RecordLocked, but a shared area holding only the append
  // lock may not poke.
  const bool allowed =
      !SharedMode || wa->exclusive || (RecordLocked(*wa, record) && wa->lockState != lsAppend);
  if (!allowed) {
    SetError(1200, "Record not locked " + where);
    return;
  }
  // Out-of-range arguments are ignored silently. Text longer than the field is cut to the field's
  // width; shorter text overwrites only its own bytes, and empty text writes nothing.
  if (record < 1 || record > t.recordCount || field < 0 || field > t.fieldCount) return;
  const size_t offset = field == 0 ? 0 : t.fields[static_cast<size_t>(field - 1)].offset;
  const size_t length = field == 0 ? 1 : t.fields[static_cast<size_t>(field - 1)].length;
  const size_t n = std::min(text.size(), length);
  if (n == 0) return;
  size_t done = 0;
  int rc = platform::WriteAt(t.file, RecordOffset(t, record) + offset, text.data(), n, done);
  if (rc == 0 && done < n) rc = 101;
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), where);
    return;
  }
  // Marking the table rewritten makes the close stamp the header date; a cached copy is patched in
  // place with the same bytes.
  if (t.state != dsAppended) t.state = dsRewritten;
  if (CacheHolds(*wa, record))
    std::memcpy(PeekCache.data() + static_cast<size_t>(record - PeekCacheFirst) * t.recordLength + offset,
                text.data(), n);
}

// ------------------------------------------------- typed image access --

void NoteFieldSet(int n, uint8_t how) {
  // setFields is sized to the field count the first time a field is marked. SetBlank marks with 2
  // and the other setters mark with 1.
  WorkArea* wa = CurrentArea >= 1 && CurrentArea <= WorkAreaSlots ? WorkAreas[CurrentArea] : nullptr;
  if (!wa || n < 1 || n > static_cast<int>(wa->table.fields.size())) return;
  if (wa->setFields.size() != wa->table.fields.size()) wa->setFields.assign(wa->table.fields.size(), 0);
  wa->setFields[static_cast<size_t>(n - 1)] = how;
}

void MarkFieldSet(int n) { NoteFieldSet(n, 1); }

void SetBlank(int n) {
  const FieldDescriptor* f = nullptr;
  uint8_t* p = TypedField(n, "SetBlank", "CDNFLM", &f);
  if (!p) return;
  switch (f->type) {
    case 'C': SetString(n, ""); break;
    case 'D': {
      const std::string picture = BlankDatePicture();
      // A blank date holds the blank picture, at most 10 bytes, zero-filled, with its length in
      // byte 0.
      std::memset(p + 1, 0, 10);
      std::memcpy(p + 1, picture.data(), std::min<size_t>(picture.size(), 10));
      p[0] = static_cast<uint8_t>(std::min<size_t>(picture.size(), 10));
      break;
    }
    case 'N':
    case 'F': SetNumber(n, 0.0); break;
    case 'L': SetLogical(n, false); break;
    case 'M': SetMemoRef(n, 0); break;
    default: break;
  }
  // The setter called above marked the field 1; this overwrites the mark with 2.
  NoteFieldSet(n, 2);
}

std::string GetString(int n) {
  const FieldDescriptor* f = nullptr;
  uint8_t* p = TypedField(n, "GetString", "CD", &f);
  if (!p) return "";
  size_t len = p[0];
  // Byte 0 holds the length, capped at 10 for a date and at the field width for text.
  size_t room = f->type == 'D' ? 10 : f->length;
  return std::string(reinterpret_cast<const char*>(p + 1), std::min(len, room));
}

void SetString(int n, const std::string& value) {
  const FieldDescriptor* f = nullptr;
  uint8_t* p = TypedField(n, "SetString", "CD", &f);
  if (!p) return;
  if (f->type == 'C') {
    // The image keeps the field's full width, as a read leaves it.
    size_t len = std::min<size_t>(value.size(), f->length);
    std::memcpy(p + 1, value.data(), len);
    // Text is padded with blanks to the full width, and byte 0 always holds the field length.
    std::memset(p + 1 + len, ' ', f->length - len);
    p[0] = f->length;
  } else {
    size_t len = std::min<size_t>(value.size(), 10);
    std::memset(p + 1, 0, 10);
    std::memcpy(p + 1, value.data(), len);
    p[0] = static_cast<uint8_t>(len);
  }
  NoteFieldSet(n, 1);
}

double GetNumber(int n) {
  const FieldDescriptor* f = nullptr;
  uint8_t* p = TypedField(n, "GetNumber", "NF", &f);
  if (!p) return 0.0;
  // Fields with decimals hold a double; other fields hold an int64 when WideInteger says so, and
  // an int32 otherwise.
  if (f->decimals > 0) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
  }
  if (WideInteger(*f)) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return static_cast<double>(v);
  }
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void SetNumber(int n, double value) {
  const FieldDescriptor* f = nullptr;
  uint8_t* p = TypedField(n, "SetNumber", "NF", &f);
  if (!p) return;
  NoteFieldSet(n, 1);
  if (f->decimals > 0) {
    std::memcpy(p, &value, 8);
    return;
  }
  // NaN stores 0, and other values are rounded half away from zero (2.5 becomes 3) before
  // clamping; 3e9 stored in an int32 field becomes 2147483647.
  double r = std::isnan(value) ? 0.0 : std::round(value);
  if (WideInteger(*f)) {
    int64_t w = r >= 9223372036854775807.0    ? std::numeric_limits<int64_t>::max()
                : r <= -9223372036854775808.0 ? std::numeric_limits<int64_t>::min()
                                              : static_cast<int64_t>(r);
    std::memcpy(p, &w, 8);
    return;
  }
  int32_t v = r >= 2147483647.0    ? std::numeric_limits<int32_t>::max()
              : r <= -2147483648.0 ? std::numeric_limits<int32_t>::min()
                                   : static_cast<int32_t>(r);
  std::memcpy(p, &v, 4);
}

bool GetLogical(int n) {
  uint8_t* p = TypedField(n, "GetLogical", "L", nullptr);
  // Any nonzero byte reads as true; a field of the wrong type reads as false.
  return p && p[0] != 0;
}

void SetLogical(int n, bool value) {
  uint8_t* p = TypedField(n, "SetLogical", "L", nullptr);
  if (!p) return;
  p[0] = value ? 1 : 0;
  NoteFieldSet(n, 1);
}

int32_t GetMemoRef(int n) {
  uint8_t* p = TypedField(n, "GetMemoRef", "M", nullptr);
  if (!p) return 0;
  // The memo reference is a 4-byte block number in the image.
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void SetMemoRef(int n, int32_t block) {
  uint8_t* p = TypedField(n, "SetMemoRef", "M", nullptr);
  if (!p) return;
  std::memcpy(p, &block, 4);
  NoteFieldSet(n, 1);
}

}  // namespace qv
