// The main window end to end, on a demo office written by qvdb: linked details, counters, name
// order, find by name, the About box, read-only browsing, index rebuilds, an empty folder, and a
// second program appending while the window browses. What the window should show is read from
// the files by qvdb, a separate program, not from the window's own tables.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <map>
#include <memory>

#include "app/aboutdlg.h"
#include "app/mainform.h"
#include "controls/qv_grid.h"
#include "controls/qv_navigator.h"
#include "dataset/qv_dbf.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "gui_harness.h"
#include "scripted_ui.h"

using qv::TForm1;
using qvtest::UiCall;

namespace {

QString Qvdb() { return qEnvironmentVariable("QVDB", QStringLiteral("qvdb")); }

// Runs qvdb; its standard output, or a failed check with its standard error.
QByteArray RunQvdb(const QStringList& args, int expectedStatus = 0,
                   const QByteArray& input = {}) {
  QProcess p;
  p.start(Qvdb(), args);
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(120000) || p.exitCode() != expectedStatus) {
    qWarning("qvdb %s: status %d\n%s", qPrintable(args.join(' ')), p.exitCode(),
             p.readAllStandardError().constData());
    return QByteArray("<qvdb failed>");
  }
  return p.readAllStandardOutput();
}

using Row = std::map<QString, QString>;

