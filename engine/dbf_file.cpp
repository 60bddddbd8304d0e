// dBASE table files: create, open, read, write and close.
#include "engine/dbf_file.h"

#include <cstdio>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/runtime.h"
#include "engine/state.h"

namespace qv {

namespace {

// The append lock is the single byte at kLockBase + 1, taken and released only by AppendGuard, so
// every handle on the file that writes a header under it contends for the same one-byte region.
constexpr uint64_t kLockBase = 0x40000000ULL;  // the append lock is kLockBase + 1

// Keeps at most the first two characters and pads a single digit with a leading zero: 7 gives
// "07", 24 gives "24". Callers reduce years with % 100 first, because 124 would give "12".
std::string TwoDigits(int v) {
  std::string t = std::to_string(v);
  if (t.size() > 2) t.resize(2);
  if (t.size() < 2) t.insert(0, "0");
  return t;
}

// Builds "<name> is not a dBASE database. (<reason>)<tail>", which is the text the open failures
// with code 210 report.
std::string NotDbf(const std::string& name, const std::string& reason, const char* tail) {
  return name + " is not a dBASE database." + " (" + reason + ")" + tail;
}

// Only the handle, state, buffer and field list are reset; fileName and header stay, so CloseDbf
// can still name the file in its error after this runs.
void ReleaseBlock(DbfControlBlock& cb) {
  if (cb.file != platform::InvalidHandle) platform::CloseFile(cb.file);
  cb.state = dsClosed;
  cb.recordBuffer.clear();
  cb.recordBuffer.shrink_to_fit();
  cb.fields.clear();
  cb.fieldCount = 0;
}

// Closes the file and records an open failure.
void FailOpen(DbfControlBlock& cb, uint16_t code, const std::string& message) {
  ReleaseBlock(cb);
  SetError(code, message);
}

// Converts the buffer in place. It runs after each read, and again after each write, to undo the
// in-place conversion that WriteTranslate made.
void ReadTranslate(DbfControlBlock& cb) { RecordToEngineForm(cb, cb.recordBuffer.data()); }

void WriteTranslate(DbfControlBlock& cb) { RecordToFileForm(cb, cb.recordBuffer.data()); }

// Checks one descriptor and adds it to the block; false (with the error
// recorded) when it is not valid.
bool AddDescriptor(DbfControlBlock& cb, const uint8_t* d, bool dbase2, uint16_t& offset) {
  // The scan stops at the first zero byte within the 11-byte name area; 11 non-zero bytes mean the
  // name has no terminator.
  size_t len = 0;
  while (len < 11 && d[len] != 0) ++len;
  const std::string& fn = cb.fileName;
  if (len == 11) {
    FailOpen(cb, 211, "Field name longer than 10 characters in " + fn + " " + "Error reading " + fn +
                          " [Use/OpenDbf]");
    return false;
  }
  // A descriptor whose first byte is zero still gets a one-byte name (that zero byte), so the
  // field is kept rather than refused.
  if (len == 0) len = 1;
  FieldDescriptor f;
  f.name.assign(reinterpret_cast<const char*>(d), len);
  f.type = static_cast<char>(d[11]);
  // dBASE II descriptors are 16 bytes with length at byte 12 and decimals at 15; dBASE III
  // descriptors carry them at 16 and 17.
  f.length = dbase2 ? d[12] : d[16];
  f.decimals = dbase2 ? d[15] : d[17];
  f.offset = offset;
  if (!ValidFieldType(f.type)) {
    FailOpen(cb, 211, "Field: " + f.name + " [" + std::string(1, f.type) + "] in " + fn +
                          " is not a valid field type" + " " + "Error reading " + fn + " [Use/OpenDbf]");
    return false;
  }
  if (f.length == 0) {
    FailOpen(cb, 211, "Field: " + f.name + " [" + std::string(1, f.type) + "] in " + fn +
                          " has length 0" + " " + "Error reading " + fn + " [Use/OpenDbf]");
    return false;
  }
  // The sum is taken in 32 bits because the running offset is 16-bit: offset 65500 plus length 100
  // gives 65600, which is refused with 210 instead of wrapping.
  if (static_cast<uint32_t>(offset) + f.length > 0xFFFF) {
    FailOpen(cb, 210, NotDbf(fn, "Record length is out of range", " [Use/OpenDbf]"));
    return false;
  }
  // After the last field, offset is one past its end, i.e. the record length that FinishOpen
  // compares with the header's.
  offset = static_cast<uint16_t>(offset + f.length);
  cb.fields.push_back(std::move(f));
  return true;
}

// The common end of an open: record length check, buffer, position.
// The table's own mark decides its code page; without one (or in the
// dBASE II form, which has no place for it) the opener's default holds.
void SettleCodePage(DbfControlBlock& cb) {
  // The dBASE II prolog has no byte 29 for a mark, so its mark is taken as 0 and the opener's
  // default page stands.
  cb.codePageMark = cb.dBase2 ? 0 : cb.header[29];
  cb.pageUnserved = false;
  cb.page = cb.oemText ? &platform::OemPage() : &platform::AnsiPage();
  if (cb.codePageMark == 0) return;
  const uint16_t number = platform::CodePageOfMark(cb.codePageMark);
  // A mark that maps to no number, or a number with no page served, keeps the default page and
  // sets pageUnserved; PutDbfRecord then refuses records with text fields.
  const platform::CodePage* page = number != 0 ? platform::CodePageFor(number) : nullptr;
  if (page)
    cb.page = page;
  else
    cb.pageUnserved = true;
}

void FinishOpen(DbfControlBlock& cb, uint16_t offset) {
  // Example: fields of 10 and 8 bytes give offset 19 (1 + 10 + 8), and the header's record length
  // must also be 19.
  if (cb.recordLength == 0 || offset != cb.recordLength) {
    FailOpen(cb, 210, NotDbf(cb.fileName, "Field lengths do not add up to the record length", " [Use/OpenDbf]"));
    return;
  }
  cb.fieldCount = static_cast<uint8_t>(cb.fields.size());
  // The buffer holds exactly one record, blank-filled, with room for the deletion flag at byte 0.
  cb.recordBuffer.assign(cb.recordLength, ' ');
  SettleCodePage(cb);
  // With CountFromFileSize set, the count comes from the file's whole records rather than the
  // header's count field.
  if (CountFromFileSize) cb.recordCount = CountFromSize(cb);
  // An empty table is positioned at record 0 with both at-end and at-beginning set; otherwise the
  // table starts at record 1.
  if (cb.recordCount < 1) {
    cb.currentRecord = 0;
    cb.atEnd = cb.atBeginning = true;
  } else {
    cb.currentRecord = 1;
    cb.atEnd = cb.atBeginning = false;
  }
}

// Serialises the header update and the end byte with other programs'
// appends, and takes the count from the file when others added records.
class AppendGuard {
 public:
  explicit AppendGuard(DbfControlBlock& cb) : cb_(cb) {
    // For an unshared file the guard neither locks nor recounts, and mayWriteEnd stays true.
    if (!cb.shared) return;
    if (cb.appendLocked) {
      // The work area's own append lock already serialises us; taking and
      // releasing it again here would drop it.
      held_ = true;
    }
    // Up to 200 tries 5 ms apart. If the lock is still not taken, the guard goes on without it and
    // mayWriteEnd turns false, so the header is written but the end byte is not.
    for (int i = 0; i < 200 && !locked_ && !held_; ++i) {
      locked_ = platform::LockRegion(cb.file, kLockBase + 1, 1) == 0;
      if (!locked_) platform::SleepMs(5);
    }
    // The recount runs whether or not the lock was taken. It only ever raises the count, so
    // records others appended are counted and the own count is never lowered.
    int32_t fromSize = CountFromSize(cb);
    if (fromSize > cb.recordCount) cb.recordCount = fromSize;
  }
  ~AppendGuard() {
    // Only a lock this guard took is released; a lock the work area already held stays held.
    if (locked_) platform::UnlockRegion(cb_.file, kLockBase + 1, 1);
  }
  // Without the lock another program may be appending right now; its own
  // close writes the end byte.
  bool mayWriteEnd() const { return !cb_.shared || locked_ || held_; }

