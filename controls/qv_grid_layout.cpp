// TQvGrid, its layout role: the field map and the columns made from it, column widths, the
// rows the window holds and their colour table, the vertical scroll bar set from the dataset
// and its moves, and the columns as the user moves, resizes and selects them.
#include "controls/qv_grid.h"

#include <QFontMetrics>
#include <algorithm>

#include "controls/grid_accessible.h"
#include "controls/qv_data_access.h"
#include "qv_grid_parts.h"

namespace qv {

using namespace grid_parts;

// ------------------------------------------------------------------ layout --

void TQvGrid::BeginLayout() { ++layoutLock_; }

// Locks nest. The layout runs only when the outermost EndLayout finds a pending request: after
// Begin, Begin and LayoutChanged, the first End leaves the lock at 1 and the second runs
// InternalLayout.
void TQvGrid::EndLayout() {
  if (layoutLock_ > 0 && --layoutLock_ == 0 && layoutPending_) {
    layoutPending_ = false;
    InternalLayout();
  }
}

void TQvGrid::LayoutChanged() {
  // Requests made during a held lock or while InternalLayout runs are deferred rather than run
  // again inside it.
  if (layoutLock_ > 0 || inLayout_) {
    layoutPending_ = true;
    return;
  }
  InternalLayout();
}

void TQvGrid::DefineFieldMap() {
  db::DataSet* ds = dataLink_->GetDataSet();
  // Custom columns map their own field names, converted through ToDataText. Otherwise every
  // visible field is mapped in dataset order.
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
  // The width is the width of '0' times the field's display width, plus 4 pixels. A 7-pixel '0'
  // and a display width of 10 give 74.
  int width = (metrics.horizontalAdvance(QLatin1Char('0')) - overhang) * field->DisplayWidth() + overhang + 4;
  if (HasOption(dgTitles)) {
    QFontMetrics titleMetrics(column->Title().Font().font);
    // A title caption wider than the data widens the column.
    width = std::max(width, titleMetrics.horizontalAdvance(column->Title().Caption()) + 4);
  }
  return width;
}

void TQvGrid::InternalLayout() {
  // The guard keeps inLayout_ set for the whole method and clears it on any exit, including an
  // exception.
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
    // When the user has custom columns, the columns generated from fields are removed so the two
    // kinds never mix.
    auto& items = columns_->items_;
    items.erase(std::remove_if(items.begin(), items.end(), [](const auto& c) { return c->IsPassthrough(); }),
                items.end());
  }
  indicatorOffset_ = HasOption(dgIndicator) ? 1 : 0;
  // The field map is rebuilt from scratch each time. OnDefineFieldMap runs after the default
  // mapping and can extend it.
  dataLink_->ClearMapping();
  if (active) {
    DefineFieldMap();
    if (OnDefineFieldMap) OnDefineFieldMap(this);
  }
  auto& items = columns_->items_;
  if (columns_->Customized()) {
    // Custom columns keep their order; only their fieldLooked_ flag is cleared.
    for (auto& column : items) column->fieldLooked_ = false;
  } else if (active) {
    // The columns follow the field map.
    std::vector<db::Field*> mapped;
    for (int i = 0; i < dataLink_->FieldCount(); ++i) mapped.push_back(dataLink_->Fields(i));
    // Generated columns whose field is no longer mapped are removed first.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const auto& c) {
                                 return !c->field_ || std::find(mapped.begin(), mapped.end(), c->field_) == mapped.end();
                               }),
                items.end());
    // For each mapped position i, a column with that field is searched for from i on and moved to
    // i; if none exists, a generated column is inserted at i. Mapped [A,B,C] with columns [C,A]
    // gives [A,C], then [A,B,C], then C is already at index 2.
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
    // After the loop the first mapped.size() columns are in map order, and anything past them is
    // cut off.
    items.resize(mapped.size());
  } else {
    items.clear();
  }
  // The grid always keeps at least one column, even with no fields.
  if (items.empty()) columns_->AddPassthrough(0);

  // Columns of the grid.
  const int count = columns_->Count();
  // Raw grid columns are the data columns plus one for the indicator when it is shown.
  SetColCount(count + indicatorOffset_);
  if (indicatorOffset_) SetColWidth(0, kIndicatorWidth);
  for (int i = 0; i < count; ++i) SetColWidth(i + indicatorOffset_, (*columns_)[i]->Width());
  // With fixedColumns_ 2 and 5 columns, 2 columns are fixed after the indicator. With no columns
  // none are.
  SetFixedCols(indicatorOffset_ + std::min(fixedColumns_, count - 1 < 0 ? 0 : std::min(fixedColumns_, count)));
  SetGridOptions(BaseOptions());

  // Rows: the title row and the data rows.
  titleOffset_ = HasOption(dgTitles) ? 1 : 0;
  // There is always a title row (if shown) plus at least one data row.
  if (RowCount() < titleOffset_ + 1) SetRowCount(titleOffset_ + 1);
  SetFixedRows(titleOffset_);
  // Rows are the font height plus 3 pixels, plus the grid line width when row lines are drawn.
  int rowHeight = QFontMetrics(font()).height() + 3;
  if (HasOption(dgRowLines)) rowHeight += GridLineWidth();
  SetDefaultRowHeight(rowHeight);
  if (titleOffset_) {
    // The title row is as tall as the tallest column-title font plus 4. With no columns, the
    // grid's title font is used.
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
  // A depressed index past the last column is cleared to -1.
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
  // A nested call made while this one runs returns at once, since setting the row count can lead
  // back here.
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
    // The link buffers exactly the rows that fit. The grid then shows the records actually
    // buffered, at least one row.
    if (dataLink_->BufferCount() != fit) dataLink_->SetBufferCount(fit);
    SetRowCount(titleOffset_ + std::max(dataLink_->RecordCount(), 1));
  }
  SetFixedRows(titleOffset_);
  // The colour table grows to whichever is larger, the rows that fit or the data rows, and it
  // never shrinks.
  EnsureColorRows(std::max(fit, RowCount() - titleOffset_));
}

