#include "controls/grid_base.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace qv {

// ---------------------------------------------------------------------------------------------
// The editor

GridEditor::GridEditor(GridBase* grid) : QLineEdit(grid->viewport()), grid_(grid) {
  setFrame(false);
  setAutoFillBackground(true);
  hide();
}

void GridEditor::keyPressEvent(QKeyEvent* event) { grid_->EditorKey(event); }

// ---------------------------------------------------------------------------------------------
// Set-up and geometry

GridBase::GridBase(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  // Every pixel of the viewport is the grid's own: nothing needs drawing under it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  color_ = palette().color(QPalette::Base);
  fixedColor_ = palette().color(QPalette::Button);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setRange(0, 0);
  horizontalScrollBar()->setRange(0, 0);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &GridBase::OnVerticalAction);
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &GridBase::OnVerticalReleased);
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
  fixedCols_ = std::min(fixedCols_, std::max(count - 1, 0));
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

void GridBase::SetDefaultColWidth(int width) { defaultColWidth_ = std::max(width, 0); }

void GridBase::SetDefaultRowHeight(int height) {
  defaultRowHeight_ = std::max(height, 0);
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

// The width a column takes with its line.
static int Extent(int size, bool line, int lineWidth) { return size + (line ? lineWidth : 0); }

int GridBase::ColumnLeft(int col) const {
  if (col < 0 || col >= ColCount()) return -1;
  int x = 0;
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
  if (x < 0 || y < 0) return {};
  QSize area = viewport()->size();
  if (x >= area.width() || y >= area.height()) return {};
  return QRect(x, y, ColWidth(col), RowHeight(row));
}

GridCoord GridBase::MouseCoord(int x, int y) const {
  GridCoord coord;
  QSize area = viewport()->size();
  if (x < 0 || y < 0 || x >= area.width() || y >= area.height()) return coord;
  for (int c = 0; c < ColCount(); ++c) {
    if (c >= fixedCols_ && c < leftCol_) continue;
    int left = ColumnLeft(c);
    if (left > x) break;
    bool line = c < fixedCols_ ? (options_ & goFixedVertLine) : (options_ & goVertLine);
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
  for (int c = 0; c < fixedCols_; ++c) x += Extent(ColWidth(c), options_ & goFixedVertLine, lineWidth_);
  int count = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    x += Extent(ColWidth(c), options_ & goVertLine, lineWidth_);
    if (x > width) break;
    ++count;
  }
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
  int row = Extent(defaultRowHeight_, options_ & goHorzLine, lineWidth_);
  if (row <= 0 || height <= 0) return 1;
  return std::max(height / row, 1);
}

// ---------------------------------------------------------------------------------------------
// The current cell and scrolling

void GridBase::SetCol(int col) { FocusCell(col, row_); }
void GridBase::SetRow(int row) { FocusCell(col_, row); }

void GridBase::FocusCell(int col, int row) {
  if (ColCount() == 0 || RowCount() == 0) return;
  col = std::clamp(col, fixedCols_, std::max(ColCount() - 1, fixedCols_));
  row = std::clamp(row, fixedRows_, std::max(RowCount() - 1, fixedRows_));
  if (col == col_ && row == row_) {
    ScrollCellIntoView(col, row);
    return;
  }
  if (!SelectCell(col, row)) return;
  InvalidateCell(col_, row_);
  if (options_ & goRowSelect) InvalidateRow(row_);
  col_ = col;
  row_ = row;
  InvalidateCell(col_, row_);
  if (options_ & goRowSelect) InvalidateRow(row_);
  ScrollCellIntoView(col, row);
  if (editorMode_) {
    if (editor_ && editor_->isVisible()) InvalidateEditor();
    PlaceEditor();
  }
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
  if (!dataDrivenRows_ && row >= fixedRows_ && row < RowCount()) {
    if (row < topRow_) {
      topRow_ = row;
      changed = true;
    } else {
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
  int range = std::max(maxLeft - fixedCols_, 0);
  if (leftCol_ > maxLeft && leftCol_ > fixedCols_) {
    // Keep the current column visible rather than leaving blank room on the right.
    leftCol_ = std::max(maxLeft, fixedCols_);
    if (col_ < leftCol_) leftCol_ = std::max(col_, fixedCols_);
  }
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
  settingBar_ = true;
  QScrollBar* bar = verticalScrollBar();
  setVerticalScrollBarPolicy(visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  if (bar->minimum() != min || bar->maximum() != max) bar->setRange(min, max);
  if (bar->pageStep() != page) bar->setPageStep(std::max(page, 1));
  bar->setSingleStep(1);
  bar->setSliderPosition(position);
  bar->setValue(position);
  settingBar_ = false;
}

void GridBase::OnVerticalAction(int action) {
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
  VerticalScroll(ScrollAction::Thumb, verticalScrollBar()->sliderPosition());
}

void GridBase::VerticalScroll(ScrollAction action, int position) {
  switch (action) {
    case ScrollAction::LineUp: SetTopRow(topRow_ - 1); break;
    case ScrollAction::LineDown: SetTopRow(topRow_ + 1); break;
    case ScrollAction::PageUp: SetTopRow(topRow_ - std::max(VisibleRowCount(), 1)); break;
    case ScrollAction::PageDown: SetTopRow(topRow_ + std::max(VisibleRowCount(), 1)); break;
    case ScrollAction::Top: SetTopRow(fixedRows_); break;
    case ScrollAction::Bottom: SetTopRow(RowCount() - 1); break;
    case ScrollAction::Thumb: SetTopRow(fixedRows_ + position); break;
  }
}

void GridBase::scrollContentsBy(int dx, int dy) {
  if (dx != 0 && !settingHBar_) {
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
  if (from == to || from < 0 || to < 0 || from >= ColCount() || to >= ColCount()) return;
  int width = colWidths_[static_cast<size_t>(from)];
  colWidths_.erase(colWidths_.begin() + from);
  colWidths_.insert(colWidths_.begin() + to, width);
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

bool GridBase::SelectCell(int, int) { return true; }

// ---------------------------------------------------------------------------------------------
// Painting

void GridBase::InvalidateCell(int col, int row) {
  QRect rect = CellRect(col, row);
  if (!rect.isEmpty()) viewport()->update(rect.adjusted(0, 0, lineWidth_, lineWidth_));
}

void GridBase::InvalidateRow(int row) {
  int y = RowTop(row);
  if (y >= 0) viewport()->update(QRect(0, y, viewport()->width(), RowHeight(row) + lineWidth_));
}

void GridBase::InvalidateCol(int col) {
  int x = ColumnLeft(col);
  if (x >= 0) viewport()->update(QRect(x, 0, ColWidth(col) + lineWidth_, viewport()->height()));
}

void GridBase::InvalidateGrid() { viewport()->update(); }

void GridBase::DrawCell(QPainter& painter, int, int, const QRect& rect, unsigned state) {
  QColor fill = (state & gdFixed) ? fixedColor_ : (state & gdSelected) ? palette().color(QPalette::Highlight) : color_;
  painter.fillRect(rect, fill);
}

void GridBase::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  QSize area = viewport()->size();
  const QRect dirty = event->rect();
  bool focused = hasFocus() || (editor_ && editor_->hasFocus());

  // The columns and rows to draw, in screen order.
  std::vector<int> cols;
  std::vector<int> rows;
  for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) cols.push_back(c);
  {
    int x = 0;
    for (int c : cols) x += Extent(ColWidth(c), options_ & goFixedVertLine, lineWidth_);
    for (int c = leftCol_; c < ColCount() && x < area.width(); ++c) {
      cols.push_back(c);
      x += Extent(ColWidth(c), options_ & goVertLine, lineWidth_);
    }
  }
  for (int r = 0; r < fixedRows_ && r < RowCount(); ++r) rows.push_back(r);
  {
    int y = 0;
    for (int r : rows) y += Extent(RowHeight(r), options_ & goFixedHorzLine, lineWidth_);
    for (int r = topRow_; r < RowCount() && y < area.height(); ++r) {
      rows.push_back(r);
      y += Extent(RowHeight(r), options_ & goHorzLine, lineWidth_);
    }
  }

  const QColor fixedLine(Qt::black);
  // A shade darker than the fixed colour, so that the lines also show between white cells
  // when the fixed colour is a light button face.
  const QColor dataLine = fixedColor_.darker(125);
  for (int r : rows) {
    int y = RowTop(r);
    int h = RowHeight(r);
    bool fixedRow = r < fixedRows_;
    BeginRow(r);
    for (int c : cols) {
      int x = ColumnLeft(c);
      int w = ColWidth(c);
      bool fixedCell = fixedRow || c < fixedCols_;
      QRect rect(x, y, w, h);
      const bool vline = lineWidth_ > 0 && (fixedCell ? (options_ & goFixedVertLine) : (options_ & goVertLine));
      const bool hline = lineWidth_ > 0 && (fixedCell ? (options_ & goFixedHorzLine) : (options_ & goHorzLine));
      // The cell with its right and bottom lines: an update of a line alone still draws it.
      const QRect outer(x, y, w + (vline ? lineWidth_ : 0), h + (hline ? lineWidth_ : 0));
      if (!outer.intersects(dirty)) continue;
      unsigned state = 0;
      if (fixedCell) {
        state |= gdFixed;
      } else {
        bool current = c == col_ && r == row_;
        if (current || ((options_ & goRowSelect) && r == row_)) state |= gdSelected;
        if (current && focused) state |= gdFocused;
      }
      if (w > 0 && h > 0) {
        painter.setClipRect(rect);
        DrawCell(painter, c, r, rect, state);
        // The lines lie outside the cell: drawn unclipped, or nothing would ever paint them
        // and whatever lies under the grid would show through.
        painter.setClipping(false);
      }
      // The cell's right and bottom lines.
      const QColor lineColor = fixedCell ? fixedLine : dataLine;
      if (vline) painter.fillRect(QRect(x + w, y, lineWidth_, outer.height()), lineColor);
      if (hline) painter.fillRect(QRect(x, y + h, outer.width(), lineWidth_), lineColor);
    }
  }
  painter.setClipping(false);
  // What lies beyond the last column and the last row.
  int right = 0;
  int bottom = 0;
  for (int c : cols) {
    const bool line = c < fixedCols_ ? (options_ & goFixedVertLine) : (options_ & goVertLine);
    right = std::max(right, ColumnLeft(c) + Extent(ColWidth(c), line, lineWidth_));
  }
  for (int r : rows) {
    const bool line = r < fixedRows_ ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
    bottom = std::max(bottom, RowTop(r) + Extent(RowHeight(r), line, lineWidth_));
  }
  if (right < area.width()) painter.fillRect(QRect(right, 0, area.width() - right, area.height()), color_);
  if (bottom < area.height()) painter.fillRect(QRect(0, bottom, right, area.height() - bottom), color_);
  if (state_ == GridState::ColMoving) DrawMoveMark(painter);
}

void GridBase::DrawMoveMark(QPainter& painter) {
  if (moveTarget_ < 0) return;
  QRect target = CellRect(moveTarget_, 0);
  if (target.isEmpty()) return;
  int x = moveTarget_ > dragCol_ ? target.right() + 1 : target.left() - 1;
  QPen pen(palette().color(QPalette::Highlight), 3);
  painter.setPen(pen);
  painter.drawLine(x, 0, x, viewport()->height());
}

void GridBase::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateHorizontalBar();
  ViewportResized();
  PlaceEditor();
}

// ---------------------------------------------------------------------------------------------
// The editor

bool GridBase::CanEditShow() const {
  return (options_ & goEditing) && !(options_ & goRowSelect) && col_ >= fixedCols_ && row_ >= fixedRows_;
}

bool GridBase::CanEditModify() { return true; }
bool GridBase::EditorKeyAccepted(const QString&) { return true; }
QString GridBase::GetEditText(int, int) { return {}; }
void GridBase::SetEditText(int, int, const QString&) {}

bool GridBase::EditorVisible() const { return editor_ && editor_->isVisible(); }

void GridBase::SetEditorMode(bool on) {
  if (on) {
    ShowEditor();
  } else {
    HideEditor();
  }
}

void GridBase::ShowEditor() {
  if (!CanEditShow()) return;
  editorMode_ = true;
  if (!editor_) {
    editor_ = new GridEditor(this);
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString&) { EditorTextChanged(); });
  }
  editor_->setFont(font());
  int limit = GetEditLimit();
  editor_->setMaxLength(limit > 0 ? limit : 32767);
  editor_->setText(GetEditText(col_, row_));
  editor_->selectAll();
  PlaceEditor();
  if (editor_->isVisible() && (hasFocus() || !isActiveWindow() || QApplication::focusWidget() == nullptr ||
                               isAncestorOf(QApplication::focusWidget()))) {
    editor_->setFocus();
  }
  InvalidateCell(col_, row_);
}

void GridBase::HideEditor() {
  if (options_ & goAlwaysShowEditor) return;
  editorMode_ = false;
  if (editor_ && editor_->isVisible()) {
    bool hadFocus = editor_->hasFocus();
    editor_->hide();
    if (hadFocus) setFocus();
  }
  InvalidateCell(col_, row_);
}

void GridBase::InvalidateEditor() {
  if (editor_ && editorMode_) {
    editor_->setText(GetEditText(col_, row_));
    editor_->selectAll();
  }
}

void GridBase::UpdateText() {
  if (editor_ && editorMode_ && editor_->isVisible()) SetEditText(col_, row_, editor_->text());
}

void GridBase::PlaceEditor() {
  if (!editor_) return;
  if (!editorMode_) {
    if (editor_->isVisible()) editor_->hide();
    return;
  }
  QRect rect = CellRect(col_, row_);
  if (rect.isEmpty() || !CanEditShow()) {
    bool hadFocus = editor_->hasFocus();
    editor_->hide();
    if (hadFocus) setFocus();
    return;
  }
  rect = rect.intersected(QRect(QPoint(0, 0), viewport()->size()));
  editor_->setGeometry(rect);
  if (!editor_->isVisible()) {
    editor_->show();
    if (hasFocus()) editor_->setFocus();
  }
}

void GridBase::EditorKey(QKeyEvent* event) {
  const int key = event->key();
  const auto mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const QString text = editor_->text();
  const bool whole = editor_->hasSelectedText() && editor_->selectedText().size() == text.size();
  const bool atLeft = (editor_->cursorPosition() == 0 && !editor_->hasSelectedText()) || whole;
  const bool atRight = (editor_->cursorPosition() == text.size() && !editor_->hasSelectedText()) || whole;
  bool toGrid = false;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
      toGrid = true;
      break;
    case Qt::Key_Left:
      toGrid = atLeft;
      break;
    case Qt::Key_Right:
      toGrid = atRight;
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      toGrid = ctrl;
      break;
    case Qt::Key_Insert:
      toGrid = mods == Qt::NoModifier;
      break;
    case Qt::Key_Delete:
      toGrid = ctrl;
      break;
    default:
      break;
  }
  if (toGrid) {
    KeyDown(event);
    event->accept();
    return;
  }
  // Keys that change the text ask the grid first.
  bool modifies = false;
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) modifies = true;
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    modifies = true;
  }
  const QString typed = event->text();
  const bool printable = !typed.isEmpty() && typed.at(0).isPrint() && !ctrl;
  if (printable) {
    if (!EditorKeyAccepted(typed)) {
      event->accept();
      return;
    }
    modifies = true;
  }
  if (modifies && !CanEditModify()) {
    event->accept();
    return;
  }
  editor_->EditKey(event);
}

