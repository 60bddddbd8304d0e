// The data grid over a real table, driven by key and mouse events.
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include "browse_fixture.h"
#include "composed/startup.h"
#include "controls/qv_data_access.h"
#include "dataset/qv_dataset.h"
#include "engine/workarea.h"
#include "gui_harness.h"
#include "scripted_ui.h"

using qv::TQvGrid;
using qvtest::Browse;
using qvtest::UiCall;

class GridTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void layoutAndCellTexts();
  void keysMoveThroughRecords();
  void scrollBarMovesAndFollows();
  void editingWritesAndPosts();
  void appendOnDownAndCancelOnUp();
  void logicalCellsToggle();
  void deleteAndRestoreAsk();
  void titlesResizeMoveClickDepress();
  void savedColumnsApplied();
  void paintKeepsTheEngineRecord();
  void paintCoversTheWholeViewport();
  void booleanBoxStylesDrawTheirMarks();
};

void GridTest::initTestCase() {
  qv::StartEngine();
  qv::DatasetStartup();
}

void GridTest::layoutAndCellTexts() {
  Browse b;
  TQvGrid* g = b.grid;
  QCOMPARE(g->Options(), qv::kDefaultGridOptions);
  for (int option = qv::dgEditing; option <= qv::dgConfirmRestore; ++option) {
    const bool off = option == qv::dgAlwaysShowEditor || option == qv::dgRowSelect || option == qv::dgAlwaysShowSelection;
    QCOMPARE(g->HasOption(static_cast<qv::TQvGridOption>(option)), !off);
  }
  // One column per field after the indicator, titled with the field's name.
  QCOMPARE(g->Columns().Count(), 5);
  QCOMPARE(g->ColCount(), 6);
  QCOMPARE(g->FixedCols(), 1);
  QCOMPARE(g->Columns()[4]->Title().Caption(), QStringLiteral("BORN"));
  QCOMPARE(g->RowHeight(1), QFontMetrics(g->font()).height() + 3 + 1);
  // The rows that fit are the records the link holds; the colour table has as many rows.
  QCOMPARE(b.grid->DataLink().BufferCount(), g->RowsThatFit());
  QVERIFY(g->ColorTableRows() >= g->RowsThatFit());
  // Unicode text from the table's Windows-1252, numbers with their decimals, short dates.
  QCOMPARE(g->CellDisplayText(0, 5), QStringLiteral("Fran\u00e7ois 6"));
  QCOMPARE(g->CellDisplayText(2, 0), QStringLiteral("1000.50"));
  QCOMPARE(g->CellDisplayText(4, 0), QStringLiteral("01/01/50"));
  // A title row in the title font, the column's width at least its caption.
  QVERIFY(g->ColWidth(1) >= QFontMetrics(g->font()).horizontalAdvance(QStringLiteral("Fran\u00e7ois 14")));
  // Without titles and indicator the data start at the top left.
  g->SetOptions(g->Options() & ~(qv::Bit(qv::dgTitles) | qv::Bit(qv::dgIndicator)));
  QCOMPARE(g->ColCount(), 5);
  QCOMPARE(g->FixedRows(), 0);
  QCOMPARE(g->RowsThatFit(), b.grid->DataLink().BufferCount());
}

