// The dataset framework of the window layer: a dataset with states and a window of record
// buffers (DataSet), its fields (Field and descendants) and field definitions, the data source
// that connects controls to a dataset (DataSource) and the data link through which a control
// follows it (DataLink). Plain C++, no widgets.
//
// A DataSet keeps no records of its own: a descendant supplies a cursor through the protected
// virtuals below (fetch a record into a buffer, go to a bookmark, post, ...), and the DataSet
// keeps the buffer window that the controls show: BufferCount() + 1 record buffers (the last one
// a spare that receives the next fetch), RecordCount records in them, one of them the active
// record. Record buffers are plain bytes laid out by the descendant.
//
// Notifications travel DataSet -> DataSources -> DataLinks as data events; while controls are
// disabled (DisableControls) nothing reaches the links, and enabling sends "dataset changed".
//
// Character data in record buffers and fields is single-byte text (Windows-1252).
//
// The framework lives in qv::db because the engine already uses some of its names in qv
// (Field(), FieldType(), FieldDef, bmRead).
//
// Its declarations are in three headers, this one including the others: db_types.h (the
// exceptions, enumerations, bookmarks, blob streams and field definitions), db_field.h (the
// fields) and this one (DataSet, DataSource, DataLink).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/db_field.h"
#include "dataset/db_settings.h"
#include "dataset/db_types.h"

namespace qv::db {

// ---------------------------------------------------------------- dataset --
class DataSet {
 public:
  using NotifyEvent = std::function<void(DataSet&)>;
  // An EDatabaseError raised by post, edit or delete: the handler may retry the operation or
  // abort it silently; the action starts as daFail (the error goes on).
  using ErrorEvent = std::function<void(DataSet&, const EDatabaseError&, DataAction&)>;

  explicit DataSet(std::string name = {});
  // A descendant closes the dataset in its own destructor (BeginDestroy(); Close();), while its
  // overrides still exist; whatever is still open here is released without them.
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // The component name, used in messages.
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  // ---- opening and state
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  DataSetState State() const { return state_; }
  // Beginning and end of the window: set when a move ran into either end of the records.
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  // No record in the window (and not inserting).
  bool IsEmpty() const { return Active() && recordCount_ == 0 && state_ != dsInsert; }
  bool Modified() const { return modified_; }
  virtual bool CanModify() const { return true; }
  // True when record numbers are positions (RecNo can be set and the scroll bar is exact).
  virtual bool IsSequenced() { return true; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool on) { autoCalcFields_ = on; }

  // ---- moving (each leaves a pending edit first: posted when modified, else cancelled)
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record; answers the distance actually moved. Running into an end sets Bof
  // or Eof. Sends "dataset scrolled" and fires BeforeScroll / AfterScroll (also for 0).
  int MoveBy(int distance);
  // Refills the window around the cursor's record (rmExact: that record must exist; rmCenter:
  // the record in the middle of the window, else in the active record's row).
  void Resync(unsigned modes = 0);
  void Refresh();

  // ---- editing
  void Edit();
  void Insert();
  void Append();
  // Posts a pending edit or insert; in other states it raises "Dataset not in edit or insert mode".
  virtual void Post();
  // Drops a pending edit or insert; does nothing in other states.
  virtual void Cancel();
  void Delete();
  // Appends / inserts a record with the given field texts (in field order) and posts it.
  void AppendRecord(const std::vector<std::string>& values);
  void InsertRecord(const std::vector<std::string>& values);
  // Controls write their pending edits (deUpdateRecord); needs edit or insert state.
  void UpdateRecord();
  // Leaves edit and insert state: post when modified, else cancel.
  void CheckBrowseMode();

  // ---- controls
  void DisableControls();
  // The last enable sends "dataset changed" (or "layout changed" when the layout changed while
  // disabled), and the state when it changed.
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }

