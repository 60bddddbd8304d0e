// The main window as a clerk uses it from the keyboard and a screen reader: finding clients by
// the names typed (first names after the surname, capitals inside a name, apostrophes, accents),
// the one-line search box, the focus at start and the keys between the controls, details linked
// before any activation, colleagues' appends shown while idle, long texts read whole, and the
// grids and buttons as assistive technology reads them. The office is written by qvdb, a
// separate program, which also appends while the window is open.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <memory>

#include "app/idle_refresher.h"
#include "app/mainform.h"
#include "controls/qv_grid.h"
#include "controls/qv_navigator.h"
#include "controls/text_viewer.h"
#include "dataset/qv_dbf.h"
#include "engine/platform.h"
#include "gui_harness.h"
#include "scripted_ui.h"

using qv::TForm1;
using qvtest::UiCall;

namespace {

QString Qvdb() { return qEnvironmentVariable("QVDB", QStringLiteral("qvdb")); }

QByteArray RunQvdb(const QStringList& args, const QByteArray& input = {}, int expected = 0) {
  QProcess p;
  p.start(Qvdb(), args);
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(120000) || p.exitCode() != expected) {
    qWarning("qvdb %s: status %d\n%s", qPrintable(args.join(' ')), p.exitCode(),
             p.readAllStandardError().constData());
    return QByteArray("<qvdb failed>");
  }
  return p.readAllStandardOutput();
}

QByteArray Digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The refresher's timer, ticked by the test.
class ManualTimer final : public qv::RepeatTimer {
 public:
  void Start(int intervalMs) override {
    interval = intervalMs;
    active = true;
  }
  void SetInterval(int intervalMs) override { interval = intervalMs; }
  void Stop() override { active = false; }
  bool Active() const override { return active; }
  void Tick() {
    if (active && onTick) onTick();
  }
  int interval = 0;
  bool active = false;
};

}  // namespace

class ClerkWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void findsNamesAsTyped();
  void searchBoxTakesOneLine();
  void keyboardReachesEveryControl();
  void detailsLinkedBeforeActivation();
  void idleWindowShowsColleaguesAppends();
  void longTextsReadWhole();
  void screenReaderReadsGridsAndButtons();

 private:
  void OpenForm(bool activate = true);
  QString CurrentCode() const;
  void Type(const QString& text);
  bool MoveToClient(const QString& code);

  QTemporaryDir tmp_;
  QString office_;
  QString original_;
  std::unique_ptr<qvtest::ScriptedUi> ui_;
  std::unique_ptr<TForm1> form_;
};

void ClerkWindowTest::initTestCase() {
  QVERIFY(tmp_.isValid());
  office_ = tmp_.filePath(QStringLiteral("office"));
  QVERIFY(RunQvdb({QStringLiteral("demo"), office_, QStringLiteral("--clients"), QStringLiteral("40")}) !=
          "<qvdb failed>");
  // Clients whose names the search has to work for: two of one surname, surnames with a blank,
  // capitals inside, an apostrophe, accents; each first among its surname by first name.
  const QByteArray clients =
      "ccode,surname,crisname,comments\n"
      "ZQEA1,Zedwick,Albert,\n"
      "ZQEH1,Zedwick,Harold,\n"
      "ZQVM1,Van Minh,Thi Lan,\n"
      "ZQDS1,De Souza,Ana,\n"
      "ZQMD0,McDonald,Aaron,\n"
      "ZQMK0,MacKenzie,Aaron,\n"
      "ZQOB0,O'Brien,Aaron,\n"
      "ZQAN0,\xc3\x85ngstr\xc3\xb6m,Aaron,\n"
      "ZQLF1,Longfellow,Henry,\"First line of a long comment.\r\nSecond line, read only in the viewer.\"\n";
  QCOMPARE(RunQvdb({QStringLiteral("import"), office_ + QStringLiteral("/mastcomb"), QStringLiteral("-"),
                    QStringLiteral("--index"), office_ + QStringLiteral("/mastcomb.ndx"), QStringLiteral("--index"),
                    office_ + QStringLiteral("/byname.ndx")},
                   clients)
               .trimmed(),
           QByteArray("9"));
  const QByteArray longDeed = "ccode,pktno,shortdescr,longdescr\nZQLF1,99999,Deed of easement,\""
                              "Deed of easement over the rear lane, granting right of way on foot and by vehicle to "
                              "lots 3 and 4; registered and stamped; survey plan\"\n";
  QCOMPARE(RunQvdb({QStringLiteral("import"), office_ + QStringLiteral("/deeds"), QStringLiteral("-"),
                    QStringLiteral("--index"), office_ + QStringLiteral("/deed.ndx")},
                   longDeed)
               .trimmed(),
           QByteArray("1"));
  original_ = QDir::currentPath();
}