void GridTest::keysMoveThroughRecords() {
  Browse b;
  const int rows = b.grid->DataLink().BufferCount();
  QVERIFY(rows > 5 && rows < 40);
  b.Key(Qt::Key_Down);
  QCOMPARE(b.table.RecNo(), 2);
  b.Key(Qt::Key_PageDown);
  QCOMPARE(b.table.RecNo(), 2 + rows);
  b.Key(Qt::Key_PageUp);
  QCOMPARE(b.table.RecNo(), 2);
  b.Key(Qt::Key_End, Qt::ControlModifier);
  QCOMPARE(b.table.RecNo(), 40);
  QCOMPARE(b.grid->Row(), b.grid->TitleOffset() + rows - 1);
  b.Key(Qt::Key_Home, Qt::ControlModifier);
  QCOMPARE(b.table.RecNo(), 1);
  b.Key(Qt::Key_PageDown, Qt::ControlModifier);  // the bottom visible row
  QCOMPARE(b.table.RecNo(), rows);
  b.Key(Qt::Key_Up, Qt::ControlModifier);  // the top visible row
  QCOMPARE(b.table.RecNo(), 1);

  // Tab walks the columns and wraps to the next record; Shift+Tab back to the last column.
  QCOMPARE(b.grid->SelectedIndex(), 0);
  for (int i = 0; i < 4; ++i) b.Key(Qt::Key_Tab);
  QCOMPARE(b.grid->SelectedIndex(), 4);
  b.Key(Qt::Key_Tab);
  QCOMPARE(b.table.RecNo(), 2);
  QCOMPARE(b.grid->SelectedIndex(), 0);
  b.Key(Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(b.table.RecNo(), 1);
  QCOMPARE(b.grid->SelectedIndex(), 4);
  b.Key(Qt::Key_Home);
  QCOMPARE(b.grid->SelectedIndex(), 0);
  b.Key(Qt::Key_Right);
  QCOMPARE(b.grid->SelectedIndex(), 1);
  b.Key(Qt::Key_Right, Qt::ControlModifier);
  QCOMPARE(b.grid->SelectedIndex(), 4);
  // Clicking a cell of another row moves there and selects the column.
  b.Click(2, b.grid->TitleOffset() + 3);
  QCOMPARE(b.table.RecNo(), 4);
  QCOMPARE(b.grid->SelectedIndex(), 1);
}

namespace {

QRect SliderRect(QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = bar->invertedAppearance();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

void ClickDownArrow(QScrollBar* bar) {
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 4));
}

}  // namespace

void GridTest::scrollBarMovesAndFollows() {
  {
    Browse b;
    QScrollBar* bar = b.grid->verticalScrollBar();
    const int rows = b.grid->DataLink().BufferCount();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->minimum(), 1);
    QCOMPARE(bar->pageStep(), rows);
    QCOMPARE(bar->maximum(), 40 + rows - 1);
    QCOMPARE(bar->value(), 1);
    // A line down shows one record below the bottom row.
    ClickDownArrow(bar);
    QCOMPARE(b.table.RecNo(), rows + 1);
    QCOMPARE(bar->value(), rows + 1);
    // Dragging the thumb to the end goes to the last record.
    const QRect slider = SliderRect(bar);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, slider.center());
    QTest::mouseMove(bar, QPoint(slider.center().x(), bar->height() - 2));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(slider.center().x(), bar->height() - 2));
    QCOMPARE(b.table.RecNo(), 40);
    QCOMPARE(bar->value(), 40);
  }
  {
    // In index order the bar has five places: the ends and the middle.
    qvtest::ScriptedUi ui;
    Browse b(40, {"1,people.ndx,NAME"});
    QScrollBar* bar = b.grid->verticalScrollBar();
    QVERIFY(!b.table.IsSequenced());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(b.Name(), std::string("Adams 1"));
    b.Key(Qt::Key_PageDown);
    QCOMPARE(bar->value(), 2);
    b.Key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), 4);
    QCOMPARE(b.Name(), std::string("Hill 8"));
    ClickDownArrow(bar);
    QCOMPARE(bar->value(), 4);
  }
  {
    // All records fit: no bar.
    Browse b(5);
    QVERIFY(!b.grid->verticalScrollBar()->isVisible());
  }
}