 private:
  DbfControlBlock& cb_;
  bool locked_ = false;
  bool held_ = false;
};

bool WriteEndByte(DbfControlBlock& cb) {
  uint8_t eof = EndOfFileByte;
  size_t done = 0;
  // The end byte goes just past the last record: with header 97, record length 19 and 3 records,
  // it goes at 97 + 3 * 19 = 154.
  uint64_t pos = RecordOffset(cb, cb.recordCount + 1);
  int rc = platform::WriteAt(cb.file, pos, &eof, 1, done);
  if (rc != 0) {
    // Only the error code is stored, with no message; callers read ErrorCode afterwards.
    StoreErrorCode(static_cast<uint16_t>(rc));
    return false;
  }
  return true;
}

}  // namespace

void RecordToEngineForm(const DbfControlBlock& cb, char* record) {
  // Byte 0 is the deletion flag and is never translated; a record of one byte has no data to
  // convert.
  if (cb.recordLength < 2) return;
  char* data = record + 1;
  size_t n = cb.recordLength - 1u;
  // The read hook runs first and the page conversion second; RecordToFileForm applies the two in
  // the reverse order, so each undoes the other.
  if (cb.readHook) cb.readHook(data, n);
  TextPage(cb).ToAnsi(data, n);
}

void RecordToFileForm(const DbfControlBlock& cb, char* record) {
  if (cb.recordLength < 2) return;
  char* data = record + 1;
  size_t n = cb.recordLength - 1u;
  TextPage(cb).FromAnsi(data, n);
  if (cb.writeHook) cb.writeHook(data, n);
}

bool HasTextFields(const DbfControlBlock& cb) {
  for (const FieldDescriptor& f : cb.fields)
    if (f.type == 'C' || f.type == 'M') return true;
  return false;
}

std::string CodePageMarkText(uint8_t mark) {
  char text[8];
  // "0x%02X" fills at most 4 characters plus the terminator, which fits the 8-byte buffer.
  std::snprintf(text, sizeof text, "0x%02X", mark);
  return text;
}

std::string UnservedPageMessage(const DbfControlBlock& cb) {
  // A number of 0 means the mark names no known code page, and the message says so instead of
  // giving a number.
  const uint16_t number = platform::CodePageOfMark(cb.codePageMark);
  return "Table " + cb.fileName + " carries code page mark " + CodePageMarkText(cb.codePageMark) +
         (number != 0 ? " (code page " + std::to_string(number) + ")" : std::string(" (no known code page)")) +
         ", which cannot be served: its text is read as code page " + std::to_string(TextPage(cb).number) +
         " and not written";
}

bool ValidFieldType(char t) {
  return t == 'C' || t == 'D' || t == 'F' || t == 'L' || t == 'M' || t == 'N';
}

int32_t CountFromSize(const DbfControlBlock& cb) {
  uint64_t size = 0;
  // If the file size cannot be read, or the record length is 0, the count in memory is returned
  // unchanged.
  if (cb.recordLength == 0 || platform::FileSize(cb.file, size) != 0) return cb.recordCount;
  if (size <= cb.headerLength) return 0;
  // Integer division drops a partial record and the end byte: size 250, header 97, record length
  // 19 gives 153 / 19 = 8 records. The result is capped at the int32 maximum.
  uint64_t n = (size - cb.headerLength) / cb.recordLength;
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
}

void OpenDbf(DbfControlBlock& cb) {
  ClearErrorCode();
  // The name gets .DBF only when it has no extension, and it is then resolved to the full path
  // that later messages show.
  std::string name = DefaultExtension(cb.fileName, "DBF");
  cb.fileName = platform::ResolvePath(name);
  const std::string& fn = cb.fileName;
  cb.openMode = CurrentFileMode;
  cb.fields.clear();
  cb.dBase2 = false;
  int rc = platform::OpenFile(fn, cb.openMode, cb.file);
  if (rc != 0) {
    cb.state = dsClosed;
    SetError(static_cast<uint16_t>(rc), "Failure to open " + fn + " [USE/OpenDbf]");
    return;
  }
  size_t got = 0;
  rc = platform::ReadAt(cb.file, 0, cb.header, 32, got);
  // A read error and a file shorter than 32 bytes are both reported as "not a dBASE database".
  if (rc != 0 || got < 32) {
    FailOpen(cb, 210, NotDbf(fn, "Prolog is less than 32 bytes", " [USE/OpenDBF]"));
    return;
  }
  uint8_t v = cb.header[0];
  // When either extra version is configured, the dBASE II form is never used; a version byte whose
  // low bits are 2 is then read as dBASE III.
  bool extra = ExtraVersionPlain != 0 || ExtraVersionMemo != 0;
  // Only the low three bits are tested, so 0x03, 0x83 and 0x8B are all accepted; a configured
  // extra version must match exactly.
  bool accepted = (v & 7) == 2 || (v & 7) == 3 || (ExtraVersionPlain != 0 && v == ExtraVersionPlain) ||
                  (ExtraVersionMemo != 0 && v == ExtraVersionMemo);
  if (!accepted) {
    FailOpen(cb, 210, fn + " is not a dBASE database." + "(" + "Invalid version byte" + ")+ [USE/OpenDBF]");
    return;
  }
  uint64_t fileSize = 0;
  // If the size cannot be read, it stays 0, and in the dBASE II form that fails the 521-byte check
  // below.
  platform::FileSize(cb.file, fileSize);

  if (!extra && (v & 7) == 2) {
    // dBASE II form.
    cb.dBase2 = true;
    // The dBASE II header is 521 bytes: an 8-byte prolog, 32 descriptor slots of 16 bytes, and one
    // terminator byte.
    if (fileSize < 521) {
      FailOpen(cb, 210, fn + " is not a dBASE database." + "(" + "Header is less than 521 bytes" + ") [Use/OpenDBF]");
      return;
    }
    // dBASE II keeps a 16-bit count at byte 1, month, day and year at bytes 3 to 5, and the record
    // length at byte 6.
    cb.recordCount = GetLe16(cb.header + 1);
    cb.lastUpdate = TwoDigits(cb.header[3]) + "/" + TwoDigits(cb.header[4]) + "/" + TwoDigits(cb.header[5] % 100);
    cb.recordLength = GetLe16(cb.header + 6);
    cb.headerLength = 521;
    cb.hasMemo = false;
    cb.state = dsOpen;
    uint8_t desc[512];
    // All 32 descriptor slots are read in one go from byte 8; a short read fails with 100 when the
    // platform reported no error code.
    rc = platform::ReadAt(cb.file, 8, desc, sizeof desc, got);
    if (rc != 0 || got < sizeof desc) {
      FailOpen(cb, static_cast<uint16_t>(rc ? rc : 100), "Error reading " + fn + " [Use/OpenDbf]");
      return;
    }
    uint16_t offset = 1;
    bool terminated = false;
    // Reading stops at the first slot that begins with 0x0D; up to that point, each slot must be a
    // valid descriptor.
    for (int i = 0; i < 32; ++i) {
      const uint8_t* d = desc + 16 * i;
      if (d[0] == 0x0D) {
        terminated = true;
        break;
      }
      if (!AddDescriptor(cb, d, true, offset)) return;
    }
    if (!terminated) {
      // The 33rd slot is byte 520, the last of the header.
      uint8_t last = 0;
      platform::ReadAt(cb.file, 520, &last, 1, got);
      terminated = got == 1 && last == 0x0D;
    }
    // A header whose slots are all used but has no 0x0D at byte 520, or one with no fields at all,
    // is refused.
    if (!terminated || cb.fields.empty()) {
      FailOpen(cb, 210, fn + " is not a dBASE database." + "(" + "Number of fields is out of range" + ") [Use/OpenDbf]");
      return;
    }
    FinishOpen(cb, offset);
    return;
  }

  // dBASE III form.
  cb.hasMemo = ExtraVersionMemo != 0 ? v == ExtraVersionMemo : (v & 0x80) != 0;
  cb.headerLength = GetLe16(cb.header + 8);
  cb.recordLength = GetLe16(cb.header + 10);
  cb.recordCount = GetLe32s(cb.header + 4);
  // The trailing terminator is dropped by the integer division: 3 fields give a header of 32 + 96
  // + 1 = 129 bytes and (129 - 32) / 32 = 3 slots. From 1 to 255 slots are accepted.
  int slots = cb.headerLength >= 32 ? (cb.headerLength - 32) / 32 : 0;
  if (slots < 1 || slots > 255) {
    FailOpen(cb, 210, NotDbf(fn, "Number of fields is out of range", " [Use/OpenDbf]"));
    return;
  }
  // The count is read as signed, so a stored value with the top bit set is refused instead of
  // counting as a huge table.
  if (cb.recordCount < 0) {
    FailOpen(cb, 210, NotDbf(fn, "Number of records is out of range", " [Use/OpenDbf]"));
    return;
  }
  // The year byte counts from 1900 (124 is 2024); a byte below 100, as some
  // programs write, is the two-digit year itself.
  cb.lastUpdate = TwoDigits(cb.header[2]) + "/" + TwoDigits(cb.header[3]) + "/" + TwoDigits(cb.header[1] % 100);
  cb.state = dsOpen;
  // The whole descriptor area after the prolog is read at once, terminator byte included.
  std::vector<uint8_t> desc(static_cast<size_t>(cb.headerLength) - 32);
  rc = platform::ReadAt(cb.file, 32, desc.data(), desc.size(), got);
  if (rc != 0 || got < desc.size()) {
    FailOpen(cb, static_cast<uint16_t>(rc ? rc : 100), "Error reading " + fn + " [Use/OpenDbf]");
    return;
  }
  uint16_t offset = 1;
  // Descriptors are 32 bytes apart; padding after the terminator is never parsed, because the loop
  // stops at the first 0x0D.
  for (int i = 0; i < slots; ++i) {
    const uint8_t* d = desc.data() + 32 * i;
    if (d[0] == 0x0D) break;  // a header padded after its terminator
    if (!AddDescriptor(cb, d, false, offset)) return;
  }
  if (cb.fields.empty()) {
    FailOpen(cb, 210, NotDbf(fn, "Number of fields is out of range", " [Use/OpenDbf]"));
    return;
  }
  FinishOpen(cb, offset);
}

bool GetDbfRecord(DbfControlBlock& cb, int32_t r) {
  // Only records 1 to recordCount can be read; 0 and negative numbers fail with 212 without
  // touching the file.
  if (r < 1 || r > cb.recordCount) {
    SetError(212, "Invalid record number = " + std::to_string(r) + " (" + cb.fileName + ")  [GetDbfRecord]");
    return false;
  }
  // The at-end and at-beginning flags are cleared before the read, so they stay cleared even when
  // the read fails.
  cb.atEnd = cb.atBeginning = false;
  size_t got = 0;
  int rc = platform::ReadAt(cb.file, RecordOffset(cb, r), cb.recordBuffer.data(), cb.recordLength, got);
  // A short read becomes error 213. currentRecord moves only on success, and the buffer is then
  // turned into engine form.
  if (rc == 0 && got < cb.recordLength) rc = 213;
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "File:  " + cb.fileName + "  [GetDbfRecord]");
    return false;
  }
  cb.currentRecord = r;
  ReadTranslate(cb);
  return true;
}

