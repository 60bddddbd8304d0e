// A table on disk shown in a grid with a navigator under it, for the grid and navigator tests.
// The table "people.dbf" holds 40 records (NAME C 14, AGE N 3, SALARY N 9.2, MARRIED L,
// BORN D); every seventh record from the fourth on is marked deleted.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>
#include <charconv>
#include <memory>
#include <string>

#include "controls/qv_grid.h"
#include "controls/qv_navigator.h"
#include "dataset/qv_dbf.h"
#include "dbf_writer.h"

namespace qvtest {

inline void WritePeople(const std::string& path, int count = 40) {
  DbfWriter w(path, {{"NAME", 'C', 14}, {"AGE", 'N', 3}, {"SALARY", 'N', 9, 2}, {"MARRIED", 'L', 1}, {"BORN", 'D', 8}});
  const char* names[] = {"Adams", "Baker", "Clark", "Davis", "Evans", "Fran\xe7ois", "Green", "Hill"};
  for (int i = 0; i < count; ++i) {
    // Numbers as the file holds them, whatever the locale: to_chars, never printf.
    char salary[32];
    auto end = std::to_chars(salary, salary + sizeof salary, 1000.5 + i * 10.25, std::chars_format::fixed, 2).ptr;
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    std::string born = std::to_string(1950 + i) + two(1 + i % 12) + two(1 + i % 28);
    w.Add({std::string(names[i % 8]) + " " + std::to_string(i + 1), std::to_string(20 + i),
           std::string(salary, end), i % 3 ? "T" : "F", born},
          i % 7 == 3);
  }
}

class Browse {
 public:
  // Writes people.dbf in a fresh folder and opens it with the index lines given.
  explicit Browse(int records = 40, const std::vector<std::string>& indexList = {}) {
    path_ = dir_.filePath(QStringLiteral("people.dbf")).toStdString();
    WritePeople(path_, records);
    table.SetDbfFileName(path_);
    table.SetTableLanguage(qv::tlAnsi);
    // "order,file.ndx,key" with the file in the table's folder.
    for (const auto& line : indexList) {
      const size_t comma = line.find(',');
      table.IndexList().push_back(line.substr(0, comma + 1) + dir_.path().toStdString() + "/" + line.substr(comma + 1));
    }
    table.Open();
    source.SetDataSet(&table);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(2, 2, 2, 2);
    grid = new qv::TQvGrid(&window);
    navigator = new qv::TQvNavigator(&window);
    layout->addWidget(grid, 1);
    layout->addWidget(navigator, 0, Qt::AlignLeft);
    grid->SetDataSource(&source);
    navigator->SetDataSource(&source);
    window.resize(560, 330);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    grid->setFocus();
    QCoreApplication::processEvents();
  }
  ~Browse() {
    grid->SetDataSource(nullptr);
    navigator->SetDataSource(nullptr);
    table.Close();
  }
  std::string Folder() const { return dir_.path().toStdString(); }

  // A key to whatever has the focus in the window (the grid or its editor).
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target || !window.isAncestorOf(target)) target = grid;
    QTest::keyClick(target, key, mods);
  }
  void Type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    if (!target || !window.isAncestorOf(target)) target = grid;
    for (QChar c : text) {
      if (c.unicode() < 128) {
        QTest::keyClick(target, c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
      }
    }
  }
  // The centre of a cell (grid column and row numbers, indicator and title included).
  QPoint Cell(int col, int row) const { return grid->CellRect(col, row).center(); }
  void Click(int col, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(grid->viewport(), button, Qt::NoModifier, Cell(col, row));
  }
  std::string Name() { return table.FieldByName("NAME").AsString(); }

 private:
  QTemporaryDir dir_;
  std::string path_;

 public:
  qv::TQvDbf table{"people"};
  qv::db::DataSource source;
  QWidget window;
  qv::TQvGrid* grid = nullptr;
  qv::TQvNavigator* navigator = nullptr;
};

}  // namespace qvtest