void GridTest::editingWritesAndPosts() {
  Browse b;
  b.Key(Qt::Key_Down);
  b.Type(QStringLiteral("Zo\u00eb"));
  QVERIFY(b.grid->EditorVisible());
  QCOMPARE(b.grid->InplaceEditor()->text(), QStringLiteral("Zo\u00eb"));
  QCOMPARE(b.table.State(), qv::db::dsEdit);
  qvtest::SavePicture(&b.window, QStringLiteral("grid_inplace_editor"));
  // Enter writes the editor's text to the field; leaving the row posts it.
  b.Key(Qt::Key_Return);
  QVERIFY(!b.grid->EditorVisible());
  QCOMPARE(b.Name(), std::string("Zo\xeb"));
  QCOMPARE(b.table.State(), qv::db::dsEdit);
  b.Key(Qt::Key_Down);
  QCOMPARE(b.table.State(), qv::db::dsBrowse);
  b.Key(Qt::Key_Up);
  QCOMPARE(b.Name(), std::string("Zo\xeb"));

  // Esc: first the editor gets the field's text back, then the record's change is dropped.
  b.Type(QStringLiteral("Quentin"));
  b.Key(Qt::Key_Escape);
  QCOMPARE(b.table.State(), qv::db::dsEdit);
  QCOMPARE(b.Name(), std::string("Zo\xeb"));
  b.Key(Qt::Key_Escape);
  QCOMPARE(b.table.State(), qv::db::dsBrowse);
  QVERIFY(!b.grid->EditorVisible());

  // The navigator's Post takes the editor's text without Enter.
  b.Key(Qt::Key_F2);
  QVERIFY(b.grid->EditorVisible());
  b.grid->InplaceEditor()->selectAll();
  b.Type(QStringLiteral("Yolanda"));
  QTest::mouseClick(b.navigator->Button(qv::nbPost), Qt::LeftButton);
  QCOMPARE(b.table.State(), qv::db::dsBrowse);
  QCOMPARE(b.Name(), std::string("Yolanda"));
  b.Key(Qt::Key_Down);
  b.Key(Qt::Key_Up);
  QCOMPARE(b.Name(), std::string("Yolanda"));

  // A numeric column takes no letters.
  b.Key(Qt::Key_Right);
  b.Type(QStringLiteral("4x2"));
  QCOMPARE(b.grid->InplaceEditor()->text(), QStringLiteral("42"));
  b.Key(Qt::Key_Down);
  b.Key(Qt::Key_Up);
  QCOMPARE(b.table.FieldByName("AGE").AsInteger(), 42);
}

void GridTest::appendOnDownAndCancelOnUp() {
  Browse b;
  b.Key(Qt::Key_End, Qt::ControlModifier);
  QCOMPARE(b.table.RecNo(), 40);
  b.Key(Qt::Key_Down);
  QCOMPARE(b.table.State(), qv::db::dsInsert);
  // Down again on the untouched new record stays on it.
  b.Key(Qt::Key_Down);
  QCOMPARE(b.table.State(), qv::db::dsInsert);
  b.Key(Qt::Key_Up);
  QCOMPARE(b.table.State(), qv::db::dsBrowse);
  QCOMPARE(b.table.RecNo(), 40);
  QCOMPARE(b.table.RecordCount(), 40);
  // Typing into the new record and moving up keeps it.
  b.Key(Qt::Key_Down);
  b.Type(QStringLiteral("Newcomer"));
  b.Key(Qt::Key_Up);
  QCOMPARE(b.table.RecordCount(), 41);
  b.Key(Qt::Key_End, Qt::ControlModifier);
  QCOMPARE(b.Name(), std::string("Newcomer"));
  // Without AutoAppend the last record is the end.
  b.grid->SetAutoAppend(false);
  b.Key(Qt::Key_Down);
  QCOMPARE(b.table.State(), qv::db::dsBrowse);
  QCOMPARE(b.table.RecNo(), 41);
}

void GridTest::logicalCellsToggle() {
  Browse b;
  b.grid->SetSelectedIndex(3);
  auto married = [&] { return b.table.FieldByName("MARRIED").AsBoolean(); };
  QVERIFY(!married());
  b.Key(Qt::Key_Space);
  QVERIFY(married());
  QCOMPARE(b.table.State(), qv::db::dsEdit);
  b.Type(QStringLiteral("xf"));
  b.Key(Qt::Key_Backspace);
  QVERIFY(married());
  QVERIFY(!b.grid->EditorVisible());
  b.Key(Qt::Key_Return);
  QVERIFY(!married());
  b.Click(4, b.grid->TitleOffset());  // the current cell
  QVERIFY(married());
  b.Key(Qt::Key_Down);
  b.Key(Qt::Key_Up);
  QVERIFY(married());
  // Read-only grids do not toggle.
  b.grid->SetReadOnly(true);
  b.Key(Qt::Key_Space);
  QVERIFY(married());
  b.grid->SetReadOnly(false);
  QCOMPARE(b.grid->CellDisplayText(3, 0), QStringLiteral("True"));
}

