#include "dataset/qv_dataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dataset/memo_bridge.h"
#include "dataset/qv_text.h"
#include "dataset/ui_services.h"
#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/platform.h"
#include "engine/relations.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "index/ndx_search.h"

using namespace qv::db;

namespace qv {

std::string QvYesText = "Yes", QvNoText = "No", QvTrueText = "True", QvFalseText = "False";

// ------------------------------------------------------------ start-up --

namespace {

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

}  // namespace

void DatasetStartup() {
  QvYesText = Cut("Yes", 20);
  QvNoText = Cut("No", 20);
  QvTrueText = Cut("True", 20);
  QvFalseText = Cut("False", 20);
  const FormatSettings fs = GetFormatSettings();
  ThousandsSeparator = fs.thousandsSeparator;
  DecimalPoint = fs.decimalSeparator;
  const std::string format = Upper(fs.shortDateFormat);
  CenturyOn = format.find("YYYY") != std::string::npos;
  DateFormatCode = 0;
  const char first = format.empty() ? ' ' : format[0];
  if (first == 'D') {
    if (fs.dateSeparator == '-')
      SetDateFormat(3);
    else if (fs.dateSeparator == '.')
      SetDateFormat(5);
    else if (fs.dateSeparator == '/')
      SetDateFormat(2);
  } else if (first == 'Y') {
    SetDateFormat(1);
  }
  // The picture the dataset writes dates in is always one the engine reads:
  // a system format with month names or another order falls back to code
  // 0's form instead of giving blank dates.
  SetDateFormat(DateFormatCode);
}

namespace {

bool SameDateText(const std::string& a, const std::string& b) {
  return TrimRight(a) == TrimRight(b);
}

bool IsBlankDateText(const std::string& text) {
  return SameDateText(text, BlankDateText()) || SameDateText(text, BlankDatePicture()) ||
         AllTrim(text).empty();
}

}  // namespace

DateTime DateTextToDate(const std::string& text) {
  std::string s = Cut(TrimLeft(text), 10);
  std::string checked = s;
  if (!ValidateDateText(checked)) {
    // No date text of the engine's layout: the system conversion of the
    // whole text; a text that is no date at all reads as the blank date.
    DateTime d = 0;
    return TryStrToDate(text, d) ? d : 0.0;
  }
  if (IsBlankDateText(s)) return 0.0;
  if (s.size() <= 8) {
    // Two-digit year: put the century digits from the window in front of it.
    std::string yy;
    const bool yearFirst = DateFormatCode == 1;
    yy = yearFirst ? s.substr(0, 2) : s.substr(s.size() - 2);
    int v = 0;
    auto r = std::from_chars(yy.data(), yy.data() + yy.size(), v);
    if (r.ec == std::errc() && r.ptr == yy.data() + yy.size()) {
      const std::string century = std::to_string(WindowYear(v) / 100);
      if (yearFirst)
        s.insert(0, century);
      else
        s.insert(s.size() - 2, century);
    }
  }
  DateTime d = 0;
  return TryStrToDate(s, d) ? d : 0.0;
}

// ---------------------------------------------------------- date field --

std::string TQvDateField::GetText(bool displayText) const {
  std::string t = DateField::GetText(displayText);
  std::string first = Cut(t, 10);
  std::string check = first;
  if (ValidateDateText(check)) return first;
  return t;
}

void TQvDateField::SetText(const std::string& text) {
  if (DataType() != ftDate) {
    DateField::SetText(text);
    return;
  }
  const std::string t = Cut(TrimRight(text), 10);
  if (t != TrimRight(BlankDateText()) && t != TrimRight(BlankDatePicture()) && !t.empty()) {
    // A text that is no date is refused; the stored date stays.
    const DateTime d = DateTextToDate(text);
    if (d == 0) DatabaseError(InvalidDateMessage);
    SetAsDateTime(d);
  } else {
    Clear();
  }
}

// ------------------------------------------------ relation detaching --

// Takes the work area's relation procedure out for an internal move and
// puts it back afterwards, also when the move fails.
class RelationDetach {
 public:
  explicit RelationDetach(bool allowed) {
    if (allowed) return;
    wa_ = CurrentWorkArea();
    if (!wa_ || !wa_->relation) {
      wa_ = nullptr;
      return;
    }
    area_ = CurrentArea;
    saved_ = std::move(wa_->relation);
    wa_->relation = nullptr;
  }
  ~RelationDetach() {
    if (wa_ && WorkAreas[area_] == wa_ && !wa_->relation) wa_->relation = std::move(saved_);
  }
  RelationDetach(const RelationDetach&) = delete;
  RelationDetach& operator=(const RelationDetach&) = delete;