bool PutDbfRecord(DbfControlBlock& cb, int32_t r) {
  // Any number beyond the count appends at count + 1: with 5 records, writing record 9 writes
  // record 6.
  if (r < 1) {
    SetError(212, "Invalid record number = " + std::to_string(r) + " (" + cb.fileName + ")  [PutDbfRecord]");
    return false;
  }
  // The refusal comes before the buffer is converted, so the buffer keeps its engine form.
  if (cb.pageUnserved && HasTextFields(cb)) {
    SetError(220, UnservedPageMessage(cb) + " [PutDbfRecord]");
    return false;
  }
  bool append = r > cb.recordCount;
  if (append) r = cb.recordCount + 1;
  // The buffer is converted in place for the write and converted back at once, so it is in engine
  // form again whether the write failed or not.
  WriteTranslate(cb);
  size_t done = 0;
  int rc = platform::WriteAt(cb.file, RecordOffset(cb, r), cb.recordBuffer.data(), cb.recordLength, done);
  ReadTranslate(cb);
  if (rc != 0) {
    cb.writeFailed = true;
    // A record that went in only in part is cut off again.
    if (append && done > 0) platform::Truncate(cb.file, RecordOffset(cb, r));
    SetError(static_cast<uint16_t>(rc), "File:  " + cb.fileName + " [Replace/Append/PutDbfRecord]");
    return false;
  }
  // After an append the state becomes dsAppended, so the close writes both the count and the end
  // byte; FlushAfterWrite writes them now through FlushHeader.
  if (append) {
    cb.recordCount = r;
    cb.currentRecord = r;
    cb.state = dsAppended;
    if (FlushAfterWrite) FlushHeader(cb);
  } else {
    // An overwrite never lowers dsAppended to dsRewritten, because the end byte is still owed.
    if (cb.state != dsAppended) cb.state = dsRewritten;
    if (FlushAfterWrite) FlushFile(cb.file);
  }
  // The result also reflects errors recorded by FlushHeader or FlushFile after a successful write.
  return ErrorCode == 0;
}

