// TQvGrid, its set-up: the data link through which the grid follows its dataset
// (TQvGridDataLink), construction and the grid's published properties, and the link's reports
// (active, data and layout changed, scrolled, editing, record changed, focus a field). The
// grid's other roles live beside it: qv_grid_layout.cpp (columns and rows from the dataset,
// scrolling), qv_grid_editing.cpp (the in-place editor's say, logical toggling, deleting and
// restoring, appending rows), qv_grid_input.cpp (keys and mouse), qv_grid_paint.cpp (drawing
// cells), qv_grid_saved.cpp (saved column settings), grid_focus.cpp (leaving the grid by
// keyboard, the focus frame), grid_long_text.cpp (tooltips of long texts) and
// grid_accessible.cpp (the grid as screen readers see it).
#include "controls/qv_grid.h"

#include <QEvent>
#include <algorithm>

#include "controls/grid_accessible.h"
#include "controls/qv_data_access.h"
#include "qv_grid_parts.h"

namespace qv {

using namespace grid_parts;

// ---------------------------------------------------------------- data link --

TQvGridDataLink::~TQvGridDataLink() = default;

int TQvGridDataLink::MappedIndex(int column) const {
  // A column outside the map maps to -1.
  return column >= 0 && column < FieldCount() ? fieldMap_[static_cast<size_t>(column)] : -1;
}

db::Field* TQvGridDataLink::Fields(int column) const {
  db::DataSet* ds = GetDataSet();
  int index = MappedIndex(column);
  // Null unless the dataset is active and the mapped index lies within its fields.
  if (!ds || !Active() || index < 0 || index >= ds->FieldCount()) return nullptr;
  return &ds->Fields(index);
}

bool TQvGridDataLink::AddMapping(const std::string& fieldName) {
  // The map holds at most kMaxMapSize columns; one more throws EInvalidGridOperation.
  if (FieldCount() >= kMaxMapSize) throw EInvalidGridOperation(kTooManyColumns);
  int index = -1;
  db::DataSet* ds = GetDataSet();
  if (!fieldName.empty() && ds) {
    // With user columns, a name missing from the dataset maps to -1; the grid's own columns take
    // their index from FieldByName.
    if (grid_->Columns().Customized()) {
      if (db::Field* field = ds->FindField(fieldName)) index = field->Index();
    } else {
      index = ds->FieldByName(fieldName).Index();
    }
  }
  // The tracked capacity starts at 8 and doubles, but never beyond kMaxMapSize + 1.
  if (FieldCount() >= capacity_) capacity_ = capacity_ == 0 ? 8 : std::min(capacity_ * 2, kMaxMapSize + 1);
  fieldMap_.push_back(index);
  // Reports whether a dataset field was found; the column is mapped even when it was not.
  return index >= 0;
}

void TQvGridDataLink::ClearMapping() {
  fieldMap_.clear();
  capacity_ = 0;
}

void TQvGridDataLink::Reset() {
  // First Esc: editor text changed, so only the editor is reloaded from the field; next Esc with
  // nothing changed cancels the record.
  if (modified_) {
    modified_ = false;
    grid_->InvalidateEditor();
  } else if (db::DataSet* ds = GetDataSet()) {
    ds->Cancel();
  }
}

void TQvGridDataLink::ActiveChanged() { grid_->LinkActive(Active()); }
void TQvGridDataLink::DataSetChanged() { grid_->DataChanged(); }
void TQvGridDataLink::DataSetScrolled(int distance) { grid_->Scroll(distance); }
void TQvGridDataLink::FocusControl(db::Field*& field) { grid_->FocusField(field); }
void TQvGridDataLink::EditingChanged() { grid_->EditingChanged(); }
void TQvGridDataLink::LayoutChanged() { grid_->LayoutChanged(); }
void TQvGridDataLink::RecordChanged(db::Field* field) { grid_->RecordChanged(field); }

void TQvGridDataLink::UpdateData() {
  // Guards against reentry, since writing the editor text into the field can bring the link back
  // here.
  if (inUpdateData_) return;
  inUpdateData_ = true;
  try {
    if (modified_) grid_->UpdateData();
    modified_ = false;
  } catch (...) {
    // The guard is cleared before the exception moves on, so later updates are not blocked.
    inUpdateData_ = false;
    throw;
  }
  inUpdateData_ = false;
}

// ------------------------------------------------------------ construction --

TQvGrid::TQvGrid(QWidget* parent)
    : GridBase(parent),
      dataLink_(std::make_unique<TQvGridDataLink>(this)),
      columns_(std::make_unique<TQvGridColumns>(this)) {
  InstallGridAccessibility();
  // The title font starts as the widget's own font in the window text colour.
  titleFont_ = TQvFont{font(), clWindowText};
  SetDataDrivenRows(true);
  // The grid draws no vertical scroll bar of the viewport's own; UpdateScrollBar keeps the bar in
  // step with the link instead.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SetColor(ToQColor(color_));
  SetFixedColor(ToQColor(fixedColor_));
  SetDefaultColWidth(64);
  // Builds the first layout, which is empty until a data source is set.
  LayoutChanged();
}

TQvGrid::~TQvGrid() {
  layoutLock_ = 1;  // no rebuilding while the link lets go
  // Releasing the source can report back to the grid; the layout lock makes DataChanged return
  // without rebuilding during destruction.
  dataLink_->SetDataSource(nullptr);
}

db::DataSource* TQvGrid::DataSource() const { return dataLink_->GetDataSource(); }

void TQvGrid::SetDataSource(db::DataSource* source) {
  dataLink_->SetDataSource(source);
  LayoutChanged();
}

void TQvGrid::SetOptions(TQvGridOptions options) {
  // Keeps only the twelve option bits, dgEditing through dgConfirmRestore, so stray bits cannot
  // make an unchanged set look new.
  options &= 0xFFF;
  if (options == options_) return;
  options_ = options;
  // The editor is hidden once editing is off or whole rows are selected.
  if (!HasOption(dgEditing) || HasOption(dgRowSelect)) HideEditor();
  LayoutChanged();
}

void TQvGrid::SetBooleanBox(TQvBooleanBox box) {
  booleanBox_ = box;
  InvalidateGrid();
}

void TQvGrid::SetFixedColumns(int count) {
  fixedColumns_ = std::max(count, 0);
  LayoutChanged();
}

void TQvGrid::SetGridColor(TColor color) {
  color_ = color;
  SetColor(ToQColor(color));
}

void TQvGrid::SetGridFixedColor(TColor color) {
  fixedColor_ = color;
  SetFixedColor(ToQColor(color));
}

TQvFont TQvGrid::GridFont() const { return TQvFont{font(), fontColor_}; }

void TQvGrid::SetGridFont(const TQvFont& f) {
  fontColor_ = f.color;
  setFont(f.font);  // changeEvent lays out again
}

void TQvGrid::SetTitleFont(const TQvFont& f) {
  titleFont_ = f;
  LayoutChanged();
}

void TQvGrid::changeEvent(QEvent* event) {
  GridBase::changeEvent(event);
  if (event->type() == QEvent::FontChange) LayoutChanged();
}

unsigned TQvGrid::BaseOptions() const {
  unsigned o = 0;
  if (HasOption(dgColLines)) o |= goFixedVertLine | goVertLine;
  if (HasOption(dgRowLines)) o |= goFixedHorzLine | goHorzLine;
  if (HasOption(dgColumnResize)) o |= goColSizing | goColMoving;
  if (HasOption(dgTabs)) o |= goTabs;
  // Row selection excludes in-place editing, so the editing flags are passed on only without it.
  if (HasOption(dgRowSelect)) {
    o |= goRowSelect;
  } else {
    if (HasOption(dgEditing)) o |= goEditing;
    if (HasOption(dgAlwaysShowEditor)) o |= goAlwaysShowEditor;
  }
  return o;
}

// ---------------------------------------------------------- link reports --

void TQvGrid::LinkActive(bool active) {
  if (!active) HideEditor();
  LayoutChanged();
}

void TQvGrid::DataChanged() {
  // While the layout is locked, data changes are ignored.
  if (layoutLock_ > 0) return;
  UpdateRowCount();
  UpdateScrollBar();
  UpdateActive();
  if (EditorVisible()) InvalidateEditor();
  InvalidateGrid();
  // Called last, after the rows and the scroll bar are up to date.
  CurrentCellChanged();  // the rows' records changed under the current cell
}

void TQvGrid::Scroll(int distance) {
  if (!dataLink_->Active()) return;
  // An active record beyond the rows shown means the window grew, so the row count is renewed
  // first.
  if (dataLink_->ActiveRecord() >= RowCount() - titleOffset_) UpdateRowCount();
  // A real move hides the editor unless it is always shown.
  if (distance != 0 && !HasOption(dgAlwaysShowEditor)) HideEditor();
  UpdateScrollBar();
  UpdateActive();
  InvalidateGrid();
  CurrentCellChanged();
}

void TQvGrid::EditingChanged() {
  // Only the indicator cell of the current row shows the edit state.
  if (HasOption(dgIndicator)) InvalidateCell(0, Row());
  UpdateScrollBar();
}

void TQvGrid::RecordChanged(db::Field* field) {
  InvalidateGrid();
  db::Field* selected = SelectedField();
  // The editor is reloaded only when the change concerns the selected field, or every field
  // (null), and its text differs from what it holds.
  if ((field == nullptr || field == selected) && selected && EditorVisible() &&
      DataText(selected->Text()) != editText_) {
    InvalidateEditor();
  }
}

void TQvGrid::UpdateData() {
  db::Field* field = SelectedField();
  db::DataSet* ds = dataLink_->GetDataSet();
  // The editor text is written only while the dataset is in edit or insert state.
  if (!field || !ds || (ds->State() != db::dsEdit && ds->State() != db::dsInsert)) return;
  field->SetTextValue(ToDataText(editText_, ds, field));
}

void TQvGrid::FocusField(db::Field*& field) {
  if (!field) return;
  for (int i = 0; i < columns_->Count(); ++i) {
    if ((*columns_)[i]->GetField() == field) {
      setFocus();
      SetSelectedIndex(i);
      // Clearing the field tells the link that the grid took the focus for it; a field with no
      // column is left set.
      field = nullptr;
      return;
    }
  }
}

}  // namespace qv
