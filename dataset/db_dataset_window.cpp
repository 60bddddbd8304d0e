// DataSet, its cursor role: the window of record buffers the links show, kept filled around the
// current record, the moves through it (First, Last, MoveBy, Resync) and bookmarks.
#include <algorithm>

#include "dataset/db.h"

namespace qv::db {

// ----------------------------------------------------- the buffer window --

void DataSet::ClearBuffers() {
  // Empties the window: no records, no active row, and currentRecord_ -1, so the next
  // SetCurrentRecord call always repositions the cursor. Both bof_ and eof_ are set, which marks
  // an empty set.
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

// Starts a window of one record in buffer 0, which is both the active record and the cursor's
// record. Callers have already fetched that record into buffers_[0].
void DataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer pointer and shifts those between, e.g. MoveBuffer(0, 3) on [A,B,C,D] erases A
// to give [B,C,D], then inserts it at 3 to give [B,C,D,A].
void DataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  char* b = buffers_[from];
  buffers_.erase(buffers_.begin() + from);
  buffers_.insert(buffers_.begin() + to, b);
}

// Moves the descendant's cursor to the record held in buffers_[index], chosen by the buffer's
// bookmark flag: real and inserted records by their data, BOF and EOF markers by going to the
// matching end.
void DataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  char* buffer = buffers_[index];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

void DataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Fetches the record after the window's last one into the spare buffer buffers_[recordCount_]. The
// window owns bufferCount_ + 1 buffers, so this spare is always there.
bool DataSet::GetNextRecord() {
  GetMode mode = gmNext;
  if (recordCount_ > 0) {
    // A gmNext fetch is relative to the cursor, so the cursor must first sit on the last buffered
    // record.
    SetCurrentRecord(recordCount_ - 1);
    // While inserting, if the active buffer is the last one and still flagged bfCurrent, the fetch
    // asks for the cursor's record itself rather than the one after it.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // A failed fetch leaves the window and its counts unchanged.
  if (GetRecord(buffers_[recordCount_], mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  // In a full window, the oldest buffer becomes the spare: [A,B,C,S] turns into [B,C,S,A].
  // activeRecord_ is not adjusted here; MoveBy accounts for it through shift.
  if (recordCount_ == 0) ActivateBuffers();
  else if (recordCount_ < bufferCount_) ++recordCount_;
  else MoveBuffer(0, recordCount_);
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool DataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  // The fetched record goes in front. In a full window, the last buffer becomes the spare:
  // [A,B,C,S] turns into [S,A,B,C].
  if (GetRecord(buffers_[recordCount_], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(recordCount_, 0);
    // Only when the window grows does the active record move up one slot to keep pointing at the
    // same record.
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

// Fills the window forward until it is full or no record follows, and returns how many records
// were added.
int DataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int DataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

void DataSet::UpdateBufferCount() {
  if (!opened_ || destroying_) return;
  // The window holds as many rows as the largest link asks for, and at least one.
  int most = 1;
  for (DataSource* source : dataSources_)
    for (DataLink* link : source->links_) most = std::max(most, link->bufferCount_);
  SetBufferCount(most);
}

void DataSet::SetBufferCount(int count) {
  if (count < 1) count = 1;
  // Equal counts still go through the first time, when no buffers exist yet.
  if (count == bufferCount_ && !buffers_.empty()) return;
  // Shrinking below the number of buffered records: drop records from the front (delta of them)
  // and from the back. lo keeps the active record inside the window, and hi leaves exactly count
  // records. E.g. count 3, recordCount_ 6, active 4: lo 2, hi 3. With a link whose firstRecord_ is
  // 1, delta becomes 1 and is then clamped to 2, so records 2..4 stay and the active record
  // becomes 2.
  if (count < bufferCount_ && recordCount_ > count) {
    // Keep the active record in the window, as near to the links' first rows as possible.
    int lo = std::max(0, activeRecord_ - count + 1);
    int hi = std::min(activeRecord_, recordCount_ - count);
    int delta = hi;
    for (DataSource* source : dataSources_)
      for (DataLink* link : source->links_)
        if (link->active_) delta = std::min(delta, link->firstRecord_);
    delta = std::clamp(delta, lo, std::max(lo, hi));
    std::rotate(buffers_.begin(), buffers_.begin() + delta, buffers_.end());
    activeRecord_ -= delta;
    // The cursor's record may have left the window; -1 forces a reposition.
    currentRecord_ = (currentRecord_ >= delta && currentRecord_ - delta < count)
                         ? currentRecord_ - delta
                         : -1;
    recordCount_ = count;
    for (DataSource* source : dataSources_)
      for (DataLink* link : source->links_) link->firstRecord_ = std::max(0, link->firstRecord_ - delta);
  }
  // One extra buffer is the spare that every fetch writes into.
  size_t want = static_cast<size_t>(count) + 1;
  while (buffers_.size() > want) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
  while (buffers_.size() < want) buffers_.push_back(AllocRecordBuffer());
  bufferCount_ = count;
  if (recordCount_ > bufferCount_) recordCount_ = bufferCount_;
  if (!opened_ || destroying_) return;
  // A grown window is filled forward first, then backward. Records added in front push every
  // link's first row down by the same number.
  GetNextRecords();
  if (recordCount_ < bufferCount_) {
    int n = GetPriorRecords();
    for (DataSource* source : dataSources_)
      for (DataLink* link : source->links_) link->firstRecord_ += n;
  }
  // Every link's rows may have changed.
  if (state_ != dsInactive) DataEvent(deDataSetChange, 0);
}

// -------------------------------------------------------------- moving --

void DataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // The cursor goes to the start, and the gmNext fetches that follow read from the first record
    // on.
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // Even on failure, bof_ is set and the links are told, so they show whatever was fetched
    // before the exception is passed on.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set after the fetches, because ActivateBuffers cleared it.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void DataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

int DataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // A zero distance, or a move toward an end already reached, fetches nothing and sends no scroll
  // event, but the scroll handlers still run.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    // Each fetch into a full window drops buffer 0, so every record's index falls by 1. Each prior
    // fetch puts a record in front, so indexes rise by 1. E.g. a full 3-row window moved by 2 past
    // its end gives shift -2.
    int shift = 0;  // change of a record's buffer index
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          bool full = recordCount_ >= bufferCount_;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          // A window with room simply grows, so existing indexes stay the same.
          if (full) --shift;
          activeRecord_ = recordCount_ - 1;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          ++shift;
          activeRecord_ = 0;
        }
        ++distance;
        // result counts the rows actually moved, negative backward. E.g. MoveBy(5) with only 2
        // records ahead returns 2 and sets eof_.
        --result;
      }
    } catch (...) {
      // The links are told the shift even on failure, so their first rows still match the buffers.
      DataEvent(deDataSetScroll, shift);
      throw;
    }
    DataEvent(deDataSetScroll, shift);
  }
  DoAfterScroll();
  return result;
}

void DataSet::Resync(unsigned modes) {
  CheckActive();
  // The record to resync on is read into the spare buffer, leaving the window untouched until the
  // fetch succeeds.
  char* spare = buffers_[recordCount_];
  if (modes & rmExact) {
    CursorPosChanged();
    // With rmExact, the record at the cursor must still exist; otherwise an error is raised.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of records wanted before the resynced one: centered gives (bufferCount_ - 1) / 2,
  // e.g. 7 rows gives 3. Otherwise it keeps the active record's former row.
  int count = (modes & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  // The fetched record becomes the window's only record, in buffer 0.
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void DataSet::Refresh() {
  CheckBrowseMode();
  // Puts the cursor on the active record, so the refresh and Resync(0) look for that record again,
  // or for its next or prior one if it is gone.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
}

// ----------------------------------------------------------- bookmarks --

Bookmark DataSet::GetBookmark() {
  // A bookmark is given only for a real record in browse, edit or insert state; in every other
  // case the result is an empty bookmark.
  if ((state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && recordCount_ > 0 &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    Bookmark b(static_cast<size_t>(bookmarkSize_), '\0');
    GetBookmarkData(ActiveBuffer(), b.data());
    return b;
  }
  return {};
}

void DataSet::GotoBookmark(const Bookmark& bookmark) {
  // An empty bookmark does nothing, not even the scroll handlers.
  if (bookmark.empty()) return;
  if (static_cast<int>(bookmark.size()) != bookmarkSize_) DatabaseError("Invalid bookmark", this);
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // Raises an error if the record is gone, and otherwise centers it in the window.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

}  // namespace qv::db
