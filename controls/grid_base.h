// The grid base: a cell grid of our own on a QAbstractScrollArea, the machinery the data grid
// stands on. Its roles:
//  - painting: every visible cell is handed to DrawCell with its rectangle and state (fixed,
//    selected, focused); the base draws the cell lines (fixed lines dark, data lines a shade
//    darker than the fixed colour) and fills what lies beyond the last column and row with the grid colour;
//  - geometry: column widths and row heights, fixed columns and rows (the indicator column and
//    the title row of the data grid), CellRect and MouseToCell / MouseCoord, the first visible
//    scrollable column (LeftCol) and horizontal scrolling through the columns by the horizontal
//    scroll bar, so that columns wider than the window can all be reached;
//  - the current cell (Col, Row), chosen through SelectCell, which a subclass may refuse;
//  - the in-place editor, a frameless QLineEdit over the current cell, fed by GetEditText and
//    written back by SetEditText, with CanEditShow / CanEditModify / EditorKeyAccepted as the
//    subclass's say; keys the editor does not use (Up, Down, Tab, Enter, Esc, Page keys, Left
//    and Right at the ends of the text) go to the grid's own key handling;
//  - column resizing by dragging a column's right edge in the fixed rows, and column moving by
//    dragging a title (ColumnMoved after the move); GridState tells what a drag is doing;
//  - the vertical scroll bar: its actions go to VerticalScroll, which a data-driven subclass
//    overrides to move its records and then sets the bar itself (SetVerticalBar).
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <vector>

class QPainter;

namespace qv {

struct GridCoord {
  int x = -1;  // column
  int y = -1;  // row
};

enum GridOption : unsigned {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goColSizing = 1u << 4,
  goColMoving = 1u << 5,
  goEditing = 1u << 6,
  goAlwaysShowEditor = 1u << 7,
  goTabs = 1u << 8,
  goRowSelect = 1u << 9,
};

enum GridDrawStateBit : unsigned { gdSelected = 1u << 0, gdFocused = 1u << 1, gdFixed = 1u << 2 };

enum class GridState { Normal, ColSizing, ColMoving };

// What the vertical scroll bar asked for.
enum class ScrollAction { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Thumb };

class GridBase;

// The in-place editor.
class GridEditor : public QLineEdit {
  Q_OBJECT
 public:
  explicit GridEditor(GridBase* grid);
  // The line edit's own handling of a key.
  void EditKey(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  GridBase* grid_;
};

class GridBase : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit GridBase(QWidget* parent = nullptr);
  ~GridBase() override;