void ClerkWindowTest::init() {
  ui_ = std::make_unique<qvtest::ScriptedUi>();
  QDir::setCurrent(office_);
}

void ClerkWindowTest::cleanup() {
  form_.reset();
  ui_.reset();
  QDir::setCurrent(original_);
}

// Keeps a window from hearing that it was activated.
class NoActivation : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::WindowActivate; }
};

void ClerkWindowTest::OpenForm(bool activate) {
  form_ = std::make_unique<TForm1>();
  static NoActivation noActivation;
  if (!activate) form_->installEventFilter(&noActivation);
  form_->show();
  if (activate) {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  } else {
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  QApplication::processEvents();
}

QString ClerkWindowTest::CurrentCode() const {
  std::string code;
  form_->customer->GetCField("CCODE", code);
  return QString::fromUtf8(qv::platform::AnsiToUtf8(code)).trimmed();
}

void ClerkWindowTest::Type(const QString& text) {
  form_->memo1->setFocus();
  form_->memo1->selectAll();
  QTest::keyClick(form_->memo1, Qt::Key_Backspace);
  // Letters beyond ASCII as a keyboard layout sends them: a key event carrying the character.
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(form_->memo1, c.toLatin1());
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(form_->memo1, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(form_->memo1, &release);
    }
  }
}

bool ClerkWindowTest::MoveToClient(const QString& code) {
  form_->QvNavigator1->BtnClick(qv::nbFirst);
  for (int i = 0; i < 100 && CurrentCode() != code; ++i) QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  return CurrentCode() == code;
}

void ClerkWindowTest::findsNamesAsTyped() {
  OpenForm();
  struct Case {
    const char* typed;
    const char* code;
  };
  // Typed letter by letter: every keystroke finds a client, the last one this one.
  const Case cases[] = {
      {"zedwick", "ZQEA1"},     {"zedwick h", "ZQEH1"},  {"Zedwick Harold", "ZQEH1"}, {"van minh t", "ZQVM1"},
      {"de souza a", "ZQDS1"},  {"McDonald", "ZQMD0"},   {"mcdonald", "ZQMD0"},       {"MacKenzie", "ZQMK0"},
      {"O'Brien", "ZQOB0"},     {"o'brien", "ZQOB0"},    {"angstrom", "ZQAN0"},       {"\xc3\x85ngstr\xc3\xb6m", "ZQAN0"},
      {"ANGSTROM a", "ZQAN0"},
  };
  for (const Case& c : cases) {
    Type(QString::fromUtf8(c.typed));
    QVERIFY2(ui_->Count(UiCall::Dialog) == 0, c.typed);
    QVERIFY2(CurrentCode() == QLatin1String(c.code), qPrintable(QString::fromUtf8(c.typed) + " -> " + CurrentCode()));
  }
  // After a found surname, first names no client has: one box for the one keystroke that fails.
  Type(QStringLiteral("zedwick q"));
  QCOMPARE(ui_->Count(UiCall::Dialog), 1);
  QCOMPARE(ui_->Last(UiCall::Dialog).text, std::string("Couldn't find zedwick q"));
  QCOMPARE(CurrentCode(), QStringLiteral("ZQEA1"));
  // A name that is nowhere: a box for each keystroke, the cursor where it was.
  Type(QStringLiteral("xq"));
  QCOMPARE(ui_->Count(UiCall::Dialog), 3);
  QCOMPARE(CurrentCode(), QStringLiteral("ZQEA1"));
  qvtest::SavePicture(form_.get(), QStringLiteral("clerk_found_by_name"));
}

