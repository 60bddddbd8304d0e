// TQvGrid, its editing role: which cells may be edited and what the in-place editor shows and
// writes, toggling a logical cell, deleting and restoring a record, and moving to the next and
// prior row (appending a record at the end).
#include "controls/qv_grid.h"

#include "controls/grid_accessible.h"
#include "controls/qv_data_access.h"
#include "dataset/ui_services.h"
#include "qv_grid_parts.h"

namespace qv {

using namespace grid_parts;

// ------------------------------------------------------------------ editing --

bool TQvGrid::IsBooleanColumn(int column) const {
  // Out-of-range indexes and an inactive link return false before columns_ is indexed. A column
  // counts as logical only when its field exists and QvFieldType reports the type code 'L'.
  if (column < 0 || column >= columns_->Count() || !dataLink_->Active()) return false;
  db::Field* field = (*columns_)[column]->GetField();
  return field && QvFieldType(dataLink_->GetDataSet(), field) == 'L';
}

bool TQvGrid::CanModifyCell(int column) const {
  // A grid-wide read-only flag, an inactive link or a read-only link blocks every cell before any
  // column is looked at.
  if (readOnly_ || !dataLink_->Active() || dataLink_->ReadOnly()) return false;
  if (column < 0 || column >= columns_->Count()) return false;
  TQvColumn* c = (*columns_)[column];
  db::Field* field = c->GetField();
  // Memo fields are refused even when the field itself can be modified.
  return !c->ReadOnly() && field && field->CanModify() && field->DataType() != db::ftMemo;
}

bool TQvGrid::CanEditShow() const {
  // No text editor is shown while BeginLayout holds the lock. Logical columns never get one
  // either; ToggleBoolean changes them instead.
  if (layoutLock_ > 0 || !dataLink_->Active()) return false;
  if (IsBooleanColumn(SelectedIndex())) return false;
  return GridBase::CanEditShow();
}

bool TQvGrid::CanEditModify() {
  if (!CanModifyCell(SelectedIndex())) return false;
  // Edit asks the dataset to enter edit state. If it does not get there, editing is refused.
  // Otherwise the link is marked modified, so a later UpdateRecord writes editText_.
  dataLink_->Edit();
  if (!dataLink_->Editing()) return false;
  dataLink_->SetModified();
  return true;
}

// Only the first character of the typed text is checked. Integer fields take digits and signs.
// Float fields also take 'e', 'E', '.' and the locale decimal separator, so with ',' as separator
// both '.' and ',' pass.
bool TQvGrid::EditorKeyAccepted(const QString& text) {
  if (IsBooleanColumn(SelectedIndex())) return false;
  db::Field* field = SelectedField();
  // Cells without a field accept every key.
  if (!field) return true;
  const QChar c = text.at(0);
  const db::FormatSettings settings = db::GetFormatSettings();
  switch (field->DataType()) {
    case db::ftInteger:
    case db::ftLargeint:
      return c.isDigit() || c == '+' || c == '-';
    case db::ftFloat:
      return c.isDigit() || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.' ||
             c == QLatin1Char(settings.decimalSeparator);
    default:
      return true;
  }
}

QString TQvGrid::GetEditText(int, int) {
  db::Field* field = SelectedField();
  // The shown text is cached in editText_, so SetEditText can tell real changes from echoes of the
  // same text.
  editText_ = field ? DataText(field->Text(), field) : QString();
  return editText_;
}

void TQvGrid::SetEditText(int, int, const QString& text) {
  // Writing back unchanged text does not mark the record modified.
  if (text == editText_) return;
  editText_ = text;
  if (dataLink_->Active()) dataLink_->SetModified();
}

int TQvGrid::GetEditLimit() {
  db::Field* field = SelectedField();
  // Only string fields get a limit, equal to the field size. All other types return 0.
  return field && field->DataType() == db::ftString ? field->Size() : 0;
}

void TQvGrid::EditorTextChanged() {
  if (InplaceEditor()) SetEditText(Col(), Row(), InplaceEditor()->text());
}

void TQvGrid::ToggleBoolean() {
  if (!HasOption(dgEditing)) return;
  if (!CanEditModify()) return;
  db::Field* field = SelectedField();
  if (!field) return;
  const QString text = DataText(field->Text(), field);
  const QString trueWord = DataText(QvTrueWord());
  // A case-insensitive match with the true word yields the false word. Any other text, including
  // empty, yields the true word. "TRUE" becomes the false word, and the false word becomes the
  // true word.
  editText_ = text.compare(trueWord, Qt::CaseInsensitive) == 0 ? DataText(QvFalseWord()) : trueWord;
  dataLink_->SetModified();
  // UpdateRecord writes the toggled value at once, so no editor has to be closed to commit it.
  dataLink_->UpdateRecord();
  InvalidateGrid();
}

void TQvGrid::DeleteOrRestore() {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (readOnly_ || !ds || !ds->CanModify()) return;
  // Qv datasets only flag a record as deleted, so the same action restores a flagged record. Other
  // datasets delete for good and have nothing to restore.
  if (QvIsQvDataSet(ds)) {
    if (QvRecordDeleted(ds)) {
      if (!HasOption(dgConfirmRestore) || Ui().Confirm(kRestoreRecord)) QvSetRecordDeleted(ds, false);
    } else if (!ds->IsEmpty()) {
      if (!HasOption(dgConfirmDelete) || Ui().Confirm(kDeleteRecord)) QvSetRecordDeleted(ds, true);
    }
  } else if (!ds->IsEmpty()) {
    if (!HasOption(dgConfirmDelete) || Ui().Confirm(kDeleteRecord)) ds->Delete();
  }
}

// --------------------------------------------------------------------- rows --

void TQvGrid::NextRow() {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (!ds) return;
  // An inserted record that nobody has typed into is cancelled instead of stepped past. At Eof it
  // is kept, so pressing Down on a blank appended row does not append another.
  if (ds->State() == db::dsInsert && !ds->Modified() && !dataLink_->Modified()) {
    if (ds->Eof()) return;
    ds->Cancel();
  } else {
    ds->Next();
  }
  // Landing on Eof with editing allowed and autoAppend_ set appends a record, so moving down from
  // the last row opens a new one.
  if (ds->Eof() && ds->CanModify() && !readOnly_ && HasOption(dgEditing) && autoAppend_ &&
      !dataLink_->ReadOnly()) {
    ds->Append();
  }
}

void TQvGrid::PriorRow() {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (!ds) return;
  // An untouched record appended at the end is dropped by Cancel, which leaves the cursor on the
  // last real record instead of stepping further back.
  if (ds->State() == db::dsInsert && !ds->Modified() && ds->Eof() && !dataLink_->Modified()) {
    ds->Cancel();
  } else {
    ds->Prior();
  }
}

}  // namespace qv
