// TQvDataSet, its record role: the framework's record buffers, fetching records into them
// (moves, bookmarks, record counts), posting and cancelling changes, and field values.
#include "dataset/qv_dataset.h"

#include <algorithm>
#include <cstring>

#include "dataset/qv_text.h"
#include "engine/fields.h"
#include "engine/platform.h"
#include "index/ndx_search.h"
#include "qv_dataset_parts.h"

using namespace qv::db;

namespace qv {

using namespace dataset_parts;

// ------------------------------------------------------------- buffers --

void TQvDataSet::InternalInitRecord(char* buffer) {
  // Zeroes the whole buffer: record image, calculated-field slots, record info and bookmark. On a
  // live table it also clears the engine's record, so a new record starts from blank values.
  std::memset(buffer, 0, recordBufferSize_);
  if (IsLive()) s_ClearRecord();
}

void TQvDataSet::ClearCalcFields(char* buffer) {
  // Each calculated slot is a flag byte followed by its data. Zeroing sets every flag to 0, which
  // GetFieldData reads as a present value made of zero bytes.
  std::memset(buffer + calcFieldsOffset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TQvDataSet::GetBookmarkData(const char* buffer, void* data) {
  // The bookmark is the 4-byte record number that GetRecord stores at bookmarkOffset_.
  std::memcpy(data, buffer + bookmarkOffset_, 4);
}

void TQvDataSet::SetBookmarkData(char* buffer, const void* data) {
  std::memcpy(buffer + bookmarkOffset_, data, 4);
}

BookmarkFlag TQvDataSet::GetBookmarkFlag(const char* buffer) {
  // Record info layout: the 4-byte record number at recInfoOffset_, then one flag byte at
  // recInfoOffset_ + 4.
  return static_cast<BookmarkFlag>(buffer[recInfoOffset_ + 4]);
}

void TQvDataSet::SetBookmarkFlag(char* buffer, BookmarkFlag flag) {
  buffer[recInfoOffset_ + 4] = static_cast<char>(flag);
}

int32_t TQvDataSet::BufferRecNo(const char* buffer) const {
  int32_t r;
  // memcpy reads the number without depending on the buffer's alignment.
  std::memcpy(&r, buffer + recInfoOffset_, 4);
  return r;
}

bool TQvDataSet::GetCurrentRecord(char* buffer) {
  // Copies only recordSize_ bytes, the record image; calculated fields and record info are not
  // included.
  if (IsEmpty() || !ActiveBuffer()) return false;
  std::memcpy(buffer, ActiveBuffer(), recordSize_);
  return true;
}

// ------------------------------------------------------------ fetching --

GetResult TQvDataSet::GetRecord(char* buffer, GetMode mode, bool /*doCheck*/) {
  // A non-live dataset reads its single image whatever the mode, and its record number is always
  // 1.
  const bool live = IsLive();
  GetResult result = grOK;
  if (!live) {
    ReadRecordImage(buffer);
  } else if (mode == gmCurrent) {
    // At EOF the engine steps back onto the last record; otherwise Skip(0) re-reads the current
    // one. An empty table, or one at both EOF and BOF, gives grError.
    if (s_IsEmpty() || (s_dEOF() && s_dBOF())) return grError;
    if (s_dEOF())
      s_Skip(-1);
    else
      s_Skip(0);
    ReadRecordImage(buffer);
    // A nonzero first byte is treated as a deleted record. Such a record (when deleted records are
    // hidden), or one outside the while range, is refused with grError.
    if ((buffer[0] != 0 && hideDeletedRecs_) || !s_InWhileRange()) return grError;
  } else if (mode == gmNext) {
    // The loop repeats while the record fetched is deleted and deleted records are hidden, so one
    // gmNext call may step over several records.
    do {
      if (s_IsEmpty()) {
        result = grEOF;
        break;
      }
      // The framework's Bof and Eof both set means nothing has been fetched yet, so the cursor
      // starts at the top of the while range instead of skipping.
      if (Bof() && Eof())
        s_GoTopWhile();
      else if (!s_dEOF())
        s_Skip(1);
      if (s_dEOF()) {
        result = grEOF;
      } else {
        ReadRecordImage(buffer);
        result = grOK;
      }
    } while (result == grOK && buffer[0] != 0 && hideDeletedRecs_);
  } else if (mode == gmPrior) {
    do {
      if (s_IsEmpty()) {
        result = grBOF;
        break;
      }
      // This mirrors gmNext going backwards, but it never restarts from the bottom.
      if (!s_dBOF()) s_Skip(-1);
      if (s_dBOF()) {
        result = grBOF;
      } else {
        ReadRecordImage(buffer);
        result = grOK;
      }
    } while (result == grOK && buffer[0] != 0 && hideDeletedRecs_);
  } else {
    // Any other fetch mode is refused.
    return grError;
  }
  if (result != grOK) return result;
  GetCalcFields(buffer);
  int32_t r = 1;
  if (live) {
    r = s_RecNo();
    // A record number above the known count is clamped to the file's count, and anything below 1
    // becomes 1. Example: known 10, engine record 12, file count 11 gives 11.
    if (r > KnownCount()) r = std::min(r, s_RecCount());
    if (r < 1) r = 1;
  }
  // The same number serves as both the record info and the bookmark.
  std::memcpy(buffer + recInfoOffset_, &r, 4);
  SetBookmarkFlag(buffer, bfCurrent);
  std::memcpy(buffer + bookmarkOffset_, &r, 4);
  return grOK;
}

// Leaves the engine one step before the first in-range record, so the framework's next gmNext
// fetch, which skips forward, lands on that record.
void TQvDataSet::InternalFirst() {
  if (!IsLive()) return;
  s_GoTopWhile();
  if (!s_dBOF()) s_Skip(-1);
}

// Leaves the engine one step past the last in-range record, so the next gmPrior fetch lands on it.
void TQvDataSet::InternalLast() {
  if (!IsLive()) return;
  s_GoBottomWhile();
  if (!s_dEOF()) s_Skip(1);
}

void TQvDataSet::InternalGotoBookmark(const void* bookmark) {
  // s_Go also falls back to the last in-range record when the target lies outside the while range.
  if (!IsLive()) return;
  int32_t r;
  std::memcpy(&r, bookmark, 4);
  s_Go(r);
}

bool TQvDataSet::BookmarkValid(const Bookmark& bookmark) {
  try {
    // Checking moves the engine cursor to the record, so CursorPosChanged first tells the
    // framework its cursor no longer matches. Any exception counts as invalid.
    if (bookmark.size() < 4 || !isCursorOpen_) return false;
    const int32_t r = BookmarkRecordNumber(bookmark);
    if (r <= 0 || r > s_RecCount()) return false;
    CursorPosChanged();
    s_Go(r);
    SelectArea("BookmarkValid");
    // A deleted record is invalid only while deleted records are hidden.
    return !hideDeletedRecs_ || !qv::Deleted();
  } catch (...) {
    return false;
  }
}

int TQvDataSet::CompareBookmarks(const Bookmark& a, const Bookmark& b) {
  // Only tells equal (0) from different (1); no ordering is given.
  if (&a == &b) return 0;
  return BookmarkRecordNumber(a) == BookmarkRecordNumber(b) ? 0 : 1;
}

int32_t TQvDataSet::GetRecordCount() {
  if (!isCursorOpen_) return 0;
  // A non-live dataset reports exactly one record.
  return IsLive() ? s_RecCount() : 1;
}

int32_t TQvDataSet::GetRecNo() {
  if (!isCursorOpen_) return 0;
  // With controls disabled the active buffer may lag, so the engine is asked directly.
  if (ControlsDisabled()) return IsLive() ? s_RecNo() : 1;
  const char* b = ActiveBuffer();
  return b ? BufferRecNo(b) : 0;
}

void TQvDataSet::SetRecNo(int32_t recordNumber) { GotoBookmark(RecordNumberBookmark(recordNumber)); }

// ------------------------------------------------------------- changes --

void TQvDataSet::InternalEdit() {
  // Skip(0) re-reads the current record before editing begins.
  if (IsLive()) s_Skip(0);
}

void TQvDataSet::InternalAddRecord(char* buffer, bool /*append*/) {
  // The deletion byte is cleared before the image goes to the engine and is appended under a lock.
  buffer[0] = 0;
  WriteRecordImage(buffer, -1);
  AppendWithLock();
  // The appended record may fall outside the while range; the handler then returns to the last
  // in-range record.
  s_HandleWhileAfterInsert();
}

void TQvDataSet::InternalPost() {
  // Edit posts replace the current record under a lock, and insert posts append one. Any other
  // state writes nothing.
  if (State() == dsEdit) {
    ReplaceWithLock();
    s_HandleWhileAfterPost();
  } else if (State() == dsInsert) {
    char* b = ActiveBuffer();
    b[0] = 0;
    WriteRecordImage(b, -1);
    AppendWithLock();
    s_HandleWhileAfterInsert();
  }
}

void TQvDataSet::InternalDelete() { DeleteWithLock(); }

void TQvDataSet::DoBeforeCancel() {
  DataSet::DoBeforeCancel();
  if (!IsLive()) return;
  // Cancelling may leave the engine outside the range, so it is put back the same way a post or
  // insert would be.
  if (State() == dsEdit)
    s_HandleWhileAfterPost();
  else
    s_HandleWhileAfterInsert();
}

void TQvDataSet::DoAfterDelete() {
  // After the last visible record is deleted, the engine moves to the bottom of the range before
  // the framework refreshes.
  if (IsEmpty() && IsLive()) s_GoBottomWhile();
  DataSet::DoAfterDelete();
}

void TQvDataSet::DoAfterScroll() {
  // Keeps the engine on the framework's active record after scrolls and buffer refills.
  s_UpdateCursorPos();
  DataSet::DoAfterScroll();
}

int TQvDataSet::GetNextRecords() {
  const int n = DataSet::GetNextRecords();
  s_UpdateCursorPos();
  return n;
}

int TQvDataSet::GetPriorRecords() {
  const int n = DataSet::GetPriorRecords();
  s_UpdateCursorPos();
  return n;
}

void TQvDataSet::DataEvent(DataEventKind event, intptr_t info) {
  // A resync that was deferred while controls were disabled runs at the next whole-dataset change,
  // before the event is passed on.
  if (event == deDataSetChange && resyncPending_ && Active() && !ControlsDisabled()) SyncToEngine();
  DataSet::DataEvent(event, info);
}

// -------------------------------------------------------- field values --

bool TQvDataSet::GetFieldData(DsField& field, void* target) {
  // While calculated fields are being computed, values come from CalcBuffer.
  const char* source = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!source) return false;
  if (field.FieldNo() < 0 || field.GetFieldKind() == fkCalculated) {
    // Calculated fields and those with FieldNo below 0 use a flag byte (0 means a value is
    // present) followed by DataSize bytes.
    const char* at = source + calcFieldsOffset_ + field.Offset();
    const bool has = at[0] == 0;
    if (has && target) std::memcpy(target, at + 1, static_cast<size_t>(field.DataSize()));
    return has;
  }
  const int off = FieldOffset(field.FieldNo());
  if (off < 0) return false;
  // A null target only asks whether the field exists in the record.
  if (!target) return true;
  const char* slot = source + off;
  std::memset(target, 0, static_cast<size_t>(field.DataSize()));
  switch (field.DataType()) {
    case ftString: {
      // The string slot is a length byte followed by the text. The length is clipped to Size and
      // trailing spaces are dropped. Example: bytes 5,'a','b',' ',' ',' ' give len 5, then 4, 3,
      // 2, so "ab" is copied.
      size_t len = static_cast<uint8_t>(slot[0]);
      len = std::min<size_t>(len, static_cast<size_t>(field.Size()));
      while (len > 0 && slot[len] == ' ') --len;
      std::memcpy(target, slot + 1, len);
      return true;
    }
    case ftDate: {
      double d;
      // Dates are 8-byte doubles; 0 is a blank date, reported as no value even though the bytes
      // are copied.
      std::memcpy(&d, slot, 8);
      std::memcpy(target, &d, 8);
      return d != 0;
    }
    // Other types are copied as raw bytes.
    default: std::memcpy(target, slot, static_cast<size_t>(field.DataSize())); return true;
  }
}

void TQvDataSet::SetFieldData(DsField& field, const void* value) {
  // A null value sets the flag byte to 1. Outside calculation the field-change event fires here.
  if (field.FieldNo() < 0 || field.GetFieldKind() == fkCalculated) {
    char* calc = CalcBuffer();
    if (!calc) return;
    char* at = calc + calcFieldsOffset_ + field.Offset();
    at[0] = value ? 0 : 1;
    if (value) std::memcpy(at + 1, value, static_cast<size_t>(field.DataSize()));
    if (State() != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
    return;
  }
  // Data fields cannot be assigned while calculated fields are being computed.
  if (State() == dsCalcFields) DatabaseError("Dataset not in edit or insert mode", this);
  char* buffer = ActiveBuffer();
  const int off = FieldOffset(field.FieldNo());
  if (!buffer || off < 0) return;
  char* slot = buffer + off;
  // Date slots are always 8 bytes.
  const size_t slotSize = field.DataType() == ftDate ? 8 : static_cast<size_t>(field.DataSize());
  if (!value) {
    // A null string clears the length byte and all Size text bytes.
    if (field.DataType() == ftString)
      std::memset(slot, 0, static_cast<size_t>(field.Size()) + 1);
    else
      std::memset(slot, 0, slotSize);
  } else if (field.DataType() == ftString) {
    const char* text = static_cast<const char*>(value);
    size_t len = std::strlen(text);
    // Longer text is cut to the field's Size without an error.
    len = std::min<size_t>(len, static_cast<size_t>(field.Size()));
    const platform::CodePage& page = TextPage();
    if (page.translated) {
      // Only what the table's code page holds can be stored in it.
      for (size_t i = 0; i < len; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        // A byte at or above 0x80 that does not survive the fromAnsi then toAnsi round trip is
        // refused. The error names the character (as UTF-8) and the field.
        if (c >= 0x80 && page.toAnsi[page.fromAnsi[c]] != c)
          DatabaseError(UnstorableTextMessage(DataTextToUtf8(std::string(1, text[i]), page), field.FieldName()), this);
      }
    }
    // Stores the length byte and the raw text; no padding is written.
    slot[0] = static_cast<char>(len);
    std::memcpy(slot + 1, text, len);
  } else {
    std::memcpy(slot, value, slotSize);
  }
  // Every assignment is written straight into the engine's record image, then announced.
  WriteRecordImage(buffer, field.FieldNo());
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
}

}  // namespace qv
