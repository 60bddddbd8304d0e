// GridBase, its set-up and geometry: construction, the counts and sizes of columns and rows,
// fixed columns and rows, line width, options and colours, CellRect, the mouse-to-cell mapping
// and the rows and columns that fit. Its other roles live beside it: grid_base_scroll.cpp (the current cell, scrolling
// and the scroll bars), grid_base_paint.cpp (painting), grid_base_editor.cpp (the in-place
// editor) and grid_base_input.cpp (mouse and keys).
#include "controls/grid_base.h"

#include <QPalette>
#include <QScrollBar>
#include <algorithm>

#include "grid_base_parts.h"

namespace qv {

using namespace grid_base_parts;

// ---------------------------------------------------------------------------------------------
// Set-up and geometry

GridBase::GridBase(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // With mouse tracking on, move events reach the viewport even when no button is pressed.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // Every pixel of the viewport is the grid's own: nothing needs drawing under it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // Colours start from the palette: Base for data cells and Button for fixed cells.
  color_ = palette().color(QPalette::Base);
  fixedColor_ = palette().color(QPalette::Button);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Both bars start with an empty range, which keeps them hidden under the as-needed policy until
  // a range is set.
  verticalScrollBar()->setRange(0, 0);
  horizontalScrollBar()->setRange(0, 0);
  // Bar actions and slider release go to the grid's own handlers, which pass them on to
  // VerticalScroll.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &GridBase::OnVerticalAction);
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &GridBase::OnVerticalReleased);
  // The grid starts at 5 by 5 with one fixed column and one fixed row, so the current cell,
  // LeftCol and TopRow all start at 1, just past the fixed ones.
  colWidths_.assign(5, defaultColWidth_);
  rowHeights_.assign(5, defaultRowHeight_);
  fixedCols_ = 1;
  fixedRows_ = 1;
  col_ = 1;
  row_ = 1;
  leftCol_ = 1;
  topRow_ = 1;
}

GridBase::~GridBase() = default;

void GridBase::SetColCount(int count) {
  count = std::max(count, 0);
  if (count == ColCount()) return;
  colWidths_.resize(static_cast<size_t>(count), defaultColWidth_);
  // Fixed columns are capped at count-1, so at least one column stays scrollable. For example,
  // cutting a grid with 3 fixed columns to 2 columns leaves 1 fixed.
  fixedCols_ = std::min(fixedCols_, std::max(count - 1, 0));
  // The inner max keeps the upper bound at or above the lower one, as std::clamp requires. For
  // count 0, fixedCols_ is 0 and col_ is clamped into [0, 0].
  col_ = std::clamp(col_, fixedCols_, std::max(count - 1, fixedCols_));
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(count - 1, fixedCols_));
  UpdateHorizontalBar();
  PlaceEditor();
  InvalidateGrid();
}

void GridBase::SetRowCount(int count) {
  count = std::max(count, 0);
  if (count == RowCount()) return;
  rowHeights_.resize(static_cast<size_t>(count), defaultRowHeight_);
  fixedRows_ = std::min(fixedRows_, std::max(count - 1, 0));
  row_ = std::clamp(row_, fixedRows_, std::max(count - 1, fixedRows_));
  topRow_ = std::clamp(topRow_, fixedRows_, std::max(count - 1, fixedRows_));
  PlaceEditor();
  InvalidateGrid();
}

void GridBase::SetFixedCols(int count) {
  // The same cap as in SetColCount applies: at least one column stays scrollable.
  count = std::clamp(count, 0, std::max(ColCount() - 1, 0));
  fixedCols_ = count;
  col_ = std::max(col_, fixedCols_);
  leftCol_ = std::max(leftCol_, fixedCols_);
  UpdateHorizontalBar();
  PlaceEditor();
  InvalidateGrid();
}