// qvdb dump's CSV (RFC 4180) as rows by column name.
std::vector<Row> ParseCsv(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes);
  std::vector<QStringList> lines;
  QStringList cur;
  QString cell;
  bool quoted = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
      else if (c == '"') quoted = false;
      else cell += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cur << cell, cell.clear();
    } else if (c == '\n') {
      cur << cell, cell.clear();
      lines.push_back(cur), cur.clear();
    } else {
      cell += c;
    }
  }
  std::vector<Row> rows;
  for (size_t r = 1; r < lines.size(); ++r) {
    Row row;
    for (int c = 0; c < lines[0].size() && c < lines[r].size(); ++c)
      row[lines[0][c].toUpper()] = lines[r][c];
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> Dump(const QString& dir, const QString& table, const QString& index) {
  return ParseCsv(RunQvdb({QStringLiteral("dump"), dir + '/' + table, QStringLiteral("--index"),
                           dir + '/' + index}));
}

QByteArray Digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString Text(const std::string& cp1252) {
  return QString::fromUtf8(qv::platform::AnsiToUtf8(cp1252)).trimmed();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void startsInCodeOrderWithLinkedDetails();
  void movingLinksDetailsAndPanels();
  void titleClickSwitchesToNameOrder();
  void findByName();
  void aboutBox();
  void browsingLeavesTablesUnchanged();
  void missingIndexIsRebuilt();
  void emptyFolderStart();
  void anotherProgramAppendsWhileBrowsing();
  void programWithoutDisplay();
  void codesWithQuotesLink();

 private:
  // The demo office's rows, in code order (clients), and all matters and deeds.
  void ReadOffice();
  // The current client's code, trimmed.
  QString CurrentCode() const;
  // Detail rows of one client in index order (deleted ones included, as the window shows them).
  std::vector<Row> DetailsOf(const std::vector<Row>& rows, const QString& code) const;
  // Checks the detail grids, panels and counters against the files for the current client.
  void VerifyDetails();
// Stops the test at the first failed check of the details.
#define VERIFY_DETAILS()                         \
  do {                                           \
    VerifyDetails();                             \
    if (QTest::currentTestFailed()) return;      \
  } while (false)
  // Moves the client cursor to the first client, then with Down presses in the client grid
  // until the code is current.
  bool MoveToClient(const QString& code);
  void OpenForm();

  QTemporaryDir tmp_;
  QString office_;
  QString original_;
  std::vector<Row> clients_, matters_, deeds_;
  std::unique_ptr<qvtest::ScriptedUi> ui_;
  std::unique_ptr<TForm1> form_;
};

void MainWindowTest::initTestCase() {
  QVERIFY(tmp_.isValid());
  office_ = tmp_.filePath(QStringLiteral("office"));
  QVERIFY(QDir().mkpath(office_));
  QVERIFY(RunQvdb({QStringLiteral("demo"), office_, QStringLiteral("--clients"),
                   QStringLiteral("40")}) != QByteArray("<qvdb failed>"));
  original_ = QDir::currentPath();
  ReadOffice();
  QVERIFY(clients_.size() >= 40);
}

void MainWindowTest::ReadOffice() {
  clients_ = Dump(office_, QStringLiteral("mastcomb"), QStringLiteral("mastcomb.ndx"));
  matters_ = Dump(office_, QStringLiteral("mastrans"), QStringLiteral("mastrans.ndx"));
  deeds_ = Dump(office_, QStringLiteral("deeds"), QStringLiteral("deed.ndx"));
}

void MainWindowTest::init() {
  ui_ = std::make_unique<qvtest::ScriptedUi>();
  QDir::setCurrent(office_);
}

void MainWindowTest::cleanup() {
  form_.reset();
  ui_.reset();
  QDir::setCurrent(original_);
}

void MainWindowTest::OpenForm() {
  form_ = std::make_unique<TForm1>();
  form_->show();
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // The offscreen platform activates the window; FormActivate is idempotent either way.
  form_->FormActivate();
  QApplication::processEvents();
}

QString MainWindowTest::CurrentCode() const {
  std::string code;
  form_->customer->GetCField("CCODE", code);
  return Text(code);
}

std::vector<Row> MainWindowTest::DetailsOf(const std::vector<Row>& rows,
                                           const QString& code) const {
  std::vector<Row> out;
  for (const Row& r : rows)
    if (r.at(QStringLiteral("CCODE")) == code) out.push_back(r);
  return out;
}

void MainWindowTest::VerifyDetails() {
  const QString code = CurrentCode();
  struct Detail {
    qv::TQvDbf* table;
    QWidget* grid;
    QLabel* panel;
    QLabel* counter;
    const std::vector<Row>* rows;
  };
  for (const Detail& d :
       {Detail{form_->matters.get(), form_->qvgrid2, form_->Panel1, form_->Label6, &matters_},
        Detail{form_->deedsregister.get(), form_->qvgrid5, form_->Panel2, form_->Label7,
               &deeds_}}) {
    const std::vector<Row> mine = DetailsOf(*d.rows, code);
    QCOMPARE(d.grid->isVisible(), !mine.empty());
    QCOMPARE(d.panel->isVisible(), true);  // under the grid, seen when the grid is hidden
    if (mine.empty()) continue;
    // The first of the client's records in index order, counted by its physical number.
    const QString first = mine.front().at(QStringLiteral("_RECNO"));
    QCOMPARE(d.table->RecNo(), first.toInt());
    QCOMPARE(d.counter->text(),
             QStringLiteral("Record %1/%2").arg(first).arg(d.rows->size()));
    // The grid holds exactly the client's records: walking the range ends after the last one.
    int seen = 1;
    while (d.table->Skip(1) == 1) {
      std::string c;
      d.table->GetCField("CCODE", c);
      QCOMPARE(Text(c), code);
      ++seen;
    }
    QCOMPARE(seen, static_cast<int>(mine.size()));
    d.table->GoTop();
  }
  QCOMPARE(form_->Label5->text(),
           QStringLiteral("Record %1/%2").arg(form_->customer->RecNo()).arg(clients_.size()));
}

bool MainWindowTest::MoveToClient(const QString& code) {
  if (CurrentCode() != code) form_->QvNavigator1->BtnClick(qv::nbFirst);
  for (size_t i = 0; i < clients_.size() && CurrentCode() != code; ++i)
    QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  return CurrentCode() == code;
}

void MainWindowTest::startsInCodeOrderWithLinkedDetails() {
  OpenForm();
  QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
  QCOMPARE(CurrentCode(), clients_.front().at(QStringLiteral("CCODE")));
  QCOMPARE(form_->customer->RecNo(), clients_.front().at(QStringLiteral("_RECNO")).toInt());
  VERIFY_DETAILS();
  // Activating again (after a dialog, say) does not move the client cursor.
  QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  const QString second = CurrentCode();
  QCOMPARE(second, clients_[1].at(QStringLiteral("CCODE")));
  form_->FormActivate();
  QCOMPARE(CurrentCode(), second);
  VERIFY_DETAILS();
  qvtest::SavePicture(form_.get(), QStringLiteral("main_window_start"));
}

void MainWindowTest::movingLinksDetailsAndPanels() {
  OpenForm();
  // Every client in code order, by keys and by the navigator, with its own details; on the way
  // at least one without matters and one without deeds show their panels.
  bool sawNoMatters = false, sawNoDeeds = false, sawDeleted = false;
  for (size_t i = 0; i < clients_.size(); ++i) {
    QCOMPARE(CurrentCode(), clients_[i].at(QStringLiteral("CCODE")));
    VERIFY_DETAILS();
    // A deleted matter is drawn red.
    const std::vector<Row> mine = DetailsOf(matters_, CurrentCode());
    for (size_t k = 0; k < mine.size(); ++k) {
      if (mine[k].at(QStringLiteral("_DELETED")) != QStringLiteral("*")) continue;
      const QImage grid = form_->qvgrid2->viewport()->grab().toImage();
      const QRect cell = form_->qvgrid2->CellRect(2, static_cast<int>(k) + 1);
      const QColor c = grid.pixelColor(cell.right() - 2, cell.center().y());
      QVERIFY2(c.red() > 200 && c.green() < 80 && c.blue() < 80, qPrintable(c.name()));
      sawDeleted = true;
    }
    sawNoMatters |= !form_->qvgrid2->isVisible();
    sawNoDeeds |= !form_->qvgrid5->isVisible();
    if (!form_->qvgrid2->isVisible() || !form_->qvgrid5->isVisible())
      qvtest::SavePicture(form_.get(), QStringLiteral("main_window_no_matching"));
    if (i % 2)
      QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
    else
      form_->QvNavigator1->BtnClick(qv::nbNext);
  }
  QVERIFY(sawNoMatters);
  QVERIFY(sawNoDeeds);
  QVERIFY(sawDeleted);
  // A mouse click on a row higher up moves there.
  form_->QvNavigator1->BtnClick(qv::nbFirst);
  QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  const QRect r = form_->qvgrid1->CellRect(1, 1);
  QTest::mouseClick(form_->qvgrid1->viewport(), Qt::LeftButton, {}, r.center());
  QCOMPARE(CurrentCode(), clients_[0].at(QStringLiteral("CCODE")));
  VERIFY_DETAILS();
}

void MainWindowTest::titleClickSwitchesToNameOrder() {
  OpenForm();
  QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  const QString code = CurrentCode();
  const QRect title = form_->qvgrid1->CellRect(3, 0);
  QTest::mouseClick(form_->qvgrid1->viewport(), Qt::LeftButton, {}, title.center());
  QCOMPARE(CurrentCode(), code);
  // The next client down is the next one by name.
  const std::vector<Row> byName =
      Dump(office_, QStringLiteral("mastcomb"), QStringLiteral("byname.ndx"));
  size_t at = 0;
  while (at < byName.size() && byName[at].at(QStringLiteral("CCODE")) != code) ++at;
  QVERIFY(at + 1 < byName.size());
  QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  QCOMPARE(CurrentCode(), byName[at + 1].at(QStringLiteral("CCODE")));
  VERIFY_DETAILS();
}

void MainWindowTest::findByName() {
  OpenForm();
  const std::vector<Row> byName =
      Dump(office_, QStringLiteral("mastcomb"), QStringLiteral("byname.ndx"));
  // A client in the middle of the name order, sought by a lower-case prefix of the surname.
  const Row& target = byName[byName.size() / 2];
  const QString surname = target.at(QStringLiteral("SURNAME"));
  QString prefix = surname.left(4).toLower();
  QString expected;
  for (const Row& r : byName)
    if (r.at(QStringLiteral("SURNAME")).startsWith(surname.left(4))) {
      expected = r.at(QStringLiteral("CCODE"));
      break;
    }
  form_->memo1->setFocus();
  QTest::keyClicks(form_->memo1, prefix);
  QCOMPARE(CurrentCode(), expected);
  QCOMPARE(ui_->Count(UiCall::Dialog), 0);
  VERIFY_DETAILS();
  // Back in code order: the next client down is the next code.
  size_t at = 0;
  while (clients_[at].at(QStringLiteral("CCODE")) != expected) ++at;
  if (at + 1 < clients_.size()) {
    QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
    QCOMPARE(CurrentCode(), clients_[at + 1].at(QStringLiteral("CCODE")));
  }
  const QString before = CurrentCode();

  // Emptying the box does nothing.
  form_->memo1->selectAll();
  QTest::keyClick(form_->memo1, Qt::Key_Backspace);
  QCOMPARE(form_->memo1->toPlainText(), QString());
  QCOMPARE(ui_->Count(UiCall::Dialog), 0);
  QCOMPARE(CurrentCode(), before);

  // A name that no client has: the "Find" dialog for each keystroke, the cursor stays.
  QTest::keyClicks(form_->memo1, QStringLiteral("9qz"));
  QCOMPARE(ui_->Count(UiCall::Dialog), 3);
  const UiCall last = ui_->Last(UiCall::Dialog);
  QCOMPARE(last.caption, std::string("Find"));
  QCOMPARE(last.icon, std::string("!"));
  QCOMPARE(last.text, std::string("Couldn't find 9qz"));
  QCOMPARE(CurrentCode(), before);
  VERIFY_DETAILS();
  // Still in code order.
  QTest::keyClick(form_->qvgrid1, Qt::Key_Up);
  QCOMPARE(CurrentCode(), clients_[at].at(QStringLiteral("CCODE")));
  qvtest::SavePicture(form_.get(), QStringLiteral("main_window_found"));

  // A name of several words wider than the box stays on the box's one line.
  form_->memo1->selectAll();
  QTest::keyClick(form_->memo1, Qt::Key_Backspace);
  QTest::keyClicks(form_->memo1, surname + QStringLiteral(" Wolfeschlegelstein Featherstonehaugh"));
  const QTextBlock line = form_->memo1->document()->firstBlock();
  QVERIFY(line.layout()->lineCount() == 1);
  QCOMPARE(form_->memo1->verticalScrollBar()->value(), 0);
}

void MainWindowTest::aboutBox() {
  OpenForm();
  QString caption, version;
  QTimer driver;
  driver.setInterval(10);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* box = qobject_cast<qv::TAboutDialogBox*>(QApplication::activeModalWidget());
    if (!box) return;
    driver.stop();
    caption = box->windowTitle();
    version = box->Version->text();
    box->Ok->click();
  });
  driver.start();
  const QString code = CurrentCode();
  QTest::mouseClick(form_->AboutButton, Qt::LeftButton);
  QCOMPARE(caption, QStringLiteral("About Quillery"));
  QCOMPARE(version, QStringLiteral("Version  1.0"));
  QCOMPARE(CurrentCode(), code);
}

