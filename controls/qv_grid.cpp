#include "controls/qv_grid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "controls/glyphs.h"
#include "controls/grid_accessible.h"
#include "controls/qv_data_access.h"
#include "dataset/ui_services.h"

namespace qv {
namespace {

constexpr int kIndicatorWidth = 11;
const char* const kTooManyColumns = "Too many columns in grid";
const char* const kDeleteRecord = "Delete Record ?";
const char* const kRestoreRecord = "Restore Record ?";

// Colour table slots.
enum { kIndicator, kCell, kCellText, kHilite, kHiliteText, kDeleted, kDeletedText };

bool IsPrintable(const QString& text) { return !text.isEmpty() && text.at(0).isPrint(); }

}  // namespace

// ---------------------------------------------------------------- data link --

TQvGridDataLink::~TQvGridDataLink() = default;

int TQvGridDataLink::MappedIndex(int column) const {
  return column >= 0 && column < FieldCount() ? fieldMap_[static_cast<size_t>(column)] : -1;
}

db::Field* TQvGridDataLink::Fields(int column) const {
  db::DataSet* ds = GetDataSet();
  int index = MappedIndex(column);
  if (!ds || !Active() || index < 0 || index >= ds->FieldCount()) return nullptr;
  return &ds->Fields(index);
}

bool TQvGridDataLink::AddMapping(const std::string& fieldName) {
  if (FieldCount() >= kMaxMapSize) throw EInvalidGridOperation(kTooManyColumns);
  int index = -1;
  db::DataSet* ds = GetDataSet();
  if (!fieldName.empty() && ds) {
    if (grid_->Columns().Customized()) {
      if (db::Field* field = ds->FindField(fieldName)) index = field->Index();
    } else {
      index = ds->FieldByName(fieldName).Index();
    }
  }
  if (FieldCount() >= capacity_) capacity_ = capacity_ == 0 ? 8 : std::min(capacity_ * 2, kMaxMapSize + 1);
  fieldMap_.push_back(index);
  return index >= 0;
}

void TQvGridDataLink::ClearMapping() {
  fieldMap_.clear();
  capacity_ = 0;
}

void TQvGridDataLink::Reset() {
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
  if (inUpdateData_) return;
  inUpdateData_ = true;
  try {
    if (modified_) grid_->UpdateData();
    modified_ = false;
  } catch (...) {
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
  titleFont_ = TQvFont{font(), clWindowText};
  SetDataDrivenRows(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SetColor(ToQColor(color_));
  SetFixedColor(ToQColor(fixedColor_));
  SetDefaultColWidth(64);
  LayoutChanged();
}

TQvGrid::~TQvGrid() {
  layoutLock_ = 1;  // no rebuilding while the link lets go
  dataLink_->SetDataSource(nullptr);
}

db::DataSource* TQvGrid::DataSource() const { return dataLink_->GetDataSource(); }

void TQvGrid::SetDataSource(db::DataSource* source) {
  dataLink_->SetDataSource(source);
  LayoutChanged();
}

void TQvGrid::SetOptions(TQvGridOptions options) {
  options &= 0xFFF;
  if (options == options_) return;
  options_ = options;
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
  if (HasOption(dgRowSelect)) {
    o |= goRowSelect;
  } else {
    if (HasOption(dgEditing)) o |= goEditing;
    if (HasOption(dgAlwaysShowEditor)) o |= goAlwaysShowEditor;
  }
  return o;
}

// ------------------------------------------------------------------ layout --

void TQvGrid::BeginLayout() { ++layoutLock_; }

void TQvGrid::EndLayout() {
  if (layoutLock_ > 0 && --layoutLock_ == 0 && layoutPending_) {
    layoutPending_ = false;
    InternalLayout();
  }
}

void TQvGrid::LayoutChanged() {
  if (layoutLock_ > 0 || inLayout_) {
    layoutPending_ = true;
    return;
  }
  InternalLayout();
}

void TQvGrid::DefineFieldMap() {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (columns_->Customized()) {
    for (int i = 0; i < columns_->Count(); ++i) {
      dataLink_->AddMapping(ToDataText((*columns_)[i]->FieldName(), ds, nullptr));
    }
  } else {
    for (int i = 0; i < ds->FieldCount(); ++i) {
      db::Field& field = ds->Fields(i);
      if (field.Visible()) dataLink_->AddMapping(field.FieldName());
    }
  }
}

int TQvGrid::FieldColumnWidth(const TQvColumn* column) const {
  db::Field* field = column->GetField();
  if (!field) return DefaultColWidth();
  QFontMetrics metrics(column->Font().font);
  const int overhang = 0;
  int width = (metrics.horizontalAdvance(QLatin1Char('0')) - overhang) * field->DisplayWidth() + overhang + 4;
  if (HasOption(dgTitles)) {
    QFontMetrics titleMetrics(column->Title().Font().font);
    width = std::max(width, titleMetrics.horizontalAdvance(column->Title().Caption()) + 4);
  }
  return width;
}

void TQvGrid::InternalLayout() {
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(inLayout_);
  layoutPending_ = false;
  const bool active = dataLink_->Active();
  db::DataSet* ds = dataLink_->GetDataSet();

  // Columns made from fields do not mix with the user's own.
  if (columns_->Customized()) {
    auto& items = columns_->items_;
    items.erase(std::remove_if(items.begin(), items.end(), [](const auto& c) { return c->IsPassthrough(); }),
                items.end());
  }
  indicatorOffset_ = HasOption(dgIndicator) ? 1 : 0;
  dataLink_->ClearMapping();
  if (active) {
    DefineFieldMap();
    if (OnDefineFieldMap) OnDefineFieldMap(this);
  }
  auto& items = columns_->items_;
  if (columns_->Customized()) {
    for (auto& column : items) column->fieldLooked_ = false;
  } else if (active) {
    // The columns follow the field map.
    std::vector<db::Field*> mapped;
    for (int i = 0; i < dataLink_->FieldCount(); ++i) mapped.push_back(dataLink_->Fields(i));
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const auto& c) {
                                 return !c->field_ || std::find(mapped.begin(), mapped.end(), c->field_) == mapped.end();
                               }),
                items.end());
    for (int i = 0; i < static_cast<int>(mapped.size()); ++i) {
      int found = -1;
      for (int j = i; j < columns_->Count(); ++j) {
        if (items[static_cast<size_t>(j)]->field_ == mapped[static_cast<size_t>(i)]) {
          found = j;
          break;
        }
      }
      if (found >= 0) {
        columns_->Move(found, i);
      } else {
        columns_->AddPassthrough(i)->SetField(mapped[static_cast<size_t>(i)]);
      }
    }
    items.resize(mapped.size());
  } else {
    items.clear();
  }
  if (items.empty()) columns_->AddPassthrough(0);