void GridBase::SetFixedRows(int count) {
  count = std::clamp(count, 0, std::max(RowCount() - 1, 0));
  fixedRows_ = count;
  row_ = std::max(row_, fixedRows_);
  topRow_ = std::max(topRow_, fixedRows_);
  PlaceEditor();
  InvalidateGrid();
}

int GridBase::ColWidth(int col) const {
  // Out-of-range columns answer the default width instead of failing.
  return col >= 0 && col < ColCount() ? colWidths_[static_cast<size_t>(col)] : defaultColWidth_;
}

void GridBase::SetColWidth(int col, int width) {
  if (col < 0 || col >= ColCount()) return;
  width = std::max(width, 0);
  if (colWidths_[static_cast<size_t>(col)] == width) return;
  colWidths_[static_cast<size_t>(col)] = width;
  UpdateHorizontalBar();
  PlaceEditor();
  InvalidateGrid();
}

int GridBase::RowHeight(int row) const {
  return row >= 0 && row < RowCount() ? rowHeights_[static_cast<size_t>(row)] : defaultRowHeight_;
}

void GridBase::SetRowHeight(int row, int height) {
  if (row < 0 || row >= RowCount()) return;
  height = std::max(height, 0);
  if (rowHeights_[static_cast<size_t>(row)] == height) return;
  rowHeights_[static_cast<size_t>(row)] = height;
  PlaceEditor();
  InvalidateGrid();
}

// This affects only columns added later by SetColCount; existing widths are kept.
void GridBase::SetDefaultColWidth(int width) { defaultColWidth_ = std::max(width, 0); }

void GridBase::SetDefaultRowHeight(int height) {
  defaultRowHeight_ = std::max(height, 0);
  // Unlike the default column width, this overwrites the height of every existing row.
  std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
  PlaceEditor();
  InvalidateGrid();
}

void GridBase::SetGridLineWidth(int width) {
  lineWidth_ = std::max(width, 0);
  UpdateHorizontalBar();
  PlaceEditor();
  InvalidateGrid();
}

void GridBase::SetGridOptions(unsigned options) {
  if (options == options_) return;
  options_ = options;
  // Setting goAlwaysShowEditor switches editor mode on; clearing it leaves editorMode_ as it was.
  if (options_ & goAlwaysShowEditor) {
    editorMode_ = true;
  }
  UpdateHorizontalBar();
  PlaceEditor();
  InvalidateGrid();
}

void GridBase::SetColor(const QColor& color) {
  color_ = color;
  InvalidateGrid();
}

void GridBase::SetFixedColor(const QColor& color) {
  fixedColor_ = color;
  InvalidateGrid();
}

int GridBase::ColumnLeft(int col) const {
  if (col < 0 || col >= ColCount()) return -1;
  int x = 0;
  // Fixed columns always sit at the left. Scrollable columns follow from leftCol_ on, each
  // advancing by its Extent. With one fixed column and leftCol_ 3, columns 1 and 2 answer -1.
  for (int c = 0; c < fixedCols_; ++c) {
    if (c == col) return x;
    x += Extent(ColWidth(c), options_ & goFixedVertLine, lineWidth_);
  }
  if (col < leftCol_) return -1;
  for (int c = leftCol_; c < col; ++c) x += Extent(ColWidth(c), options_ & goVertLine, lineWidth_);
  return x;
}

int GridBase::RowTop(int row) const {
  if (row < 0 || row >= RowCount()) return -1;
  int y = 0;
  for (int r = 0; r < fixedRows_; ++r) {
    if (r == row) return y;
    y += Extent(RowHeight(r), options_ & goFixedHorzLine, lineWidth_);
  }
  if (row < topRow_) return -1;
  for (int r = topRow_; r < row; ++r) y += Extent(RowHeight(r), options_ & goHorzLine, lineWidth_);
  return y;
}

