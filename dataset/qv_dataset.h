// The dataset bridge: an engine work area presented as a dataset of the
// window layer. The work area's current record is the cursor; every request
// of the framework becomes engine calls through the s_ wrappers, each of
// which first makes the dataset's work area the current one and re-applies
// the engine-wide switches (deleted records hidden, ANSI or OEM text).
//
// Record buffer layout (RecordBufferSize bytes each):
//   0                      deletion mark (non-zero = deleted)
//   FieldOffsets[i]        field slots in table order:
//                            C  length + 1 (length byte, characters)
//                            D  8 (day number, 0 = blank)
//                            N/F with decimals 8 (double)
//                            N/F without decimals 4 (int32), 8 (int64) when wider than 9 digits
//                            L  2 (first byte decides)
//                            M  4 (memo block number)
//   CalcFieldsOffset       calculated fields (null byte, value)
//   RecInfoOffset          record number (4), bookmark flag (1)
//   BookmarkOffset         bookmark: the record number (4)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/db.h"
#include "dataset/dbf_props.h"
#include "engine/platform.h"
#include "engine/runtime.h"  // EQuorvanError

namespace qv {

enum TQvTableLanguage : uint8_t { tlOem, tlAnsi };

// The framework's field class and field type under names that the engine's
// field functions Field(n) and FieldType(n) (engine/fields.h) do not hide.
using DsField = db::Field;
using DsFieldType = db::FieldType;

// ------------------------------------------------------------ start-up --
// The words the controls show for logical values, at most 20 characters.
extern std::string QvYesText, QvNoText, QvTrueText, QvFalseText;
// Adapts the engine's number and date conventions to the system settings
// (GetFormatSettings): separators, four-digit years, the date format code.
// Always ends with SetDateFormat(DateFormatCode), so the short date format
// the dataset writes is one the engine reads; a system format the engine
// cannot take (a month name, an unknown order) gives code 0's form.
void DatasetStartup();

// A date text in the system short date format as a day number: 0 for the
// blank date text and for a text that is no possible date.
db::DateTime DateTextToDate(const std::string& text);

// --------------------------------------------------------- date field --
// Display and edit text cut to the 10 characters of a valid date text; set
// from text through DateTextToDate, the blank date text clearing it.
// The message for a date text that is no date.
inline constexpr const char* InvalidDateMessage = "        Invalid date       ";

class TQvDateField : public db::DateField {
 protected:
  std::string GetText(bool displayText) const override;
  void SetText(const std::string& text) override;
};

// ---------------------------------------------------------- memo field --
// Displays the start of its memo on one line (see TQvDataSet::MemoStartText);
// the edit text stays the whole memo.
class TQvMemoField : public db::MemoField {
 public:
  // The most characters of a memo that a display text holds.
  static constexpr size_t DisplayLimit = 255;

 protected:
  std::string GetText(bool displayText) const override;
};

// The base of the grid's and the navigator's data links.
class TQvDataLink : public db::DataLink {};

// ------------------------------------------------------------- dataset --
class TQvDataSet : public db::DataSet {
 public:
  explicit TQvDataSet(std::string name = {}, bool designing = false);
  ~TQvDataSet() override;

  // ---- properties
  const std::string& DbfFileName() const { return dbfFileName_; }
  virtual void SetDbfFileName(const std::string& name) { dbfFileName_ = name; }
  std::vector<std::string>& DbfFields() { return dbfFields_; }
  const std::vector<std::string>& DbfFields() const { return dbfFields_; }
  bool HideDeletedRecs() const { return hideDeletedRecs_; }
  void SetHideDeletedRecs(bool on) { hideDeletedRecs_ = on; }
  bool ShowProgress() const { return showProgress_; }
  void SetShowProgress(bool on) { showProgress_ = on; }
  TQvTableLanguage TableLanguage() const { return tableLanguage_; }
  void SetTableLanguage(TQvTableLanguage language) { tableLanguage_ = language; }
  // The code page the table's text is stored in: the one its code page
  // mark names when it carries one, else the one TableLanguage gives.
  const platform::CodePage& TextPage() const;
  NotifyEvent BeforeRestore, AfterRestore;

  // Stored properties are set between these; the caller sets Active last.
  void BeginLoading() { loading_ = true; }
  void EndLoading() { loading_ = false; }
  bool Loading() const { return loading_; }
  bool Designing() const { return designing_; }

  // The engine work area (0 while closed) and the open table's fields.
  uint8_t WorkArea() const { return workArea_; }
  const TDbfFieldProps* FieldProps() const { return fieldProps_.get(); }
  // Where field n (from 1) lies in a record buffer; -1 when it has no slot.
  int FieldOffset(int fieldNo) const;