bool AppendDbfRecord(DbfControlBlock& cb) { return PutDbfRecord(cb, cb.recordCount + 1); }

bool WriteDeletionFlag(DbfControlBlock& cb, int32_t r) {
  if (r < 1) {
    SetError(212, "Invalid record number = " + std::to_string(r) + " (" + cb.fileName + ")  [DeleteRec/RecallRec]");
    return false;
  }
  bool append = r > cb.recordCount;
  if (append) r = cb.recordCount + 1;
  size_t done = 0;
  // Only byte 0 of the buffer is written; the deletion flag is never translated, so no code-page
  // step is needed here. There is no flush.
  int rc = platform::WriteAt(cb.file, RecordOffset(cb, r), cb.recordBuffer.data(), 1, done);
  if (rc != 0) {
    cb.writeFailed = true;
    SetError(static_cast<uint16_t>(rc), "File:  " + cb.fileName + " [DeleteRec/RecallRec]");
    return false;
  }
  if (append) {
    cb.recordCount = r;
    cb.currentRecord = r;
    cb.state = dsAppended;
  } else if (cb.state != dsAppended) {
    cb.state = dsRewritten;
  }
  return true;
}

// The year byte counts from 1900, so 2024 is stored as 124.
void WriteHeaderDate(DbfControlBlock& cb) {
  int y, m, d, dow;
  Today(y, m, d, dow);
  if (cb.dBase2) {
    cb.header[3] = static_cast<uint8_t>(m);
    cb.header[4] = static_cast<uint8_t>(d);
    cb.header[5] = static_cast<uint8_t>((y - 1900) & 0xFF);
    // dBASE II holds only 16 bits of count: 70000 records are stored as 4464.
    PutLe16(cb.header + 1, static_cast<uint16_t>(cb.recordCount & 0xFFFF));
  } else {
    cb.header[1] = static_cast<uint8_t>((y - 1900) & 0xFF);
    cb.header[2] = static_cast<uint8_t>(m);
    cb.header[3] = static_cast<uint8_t>(d);
    PutLe32(cb.header + 4, static_cast<uint32_t>(cb.recordCount));
  }
  size_t done = 0;
  // Only the first 8 prolog bytes are written; in both forms that covers the date and the count,
  // with version byte 0 rewritten from memory.
  int rc = platform::WriteAt(cb.file, 0, cb.header, 8, done);
  if (rc != 0) StoreErrorCode(static_cast<uint16_t>(rc));
}

