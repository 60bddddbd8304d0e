// The data grid and the keyboard focus: Ctrl+Tab and Ctrl+Shift+Tab leave the grid for the next
// and the previous control in the window's tab order (Tab itself moves between the grid's
// cells), and a grid that has the focus shows it by a frame in the highlight colour.
#include <QKeyEvent>
#include <QPainter>

#include "controls/qv_grid.h"

namespace qv {

bool TQvGrid::FocusOutKey(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if ((key != Qt::Key_Tab && key != Qt::Key_Backtab) || !(mods & Qt::ControlModifier) || (mods & Qt::AltModifier))
    return false;
  UpdateText();
  const bool next = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
  // The widget's own move through the tab order (the grid base keeps Tab for the cells).
  QAbstractScrollArea::focusNextPrevChild(next);
  event->accept();
  return true;
}

void TQvGrid::paintEvent(QPaintEvent* event) {
  GridBase::paintEvent(event);
  if (!GridFocused()) return;
  QPainter painter(viewport());
  QPen pen(palette().color(QPalette::Highlight));
  pen.setWidth(2);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

}  // namespace qv