  // ---- records and bookmarks
  // The bookmark of the active record; empty when there is none (empty dataset, inserting).
  Bookmark GetBookmark();
  void GotoBookmark(const Bookmark& bookmark);
  virtual bool BookmarkValid(const Bookmark& bookmark);
  // 0 when both name the same record, else non-zero.
  virtual int CompareBookmarks(const Bookmark& a, const Bookmark& b);
  // The record number of the active record and the number of records (descendant's meaning).
  int32_t RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int32_t /*recordNumber*/) {}  // set record number (role)
  int32_t RecordCount() { return GetRecordCount(); }
  // Copies the active record's buffer; false when there is none.
  virtual bool GetCurrentRecord(char* buffer);
  virtual bool Locate(const std::string& keyFields, const std::string& keyValue,
                      unsigned options);

  // ---- fields
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  Field& Fields(int index) const { return *fields_.at(index); }
  Field& FieldByName(const std::string& name) const;  // EDatabaseError when absent
  Field* FindField(const std::string& name) const;
  // Adds a persistent field (before opening); with none, opening makes one per definition.
  Field& AddField(std::unique_ptr<Field> field);
  FieldDefs& GetFieldDefs() { return fieldDefs_; }
  // A blob stream over a memo field of the active record; nullptr when the dataset has none.
  virtual std::unique_ptr<BlobStream> CreateBlobStream(Field& field, BlobStreamMode mode);

  // The window, as the controls see it: records held, buffers (from the largest link).
  int BufferCount() const { return bufferCount_; }
  int WindowRecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }

  // ---- events
  NotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  NotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  NotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  NotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  NotifyEvent OnNewRecord, OnCalcFields;
  ErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // ==== the roles a descendant fills in (one virtual per role) ====
  // record buffers
  virtual char* AllocRecordBuffer();              // allocate record buffer (zero-filled)
  virtual void FreeRecordBuffer(char*& buffer);   // free record buffer
  virtual int GetRecordBufferSize() { return 0; } // bytes of the default allocation
  virtual int GetRecordSize() { return 0; }       // record size
  virtual void InternalInitRecord(char* buffer);  // init record (a blank new record)
  virtual void ClearCalcFields(char* buffer);     // clear calculated fields
  // bookmarks (BookmarkSize bytes at a place of the descendant's choice in each buffer)
  virtual void GetBookmarkData(const char* buffer, void* data);
  virtual void SetBookmarkData(char* buffer, const void* data);
  virtual BookmarkFlag GetBookmarkFlag(const char* buffer);
  virtual void SetBookmarkFlag(char* buffer, BookmarkFlag flag);
  // the cursor
  virtual GetResult GetRecord(char* buffer, GetMode mode, bool doCheck) = 0;  // fetch record
  virtual void InternalFirst() {}                       // position before first
  virtual void InternalLast() {}                        // position after last
  virtual void InternalGotoBookmark(const void* /*bookmark*/) {}  // go to bookmark
  virtual void InternalSetToRecord(char* buffer);       // set cursor to a buffer
  virtual int32_t GetRecordCount() { return -1; }       // record count
  virtual int32_t GetRecNo() { return -1; }             // get record number
    virtual bool IsCursorOpen() = 0;                      // is cursor open
  // opening and closing
  virtual void InternalOpen() = 0;           // open: cursor, field defs, fields (CreateFields)
  virtual void InternalClose() = 0;          // close: cursor; default fields (DestroyFields)
  virtual void InternalInitFieldDefs() {}    // init field definitions
  virtual std::unique_ptr<Field> FieldClassFor(FieldType dataType);  // field class for a type
  // changes
  virtual void InternalEdit() {}                                // edit
  virtual void InternalInsert() {}                              // insert (buffer ready)
  virtual void InternalAddRecord(char* /*buffer*/, bool /*append*/) {}  // add record
  virtual void InternalPost() {}                                // post (internal)
  virtual void InternalCancel() {}                              // cancel (internal)
  virtual void InternalDelete() {}                              // delete (internal)
  virtual void InternalRefresh() {}                             // refresh
  virtual void InternalHandleException();                       // handle exception
  // field values (the native forms in the Field comment; null buffer: see there)
  virtual bool GetFieldData(Field& field, void* buffer) = 0;    // get field data
  virtual void SetFieldData(Field& field, const void* buffer) = 0;  // set field data
  virtual void FreeFieldBuffers() {}
  // buffer refills (each answers the number of records fetched)
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  // data events: every notification of controls passes here
  virtual void DataEvent(DataEventKind event, intptr_t info);
  // the before/after steps (each fires its event)
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoOnNewRecord();
  virtual void DoOnCalcFields();

  // ==== framework services for descendants ====
  // The buffer of the active record (valid while active), of row i of the window, and the
  // buffer whose calculated fields are being computed (in dsCalcFields).
  char* ActiveBuffer() const { return buffers_.empty() ? nullptr : buffers_[activeRecord_]; }
  char* Buffer(int index) const { return buffers_.at(index); }
  char* CalcBuffer() const { return calcBuffer_; }
  int CalcFieldsSize() const { return calcFieldsSize_; }
  int BookmarkSize() const { return bookmarkSize_; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  // Computes the calculated fields of a buffer (OnCalcFields in dsCalcFields state).
  void GetCalcFields(char* buffer);
  // The cursor no longer stands on the window's current record / bring it to the active one.
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();
  // Empties the window (Bof and Eof both set until the next fetch).
  void ClearBuffers();
  void SetState(DataSetState state);
  void CheckActive() const;
  void CheckCanModify();
  // Fields from the definitions (default fields), their removal, binding to definitions.
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);
  bool DefaultFields() const { return defaultFields_; }
  // Set in a descendant's destructor before Close: no events, no cursor updates.
  void BeginDestroy() { destroying_ = true; }
  bool IsDestroying() const { return destroying_; }
  // Runs a change with UpdateCursorPos first and the error handler's retry/abort choice.
  void CheckOperation(const std::function<void()>& operation, const ErrorEvent& onError);

 private:
  friend class Field;
  friend class DataSource;
  friend class DataLink;

  bool GetNextRecord();
  bool GetPriorRecord();
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  void MoveBuffer(int from, int to);
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void InitRecord(char* buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddRecordValues(const std::vector<std::string>& values, bool append);
  void FreeBuffers();
  void CloseCursor();
  void NotifySources(DataEventKind event, intptr_t info);
  void FieldChanged(Field& field);

  std::string name_;
  DataSetState state_ = dsInactive;
  DataSetState disableState_ = dsInactive;
  DataEventKind enableEvent_ = deDataSetChange;
  int disableCount_ = 0;
  std::vector<char*> buffers_;  // bufferCount_ + 1 when open, else empty
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool autoCalcFields_ = true;
  bool defaultFields_ = false;
  bool destroying_ = false;
  bool opened_ = false;  // InternalOpen completed
  char* calcBuffer_ = nullptr;
  int calcFieldsSize_ = 0;
  int bookmarkSize_ = 4;
  FieldDefs fieldDefs_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<DataSource*> dataSources_;
};

