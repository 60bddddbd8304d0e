// TQvDataSet, its opening role: opening the table in a work area of its own and closing it,
// the field definitions read from the table and the field classes made for them, and the
// start text of memo fields (TQvMemoField).
#include "dataset/qv_dataset.h"

#include <cstring>

#include "dataset/memo_bridge.h"
#include "dataset/qv_text.h"
#include "dataset/ui_services.h"
#include "engine/fields.h"
#include "engine/platform.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/ndx_search.h"
#include "qv_dataset_parts.h"

using namespace qv::db;

namespace qv {

using namespace dataset_parts;

// ------------------------------------------------------------- opening --

const platform::CodePage& TQvDataSet::TextPage() const {
  const ::qv::WorkArea* wa = WorkAreaAt(workArea_);
  // An open table's own page (from its code page mark) wins over TableLanguage.
  if (wa && wa->table.isOpen()) return ::qv::TextPage(wa->table);
  return tableLanguage_ == tlOem ? platform::OemPage() : platform::AnsiPage();
}

bool TQvDataSet::OpenTable(const std::string& fileName) {
  fieldProps_.reset();
  const uint8_t remembered = CurrentArea;
  Select(workArea_);
  if (ErrorCode != 0) {
    // On a failed select the earlier current area is made current again.
    Select(remembered);
    return false;
  }
  // Set before opening so the engine opens the table with the dataset's language.
  AnsiTables = tableLanguage_ == tlAnsi;
  if (IsLive()) {
    // The base OpenEngineTable answers false, so a live open succeeds only through a class that
    // overrides it.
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
      const ErrorState failure = SaveErrorState();
      CloseArea();
      RestoreErrorState(failure);
    }
    return ok;
  }
  // Not live: the table is opened only long enough to take its field properties, and USE("") then
  // closes it again.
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
    // USE acts on the current area, so the dataset's area is selected first.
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
    // The report is the engine's text, or else one built from the error code (1103 when none is
    // set).
    if (text.empty()) text = ErrorCodeText(ErrorCode ? ErrorCode : 1103) + "\r\n" + "Could not open " + dbfFileName_;
    // A non-live dataset keeps no area number after a failed open.
    if (workArea_ != 0 && !IsLive()) workArea_ = 0;
    fieldProps_.reset();
    throw EQuorvanError(text);
  }
  InternalInitFieldDefs();
  if (DefaultFields() || FieldCount() == 0) CreateFields();
  BindFields(true);
  AfterOpenFieldSetup();
  // Worked layout: a C field of length 10 and a 4-byte integer give recordSize_ 1 + 11 + 4 = 16.
  // With no calculated fields, recInfoOffset_ is 16, the bookmark is at 21 (after the 4-byte
  // record number and 1-byte flag) and the buffer size is 25.
  SetBookmarkSize(4);
  calcFieldsOffset_ = recordSize_;
  recInfoOffset_ = static_cast<uint16_t>(recordSize_ + CalcFieldsSize());
  bookmarkOffset_ = recInfoOffset_ + 5;
  recordBufferSize_ = static_cast<uint16_t>(bookmarkOffset_ + 4);
  // The plan is built after the offsets because it reads them.
  BuildPlan();
  lastInRangeRecNo_ = 0;
}

void TQvDataSet::AfterOpenFieldSetup() {
  const std::string format = GetFormatSettings().shortDateFormat;
  const std::string year = Upper(format).find("YYYY") != std::string::npos ? "9999" : "99";
  const bool yearFirst = !format.empty() && (format[0] == 'Y' || format[0] == 'y');
  // E.g. "dd/MM/yyyy" gives "99/99/9999;1; " and "yyyy-MM-dd" gives "9999/99/99;1; ". A mask
  // already set on a date field is left alone.
  const std::string mask = yearFirst ? year + "/99/99;1; " : "99/99/" + year + ";1; ";
  for (int i = 0; i < FieldCount(); ++i) {
    DsField& f = Fields(i);
    if (f.DataType() == ftDate && f.EditMask().empty()) f.SetEditMask(mask);
    if (f.DataType() == ftFloat && f.FieldNo() > 0) {
      auto* ff = dynamic_cast<FloatField*>(&f);
      if (!ff) continue;
      const int n = fieldProps_ ? fieldProps_->IndexOf(f.FieldName()) : 0;
      // Precision is the table field's length, or the display width when the name is not found.
      ff->SetPrecision(n > 0 ? fieldProps_->Length(n) : f.DisplayWidth());
    }
  }
}

void TQvDataSet::InternalClose() {
  // Default fields are destroyed before the table closes.
  if (DefaultFields()) DestroyFields();
  CloseTable();
  isCursorOpen_ = false;
}

void TQvDataSet::InternalInitFieldDefs() {
  GetFieldDefs().Clear();
  fieldOffsets_.clear();
  // Offset 0 is the deletion mark, so the first slot starts at 1.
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
    // A field with no name or of an unknown type gets -1 and no field definition. It still uses up
    // its number, because later definitions pass their table number i.
    if (f.name.empty() || type == ftUnknown) {
      fieldOffsets_.push_back(-1);
      continue;
    }
    // E.g. a C field of length 10 at offset 1 takes 11 bytes, so the next slot starts at 12.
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
  // While calculated fields are computed, the calc buffer is the record being read.
  const char* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  const int off = FieldOffset(fieldNo);
  // fieldNo below 1 is caught by FieldOffset returning -1. Field numbers past the plan and
  // non-memo fields give "".
  if (!buffer || off < 0 || workArea_ == 0 || static_cast<size_t>(fieldNo) > plan_.size() ||
      plan_[static_cast<size_t>(fieldNo - 1)].type != 'M') {
    return {};
  }
  int32_t block;
  std::memcpy(&block, buffer + off, 4);
  return memobridge::FirstLine(workArea_, block, limit);
}

std::string TQvMemoField::GetText(bool displayText) const {
  // Only the display text is shortened; the edit text stays the whole memo from the base class.
  if (!displayText) return db::MemoField::GetText(false);
  const auto* ds = dynamic_cast<const TQvDataSet*>(GetDataSet());
  if (!ds || !ds->Active()) return {};
  return ds->MemoStartText(FieldNo(), DisplayLimit);
}

}  // namespace qv