void ClerkWindowTest::searchBoxTakesOneLine() {
  OpenForm();
  Type(QStringLiteral("zed"));
  QTest::keyClick(form_->memo1, Qt::Key_Return);
  QTest::keyClick(form_->memo1, Qt::Key_Enter);
  QTest::keyClicks(form_->memo1, QStringLiteral("wick h"));
  QCOMPARE(form_->memo1->toPlainText(), QStringLiteral("zedwick h"));
  QCOMPARE(form_->memo1->document()->blockCount(), 1);
  QCOMPARE(CurrentCode(), QStringLiteral("ZQEH1"));
  // A pasted text keeps its first line.
  form_->memo1->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("van minh\nsomething else"));
  form_->memo1->paste();
  QCOMPARE(form_->memo1->toPlainText(), QStringLiteral("van minh"));
  QCOMPARE(CurrentCode(), QStringLiteral("ZQVM1"));
  QCOMPARE(ui_->Count(UiCall::Dialog), 0);
}

void ClerkWindowTest::keyboardReachesEveryControl() {
  OpenForm();
  // At start the search box has the focus: typing goes there.
  QCOMPARE(QApplication::focusWidget(), form_->memo1);
  qvtest::SavePicture(form_.get(), QStringLiteral("clerk_start_focus"));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zedwick"));
  QCOMPARE(CurrentCode(), QStringLiteral("ZQEA1"));
  form_->QvNavigator1->BtnClick(qv::nbFirst);  // the first client has matters and deeds
  QVERIFY(form_->qvgrid2->isVisible() && form_->qvgrid5->isVisible());

  // Ctrl+Tab: search box, the three grids in order, on through the others back to the box.
  form_->memo1->setFocus();
  std::vector<QWidget*> visited;
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QWidget* now = QApplication::focusWidget();
    while (now && now->parentWidget() != form_.get()) now = now->parentWidget();
    visited.push_back(now);
    if (now == form_->memo1) break;
  }
  QVERIFY(visited.size() >= 4);
  QCOMPARE(visited[0], static_cast<QWidget*>(form_->qvgrid1));
  QCOMPARE(visited[1], static_cast<QWidget*>(form_->qvgrid2));
  QCOMPARE(visited[2], static_cast<QWidget*>(form_->qvgrid5));
  QCOMPARE(visited.back(), static_cast<QWidget*>(form_->memo1));
  // Tab alone stays in a grid, moving between its cells.
  form_->qvgrid2->setFocus();
  const int column = form_->qvgrid2->SelectedIndex();
  QTest::keyClick(form_->qvgrid2, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->qvgrid2));
  QCOMPARE(form_->qvgrid2->SelectedIndex(), column + 1);
  // The focused grid draws its frame in the highlight colour; the others do not.
  const QColor highlight = form_->qvgrid2->palette().color(QPalette::Highlight);
  const auto framed = [&](qv::TQvGrid* g) {
    const QImage image = g->viewport()->grab().toImage();
    return image.pixelColor(1, image.height() / 2) == highlight;
  };
  QVERIFY(framed(form_->qvgrid2));
  QVERIFY(!framed(form_->qvgrid1));
  qvtest::SavePicture(form_.get(), QStringLiteral("clerk_grid_focus"));
  // Ctrl+Shift+Tab goes back to the client grid.
  QTest::keyClick(form_->qvgrid2, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->qvgrid1));
  // Ctrl+F: the search box from a grid, its text selected so that typing replaces it.
  QTest::keyClick(form_->qvgrid1, Qt::Key_F, Qt::ControlModifier);
  QCOMPARE(QApplication::focusWidget(), form_->memo1);
  QCOMPARE(form_->memo1->textCursor().selectedText(), QStringLiteral("zedwick"));
  QTest::keyClicks(form_->memo1, QStringLiteral("van"));
  QCOMPARE(form_->memo1->toPlainText(), QStringLiteral("van"));
}

void ClerkWindowTest::detailsLinkedBeforeActivation() {
  OpenForm(false);
  // The first client's details only, though the window may never be activated.
  std::string code;
  form_->customer->GetCField("CCODE", code);
  for (qv::TQvDbf* detail : {form_->matters.get(), form_->deedsregister.get()}) {
    int seen = 0;
    detail->GoTop();
    do {
      std::string c;
      detail->GetCField("CCODE", c);
      QCOMPARE(QString::fromStdString(c).trimmed(), QString::fromStdString(code).trimmed());
      ++seen;
    } while (detail->Skip(1) == 1 && seen < 100);
    QVERIFY(seen >= 1 && seen < 10);
  }
}

