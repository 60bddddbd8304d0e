// The dataset: states, the buffer window, moves, edits and notifications.
#include <algorithm>
#include <cstring>
#include <exception>

#include "dataset/db.h"
#include "dataset/ui_services.h"

namespace qv::db {

namespace {

template <typename T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// ------------------------------------------------------------ errors --

void DatabaseError(const std::string& text) { throw EDatabaseError(text); }

void DatabaseError(const std::string& text, const DataSet* dataSet) {
  if (dataSet && !dataSet->Name().empty()) throw EDatabaseError(dataSet->Name() + ": " + text);
  throw EDatabaseError(text);
}

void ShowCurrentException() {
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    Ui().HandleException(e.what());
  } catch (...) {
    Ui().HandleException("Unknown error");
  }
}

Bookmark RecordNumberBookmark(int32_t recordNumber) {
  Bookmark b(sizeof recordNumber, '\0');
  std::memcpy(b.data(), &recordNumber, sizeof recordNumber);
  return b;
}

int32_t BookmarkRecordNumber(const Bookmark& bookmark) {
  int32_t n = 0;
  if (bookmark.size() >= sizeof n) std::memcpy(&n, bookmark.data(), sizeof n);
  return n;
}

// ------------------------------------------------------- construction --

DataSet::DataSet(std::string name) : name_(std::move(name)) {}

DataSet::~DataSet() {
  destroying_ = true;
  for (DataSource* source : std::vector<DataSource*>(dataSources_)) {
    source->dataSet_ = nullptr;
    source->UpdateState();
  }
  dataSources_.clear();
  // Only what a descendant left open: the buffers of the default allocation.
  for (char*& b : buffers_) DataSet::FreeRecordBuffer(b);
  buffers_.clear();
  fields_.clear();
}

// ----------------------------------------------------------- opening --

void DataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    DoBeforeOpen();
    try {
      defaultFields_ = fields_.empty();
      InternalOpen();
      opened_ = true;
      ClearBuffers();
      UpdateBufferCount();
      bof_ = true;
    } catch (...) {
      CloseCursor();
      throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!destroying_) DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    if (!destroying_) DoAfterClose();
  }
}

void DataSet::CloseCursor() {
  FreeFieldBuffers();
  ClearBuffers();
  FreeBuffers();
  if (opened_) {
    opened_ = false;
    InternalClose();
  }
  if (defaultFields_) DestroyFields();
  else BindFields(false);
  defaultFields_ = false;
}

void DataSet::FreeBuffers() {
  for (char*& b : buffers_) FreeRecordBuffer(b);
  buffers_.clear();
  bufferCount_ = 0;
}

void DataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const FieldDef& def = fieldDefs_[i];
    std::unique_ptr<Field> field = FieldClassFor(def.dataType);
    if (!field) DatabaseError("Field '" + def.name + "' is of an unknown type", this);
    field->fieldName_ = def.name;
    if (def.dataType == ftString) field->size_ = def.size;
    field->required_ = def.required;
    field->fieldNo_ = def.fieldNo;
    field->dataSet_ = this;
    fields_.push_back(std::move(field));
  }
}

void DataSet::DestroyFields() { fields_.clear(); }

void DataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (auto& f : fields_) {
    if (!binding) {
      if (f->fieldKind_ == fkData) f->fieldNo_ = 0;
      continue;
    }
    if (f->fieldKind_ == fkCalculated) {
      f->fieldNo_ = -1;
      f->offset_ = calcFieldsSize_;
      calcFieldsSize_ += f->DataSize() + 1;
      continue;
    }
    int i = fieldDefs_.IndexOf(f->fieldName_);
    if (i < 0) DatabaseError("Field '" + f->fieldName_ + "' not found", this);
    const FieldDef& def = fieldDefs_[i];
    if (def.dataType != f->dataType_)
      DatabaseError("Type mismatch for field '" + f->fieldName_ + "'", this);
    if (def.dataType == ftString) f->size_ = def.size;
    f->fieldNo_ = def.fieldNo;
  }
}

std::unique_ptr<Field> DataSet::FieldClassFor(FieldType dataType) {
  switch (dataType) {
    case ftString: return std::make_unique<StringField>(0);
    case ftInteger: return std::make_unique<IntegerField>();
    case ftLargeint: return std::make_unique<LargeintField>();
    case ftFloat: return std::make_unique<FloatField>();
    case ftBoolean: return std::make_unique<BooleanField>();
    case ftDate: return std::make_unique<DateField>();
    case ftMemo: return std::make_unique<MemoField>();
    default: return nullptr;
  }
}