  // Columns of the grid.
  const int count = columns_->Count();
  SetColCount(count + indicatorOffset_);
  if (indicatorOffset_) SetColWidth(0, kIndicatorWidth);
  for (int i = 0; i < count; ++i) SetColWidth(i + indicatorOffset_, (*columns_)[i]->Width());
  SetFixedCols(indicatorOffset_ + std::min(fixedColumns_, count - 1 < 0 ? 0 : std::min(fixedColumns_, count)));
  SetGridOptions(BaseOptions());

  // Rows: the title row and the data rows.
  titleOffset_ = HasOption(dgTitles) ? 1 : 0;
  if (RowCount() < titleOffset_ + 1) SetRowCount(titleOffset_ + 1);
  SetFixedRows(titleOffset_);
  int rowHeight = QFontMetrics(font()).height() + 3;
  if (HasOption(dgRowLines)) rowHeight += GridLineWidth();
  SetDefaultRowHeight(rowHeight);
  if (titleOffset_) {
    int titleHeight = 0;
    if (count == 0) {
      titleHeight = QFontMetrics(titleFont_.font).height() + 4;
    } else {
      for (int i = 0; i < count; ++i) {
        titleHeight = std::max(titleHeight, QFontMetrics((*columns_)[i]->Title().Font().font).height() + 4);
      }
    }
    SetRowHeight(0, titleHeight);
  }
  if (depressed_ >= count) depressed_ = -1;
  (void)ds;
  UpdateRowCount();
  UpdateScrollBar();
  UpdateActive();
  if (EditorVisible()) InvalidateEditor();
  InvalidateGrid();
  CurrentCellChanged();  // the rows' records changed under the current cell
}

void TQvGrid::UpdateRowCount() {
  static thread_local int depth = 0;
  if (depth > 0) return;
  ++depth;
  struct Leave {
    ~Leave() { --depth; }
  } leave;
  const int fit = RowsThatFit();
  if (!dataLink_->Active()) {
    SetRowCount(titleOffset_ + 1);
  } else {
    if (dataLink_->BufferCount() != fit) dataLink_->SetBufferCount(fit);
    SetRowCount(titleOffset_ + std::max(dataLink_->RecordCount(), 1));
  }
  SetFixedRows(titleOffset_);
  EnsureColorRows(std::max(fit, RowCount() - titleOffset_));
}

void TQvGrid::EnsureColorRows(int rows) {
  if (rows > ColorTableRows()) colorTable_.resize(static_cast<size_t>(rows), std::array<TColor, 7>{});
}

std::array<TColor, 7> TQvGrid::RowColors(int row) const {
  return row >= 0 && row < ColorTableRows() ? colorTable_[static_cast<size_t>(row)] : std::array<TColor, 7>{};
}

void TQvGrid::ViewportResized() {
  if (inLayout_) return;
  const int fit = RowsThatFit();
  if (dataLink_->Active() && fit != dataLink_->BufferCount()) {
    UpdateRowCount();
    UpdateScrollBar();
    UpdateActive();
  }
  EnsureColorRows(fit);
}

void TQvGrid::UpdateActive() {
  if (!dataLink_->Active()) return;
  const int row = titleOffset_ + dataLink_->ActiveRecord();
  if (row != Row() && row < RowCount()) {
    InvalidateCell(0, Row());
    SetRow(row);
    InvalidateCell(0, row);
  }
}

void TQvGrid::UpdateScrollBar(bool force) {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (!dataLink_->Active() || !ds || !QvIsLive(ds)) {
    if (force || !barSet_ || barVisible_) {
      SetVerticalBar(0, 0, 1, 0, false);
      barSet_ = true;
      barVisible_ = false;
    }
    return;
  }
  int min = 0, max = 4, page = 1, pos = barPos_;
  bool visible = true;
  const int rows = std::max(dataLink_->BufferCount(), 1);
  if (ds->IsSequenced()) {
    const int count = ds->RecordCount();
    min = 1;
    page = rows;
    max = count + page - 1;
    if (ds->State() == db::dsBrowse || ds->State() == db::dsEdit) pos = ds->RecNo();
    visible = count > rows;
  } else {
    if (dataLink_->Bof()) {
      pos = 0;
    } else if (dataLink_->Eof()) {
      pos = 4;
    } else {
      pos = 2;
    }
    visible = !(dataLink_->RecordCount() < rows);
  }
  if (pos < min) pos = min;
  if (!force && barSet_ && min == barMin_ && max == barMax_ && page == barPage_ && pos == barPos_ &&
      visible == barVisible_) {
    return;
  }
  barMin_ = min;
  barMax_ = max;
  barPage_ = page;
  barPos_ = pos;
  barVisible_ = visible;
  barSet_ = true;
  SetVerticalBar(min, max, page, pos, visible);
}