void GridTest::deleteAndRestoreAsk() {
  qvtest::ScriptedUi ui;
  Browse b;
  QVERIFY(!b.table.Deleted());
  b.Key(Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(ui.Last(UiCall::Confirm).text, std::string("Delete Record ?"));
  QVERIFY(b.table.Deleted());
  b.Key(Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(ui.Last(UiCall::Confirm).text, std::string("Restore Record ?"));
  QVERIFY(!b.table.Deleted());
  // Cancel leaves the record as it is.
  ui.answers.push_back(false);
  b.Key(Qt::Key_Delete, Qt::ControlModifier);
  QVERIFY(!b.table.Deleted());
  QCOMPARE(ui.Count(UiCall::Confirm), 3);
  // Without the confirmation options nothing is asked.
  b.grid->SetOptions(b.grid->Options() & ~(qv::Bit(qv::dgConfirmDelete) | qv::Bit(qv::dgConfirmRestore)));
  b.Key(Qt::Key_Delete, Qt::ControlModifier);
  QVERIFY(b.table.Deleted());
  b.Key(Qt::Key_Delete, Qt::ControlModifier);
  QVERIFY(!b.table.Deleted());
  QCOMPARE(ui.Count(UiCall::Confirm), 3);
  // A read-only grid neither deletes nor asks.
  b.grid->SetReadOnly(true);
  b.Key(Qt::Key_Delete, Qt::ControlModifier);
  QVERIFY(!b.table.Deleted());
  b.grid->SetReadOnly(false);
  b.Key(Qt::Key_Down);
  QVERIFY(!qvtest::SavePicture(&b.window, QStringLiteral("grid_deleted_rows")).isEmpty());
}

void GridTest::titlesResizeMoveClickDepress() {
  Browse b;
  TQvGrid* g = b.grid;
  QStringList clicked;
  int depressed = 0;
  std::vector<std::pair<int, int>> moved;
  g->OnTitleClick = [&](TQvGrid*, qv::TQvColumn* c) { clicked << c->Title().Caption(); };
  g->OnDepressTitle = [&](TQvGrid*, qv::TQvColumn*) { ++depressed; };
  g->OnColumnMoved = [&](TQvGrid*, int from, int to) { moved.emplace_back(from, to); };

  b.Click(1, 0);
  QCOMPARE(clicked, QStringList{QStringLiteral("NAME")});

  // Dragging the right edge of AGE's title widens it; the field's display width follows.
  const int oldWidth = g->ColWidth(2);
  const int oldDisplay = b.table.FieldByName("AGE").DisplayWidth();
  const QRect age = g->CellRect(2, 0);
  const QPoint edge(age.right() + 1, age.center().y());
  QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
  QTest::mouseMove(g->viewport(), edge + QPoint(40, 0));
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::NoModifier, edge + QPoint(40, 0));
  QVERIFY(g->ColWidth(2) > oldWidth + 30);
  QVERIFY(b.table.FieldByName("AGE").DisplayWidth() > oldDisplay);
  QCOMPARE(clicked.size(), 1);

  // Right click depresses a title, drawn sunken; the depressed title moves with its column.
  b.Click(2, 0, Qt::RightButton);
  QCOMPARE(g->DepressedColumn(), 1);
  QCOMPARE(depressed, 1);
  QVERIFY(!qvtest::SavePicture(&b.window, QStringLiteral("grid_sunken_title")).isEmpty());

  // Dragging NAME's title onto SALARY's moves the column and its field.
  const QPoint from = b.Cell(1, 0);
  const QPoint to = b.Cell(3, 0);
  QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(g->viewport(), from + QPoint(20, 0));
  QTest::mouseMove(g->viewport(), to);
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::NoModifier, to);
  QCOMPARE(moved.size(), size_t{1});
  QCOMPARE(moved[0], std::make_pair(0, 2));
  QCOMPARE(g->Columns()[2]->Title().Caption(), QStringLiteral("NAME"));
  QCOMPARE(b.table.FieldByName("NAME").Index(), 2);
  QCOMPARE(g->DepressedColumn(), 0);
  QCOMPARE(clicked.size(), 1);

  // Pressed on one title and released on another: no click (column dragging off).
  g->SetOptions(g->Options() & ~qv::Bit(qv::dgColumnResize));
  QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::NoModifier, b.Cell(1, 0));
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::NoModifier, b.Cell(2, 0));
  QCOMPARE(clicked.size(), 1);
  b.Click(2, 0);
  QCOMPARE(clicked.size(), 2);

  g->SetDepressDisabled(true);
  b.Click(3, 0, Qt::RightButton);
  QCOMPARE(g->DepressedColumn(), 0);
  QCOMPARE(depressed, 1);

  // The corner and the indicator report their own clicks.
  int corner = 0, indicator = 0;
  g->OnCornerRightClick = [&](TQvGrid*) { ++corner; };
  g->OnIndicatorClick = [&](TQvGrid*) { ++indicator; };
  b.Click(0, 0, Qt::RightButton);
  b.Click(0, 2);
  QCOMPARE(corner, 1);
  QCOMPARE(indicator, 1);
  QCOMPARE(b.table.RecNo(), 2);
}