// ---------------------------------------------------------------------------------------------
// Mouse

int GridBase::SizingColumnAt(int x, int y) const {
  if (!(options_ & goColSizing)) return -1;
  int fixedHeight = 0;
  for (int r = 0; r < fixedRows_; ++r) fixedHeight += Extent(RowHeight(r), options_ & goFixedHorzLine, lineWidth_);
  if (y < 0 || y >= fixedHeight) return -1;
  for (int c = 0; c < ColCount(); ++c) {
    if (c >= fixedCols_ && c < leftCol_) continue;
    int left = ColumnLeft(c);
    if (left < 0 || left > viewport()->width()) break;
    int edge = left + ColWidth(c);
    if (x >= edge - 2 && x <= edge + lineWidth_ + 1) return c;
  }
  return -1;
}

bool GridBase::StartSizingOrMoving(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const QPoint pos = event->position().toPoint();
  int sizing = SizingColumnAt(pos.x(), pos.y());
  if (sizing >= 0) {
    UpdateText();
    state_ = GridState::ColSizing;
    dragCol_ = sizing;
    dragStartX_ = pos.x();
    dragStartWidth_ = ColWidth(sizing);
    return true;
  }
  if (options_ & goColMoving) {
    GridCoord cell = MouseCoord(pos.x(), pos.y());
    if (cell.y >= 0 && cell.y < fixedRows_ && cell.x >= fixedCols_) {
      UpdateText();
      movePending_ = true;
      dragCol_ = cell.x;
      dragStartX_ = pos.x();
      moveTarget_ = cell.x;
      return true;
    }
  }
  return false;
}

