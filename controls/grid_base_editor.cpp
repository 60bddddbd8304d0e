// GridBase, its in-place editor role: the frameless editor over the current cell (GridEditor),
// when it shows, what it is fed and writes back, and the keys it passes to the grid.
#include "controls/grid_base.h"

#include <QApplication>
#include <QKeyEvent>

namespace qv {

// ---------------------------------------------------------------------------------------------
// The editor

GridEditor::GridEditor(GridBase* grid) : QLineEdit(grid->viewport()), grid_(grid) {
  // No frame, so that the editor lies flush over the cell rectangle PlaceEditor gives it; the
  // filled background keeps the cell drawn beneath from showing through.
  setFrame(false);
  setAutoFillBackground(true);
  // Starts hidden: only ShowEditor and PlaceEditor bring it up.
  hide();
}

// Every key reaches the grid first. EditorKey either hands the key to the grid's KeyDown or passes
// it back to the line edit through EditKey.
void GridEditor::keyPressEvent(QKeyEvent* event) { grid_->EditorKey(event); }

// ---------------------------------------------------------------------------------------------
// The editor

bool GridBase::CanEditShow() const {
  // Example: with one fixed column, a current column of 0 never shows an editor. Row selection
  // also rules the editor out.
  return (options_ & goEditing) && !(options_ & goRowSelect) && col_ >= fixedCols_ && row_ >= fixedRows_;
}

// Defaults: text may always change, any typed text is accepted, the edit text is empty and written
// text is dropped.
bool GridBase::CanEditModify() { return true; }
bool GridBase::EditorKeyAccepted(const QString&) { return true; }
QString GridBase::GetEditText(int, int) { return {}; }
void GridBase::SetEditText(int, int, const QString&) {}

// False until the editor has been created by the first ShowEditor.
bool GridBase::EditorVisible() const { return editor_ && editor_->isVisible(); }

void GridBase::SetEditorMode(bool on) {
  if (on) {
    ShowEditor();
  } else {
    HideEditor();
  }
}

void GridBase::ShowEditor() {
  // editorMode_ is set only when the editor may show, so a refused ShowEditor leaves the mode
  // unchanged.
  if (!CanEditShow()) return;
  editorMode_ = true;
  // Created once, on first use. The textEdited connection is made only then, so repeated shows do
  // not connect it twice; textEdited reacts to user edits only, so the setText below does not
  // trigger it.
  if (!editor_) {
    editor_ = new GridEditor(this);
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString&) { EditorTextChanged(); });
  }
  editor_->setFont(font());
  int limit = GetEditLimit();
  // A limit of zero or less means none is given, and the line edit's usual maximum length is used.
  editor_->setMaxLength(limit > 0 ? limit : 32767);
  editor_->setText(GetEditText(col_, row_));
  // All text is selected, so the first key typed replaces the cell's old text.
  editor_->selectAll();
  PlaceEditor();
  // Focus moves into the editor only when PlaceEditor really showed it and the focus is the
  // grid's, a grid child's, nobody's, or the window is inactive. The editor never takes the focus
  // from another control.
  if (editor_->isVisible() && (hasFocus() || !isActiveWindow() || QApplication::focusWidget() == nullptr ||
                               isAncestorOf(QApplication::focusWidget()))) {
    editor_->setFocus();
  }
  InvalidateCell(col_, row_);
}

void GridBase::HideEditor() {
  // With goAlwaysShowEditor this does nothing and editorMode_ stays on.
  if (options_ & goAlwaysShowEditor) return;
  editorMode_ = false;
  if (editor_ && editor_->isVisible()) {
    bool hadFocus = editor_->hasFocus();
    editor_->hide();
    // Focus returns to the grid so that the keys keep working after the editor goes.
    if (hadFocus) setFocus();
  }
  InvalidateCell(col_, row_);
}

void GridBase::InvalidateEditor() {
  if (editor_ && editorMode_) {
    // Re-reads the text after the current cell changes, without moving the editor.
    editor_->setText(GetEditText(col_, row_));
    editor_->selectAll();
  }
}

void GridBase::UpdateText() {
  // Writes back only what a shown editor holds; callers run it before leaving the cell or starting
  // a column drag.
  if (editor_ && editorMode_ && editor_->isVisible()) SetEditText(col_, row_, editor_->text());
}

void GridBase::PlaceEditor() {
  if (!editor_) return;
  if (!editorMode_) {
    if (editor_->isVisible()) editor_->hide();
    return;
  }
  QRect rect = CellRect(col_, row_);
  // A cell scrolled out of view gives an empty rect. The editor hides, but editorMode_ stays on,
  // so it returns when the cell scrolls back.
  if (rect.isEmpty() || !CanEditShow()) {
    bool hadFocus = editor_->hasFocus();
    editor_->hide();
    if (hadFocus) setFocus();
    return;
  }
  // Clipped to the viewport, so a partly visible cell keeps the editor inside the grid.
  rect = rect.intersected(QRect(QPoint(0, 0), viewport()->size()));
  editor_->setGeometry(rect);
  if (!editor_->isVisible()) {
    editor_->show();
    // Focus is given only if the grid itself has it.
    if (hasFocus()) editor_->setFocus();
  }
}

void GridBase::EditorKey(QKeyEvent* event) {
  const int key = event->key();
  const auto mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const QString text = editor_->text();
  // A fully selected text counts as being at both edges. So Left or Right right after ShowEditor's
  // selectAll moves to the next cell.
  const bool whole = editor_->hasSelectedText() && editor_->selectedText().size() == text.size();
  const bool atLeft = (editor_->cursorPosition() == 0 && !editor_->hasSelectedText()) || whole;
  // Example: text "abc", cursor at 3 and nothing selected gives atRight, and Right goes to the
  // grid.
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
      // Plain Home and End move within the text; with Ctrl they go to the grid.
      toGrid = ctrl;
      break;
    case Qt::Key_Insert:
      // Only Insert with no modifier goes to the grid.
      toGrid = mods == Qt::NoModifier;
      break;
    case Qt::Key_Delete:
      // Ctrl+Delete goes to the grid; plain Delete edits the text.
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
  // Typed text counts as printable only when its first character is printable and Ctrl is not
  // held.
  const bool printable = !typed.isEmpty() && typed.at(0).isPrint() && !ctrl;
  if (printable) {
    // A refused character is swallowed here and never reaches the line edit.
    if (!EditorKeyAccepted(typed)) {
      event->accept();
      return;
    }
    modifies = true;
  }
  // When the text may not change, only the modifying keys are dropped; cursor moves and copying
  // still pass.
  if (modifies && !CanEditModify()) {
    event->accept();
    return;
  }
  editor_->EditKey(event);
}

}  // namespace qv