void MainWindowTest::browsingLeavesTablesUnchanged() {
  const QStringList tables = {QStringLiteral("mastcomb.dbf"), QStringLiteral("mastrans.dbf"),
                              QStringLiteral("deeds.dbf")};
  std::vector<QByteArray> before;
  for (const QString& t : tables) before.push_back(Digest(office_ + '/' + t));
  OpenForm();
  for (int i = 0; i < 10; ++i) QTest::keyClick(form_->qvgrid1, Qt::Key_Down);
  QTest::keyClick(form_->qvgrid2, Qt::Key_Down);
  QTest::keyClick(form_->qvgrid5, Qt::Key_Down);
  QTest::keyClicks(form_->memo1, QStringLiteral("b"));
  form_.reset();
  for (int i = 0; i < tables.size(); ++i)
    QVERIFY2(Digest(office_ + '/' + tables[i]) == before[i], qPrintable(tables[i]));
}

void MainWindowTest::missingIndexIsRebuilt() {
  QVERIFY(QFile::remove(office_ + QStringLiteral("/byname.ndx")));
  OpenForm();
  bool rebuilt = false;
  for (const auto& p : ui_->progress)
    rebuilt |= p->caption == "Indexing byname.ndx..." && p->steps > 0 && !p->open;
  QVERIFY(rebuilt);
  QCOMPARE(ui_->progress.size(), size_t{1});
  form_.reset();
  QCOMPARE(RunQvdb({QStringLiteral("check"), office_ + QStringLiteral("/mastcomb"),
                    QStringLiteral("--index"), office_ + QStringLiteral("/byname.ndx")})
               .trimmed(),
           QByteArray("ok"));
}

