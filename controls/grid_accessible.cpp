/*
 * Exposes a TQvGrid to Qt's accessibility framework as a table. A factory, installed once, gives
 * each grid a GridAccessible, which creates one GridCellAccessible per (row, column) on first
 * request, registers it with QAccessible and keeps its id in cells_, so later queries get the same
 * object back. A cell holds only a guarded pointer to the grid and its coordinates, and reads its
 * text, geometry and selection from the grid each time it is asked. Row -1 is the title row, and
 * children are numbered row by row with the titles first. TQvGrid::CurrentCellChanged calls
 * GridCurrentCellChanged, which sends selection, focus and model-reset events only for grids whose
 * interface has been built, and only when the cell, record or row count differs from what was last
 * announced.
 */
#include "controls/grid_accessible.h"

#include <QApplication>
#include <QPointer>

#include "controls/qv_grid.h"

namespace qv {

namespace {

// One cell of the grid, or one column title (row -1).
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  GridCellAccessible(TQvGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

  // A cell stays valid only while the grid exists and its coordinates fit the table's current
  // shape. Cells kept from before the record count shrank therefore report invalid instead of
  // being removed from the cache.
  bool isValid() const override {
    if (!grid_) return false;
    const GridAccessible* table = Table();
    return table && column_ >= 0 && column_ < table->columnCount() && row_ >= -1 && row_ < table->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return grid_ ? QAccessible::queryAccessibleInterface(grid_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  // Title cells answer only Name, with the column caption. Data cells give the grid's display
  // text, trimmed, for both Name and Value.
  QString text(QAccessible::Text t) const override {
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
    if (row_ < 0) return t == QAccessible::Name ? Table()->columnDescription(column_) : QString();
    return grid_->CellDisplayText(column_, row_).trimmed();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    // The grid's own coordinates include the indicator column and the title rows. With an
    // indicator offset of 1 and a title offset of 1, table cell (row 0, column 0) is grid cell (1,
    // 1), and title (-1, 0) is grid cell (1, 0).
    const QRect r = grid_->CellRect(column_ + grid_->IndicatorOffset(), row_ + grid_->TitleOffset());
    if (r.isEmpty()) return {};
    // CellRect is in viewport coordinates, while an accessible rectangle must be in screen
    // coordinates.
    return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.readOnly = true;
    // A cell scrolled out of the viewport gets an empty CellRect, so it is reported as invisible
    // and offscreen.
    if (rect().isEmpty()) s.invisible = s.offscreen = true;
    if (row_ >= 0) {
      s.selectable = s.focusable = true;
      const bool current = isSelected();
      s.selected = current;
      // A cell counts as focused only when it is the current cell and keyboard focus is on the
      // grid or on a widget inside it.
      s.focused = current && (grid_->hasFocus() || grid_->isAncestorOf(QApplicationFocus()));
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
  }

  // QAccessibleTableCellInterface
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    if (row_ < 0 || !isValid()) return {};
    return {Table()->cellAt(-1, column_)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  bool isSelected() const override {
    if (!isValid() || row_ < 0) return false;
    // The only selection is the current cell, so a cell is selected exactly when it equals
    // CurrentCell.
    return Table()->CurrentCell() == std::make_pair(row_, column_);
  }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  static QWidget* QApplicationFocus() { return QApplication::focusWidget(); }
  // Assumes the interface Qt holds for a TQvGrid is the GridAccessible that GridFactory makes.
  GridAccessible* Table() const {
    return grid_ ? static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(grid_.data())) : nullptr;
  }

  // QPointer becomes null when the grid is destroyed, which is the first thing isValid checks.
  QPointer<TQvGrid> grid_;
  int row_;
  int column_;
};

// Qt asks this factory about every object; it answers only for TQvGrid and returns null for
// anything else.
QAccessibleInterface* GridFactory(const QString&, QObject* object) {
  if (auto* grid = qobject_cast<TQvGrid*>(object)) return new GridAccessible(grid);
  return nullptr;
}

}  // namespace

void InstallGridAccessibility() {
  // A function-local static is initialised once, so repeated calls install the factory only once.
  static const bool installed = [] {
    QAccessible::installFactory(GridFactory);
    return true;
  }();
  (void)installed;
}

// Set on a grid once assistive technology has asked for its interface: only then is it told
// about moves.
constexpr char kAsked[] = "qvAccessibleAsked";
// The current cell last told: row, column, record number, rows shown.
constexpr char kAnnounced[] = "qvAccessibleAnnounced";

GridAccessible::GridAccessible(TQvGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {
  // This mark lets GridCurrentCellChanged skip grids that no assistive tool has asked about,
  // without building an interface just to check.
  grid->setProperty(kAsked, true);
}

GridAccessible::~GridAccessible() {
  // Cells were registered with QAccessible and are released through their stored ids.
  for (const auto& [cell, id] : cells_) QAccessible::deleteAccessibleInterface(id);
}

TQvGrid* GridAccessible::Grid() const { return static_cast<TQvGrid*>(widget()); }

void* GridAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

int GridAccessible::rowCount() const {
  TQvGrid* grid = Grid();
  // Rows are the records the data link currently holds, or zero while the link is inactive.
  return grid && grid->DataLink().Active() ? grid->DataLink().RecordCount() : 0;
}

int GridAccessible::columnCount() const {
  TQvGrid* grid = Grid();
  return grid ? grid->Columns().Count() : 0;
}

QString GridAccessible::columnDescription(int column) const {
  if (column < 0 || column >= columnCount()) return {};
  return Grid()->Columns()[column]->Title().Caption();
}

QString GridAccessible::rowDescription(int row) const {
  return row >= 0 && row < rowCount() ? QString::number(row + 1) : QString();
}

QString GridAccessible::text(QAccessible::Text t) const {
  QString s = QAccessibleWidget::text(t);
  // When the widget has no accessible name, the grid's object name is used instead.
  if (t == QAccessible::Name && s.isEmpty()) s = Grid()->objectName();
  return s;
}

std::pair<int, int> GridAccessible::CurrentCell() const {
  TQvGrid* grid = Grid();
  if (!grid || rowCount() == 0 || columnCount() == 0) return {-1, -1};
  // The row is the data link's active record within its window of records; the column is the
  // grid's selected index.
  return {grid->DataLink().ActiveRecord(), grid->SelectedIndex()};
}

// Children are numbered row by row with the title row first. With 3 columns, cell (1, 2) is
// (1+1)*3+2 = 8, and title (-1, 0) is 0.
int GridAccessible::ChildIndex(int row, int column) const { return (row + 1) * columnCount() + column; }

QAccessibleInterface* GridAccessible::Cell(int row, int column) const {
  if (column < 0 || column >= columnCount() || row < -1 || row >= rowCount()) return nullptr;
  const auto key = std::make_pair(row, column);
  auto it = cells_.find(key);
  if (it != cells_.end()) {
    // A cached id may point to an interface Qt has since deleted. In that case the stale entry is
    // dropped and a new cell is made.
    if (QAccessibleInterface* iface = QAccessible::accessibleInterface(it->second)) return iface;
    cells_.erase(it);
  }
  auto* cell = new GridCellAccessible(Grid(), row, column);
  // Registering hands the cell to QAccessible and returns the id kept for reuse.
  cells_[key] = QAccessible::registerAccessibleInterface(cell);
  return cell;
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const { return Cell(row, column); }

// The extra row is the title row.
int GridAccessible::childCount() const { return (rowCount() + 1) * columnCount(); }

QAccessibleInterface* GridAccessible::child(int index) const {
  const int columns = columnCount();
  if (columns == 0 || index < 0 || index >= childCount()) return nullptr;
  // This is the inverse of ChildIndex. With 3 columns, index 8 gives row 8/3-1 = 1 and column 8%3
  // = 2.
  return Cell(index / columns - 1, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
  // Only cells whose parent is this table belong to it; anything else answers -1.
  if (!cell || child->parent() != this) return -1;
  return ChildIndex(cell->rowIndex(), cell->columnIndex());
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const {
  TQvGrid* grid = Grid();
  // x and y arrive in screen coordinates.
  const QPoint p = grid->viewport()->mapFromGlobal(QPoint(x, y));
  const GridCoord c = grid->MouseCoord(p.x(), p.y());
  // Points on the indicator column, or outside every cell, have no child.
  if (c.x < grid->IndicatorOffset() || c.y < 0) return nullptr;
  return Cell(c.y - grid->TitleOffset(), c.x - grid->IndicatorOffset());
}

QAccessibleInterface* GridAccessible::focusChild() const {
  const auto [row, column] = CurrentCell();
  return row >= 0 ? Cell(row, column) : nullptr;
}

int GridAccessible::selectedCellCount() const { return CurrentCell().first >= 0 ? 1 : 0; }

QList<QAccessibleInterface*> GridAccessible::selectedCells() const {
  const auto [row, column] = CurrentCell();
  if (row < 0) return {};
  return {Cell(row, column)};
}

int GridAccessible::selectedRowCount() const { return selectedCellCount(); }

QList<int> GridAccessible::selectedRows() const {
  const int row = CurrentCell().first;
  return row >= 0 ? QList<int>{row} : QList<int>{};
}

bool GridAccessible::isRowSelected(int row) const { return row >= 0 && CurrentCell().first == row; }

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
  // Cells beyond the new shape answer invalid; the rest read their text afresh when asked.
}

void GridCurrentCellChanged(TQvGrid* grid) {
  // If no interface has been requested yet, nothing is sent; returning here also avoids creating
  // an interface.
  if (!grid || !grid->property(kAsked).toBool()) return;
  // The interface is checked rather than assumed, since the cast can fail.
  auto* table = dynamic_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(grid));
  if (!table) return;
  const auto [row, column] = table->CurrentCell();
  if (row < 0) return;
  // Told once for each cell and record: a move reaches here both as a new current cell and as
  // records fetched under the rows.
  db::DataSet* data = grid->DataLink().GetDataSet();
  const int rows = table->rowCount();
  // RecNo catches records moving under a row position that has not changed. For example, scrolling
  // by one record while the active row stays 5 still gets announced.
  const QVariantList now{row, column, data ? data->RecNo() : 0, rows};
  const QVariantList before = grid->property(kAnnounced).toList();
  if (before == now) return;
  grid->setProperty(kAnnounced, now);
  // The first announcement finds an empty list, so it also sends a reset.
  if (before.size() != 4 || before[3] != now[3]) {
    // Rows came or went: the table's shape is read afresh.
    QAccessibleTableModelChangeEvent reset(grid, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
  }
  const int child = table->ChildIndex(row, column);
  QAccessibleEvent selection(grid, QAccessible::SelectionAdd);
  selection.setChild(child);
  QAccessible::updateAccessibility(&selection);
  // The focus event is sent only when keyboard focus is inside the grid, matching the focused
  // state the cells report.
  if (grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget())) {
    QAccessibleEvent focus(grid, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
  }
}

void TQvGrid::CurrentCellChanged() { GridCurrentCellChanged(this); }

}  // namespace qv