void GridBase::MouseDown(QMouseEvent* event, bool) {
  if (StartSizingOrMoving(event)) return;
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  GridCoord cell = MouseCoord(pos.x(), pos.y());
  if (cell.x < fixedCols_ || cell.y < fixedRows_) return;
  if (cell.x == col_ && cell.y == row_) {
    if (options_ & goEditing) ShowEditor();
    return;
  }
  UpdateText();
  FocusCell(cell.x, cell.y);
}

void GridBase::MouseUp(QMouseEvent*) {}

void GridBase::mousePressEvent(QMouseEvent* event) {
  if (!hasFocus() && !(editor_ && editor_->hasFocus())) setFocus(Qt::MouseFocusReason);
  lastDragChanged_ = false;
  MouseDown(event, false);
  event->accept();
}

void GridBase::mouseDoubleClickEvent(QMouseEvent* event) {
  lastDragChanged_ = false;
  MouseDown(event, true);
  event->accept();
}

void GridBase::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (state_ == GridState::ColSizing) {
    int width = std::max(dragStartWidth_ + pos.x() - dragStartX_, 0);
    if (width != ColWidth(dragCol_)) {
      colWidths_[static_cast<size_t>(dragCol_)] = width;
      PlaceEditor();
      InvalidateGrid();
    }
    return;
  }
  if (movePending_ && std::abs(pos.x() - dragStartX_) >= QApplication::startDragDistance()) {
    movePending_ = false;
    int origin = dragCol_;
    int destination = dragCol_;
    if (BeginColumnDrag(origin, destination)) {
      state_ = GridState::ColMoving;
      dragCol_ = origin;
      moveTarget_ = destination;
      viewport()->setCursor(Qt::SizeHorCursor);
    }
  }
  if (state_ == GridState::ColMoving) {
    GridCoord cell = MouseCoord(std::clamp(pos.x(), 0, viewport()->width() - 1), 1);
    int target = cell.x < 0 ? (pos.x() < 0 ? fixedCols_ : ColCount() - 1) : cell.x;
    target = std::clamp(target, fixedCols_, ColCount() - 1);
    if (target != moveTarget_) {
      moveTarget_ = target;
      InvalidateGrid();
    }
    return;
  }
  if (!(event->buttons() & Qt::LeftButton)) {
    bool edge = SizingColumnAt(pos.x(), pos.y()) >= 0;
    viewport()->setCursor(edge ? Qt::SplitHCursor : Qt::ArrowCursor);
  }
}