void GridTest::savedColumnsApplied() {
  Browse b;
  b.grid->Columns().Clear();
  QCOMPARE(b.grid->Columns().Count(), 5);  // made from the fields again
  b.grid->LoadSavedColumns({
      "cvWidthStr=99",  // before any column: ignored
      " cvColumn = 0 ", "cvFieldNameStr=AGE", "cvWidthStr=50", "cvTitleCaptionStr=Years",
      "cvColorStr=clYellow", "cvAlignmentStr=taRightJustify", "cvReadOnlyStr=true",
      "cvTitleFontStr=DejaVu Sans,clRed,777",
      "somethingElse=2",  // counts as a column line
      "cvFieldNameStr=NAME",
      "cvColumn=1",  // a smaller number: still column 2
      "cvWidthStr=77",
  });
  qv::TQvGridColumns& cols = b.grid->Columns();
  QVERIFY(cols.Customized());
  QCOMPARE(cols.Count(), 3);
  QCOMPARE(cols[0]->GetField(), &b.table.FieldByName("AGE"));
  QCOMPARE(cols[0]->Width(), 50);
  QCOMPARE(cols[0]->Title().Caption(), QStringLiteral("Years"));
  QCOMPARE(cols[0]->Color(), qv::clYellow);
  QCOMPARE(cols[0]->GetAlignment(), qv::db::taRightJustify);
  QVERIFY(cols[0]->ReadOnly());
  QCOMPARE(cols[0]->Title().Font().color, qv::clRed);
  QVERIFY(cols[0]->Title().Font().font.bold() && cols[0]->Title().Font().font.italic());
  QCOMPARE(cols[0]->Title().Font().font.pointSize(), 777 & 255);
  QCOMPARE(cols[1]->FieldName(), QString());
  QCOMPARE(cols[2]->GetField(), &b.table.FieldByName("NAME"));
  QCOMPARE(cols[2]->Width(), 77);
  QCOMPARE(b.grid->ColWidth(3), 77);
  QVERIFY(b.grid->SavedColumns().isEmpty());
  QCOMPARE(b.grid->CellDisplayText(0, 0), QStringLiteral("20"));
  // The read-only column takes no typing.
  b.Type(QStringLiteral("55"));
  QCOMPARE(b.table.State(), qv::db::dsBrowse);
  QCOMPARE(b.table.FieldByName("AGE").AsInteger(), 20);

  // Too many columns for the field map.
  QVERIFY_THROWS_EXCEPTION(qv::EInvalidGridOperation, b.grid->LoadSavedColumns({"cvColumn=16379"}));
}