void MainWindowTest::emptyFolderStart() {
  const QString empty = tmp_.filePath(QStringLiteral("empty"));
  QVERIFY(QDir().mkpath(empty));
  QDir::setCurrent(empty);
  OpenForm();
  for (const char* f : {"mastcomb.dbf", "mastcomb.ndx", "byname.ndx", "mastrans.dbf",
                        "mastrans.ndx", "deeds.dbf", "deed.ndx"})
    QVERIFY2(QFile::exists(empty + '/' + f), f);
  QCOMPARE(ui_->progress.size(), size_t{4});
  QVERIFY(!form_->qvgrid2->isVisible());
  QVERIFY(!form_->qvgrid5->isVisible());
  QVERIFY(form_->Panel1->isVisible());
  QVERIFY(form_->Panel2->isVisible());
  qvtest::SavePicture(form_.get(), QStringLiteral("main_window_empty_folder"));
  // Searching an empty list says so and does not fail.
  QTest::keyClicks(form_->memo1, QStringLiteral("a"));
  QCOMPARE(ui_->Count(UiCall::Dialog), 1);
  QCOMPARE(ui_->Count(UiCall::Exception), 0);
}

void MainWindowTest::anotherProgramAppendsWhileBrowsing() {
  OpenForm();
  // The window stands on the first client; the other program adds a matter for the third.
  const QString third = clients_[2].at(QStringLiteral("CCODE"));
  const QByteArray csv = "ccode,fileno,nature\n" + third.toUtf8() + ",NEW-1,Late instructions\n";
  QCOMPARE(RunQvdb({QStringLiteral("import"), office_ + QStringLiteral("/mastrans"), QStringLiteral("-"),
                    QStringLiteral("--index"), office_ + QStringLiteral("/mastrans.ndx")},
                   0, csv)
               .trimmed(),
           QByteArray("1"));
  ReadOffice();
  QVERIFY(MoveToClient(third));
  VERIFY_DETAILS();
  // The new matter, the last record of the file, is in the client's range.
  bool seen = form_->matters->RecNo() == static_cast<int>(matters_.size());
  while (form_->matters->Skip(1) == 1)
    seen |= form_->matters->RecNo() == static_cast<int>(matters_.size());
  QVERIFY(seen);
  form_.reset();
  for (const char* t : {"mastcomb", "mastrans", "deeds"}) {
    const char* index = t == std::string("mastcomb") ? "mastcomb.ndx"
                        : t == std::string("mastrans") ? "mastrans.ndx"
                                                       : "deed.ndx";
    QCOMPARE(RunQvdb({QStringLiteral("check"), office_ + '/' + t, QStringLiteral("--index"),
                      office_ + '/' + index})
                 .trimmed(),
             QByteArray("ok"));
  }
}