void GridBase::mouseReleaseEvent(QMouseEvent* event) {
  GridState was = state_;
  movePending_ = false;
  if (was == GridState::ColSizing) {
    state_ = GridState::Normal;
    lastDragChanged_ = true;
    UpdateHorizontalBar();
    ColWidthsChanged();
  } else if (was == GridState::ColMoving) {
    state_ = GridState::Normal;
    viewport()->setCursor(Qt::ArrowCursor);
    int origin = dragCol_;
    int destination = moveTarget_;
    moveTarget_ = -1;
    lastDragChanged_ = true;
    if (origin != destination && EndColumnDrag(origin, destination)) MoveColumn(origin, destination);
    InvalidateGrid();
  }
  // The subclass sees the state the release ends.
  state_ = was;
  MouseUp(event);
  state_ = GridState::Normal;
  dragCol_ = -1;
  event->accept();
}

bool GridBase::BeginColumnDrag(int&, int&) { return true; }
bool GridBase::EndColumnDrag(int&, int&) { return true; }

bool GridBase::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // The viewport changes size also when a scroll bar comes or goes.
    UpdateHorizontalBar();
    ViewportResized();
    PlaceEditor();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void GridBase::wheelEvent(QWheelEvent* event) {
  if (!dataDrivenRows_) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  int steps = event->angleDelta().y() / 120;
  for (int i = 0; i < std::abs(steps); ++i) {
    VerticalScroll(steps > 0 ? ScrollAction::LineUp : ScrollAction::LineDown, 0);
  }
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// Keys

void GridBase::keyPressEvent(QKeyEvent* event) { KeyDown(event); }

void GridBase::KeyDown(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Up: FocusCell(col_, ctrl ? topRow_ : row_ - 1); break;
    case Qt::Key_Down: FocusCell(col_, ctrl ? RowCount() - 1 : row_ + 1); break;
    case Qt::Key_Left: FocusCell(ctrl ? fixedCols_ : col_ - 1, row_); break;
    case Qt::Key_Right: FocusCell(ctrl ? ColCount() - 1 : col_ + 1, row_); break;
    case Qt::Key_PageUp: FocusCell(col_, row_ - std::max(VisibleRowCount(), 1)); break;
    case Qt::Key_PageDown: FocusCell(col_, row_ + std::max(VisibleRowCount(), 1)); break;
    case Qt::Key_Home: FocusCell(fixedCols_, ctrl ? fixedRows_ : row_); break;
    case Qt::Key_End: FocusCell(ColCount() - 1, ctrl ? RowCount() - 1 : row_); break;
    case Qt::Key_F2: ShowEditor(); break;
    case Qt::Key_Tab: FocusCell(col_ + 1, row_); break;
    case Qt::Key_Backtab: FocusCell(col_ - 1, row_); break;
    case Qt::Key_Escape: HideEditor(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      UpdateText();
      HideEditor();
      break;
    default: {
      const QString typed = event->text();
      if (!typed.isEmpty() && typed.at(0).isPrint() && !ctrl && (options_ & goEditing) && !EditorVisible()) {
        ShowEditor();
        if (EditorVisible()) EditorKey(event);
      }
      return;
    }
  }
  event->accept();
}

bool GridBase::focusNextPrevChild(bool next) {
  if (options_ & goTabs) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

void GridBase::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if ((options_ & goAlwaysShowEditor) && CanEditShow()) ShowEditor();
  InvalidateGrid();
}

void GridBase::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  InvalidateGrid();
}

}  // namespace qv
