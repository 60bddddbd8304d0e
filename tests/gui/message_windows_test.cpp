// The message windows: the message dialog, the status and progress windows, the About box, and
// the application's handling of exceptions that leave an event handler or halt the engine.
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "app/aboutdlg.h"
#include "controls/qt_ui_services.h"
#include "controls/qvdialog.h"
#include "controls/qvmsg.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "gui_harness.h"
#include "scripted_ui.h"

using qv::TDialogForm;
using qv::TQvMsg;
using qv::TQvProgress100;
using qvtest::UiCall;

// QtTest runs each private slot below as a separate test function, in the order declared, inside
// one application instance.
class MessageWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogAnswersHotKeyOfPressedButton();
  void dialogLineBreaksAndLayout();
  void statusWindowGrowsOnlyForLongerText();
  void progressWindowThroughUiServices();
  void aboutBox();
  void exceptionsReachTheHandler();
  void haltShowsBoxThenEnds();
};

namespace {

// Every child lies inside the window and no two of the given widgets overlap.
void VerifyInsideAndApart(QWidget* window, const QList<QWidget*>& parts) {
  // Each unordered pair is checked once because j starts after i. The containment test compares
  // the window's own rect with each part's geometry, which is in parent coordinates, so it is
  // meaningful for parts whose parent is the window.
  for (int i = 0; i < parts.size(); ++i) {
    // A failed QVERIFY2 records the failure and returns from this helper, not from the calling
    // test. The object name is printed so the failing part can be identified.
    QVERIFY2(window->rect().contains(parts[i]->geometry()), qPrintable(parts[i]->objectName()));
    for (int j = i + 1; j < parts.size(); ++j)
      QVERIFY2(!parts[i]->geometry().intersects(parts[j]->geometry()),
               qPrintable(parts[i]->objectName() + " overlaps " + parts[j]->objectName()));
  }
}

}  // namespace

void MessageWindowsTest::dialogAnswersHotKeyOfPressedButton() {
  // A plain hot-key letter and a mouse click each press their button.
  TDialogForm keyed(QStringLiteral("Clients"), QStringLiteral("?"),
                    QStringLiteral("Delete this client?"), QStringLiteral(" &Yes  &No "));
  // The spaces around and between the two entries in " &Yes  &No " produce no empty buttons, so
  // exactly two are expected.
  QCOMPARE(keyed.Buttons().size(), 2);
  keyed.open();
  QVERIFY(QTest::qWaitForWindowExposed(&keyed));
  QVERIFY(!qvtest::SavePicture(&keyed, QStringLiteral("message_dialog_yes_no")).isEmpty());
  // A plain N, with no Alt modifier, counts as the hot key of "&No". It closes the dialog and
  // leaves the letter after the ampersand, in upper case, as the result.
  QTest::keyClick(&keyed, Qt::Key_N);
  QVERIFY(!keyed.isVisible());
  QCOMPARE(keyed.ResultLetter(), 'N');

  TDialogForm clicked(QString(), QString(), QStringLiteral("Save the changes?"),
                      QStringLiteral("&Yes &No &Cancel"));
  clicked.open();
  // Buttons() keeps the order of the specification, so index 0 is "&Yes" and the result is 'Y'.
  QTest::mouseClick(clicked.Buttons().at(0), Qt::LeftButton);
  QCOMPARE(clicked.ResultLetter(), 'Y');

  // The modal function, driven from the event loop: one "&OK" button, pressed by Enter.
  QString caption;
  // MessageDialog blocks in its own modal loop, so this timer polls every 10 ms from inside that
  // loop to find the dialog and answer it.
  QTimer driver;
  driver.setInterval(10);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* form = qobject_cast<TDialogForm*>(QApplication::activeModalWidget());
    // Ticks that arrive before the dialog becomes the active modal widget do nothing and wait for
    // the next tick.
    if (!form) return;
    // The timer is stopped first so the dialog is read and answered only once.
    driver.stop();
    // The caption is read only when there is exactly one button. Otherwise it stays empty and the
    // comparison with "&OK" fails.
    caption = form->Buttons().size() == 1 ? form->Buttons().at(0)->text() : QString();
    qvtest::SavePicture(form, QStringLiteral("message_dialog_ok"));
    QTest::keyClick(form, Qt::Key_Return);
  });
  driver.start();
  // An empty button specification yields the single "&OK" button, so pressing Return returns its
  // hot-key letter 'O'.
  const char answer = qv::MessageDialog(QString(), QStringLiteral("i"),
                                        QStringLiteral("Couldn't find Dübner"), QString());
  QCOMPARE(answer, 'O');
  QCOMPARE(caption, QStringLiteral("&OK"));
  // No override cursor may remain set once the modal dialog has returned.
  QVERIFY(!QApplication::overrideCursor());
}

