// DataSet, its editing role: the dataset states of a change (edit, insert, append), posting
// and cancelling them, and deleting a record.
#include <algorithm>

#include "dataset/db.h"

namespace qv::db {

// ------------------------------------------------------------- editing --

void DataSet::InitRecord(char* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // A fresh buffer is flagged bfInserted.
  SetBookmarkFlag(buffer, bfInserted);
}

void DataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Editing an empty window becomes an insert.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  // Calculated fields are refreshed before entering dsEdit so the links see current values.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void DataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
}

void DataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord don't count as modifications, so CheckBrowseMode cancels a record
  // holding only defaults.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
}

void DataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the old record is still active.
  Bookmark old = GetBookmark();
  MoveBuffer(recordCount_, activeRecord_);
  CursorPosChanged();
  char* buffer = ActiveBuffer();
  InitRecord(buffer);
  // An empty window marks the new record bfBOF; otherwise it carries the old active record's
  // bookmark, when the sizes match.
  if (recordCount_ == 0) SetBookmarkFlag(buffer, bfBOF);
  else if (static_cast<int>(old.size()) == bookmarkSize_) SetBookmarkData(buffer, old.data());
  // recordCount_ never exceeds bufferCount_; with a full window the count stays.
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void DataSet::Append() {
  BeginInsertAppend();
  // The window is rebuilt: the new record in row 0 flagged bfEOF, then records before it fetched,
  // with the cursor past the last record.
  ClearBuffers();
  char* buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalLast();
  currentRecord_ = activeRecord_;
  EndInsertAppend();
}

void DataSet::UpdateRecord() {
  // Also allowed in dsSetKey and dsCalcFields.
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey && state_ != dsCalcFields)
    DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord, 0);
}

void DataSet::Post() {
  // Controls write their pending edits first; outside the allowed states this raises.
  UpdateRecord();
  if (state_ == dsEdit || state_ == dsInsert) {
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation([this] { InternalPost(); }, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterPost();
  } else if (state_ == dsSetKey) {
    DataEvent(deCheckBrowseMode, 0);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
  }
}

void DataSet::Cancel() {
  if (state_ == dsEdit || state_ == dsInsert) {
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Cancelling an insert moves the active record back, so scroll events wrap it.
    bool scrollEvents = state_ == dsInsert;
    if (scrollEvents) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterCancel();
    if (scrollEvents) DoAfterScroll();
  } else if (state_ == dsSetKey) {
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
  }
}

void DataSet::Delete() {
  CheckActive();
  // In insert or key state deleting means cancelling.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void DataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // Only a modified record is posted.
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void DataSet::AddRecordValues(const std::vector<std::string>& values, bool append) {
  if (append) Append();
  else Insert();
  try {
    // Values go to fields by position and are only written to data fields; extra values are
    // ignored. On any failure the new record is cancelled and the error rethrown.
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i)
      if (fields_[i]->fieldKind_ == fkData) fields_[i]->SetAsString(values[i]);
    Post();
  } catch (...) {
    if (state_ == dsInsert) Cancel();
    throw;
  }
}

void DataSet::AppendRecord(const std::vector<std::string>& values) { AddRecordValues(values, true); }
void DataSet::InsertRecord(const std::vector<std::string>& values) { AddRecordValues(values, false); }

}  // namespace qv::db