  int ColCount() const { return static_cast<int>(colWidths_.size()); }
  void SetColCount(int count);
  int RowCount() const { return static_cast<int>(rowHeights_.size()); }
  void SetRowCount(int count);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int count);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int count);
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  int RowHeight(int row) const;
  void SetRowHeight(int row, int height);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int width);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  // Sets the height of every row.
  void SetDefaultRowHeight(int height);
  int GridLineWidth() const { return lineWidth_; }
  void SetGridLineWidth(int width);
  unsigned GridOptions() const { return options_; }
  void SetGridOptions(unsigned options);
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  QColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(const QColor& color);

  // The current cell.
  int Col() const { return col_; }
  void SetCol(int col);
  int Row() const { return row_; }
  void SetRow(int row);
  // Moves the current cell (through SelectCell) and scrolls it into view.
  void FocusCell(int col, int row);
  int LeftCol() const { return leftCol_; }
  void SetLeftCol(int col);
  int TopRow() const { return topRow_; }
  void SetTopRow(int row);
  // Fully visible scrollable columns / rows.
  int VisibleColCount() const;
  int VisibleRowCount() const;
  // Rows of the default height that fit fully below the fixed rows.
  int RowsThatFit() const;

  // The rectangle of a cell in viewport coordinates, without its lines; empty when hidden.
  QRect CellRect(int col, int row) const;
  // The cell under a viewport point; -1 parts outside the cells.
  GridCoord MouseCoord(int x, int y) const;
  bool MouseToCell(int x, int y, int& col, int& row) const;
  void MoveColumn(int from, int to);
  GridState State() const { return state_; }

  void InvalidateCell(int col, int row);
  void InvalidateRow(int row);
  void InvalidateCol(int col);
  void InvalidateGrid();

  // The in-place editor.
  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool on);
  void ShowEditor();
  void HideEditor();
  bool EditorVisible() const;
  GridEditor* InplaceEditor() const { return editor_; }
  // Puts the cell's edit text into the visible editor again.
  void InvalidateEditor();
  // Writes the editor's text to the cell (SetEditText) when the editor is in use.
  void UpdateText();

  // The vertical bar set by a data-driven subclass: hidden when visible is false.
  void SetVerticalBar(int min, int max, int page, int position, bool visible);
  // Makes the vertical bar the subclass's: it then only reports actions.
  void SetDataDrivenRows(bool on);

 protected:
  virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect, unsigned state);
  virtual bool SelectCell(int col, int row);
  virtual void ColumnMoved(int from, int to);
  virtual void ColWidthsChanged() {}
  virtual void RowHeightsChanged() {}
  virtual void TopLeftChanged() {}
  virtual void CurrentCellChanged() {}
  virtual void ViewportResized() {}
  // Called before the cells of a row are drawn.
  virtual void BeginRow(int /*row*/) {}
  virtual void VerticalScroll(ScrollAction action, int position);
  // Column drags by the title: may change or refuse the columns.
  virtual bool BeginColumnDrag(int& origin, int& destination);
  virtual bool EndColumnDrag(int& origin, int& destination);
  // Editing.
  virtual bool CanEditShow() const;
  virtual bool CanEditModify();
  virtual bool EditorKeyAccepted(const QString& text);  // a printable key in the editor
  virtual QString GetEditText(int col, int row);
  virtual void SetEditText(int col, int row, const QString& text);
  virtual int GetEditLimit() { return 0; }
  virtual void EditorTextChanged() {}
  // Mouse and keys; the defaults do the generic grid behaviour.
  virtual void MouseDown(QMouseEvent* event, bool doubleClick);
  virtual void MouseUp(QMouseEvent* event);
  virtual void KeyDown(QKeyEvent* event);
  // The part of a press the base always does: starts column sizing or a title drag. True when
  // it took the press.
  bool StartSizingOrMoving(QMouseEvent* event);
  // The drag ended in the last MouseUp: true when it resized or moved a column.
  bool LastDragChangedColumns() const { return lastDragChanged_; }

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool viewportEvent(QEvent* event) override;

  // Column x positions, for the current LeftCol: left edge of a column or -1 when hidden.
  int ColumnLeft(int col) const;
  int RowTop(int row) const;
  void UpdateHorizontalBar();
  void ScrollCellIntoView(int col, int row);

 private:
  friend class GridEditor;
  void EditorKey(QKeyEvent* event);
  void PlaceEditor();
  int SizingColumnAt(int x, int y) const;
  void OnVerticalAction(int action);
  void OnVerticalReleased();
  void DrawMoveMark(QPainter& painter);

  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;
  int fixedCols_ = 0;
  int fixedRows_ = 0;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  int lineWidth_ = 1;
  unsigned options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  QColor color_;
  QColor fixedColor_;
  int col_ = 0;
  int row_ = 0;
  int leftCol_ = 0;
  int topRow_ = 0;
  bool editorMode_ = false;
  GridEditor* editor_ = nullptr;
  bool dataDrivenRows_ = false;
  bool settingBar_ = false;
  bool settingHBar_ = false;

  GridState state_ = GridState::Normal;
  bool lastDragChanged_ = false;
  int dragCol_ = -1;      // sizing: the column; moving: the column dragged
  int dragStartX_ = 0;
  int dragStartWidth_ = 0;
  int moveTarget_ = -1;   // moving: where the column would go
  bool movePending_ = false;  // pressed on a title, not yet moved far enough
};

}  // namespace qv