void UpdateHeader(DbfControlBlock& cb) {
  ClearErrorCode();
  // Nothing is written unless the table was changed.
  if (cb.state != dsRewritten && cb.state != dsAppended) return;
  {
    AppendGuard guard(cb);
    WriteHeaderDate(cb);
    // The end byte is written only after appends, only if the header write succeeded, and only
    // when the guard allows it.
    if (ErrorCode == 0 && cb.state == dsAppended && guard.mayWriteEnd()) WriteEndByte(cb);
  }
  // The state goes back to dsOpen only on success, so a failed update is tried again by the close.
  if (ErrorCode == 0) cb.state = dsOpen;
}

void FlushHeader(DbfControlBlock& cb) {
  ClearErrorCode();
  if (cb.state != dsRewritten && cb.state != dsAppended) return;
  UpdateHeader(cb);
  // The state is set to dsOpen whatever UpdateHeader achieved; the flush to disk runs only when no
  // error was recorded.
  cb.state = dsOpen;
  if (ErrorCode == 0) FlushFile(cb.file);
}

bool RemoveLastRecord(DbfControlBlock& cb) {
  // With no records there is nothing to take back, and the call counts as a success.
  if (cb.recordCount < 1) return true;
  const int32_t r = cb.recordCount;
  int rc = platform::Truncate(cb.file, RecordOffset(cb, r));
  // The truncation is tried a second time before falling back.
  if (rc != 0) rc = platform::Truncate(cb.file, RecordOffset(cb, r));
  if (rc != 0) {
    const char mark = '*';
    size_t done = 0;
    // If the file cannot shrink, a '*' is written on the record's deletion flag. The count keeps
    // the record, and the call still returns true.
    if (platform::WriteAt(cb.file, RecordOffset(cb, r), &mark, 1, done) != 0) return false;
    return true;
  }
  cb.recordCount = r - 1;
  if (cb.currentRecord > cb.recordCount) cb.currentRecord = cb.recordCount;
  // The truncation also removed the end byte, which dBASE III places after the last record.
  cb.state = dsAppended;  // the end byte goes back at the close
  return true;
}