void GridTest::paintKeepsTheEngineRecord() {
  Browse b;
  b.Key(Qt::Key_Down);
  b.Key(Qt::Key_Down);
  qv::Select(b.table.WorkArea());
  const int32_t engineRecord = qv::RecNo();
  int colourCalls = 0, drawCalls = 0, mismatches = 0;
  // Inside the handlers the engine's image holds the row being drawn.
  auto imageMatches = [&] {
    std::string image;
    b.table.GetCField("NAME", image);
    while (!image.empty() && image.back() == ' ') image.pop_back();
    return image == b.table.FieldByName("NAME").AsString();
  };
  b.grid->OnChangeColorsEvent = [&](TQvGrid*, int, qv::TColor&, qv::TColor& cell, qv::TColor&, qv::TColor&,
                                    qv::TColor&, qv::TColor&, qv::TColor&) {
    ++colourCalls;
    if (!imageMatches()) ++mismatches;
    if (b.table.FieldByName("NAME").AsString().rfind("Baker", 0) == 0) cell = qv::clYellow;
  };
  b.grid->OnDrawDataCell = [&](TQvGrid*, QPainter&, const QRect&, qv::db::Field*, unsigned) {
    ++drawCalls;
    if (!imageMatches()) ++mismatches;
  };
  const QImage picture = b.grid->grab().toImage();
  QVERIFY(colourCalls >= b.grid->DataLink().BufferCount());
  QVERIFY(drawCalls >= 5 * b.grid->DataLink().BufferCount());
  QCOMPARE(mismatches, 0);
  qv::Select(b.table.WorkArea());
  QCOMPARE(qv::RecNo(), engineRecord);
  QCOMPARE(b.table.RecNo(), 3);
  // Row 2 (Baker 2) has the handler's colour, row 1 the column's own.
  const QPoint baker = b.grid->viewport()->mapTo(b.grid, b.grid->CellRect(3, b.grid->TitleOffset() + 1).center());
  const QPoint adams = b.grid->viewport()->mapTo(b.grid, b.grid->CellRect(3, b.grid->TitleOffset()).center());
  QCOMPARE(picture.pixelColor(baker + QPoint(0, 5)), QColor(Qt::yellow));
  QCOMPARE(picture.pixelColor(adams + QPoint(0, 5)), b.grid->palette().color(QPalette::Base));
  QVERIFY(!qvtest::SavePicture(&b.window, QStringLiteral("grid_row_colours")).isEmpty());
}

void GridTest::paintCoversTheWholeViewport() {
  Browse b(3);  // rows end above the bottom: the area below them is the grid's too
  QWidget* viewport = b.grid->viewport();
  const QColor marker(255, 0, 255);
  // Whatever the grid leaves unpainted keeps the marker (what lies beneath it would show).
  auto unpainted = [&](const QRegion& region) {
    QPixmap pixmap(viewport->size());
    pixmap.fill(marker);
    viewport->render(&pixmap, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    const QImage image = pixmap.toImage();
    int count = 0;
    for (const QRect& r : region)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) count += image.pixelColor(x, y) == marker;
    return count;
  };
  QCOMPARE(unpainted(QRegion(viewport->rect())), 0);
  // An update of nothing but a row's bottom line or a column's right line draws that line.
  const QRect first = b.grid->CellRect(2, b.grid->TitleOffset());
  const QRect last = b.grid->CellRect(2, b.grid->TitleOffset() + 2);
  QCOMPARE(unpainted(QRegion(0, first.bottom() + 1, viewport->width(), 1)), 0);
  QCOMPARE(unpainted(QRegion(0, last.bottom() + 1, viewport->width(), 1)), 0);
  QCOMPARE(unpainted(QRegion(first.right() + 1, 0, 1, viewport->height())), 0);
}

QV_GUI_TEST_MAIN(GridTest)
// ------------------------------------------------------------ boolean boxes --

namespace {

// One cell of a grid's picture: its pixels against the cell's own
// background (the colour of its top-left pixel).
struct CellPicture {
  QImage image;
  QRect cell;
  QRgb background = 0;