void ClerkWindowTest::idleWindowShowsColleaguesAppends() {
  OpenForm();
  auto timer = std::make_unique<ManualTimer>();
  ManualTimer* tick = timer.get();
  form_->Refresher().SetTimer(std::move(timer));
  QVERIFY(tick->active && tick->interval > 0 && tick->interval <= 3000);
  form_->QvNavigator1->BtnClick(qv::nbFirst);
  const QString first = CurrentCode();
  const int32_t at = form_->customer->RecNo();
  const int32_t clients = form_->customer->RecCount();
  const int32_t matters = form_->matters->RecCount();
  // Another program adds a client right after this one in code order, and a matter for this one.
  const QString next = first + QStringLiteral("0");
  QCOMPARE(RunQvdb({QStringLiteral("import"), office_ + QStringLiteral("/mastcomb"), QStringLiteral("-"),
                    QStringLiteral("--index"), office_ + QStringLiteral("/mastcomb.ndx"), QStringLiteral("--index"),
                    office_ + QStringLiteral("/byname.ndx")},
                   "ccode,surname,crisname\n" + next.toUtf8() + ",Newcomer,Nora\n")
               .trimmed(),
           QByteArray("1"));
  QCOMPARE(RunQvdb({QStringLiteral("import"), office_ + QStringLiteral("/mastrans"), QStringLiteral("-"),
                    QStringLiteral("--index"), office_ + QStringLiteral("/mastrans.ndx")},
                   "ccode,fileno,nature\n" + first.toUtf8() + ",LATE-1,Late instructions\n")
               .trimmed(),
           QByteArray("1"));
  // Nothing moves; the next tick shows both.
  tick->Tick();
  QCOMPARE(form_->customer->RecNo(), at);
  QCOMPARE(CurrentCode(), first);
  QCOMPARE(form_->Label5->text(), QStringLiteral("Record %1/%2").arg(at).arg(clients + 1));
  QVERIFY2(form_->Label6->text().endsWith(QStringLiteral("/%1").arg(matters + 1)), qPrintable(form_->Label6->text()));
  QCOMPARE(form_->qvgrid1->CellDisplayText(0, form_->qvgrid1->DataLink().ActiveRecord() + 1).trimmed(), next);
  bool shown = false;
  for (int row = 0; row < form_->qvgrid2->DataLink().RecordCount(); ++row)
    shown |= form_->qvgrid2->CellDisplayText(1, row).trimmed() == QLatin1String("LATE-1");
  QVERIFY(shown);
  qvtest::SavePicture(form_.get(), QStringLiteral("clerk_colleague_appended"));
  // No change, no refresh: the rows stay as they are.
  tick->Tick();
  QCOMPARE(form_->customer->RecNo(), at);
}

