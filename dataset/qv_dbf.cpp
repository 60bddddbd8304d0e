/*
 * Opens a DBF table with the engine's USE command, first creating it from the DbfFields lines when
 * it is allowed and the file is absent, and then opens, verifies or rebuilds its indexes. Appends,
 * replaces, deletes and restores all run through ChangeWithLock, which takes a lock, makes the
 * engine change with error reports off, unlocks, and turns a failure into an exception, offering
 * the matching lock-failed event a retry. Index searches and order changes select the dataset's
 * area, call the engine, then resync with SyncToEngine. Memo fields are reached through
 * TQvBlobStream, which wraps memobridge around the record's 4-byte block number and writes that
 * number back when it is destroyed.
 */
#include "dataset/qv_dbf.h"

#include <cstring>

#include "dataset/memo_bridge.h"
#include "dataset/ui_services.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/index_types.h"
#include "index/ndx_build.h"
#include "index/ndx_search.h"
#include "index/semaphore.h"

using namespace qv::db;

namespace qv {

namespace {

// The run-time range error of a DbfFields line that breaks the rules.
[[noreturn]] void RangeError(const std::string& line) {
  // The message joins the text of code 201 with the offending line.
  throw EQuorvanError(ErrorCodeText(201) + "\r\n" + "Invalid field definition \"" + line + "\" [DbfFields]");
}

// Saves an engine-wide value and puts it back when it leaves scope.
template <typename T>
class Saved {
 public:
  // The value captured here is restored at destruction, also when the scope is left by an
  // exception.
  explicit Saved(T& var) : var_(var), value_(var) {}
  ~Saved() { var_ = value_; }
  Saved(const Saved&) = delete;
  Saved& operator=(const Saved&) = delete;