void MessageWindowsTest::dialogLineBreaksAndLayout() {
  // A CRLF pair and a ';' are both turned into one '\n', so each message becomes two label lines.
  const QString lines[] = {QStringLiteral("The index is damaged.\r\nIt will be built again."),
                           QStringLiteral("The index is damaged.;It will be built again.")};
  QSize first;
  for (const QString& message : lines) {
    TDialogForm form(QStringLiteral("Indexes"), QStringLiteral("!"), message, QStringLiteral("&OK"));
    const QLabel* label = form.MessageLabel();
    QCOMPARE(label->text().split(QLatin1Char('\n')).size(), 2);
    const QFontMetrics fm(label->font());
    QVERIFY(label->height() >= 2 * fm.height());
    // A default QSize is empty, so the first pass stores the size and the second must match it.
    // Both spellings must therefore lay out identically.
    if (first.isEmpty())
      first = form.size();
    else
      QCOMPARE(form.size(), first);
  }

  // Nothing is cut or overlaps, with and without an icon, for a long line and wide buttons.
  TDialogForm wide(QStringLiteral("A caption wider than the message itself is"),
                   QStringLiteral("H"), QStringLiteral("Lock failed;CENTERTEXT stays") +
                   QStringLiteral(" centertext"), QStringLiteral("&Retry &Abandon"));
  wide.show();
  QVERIFY(QTest::qWaitForWindowExposed(&wide));
  qvtest::SavePicture(&wide, QStringLiteral("message_dialog_icon"));
  // The ';' becomes a line break and the lower-case suffix " centertext" is removed from the shown
  // text. The upper-case word inside the message is kept.
  QCOMPARE(wide.MessageLabel()->text(), QStringLiteral("Lock failed\nCENTERTEXT stays"));
  QList<QWidget*> parts{wide.MessageLabel(), wide.IconImage()};
  for (QPushButton* b : wide.Buttons()) {
    parts << b;
    // Each button must exceed its caption width, measured without the '&', by more than 8 pixels.
    // For example, a caption 50 pixels wide needs a button of at least 59 pixels.
    QVERIFY(b->width() > QFontMetrics(b->font()).horizontalAdvance(b->text().remove('&')) + 8);
  }
  VerifyInsideAndApart(&wide, parts);
  // The window must be at least as wide as its title, measured in the window's own font.
  QVERIFY(wide.width() >= QFontMetrics(wide.font()).horizontalAdvance(wide.windowTitle()));
  const QFontMetrics fm(wide.MessageLabel()->font());
  for (const QString& line : wide.MessageLabel()->text().split('\n'))
    QVERIFY(fm.horizontalAdvance(line) <= wide.MessageLabel()->width());

  // A line wider than the screen wraps, and the dialog makes room for it above the buttons.
  TDialogForm huge(QString(), QString(), QStringLiteral("Clientname ").repeated(20), QString());
  QVERIFY(huge.width() <= QGuiApplication::primaryScreen()->geometry().width());
  // The wrapped label must be at least two lines tall, measured with the font metrics taken from
  // the wide dialog's label.
  QVERIFY(huge.MessageLabel()->height() >= 2 * fm.height());
  VerifyInsideAndApart(&huge, QList<QWidget*>{huge.MessageLabel(), huge.Buttons().at(0)});
  huge.show();
  qvtest::SavePicture(&huge, QStringLiteral("message_dialog_wrapped"));
}