void ClerkWindowTest::longTextsReadWhole() {
  const QStringList tables = {QStringLiteral("mastcomb.dbf"), QStringLiteral("mastcomb.dbt"),
                              QStringLiteral("mastrans.dbf"), QStringLiteral("deeds.dbf")};
  std::vector<QByteArray> before;
  for (const QString& t : tables) before.push_back(Digest(office_ + '/' + t));
  OpenForm();
  QVERIFY(MoveToClient(QStringLiteral("ZQLF1")));
  const int comments = 17;  // COMMENTS
  qv::TQvGrid* grid = form_->qvgrid1;
  const int row = grid->DataLink().ActiveRecord();
  // The cell shows the first line; its tooltip the whole memo.
  QCOMPARE(grid->CellDisplayText(comments, row).trimmed(), QStringLiteral("First line of a long comment."));
  QVERIFY(grid->CellNeedsViewer(comments, row));
  grid->SetSelectedIndex(comments);
  const QRect cell = grid->CellRect(comments + grid->IndicatorOffset(), row + grid->TitleOffset());
  QVERIFY(!cell.isEmpty());
  QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(grid->viewport(), &help);
  QVERIFY2(QToolTip::text().contains(QStringLiteral("Second line, read only in the viewer.")),
           qPrintable(QToolTip::text()));
  // A short code fits its cell: no tooltip, no viewer.
  QVERIFY(!grid->CellNeedsViewer(0, row));
  // A double click opens the viewer with the whole text, selectable and copied; Esc closes it.
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  auto* viewer = form_->findChild<qv::TextViewer*>();
  QVERIFY(viewer);
  QVERIFY(viewer->isVisible());
  QVERIFY(viewer->Text()->isReadOnly());
  QCOMPARE(viewer->Text()->toPlainText(),
           QStringLiteral("First line of a long comment.\nSecond line, read only in the viewer."));
  qvtest::SavePicture(viewer, QStringLiteral("clerk_text_viewer"));
  viewer->Text()->selectAll();
  viewer->Text()->copy();
  QCOMPARE(QApplication::clipboard()->text(), viewer->Text()->toPlainText());
  QPointer<qv::TextViewer> alive(viewer);
  QTest::keyClick(viewer->Text(), Qt::Key_Escape);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(!alive || !alive->isVisible());
  // A deed's long description, scrolled into sight, runs past the grid's edge: it has the
  // viewer too; the short one beside it, whole in its cell, has none.
  QVERIFY(MoveToClient(QStringLiteral("ZQLF1")));
  qv::TQvGrid* deeds = form_->qvgrid5;
  const int longDescr = 5, shortDescr = 4;
  QVERIFY(!deeds->CellNeedsViewer(shortDescr, 0));
  deeds->SetLeftCol(longDescr + deeds->IndicatorOffset());
  QVERIFY(deeds->CellNeedsViewer(longDescr, 0));
  form_.reset();
  for (int i = 0; i < tables.size(); ++i)
    QVERIFY2(Digest(office_ + '/' + tables[i]) == before[static_cast<size_t>(i)], qPrintable(tables[i]));
}

void ClerkWindowTest::screenReaderReadsGridsAndButtons() {
  OpenForm();
  form_->QvNavigator1->BtnClick(qv::nbFirst);
  qv::TQvGrid* grid = form_->qvgrid1;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid);
  QVERIFY(iface);
  QCOMPARE(iface->role(), QAccessible::Table);
  QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Clent master list"));
  QAccessibleTableInterface* table = iface->tableInterface();
  QVERIFY(table);
  QCOMPARE(table->columnCount(), 23);
  QCOMPARE(table->rowCount(), grid->DataLink().RecordCount());
  QVERIFY(table->rowCount() > 1);
  QCOMPARE(table->columnDescription(1), QStringLiteral("SURNAME"));
  QAccessibleInterface* cell = table->cellAt(0, 0);
  QVERIFY(cell && cell->tableCellInterface());
  QCOMPARE(cell->text(QAccessible::Name), CurrentCode());
  QCOMPARE(cell->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), QStringLiteral("CCODE"));
  // A move: the current cell follows, and the reader is told where it is.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Right);
  const QList<QAccessibleInterface*> current = table->selectedCells();
  QCOMPARE(current.size(), 1);
  QCOMPARE(current[0]->tableCellInterface()->rowIndex(), grid->DataLink().ActiveRecord());
  QCOMPARE(current[0]->tableCellInterface()->columnIndex(), 1);
  QCOMPARE(current[0]->text(QAccessible::Name), grid->CellDisplayText(1, grid->DataLink().ActiveRecord()).trimmed());
  QVERIFY(current[0]->state().focused);
  QCOMPARE(iface->focusChild(), current[0]);
  QCOMPARE(iface->indexOfChild(current[0]), (grid->DataLink().ActiveRecord() + 1) * 23 + 1);
  // The detail grids read as tables too.
  QCOMPARE(QAccessible::queryAccessibleInterface(form_->qvgrid2)->tableInterface()->columnDescription(1),
           QStringLiteral("FILENO"));
  // Every navigator button is named by its hint; the search box by its label.
  const QList<QAbstractButton*> buttons = form_->QvNavigator1->findChildren<QAbstractButton*>();
  QCOMPARE(buttons.size(), 10);
  for (QAbstractButton* b : buttons) {
    const QString name = QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
    QVERIFY(!name.isEmpty());
    QCOMPARE(name, b->toolTip());
  }
  QCOMPARE(QAccessible::queryAccessibleInterface(form_->memo1)->text(QAccessible::Name), QStringLiteral("Find by name"));
}

QV_GUI_TEST_MAIN(ClerkWindowTest)
#include "clerk_window_test.moc"