// ------------------------------------------------------------ fields --

Field* DataSet::FindField(const std::string& name) const {
  for (auto& f : fields_)
    if (SameText(f->fieldName_, name)) return f.get();
  return nullptr;
}

Field& DataSet::FieldByName(const std::string& name) const {
  Field* f = FindField(name);
  if (!f) DatabaseError("Field '" + name + "' not found", this);
  return *f;
}

Field& DataSet::AddField(std::unique_ptr<Field> field) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
  if (!field) DatabaseError("No field given", this);
  if (FindField(field->fieldName_))
    DatabaseError("Duplicate field name '" + field->fieldName_ + "'", this);
  field->dataSet_ = this;
  fields_.push_back(std::move(field));
  return *fields_.back();
}

std::unique_ptr<BlobStream> DataSet::CreateBlobStream(Field&, BlobStreamMode) { return nullptr; }

// ------------------------------------------------------ default roles --

char* DataSet::AllocRecordBuffer() {
  int size = GetRecordBufferSize();
  return new char[size > 0 ? size : 1]();
}

void DataSet::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void DataSet::InternalInitRecord(char* buffer) {
  int size = GetRecordSize();
  if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
}

void DataSet::ClearCalcFields(char*) {}
void DataSet::GetBookmarkData(const char*, void*) {}
void DataSet::SetBookmarkData(char*, const void*) {}
BookmarkFlag DataSet::GetBookmarkFlag(const char*) { return bfCurrent; }
void DataSet::SetBookmarkFlag(char*, BookmarkFlag) {}

void DataSet::InternalSetToRecord(char* buffer) {
  std::string bookmark(static_cast<size_t>(bookmarkSize_), '\0');
  GetBookmarkData(buffer, bookmark.data());
  InternalGotoBookmark(bookmark.data());
}

void DataSet::InternalHandleException() { ShowCurrentException(); }

bool DataSet::GetCurrentRecord(char*) { return false; }

bool DataSet::Locate(const std::string&, const std::string&, unsigned) { return false; }

bool DataSet::BookmarkValid(const Bookmark&) { return false; }