// ---------------------------------------------------------- link reports --

void TQvGrid::LinkActive(bool active) {
  if (!active) HideEditor();
  LayoutChanged();
}

void TQvGrid::DataChanged() {
  if (layoutLock_ > 0) return;
  UpdateRowCount();
  UpdateScrollBar();
  UpdateActive();
  if (EditorVisible()) InvalidateEditor();
  InvalidateGrid();
  CurrentCellChanged();  // the rows' records changed under the current cell
}

void TQvGrid::Scroll(int distance) {
  if (!dataLink_->Active()) return;
  if (dataLink_->ActiveRecord() >= RowCount() - titleOffset_) UpdateRowCount();
  if (distance != 0 && !HasOption(dgAlwaysShowEditor)) HideEditor();
  UpdateScrollBar();
  UpdateActive();
  InvalidateGrid();
  CurrentCellChanged();
}

void TQvGrid::EditingChanged() {
  if (HasOption(dgIndicator)) InvalidateCell(0, Row());
  UpdateScrollBar();
}

void TQvGrid::RecordChanged(db::Field* field) {
  InvalidateGrid();
  db::Field* selected = SelectedField();
  if ((field == nullptr || field == selected) && selected && EditorVisible() &&
      DataText(selected->Text()) != editText_) {
    InvalidateEditor();
  }
}

void TQvGrid::UpdateData() {
  db::Field* field = SelectedField();
  db::DataSet* ds = dataLink_->GetDataSet();
  if (!field || !ds || (ds->State() != db::dsEdit && ds->State() != db::dsInsert)) return;
  field->SetTextValue(ToDataText(editText_, ds, field));
}

void TQvGrid::FocusField(db::Field*& field) {
  if (!field) return;
  for (int i = 0; i < columns_->Count(); ++i) {
    if ((*columns_)[i]->GetField() == field) {
      setFocus();
      SetSelectedIndex(i);
      field = nullptr;
      return;
    }
  }
}

// ------------------------------------------------------------------ columns --

int TQvGrid::SelectedIndex() const { return RawToDataColumn(Col()); }

void TQvGrid::SetSelectedIndex(int index) { MoveCol(DataToRawColumn(index)); }

TQvColumn* TQvGrid::SelectedColumn() const {
  int index = SelectedIndex();
  return index >= 0 && index < columns_->Count() ? (*columns_)[index] : nullptr;
}

db::Field* TQvGrid::SelectedField() const {
  TQvColumn* column = SelectedColumn();
  return column && dataLink_->Active() ? column->GetField() : nullptr;
}

void TQvGrid::SetDepressedColumn(int column) {
  depressed_ = column;
  InvalidateGrid();
}

void TQvGrid::MoveCol(int rawCol) {
  UpdateText();
  rawCol = std::clamp(rawCol, FixedCols(), std::max(ColCount() - 1, FixedCols()));
  if (rawCol == Col()) return;
  const int before = Col();
  if (OnColExit) {
    OnColExit(this);
    if (Col() != before) return;
  }
  if (!HasOption(dgAlwaysShowEditor)) HideEditor();
  FocusCell(rawCol, Row());
  if (OnColEnter) OnColEnter(this);
}

bool TQvGrid::SelectCell(int, int) { return true; }

void TQvGrid::ColumnMoved(int from, int to) {
  const int f = RawToDataColumn(from);
  const int t = RawToDataColumn(to);
  BeginLayout();
  try {
    (*columns_)[f]->SetIndex(t);
    if (depressed_ >= 0) {
      if (depressed_ == f) {
        depressed_ = t;
      } else if (f < depressed_ && depressed_ <= t) {
        --depressed_;
      } else if (t <= depressed_ && depressed_ < f) {
        ++depressed_;
      }
    }
  } catch (...) {
    EndLayout();
    throw;
  }
  layoutPending_ = true;
  EndLayout();
  if (OnColumnMoved) OnColumnMoved(this, f, t);
}

void TQvGrid::ColWidthsChanged() {
  BeginLayout();
  try {
    for (int i = 0; i < columns_->Count(); ++i) {
      const int width = ColWidth(DataToRawColumn(i));
      TQvColumn* column = (*columns_)[i];
      if (width != column->Width()) column->SetWidth(width);
    }
  } catch (...) {
    EndLayout();
    throw;
  }
  layoutPending_ = true;
  EndLayout();
}

bool TQvGrid::BeginColumnDrag(int& origin, int&) { return origin >= FixedCols(); }

bool TQvGrid::EndColumnDrag(int& origin, int& destination) {
  return origin >= FixedCols() && destination >= FixedCols();
}