// ------------------------------------------------------------ data source --
// Connects data links (controls) to one dataset and mirrors its state.
class DataSource {
 public:
  DataSource() = default;
  ~DataSource();
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  DataSet* GetDataSet() const { return dataSet_; }
  void SetDataSet(DataSet* dataSet);
  // A disabled source shows its links an inactive dataset.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // The dataset's state as the links last saw it (dsInactive without a dataset or disabled).
  DataSetState State() const { return state_; }
  // Puts the dataset into edit state when AutoEdit is on and it is browsing.
  bool AutoEdit = true;
  void Edit();

  // The active record's data changed (field: the one field, or nullptr for the record/window).
  std::function<void(DataSource&, Field*)> OnDataChange;
  std::function<void(DataSource&)> OnStateChange;
  std::function<void(DataSource&)> OnUpdateData;

 private:
  friend class DataSet;
  friend class DataLink;
  void DataEvent(DataEventKind event, intptr_t info);
  void UpdateState();
  void SetState(DataSetState state);
  void AddLink(DataLink* link);
  void RemoveLink(DataLink* link);

  DataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  DataSetState state_ = dsInactive;
  std::vector<DataLink*> links_;
};

// -------------------------------------------------------------- data link --
// How a control follows a dataset through a data source. The link has its own view of the
// dataset's window: BufferCount rows (the dataset keeps at least as many buffers as its largest
// link), the first of them at some record of the window, ActiveRecord relative to that row. A
// control derives from it and overrides the events.
//
// Events, while the link is active (the source enabled and the dataset open):
//   ActiveChanged      the link became active or inactive (also when the source or the dataset
//                      changes); the first event after opening
//   EditingChanged     the dataset entered or left edit/insert state (after ActiveChanged when
//                      both change)
//   DataSetChanged     the records of the window changed (default: RecordChanged(nullptr))
//   DataSetScrolled(d) the window moved; d is the number of rows the link's first row moved
//                      forward (negative: backward; 0: only the active record moved)
//                      (default: DataSetChanged)
//   LayoutChanged      fields or their display properties changed (default: DataSetChanged)
//   RecordChanged(f)   field f (nullptr: the whole active record) changed; not sent back to a
//                      link while it is writing its own edits (UpdateRecord)
//   UpdateData         write pending edits into the fields (before a post)
//   CheckBrowseMode    the dataset is about to leave its edit (before post, cancel, delete, move)
//   FocusControl(f)    the control showing f should take the focus and then set f to nullptr
class DataLink {
 public:
  DataLink() = default;
  virtual ~DataLink();
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;

  DataSource* GetDataSource() const { return dataSource_; }
  void SetDataSource(DataSource* source);
  DataSet* GetDataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  // Rows the control shows (at least 1).
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // The active record relative to the link's first row; setting it makes another record of the
  // window active (no events: a control draws row by row and then puts the old one back).
  int ActiveRecord() const;
  void SetActiveRecord(int row);
  // Records in the link's rows.
  int RecordCount() const;
  bool Bof() const;
  bool Eof() const;
  // Puts the dataset into edit state through the source (not when read-only); true when editing.
  bool Edit();
  // Sends UpdateData to this link without echoing RecordChanged back to it.
  void UpdateRecord();
  int MoveBy(int distance);

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(Field* /*field*/) {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(Field*& /*field*/) {}

 private:
  friend class DataSource;
  friend class DataSet;
  void DataEvent(DataEventKind event, intptr_t info);
  void UpdateState();
  void SetActive(bool active);
  void SetEditing(bool editing);
  void UpdateRange();

  DataSource* dataSource_ = nullptr;
  int bufferCount_ = 1;
  int firstRecord_ = 0;  // the link's first row in the dataset's window
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
};

}  // namespace qv::db