  // ---- operations of the bridge
  bool IsSequenced() override;
  // The deletion mark of the active record; true deletes it, false restores
  // it (firing BeforeRestore / AfterRestore).
  bool Deleted() const;
  void SetDeleted(bool deleted);
  // Brings the window to the engine's record after an operation moved the
  // engine behind the framework's back (deferred while controls are disabled).
  void SyncToEngine();
  bool ResyncPending() const { return resyncPending_; }
  // Record buffer <-> the engine's record image: `which` -1 all fields,
  // 0 only the deletion mark, n only field n.
  void WriteRecordImage(char* buffer, int which);
  void ReadRecordImage(char* buffer);
  virtual void SelectArea(const std::string& routine);
  // Passed on only in edit, insert or set-key state.
  void Post() override;
  char* ActiveRecordBuffer() const { return ActiveBuffer(); }
  // The first line of the memo of field n (from 1) in the active record
  // buffer, at most `limit` characters, read by the block number in the
  // buffer: the engine's record stays where it is, no relation runs and no
  // error is raised or recorded (a memo that cannot be read gives "").
  std::string MemoStartText(int fieldNo, size_t limit) const;
  // The whole memo the same way (at most `limit` bytes), its lines joined by LF.
  std::string MemoText(int fieldNo, size_t limit) const;
  // Whether requests reach the engine. A dataset that is not live (only
  // while designing) shows one record from a copy of the image taken at open
  // and cannot be scrolled.
  virtual bool IsLive() { return !designing_; }

 protected:
  // ---- roles added by the bridge
  virtual void DoBeforeRestore();
  virtual void DoAfterRestore();
  virtual bool OpenEngineTable(const std::string& fileName);
  virtual void AppendWithLock() {}
  virtual void DeleteWithLock() {}
  virtual void RestoreWithLock() {}
  virtual void ReplaceWithLock() {}

  // ---- the wrappers
  void s_ClearRecord();
  void s_Skip(int32_t n);
  void s_Go(int32_t n);
  bool s_InWhileRange();
  bool s_IsEmpty();
  void s_ClearActive();
  void s_GoTopWhile();
  void s_GoBottomWhile();
  int32_t s_RecNo();
  int32_t s_RecCount();
  void s_UpdateCursorPos();
  bool s_dBOF();
  bool s_dEOF();
  void s_HandleWhileAfterInsert();
  void s_HandleWhileAfterPost();

  bool OpenTable(const std::string& fileName);
  void CloseTable();
  bool InEditingState() const {
    return State() == db::dsEdit || State() == db::dsInsert || State() == db::dsSetKey;
  }
  // Writes a record buffer's fields into the image while a change is made.
  bool IsCursorOpenFlag() const { return isCursorOpen_; }

  // ---- framework roles
  int GetRecordBufferSize() override { return recordBufferSize_; }
  int GetRecordSize() override { return recordSize_; }
  void InternalInitRecord(char* buffer) override;
  void ClearCalcFields(char* buffer) override;
  void GetBookmarkData(const char* buffer, void* data) override;
  void SetBookmarkData(char* buffer, const void* data) override;
  db::BookmarkFlag GetBookmarkFlag(const char* buffer) override;
  void SetBookmarkFlag(char* buffer, db::BookmarkFlag flag) override;
  db::GetResult GetRecord(char* buffer, db::GetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const void* bookmark) override;
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  bool IsCursorOpen() override { return isCursorOpen_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  std::unique_ptr<db::Field> FieldClassFor(db::FieldType dataType) override;
  void InternalEdit() override;
  void InternalAddRecord(char* buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalRefresh() override {}
  bool GetFieldData(db::Field& field, void* buffer) override;
  void SetFieldData(db::Field& field, const void* buffer) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void DataEvent(db::DataEventKind event, intptr_t info) override;
  void DoBeforeCancel() override;
  void DoAfterDelete() override;
  void DoAfterScroll() override;

 public:
  bool BookmarkValid(const db::Bookmark& bookmark) override;
  int CompareBookmarks(const db::Bookmark& a, const db::Bookmark& b) override;
  bool GetCurrentRecord(char* buffer) override;
  void SetRecNo(int32_t recordNumber) override;

 private:
  // How one table field is carried between the image and a buffer.
  struct SlotPlan {
    char type = 'C';
    bool wide = false;     // 64-bit integer slot
    uint16_t length = 0;
    uint16_t decimals = 0;
    int imageOffset = 0;
    int bufferOffset = -1;  // -1: no slot (no name)
  };
  void BuildPlan();
  void Restore();
  void AfterOpenFieldSetup();
  void RewriteDbfFields();
  int32_t BufferRecNo(const char* buffer) const;

  std::string dbfFileName_;
  std::vector<std::string> dbfFields_;
  std::unique_ptr<TDbfFieldProps> fieldProps_;
  std::vector<int32_t> fieldOffsets_;  // by field number - 1; -1 for no slot
  std::vector<SlotPlan> plan_;
  int32_t bookmarkOffset_ = 0;
  uint16_t calcFieldsOffset_ = 0;
  uint16_t recordSize_ = 0;
  uint16_t recordBufferSize_ = 0;
  uint16_t recInfoOffset_ = 0;
  uint8_t workArea_ = 0;
  int32_t lastInRangeRecNo_ = 0;
  TQvTableLanguage tableLanguage_ = tlOem;
  bool isCursorOpen_ = false;
  bool syncing_ = false;
  bool designing_ = false;
  bool hideDeletedRecs_ = false;
  bool showProgress_ = true;
  bool resyncPending_ = false;
  bool relationAllowed_ = false;
  bool updateGuard_ = false;
  bool loading_ = false;

  friend class RelationDetach;
};

}  // namespace qv