void MainWindowTest::programWithoutDisplay() {
  const QString quillery = qEnvironmentVariable("QUILLERY");
  if (quillery.isEmpty()) QSKIP("the quillery program is not built");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(v));
  auto run = [&](const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(quillery, args);
    p.waitForFinished(120000);
    if (out) *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  QByteArray out;
  QCOMPARE(run({QStringLiteral("--version")}, &out), 0);
  QCOMPARE(out.trimmed(), QByteArray("quillery 1.0"));
  // No display and no picture asked for: one line saying how to run it.
  QCOMPARE(run({QStringLiteral("--data"), office_}, &out), 1);
  QCOMPARE(out.count('\n'), 1);
  QVERIFY(out.contains("--screenshot"));
  // The picture: the window over the demo office, its three grids filled.
  const QString picture = tmp_.filePath(QStringLiteral("window.png"));
  QCOMPARE(run({QStringLiteral("--data"), office_, QStringLiteral("--screenshot"), picture}), 0);
  QImage image(picture);
  QVERIFY(image.width() >= TForm1::StoredWidth && image.height() > TForm1::StoredHeight);
  const QString kept = qvtest::PictureDir() + QStringLiteral("/main_window_screenshot.png");
  QFile::remove(kept);  // a copy never replaces a file
  QFile::copy(picture, kept);
  // A table browsed on its own gives its picture without a display as well.
  const QString browsed = tmp_.filePath(QStringLiteral("browse.png"));
  QCOMPARE(run({QStringLiteral("--browse"), office_ + QStringLiteral("/deeds.dbf"),
                QStringLiteral("--screenshot"), browsed}),
           0);
  QVERIFY(QImage(browsed).width() > 0);
  // Each grid's area holds text (dark pixels) on its rows beyond the title.
  const int bar = image.height() - TForm1::StoredHeight;
  for (const QRect& grid : {QRect(16, 26, 737, 93), QRect(18, 148, 743, 181),
                            QRect(22, 356, 715, 149)}) {
    int dark = 0;
    const QRect rows = grid.adjusted(20, 22, -20, -4).translated(0, bar);
    for (int y = rows.top(); y < rows.bottom(); ++y)
      for (int x = rows.left(); x < rows.right(); ++x)
        dark += qGray(image.pixel(x, y)) < 100;
    QVERIFY2(dark > 200, qPrintable(QString::number(dark)));
  }
}