void TQvGrid::VerticalScroll(ScrollAction action, int position) {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (!dataLink_->Active() || !ds || !QvIsLive(ds)) return;
  const int rows = std::max(dataLink_->BufferCount(), 1);
  UpdateText();
  switch (action) {
    case ScrollAction::LineUp: dataLink_->MoveBy(-dataLink_->ActiveRecord() - 1); break;
    case ScrollAction::LineDown: dataLink_->MoveBy(dataLink_->RecordCount() - dataLink_->ActiveRecord()); break;
    case ScrollAction::PageUp: dataLink_->MoveBy(-rows); break;
    case ScrollAction::PageDown: dataLink_->MoveBy(rows); break;
    case ScrollAction::Top: ds->First(); break;
    case ScrollAction::Bottom: ds->Last(); break;
    case ScrollAction::Thumb:
      if (ds->IsSequenced()) {
        if (position <= 1) {
          ds->First();
        } else if (position < ds->RecordCount()) {
          ds->SetRecNo(position);
        } else {
          ds->Last();
        }
      } else {
        switch (position) {
          case 0: ds->First(); break;
          case 1: dataLink_->MoveBy(-rows); break;
          case 3: dataLink_->MoveBy(rows); break;
          case 4: ds->Last(); break;
          default: break;
        }
      }
      break;
  }
  UpdateScrollBar(true);
}

// ------------------------------------------------------------------ editing --

bool TQvGrid::IsBooleanColumn(int column) const {
  if (column < 0 || column >= columns_->Count() || !dataLink_->Active()) return false;
  db::Field* field = (*columns_)[column]->GetField();
  return field && QvFieldType(dataLink_->GetDataSet(), field) == 'L';
}

bool TQvGrid::CanModifyCell(int column) const {
  if (readOnly_ || !dataLink_->Active() || dataLink_->ReadOnly()) return false;
  if (column < 0 || column >= columns_->Count()) return false;
  TQvColumn* c = (*columns_)[column];
  db::Field* field = c->GetField();
  return !c->ReadOnly() && field && field->CanModify() && field->DataType() != db::ftMemo;
}

bool TQvGrid::CanEditShow() const {
  if (layoutLock_ > 0 || !dataLink_->Active()) return false;
  if (IsBooleanColumn(SelectedIndex())) return false;
  return GridBase::CanEditShow();
}

bool TQvGrid::CanEditModify() {
  if (!CanModifyCell(SelectedIndex())) return false;
  dataLink_->Edit();
  if (!dataLink_->Editing()) return false;
  dataLink_->SetModified();
  return true;
}

bool TQvGrid::EditorKeyAccepted(const QString& text) {
  if (IsBooleanColumn(SelectedIndex())) return false;
  db::Field* field = SelectedField();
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
  editText_ = field ? DataText(field->Text(), field) : QString();
  return editText_;
}

void TQvGrid::SetEditText(int, int, const QString& text) {
  if (text == editText_) return;
  editText_ = text;
  if (dataLink_->Active()) dataLink_->SetModified();
}

int TQvGrid::GetEditLimit() {
  db::Field* field = SelectedField();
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
  editText_ = text.compare(trueWord, Qt::CaseInsensitive) == 0 ? DataText(QvFalseWord()) : trueWord;
  dataLink_->SetModified();
  dataLink_->UpdateRecord();
  InvalidateGrid();
}

void TQvGrid::DeleteOrRestore() {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (readOnly_ || !ds || !ds->CanModify()) return;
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
  if (ds->State() == db::dsInsert && !ds->Modified() && !dataLink_->Modified()) {
    if (ds->Eof()) return;
    ds->Cancel();
  } else {
    ds->Next();
  }
  if (ds->Eof() && ds->CanModify() && !readOnly_ && HasOption(dgEditing) && autoAppend_ &&
      !dataLink_->ReadOnly()) {
    ds->Append();
  }
}

void TQvGrid::PriorRow() {
  db::DataSet* ds = dataLink_->GetDataSet();
  if (!ds) return;
  if (ds->State() == db::dsInsert && !ds->Modified() && ds->Eof() && !dataLink_->Modified()) {
    ds->Cancel();
  } else {
    ds->Prior();
  }
}

// --------------------------------------------------------------------- keys --

