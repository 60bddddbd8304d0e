// Data sources and data links: how the controls follow a dataset.
#include <algorithm>

#include "dataset/db.h"

namespace qv::db {

namespace {

// A linear search by pointer identity, used while looping over a snapshot of links_ to skip links
// removed in the meantime.
template <typename T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// dsSetKey counts as editing too, so a link whose source is in key entry reports editing unless it
// is read-only.
bool EditMode(DataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }

}  // namespace

// ------------------------------------------------------------ data source --

DataSource::~DataSource() {
  // The loop runs over a copy because each UpdateState reaches the link's overridable
  // ActiveChanged and EditingChanged. With dataSource_ cleared first, every link computes
  // dsInactive, deactivates and resets firstRecord_ to 0.
  for (DataLink* link : std::vector<DataLink*>(links_)) {
    link->dataSource_ = nullptr;
    link->UpdateState();
  }
  links_.clear();
  if (dataSet_) {
    DataSet* ds = dataSet_;
    dataSet_ = nullptr;
    ds->dataSources_.erase(std::remove(ds->dataSources_.begin(), ds->dataSources_.end(), this),
                           ds->dataSources_.end());
    ds->UpdateBufferCount();
  }
}

// The old dataset is detached with dataSet_ already null, so UpdateState first drops links to
// dsInactive. This source is then added to the new dataset's list, and its buffer count is
// recomputed before the links are told of the new state.
void DataSource::SetDataSet(DataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) {
    DataSet* old = dataSet_;
    dataSet_ = nullptr;
    old->dataSources_.erase(std::remove(old->dataSources_.begin(), old->dataSources_.end(), this),
                            old->dataSources_.end());
    UpdateState();
    old->UpdateBufferCount();
  }
  if (dataSet) {
    dataSet->dataSources_.push_back(this);
    dataSet_ = dataSet;
    dataSet->UpdateBufferCount();
    UpdateState();
  }
}

void DataSource::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateState();
}

void DataSource::Edit() {
  // Only from dsBrowse, so a request made while already editing or while inactive does nothing.
  if (AutoEdit && state_ == dsBrowse && dataSet_) dataSet_->Edit();
}

void DataSource::UpdateState() {
  // A disabled source, or one without a dataset, reports dsInactive whatever state the dataset is
  // in.
  SetState(enabled_ && dataSet_ ? dataSet_->State() : dsInactive);
}

