// The data grid as assistive technology (a screen reader, over AT-SPI on Linux) sees it: a
// table whose rows are the records the grid shows, whose columns are the grid's columns, named
// by their titles, with the column titles as header cells and each cell's text as the grid
// shows it. The current cell is the selected cell and the table's focus child; when it moves,
// or the records under it change, a focus event names it.
#pragma once

#include <QAccessibleWidget>
#include <map>
#include <utility>

namespace qv {

class TQvGrid;

// Installs the factory that gives every TQvGrid the interface below (once per process).
void InstallGridAccessibility();

// Tells assistive technology that the grid's current cell changed.
void GridCurrentCellChanged(TQvGrid* grid);

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit GridAccessible(TQvGrid* grid);
  ~GridAccessible() override;

  // QAccessibleInterface
  void* interface_cast(QAccessible::InterfaceType type) override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  QString text(QAccessible::Text t) const override;

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int row) const override;
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override;
  int columnCount() const override;
  int rowCount() const override;
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override;
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override;
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

  TQvGrid* Grid() const;
  // The current cell: data row (in the grid's window of records) and column; -1 when none.
  std::pair<int, int> CurrentCell() const;
  // The child index of a cell (row -1 is the title row).
  int ChildIndex(int row, int column) const;

 private:
  // A cell's interface, made once and kept (row -1: a title).
  QAccessibleInterface* Cell(int row, int column) const;

  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

}  // namespace qv