void TQvGrid::KeyDown(QKeyEvent* event) {
  int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (OnKeyDown) {
    OnKeyDown(this, key, mods);
    if (key == 0) {
      event->accept();
      return;
    }
  }
  if (FocusOutKey(event)) return;
  event->accept();
  if (!dataLink_->Active()) return;
  db::DataSet* ds = dataLink_->GetDataSet();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool alt = mods & Qt::AltModifier;
  const bool rowSelect = HasOption(dgRowSelect);
  const bool boolColumn = IsBooleanColumn(SelectedIndex());
  const int active = dataLink_->ActiveRecord();
  const int lastVisible = dataLink_->RecordCount() - 1;
  const int firstCol = FixedCols();
  const int lastCol = ColCount() - 1;

  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      if (alt || !HasOption(dgTabs)) break;
      const bool back = key == Qt::Key_Backtab || shift;
      UpdateText();
      if (!back) {
        if (Col() < lastCol) {
          MoveCol(Col() + 1);
        } else {
          const bool wasEof = ds->Eof();
          NextRow();
          if (!wasEof || ds->State() == db::dsInsert) MoveCol(firstCol);
        }
      } else {
        if (Col() > firstCol) {
          MoveCol(Col() - 1);
        } else if (!ds->Bof() || dataLink_->ActiveRecord() > 0) {
          PriorRow();
          MoveCol(lastCol);
        }
      }
      return;
    }
    case Qt::Key_Escape:
      dataLink_->Reset();
      if (!HasOption(dgAlwaysShowEditor)) HideEditor();
      return;
    case Qt::Key_PageUp:
      UpdateText();
      if (ctrl) {
        dataLink_->MoveBy(-active);
      } else {
        dataLink_->MoveBy(-std::max(VisibleRowCount(), 1));
      }
      return;
    case Qt::Key_PageDown:
      UpdateText();
      if (ctrl) {
        dataLink_->MoveBy(lastVisible - active);
      } else {
        dataLink_->MoveBy(std::max(VisibleRowCount(), 1));
      }
      return;
    case Qt::Key_Up:
      UpdateText();
      if (ctrl) {
        dataLink_->MoveBy(-active);
      } else {
        PriorRow();
      }
      return;
    case Qt::Key_Down:
      UpdateText();
      if (ctrl) {
        dataLink_->MoveBy(lastVisible - active);
      } else {
        NextRow();
      }
      return;
    case Qt::Key_Left:
      if (ctrl && !rowSelect) {
        MoveCol(firstCol);
      } else if (rowSelect) {
        PriorRow();
      } else {
        MoveCol(Col() - 1);
      }
      return;
    case Qt::Key_Right:
      if (ctrl && !rowSelect) {
        MoveCol(lastCol);
      } else if (rowSelect) {
        NextRow();
      } else {
        MoveCol(Col() + 1);
      }
      return;
    case Qt::Key_Home:
      UpdateText();
      if (ctrl || columns_->Count() == 1 || rowSelect) {
        ds->First();
      } else {
        MoveCol(firstCol);
      }
      return;
    case Qt::Key_End:
      UpdateText();
      if (ctrl || columns_->Count() == 1 || rowSelect) {
        ds->Last();
      } else {
        MoveCol(lastCol);
      }
      return;
    case Qt::Key_Insert:
      if (!shift && !readOnly_) ds->Insert();
      return;
    case Qt::Key_F2:
      ShowEditor();
      return;
    case Qt::Key_Delete:
      if (ctrl) DeleteOrRestore();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (boolColumn) {
        ToggleBoolean();
        return;
      }
      if (!HasOption(dgAlwaysShowEditor)) {
        if (EditorVisible()) {
          UpdateText();
          dataLink_->UpdateRecord();
          HideEditor();
        } else {
          ShowEditor();
        }
      }
      return;
    case Qt::Key_Backspace:
      if (boolColumn) return;
      break;
    default:
      break;
  }
  // Characters.
  QString text = event->text();
  if (!IsPrintable(text) || ctrl || alt) return;
  if (OnKeyPress) {
    QChar c = text.at(0);
    OnKeyPress(this, c);
    if (c.isNull()) return;
    text = QString(c);
  }
  if (boolColumn) {
    if (text == QLatin1String(" ")) ToggleBoolean();
    return;
  }
  if (!HasOption(dgEditing) || rowSelect) return;
  if (!EditorVisible()) ShowEditor();
  if (EditorVisible() && InplaceEditor()) {
    QKeyEvent copy(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(InplaceEditor(), &copy);
  }
}

void TQvGrid::keyReleaseEvent(QKeyEvent* event) {
  if (OnKeyUp) {
    int key = event->key();
    OnKeyUp(this, key, event->modifiers());
  }
  GridBase::keyReleaseEvent(event);
}

void TQvGrid::focusInEvent(QFocusEvent* event) {
  GridBase::focusInEvent(event);
  if (OnEnter && event->reason() != Qt::OtherFocusReason) OnEnter(this);
}

void TQvGrid::focusOutEvent(QFocusEvent* event) {
  GridBase::focusOutEvent(event);
  QWidget* now = QApplication::focusWidget();
  if (OnExit && !(now && InplaceEditor() && now == InplaceEditor())) OnExit(this);
}

// -------------------------------------------------------------------- mouse --

void TQvGrid::MouseDown(QMouseEvent* event, bool doubleClick) {
  const QPoint pos = event->position().toPoint();
  pressedTitle_ = -1;
  pressedOnTitle_ = false;
  if (doubleClick && event->button() == Qt::LeftButton) {
    if (OnDblClick) OnDblClick(this);
    return;
  }
  const GridCoord cell = MouseCoord(pos.x(), pos.y());
  if (cell.y >= 0 && cell.y < titleOffset_) {
    pressedOnTitle_ = true;
    pressedTitle_ = cell.x >= indicatorOffset_ ? RawToDataColumn(cell.x) : -1;
  }
  // Sizing lines and (with column resizing) titles belong to the grid base.
  if (event->button() == Qt::LeftButton && (HasOption(dgColumnResize) || cell.y < titleOffset_)) {
    UpdateText();
    if (StartSizingOrMoving(event)) return;
  }
  if (cell.x < 0 || cell.y < titleOffset_ || !dataLink_->Active()) return;
  if (event->button() != Qt::LeftButton) return;
  if (cell.x == Col() && cell.y == Row()) {
    if (IsBooleanColumn(SelectedIndex())) {
      ToggleBoolean();
    } else {
      ShowEditor();
    }
    return;
  }
  if (cell.y != Row()) {
    UpdateText();
    dataLink_->MoveBy(cell.y - Row());
  }
  if (cell.x >= indicatorOffset_) MoveCol(cell.x);
}