void TQvGrid::EnsureColorRows(int rows) {
  // New rows start with seven default colours.
  if (rows > ColorTableRows()) colorTable_.resize(static_cast<size_t>(rows), std::array<TColor, 7>{});
}

std::array<TColor, 7> TQvGrid::RowColors(int row) const {
  // Rows outside the table get default colours instead of an out-of-range read.
  return row >= 0 && row < ColorTableRows() ? colorTable_[static_cast<size_t>(row)] : std::array<TColor, 7>{};
}

void TQvGrid::ViewportResized() {
  // Resizes during InternalLayout are skipped, since the layout recounts rows itself.
  if (inLayout_) return;
  const int fit = RowsThatFit();
  // Rows are only recounted when the number that fits no longer matches the link's buffer.
  if (dataLink_->Active() && fit != dataLink_->BufferCount()) {
    UpdateRowCount();
    UpdateScrollBar();
    UpdateActive();
  }
  EnsureColorRows(fit);
}

void TQvGrid::UpdateActive() {
  if (!dataLink_->Active()) return;
  // The grid row is the title offset plus the active buffer index. Column 0 of the old and new
  // rows is repainted, which is the indicator cell when one is shown.
  const int row = titleOffset_ + dataLink_->ActiveRecord();
  if (row != Row() && row < RowCount()) {
    InvalidateCell(0, Row());
    SetRow(row);
    InvalidateCell(0, row);
  }
}

