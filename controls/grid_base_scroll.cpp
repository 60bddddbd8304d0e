// GridBase, its current-cell role: the current cell (Col, Row), chosen through SelectCell and
// kept in view, the first visible row and column, the vertical and horizontal scroll bars, and
// moving a column to another place.
#include "controls/grid_base.h"

#include <QScrollBar>
#include <algorithm>

#include "grid_base_parts.h"

namespace qv {

using namespace grid_base_parts;

// ---------------------------------------------------------------------------------------------
// The current cell and scrolling

void GridBase::SetCol(int col) { FocusCell(col, row_); }
// Both setters go through FocusCell, so they clamp, ask SelectCell and scroll as it does.
void GridBase::SetRow(int row) { FocusCell(col_, row); }

void GridBase::FocusCell(int col, int row) {
  // An empty grid has no current cell to move.
  if (ColCount() == 0 || RowCount() == 0) return;
  // The max keeps the clamp bounds ordered when there are no more columns than fixed ones.
  // Example: one column, one fixed column gives col 1.
  col = std::clamp(col, fixedCols_, std::max(ColCount() - 1, fixedCols_));
  row = std::clamp(row, fixedRows_, std::max(RowCount() - 1, fixedRows_));
  // Choosing the same cell only scrolls it into view; neither SelectCell nor CurrentCellChanged
  // runs.
  if (col == col_ && row == row_) {
    ScrollCellIntoView(col, row);
    return;
  }
  // SelectCell may refuse the move, and then nothing changes.
  if (!SelectCell(col, row)) return;
  // The old cell is repainted before the indices change and the new one after.
  InvalidateCell(col_, row_);
  if (options_ & goRowSelect) InvalidateRow(row_);
  col_ = col;
  row_ = row;
  InvalidateCell(col_, row_);
  if (options_ & goRowSelect) InvalidateRow(row_);
  ScrollCellIntoView(col, row);
  // In editor mode the editor takes the new cell's text and moves over it.
  if (editorMode_) {
    if (editor_ && editor_->isVisible()) InvalidateEditor();
    PlaceEditor();
  }
  // Runs only after the move has been accepted and the indices set.
  CurrentCellChanged();
}

void GridBase::ScrollCellIntoView(int col, int row) {
  bool changed = false;
  if (col >= fixedCols_ && col < ColCount()) {
    if (col < leftCol_) {
      leftCol_ = col;
      changed = true;
    } else {
      int width = viewport()->width();
      int fixed = 0;
      for (int c = 0; c < fixedCols_; ++c) fixed += Extent(ColWidth(c), options_ & goFixedVertLine, lineWidth_);
      // Move the left column on until the column ends inside the window (or is the left one).
      while (leftCol_ < col) {
        int x = fixed;
        for (int c = leftCol_; c <= col; ++c) x += Extent(ColWidth(c), options_ & goVertLine, lineWidth_);
        if (x <= width) break;
        ++leftCol_;
        changed = true;
      }
    }
  }
  // Data-driven rows are scrolled only through VerticalScroll, never here.
  if (!dataDrivenRows_ && row >= fixedRows_ && row < RowCount()) {
    if (row < topRow_) {
      topRow_ = row;
      changed = true;
    } else {
      // topRow_ advances until the row's bottom lies inside the viewport, or until the row is the
      // top one.
      while (topRow_ < row && RowTop(row) + RowHeight(row) > viewport()->height()) {
        ++topRow_;
        changed = true;
      }
    }
  }
  if (changed) {
    UpdateHorizontalBar();
    PlaceEditor();
    InvalidateGrid();
    TopLeftChanged();
  }
}

void GridBase::SetLeftCol(int col) {
  // Clamped as in FocusCell; TopLeftChanged fires only on a real change.
  col = std::clamp(col, fixedCols_, std::max(ColCount() - 1, fixedCols_));
  if (col == leftCol_) return;
  leftCol_ = col;
  UpdateHorizontalBar();
  PlaceEditor();
  InvalidateGrid();
  TopLeftChanged();
}

void GridBase::SetTopRow(int row) {
  row = std::clamp(row, fixedRows_, std::max(RowCount() - 1, fixedRows_));
  if (row == topRow_) return;
  topRow_ = row;
  // The vertical bar is not touched here; SetVerticalBar or the scroll area keep it.
  PlaceEditor();
  InvalidateGrid();
  TopLeftChanged();
}

void GridBase::UpdateHorizontalBar() {
  // The largest left column that still shows the last column as far as it fits.
  int width = viewport()->width();
  int fixed = 0;
  for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) {
    fixed += Extent(ColWidth(c), options_ & goFixedVertLine, lineWidth_);
  }
  int maxLeft = std::max(ColCount() - 1, fixedCols_);
  int x = fixed;
  for (int c = ColCount() - 1; c >= fixedCols_; --c) {
    x += Extent(ColWidth(c), options_ & goVertLine, lineWidth_);
    if (x > width) break;
    maxLeft = c;
  }
  // Bar values count from the first non-fixed column, so value 0 means leftCol_ equals fixedCols_.
  int range = std::max(maxLeft - fixedCols_, 0);
  // A left column past maxLeft is pulled back, but never past the current column.
  if (leftCol_ > maxLeft && leftCol_ > fixedCols_) {
    // Keep the current column visible rather than leaving blank room on the right.
    leftCol_ = std::max(maxLeft, fixedCols_);
    if (col_ < leftCol_) leftCol_ = std::max(col_, fixedCols_);
  }
  // Guards scrollContentsBy from taking the setValue below as a user scroll.
  settingHBar_ = true;
  QScrollBar* bar = horizontalScrollBar();
  bar->setRange(0, range);
  bar->setPageStep(std::max(VisibleColCount(), 1));
  bar->setSingleStep(1);
  bar->setValue(leftCol_ - fixedCols_);
  settingHBar_ = false;
}