void TQvGrid::MouseUp(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const bool wasTitle = pressedOnTitle_;
  const int pressed = pressedTitle_;
  pressedOnTitle_ = false;
  pressedTitle_ = -1;
  if (State() == GridState::ColSizing || (State() == GridState::ColMoving && LastDragChangedColumns())) return;
  if (EditorVisible() && InplaceEditor()->geometry().contains(pos)) return;
  const GridCoord cell = MouseCoord(pos.x(), pos.y());
  if (cell.x < 0) return;
  if (cell.y < titleOffset_) {
    if (cell.x < indicatorOffset_) {
      if (event->button() == Qt::LeftButton && OnCornerLeftClick) OnCornerLeftClick(this);
      if (event->button() == Qt::RightButton && OnCornerRightClick) OnCornerRightClick(this);
      return;
    }
    const int column = RawToDataColumn(cell.x);
    if (column >= columns_->Count()) return;
    if (event->button() == Qt::LeftButton) {
      if (wasTitle && pressed == column && OnTitleClick) OnTitleClick(this, (*columns_)[column]);
    } else if (event->button() == Qt::RightButton && !depressDisabled_) {
      SetDepressedColumn(column);
      if (OnDepressTitle) OnDepressTitle(this, (*columns_)[column]);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (cell.x < indicatorOffset_) {
    if (OnIndicatorClick) OnIndicatorClick(this);
  } else if (OnCellClick) {
    OnCellClick(this, SelectedColumn());
  }
}

// ------------------------------------------------------------------ drawing --

bool TQvGrid::GridFocused() const { return hasFocus() || (InplaceEditor() && InplaceEditor()->hasFocus()); }

int TQvGrid::ActivateRow(int dataRow, bool image) {
  const int old = dataLink_->ActiveRecord();
  if (old == dataRow) return old;
  dataLink_->SetActiveRecord(dataRow);
  db::DataSet* ds = dataLink_->GetDataSet();
  if (image && QvIsQvDataSet(ds)) QvWriteActiveImage(ds);
  return old;
}

void TQvGrid::RestoreRow(int oldRow, int dataRow, bool image) {
  if (oldRow == dataRow) return;
  dataLink_->SetActiveRecord(oldRow);
  db::DataSet* ds = dataLink_->GetDataSet();
  if (image && QvIsQvDataSet(ds)) QvWriteActiveImage(ds);
}

void TQvGrid::BeginRow(int row) {
  if (row < titleOffset_) return;
  const int dataRow = row - titleOffset_;
  EnsureColorRows(dataRow + 1);
  auto& colors = colorTable_[static_cast<size_t>(dataRow)];
  colors = {fixedColor_, clNone, clNone, clHighlight, clHighlightText, clRed, fontColor_};
  // The row's deletion mark, read once for all its cells.
  rowDeleted_ = false;
  paintQv_ = dataLink_->Active() && QvIsQvDataSet(dataLink_->GetDataSet());
  if (paintQv_ && dataRow < dataLink_->RecordCount()) {
    const int old = ActivateRow(dataRow, false);
    rowDeleted_ = QvRecordDeleted(dataLink_->GetDataSet());
    RestoreRow(old, dataRow, false);
  }
  if (OnChangeColorsEvent && dataLink_->Active() && dataRow < dataLink_->RecordCount()) {
    const int old = ActivateRow(dataRow, true);
    try {
      OnChangeColorsEvent(this, dataRow, colors[kIndicator], colors[kCell], colors[kCellText], colors[kHilite],
                          colors[kHiliteText], colors[kDeleted], colors[kDeletedText]);
    } catch (...) {
      RestoreRow(old, dataRow, true);
      throw;
    }
    RestoreRow(old, dataRow, true);
  }
}

void TQvGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, unsigned state) {
  if (col < indicatorOffset_) {
    if (row < titleOffset_) {
      // The corner.
      painter.fillRect(rect, ToQColor(fixedColor_));
      if (HasOption(dgColLines) && HasOption(dgRowLines)) {
        const QPalette& pal = palette();
        painter.setPen(pal.color(QPalette::Light));
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
      }
    } else {
      DrawIndicatorCell(painter, row, rect);
    }
    return;
  }
  const int column = RawToDataColumn(col);
  if (column < 0 || column >= columns_->Count()) {
    painter.fillRect(rect, ToQColor(color_));
    return;
  }
  if (row < titleOffset_) {
    DrawTitleCell(painter, column, rect);
    return;
  }
  DrawDataCellContent(painter, column, row - titleOffset_, rect, state);
}

void TQvGrid::DrawIndicatorCell(QPainter& painter, int row, const QRect& rect) {
  const int dataRow = row - titleOffset_;
  const TColor color = dataRow < ColorTableRows() ? colorTable_[static_cast<size_t>(dataRow)][kIndicator] : fixedColor_;
  painter.fillRect(rect, ToQColor(color));
  if (!dataLink_->Active() || row != Row()) return;
  db::DataSet* ds = dataLink_->GetDataSet();
  IndicatorImage which = IndicatorImage::Arrow;
  if (ds->State() == db::dsEdit) which = IndicatorImage::Edit;
  if (ds->State() == db::dsInsert) which = IndicatorImage::Insert;
  const QPixmap& image = IndicatorPixmap(which);
  painter.drawPixmap(rect.left() + rect.width() - image.width(), rect.top() + (rect.height() - image.height()) / 2,
                     image);
}

void TQvGrid::DrawTitleCell(QPainter& painter, int column, const QRect& rect) {
  TQvColumn* c = (*columns_)[column];
  const TQvColumnTitle& title = c->Title();
  const TQvFont f = title.Font();
  const bool framed = HasOption(dgColLines) && HasOption(dgRowLines);
  painter.setFont(f.font);
  painter.setPen(ToQColor(f.color));
  painter.setBrush(ToQColor(title.Color()));
  QRect textRect = framed ? rect.adjusted(1, 1, -1, -1) : rect;
  painter.fillRect(rect, ToQColor(title.Color()));
  DrawCellText(painter, textRect, framed ? 1 : 2, title.Caption(), title.GetAlignment());
  if (framed) {
    const bool sunken = column == depressed_;
    const QPalette& pal = palette();
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    painter.setPen(sunken ? dark : light);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(sunken ? light : dark);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
  }
}

QString TQvGrid::CellText(db::Field* field) const {
  if (!field) return {};
  db::DataSet* ds = dataLink_->GetDataSet();
  if (field->DataType() == db::ftFloat) {
    const int decimals = QvFieldDecimals(ds, field);
    if (decimals > 0) {
      QString text = QString::number(field->AsFloat(), 'f', decimals);
      const char separator = db::GetFormatSettings().decimalSeparator;
      if (separator != '.') text.replace(QLatin1Char('.'), QLatin1Char(separator));
      return text;
    }
  }
  return DataText(field->DisplayText(), field);
}

QString TQvGrid::CellDisplayText(int column, int dataRow) {
  if (!dataLink_->Active() || column < 0 || column >= columns_->Count() || dataRow < 0 ||
      dataRow >= dataLink_->RecordCount()) {
    return {};
  }
  const int old = ActivateRow(dataRow, false);
  QString text;
  try {
    text = CellText((*columns_)[column]->GetField());
  } catch (...) {
    RestoreRow(old, dataRow, false);
    throw;
  }
  RestoreRow(old, dataRow, false);
  return text;
}

void TQvGrid::DrawCellText(QPainter& painter, const QRect& rect, int margin, const QString& text,
                           db::Alignment alignment) {
  painter.fillRect(rect, painter.brush());
  if (text.isEmpty()) return;
  if (!metrics_ || !(painter.font() == metricsFont_)) {
    metricsFont_ = painter.font();
    metrics_ = std::make_unique<QFontMetrics>(metricsFont_);
  }
  int x = rect.left() + margin;
  if (alignment != db::taLeftJustify) {
    const int width = metrics_->horizontalAdvance(text);
    if (alignment == db::taRightJustify) x = rect.left() + rect.width() - 3 - width;
    if (alignment == db::taCenter) x = rect.left() + (rect.width() - width) / 2;
  }
  // The painter is clipped to the cell while it is drawn.
  painter.drawText(x, rect.top() + margin + metrics_->ascent(), text);
}

void TQvGrid::DrawBooleanBox(QPainter& painter, const QRect& rect, bool value, const QColor& fontColor) {
  QRect square;
  if (rect.width() < rect.height()) {
    square = QRect(rect.left(), rect.top(), rect.width(), rect.width());
  } else {
    square = QRect(rect.left() + (rect.width() - rect.height()) / 2, rect.top(), rect.height(), rect.height());
  }
  const int penWidth = 1;
  square.adjust(penWidth + 1, penWidth + 1, -(penWidth + 1), -(penWidth + 1));
  if (square.width() <= 0 || square.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Right and bottom as the outside edges of the square.
  const int l = square.left();
  const int t = square.top();
  const int r = square.left() + square.width();
  const int b = square.top() + square.height();
  const int w = square.width();
  painter.setPen(QPen(fontColor, 1, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  switch (booleanBox_) {
    case bbCheckBox:
    case bbFillBox:
    case bbFillBoxRed:
      painter.drawRect(QRect(l, t, w - 1, square.height() - 1));
      break;
    case bbRButton:
    case bbRButtonRed:
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.drawEllipse(QRectF(l + 0.5, t + 0.5, w - 1, square.height() - 1));
      painter.setRenderHint(QPainter::Antialiasing, false);
      break;
    default:
      break;
  }
  if (value) {
    const QColor red(Qt::red);
    painter.setPen(QPen(fontColor, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    switch (booleanBox_) {
      case bbCheckBox:
        painter.drawLine(l + 3, t + 3, r - 3, b - 3);
        painter.drawLine(r - 3, t + 3, l + 3, b - 3);
        break;
      case bbCheckMark:
        painter.drawPolyline(QPolygon({QPoint(l + 2, t + w / 2), QPoint(l + w / 3, b - 2), QPoint(r - 2, t)}));
        break;
      case bbFillBox:
      case bbFillBoxRed:
        painter.fillRect(QRect(l + 1, t + 1, w - 2, square.height() - 2), booleanBox_ == bbFillBox ? fontColor : red);
        break;
      case bbRButton:
      case bbDot:
      case bbRButtonRed:
      case bbDotRed: {
        const QColor fill = (booleanBox_ == bbRButton || booleanBox_ == bbDot) ? fontColor : red;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawEllipse(QRectF(l + 2, t + 2, w - 4, square.height() - 4));
        break;
      }
      default:
        break;
    }
  }
  painter.restore();
}

void TQvGrid::DrawDataCellContent(QPainter& painter, int column, int dataRow, const QRect& rect, unsigned state) {
  TQvColumn* c = (*columns_)[column];
  const bool active = dataLink_->Active() && dataRow < dataLink_->RecordCount();
  if (!active) {
    painter.fillRect(rect, ToQColor(c->Color()));
    return;
  }
  db::DataSet* ds = dataLink_->GetDataSet();
  db::Field* field = c->GetField();
  const bool image = static_cast<bool>(OnDrawDataCell);
  const int old = ActivateRow(dataRow, image);
  try {
    const TQvFont f = c->Font();
    TColor background = c->Color();
    TColor foreground = f.color;
    const auto& colors = colorTable_[static_cast<size_t>(dataRow)];
    if (colors[kCell] != clNone) background = colors[kCell];
    if (colors[kCellText] != clNone) foreground = colors[kCellText];
    if (rowDeleted_) {
      background = colors[kDeleted];
      foreground = colors[kDeletedText];
    }
    const bool highlighted = (state & gdSelected) && (HasOption(dgAlwaysShowSelection) || GridFocused()) &&
                             (!EditorVisible() || HasOption(dgRowSelect));
    if (highlighted) {
      background = colors[kHilite];
      foreground = colors[kHiliteText];
    }
    const QColor bg = ToQColor(background);
    const QColor fg = ToQColor(foreground);
    painter.setFont(f.font);
    painter.setPen(fg);
    painter.setBrush(bg);
    if (defaultDrawing_) {
      if (field && QvFieldType(ds, field) == 'L' && booleanBox_ != bbText) {
        painter.fillRect(rect, bg);
        const bool value =
            DataText(field->DisplayText()).compare(DataText(QvTrueWord()), Qt::CaseInsensitive) == 0;
        DrawBooleanBox(painter, rect, value, fg);
      } else {
        DrawCellText(painter, rect, 2, CellText(field), c->GetAlignment());
      }
    }
    if (OnDrawDataCell) OnDrawDataCell(this, painter, rect, field, state);
    if (OnDrawColumnCell) OnDrawColumnCell(this, painter, rect, column, c, state);
    RestoreRow(old, dataRow, image);
    if (defaultDrawing_ && highlighted && GridFocused() && !HasOption(dgRowSelect)) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = rect;
      option.backgroundColor = bg;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  } catch (...) {
    RestoreRow(old, dataRow, image);
    throw;
  }
}

// ------------------------------------------------------------ saved columns --

void TQvGrid::LoadSavedColumns(const QStringList& lines) {
  BeginLayout();
  try {
    // Columns made from fields are not stored with the form: they are not there when it is read.
    if (!columns_->Customized()) columns_->items_.clear();
    if (columns_->Count() == 1) {
      TQvColumn* only = (*columns_)[0];
      if (!only->GetField() && only->FieldName().isEmpty() && only->Title().Caption().isEmpty()) {
        columns_->items_.clear();
      }
    }
    TQvColumn* current = nullptr;
    int lastNumber = -1;
    auto parseFont = [](const QString& value, TQvFont& out) {
      const QStringList parts = value.split(QLatin1Char(','));
      if (parts.isEmpty()) return;
      out.font = QFont(parts[0].trimmed());
      TColor color = clWindowText;
      if (parts.size() > 1 && ColorFromString(parts[1], color)) out.color = color;
      if (parts.size() > 2) {
        bool ok = false;
        const int flags = parts[2].trimmed().toInt(&ok);
        if (ok) {
          if ((flags & 255) > 0) out.font.setPointSize(flags & 255);
          out.font.setBold(flags & 256);
          out.font.setItalic(flags & 512);
          out.font.setUnderline(flags & 1024);
          out.font.setStrikeOut(flags & 2048);
        }
      }
    };
    auto parseAlignment = [](const QString& value, db::Alignment& out) {
      const QString v = value.trimmed();
      if (v.compare(QLatin1String("taLeftJustify"), Qt::CaseInsensitive) == 0) {
        out = db::taLeftJustify;
      } else if (v.compare(QLatin1String("taRightJustify"), Qt::CaseInsensitive) == 0) {
        out = db::taRightJustify;
      } else if (v.compare(QLatin1String("taCenter"), Qt::CaseInsensitive) == 0) {
        out = db::taCenter;
      } else {
        return false;
      }
      return true;
    };
    for (const QString& raw : lines) {
      const QString line = raw.trimmed();
      const int eq = line.indexOf(QLatin1Char('='));
      const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
      const QString value = eq < 0 ? QString() : line.mid(eq + 1);
      auto is = [&](const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
      const bool known = is("cvColorStr") || is("cvWidthStr") || is("cvFontStr") || is("cvAlignmentStr") ||
                         is("cvReadOnlyStr") || is("cvTitleColorStr") || is("cvTitleCaptionStr") ||
                         is("cvTitleAlignmentStr") || is("cvTitleFontStr") || is("cvFieldNameStr");
      if (!known) {
        // A column line (also any line with a key of its own).
        bool ok = false;
        const int number = value.trimmed().toInt(&ok);
        if (ok && number >= 0 && number > lastNumber && number <= TQvGridDataLink::kMaxMapSize) {
          while (columns_->Count() <= number) columns_->items_.push_back(std::make_unique<TQvColumn>(columns_.get()));
          current = (*columns_)[number];
          lastNumber = number;
        }
        continue;
      }
      if (!current) continue;
      TColor color = 0;
      db::Alignment alignment = db::taLeftJustify;
      if (is("cvColorStr")) {
        if (ColorFromString(value, color)) current->SetColor(color);
      } else if (is("cvWidthStr")) {
        bool ok = false;
        const int width = value.trimmed().toInt(&ok);
        if (ok) {
          current->width_ = width;
          current->widthSet_ = true;
        }
      } else if (is("cvFontStr")) {
        TQvFont f = current->Font();
        parseFont(value, f);
        current->SetFont(f);
      } else if (is("cvAlignmentStr")) {
        if (parseAlignment(value, alignment)) current->SetAlignment(alignment);
      } else if (is("cvReadOnlyStr")) {
        current->SetReadOnly(value.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0);
      } else if (is("cvTitleColorStr")) {
        if (ColorFromString(value, color)) current->Title().SetColor(color);
      } else if (is("cvTitleCaptionStr")) {
        current->Title().caption_ = value;
        current->Title().captionSet_ = true;
      } else if (is("cvTitleAlignmentStr")) {
        if (parseAlignment(value, alignment)) current->Title().SetAlignment(alignment);
      } else if (is("cvTitleFontStr")) {
        TQvFont f = current->Title().Font();
        parseFont(value, f);
        current->Title().SetFont(f);
      } else if (is("cvFieldNameStr")) {
        current->SetFieldName(value.trimmed());
      }
    }
  } catch (...) {
    EndLayout();
    throw;
  }
  layoutPending_ = true;
  EndLayout();
}

}  // namespace qv