void FlushFile(platform::FileHandle h) {
  int rc = platform::Flush(h);
  if (rc != 0) SetError(static_cast<uint16_t>(rc), "Unable to flush file [FlushFile]");
}

void CloseDbf(DbfControlBlock& cb) {
  uint16_t code = 0;
  if (cb.file != platform::InvalidHandle) {
    // A failed write may have left the count ahead of the file, so the count is taken from the
    // file's size. A table otherwise unchanged is marked as rewritten so that the header is
    // corrected.
    if (cb.writeFailed && platform::HandleWritable(cb.file)) {
      // The count in memory may stand for records that never reached the
      // file whole: the header gets the whole records there are.
      cb.recordCount = CountFromSize(cb);
      if (cb.state == dsOpen) cb.state = dsRewritten;
    }
    if (cb.state == dsRewritten || cb.state == dsAppended) {
      ClearErrorCode();
      // The guard ends with this block, so a lock it took is released before the handle is closed.
      AppendGuard guard(cb);
      {
        ReportErrorsOff quiet;
        // The header is the one place other programs learn the count from:
        // a refused write is tried once more.
        WriteHeaderDate(cb);
        if (ErrorCode != 0) {
          ClearErrorCode();
          WriteHeaderDate(cb);
        }
        if (ErrorCode == 0 && cb.state == dsAppended && guard.mayWriteEnd()) WriteEndByte(cb);
      }
      // Errors during the header work are kept in code while reporting is off; they are reported
      // after the block is released.
      code = ErrorCode;
    }
    int rc = platform::CloseFile(cb.file);
    // A close error is reported only when the header work had none, so the first failure is the
    // one shown.
    if (code == 0 && rc != 0) code = static_cast<uint16_t>(rc);
  }
  ReleaseBlock(cb);
  if (code != 0) SetError(code, "File:  " + cb.fileName + " [CloseDbf(" + cb.fileName + ")]");
}