void MessageWindowsTest::statusWindowGrowsOnlyForLongerText() {
  // The anchor must be active before TQvMsg is constructed, because the status window picks the
  // active form as its anchor.
  QWidget anchor;
  anchor.setGeometry(100, 80, 500, 400);
  anchor.show();
  anchor.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&anchor));

  TQvMsg msg;
  QCOMPARE(msg.AnchorForm(), &anchor);
  QVERIFY(!msg.isVisible());
  QVERIFY(msg.windowFlags() & Qt::FramelessWindowHint);
  QVERIFY(msg.windowFlags() & Qt::WindowStaysOnTopHint);
  msg.ShowText(QStringLiteral("Opening the client table ..."));
  QVERIFY(msg.isVisible());
  const QRect opened = msg.geometry();
  // Both centres are halved with integer division before comparing. For example, 348 and 349 both
  // give 174.
  QCOMPARE(opened.center().x() / 2, anchor.frameGeometry().center().x() / 2);
  QCOMPARE(msg.TextPanel()->text(), QStringLiteral("Opening the client table ..."));
  QVERIFY(msg.TextPanel()->geometry().width() >=
          QFontMetrics(msg.TextPanel()->font()).horizontalAdvance(msg.CurrentText()));
  qvtest::SavePicture(&msg, QStringLiteral("status_window"));

  // A shorter text keeps the geometry the window opened with; the window does not shrink.
  msg.ShowText(QStringLiteral("Done"));
  QCOMPARE(msg.geometry(), opened);
  // An empty text leaves the previous text on show.
  msg.ShowText(QString());
  QCOMPARE(msg.TextPanel()->text(), QStringLiteral("Done"));

  msg.ShowText(QStringLiteral("Opening the matters and the deeds of the client ..."));
  const QRect grown = msg.geometry();
  QVERIFY(grown.width() > opened.width());
  QCOMPARE(grown.height(), opened.height());
  // Growing recentres the window over the anchor, within one pixel.
  QVERIFY(qAbs(grown.center().x() - anchor.frameGeometry().center().x()) <= 1);

  // A caption brings a dialog border and title bar; the text panel then fills the client area.
  msg.setWindowTitle(QStringLiteral("Indexing mastcomb.ndx..."));
  // ShowText with an empty string re-applies the new caption, which switches the window to a
  // bordered form while keeping "Done" shown.
  msg.ShowText(QString());
  QVERIFY(msg.isVisible());
  QVERIFY(msg.HasDialogBorder());
  QVERIFY(!(msg.windowFlags() & Qt::FramelessWindowHint));
  QCOMPARE(msg.TextPanel()->geometry(), msg.rect());
  qvtest::SavePicture(&msg, QStringLiteral("status_window_caption"));
}

void MessageWindowsTest::progressWindowThroughUiServices() {
  qv::QtUiServices services;
  // The explicit nullptr cast gives the lambda a single return type of TQvProgress100*.
  auto findWindow = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<TQvProgress100*>(w)) return p;
    return static_cast<TQvProgress100*>(nullptr);
  };
  {
    // The window lives only as long as this returned object, which is destroyed at the end of the
    // enclosing block.
    std::unique_ptr<qv::ProgressWindow> progress = services.OpenProgress("Indexing mastcomb.ndx...");
    TQvProgress100* window = findWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Indexing mastcomb.ndx..."));
    QCOMPARE(window->Bar(), QString(100, QLatin1Char('|')));
    const QSize full = window->size();
    for (int i = 0; i < 40; ++i) progress->Step();
    // Each Step removes one bar character, so 40 steps leave 60 of the 100.
    QCOMPARE(window->Bar().size(), 60);
    QCOMPARE(window->TextPanel()->text(), window->Bar());
    qvtest::SavePicture(window, QStringLiteral("progress_window"));
    // Sixty of these steps empty the bar; the extra step must leave it empty and the window
    // unchanged.
    for (int i = 0; i < 61; ++i) progress->Step();
    QVERIFY(window->Bar().isEmpty());
    QVERIFY(window->TextPanel()->text().isEmpty());
    QCOMPARE(window->size(), full);
  }
  // Destroying the progress object must have closed and removed its top-level window.
  QVERIFY(!findWindow());
}