void DataSource::SetState(DataSetState state) {
  if (state == state_) return;
  DataSetState prior = state_;
  state_ = state;
  for (DataLink* link : std::vector<DataLink*>(links_))
    if (Contains(links_, link)) link->UpdateState();
  if (OnStateChange) OnStateChange(*this);
  // On leaving dsInactive, for example when the source is enabled, OnDataChange fires with a null
  // field so handlers treat the whole record as new.
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void DataSource::DataEvent(DataEventKind event, intptr_t info) {
  // deUpdateState is handled even while inactive, since it is the event that can bring the source
  // out of dsInactive.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  // Links get each event before the source's own handlers run.
  for (DataLink* link : std::vector<DataLink*>(links_))
    if (Contains(links_, link)) link->DataEvent(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<Field*>(info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void DataSource::AddLink(DataLink* link) {
  links_.push_back(link);
  // A link's bufferCount_ can raise the number of record buffers the dataset needs, so adding or
  // removing a link recomputes it.
  if (dataSet_) dataSet_->UpdateBufferCount();
}

void DataSource::RemoveLink(DataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_) dataSet_->UpdateBufferCount();
}

// -------------------------------------------------------------- data link --

DataLink::~DataLink() {
  if (dataSource_) {
    DataSource* source = dataSource_;
    dataSource_ = nullptr;
    source->RemoveLink(this);
  }
}

void DataLink::SetDataSource(DataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) {
    DataSource* old = dataSource_;
    dataSource_ = nullptr;
    old->RemoveLink(this);
    UpdateState();
  }
  if (source) {
    dataSource_ = source;
    source->AddLink(this);
    UpdateState();
  }
}

DataSet* DataLink::GetDataSet() const { return dataSource_ ? dataSource_->GetDataSet() : nullptr; }

void DataLink::SetReadOnly(bool readOnly) {
  if (readOnly_ == readOnly) return;
  readOnly_ = readOnly;
  UpdateState();
}

void DataLink::SetBufferCount(int count) {
  // At least one buffer, so a link always covers the active record.
  if (count < 1) count = 1;
  if (count == bufferCount_) return;
  bufferCount_ = count;
  // UpdateRange runs once so firstRecord_ fits the new count before the dataset recomputes its
  // buffers, and again against the values the dataset holds afterwards.
  if (active_) {
    UpdateRange();
    if (DataSet* ds = GetDataSet()) ds->UpdateBufferCount();
    UpdateRange();
  }
}

int DataLink::ActiveRecord() const {
  DataSet* ds = GetDataSet();
  // The active record's row inside this link's window; e.g. activeRecord_ 5 with firstRecord_ 3
  // gives row 2.
  return active_ && ds ? ds->activeRecord_ - firstRecord_ : 0;
}

void DataLink::SetActiveRecord(int row) {
  DataSet* ds = GetDataSet();
  if (!active_ || !ds) return;
  int index = row + firstRecord_;
  // Rows outside the loaded buffers are ignored; max(1, recordCount_) still lets row 0 be set when
  // the dataset has no records.
  if (index < 0 || index >= std::max(1, ds->recordCount_) || index >= ds->bufferCount_) return;
  ds->activeRecord_ = index;
}

int DataLink::RecordCount() const {
  DataSet* ds = GetDataSet();
  if (!active_ || !ds) return 0;
  // The records visible in the window; e.g. recordCount_ 10, firstRecord_ 4 and bufferCount_ 5
  // give clamp(6, 0, 5) = 5.
  return std::clamp(ds->recordCount_ - firstRecord_, 0, bufferCount_);
}

bool DataLink::Bof() const {
  DataSet* ds = GetDataSet();
  // With no dataset the link reports both Bof and Eof, as for an empty dataset.
  return ds ? ds->Bof() : true;
}

bool DataLink::Eof() const {
  DataSet* ds = GetDataSet();
  return ds ? ds->Eof() : true;
}

bool DataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  // The result is editing_ as it stands once the request returns; a read-only link or one without
  // a source just reports its current flag.
  return editing_;
}

void DataLink::UpdateRecord() {
  // While updating_ is set, DataEvent ignores field and record changes, so the link's own writes
  // from UpdateData are not fed back through RecordChanged; the flag is cleared on an exception as
  // well before rethrowing.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

int DataLink::MoveBy(int distance) {
  DataSet* ds = GetDataSet();
  return ds ? ds->MoveBy(distance) : 0;
}

void DataLink::UpdateState() {
  DataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
  SetActive(s != dsInactive);
  SetEditing(EditMode(s) && !readOnly_);
}

void DataLink::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) UpdateRange();
  else firstRecord_ = 0;
  ActiveChanged();
}

void DataLink::SetEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  EditingChanged();
}

// Moves firstRecord_ as little as possible to keep activeRecord_ inside the window without
// starting past the last full window. E.g. activeRecord_ 7, bufferCount_ 5, recordCount_ 10: lo 3,
// hi min(7, 5) = 5, so firstRecord_ 0 becomes 3, 4 stays 4, and 6 becomes 5.
void DataLink::UpdateRange() {
  DataSet* ds = GetDataSet();
  if (!ds) {
    firstRecord_ = 0;
    return;
  }
  int active = ds->activeRecord_;
  int lo = std::max(0, active - bufferCount_ + 1);
  int hi = std::min(active, std::max(0, ds->recordCount_ - bufferCount_));
  // max(lo, hi) covers hi < lo; e.g. activeRecord_ 7, bufferCount_ 5, recordCount_ 4 give lo 3 and
  // hi 0, so firstRecord_ becomes 3.
  firstRecord_ = std::clamp(firstRecord_, lo, std::max(lo, hi));
}

void DataLink::DataEvent(DataEventKind event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<Field*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int distance = 0;
      // In dsSetKey the window is left as it is and distance stays 0. For a scroll, info shifts
      // firstRecord_ first so it stays on the same record; UpdateRange then fits the window, and
      // distance is how far the window moved.
      if (dataSource_->State() != dsSetKey) {
        if (event == deDataSetScroll) firstRecord_ += static_cast<int>(info);
        int before = firstRecord_;
        UpdateRange();
        distance = firstRecord_ - before;
      }
      if (event == deDataSetChange) DataSetChanged();
      else if (event == deDataSetScroll) DataSetScrolled(distance);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      // info holds the address of a Field pointer, dereferenced once here.
      FocusControl(*reinterpret_cast<Field**>(info));
      break;
    default:
      break;
  }
}

}  // namespace qv::db