 private:
  T& var_;
  T value_;
};

}  // namespace

TQvFileDataSet::TQvFileDataSet(std::string name, bool designing) : TQvCDataSet(std::move(name), designing) {}

TQvFileDataSet::~TQvFileDataSet() {
  // BeginDestroy comes before Close, so s_UpdateCursorPos skips engine work. Errors from Close are
  // swallowed because a destructor must not throw.
  BeginDestroy();
  try {
    Close();
  } catch (...) {
  }
}

TQvDbf::~TQvDbf() {
  BeginDestroy();
  try {
    Close();
  } catch (...) {
  }
}

void TQvFileDataSet::SetExclusive(bool exclusive) {
  // Changing the mode on an open dataset closes and reopens it. While loading, the value is only
  // stored.
  if (exclusive == exclusive_) return;
  const bool wasActive = Active() && !Loading();
  if (wasActive) Close();
  exclusive_ = exclusive;
  if (wasActive) Open();
}

// ------------------------------------------------------------- opening --

bool TQvFileDataSet::CreateFromDbfFields() {
  if (DbfFields().empty()) {
    Ui().ShowMessage("FieldList.Count is <= 0 trying to create a database");
    return false;
  }
  std::vector<FieldDef> defs;
  for (const std::string& line : DbfFields()) {
    TDbfFieldLine f;
    if (!ParseDbfFieldLine(line, f)) return false;
    // Lines of type 'X' are skipped and create no field.
    if (f.type == 'X') continue;
    // An unparsable line returns false with no message, while a parsed line outside the rules
    // throws RangeError.
    if (!DbfFieldLineValid(f)) RangeError(line);
    defs.push_back(FieldDef{f.name, f.type, static_cast<uint8_t>(f.length), static_cast<uint8_t>(f.decimals)});
  }
  std::string file = DbfFileName();
  // The file name is cut to 255 characters.
  if (file.size() > 255) file.resize(255);
  DbfControlBlock cb;
  AnsiTables = TableLanguage() == tlAnsi;  // the code page mark of the new table
  {
    // Engine error reports are off during creation; success is judged only by ErrorCode.
    ReportErrorsOff quiet;
    CreateDBF(cb, file, defs);
  }
  return ErrorCode == 0;
}

bool TQvFileDataSet::OpenEngineTable(const std::string& fileName) {
  // A failed creation only shows a message. The error code is cleared and USE is still tried,
  // which then records its own error.
  if (createIfNotFound_ && !FileExists(fileName)) {
    bool created = false;
    try {
      created = CreateFromDbfFields();
    } catch (...) {
      throw;
    }
    if (!created) Ui().ShowMessage("Could not create '" + DbfFileName() + "'");
    ClearErrorCode();
  }
  std::string command = fileName;
  if (exclusive_) command += " EXCLUSIVE";
  const std::string alias = AllTrim(Name());
  // Example: "cust.dbf" opened exclusive by a dataset named " Cust " gives "cust.dbf EXCLUSIVE
  // ALIAS Cust".
  if (!alias.empty()) command += " ALIAS " + alias;
  {
    // Both engine-wide settings are changed for this USE only and restored by Saved, even if USE
    // throws.
    Saved<bool> countSaved(CountFromFileSize);
    Saved<int> modeSaved(OpenModeOverride);
    CountFromFileSize = autoFixRecCount_;
    if (ReadOnly()) OpenModeOverride = 0;
    USE(command);
  }
  if (ErrorCode != 0) return false;
  return OpenIndexes();
}

bool TQvFileDataSet::OpenIndexes() {
  if (Designing()) return true;
  // Error reports stay off during index work. fail restores the setting, optionally closes the
  // indexes, then re-records the captured error for the caller.
  const bool previous = SetReportErrors(false);
  auto fail = [&](bool closeIndexes) {
    const uint16_t code = ErrorCode;
    const std::string message = ErrorMessage;
    SetReportErrors(previous);
    if (closeIndexes) CloseIndexes();
    SetError(code, message);
    return false;
  };

  // Another program holding the table keeps its semaphore file (it cannot be
  // erased then), and no index is rebuilt under it.
  const std::string semaphore = SemaphoreFileName();
  if (!semaphore.empty()) {
    // The member itself is changed, so later opens of this dataset also run in ciNotFound mode.
    EraseFiles(semaphore);
    if ((createIndex_ == ciAlways || createIndex_ == ciVerifyHeader) && FileExists(semaphore))
      createIndex_ = ciNotFound;
  }
  ClearErrorCode();

  // First pass: each index is opened alone to be tested, rebuilt when needed, and closed again.
  // The second pass opens them all with their orders.
  for (const std::string& text : indexList_) {
    const TIndexLine line = ParseIndexLine(text);
    switch (createIndex_) {
      case ciNotFound:
      case ciNever: qv::SetIndexTo(line.fileName, KeyMaker(), 1); break;
      // ciAlways forces a rebuild by setting error 2.
      case ciAlways: SetErrorCode(2); break;
      case ciVerifyHeader: {
        // The count stored in the index must equal the table's record count. Example: 120 stored
        // against 121 records leads to a rebuild.
        const int32_t stored = IndexInfo(line.fileName);
        ClearErrorCode();
        if (stored == qv::RecCount())
          qv::SetIndexTo(line.fileName, KeyMaker(), 1);
        else
          SetErrorCode(2);
        break;
      }
    }
    // The forced code 2, as well as 222 and 223 from opening, triggers a rebuild unless the mode
    // is ciNever.
    if (createIndex_ != ciNever && (ErrorCode == 2 || ErrorCode == 222 || ErrorCode == 223)) {
      ClearErrorCode();
      bool canMake = true;
      // OnBeforeMakeIndex can veto the rebuild by clearing canMake. The error then stays cleared
      // and this pass opens nothing for the line.
      if (OnBeforeMakeIndex) OnBeforeMakeIndex(line.fileName, canMake);
      if (canMake) {
        {
          std::unique_ptr<ProgressWindow> progress;
          if (ShowProgress()) {
            progress = Ui().OpenProgress("Indexing " + line.fileName + "...");
            ProgressWindow* window = progress.get();
            SetIndexProgress(IndexProgressProc([window](int, int) {
                               window->Step();
                               return ProgressReply::Continue;
                             }),
                             100);
          }
          // Declared after progress, ProgressOff is destroyed first, so the callback holding the
          // window pointer is removed before the window is freed, also on an exception.
          struct ProgressOff {
            ~ProgressOff() { SetIndexProgress(IndexProgressProc(), 0); }
          } off;
          MakeIndexExpr(line.fileName, line.expression);
        }
        // The error is captured before OnAfterMakeIndex, which may make engine calls, and
        // RecordError puts it back.
        const uint16_t code = ErrorCode;
        const std::string message = ErrorMessage;
        if (OnAfterMakeIndex) OnAfterMakeIndex(line.fileName);
        RecordError(code, message);
        if (ErrorCode == 0) qv::SetIndexTo(line.fileName, KeyMaker(), 1);
      }
    }
    if (ErrorCode != 0) return fail(false);
    // Each index is closed after its check; the second loop opens them all together.
    CloseIndexes();
  }

  for (const std::string& text : indexList_) {
    const TIndexLine line = ParseIndexLine(text);
    qv::SetIndexTo(line.fileName, KeyMaker(), line.order);
    if (ErrorCode != 0) return fail(true);
  }
  SetReportErrors(previous);
  return true;
}

// --------------------------------------------------- changes with locks --

void TQvFileDataSet::ChangeWithLock(const char* routine, const char* word, bool append,
                                    const TLockFailedEvent& event, void (*change)()) {
  // The framework asks before edits and inserts; deletes and restores of a
  // read-only table are refused here, never reported as done.
  if (ReadOnly()) DatabaseError("Cannot modify a read-only dataset", this);
  SelectArea(routine);
  bool retry = false;
  do {
    retry = false;
    // Appends take ALock, and the other changes take the record lock.
    const bool locked = append ? ALock() : RLock();
    if (locked) {
      uint16_t code = 0;
      std::string text;
      {
        // The change runs with reports off. The code and text are captured before Unlock, so
        // unlocking cannot overwrite them.
        ReportErrorsOff quiet;
        change();
        code = ErrorCode;
        if (code != 0) text = ErrorReportText();
        Unlock();
      }
      if (code != 0) throw EQuorvanError(text.empty() ? ErrorCodeText(code) : text);
      return;
    }
    // Without a handler, the first failed lock abandons the change. The handler sets retry, and
    // the area is selected again because the handler may switch areas.
    if (!event) break;
    event(*this, retry);
    SelectArea(routine);
  } while (retry);
  // The change is abandoned: nothing was written, and the dataset stays in
  // its edit or insert state.
  throw EQuorvanError("Lock failed [" + std::string(word) + "]");
}

void TQvFileDataSet::AppendWithLock() {
  ChangeWithLock("s_AppendWithLock", "Insert", true, OnALockFailedOnInsert, [] { qv::Append(); });
}

void TQvFileDataSet::DeleteWithLock() {
  ChangeWithLock("s_DeleteWithLock", "Delete", false, OnRLockFailedOnDelete, [] { DeleteRec(); });
}

void TQvFileDataSet::RestoreWithLock() {
  ChangeWithLock("s_RestoreWithLock", "Restore", false, OnRLockFailedOnRestore, [] { RecallRec(); });
}

void TQvFileDataSet::ReplaceWithLock() {
  ChangeWithLock("s_ReplaceWithLock", "Post", false, OnRLockFailedOnPost, [] { Replace(); });
}

// --------------------------------------------------------------- indexes --

bool TQvFileDataSet::Find(const std::string& key) {
  SelectArea("Find");
  // The key is cut to 100 characters, and IndexFound is read before SyncToEngine moves anything.
  qv::Find(key.substr(0, 100));
  const bool found = IndexFound;
  SyncToEngine();
  return found;
}

bool TQvFileDataSet::FindExact(const std::string& key) {
  SelectArea("FindExact");
  const bool found = qv::FindExact(key.substr(0, 100));
  SyncToEngine();
  return found;
}

void TQvFileDataSet::IndexOn(const std::string& expression, const std::string& indexFile) {
  SelectArea("IndexOn");
  Index_On(expression, indexFile);
  SyncToEngine();
}

void TQvFileDataSet::IndexOnCB(std::function<std::string()> keyMaker, const std::string& indexFile) {
  SelectArea("IndexOnCB");
  qv::IndexOnCB(keyMaker, indexFile);
  SyncToEngine();
}

void TQvFileDataSet::SetOrderTo(int order) {
  SelectArea("SetOrderTo");
  Set_Order_To(order);
  SyncToEngine();
}

void TQvFileDataSet::SetIndexTo(const std::string& list) {
  SelectArea("SetIndexTo");
  Set_Index_To(list);
  SyncToEngine();
}

void TQvFileDataSet::SetIndexToCB(std::function<std::string()> keyMaker, const std::string& indexFile, int order) {
  SelectArea("SetIndexToCB");
  qv::SetIndexTo(indexFile, keyMaker, order);
  SyncToEngine();
}

void TQvFileDataSet::SetIndexToLFN(const std::string& indexFile, int order) {
  SelectArea("SetIndexToLFN");
  qv::SetIndexTo(indexFile, KeyMaker(), order);
  SyncToEngine();
}

bool TQvFileDataSet::Locate(const std::string& keyFields, const std::string& keyValue, unsigned options) {
  SelectArea("Locate");
  // Only an index that actually controls the order is asked.
  if (CurrentOrder() == 0) return TQvCDataSet::Locate(keyFields, keyValue, options);
  // The value is cut to 255 characters. loPartialKey chooses Find (a prefix search); otherwise
  // FindExact is used.
  const std::string value = keyValue.substr(0, 255);
  return (options & loPartialKey) ? Find(value) : FindExact(value);
}

// ---------------------------------------------------------- blob streams --

void TQvFileDataSet::DirectOpenClose(bool open) {
  if (!Active()) {
    // The error is both recorded in the engine and thrown.
    SetError(1103, "DataSet must be active. " + Name());
    throw EQuorvanError(ErrorCodeText(1103) + "\r\n" + "DataSet must be active. " + Name());
  }
  // A live dataset already has its table in use. Otherwise USE opens the file, or closes it when
  // given an empty name.
  if (IsLive()) return;
  SelectArea("DirectOpenClose");
  USE(open ? DbfFileName() : std::string());
}

std::unique_ptr<BlobStream> TQvFileDataSet::CreateBlobStream(DsField& field, BlobStreamMode mode) {
  return std::make_unique<TQvBlobStream>(field, mode);
}

namespace {

TQvFileDataSet& FileDataSetOf(DsField& field) {
  auto* ds = dynamic_cast<TQvFileDataSet*>(field.GetDataSet());
  if (!ds) throw EQuorvanError("A blob stream needs a table dataset [CreateBlobStream]");
  return *ds;
}

}  // namespace

TQvBlobStream::TQvBlobStream(DsField& field, BlobStreamMode mode)
    : field_(field), dataSet_(FileDataSetOf(field)), mode_(mode) {
  dataSet_.DirectOpenClose(true);
  dataSet_.SelectArea("CreateBlobStream");
  // Fields numbered below 1, or with no offset, give a read stream with opened_ false, so Read and
  // Seek return 0 and Write writes nothing.
  if (field_.FieldNo() < 1) {
    mode_ = bmRead;
    return;
  }
  char* buffer = dataSet_.ActiveRecordBuffer();
  const int off = dataSet_.FieldOffset(field_.FieldNo());
  if (!buffer || off < 0) {
    mode_ = bmRead;
    return;
  }
  int32_t block;
  // A memo field's record slot holds a 4-byte block number.
  std::memcpy(&block, buffer + off, 4);
  // Text is converted when the table's code page (its mark's, else the
  // one TableLanguage gives) differs from the engine's form.
  const bool oem = dataSet_.TextPage().translated;
  if (mode_ == bmRead) {
    memobridge::Open(oem, block, false);
  } else {
    // A write open returns the block number to use, which is stored straight into the record.
    const int32_t answer = memobridge::Open(oem, block, true);
    std::memcpy(buffer + off, &answer, 4);
  }
  opened_ = true;
}

TQvBlobStream::~TQvBlobStream() {
  try {
    dataSet_.SelectArea("DestroyBlobStream");
    char* buffer = dataSet_.ActiveRecordBuffer();
    const int off = dataSet_.FieldOffset(field_.FieldNo());
    if (mode_ != bmRead && buffer && off >= 0) {
      int32_t block;
      std::memcpy(&block, buffer + off, 4);
      // Example: a write stream on block 17 that never wrote sets the slot to 0.
      if (mode_ == bmWrite && !modified_ && block != 0) {
        // A write stream that wrote nothing empties the memo.
        block = 0;
        std::memcpy(buffer + off, &block, 4);
        modified_ = true;
      }
      // The new block number reaches the record, for read-write streams too.
      if (!dataSet_.ControlsDisabled() && dataSet_.State() != dsEdit && dataSet_.State() != dsInsert) {
        // Edit may refill the active buffer, so the saved 4 bytes are copied into the fresh
        // buffer.
        std::vector<char> keep(buffer + off, buffer + off + 4);
        dataSet_.Edit();
        buffer = dataSet_.ActiveRecordBuffer();
        std::memcpy(buffer + off, keep.data(), 4);
      }
      dataSet_.WriteRecordImage(buffer, -1);
    }
    // Errors in the destructor are shown, not thrown, and the table is still released at the end.
    if (opened_) memobridge::Close();
    if (modified_) {
      try {
        // A memo written is a change of its field: the dataset counts as
        // modified (a post writes it), the data links hear of it, and the
        // field's OnChange runs.
        if (dataSet_.State() == dsEdit || dataSet_.State() == dsInsert)
          dataSet_.MemoWritten(field_);
        else if (field_.OnChange)
          field_.OnChange(field_);
      } catch (...) {
        ShowCurrentException();
      }
    }
    dataSet_.DirectOpenClose(false);
  } catch (...) {
    ShowCurrentException();
  }
}

int64_t TQvBlobStream::Read(void* buffer, int64_t count) {
  dataSet_.SelectArea("ReadBlobStream");
  return opened_ ? memobridge::Read(buffer, count) : 0;
}

int64_t TQvBlobStream::Write(const void* buffer, int64_t count) {
  dataSet_.SelectArea("WriteBlobStream");
  if (!opened_ || mode_ == bmRead) return 0;
  const int64_t n = memobridge::Write(buffer, count);
  // modified_ becomes true only when bytes were written, which drives the destructor's emptying
  // and change notice.
  if (n > 0) modified_ = true;
  return n;
}

int64_t TQvBlobStream::Seek(int64_t offset, SeekOrigin origin) {
  // The origin is passed to memobridge as its integer value.
  dataSet_.SelectArea("SeekBlobStream");
  return opened_ ? memobridge::Seek(offset, static_cast<int>(origin)) : 0;
}

}  // namespace qv
