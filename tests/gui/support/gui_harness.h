// The window tests' common ground: every machine draws with the same font (DejaVu Sans, loaded
// from its file; the forms' "Arial" and "System" map to it) at 96 pixels per inch, so sizes and
// pictures agree everywhere. Each test file is an ordinary QtTest program:
//
//   class MyTest : public QObject { Q_OBJECT private slots: ... };
//   QV_GUI_TEST_MAIN(MyTest)
//   #include "my_test.moc"
//
// The program runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, under the
// program's own application class (exceptions in event handlers reach Ui().HandleException).
#pragma once

#include <QImage>
#include <QString>
#include <QtTest>

#include "controls/qv_application.h"

class QWidget;

namespace qvtest {

// Before the application object exists: the platform (offscreen unless set), fixed scaling and
// 96 pixels per inch.
void PrepareGuiEnvironment();
// After it exists: loads the pinned font by file, makes it the application font (9 pt) and the
// family of every form font. Stops the program when the font file or the resolution is wrong.
void PinGuiSetup();

// The pinned family ("DejaVu Sans").
QString PinnedFontFamily();

// The folder for pictures: $QV_PICTURE_DIR, else "pictures" in the working directory; created
// when missing.
QString PictureDir();

// A picture of a window as a person would see it: the widget's own drawing, with a plain title
// bar above it when it is a top-level window that has one (so a caption shows in the picture).
QImage WindowPicture(QWidget* widget);
// Writes WindowPicture(widget) as <PictureDir>/<name>.png; returns the file path, empty on
// failure.
QString SavePicture(QWidget* widget, const QString& name);

}  // namespace qvtest

#define QV_GUI_TEST_MAIN(TestObject)                  \
  int main(int argc, char** argv) {                   \
    qvtest::PrepareGuiEnvironment();                  \
    qv::QvApplication app(argc, argv);                \
    qvtest::PinGuiSetup();                            \
    TestObject tc;                                    \
    QTEST_SET_MAIN_SOURCE_PATH                        \
    return QTest::qExec(&tc, argc, argv);             \
  }