QRect GridBase::CellRect(int col, int row) const {
  int x = ColumnLeft(col);
  int y = RowTop(row);
  // This covers scrolled-off cells and columns or rows out of range.
  if (x < 0 || y < 0) return {};
  QSize area = viewport()->size();
  // A cell that starts beyond the viewport is empty; a cell that only partly fits keeps its full
  // size.
  if (x >= area.width() || y >= area.height()) return {};
  return QRect(x, y, ColWidth(col), RowHeight(row));
}

GridCoord GridBase::MouseCoord(int x, int y) const {
  GridCoord coord;
  QSize area = viewport()->size();
  // A point outside the viewport answers (-1, -1).
  if (x < 0 || y < 0 || x >= area.width() || y >= area.height()) return coord;
  for (int c = 0; c < ColCount(); ++c) {
    // Scrolled-off columns are skipped because ColumnLeft gives them -1, which would otherwise
    // match points near the left edge.
    if (c >= fixedCols_ && c < leftCol_) continue;
    int left = ColumnLeft(c);
    // Columns are visited from left to right, so once one starts past x, no later column can hold
    // the point.
    if (left > x) break;
    bool line = c < fixedCols_ ? (options_ & goFixedVertLine) : (options_ & goVertLine);
    // The span tested is the same Extent that ColumnLeft steps by, so the columns cover the row
    // with no gaps between them.
    if (x < left + Extent(ColWidth(c), line, lineWidth_)) {
      coord.x = c;
      break;
    }
  }
  for (int r = 0; r < RowCount(); ++r) {
    if (r >= fixedRows_ && r < topRow_) continue;
    int top = RowTop(r);
    if (top > y) break;
    bool line = r < fixedRows_ ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
    if (y < top + Extent(RowHeight(r), line, lineWidth_)) {
      coord.y = r;
      break;
    }
  }
  // A point that misses in either direction answers -1 for both coordinates, so callers can test
  // one of them.
  if (coord.x < 0 || coord.y < 0) return GridCoord{};
  return coord;
}

bool GridBase::MouseToCell(int x, int y, int& col, int& row) const {
  GridCoord coord = MouseCoord(x, y);
  col = coord.x;
  row = coord.y;
  return coord.x >= 0;
}

int GridBase::VisibleColCount() const {
  int width = viewport()->width();
  int x = 0;
  // Fixed columns take up the left of the viewport whatever leftCol_ is.
  for (int c = 0; c < fixedCols_; ++c) x += Extent(ColWidth(c), options_ & goFixedVertLine, lineWidth_);
  int count = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    x += Extent(ColWidth(c), options_ & goVertLine, lineWidth_);
    // Only fully visible columns are counted; a partly shown last column is not.
    if (x > width) break;
    ++count;
  }
  // This answers at least 1 even when nothing fits, unlike VisibleRowCount, which can answer 0.
  return std::max(count, 1);
}

int GridBase::VisibleRowCount() const {
  int height = viewport()->height();
  int y = 0;
  for (int r = 0; r < fixedRows_; ++r) y += Extent(RowHeight(r), options_ & goFixedHorzLine, lineWidth_);
  int count = 0;
  for (int r = topRow_; r < RowCount(); ++r) {
    y += Extent(RowHeight(r), options_ & goHorzLine, lineWidth_);
    if (y > height) break;
    ++count;
  }
  return count;
}

int GridBase::RowsThatFit() const {
  int height = viewport()->height();
  for (int r = 0; r < fixedRows_ && r < RowCount(); ++r) {
    height -= Extent(RowHeight(r), options_ & goFixedHorzLine, lineWidth_);
  }
  // The count uses the default row height, not the actual heights. For example, with a 200-pixel
  // viewport, fixed rows taking 25 and a row Extent of 25, the result is 175/25 = 7.
  int row = Extent(defaultRowHeight_, options_ & goHorzLine, lineWidth_);
  // When rows have no height or no space is left, the answer is still 1; this also avoids dividing
  // by zero.
  if (row <= 0 || height <= 0) return 1;
  return std::max(height / row, 1);
}

}  // namespace qv