 private:
  WorkArea* wa_ = nullptr;
  uint8_t area_ = 0;
  std::function<void()> saved_;
};

// ------------------------------------------------------------- dataset --

TQvDataSet::TQvDataSet(std::string name, bool designing) : DataSet(std::move(name)), designing_(designing) {
  if (designing_) SetRaiseErrors(true);
  showProgress_ = true;
}

TQvDataSet::~TQvDataSet() {
  // Closed first, while the field lists it works from still exist.
  BeginDestroy();
  try {
    Close();
  } catch (...) {
  }
  fieldProps_.reset();
  fieldOffsets_.clear();
}

int TQvDataSet::FieldOffset(int fieldNo) const {
  if (fieldNo < 1 || fieldNo > static_cast<int>(fieldOffsets_.size())) return -1;
  return fieldOffsets_[static_cast<size_t>(fieldNo - 1)];
}

void TQvDataSet::SelectArea(const std::string& routine) {
  if (workArea_ == 0) {
    SetError(1103, "Database is not open [" + Name() + "." + routine + "]");
    // The reporter returned (it does not halt while reporting is off): the
    // operation cannot go on.
    RaiseEngineError(ErrorCodeText(1103) + "\r\n" + "Database is not open [" + Name() + "." + routine + "]");
  }
  if (CurrentArea != workArea_) Select(workArea_);
  HideDeleted = hideDeletedRecs_;
  AnsiTables = tableLanguage_ == tlAnsi;
}

// ------------------------------------------------------------ wrappers --

namespace {

// The table's record count as far as this program knows it. Under a shared
// open the count only grows (others append), so a known count above 0 or
// at least a given record number needs no look at the file's size.
int32_t KnownCount() {
  const WorkArea* wa = CurrentWorkArea();
  return wa ? wa->table.recordCount : 0;
}

bool HasRecords() { return KnownCount() > 0 || RecCount() > 0; }

}  // namespace

void TQvDataSet::s_ClearRecord() {
  SelectArea("s_ClearRecord");
  ClearRecord();
}

void TQvDataSet::s_Skip(int32_t n) {
  if (s_IsEmpty()) return;
  SelectArea("s_Skip");
  RelationDetach detach(relationAllowed_);
  SKIP(n);
}

void TQvDataSet::s_Go(int32_t n) {
  SelectArea("s_Go");
  if (n != qv::RecNo() && HasRecords()) {
    RelationDetach detach(relationAllowed_);
    GO(n);
  }
  if (!s_InWhileRange()) s_GoBottomWhile();
}

bool TQvDataSet::s_InWhileRange() {
  if (InEditingState()) return true;
  SelectArea("s_InWhileRange");
  return InWhileRange();
}

bool TQvDataSet::s_IsEmpty() {
  SelectArea("s_IsEmpty");
  return !HasRecords();
}

void TQvDataSet::s_ClearActive() {
  SelectArea("s_ClearActive");
  ClearRecord();
  if (char* b = ActiveBuffer()) ReadRecordImage(b);
}

void TQvDataSet::s_GoTopWhile() {
  SelectArea("s_GoTopWhile");
  if (!HasRecords()) return;
  RelationDetach detach(relationAllowed_);
  if (IsWhileOn()) {
    if (InWhileRange() || InEditingState()) {
      int32_t candidate = -1;
      while (!dBOF()) {
        if (!hideDeletedRecs_ || !qv::Deleted()) candidate = qv::RecNo();
        SKIP(-1);
        if (ErrorCode != 0) break;
      }
      if (candidate != -1) GO(candidate);
    } else {
      GoBottom();
      SKIP(1);
      s_ClearActive();
    }
    return;
  }
  GoTop();
  if (dBOF()) s_ClearActive();
}

void TQvDataSet::s_GoBottomWhile() {
  SelectArea("s_GoBottomWhile");
  if (!HasRecords()) return;
  RelationDetach detach(relationAllowed_);
  if (IsWhileOn()) {
    if (InWhileRange() || InEditingState()) {
      int32_t candidate = -1;
      while (!dEOF()) {
        if (!hideDeletedRecs_ || !qv::Deleted()) candidate = qv::RecNo();
        SKIP(1);
        if (ErrorCode != 0) break;
      }
      if (candidate != -1) GO(candidate);
    } else {
      GoBottom();
      SKIP(1);
      s_ClearActive();
    }
    return;
  }
  GoBottom();
  if (dEOF()) s_ClearActive();
}

int32_t TQvDataSet::s_RecNo() {
  SelectArea("s_RecNo");
  return qv::RecNo();
}

int32_t TQvDataSet::s_RecCount() {
  SelectArea("s_RecCount");
  return RecCount();
}

bool TQvDataSet::s_dBOF() {
  SelectArea("s_dBOF");
  return dBOF();
}

bool TQvDataSet::s_dEOF() {
  SelectArea("s_dEOF");
  return dEOF();
}

void TQvDataSet::s_UpdateCursorPos() {
  // A resync waiting for the controls outranks the window's old record.
  if (syncing_ || resyncPending_ || !IsLive() || IsDestroying() || workArea_ == 0) return;
  if (IsEmpty()) lastInRangeRecNo_ = 0;
  SelectArea("s_UpdateCursorPos");
  if (dEOF() && dBOF()) return;
  if (!updateGuard_) {
    relationAllowed_ = true;
    updateGuard_ = true;
    try {
      CursorPosChanged();
      UpdateCursorPos();
    } catch (...) {
      relationAllowed_ = false;
      updateGuard_ = false;
      throw;
    }
    relationAllowed_ = false;
    updateGuard_ = false;
  }
  SelectArea("s_UpdateCursorPos");
  if (InWhileRange()) lastInRangeRecNo_ = qv::RecNo();
}

void TQvDataSet::s_HandleWhileAfterInsert() {
  SelectArea("s_HandleWhileAfterInsert");
  if (InWhileRange()) return;
  if (lastInRangeRecNo_ > 0 && (KnownCount() >= lastInRangeRecNo_ || RecCount() >= lastInRangeRecNo_)) {
    RelationDetach detach(relationAllowed_);
    GO(lastInRangeRecNo_);
  }
}

void TQvDataSet::s_HandleWhileAfterPost() {
  SelectArea("s_HandleWhileAfterPost");
  if (InWhileRange()) return;
  {
    RelationDetach detach(relationAllowed_);
    if (!dBOF()) SKIP(-1);
    if (InWhileRange()) return;
    if (!dEOF()) SKIP(1);
    if (InWhileRange()) return;
  }
  s_GoBottomWhile();
}

// ---------------------------------------------------------- the bridge --

bool TQvDataSet::IsSequenced() {
  if (workArea_ == 0) return true;
  SelectArea("IsSequenced");
  return CurrentOrder() == 0;
}

bool TQvDataSet::Deleted() const {
  if (designing_) return false;
  const char* b = ActiveBuffer();
  return b && Active() && b[0] != 0;
}

void TQvDataSet::SetDeleted(bool deleted) {
  if (deleted == Deleted()) return;
  if (deleted) {
    if (!IsEmpty()) Delete();
    return;
  }
  Restore();
}

void TQvDataSet::Restore() {
  CheckActive();
  if (State() == dsInsert || State() == dsSetKey) {
    Cancel();
    return;
  }
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeRestore();
  UpdateCursorPos();
  RestoreWithLock();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync();
  DoAfterRestore();
}

void TQvDataSet::DoBeforeRestore() {
  if (BeforeRestore) BeforeRestore(*this);
}

void TQvDataSet::DoAfterRestore() {
  if (AfterRestore) AfterRestore(*this);
}

bool TQvDataSet::OpenEngineTable(const std::string&) { return false; }

void TQvDataSet::SyncToEngine() {
  if (ControlsDisabled() || ErrorCode != 0) {
    resyncPending_ = true;
    return;
  }
  syncing_ = true;
  resyncPending_ = false;
  SelectArea("SyncToEngine");
  try {
    RelationDetach detach(false);
    if (dEOF() && dBOF()) {
      s_ClearActive();
      Resync();
    } else if (!InEditingState()) {
      Resync();
    } else {
      Cancel();
    }
    // The refill leaves the engine on whichever record it fetched last.
    CursorPosChanged();
    UpdateCursorPos();
  } catch (...) {
    syncing_ = false;
    throw;
  }
  syncing_ = false;
}

void TQvDataSet::Post() {
  if (InEditingState()) DataSet::Post();
}

// ------------------------------------------------------- record images --

void TQvDataSet::BuildPlan() {
  plan_.clear();
  if (!fieldProps_) return;
  const int n = fieldProps_->Count();
  for (int i = 1; i <= n; ++i) {
    const TDbfFieldDesc& f = fieldProps_->Field(i);
    SlotPlan p;
    p.type = f.type == 'F' ? 'N' : f.type;
    p.wide = fieldProps_->WideInteger(i);
    p.length = f.length;
    p.decimals = f.decimals;
    p.imageOffset = f.offset;
    p.bufferOffset = FieldOffset(i);
    plan_.push_back(p);
  }
}

namespace {

// The value rounded to its field's decimals, as the field stores it.
double RoundToDecimals(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return v;
  double back = v;
  std::from_chars(buf, r.ptr, back);
  return back;
}

std::string ImageText(const uint8_t* p, size_t room) {
  size_t len = std::min<size_t>(p[0], room);
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}

}  // namespace

void TQvDataSet::ReadRecordImage(char* buffer) {
  if (!fieldProps_ || !buffer) return;
  const uint8_t* img = fieldProps_->Address(0);
  buffer[0] = static_cast<char>(img[0]);
  for (const SlotPlan& p : plan_) {
    if (p.bufferOffset < 0) continue;
    const uint8_t* s = img + p.imageOffset;
    char* d = buffer + p.bufferOffset;
    switch (p.type) {
      case 'C': {
        const uint8_t len = std::min<uint8_t>(s[0], static_cast<uint8_t>(p.length));
        d[0] = static_cast<char>(len);
        std::memcpy(d + 1, s + 1, len);
        break;
      }
      case 'D': {
        const std::string text = ImageText(s, 10);
        const double day = IsBlankDateText(text) ? 0.0 : DateTextToDate(text);
        std::memcpy(d, &day, 8);
        break;
      }
      case 'N':
        if (p.decimals > 0) {
          double v;
          std::memcpy(&v, s, 8);
          v = RoundToDecimals(v, p.decimals);
          std::memcpy(d, &v, 8);
        } else {
          std::memcpy(d, s, p.wide ? 8 : 4);
        }
        break;
      case 'L':
        d[0] = static_cast<char>(s[0]);
        d[1] = 0;
        break;
      case 'M': std::memcpy(d, s, 4); break;
      default: break;
    }
  }
}

void TQvDataSet::WriteRecordImage(char* buffer, int which) {
  if (!fieldProps_ || !buffer) return;
  uint8_t* img = fieldProps_->Address(0);
  img[0] = static_cast<uint8_t>(buffer[0]);
  if (which == 0) return;
  for (size_t i = 0; i < plan_.size(); ++i) {
    const int fieldNo = static_cast<int>(i + 1);
    if (which > 0 && fieldNo != which) continue;
    const SlotPlan& p = plan_[i];
    if (p.bufferOffset >= 0) {
      const char* s = buffer + p.bufferOffset;
      uint8_t* d = img + p.imageOffset;
      switch (p.type) {
        case 'C': {
          // Never more than the field holds: the next field stays whole.
          const uint8_t len = std::min<uint8_t>(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(p.length));
          d[0] = len;
          std::memcpy(d + 1, s + 1, len);
          break;
        }
        case 'D': {
          double x;
          std::memcpy(&x, s, 8);
          std::string text;
          if (x != 0) text = Cut(TrimRight(DateToStr(x)), 10);
          if (x == 0 || text.empty()) text = BlankDatePicture();
          if (!ValidateDateText(text)) {
            Ui().ShowMessage(InvalidDateMessage);
            text = BlankDatePicture();
          }
          text = Cut(text, 10);
          d[0] = static_cast<uint8_t>(text.size());
          std::memset(d + 1, 0, 10);
          std::memcpy(d + 1, text.data(), text.size());
          break;
        }
        case 'N': std::memcpy(d, s, p.decimals > 0 || p.wide ? 8 : 4); break;
        case 'L': d[0] = s[0] != 0 ? 1 : 0; break;
        case 'M': std::memcpy(d, s, 4); break;
        default: break;
      }
    }
    if (fieldNo == which) {
      // A field set through the dataset is written on post even where its
      // value reads as the stored one.
      ::qv::WorkArea* wa = workArea_ >= 1 && workArea_ <= WorkAreaSlots ? WorkAreas[workArea_] : nullptr;
      if (wa && wa->table.fields.size() == plan_.size()) {
        if (wa->setFields.size() != plan_.size()) wa->setFields.assign(plan_.size(), 0);
        wa->setFields[i] = 1;
      }
      break;
    }
  }
}

// ------------------------------------------------------------- opening --

const platform::CodePage& TQvDataSet::TextPage() const {
  const ::qv::WorkArea* wa = workArea_ >= 1 && workArea_ <= WorkAreaSlots ? WorkAreas[workArea_] : nullptr;
  if (wa && wa->table.isOpen()) return ::qv::TextPage(wa->table);
  return tableLanguage_ == tlOem ? platform::OemPage() : platform::AnsiPage();
}

bool TQvDataSet::OpenTable(const std::string& fileName) {
  fieldProps_.reset();
  const uint8_t remembered = CurrentArea;
  Select(workArea_);
  if (ErrorCode != 0) {
    Select(remembered);
    return false;
  }
  AnsiTables = tableLanguage_ == tlAnsi;
  if (IsLive()) {
    const bool ok = OpenEngineTable(fileName);
    if (ok) {
      workArea_ = CurrentArea;
      fieldProps_ = std::make_unique<TDbfFieldProps>(true);
      // A mark naming a page that cannot be served: read in the default
      // page, said once; writes of its records are refused by the engine.
      if (const ::qv::WorkArea* wa = CurrentWorkArea(); wa && wa->table.pageUnserved)
        Ui().ShowMessage(UnservedPageMessage(wa->table) + ".");
      if (designing_) RewriteDbfFields();
    } else if (CurrentWorkArea()) {
      // A table opened but its indexes failed: it is closed again, so that
      // nothing is left open in an area the dataset does not own.
      const uint16_t code = ErrorCode;
      const std::string message = ErrorMessage;
      const uint16_t pending = PendingErrorCode;
      CloseArea();
      RestoreErrorState(code, pending, message);
    }
    return ok;
  }
  USE(fileName);
  if (ErrorCode != 0) return false;
  workArea_ = CurrentArea;
  fieldProps_ = std::make_unique<TDbfFieldProps>(false);
  RewriteDbfFields();
  USE("");
  return true;
}

void TQvDataSet::RewriteDbfFields() {
  if (!designing_ || !fieldProps_) return;
  dbfFields_.clear();
  for (int i = 1; i <= fieldProps_->Count(); ++i) dbfFields_.push_back(DbfFieldLineText(fieldProps_->Field(i)));
}

void TQvDataSet::CloseTable() {
  if (workArea_ != 0) {
    Select(workArea_);
    USE("");
  }
  workArea_ = 0;
}

void TQvDataSet::InternalOpen() {
  if (dbfFileName_.empty()) {
    isCursorOpen_ = false;
    SetError(1103, "DBF file name has not been specified for " + Name());
  } else {
    isCursorOpen_ = OpenTable(dbfFileName_);
  }
  if (ErrorCode != 0 || !isCursorOpen_) {
    isCursorOpen_ = false;
    std::string text = ErrorReportText();
    if (text.empty()) text = ErrorCodeText(ErrorCode ? ErrorCode : 1103) + "\r\n" + "Could not open " + dbfFileName_;
    if (workArea_ != 0 && !IsLive()) workArea_ = 0;
    fieldProps_.reset();
    throw EQuorvanError(text);
  }
  InternalInitFieldDefs();
  if (DefaultFields() || FieldCount() == 0) CreateFields();
  BindFields(true);
  AfterOpenFieldSetup();
  SetBookmarkSize(4);
  calcFieldsOffset_ = recordSize_;
  recInfoOffset_ = static_cast<uint16_t>(recordSize_ + CalcFieldsSize());
  bookmarkOffset_ = recInfoOffset_ + 5;
  recordBufferSize_ = static_cast<uint16_t>(bookmarkOffset_ + 4);
  BuildPlan();
  lastInRangeRecNo_ = 0;
}

void TQvDataSet::AfterOpenFieldSetup() {
  const std::string format = GetFormatSettings().shortDateFormat;
  const std::string year = Upper(format).find("YYYY") != std::string::npos ? "9999" : "99";
  const bool yearFirst = !format.empty() && (format[0] == 'Y' || format[0] == 'y');
  const std::string mask = yearFirst ? year + "/99/99;1; " : "99/99/" + year + ";1; ";
  for (int i = 0; i < FieldCount(); ++i) {
    DsField& f = Fields(i);
    if (f.DataType() == ftDate && f.EditMask().empty()) f.SetEditMask(mask);
    if (f.DataType() == ftFloat && f.FieldNo() > 0) {
      auto* ff = dynamic_cast<FloatField*>(&f);
      if (!ff) continue;
      const int n = fieldProps_ ? fieldProps_->IndexOf(f.FieldName()) : 0;
      ff->SetPrecision(n > 0 ? fieldProps_->Length(n) : f.DisplayWidth());
    }
  }
}

void TQvDataSet::InternalClose() {
  if (DefaultFields()) DestroyFields();
  CloseTable();
  isCursorOpen_ = false;
}

void TQvDataSet::InternalInitFieldDefs() {
  GetFieldDefs().Clear();
  fieldOffsets_.clear();
  recordSize_ = 1;
  if (!fieldProps_) return;
  for (int i = 1; i <= fieldProps_->Count(); ++i) {
    const TDbfFieldDesc& f = fieldProps_->Field(i);
    DsFieldType type = ftUnknown;
    int slot = 0;
    switch (f.type) {
      case 'C':
        type = ftString;
        slot = f.length + 1;
        break;
      case 'D':
        type = ftDate;
        slot = 8;
        break;
      case 'N':
      case 'F':
        if (f.decimals > 0) {
          type = ftFloat;
          slot = 8;
        } else if (fieldProps_->WideInteger(i)) {
          type = ftLargeint;
          slot = 8;
        } else {
          type = ftInteger;
          slot = 4;
        }
        break;
      case 'L':
        type = ftBoolean;
        slot = 2;
        break;
      case 'M':
        type = ftMemo;
        slot = 4;
        break;
      default: break;
    }
    if (f.name.empty() || type == ftUnknown) {
      fieldOffsets_.push_back(-1);
      continue;
    }
    fieldOffsets_.push_back(recordSize_);
    recordSize_ = static_cast<uint16_t>(recordSize_ + slot);
    GetFieldDefs().Add(f.name, type, type == ftString ? f.length : 0, false, i);
  }
}

std::unique_ptr<DsField> TQvDataSet::FieldClassFor(DsFieldType dataType) {
  if (dataType == ftDate) return std::make_unique<TQvDateField>();
  if (dataType == ftMemo) return std::make_unique<TQvMemoField>();
  return DataSet::FieldClassFor(dataType);
}

std::string TQvDataSet::MemoStartText(int fieldNo, size_t limit) const {
  const char* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  const int off = FieldOffset(fieldNo);
  if (!buffer || off < 0 || workArea_ == 0 || static_cast<size_t>(fieldNo) > plan_.size() ||
      plan_[static_cast<size_t>(fieldNo - 1)].type != 'M') {
    return {};
  }
  int32_t block;
  std::memcpy(&block, buffer + off, 4);
  return memobridge::FirstLine(workArea_, block, limit);
}

std::string TQvMemoField::GetText(bool displayText) const {
  if (!displayText) return db::MemoField::GetText(false);
  const auto* ds = dynamic_cast<const TQvDataSet*>(GetDataSet());
  if (!ds || !ds->Active()) return {};
  return ds->MemoStartText(FieldNo(), DisplayLimit);
}

// ------------------------------------------------------------- buffers --

void TQvDataSet::InternalInitRecord(char* buffer) {
  std::memset(buffer, 0, recordBufferSize_);
  if (IsLive()) s_ClearRecord();
}

void TQvDataSet::ClearCalcFields(char* buffer) {
  std::memset(buffer + calcFieldsOffset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TQvDataSet::GetBookmarkData(const char* buffer, void* data) {
  std::memcpy(data, buffer + bookmarkOffset_, 4);
}

void TQvDataSet::SetBookmarkData(char* buffer, const void* data) {
  std::memcpy(buffer + bookmarkOffset_, data, 4);
}

BookmarkFlag TQvDataSet::GetBookmarkFlag(const char* buffer) {
  return static_cast<BookmarkFlag>(buffer[recInfoOffset_ + 4]);
}

void TQvDataSet::SetBookmarkFlag(char* buffer, BookmarkFlag flag) {
  buffer[recInfoOffset_ + 4] = static_cast<char>(flag);
}

int32_t TQvDataSet::BufferRecNo(const char* buffer) const {
  int32_t r;
  std::memcpy(&r, buffer + recInfoOffset_, 4);
  return r;
}

bool TQvDataSet::GetCurrentRecord(char* buffer) {
  if (IsEmpty() || !ActiveBuffer()) return false;
  std::memcpy(buffer, ActiveBuffer(), recordSize_);
  return true;
}

// ------------------------------------------------------------ fetching --

GetResult TQvDataSet::GetRecord(char* buffer, GetMode mode, bool /*doCheck*/) {
  const bool live = IsLive();
  GetResult result = grOK;
  if (!live) {
    ReadRecordImage(buffer);
  } else if (mode == gmCurrent) {
    if (s_IsEmpty() || (s_dEOF() && s_dBOF())) return grError;
    if (s_dEOF())
      s_Skip(-1);
    else
      s_Skip(0);
    ReadRecordImage(buffer);
    if ((buffer[0] != 0 && hideDeletedRecs_) || !s_InWhileRange()) return grError;
  } else if (mode == gmNext) {
    do {
      if (s_IsEmpty()) {
        result = grEOF;
        break;
      }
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
      if (!s_dBOF()) s_Skip(-1);
      if (s_dBOF()) {
        result = grBOF;
      } else {
        ReadRecordImage(buffer);
        result = grOK;
      }
    } while (result == grOK && buffer[0] != 0 && hideDeletedRecs_);
  } else {
    return grError;
  }
  if (result != grOK) return result;
  GetCalcFields(buffer);
  int32_t r = 1;
  if (live) {
    r = s_RecNo();
    if (r > KnownCount()) r = std::min(r, s_RecCount());
    if (r < 1) r = 1;
  }
  std::memcpy(buffer + recInfoOffset_, &r, 4);
  SetBookmarkFlag(buffer, bfCurrent);
  std::memcpy(buffer + bookmarkOffset_, &r, 4);
  return grOK;
}

void TQvDataSet::InternalFirst() {
  if (!IsLive()) return;
  s_GoTopWhile();
  if (!s_dBOF()) s_Skip(-1);
}

void TQvDataSet::InternalLast() {
  if (!IsLive()) return;
  s_GoBottomWhile();
  if (!s_dEOF()) s_Skip(1);
}

void TQvDataSet::InternalGotoBookmark(const void* bookmark) {
  if (!IsLive()) return;
  int32_t r;
  std::memcpy(&r, bookmark, 4);
  s_Go(r);
}

bool TQvDataSet::BookmarkValid(const Bookmark& bookmark) {
  try {
    if (bookmark.size() < 4 || !isCursorOpen_) return false;
    const int32_t r = BookmarkRecordNumber(bookmark);
    if (r <= 0 || r > s_RecCount()) return false;
    CursorPosChanged();
    s_Go(r);
    SelectArea("BookmarkValid");
    return !hideDeletedRecs_ || !qv::Deleted();
  } catch (...) {
    return false;
  }
}

int TQvDataSet::CompareBookmarks(const Bookmark& a, const Bookmark& b) {
  if (&a == &b) return 0;
  return BookmarkRecordNumber(a) == BookmarkRecordNumber(b) ? 0 : 1;
}

int32_t TQvDataSet::GetRecordCount() {
  if (!isCursorOpen_) return 0;
  return IsLive() ? s_RecCount() : 1;
}

int32_t TQvDataSet::GetRecNo() {
  if (!isCursorOpen_) return 0;
  if (ControlsDisabled()) return IsLive() ? s_RecNo() : 1;
  const char* b = ActiveBuffer();
  return b ? BufferRecNo(b) : 0;
}

void TQvDataSet::SetRecNo(int32_t recordNumber) { GotoBookmark(RecordNumberBookmark(recordNumber)); }

// ------------------------------------------------------------- changes --

void TQvDataSet::InternalEdit() {
  if (IsLive()) s_Skip(0);
}

void TQvDataSet::InternalAddRecord(char* buffer, bool /*append*/) {
  buffer[0] = 0;
  WriteRecordImage(buffer, -1);
  AppendWithLock();
  s_HandleWhileAfterInsert();
}

void TQvDataSet::InternalPost() {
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
  if (State() == dsEdit)
    s_HandleWhileAfterPost();
  else
    s_HandleWhileAfterInsert();
}

void TQvDataSet::DoAfterDelete() {
  if (IsEmpty() && IsLive()) s_GoBottomWhile();
  DataSet::DoAfterDelete();
}

void TQvDataSet::DoAfterScroll() {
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
  if (event == deDataSetChange && resyncPending_ && Active() && !ControlsDisabled()) SyncToEngine();
  DataSet::DataEvent(event, info);
}

// -------------------------------------------------------- field values --

bool TQvDataSet::GetFieldData(DsField& field, void* target) {
  const char* source = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!source) return false;
  if (field.FieldNo() < 0 || field.GetFieldKind() == fkCalculated) {
    const char* at = source + calcFieldsOffset_ + field.Offset();
    const bool has = at[0] == 0;
    if (has && target) std::memcpy(target, at + 1, static_cast<size_t>(field.DataSize()));
    return has;
  }
  const int off = FieldOffset(field.FieldNo());
  if (off < 0) return false;
  if (!target) return true;
  const char* slot = source + off;
  std::memset(target, 0, static_cast<size_t>(field.DataSize()));
  switch (field.DataType()) {
    case ftString: {
      size_t len = static_cast<uint8_t>(slot[0]);
      len = std::min<size_t>(len, static_cast<size_t>(field.Size()));
      while (len > 0 && slot[len] == ' ') --len;
      std::memcpy(target, slot + 1, len);
      return true;
    }
    case ftDate: {
      double d;
      std::memcpy(&d, slot, 8);
      std::memcpy(target, &d, 8);
      return d != 0;
    }
    default: std::memcpy(target, slot, static_cast<size_t>(field.DataSize())); return true;
  }
}

void TQvDataSet::SetFieldData(DsField& field, const void* value) {
  if (field.FieldNo() < 0 || field.GetFieldKind() == fkCalculated) {
    char* calc = CalcBuffer();
    if (!calc) return;
    char* at = calc + calcFieldsOffset_ + field.Offset();
    at[0] = value ? 0 : 1;
    if (value) std::memcpy(at + 1, value, static_cast<size_t>(field.DataSize()));
    if (State() != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
    return;
  }
  if (State() == dsCalcFields) DatabaseError("Dataset not in edit or insert mode", this);
  char* buffer = ActiveBuffer();
  const int off = FieldOffset(field.FieldNo());
  if (!buffer || off < 0) return;
  char* slot = buffer + off;
  const size_t slotSize = field.DataType() == ftDate ? 8 : static_cast<size_t>(field.DataSize());
  if (!value) {
    if (field.DataType() == ftString)
      std::memset(slot, 0, static_cast<size_t>(field.Size()) + 1);
    else
      std::memset(slot, 0, slotSize);
  } else if (field.DataType() == ftString) {
    const char* text = static_cast<const char*>(value);
    size_t len = std::strlen(text);
    len = std::min<size_t>(len, static_cast<size_t>(field.Size()));
    const platform::CodePage& page = TextPage();
    if (page.translated) {
      // Only what the table's code page holds can be stored in it.
      for (size_t i = 0; i < len; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 0x80 && page.toAnsi[page.fromAnsi[c]] != c)
          DatabaseError(UnstorableTextMessage(DataTextToUtf8(std::string(1, text[i]), page), field.FieldName()), this);
      }
    }
    slot[0] = static_cast<char>(len);
    std::memcpy(slot + 1, text, len);
  } else {
    std::memcpy(slot, value, slotSize);
  }
  WriteRecordImage(buffer, field.FieldNo());
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
}

}  // namespace qv
