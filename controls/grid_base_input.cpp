// GridBase, its input role: the mouse and the wheel (selecting cells, resizing columns by their
// right edge, moving columns by their titles), the keys the grid itself handles, and the focus.
#include "controls/grid_base.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

#include "grid_base_parts.h"

namespace qv {

using namespace grid_base_parts;

// ---------------------------------------------------------------------------------------------
// Mouse

int GridBase::SizingColumnAt(int x, int y) const {
  // Returns the column whose right edge lies under the point within the band of fixed rows, or -1.
  if (!(options_ & goColSizing)) return -1;
  int fixedHeight = 0;
  // The height of the fixed rows, each with its line when fixed horizontal lines are on.
  for (int r = 0; r < fixedRows_; ++r) fixedHeight += Extent(RowHeight(r), options_ & goFixedHorzLine, lineWidth_);
  if (y < 0 || y >= fixedHeight) return -1;
  for (int c = 0; c < ColCount(); ++c) {
    // Columns scrolled out between the fixed ones and leftCol_ are skipped.
    if (c >= fixedCols_ && c < leftCol_) continue;
    int left = ColumnLeft(c);
    if (left < 0 || left > viewport()->width()) break;
    int edge = left + ColWidth(c);
    // The hit zone runs from 2 pixels left of the edge to 1 pixel past the line. Example: edge 100
    // with lineWidth_ 1 gives x from 98 to 102.
    if (x >= edge - 2 && x <= edge + lineWidth_ + 1) return c;
  }
  return -1;
}

bool GridBase::StartSizingOrMoving(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const QPoint pos = event->position().toPoint();
  int sizing = SizingColumnAt(pos.x(), pos.y());
  // Sizing is tried before moving, so a title's right edge sizes its column rather than moving it.
  if (sizing >= 0) {
    UpdateText();
    state_ = GridState::ColSizing;
    dragCol_ = sizing;
    dragStartX_ = pos.x();
    // mouseMoveEvent derives the new width from this width and the distance moved since
    // dragStartX_.
    dragStartWidth_ = ColWidth(sizing);
    return true;
  }
  if (options_ & goColMoving) {
    GridCoord cell = MouseCoord(pos.x(), pos.y());
    // Only a title cell of a non-fixed column starts a move. It stays pending until the mouse
    // travels the drag distance.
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
  // Clicks on fixed cells leave the current cell as it is.
  if (cell.x < fixedCols_ || cell.y < fixedRows_) return;
  // A click on the current cell opens the editor instead of moving.
  if (cell.x == col_ && cell.y == row_) {
    if (options_ & goEditing) ShowEditor();
    return;
  }
  // The edit is written back before the current cell changes.
  UpdateText();
  FocusCell(cell.x, cell.y);
}

void GridBase::MouseUp(QMouseEvent*) {}

void GridBase::mousePressEvent(QMouseEvent* event) {
  // Focus is taken only when neither the grid nor its editor has it, so a click leaves the focus
  // in the editor.
  if (!hasFocus() && !(editor_ && editor_->hasFocus())) setFocus(Qt::MouseFocusReason);
  // Cleared on each press; a release that ends a sizing or moving sets it.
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
    // Example: start width 80 at x 200, mouse now at 170 gives 50. The width never goes below 0.
    int width = std::max(dragStartWidth_ + pos.x() - dragStartX_, 0);
    if (width != ColWidth(dragCol_)) {
      // Widths change live; ColWidthsChanged and the bar update wait for the release.
      colWidths_[static_cast<size_t>(dragCol_)] = width;
      PlaceEditor();
      InvalidateGrid();
    }
    return;
  }
  // The move starts only after a horizontal travel of the platform drag distance. BeginColumnDrag
  // may change both columns or refuse, and a refused drag stays normal.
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
    // x is clamped into the viewport and y is set to 1 to hit the title row. A miss means the
    // mouse is past the columns: left of the grid gives the first movable column, otherwise the
    // last.
    GridCoord cell = MouseCoord(std::clamp(pos.x(), 0, viewport()->width() - 1), 1);
    int target = cell.x < 0 ? (pos.x() < 0 ? fixedCols_ : ColCount() - 1) : cell.x;
    target = std::clamp(target, fixedCols_, ColCount() - 1);
    if (target != moveTarget_) {
      moveTarget_ = target;
      InvalidateGrid();
    }
    return;
  }
  // Hovering with no button down shows the split cursor over a sizable edge.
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
    // The bar range is recomputed once, when sizing ends.
    UpdateHorizontalBar();
    ColWidthsChanged();
  } else if (was == GridState::ColMoving) {
    state_ = GridState::Normal;
    viewport()->setCursor(Qt::ArrowCursor);
    int origin = dragCol_;
    int destination = moveTarget_;
    moveTarget_ = -1;
    lastDragChanged_ = true;
    // MoveColumn runs only for a real change that EndColumnDrag agrees to.
    if (origin != destination && EndColumnDrag(origin, destination)) MoveColumn(origin, destination);
    InvalidateGrid();
  }
  // The subclass sees the state the release ends.
  state_ = was;
  MouseUp(event);
  // Cleared after MouseUp, so nothing of the drag outlives the release.
  state_ = GridState::Normal;
  dragCol_ = -1;
  event->accept();
}

// Defaults: every column drag is allowed, with its columns unchanged.
bool GridBase::BeginColumnDrag(int&, int&) { return true; }
bool GridBase::EndColumnDrag(int&, int&) { return true; }

bool GridBase::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // The viewport changes size also when a scroll bar comes or goes.
    UpdateHorizontalBar();
    ViewportResized();
    // Keeps the editor over its cell after a scroll bar appears or disappears.
    PlaceEditor();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void GridBase::wheelEvent(QWheelEvent* event) {
  // Without data-driven rows the scroll area moves the vertical bar, and scrollContentsBy follows
  // it.
  if (!dataDrivenRows_) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // Whole notches of 120 only: Example: -240 gives two LineDown steps, and a delta under 120 does
  // nothing.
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
    // Ctrl+Up goes to the first visible row (topRow_), not to the first row. FocusCell clamps
    // every target.
    case Qt::Key_Up: FocusCell(col_, ctrl ? topRow_ : row_ - 1); break;
    case Qt::Key_Down: FocusCell(col_, ctrl ? RowCount() - 1 : row_ + 1); break;
    case Qt::Key_Left: FocusCell(ctrl ? fixedCols_ : col_ - 1, row_); break;
    case Qt::Key_Right: FocusCell(ctrl ? ColCount() - 1 : col_ + 1, row_); break;
    // Pages by the visible row count, never by less than one row.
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
      // A printable key on the grid opens the editor and forwards the key, so the first character
      // typed is not lost.
      if (!typed.isEmpty() && typed.at(0).isPrint() && !ctrl && (options_ & goEditing) && !EditorVisible()) {
        ShowEditor();
        if (EditorVisible()) EditorKey(event);
      }
      // Unhandled keys return without being accepted here.
      return;
    }
  }
  event->accept();
}

bool GridBase::focusNextPrevChild(bool next) {
  // With goTabs, returning false keeps Tab from leaving the grid, so KeyDown gets it to move
  // between cells.
  if (options_ & goTabs) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

void GridBase::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // With goAlwaysShowEditor, gaining focus brings the editor up.
  if ((options_ & goAlwaysShowEditor) && CanEditShow()) ShowEditor();
  // Repaints because the focused state (gdFocused) of the current cell depends on the focus.
  InvalidateGrid();
}

void GridBase::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  InvalidateGrid();
}

}  // namespace qv