void MessageWindowsTest::aboutBox() {
  qv::TAboutDialogBox box;
  // The title is built as "About " followed by the product name.
  box.Prepare(QStringLiteral("Quillery"), QStringLiteral("Version  1.0"));
  QCOMPARE(box.windowTitle(), QStringLiteral("About Quillery"));
  QCOMPARE(box.Version->text(), QStringLiteral("Version  1.0"));
  QCOMPARE(QFontInfo(box.ProductName->font()).family(), qvtest::PinnedFontFamily());
  box.open();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  // The box has a fixed size, independent of the text it was prepared with.
  QCOMPARE(box.size(), QSize(395, 293));
  VerifyInsideAndApart(&box, QList<QWidget*>{box.ProductName, box.Version, box.RichEdit981, box.Ok});
  qvtest::SavePicture(&box, QStringLiteral("about_box"));
  // Return presses the default Ok button, which accepts the dialog.
  QTest::keyClick(&box, Qt::Key_Return);
  QCOMPARE(box.result(), int(QDialog::Accepted));
}

namespace {
class ThrowingWidget : public QWidget {
 protected:
  // Any mouse press throws, so the exception leaves a Qt event handler.
  void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("Lock failed [Dübner]"); }
};
}  // namespace

void MessageWindowsTest::exceptionsReachTheHandler() {
  // The scripted UI records every report of a caught exception instead of showing a box.
  qvtest::ScriptedUi ui;
  ThrowingWidget w;
  w.resize(50, 50);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTest::mouseClick(&w, Qt::LeftButton);
  bool timerRan = false;
  QTimer::singleShot(0, [&] {
    timerRan = true;
    // The application's handler converts this text, so the recorded text equals the UTF-8 "für"
    // checked below.
    throw qv::EQuorvanError("Datei f\xFCr [USE]");  // the engine's Windows-1252 text
  });
  // QTRY_VERIFY keeps the event loop running until the zero-delay timer has fired and thrown.
  QTRY_VERIFY(timerRan);
  QCOMPARE(ui.Count(UiCall::Exception), 2);
  QCOMPARE(ui.calls[0].text, std::string("Lock failed [Dübner]"));
  QCOMPARE(ui.calls[1].text, std::string("Datei für [USE]"));
  // The widget must stay usable after its handler threw.
  QVERIFY(w.isVisible());
}

namespace {
// The value -1 marks that RecordExit was never called, so the check of 231 proves it ran with the
// error code.
int g_exitStatus = -1;
void RecordExit(int status) { g_exitStatus = status; }
}  // namespace

void MessageWindowsTest::haltShowsBoxThenEnds() {
  qvtest::ScriptedUi ui;
  // The halt box calls RecordExit instead of ending the process, so the test can go on after the
  // halt.
  qv::InstallHaltBox(&RecordExit);
  // Setting error 231 halts the engine: the halt box is reported first, then RecordExit receives
  // 231.
  qv::SetError(231, "Datei f\xFCr [TEST]");
  // The handler, the halted flag and the error code are global engine state. They are reset here
  // so later tests start clean, and the flag is saved before it is cleared.
  qv::HaltHandler = nullptr;
  const bool halted = qv::ErrorHalted;
  qv::ErrorHalted = false;
  qv::ErrorCode = 0;
  QVERIFY(halted);
  QCOMPARE(g_exitStatus, 231);
  QCOMPARE(ui.Count(UiCall::Halt), 1);
  const std::string report = ui.Last(UiCall::Halt).text;
  // The report must begin with the error number, put the converted message on a following line,
  // and separate its lines with '\n' only.
  QVERIFY2(report.find("Error # 231") == 0, report.c_str());
  QVERIFY2(report.find("\nDatei für [TEST]") != std::string::npos, report.c_str());
  QVERIFY(report.find('\r') == std::string::npos);
}

QV_GUI_TEST_MAIN(MessageWindowsTest)
#include "message_windows_test.moc"
