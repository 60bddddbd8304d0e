// DataSet, its set-up and notifications: the framework's errors, construction, opening and
// closing with the field list and the default roles a descendant overrides, and the events
// sent to the data sources and their links. Its other roles live beside it:
// db_dataset_window.cpp (the buffer window and the moves through it, bookmarks) and
// db_dataset_editing.cpp (edit, insert, append, post, cancel and delete).
#include <algorithm>
#include <cstring>
#include <exception>

#include "dataset/db.h"
#include "dataset/ui_services.h"

namespace qv::db {

namespace {

// Linear search for a pointer in a list; NotifySources uses it to skip a source that has left the
// dataset's list during an earlier source's handling.
template <typename T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// ------------------------------------------------------------ errors --

void DatabaseError(const std::string& text) { throw EDatabaseError(text); }

// Prefixes the dataset's name when it has one, so a dataset named "Orders" gives "Orders: Field
// 'X' not found"; without a dataset or a name the text is thrown as it is.
void DatabaseError(const std::string& text, const DataSet* dataSet) {
  if (dataSet && !dataSet->Name().empty()) throw EDatabaseError(dataSet->Name() + ": " + text);
  throw EDatabaseError(text);
}

// Rethrows the exception being handled to sort it by type: EAbort is swallowed silently, a
// std::exception shows its what() text through the UI service, anything else a generic text. With
// no current exception it returns at once, since a bare throw there would call std::terminate.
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

// Packs a record number into a bookmark of sizeof(int32_t) bytes in host byte order.
Bookmark RecordNumberBookmark(int32_t recordNumber) {
  Bookmark b(sizeof recordNumber, '\0');
  std::memcpy(b.data(), &recordNumber, sizeof recordNumber);
  return b;
}

int32_t BookmarkRecordNumber(const Bookmark& bookmark) {
  int32_t n = 0;
  // A bookmark shorter than four bytes, an empty one included, reads as record number 0; longer
  // ones use only their first four bytes.
  if (bookmark.size() >= sizeof n) std::memcpy(&n, bookmark.data(), sizeof n);
  return n;
}

// ------------------------------------------------------- construction --

DataSet::DataSet(std::string name) : name_(std::move(name)) {}

DataSet::~DataSet() {
  // Set first so the Close reached below fires no events.
  destroying_ = true;
  // Each source is cut loose before the dataset goes; a copy is walked so the loop is unaffected
  // if the list changes meanwhile.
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
      // The dataset owns its fields only when none were added before opening; CloseCursor then
      // deletes them instead of unbinding them.
      defaultFields_ = fields_.empty();
      InternalOpen();
      // Marks that InternalClose is owed: if InternalOpen throws, CloseCursor frees buffers and
      // fields but skips InternalClose.
      opened_ = true;
      ClearBuffers();
      UpdateBufferCount();
      bof_ = true;
    } catch (...) {
      CloseCursor();
      throw;
    }
    // dsBrowse is set only after a successful open, so the links first see the dataset active
    // here.
    SetState(dsBrowse);
    DoAfterOpen();
    // AfterScroll on open only when the window holds a record.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!destroying_) DoBeforeClose();
    // The state goes inactive before the cursor closes, so the links leave the dataset while its
    // buffers still exist.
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
  // Persistent fields survive closing, with their data field numbers reset to 0 by
  // BindFields(false).
  if (defaultFields_) DestroyFields();
  else BindFields(false);
  defaultFields_ = false;
}

void DataSet::FreeBuffers() {
  // Freed through the virtual FreeRecordBuffer, so a descendant's allocation is released by its
  // own counterpart.
  for (char*& b : buffers_) FreeRecordBuffer(b);
  buffers_.clear();
  bufferCount_ = 0;
}

void DataSet::CreateFields() {
  // One field per definition, in definition order; an unknown type raises with the fields made so
  // far already in the list. Only string fields take their size from the definition.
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

// Unbinding only resets data fields. Binding lays calculated fields one after another in the calc
// area, each DataSize() + 1 bytes: calc fields of sizes 4 and 8 get offsets 0 and 5 and a total of
// 14. Every other field must match a definition by name and type.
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
  // Types not listed give nullptr, which CreateFields reports as an unknown type.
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
  // First field whose name matches by SameText, in field order.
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
  // Fields may only be added while closed, and names must be unique under the same comparison
  // FindField uses.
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
  // Value-initialised, so zero-filled; at least one byte, so a size of 0 still yields a pointer to
  // free.
  return new char[size > 0 ? size : 1]();
}

void DataSet::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  // Nulls the caller's pointer, so freeing the same slot again deletes nullptr.
  buffer = nullptr;
}

void DataSet::InternalInitRecord(char* buffer) {
  int size = GetRecordSize();
  // Clears only GetRecordSize() bytes; with the default size 0 the buffer is left as it is.
  if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
}

void DataSet::ClearCalcFields(char*) {}
void DataSet::GetBookmarkData(const char*, void*) {}
void DataSet::SetBookmarkData(char*, const void*) {}
// Without a descendant every buffer reports bfCurrent and holds no bookmark data.
BookmarkFlag DataSet::GetBookmarkFlag(const char*) { return bfCurrent; }
void DataSet::SetBookmarkFlag(char*, BookmarkFlag) {}

void DataSet::InternalSetToRecord(char* buffer) {
  // Copies bookmarkSize_ bytes out of the buffer and moves the cursor there; with the default
  // roles this is a no-op.
  std::string bookmark(static_cast<size_t>(bookmarkSize_), '\0');
  GetBookmarkData(buffer, bookmark.data());
  InternalGotoBookmark(bookmark.data());
}

void DataSet::InternalHandleException() { ShowCurrentException(); }

bool DataSet::GetCurrentRecord(char*) { return false; }

bool DataSet::Locate(const std::string&, const std::string&, unsigned) { return false; }

bool DataSet::BookmarkValid(const Bookmark&) { return false; }

int DataSet::CompareBookmarks(const Bookmark& a, const Bookmark& b) {
  // Compares bookmarks as byte strings: 0 when equal, otherwise -1 or 1 by lexicographic order.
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
  // Only deFieldChange carries a Field pointer in info. A changed data field marks the record
  // modified, and calculated fields of the active buffer are recomputed unless in dsSetKey. While
  // controls are disabled a layout change is remembered for EnableControls; everything else is
  // dropped. The field's OnChange fires last, even while disabled.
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
  // Walks a copy: a source removed during an earlier source's handling is skipped, and one added
  // meanwhile is not notified this time.
  for (DataSource* source : std::vector<DataSource*>(dataSources_))
    if (Contains(dataSources_, source)) source->DataEvent(event, info);
}

void DataSet::DisableControls() {
  // Only the outermost disable records the state and resets the pending event.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void DataSet::EnableControls() {
  // An unbalanced enable is ignored. If the state went from dsBrowse to dsEdit while disabled, the
  // last enable sends deUpdateState and then deDataSetChange; if the dataset was opened or closed
  // meanwhile, only deUpdateState.
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void DataSet::SetState(DataSetState state) {
  if (state_ == state) return;
  state_ = state;
  // Every real state change starts with an unmodified record.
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
  // OnCalcFields runs in dsCalcFields with calcBuffer_ pointing at the given buffer; both are
  // restored afterwards, also on throw, so nested calls leave the outer ones intact.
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
  // EDatabaseError from the operation goes to the handler: daFail rethrows it, daAbort turns it
  // into a silent EAbort, any other action reruns the operation. Other exceptions pass straight
  // through.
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

}  // namespace qv::db