void CreateDBF(DbfControlBlock& cb, const std::string& fileName, int n, const FieldDef* defs) {
  // Any open handle in the block is closed without a header update, and the block is then reset to
  // its defaults.
  if (cb.isOpen()) platform::CloseFile(cb.file);
  cb = DbfControlBlock();
  ClearErrorCode();
  std::string name = AllTrim(DefaultExtension(AllTrim(fileName), "DBF"));

  // Every definition is checked before any file is touched.
  if (n < 1 || n > 255 || !defs) {
    SetError(211, "Invalid dBASE field definition [CreateDBF]");
    return;
  }
  // The header is the 32-byte prolog, 32 bytes per field and the terminator: 3 fields give 129
  // bytes, with 0x0D at offset 128.
  std::vector<uint8_t> hdr(32 * static_cast<size_t>(n) + 33, 0);
  hdr[32 * n + 32] = 0x0D;
  PutLe16(&hdr[8], static_cast<uint16_t>(32 * n + 33));
  uint32_t recLen = 1;
  bool memo = false;
  for (int i = 0; i < n; ++i) {
    // The name is cut to 10 characters before its blanks are trimmed, then upper-cased; a name
    // that ends up empty is refused.
    std::string fname = TrimLeft(TrimRight(defs[i].name).substr(0, 10));
    if (fname.empty()) {
      SetError(220, "Empty field name [CreateDbf(" + fileName + ")]");
      return;
    }
    fname = Upper(fname);
    char type = static_cast<char>(platform::UpperChar(static_cast<uint8_t>(defs[i].type)));
    uint8_t len = defs[i].length;
    uint8_t dec = defs[i].decimals;
    bool ok = ValidFieldType(type);
    // Date, logical and memo fields get their fixed widths (8, 1 and 10), whatever length the
    // definition gives.
    if (type == 'D') len = 8;
    if (type == 'L') len = 1;
    if (type == 'M') {
      len = 10;
      memo = true;
    }
    if ((type == 'C' || type == 'F' || type == 'N') && len == 0) ok = false;
    if (type != 'N' && type != 'F') dec = 0;
    // For N and F fields, nonzero decimals must be below the length: length 5 with 4 decimals
    // passes, length 5 with 5 decimals is refused.
    if ((type == 'N' || type == 'F') && dec > 0 && dec >= len) ok = false;
    if (!ok) {
      SetError(211, "Invalid dBASE field definition [CreateDBF]");
      return;
    }
    uint8_t* d = &hdr[32 + 32 * i];
    // The name is copied without padding, and the zero bytes left from the header's initial fill
    // end it, which is what AddDescriptor scans for.
    std::memcpy(d, fname.data(), fname.size());
    d[11] = static_cast<uint8_t>(type);
    d[16] = len;
    d[17] = dec;
    recLen += len;
  }
  if (recLen > 0xFFFF) {
    SetError(211, "Invalid dBASE field definition [CreateDBF]");
    return;
  }
  // A configured extra version wins, and its memo variant applies only when the table has memo
  // fields; otherwise MemoVersion or 0x03 is used.
  if (ExtraVersionPlain != 0)
    hdr[0] = memo && ExtraVersionMemo != 0 ? ExtraVersionMemo : ExtraVersionPlain;
  else
    hdr[0] = memo ? MemoVersion : 0x03;
  // The mark of the page the text is stored in (the one tables opened now
  // store), so that other programs read it without being told.
  hdr[29] = DefaultMark(!AnsiTables);
  PutLe16(&hdr[10], static_cast<uint16_t>(recLen));

  cb.fileName = name;
  // The file is created exclusive; a write that falls short without an error code is reported as
  // 101.
  int rc = platform::CreateFile(name, platform::ShareExclusive, cb.file);
  if (rc == 0) {
    size_t done = 0;
    rc = platform::WriteAt(cb.file, 0, hdr.data(), hdr.size(), done);
    if (rc == 0 && done < hdr.size()) rc = 101;
  }
  if (rc != 0) {
    if (cb.file != platform::InvalidHandle) platform::CloseFile(cb.file);
    SetError(static_cast<uint16_t>(rc), "Error writing " + name + ". [CreateDbf]");
    return;
  }
  // The table is left at 0 records in the dBASE-appended state, so the CloseDbf below stamps
  // today's date and count 0 and writes the end byte right after the header.
  cb.state = dsAppended;
  cb.recordCount = 0;
  cb.headerLength = static_cast<uint16_t>(hdr.size());
  cb.recordLength = static_cast<uint16_t>(recLen);
  cb.hasMemo = memo;
  std::memcpy(cb.header, hdr.data(), 32);
  int y, m, d, dow;
  Today(y, m, d, dow);
  cb.lastUpdate = TwoDigits(m) + "/" + TwoDigits(d) + "/" + TwoDigits((y - 1900) % 100);
  // CreateDBF leaves the block closed; the new table has to be opened with OpenDbf before use.
  CloseDbf(cb);
  if (ErrorCode != 0) return;

  if (memo) {
    std::string memoName = ForceExtension(name, "DBT");
    platform::FileHandle mh;
    rc = platform::CreateFile(memoName, platform::ShareExclusive, mh);
    if (rc != 0) {
      SetError(static_cast<uint16_t>(rc), "Cannot create memo file " + memoName + " [CreateDbf]");
      return;
    }
    // Version 0x8B: the 24-byte dBASE IV header. Any other version: the
    // dBASE III file, a 512-byte header and an end mark (513 bytes).
    std::vector<uint8_t> mhdr;
    // Version 0x8B gets next free block 1 at byte 0, up to 8 characters of the base name at byte
    // 8, 0x0102 at byte 18 and the block size at byte 20. Any other version gets next free block 1
    // and 0x1A at byte 512.
    if (hdr[0] == 0x8B) {
      mhdr.assign(24, 0);
      PutLe32(mhdr.data(), 1);
      std::string base = SplitFileName(memoName).name.substr(0, 8);
      std::memcpy(mhdr.data() + 8, base.data(), base.size());
      PutLe16(mhdr.data() + 18, 0x0102);
      PutLe16(mhdr.data() + 20, MemoBlockSize);
    } else {
      mhdr.assign(513, 0);
      PutLe32(mhdr.data(), 1);
      mhdr[512] = 0x1A;
    }
    size_t done = 0;
    rc = platform::WriteAt(mh, 0, mhdr.data(), mhdr.size(), done);
    // The memo file is closed even after a failed write; the write's error comes before the
    // close's error.
    int rc2 = platform::CloseFile(mh);
    if (rc == 0) rc = rc2;
    if (rc != 0) SetError(static_cast<uint16_t>(rc), memoName + " [CreateDbf]");
  }
}

}  // namespace qv
