// GridBase, its painting role: invalidating cells, rows and columns, every visible cell handed
// to DrawCell with its rectangle and state, the cell lines, the grid colour beyond the last
// column and row, and the mark of a column being moved.
#include "controls/grid_base.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "grid_base_parts.h"

namespace qv {

using namespace grid_base_parts;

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

}  // namespace qv