void TQvGrid::UpdateScrollBar(bool force) {
  db::DataSet* ds = dataLink_->GetDataSet();
  // Without a live dataset the bar is hidden. It is only set again when forced, not yet set or
  // still visible.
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
  // For a sequenced dataset of 100 records with 20 rows, the bar runs from 1 to 119 with page 20.
  // The position is RecNo, and the bar shows only when there are more records than rows.
  if (ds->IsSequenced()) {
    const int count = ds->RecordCount();
    min = 1;
    page = rows;
    max = count + page - 1;
    if (ds->State() == db::dsBrowse || ds->State() == db::dsEdit) pos = ds->RecNo();
    visible = count > rows;
  } else {
    // Datasets without record numbers get a five-step bar: 0 at Bof, 4 at Eof and 2 anywhere
    // between.
    if (dataLink_->Bof()) {
      pos = 0;
    } else if (dataLink_->Eof()) {
      pos = 4;
    } else {
      pos = 2;
    }
    visible = !(dataLink_->RecordCount() < rows);
  }
  // In states other than browse and edit, the position keeps barPos_ and is raised to min.
  if (pos < min) pos = min;
  // The bar is only set again when some value changed, unless forced.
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
  // The column is clamped to the non-fixed range. With 5 columns and 1 fixed this is 1 to 4; if no
  // column lies past the fixed ones, it is the first non-fixed index.
  rawCol = std::clamp(rawCol, FixedCols(), std::max(ColCount() - 1, FixedCols()));
  if (rawCol == Col()) return;
  const int before = Col();
  if (OnColExit) {
    OnColExit(this);
    // OnColExit may move the cursor itself. In that case this move is abandoned.
    if (Col() != before) return;
  }
  if (!HasOption(dgAlwaysShowEditor)) HideEditor();
  FocusCell(rawCol, Row());
  if (OnColEnter) OnColEnter(this);
}

// Every cell may be selected.
bool TQvGrid::SelectCell(int, int) { return true; }

void TQvGrid::ColumnMoved(int from, int to) {
  const int f = RawToDataColumn(from);
  const int t = RawToDataColumn(to);
  BeginLayout();
  try {
    (*columns_)[f]->SetIndex(t);
    // The depressed index follows its column. With depressed 3 and a move from 1 to 4, it shifts
    // down to 2; a move from 4 to 1 shifts it up to 4.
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
    // The lock is released before the exception goes on, so the grid does not stay locked.
    EndLayout();
    throw;
  }
  // Forcing pending makes the final EndLayout rebuild the columns in their new order.
  layoutPending_ = true;
  EndLayout();
  if (OnColumnMoved) OnColumnMoved(this, f, t);
}

void TQvGrid::ColWidthsChanged() {
  BeginLayout();
  try {
    for (int i = 0; i < columns_->Count(); ++i) {
      // Widths the user dragged in the grid are copied back into the columns that own them.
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

// Fixed columns can neither be dragged nor be drop targets.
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
    // LineUp moves to one above the first visible row, MoveBy(-active - 1). LineDown moves to one
    // below the last, so with 20 records and active 5 it is MoveBy(15).
    case ScrollAction::LineUp: dataLink_->MoveBy(-dataLink_->ActiveRecord() - 1); break;
    case ScrollAction::LineDown: dataLink_->MoveBy(dataLink_->RecordCount() - dataLink_->ActiveRecord()); break;
    case ScrollAction::PageUp: dataLink_->MoveBy(-rows); break;
    case ScrollAction::PageDown: dataLink_->MoveBy(rows); break;
    case ScrollAction::Top: ds->First(); break;
    case ScrollAction::Bottom: ds->Last(); break;
    case ScrollAction::Thumb:
      // The thumb picks a record number: 50 calls SetRecNo(50), 1 or less goes to First, and
      // RecordCount or more goes to Last.
      if (ds->IsSequenced()) {
        if (position <= 1) {
          ds->First();
        } else if (position < ds->RecordCount()) {
          ds->SetRecNo(position);
        } else {
          ds->Last();
        }
      } else {
        // On the five-step bar, 0 and 4 jump to the ends, 1 and 3 page, and 2 stays put.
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
  // The bar is refreshed even if the move changed no cached value.
  UpdateScrollBar(true);
}

}  // namespace qv
