// The message windows: the message dialog, the status and progress windows, the About box, and
// the application's handling of exceptions that leave an event handler.
#include <QFontInfo>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "gui_harness.h"
#include "scripted_ui.h"

class MessageWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void harnessIsPinned();
  void exceptionInEventHandlerReachesHandler();
};

void MessageWindowsTest::harnessIsPinned() {
  QWidget w;
  QCOMPARE(QFontInfo(w.font()).family(), qvtest::PinnedFontFamily());
  QCOMPARE(QFontInfo(QFont("Arial")).family(), qvtest::PinnedFontFamily());
}

namespace {
class ThrowingWidget : public QWidget {
 protected:
  void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("Lock failed [Dübner]"); }
};
}  // namespace

void MessageWindowsTest::exceptionInEventHandlerReachesHandler() {
  qvtest::ScriptedUi ui;
  ThrowingWidget w;
  w.resize(50, 50);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTest::mouseClick(&w, Qt::LeftButton);
  bool timerRan = false;
  QTimer::singleShot(0, [&] {
    timerRan = true;
    throw std::runtime_error(std::string("bad \xFC"));  // Windows-1252 text from the engine
  });
  QTRY_VERIFY(timerRan);
  QCOMPARE(ui.Count(qvtest::UiCall::Exception), 2);
  QCOMPARE(ui.calls[0].text, std::string("Lock failed [Dübner]"));
  QCOMPARE(ui.calls[1].text, std::string("bad ü"));
  QVERIFY(w.isVisible());
}

QV_GUI_TEST_MAIN(MessageWindowsTest)
#include "message_windows_test.moc"
