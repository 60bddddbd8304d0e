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

  const char* names[] = {"checkbox", "checkmark", "text", "fillbox", "fillboxred",
                         "rbutton", "rbuttonred", "dot", "dotred"};
  b.grid->SetSelectedIndex(0);
  for (int style = qv::bbCheckBox; style <= qv::bbDotRed; ++style) {
    b.grid->SetBooleanBox(static_cast<qv::TQvBooleanBox>(style));
    QVERIFY(!qvtest::SavePicture(&b.window, QStringLiteral("grid_boolean_%1").arg(QLatin1String(names[style]))).isEmpty());
  }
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
#include "grid_test.moc"