  CellPicture(const QImage& picture, const QRect& rect) : image(picture), cell(rect) {
    background = image.pixel(rect.topLeft());
  }
  // Drawn on: the pixel differs clearly from the background.
  bool Ink(int x, int y) const {
    const QRgb p = image.pixel(x, y);
    return std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
               std::abs(qBlue(p) - qBlue(background)) > 150;
  }
  // Ink within a pixel of (x, y): lines of width 2 need not fall on a
  // pixel exactly.
  bool InkNear(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (Ink(x + dx, y + dy)) return true;
    return false;
  }
  static bool Red(QRgb p) { return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80; }
  static bool Dark(QRgb p) { return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100; }
  int Count(const QRect& area, bool (*test)(QRgb)) const {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (test(image.pixel(x, y))) ++n;
    return n;
  }
  int InkCount(const QRect& area) const {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (Ink(x, y)) ++n;
    return n;
  }
  // Share of the pixels of the square's outline (one pixel wide) that are ink.
  double OutlineShare(const QRect& s) const {
    int on = 0, all = 0;
    for (int x = s.left(); x <= s.right(); ++x) {
      on += Ink(x, s.top()) + Ink(x, s.bottom());
      all += 2;
    }
    for (int y = s.top() + 1; y < s.bottom(); ++y) {
      on += Ink(s.left(), y) + Ink(s.right(), y);
      all += 2;
    }
    return static_cast<double>(on) / all;
  }
  // Columns between the leftmost and the rightmost ink.
  int InkSpan() const {
    int first = -1, last = -1;
    for (int x = cell.left(); x <= cell.right(); ++x)
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        if (Ink(x, y)) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return first < 0 ? 0 : last - first + 1;
  }
};

// The box of a cell: a square with the cell's height as side, centred
// across it, inset by the pen width + 1 (right and bottom inclusive).
QRect BoxOf(const QRect& cell) {
  QRect square = cell.width() < cell.height()
                     ? QRect(cell.left(), cell.top(), cell.width(), cell.width())
                     : QRect(cell.left() + (cell.width() - cell.height()) / 2, cell.top(), cell.height(), cell.height());
  return square.adjusted(2, 2, -2, -2);
}

}  // namespace