int DataSet::CompareBookmarks(const Bookmark& a, const Bookmark& b) {
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

// ------------------------------------------------------------- events --

void DataSet::DoBeforeOpen() { if (BeforeOpen) BeforeOpen(*this); }
void DataSet::DoAfterOpen() { if (AfterOpen) AfterOpen(*this); }
void DataSet::DoBeforeClose() { if (BeforeClose) BeforeClose(*this); }
void DataSet::DoAfterClose() { if (AfterClose) AfterClose(*this); }
void DataSet::DoBeforeInsert() { if (BeforeInsert) BeforeInsert(*this); }
void DataSet::DoAfterInsert() { if (AfterInsert) AfterInsert(*this); }
void DataSet::DoBeforeEdit() { if (BeforeEdit) BeforeEdit(*this); }
void DataSet::DoAfterEdit() { if (AfterEdit) AfterEdit(*this); }
void DataSet::DoBeforePost() { if (BeforePost) BeforePost(*this); }
void DataSet::DoAfterPost() { if (AfterPost) AfterPost(*this); }
void DataSet::DoBeforeCancel() { if (BeforeCancel) BeforeCancel(*this); }
void DataSet::DoAfterCancel() { if (AfterCancel) AfterCancel(*this); }
void DataSet::DoBeforeDelete() { if (BeforeDelete) BeforeDelete(*this); }
void DataSet::DoAfterDelete() { if (AfterDelete) AfterDelete(*this); }
void DataSet::DoBeforeScroll() { if (BeforeScroll) BeforeScroll(*this); }
void DataSet::DoAfterScroll() { if (AfterScroll) AfterScroll(*this); }
void DataSet::DoOnNewRecord() { if (OnNewRecord) OnNewRecord(*this); }
void DataSet::DoOnCalcFields() { if (OnCalcFields) OnCalcFields(*this); }

void DataSet::DataEvent(DataEventKind event, intptr_t info) {
  Field* field = event == deFieldChange ? reinterpret_cast<Field*>(info) : nullptr;
  if (field) {
    if (field->fieldKind_ == fkData) modified_ = true;
    if (state_ != dsSetKey && autoCalcFields_ && calcFieldsSize_ > 0 && ActiveBuffer())
      GetCalcFields(ActiveBuffer());
  }
  if (ControlsDisabled()) {
    if (event == deLayoutChange) enableEvent_ = deLayoutChange;
  } else {
    NotifySources(event, info);
  }
  if (field && field->OnChange) field->OnChange(*field);
}

void DataSet::NotifySources(DataEventKind event, intptr_t info) {
  for (DataSource* source : std::vector<DataSource*>(dataSources_))
    if (Contains(dataSources_, source)) source->DataEvent(event, info);
}

void DataSet::DisableControls() {
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void DataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void DataSet::SetState(DataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

void DataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void DataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

void DataSet::GetCalcFields(char* buffer) {
  if (calcFieldsSize_ <= 0 || !buffer) return;
  DataSetState savedState = state_;
  char* savedBuffer = calcBuffer_;
  state_ = dsCalcFields;
  calcBuffer_ = buffer;
  try {
    ClearCalcFields(buffer);
    DoOnCalcFields();
  } catch (...) {
    state_ = savedState;
    calcBuffer_ = savedBuffer;
    throw;
  }
  state_ = savedState;
  calcBuffer_ = savedBuffer;
}

void DataSet::CheckOperation(const std::function<void()>& operation, const ErrorEvent& onError) {
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (const EDatabaseError& e) {
      DataAction action = daFail;
      if (onError) onError(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

// ----------------------------------------------------- the buffer window --

void DataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void DataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void DataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  char* b = buffers_[from];
  buffers_.erase(buffers_.begin() + from);
  buffers_.insert(buffers_.begin() + to, b);
}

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

bool DataSet::GetNextRecord() {
  GetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  if (GetRecord(buffers_[recordCount_], mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) ActivateBuffers();
  else if (recordCount_ < bufferCount_) ++recordCount_;
  else MoveBuffer(0, recordCount_);
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool DataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[recordCount_], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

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
  int most = 1;
  for (DataSource* source : dataSources_)
    for (DataLink* link : source->links_) most = std::max(most, link->bufferCount_);
  SetBufferCount(most);
}

void DataSet::SetBufferCount(int count) {
  if (count < 1) count = 1;
  if (count == bufferCount_ && !buffers_.empty()) return;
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
    currentRecord_ = (currentRecord_ >= delta && currentRecord_ - delta < count)
                         ? currentRecord_ - delta
                         : -1;
    recordCount_ = count;
    for (DataSource* source : dataSources_)
      for (DataLink* link : source->links_) link->firstRecord_ = std::max(0, link->firstRecord_ - delta);
  }
  size_t want = static_cast<size_t>(count) + 1;
  while (buffers_.size() > want) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
  while (buffers_.size() < want) buffers_.push_back(AllocRecordBuffer());
  bufferCount_ = count;
  if (recordCount_ > bufferCount_) recordCount_ = bufferCount_;
  if (!opened_ || destroying_) return;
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
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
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
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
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
        --result;
      }
    } catch (...) {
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
  char* spare = buffers_[recordCount_];
  if (modes & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  int count = (modes & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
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
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
}

// ------------------------------------------------------------- editing --

void DataSet::InitRecord(char* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void DataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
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
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
}

void DataSet::Insert() {
  BeginInsertAppend();
  Bookmark old = GetBookmark();
  MoveBuffer(recordCount_, activeRecord_);
  CursorPosChanged();
  char* buffer = ActiveBuffer();
  InitRecord(buffer);
  if (recordCount_ == 0) SetBookmarkFlag(buffer, bfBOF);
  else if (static_cast<int>(old.size()) == bookmarkSize_) SetBookmarkData(buffer, old.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void DataSet::Append() {
  BeginInsertAppend();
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
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey && state_ != dsCalcFields)
    DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord, 0);
}

void DataSet::Post() {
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

// ----------------------------------------------------------- bookmarks --

Bookmark DataSet::GetBookmark() {
  if ((state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && recordCount_ > 0 &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    Bookmark b(static_cast<size_t>(bookmarkSize_), '\0');
    GetBookmarkData(ActiveBuffer(), b.data());
    return b;
  }
  return {};
}

void DataSet::GotoBookmark(const Bookmark& bookmark) {
  if (bookmark.empty()) return;
  if (static_cast<int>(bookmark.size()) != bookmarkSize_) DatabaseError("Invalid bookmark", this);
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

}  // namespace qv::db
