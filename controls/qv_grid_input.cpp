// TQvGrid, its input role: the keyboard (moves, editing keys, delete and restore, the keys a
// logical column takes), the mouse (cell, title, indicator and corner clicks, title depress)
// and the focus coming and going.
#include "controls/qv_grid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "controls/grid_accessible.h"
#include "qv_grid_parts.h"

namespace qv {

using namespace grid_parts;

// --------------------------------------------------------------------- keys --

void TQvGrid::KeyDown(QKeyEvent* event) {
  int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  // The handler gets key by reference. Setting it to 0 marks the key as handled, and the grid then
  // does nothing more with it.
  if (OnKeyDown) {
    OnKeyDown(this, key, mods);
    if (key == 0) {
      event->accept();
      return;
    }
  }
  // Keys that FocusOutKey takes are left unaccepted, so they travel on to the parent.
  if (FocusOutKey(event)) return;
  event->accept();
  // The key is accepted even with an inactive link, so it does not reach other widgets.
  if (!dataLink_->Active()) return;
  db::DataSet* ds = dataLink_->GetDataSet();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool alt = mods & Qt::AltModifier;
  const bool rowSelect = HasOption(dgRowSelect);
  const bool boolColumn = IsBooleanColumn(SelectedIndex());
  // active is the buffer index of the current record and lastVisible is the index of the last
  // buffered record. firstCol is the first raw column that is not fixed.
  const int active = dataLink_->ActiveRecord();
  const int lastVisible = dataLink_->RecordCount() - 1;
  const int firstCol = FixedCols();
  const int lastCol = ColCount() - 1;

  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      // Alt+Tab or a grid without dgTabs leaves the switch and goes on to the character handling
      // below.
      if (alt || !HasOption(dgTabs)) break;
      const bool back = key == Qt::Key_Backtab || shift;
      UpdateText();
      if (!back) {
        if (Col() < lastCol) {
          MoveCol(Col() + 1);
        } else {
          // At the last column the row advances. The column returns to the first one only if a
          // move happened or an append began an insert, so at Eof without appending the column
          // stays.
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
      // Escape calls Reset on the link and hides the editor, unless the options keep it always
      // shown.
      dataLink_->Reset();
      if (!HasOption(dgAlwaysShowEditor)) HideEditor();
      return;
    case Qt::Key_PageUp:
      UpdateText();
      if (ctrl) {
        // MoveBy(-active) goes to the top visible row: with active 7 this is MoveBy(-7).
        dataLink_->MoveBy(-active);
      } else {
        // Pages move at least one record even when VisibleRowCount is 0.
        dataLink_->MoveBy(-std::max(VisibleRowCount(), 1));
      }
      return;
    case Qt::Key_PageDown:
      UpdateText();
      if (ctrl) {
        // With 20 buffered records and active 7, MoveBy(19 - 7) = MoveBy(12) lands on the last
        // visible row.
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
      // With whole-row selection there is no column to move, so Left and Right step to the prior
      // and next row instead.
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
      // Ctrl, a single column or row selection makes Home and End jump to the first and last
      // record instead of a column.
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
      // Shift+Insert does not insert a record.
      if (!shift && !readOnly_) ds->Insert();
      return;
    case Qt::Key_F2:
      ShowEditor();
      return;
    case Qt::Key_Delete:
      // Only Ctrl+Delete deletes or restores; a plain Delete does nothing here.
      if (ctrl) DeleteOrRestore();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter toggles a logical cell. Otherwise it alternates: with the editor open it writes the
      // record and closes the editor, and with it closed it opens it. When dgAlwaysShowEditor is
      // set, Enter does nothing to the editor.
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
      // Backspace is swallowed on logical columns. Elsewhere it falls through to the character
      // handling.
      if (boolColumn) return;
      break;
    default:
      break;
  }
  // Characters.
  QString text = event->text();
  // Ctrl and Alt combinations are never typed into a cell.
  if (!IsPrintable(text) || ctrl || alt) return;
  if (OnKeyPress) {
    QChar c = text.at(0);
    // OnKeyPress may replace the character. A null character swallows the key.
    OnKeyPress(this, c);
    if (c.isNull()) return;
    text = QString(c);
  }
  if (boolColumn) {
    // Only a space toggles a logical cell. Any other printable key is ignored there.
    if (text == QLatin1String(" ")) ToggleBoolean();
    return;
  }
  // Typing into a cell needs dgEditing and no row selection.
  if (!HasOption(dgEditing) || rowSelect) return;
  if (!EditorVisible()) ShowEditor();
  if (EditorVisible() && InplaceEditor()) {
    // The key is sent again to the in-place editor, so the character that opened the editor also
    // lands in it. Its text is the one OnKeyPress may have replaced.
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
  // OnEnter is not raised for focus gained with Qt::OtherFocusReason.
  if (OnEnter && event->reason() != Qt::OtherFocusReason) OnEnter(this);
}

void TQvGrid::focusOutEvent(QFocusEvent* event) {
  GridBase::focusOutEvent(event);
  QWidget* now = QApplication::focusWidget();
  // Focus that moves into the grid's own in-place editor does not raise OnExit.
  if (OnExit && !(now && InplaceEditor() && now == InplaceEditor())) OnExit(this);
}

// -------------------------------------------------------------------- mouse --

void TQvGrid::MouseDown(QMouseEvent* event, bool doubleClick) {
  const QPoint pos = event->position().toPoint();
  // The title-press state is cleared on each press, so MouseUp only sees a press made by this
  // click.
  pressedTitle_ = -1;
  pressedOnTitle_ = false;
  // A left double click only raises OnDblClick. It neither moves the cell nor starts sizing.
  if (doubleClick && event->button() == Qt::LeftButton) {
    if (OnDblClick) OnDblClick(this);
    return;
  }
  const GridCoord cell = MouseCoord(pos.x(), pos.y());
  if (cell.y >= 0 && cell.y < titleOffset_) {
    pressedOnTitle_ = true;
    // A press in the title row records the data column under it. Presses on the indicator corner
    // record -1.
    pressedTitle_ = cell.x >= indicatorOffset_ ? RawToDataColumn(cell.x) : -1;
  }
  // Sizing lines and (with column resizing) titles belong to the grid base.
  if (event->button() == Qt::LeftButton && (HasOption(dgColumnResize) || cell.y < titleOffset_)) {
    UpdateText();
    if (StartSizingOrMoving(event)) return;
  }
  // Presses outside cells, on titles or with an inactive link do not move the cursor. Neither do
  // presses with other buttons.
  if (cell.x < 0 || cell.y < titleOffset_ || !dataLink_->Active()) return;
  if (event->button() != Qt::LeftButton) return;
  // A click on the current cell toggles a logical value or opens the editor; it does not move.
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
    // The dataset moves by the row difference: a click on row 6 from row 3 is MoveBy(3).
    dataLink_->MoveBy(cell.y - Row());
  }
  // Clicks on the indicator column change only the row.
  if (cell.x >= indicatorOffset_) MoveCol(cell.x);
}

void TQvGrid::MouseUp(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const bool wasTitle = pressedOnTitle_;
  const int pressed = pressedTitle_;
  pressedOnTitle_ = false;
  pressedTitle_ = -1;
  // The end of a column resize, or of a drag that reordered columns, does not count as a click.
  if (State() == GridState::ColSizing || (State() == GridState::ColMoving && LastDragChangedColumns())) return;
  // Releases inside the open editor belong to the editor.
  if (EditorVisible() && InplaceEditor()->geometry().contains(pos)) return;
  const GridCoord cell = MouseCoord(pos.x(), pos.y());
  if (cell.x < 0) return;
  if (cell.y < titleOffset_) {
    // The cell left of indicatorOffset_ in the title row is the corner, with its own left and
    // right callbacks.
    if (cell.x < indicatorOffset_) {
      if (event->button() == Qt::LeftButton && OnCornerLeftClick) OnCornerLeftClick(this);
      if (event->button() == Qt::RightButton && OnCornerRightClick) OnCornerRightClick(this);
      return;
    }
    const int column = RawToDataColumn(cell.x);
    if (column >= columns_->Count()) return;
    if (event->button() == Qt::LeftButton) {
      // OnTitleClick fires only when the press and the release fell on the same column title.
      if (wasTitle && pressed == column && OnTitleClick) OnTitleClick(this, (*columns_)[column]);
    } else if (event->button() == Qt::RightButton && !depressDisabled_) {
      SetDepressedColumn(column);
      if (OnDepressTitle) OnDepressTitle(this, (*columns_)[column]);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (cell.x < indicatorOffset_) {
    // OnCellClick reports SelectedColumn, which the matching MouseDown has already moved to the
    // clicked cell.
    if (OnIndicatorClick) OnIndicatorClick(this);
  } else if (OnCellClick) {
    OnCellClick(this, SelectedColumn());
  }
}

}  // namespace qv