// Each style from the pixels of a cell holding true and one holding false:
// the outline (a square, a circle or none), the mark of a true value (a
// cross, a tick, the square filled, a dot), the text words of bbText, and
// red exactly where the style says red.
void GridTest::booleanBoxStylesDrawTheirMarks() {
  Browse b;
  b.grid->SetSelectedIndex(0);
  // Records 2 (true) and 7 (false); neither is marked deleted.
  const int trueRow = 1, falseRow = 6;
  QCOMPARE(b.grid->CellDisplayText(3, trueRow), QStringLiteral("True"));
  QCOMPARE(b.grid->CellDisplayText(3, falseRow), QStringLiteral("False"));
  const int column = 4;  // MARRIED, after the indicator
  const char* names[] = {"checkbox", "checkmark", "text", "fillbox", "fillboxred",
                         "rbutton", "rbuttonred", "dot", "dotred"};
  for (int style = qv::bbCheckBox; style <= qv::bbDotRed; ++style) {
    const auto box = static_cast<qv::TQvBooleanBox>(style);
    b.grid->SetBooleanBox(box);
    QVERIFY(!qvtest::SavePicture(&b.window, QStringLiteral("grid_boolean_%1").arg(QLatin1String(names[style]))).isEmpty());
    const QImage picture = b.grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const CellPicture on(picture, b.grid->CellRect(column, trueRow + b.grid->TitleOffset()));
    const CellPicture off(picture, b.grid->CellRect(column, falseRow + b.grid->TitleOffset()));
    const QRect s = BoxOf(on.cell);
    const QRect sOff = BoxOf(off.cell);
    const QPoint centre = s.center();
    const QString what = QLatin1String(names[style]);
    QVERIFY2(s.width() >= 10, qPrintable(what));

    // The outline, drawn whatever the value.
    const bool square = box == qv::bbCheckBox || box == qv::bbFillBox || box == qv::bbFillBoxRed;
    const bool circle = box == qv::bbRButton || box == qv::bbRButtonRed;
    if (square) {
      QVERIFY2(off.OutlineShare(sOff) > 0.95, qPrintable(what));
      QVERIFY2(on.OutlineShare(s) > 0.95, qPrintable(what));
      QVERIFY2(off.InkCount(sOff.adjusted(1, 1, -1, -1)) == 0, qPrintable(what));  // empty inside
    } else if (circle) {
      const QPoint c = sOff.center();
      QVERIFY2(off.InkNear(c.x(), sOff.top()) && off.InkNear(c.x(), sOff.bottom()), qPrintable(what));
      QVERIFY2(off.InkNear(sOff.left(), c.y()) && off.InkNear(sOff.right(), c.y()), qPrintable(what));
      QVERIFY2(!off.Ink(sOff.left(), sOff.top()) && !off.Ink(sOff.right(), sOff.bottom()), qPrintable(what));
      QVERIFY2(!off.Ink(c.x(), c.y()), qPrintable(what));
    } else if (box != qv::bbText) {
      QVERIFY2(off.InkCount(off.cell) == 0, qPrintable(what));  // false draws nothing at all
    }

    // The mark of true.
    switch (box) {
      case qv::bbCheckBox: {
        // A cross: both diagonals inked, the middle of each side of the
        // inside left blank.
        const int d = s.width() / 4;
        QVERIFY2(on.InkNear(centre.x(), centre.y()), qPrintable(what));
        QVERIFY2(on.InkNear(s.left() + d, s.top() + d) && on.InkNear(s.right() - d, s.bottom() - d), qPrintable(what));
        QVERIFY2(on.InkNear(s.right() - d, s.top() + d) && on.InkNear(s.left() + d, s.bottom() - d), qPrintable(what));
        QVERIFY2(!on.Ink(centre.x(), s.top() + 3) && !on.Ink(s.left() + 3, centre.y()), qPrintable(what));
        break;
      }
      case qv::bbCheckMark: {
        // A tick: down from the left middle to the bottom third, then up to
        // the top right; above its low point and at the top left, nothing.
        const int w = s.width();
        const QPoint a(s.left() + 2, s.top() + w / 2), low(s.left() + w / 3, s.bottom() - 1), top(s.right() - 1, s.top());
        QVERIFY2(on.InkNear((a.x() + low.x()) / 2, (a.y() + low.y()) / 2), qPrintable(what));
        QVERIFY2(on.InkNear((low.x() + top.x()) / 2, (low.y() + top.y()) / 2), qPrintable(what));
        QVERIFY2(!on.InkNear(low.x(), s.top() + 2) && !on.Ink(s.left(), s.top()), qPrintable(what));
        QVERIFY2(on.OutlineShare(s) < 0.5, qPrintable(what));  // no square around it
        break;
      }
      case qv::bbText: {
        // The words, in the font's colour, and no box.
        const QFontMetrics metrics(b.grid->Columns()[3]->Font().font);
        QVERIFY2(on.OutlineShare(s) < 0.5 && off.OutlineShare(sOff) < 0.5, qPrintable(what));
        QVERIFY2(on.Count(on.cell, CellPicture::Dark) > 0, qPrintable(what));
        QVERIFY2(std::abs(on.InkSpan() - metrics.horizontalAdvance(QStringLiteral("True"))) <= 3, qPrintable(what));
        QVERIFY2(std::abs(off.InkSpan() - metrics.horizontalAdvance(QStringLiteral("False"))) <= 3, qPrintable(what));
        break;
      }
      case qv::bbFillBox:
      case qv::bbFillBoxRed: {
        // The inside filled whole (inset by 1 from the outline).
        const QRect inside = s.adjusted(1, 1, -1, -1);
        const int area = inside.width() * inside.height();
        QVERIFY2(on.InkCount(inside) == area, qPrintable(what));
        QVERIFY2(on.Count(inside, box == qv::bbFillBoxRed ? CellPicture::Red : CellPicture::Dark) == area,
                 qPrintable(what));
        break;
      }
      case qv::bbRButton:
      case qv::bbRButtonRed:
      case qv::bbDot:
      case qv::bbDotRed: {
        // A filled round dot: its middle inked, the square's corners not.
        const bool red = box == qv::bbRButtonRed || box == qv::bbDotRed;
        const QRect middle(centre.x() - 2, centre.y() - 2, 5, 5);
        QVERIFY2(on.Count(middle, red ? CellPicture::Red : CellPicture::Dark) == 25, qPrintable(what));
        QVERIFY2(!on.Ink(s.left() + 1, s.top() + 1) && !on.Ink(s.right() - 1, s.bottom() - 1), qPrintable(what));
        if (box == qv::bbRButton || box == qv::bbRButtonRed) QVERIFY2(on.InkNear(centre.x(), s.top()), qPrintable(what));
        break;
      }
    }

    // Red only where the style says red: never in a false cell, and in a
    // true one only for the red styles.
    const bool redStyle = box == qv::bbFillBoxRed || box == qv::bbRButtonRed || box == qv::bbDotRed;
    QVERIFY2(off.Count(off.cell, CellPicture::Red) == 0, qPrintable(what));
    QVERIFY2((on.Count(on.cell, CellPicture::Red) > 0) == redStyle, qPrintable(what));
  }
}

#include "grid_test.moc"