void MainWindowTest::codesWithQuotesLink() {
  // Two clients whose codes hold quotes, each with a matter: their details link like any other.
  const QString dir = office_;
  const QByteArray clients = "ccode,surname,crisname\n\"Q\"\"1\",Quote,One\n\"Q\"\"'2\",Quote,Two\n";
  QCOMPARE(RunQvdb({QStringLiteral("import"), dir + QStringLiteral("/mastcomb"), QStringLiteral("-"),
                    QStringLiteral("--index"), dir + QStringLiteral("/mastcomb.ndx"),
                    QStringLiteral("--index"), dir + QStringLiteral("/byname.ndx")},
                   0, clients)
               .trimmed(),
           QByteArray("2"));
  const QByteArray matters = "ccode,fileno\n\"Q\"\"1\",QM-1\n\"Q\"\"'2\",QM-2\n";
  QCOMPARE(RunQvdb({QStringLiteral("import"), dir + QStringLiteral("/mastrans"), QStringLiteral("-"),
                    QStringLiteral("--index"), dir + QStringLiteral("/mastrans.ndx")},
                   0, matters)
               .trimmed(),
           QByteArray("2"));
  ReadOffice();
  OpenForm();
  for (const QString& code : {QStringLiteral("Q\"1"), QStringLiteral("Q\"'2")}) {
    QVERIFY2(MoveToClient(code), qPrintable(CurrentCode()));
    QVERIFY(form_->qvgrid2->isVisible());
    VERIFY_DETAILS();
  }
}

QV_GUI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