void GridBase::SetDataDrivenRows(bool on) { dataDrivenRows_ = on; }

void GridBase::SetVerticalBar(int min, int max, int page, int position, bool visible) {
  // Guards OnVerticalAction, OnVerticalReleased and scrollContentsBy while the bar is set from
  // code.
  settingBar_ = true;
  QScrollBar* bar = verticalScrollBar();
  setVerticalScrollBarPolicy(visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  if (bar->minimum() != min || bar->maximum() != max) bar->setRange(min, max);
  // A page below 1 is stored as 1. Such a page never equals the stored one, so it is set on every
  // call.
  if (bar->pageStep() != page) bar->setPageStep(std::max(page, 1));
  bar->setSingleStep(1);
  bar->setSliderPosition(position);
  bar->setValue(position);
  settingBar_ = false;
}

void GridBase::OnVerticalAction(int action) {
  // Only data-driven rows react to bar actions; the others follow the bar through
  // scrollContentsBy.
  if (!dataDrivenRows_ || settingBar_) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: VerticalScroll(ScrollAction::LineUp, 0); break;
    case QAbstractSlider::SliderSingleStepAdd: VerticalScroll(ScrollAction::LineDown, 0); break;
    case QAbstractSlider::SliderPageStepSub: VerticalScroll(ScrollAction::PageUp, 0); break;
    case QAbstractSlider::SliderPageStepAdd: VerticalScroll(ScrollAction::PageDown, 0); break;
    case QAbstractSlider::SliderToMinimum: VerticalScroll(ScrollAction::Top, 0); break;
    case QAbstractSlider::SliderToMaximum: VerticalScroll(ScrollAction::Bottom, 0); break;
    case QAbstractSlider::SliderMove:
      // Dragging the thumb: the move is made when it is let go.
      break;
    default: break;
  }
}

void GridBase::OnVerticalReleased() {
  if (!dataDrivenRows_ || settingBar_) return;
  // The released thumb position counts rows after the fixed ones.
  VerticalScroll(ScrollAction::Thumb, verticalScrollBar()->sliderPosition());
}

void GridBase::VerticalScroll(ScrollAction action, int position) {
  switch (action) {
    case ScrollAction::LineUp: SetTopRow(topRow_ - 1); break;
    case ScrollAction::LineDown: SetTopRow(topRow_ + 1); break;
    case ScrollAction::PageUp: SetTopRow(topRow_ - std::max(VisibleRowCount(), 1)); break;
    case ScrollAction::PageDown: SetTopRow(topRow_ + std::max(VisibleRowCount(), 1)); break;
    case ScrollAction::Top: SetTopRow(fixedRows_); break;
    // The last row becomes the top row; SetTopRow clamps it.
    case ScrollAction::Bottom: SetTopRow(RowCount() - 1); break;
    case ScrollAction::Thumb: SetTopRow(fixedRows_ + position); break;
  }
}

void GridBase::scrollContentsBy(int dx, int dy) {
  if (dx != 0 && !settingHBar_) {
    // A horizontal bar value is an offset from fixedCols_.
    int col = fixedCols_ + horizontalScrollBar()->value();
    if (col != leftCol_) {
      leftCol_ = std::clamp(col, fixedCols_, std::max(ColCount() - 1, fixedCols_));
      PlaceEditor();
      InvalidateGrid();
      TopLeftChanged();
    }
  }
  if (dy != 0 && !dataDrivenRows_ && !settingBar_) {
    SetTopRow(fixedRows_ + verticalScrollBar()->value());
  }
}

void GridBase::MoveColumn(int from, int to) {
  // Invalid or equal positions leave everything unchanged.
  if (from == to || from < 0 || to < 0 || from >= ColCount() || to >= ColCount()) return;
  int width = colWidths_[static_cast<size_t>(from)];
  colWidths_.erase(colWidths_.begin() + from);
  // Inserting at to in the shortened vector puts the width at its final place. Example: [a,b,c,d]
  // from 1 to 3 gives [a,c,d,b].
  colWidths_.insert(colWidths_.begin() + to, width);
  // Example with from 1 and to 3: a current column of 1 becomes 3, columns 2 and 3 shift down by
  // one, and 0 stays.
  auto adjust = [&](int& ref) {
    if (ref == from) {
      ref = to;
    } else if (from < ref && ref <= to) {
      --ref;
    } else if (to <= ref && ref < from) {
      ++ref;
    }
  };
  adjust(col_);
  ColumnMoved(from, to);
  UpdateHorizontalBar();
  PlaceEditor();
  InvalidateGrid();
}

void GridBase::ColumnMoved(int, int) {}

// Default: every cell may become current.
bool GridBase::SelectCell(int, int) { return true; }

}  // namespace qv
