/*
 * Sets up the window tests so that sizes and pictures come out the same on every machine, and
 * turns windows into pictures. PrepareGuiEnvironment must run before the application object
 * exists, because it only sets environment variables and the rounding policy. PinGuiSetup runs
 * after that: it loads the DejaVu files, maps "Arial" and "System" to the loaded family, hands
 * that family to the form fonts and checks the primary screen. g_family is the one piece of state
 * shared by these functions, written by PinGuiSetup and read by PinnedFontFamily. WindowPicture
 * grabs a widget and adds a drawn frame and caption when HasTitleBar says a real window would show
 * one; SavePicture writes that picture into PictureDir. Fail ends the whole process with status 2.
 */
#include "gui_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "controls/form_fonts.h"

namespace qvtest {

namespace {

const char* const kFontDir = "/usr/share/fonts/truetype/dejavu/";
const char* const kFontFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
// Empty until PinGuiSetup runs; each loaded file overwrites it, so it keeps the family of the last
// file in kFontFiles.
QString g_family;

[[noreturn]] void Fail(const QString& why) {
  std::fprintf(stderr, "GUI test set-up failed: %s\n", qPrintable(why));
  std::exit(2);
}

// Only top-level windows get a bar. Frameless windows, popups, tooltips and splash screens get
// none, and so do customized windows that do not ask for a title.
bool HasTitleBar(const QWidget* w) {
  if (!w->isWindow()) return false;
  Qt::WindowFlags f = w->windowFlags();
  if (f & Qt::FramelessWindowHint) return false;
  Qt::WindowType type = w->windowType();
  if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
  if ((f & Qt::CustomizeWindowHint) && !(f & Qt::WindowTitleHint)) return false;
  return true;
}

}  // namespace

void PrepareGuiEnvironment() {
  // A platform already chosen in the environment is kept; the scaling and DPI variables below are
  // always forced.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_SCALE_FACTOR", "1");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  qunsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
  qputenv("QT_FONT_DPI", "96");
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void PinGuiSetup() {
  for (const char* file : kFontFiles) {
    QString path = QString::fromLatin1(kFontDir) + QString::fromLatin1(file);
    int id = QFontDatabase::addApplicationFont(path);
    // A missing file stops the run here, before any test, rather than letting the tests draw with
    // another font.
    if (id < 0) Fail("cannot load the font file " + path + " (package fonts-dejavu-core)");
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) Fail("no family in " + path);
    g_family = families.first();
  }
  QFont::insertSubstitution(QStringLiteral("Arial"), g_family);
  QFont::insertSubstitution(QStringLiteral("System"), g_family);
  QFont font(g_family);
  font.setPointSize(9);
  QApplication::setFont(font);
  qv::PinFormFontFamily(g_family);

  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) Fail("no screen");
  // The DPI is rounded before comparing, so 96.0 passes; the pixel ratio must be exactly 1.0.
  if (qRound(screen->logicalDotsPerInch()) != 96 || screen->devicePixelRatio() != 1.0)
    Fail(QStringLiteral("the screen has %1 dots per inch and pixel ratio %2, not 96 and 1")
             .arg(screen->logicalDotsPerInch())
             .arg(screen->devicePixelRatio()));
}

QString PinnedFontFamily() { return g_family; }

QString PictureDir() {
  QString dir = qEnvironmentVariable("QV_PICTURE_DIR");
  // A relative path from the working directory; mkpath also creates missing parent folders, and
  // its result is not checked.
  if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("pictures"));
  QDir().mkpath(dir);
  return dir;
}

QImage WindowPicture(QWidget* widget) {
  QImage body = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (!HasTitleBar(widget)) return body;
  // The caption in the font the windows measure it in ("System", bold, 11 pixels).
  QFont font = qv::FormFont(QStringLiteral("System"));
  font.setPixelSize(11);
  font.setBold(true);
  const int bar = 22;
  const int frame = 3;
  // The body plus a 3-pixel frame on every side and a 22-pixel bar; for example, a 200x100 body
  // gives a 206x128 picture.
  QImage whole(body.width() + 2 * frame, body.height() + bar + 2 * frame, QImage::Format_RGB32);
  whole.fill(QColor(0xC0, 0xC0, 0xC0));
  QPainter p(&whole);
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawRect(0, 0, whole.width() - 1, whole.height() - 1);
  p.fillRect(frame, frame, body.width(), bar, QColor(0x00, 0x00, 0x80));
  p.setFont(font);
  p.setPen(Qt::white);
  // The caption starts 2 pixels in from the frame and is clipped to the body's width.
  p.drawText(QRect(frame + 2, frame, body.width() - 2, bar), Qt::AlignVCenter | Qt::AlignLeft,
             widget->windowTitle());
  p.drawImage(frame, frame + bar, body);
  p.end();
  return whole;
}

QString SavePicture(QWidget* widget, const QString& name) {
  QString path = QDir(PictureDir()).filePath(name + QStringLiteral(".png"));
  QImage image = WindowPicture(widget);
  // An empty path means either the grab or the write failed; the folder itself already exists
  // because PictureDir created it.
  if (image.isNull() || !image.save(path, "PNG")) return QString();
  return path;
}

}  // namespace qvtest
