/*
 * Runs the quillery program. Options are parsed, and help, version and usage errors are answered
 * before Qt starts. Then the application is built, the data folder is made current, and the main
 * window is created and either run or pictured into a PNG. Under --screenshot a PictureUi stands
 * in for the window services: each message box is written to standard error and not awaited, and
 * the first one is pictured and marks the start-up as failed. Engine halts and start-up exceptions
 * pass through WithMend, which adds a qvdb repair command when the error names a record a table
 * file no longer holds.
 */
#include "app/program.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "app/app_icon.h"
#include "app/mainform.h"
#include "composed/startup.h"
#include "controls/qt_ui_services.h"
#include "controls/qv_application.h"
#include "dataset/ui_services.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/index_sets.h"

namespace qv {

ProgramOptions ParseProgramOptions(const QStringList& args) {
  ProgramOptions o;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Takes the next argument as the option's value; a missing or empty one is a usage error, and
    // the loop stops after this pass.
    auto value = [&](QString& into) {
      if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
        o.error = a + QStringLiteral(" needs a value");
        return;
      }
      into = args[++i];
    };
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      o.help = true;
    } else if (a == QLatin1String("--version")) {
      o.version = true;
    } else if (a == QLatin1String("--data")) {
      value(o.dataDir);
    } else if (a.startsWith(QLatin1String("--data="))) {
      // The text after "--data=", seven characters; "--data=" alone leaves the folder empty,
      // meaning the current directory.
      o.dataDir = a.mid(7);
    } else if (a == QLatin1String("--screenshot")) {
      value(o.screenshot);
    } else if (a.startsWith(QLatin1String("--screenshot="))) {
      // The text after "--screenshot=", thirteen characters.
      o.screenshot = a.mid(13);
    } else {
      o.error = QStringLiteral("unknown argument: ") + a;
    }
    // Only the first usage error is reported.
    if (!o.error.isEmpty()) break;
  }
  return o;
}

QString ProgramUsage() {
  return QStringLiteral(
      "Usage: quillery [--data DIR] [--screenshot FILE.png]\n"
      "Browse the office's clients (mastcomb.dbf), their matters (mastrans.dbf) and their deeds\n"
      "(deeds.dbf) in DIR, the current directory by default. Missing tables are created and\n"
      "missing indexes built.\n"
      "\n"
      "  --data DIR             the folder of the tables\n"
      "  --screenshot FILE.png  write a picture of the window after start-up and end\n"
      "                         (works without a display)\n"
      "  --help                 this text\n"
      "  --version              the program's version\n");
}

QString ProgramVersion() { return QStringLiteral("quillery 1.0"); }

bool DisplayAvailable() {
  // Any one of the three variables being non-empty counts; whether that display can be reached is
  // left to Qt.
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool WriteWindowPicture(QWidget* window, const QString& file) {
  const QPixmap body = window->grab();
  // A 22-pixel bar goes above the grabbed window, with the 16-pixel icon at (4, 3) and the title
  // in white bold from x = 26.
  const int bar = 22;
  QImage image(body.width(), body.height() + bar, QImage::Format_RGB32);
  image.fill(QColor(0x2f, 0x5d, 0x8a));
  QPainter p(&image);
  p.drawImage(QPoint(4, 3), QuilleryIconImage(16));
  QFont f = window->font();
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(26, 0, body.width() - 30, bar), Qt::AlignVCenter | Qt::AlignLeft,
             window->windowTitle());
  p.drawPixmap(0, bar, body);
  // The painter is ended before the image is saved, so nothing is still drawing into it.
  p.end();
  return image.save(file, "PNG");
}

namespace {

// The window services while a picture is taken (--screenshot): nobody is
// there to answer a dialog, so none waits. A message, error or halt box is
// shown, pictured into the screenshot file, its text written to standard
// error, and answered at once; the start-up then counts as failed. A
// confirmation is answered OK, as the quiet defaults do.
class PictureUi final : public UiServices {
 public:
  explicit PictureUi(QString file) : file_(std::move(file)) {}
  bool failed() const { return failed_; }

  void ShowMessage(const std::string& text) override { Picture(QMessageBox::NoIcon, QString(), text); }
  bool Confirm(const std::string&) override { return true; }
  char MessageDialog(const std::string& caption, const std::string&, const std::string& message,
                     const std::string& buttons) override {
    Picture(QMessageBox::Warning, QString::fromStdString(caption), message);
    const size_t amp = buttons.find('&');
    // The answer is the letter after the first '&' in the buttons text, so "&Retry" gives 'R';
    // without one it is 'O'.
    return amp != std::string::npos && amp + 1 < buttons.size() ? buttons[amp + 1] : 'O';
  }
  void HandleException(const std::string& text) override { Picture(QMessageBox::Critical, QString(), text); }
  void ShowHalt(const std::string& report) override {
    Picture(QMessageBox::Critical, QStringLiteral("Program halted."), report);
  }
  std::unique_ptr<ProgressWindow> OpenProgress(const std::string&) override {
    struct NoProgress final : ProgressWindow {
      void Step() override {}
    };
    return std::make_unique<NoProgress>();
  }

 private:
  void Picture(QMessageBox::Icon icon, const QString& caption, const std::string& text) {
    std::fprintf(stderr, "quillery: %s\n", text.c_str());
    std::fflush(stderr);
    if (failed_) return;  // the first box is the one pictured
    failed_ = true;
    QMessageBox box(icon, caption.isEmpty() ? QStringLiteral("Quillery") : caption, QString::fromStdString(text),
                    QMessageBox::Ok);
    // The box is shown and events processed so that it is laid out and painted before it is
    // grabbed; it is never executed, so nothing waits for a click.
    box.show();
    QApplication::processEvents();
    if (!WriteWindowPicture(&box, file_)) std::fprintf(stderr, "quillery: could not write %s\n", qPrintable(file_));
  }

  QString file_;
  bool failed_ = false;
};

// The engine's start-up error with one more line naming the qvdb command
// that mends it, where there is one: records that the header or an index
// count but the file no longer holds (a file cut short) are mended by
// `qvdb repair`.
std::string WithMend(const std::string& text) {
  // "Invalid record number = 12 (/data/deeds.dbf) [GetDbfRecord]" yields the path between " (" and
  // ")". The added line is "qvdb repair deeds.dbf" plus an --index option for each index open on
  // that table. Any other text comes back unchanged.
  const std::string marker = "Invalid record number = ";
  const size_t at = text.find(marker);
  const size_t open = at == std::string::npos ? at : text.find(" (", at);
  const size_t close = open == std::string::npos ? open : text.find(')', open);
  if (close == std::string::npos || text.find("[GetDbfRecord]", close) == std::string::npos) return text;
  const std::string path = text.substr(open + 2, close - open - 2);
  const auto baseName = [](const std::string& file) {
    std::string name = QFileInfo(QString::fromLocal8Bit(file.c_str())).fileName().toLocal8Bit().toStdString();
    // A base name holding a blank is quoted so the command can be pasted into a shell.
    return name.find(' ') != std::string::npos ? "\"" + name + "\"" : name;
  };
  std::string mend = "qvdb repair " + baseName(path);
  // The indexes open on the table may hold entries for the lost records:
  // the repair checks them and rebuilds those that fail.
  for (int area = 1; area <= WorkAreaSlots; ++area) {
    const WorkArea* wa = WorkAreaAt(area);
    if (!wa || wa->table.fileName != path) continue;
    for (const std::string& index : OpenIndexFiles(area)) mend += " --index " + baseName(index);
    break;
  }
  return text + "\r\nTo mend it: " + mend;
}

HaltProc PreviousHalt = nullptr;

void HaltWithMend(const std::string& text, int status) {
  // The previous handler gets the mended text and the same status.
  if (PreviousHalt) PreviousHalt(WithMend(text), status);
}

}  // namespace

int RunQuillery(int argc, char** argv) {
  QStringList args;
  // argv[0] is left out, as ParseProgramOptions expects.
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  ProgramOptions o = ParseProgramOptions(args);
  if (!o.error.isEmpty()) {
    std::fprintf(stderr, "quillery: %s (see quillery --help)\n", qPrintable(o.error));
    // Usage errors and a missing folder end with 2; no display, a failed start-up or an unwritten
    // picture end with 1.
    return 2;
  }
  if (o.help) {
    std::fputs(qPrintable(ProgramUsage()), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("%s\n", qPrintable(ProgramVersion()));
    return 0;
  }
  if (!DisplayAvailable()) {
    if (o.screenshot.isEmpty()) {
      std::fprintf(stderr,
                   "quillery: no display: run it in an X or Wayland session, or write a picture "
                   "of the window with --screenshot FILE.png\n");
      return 1;
    }
    // The offscreen platform must be named before the application object below is built, since Qt
    // chooses its platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (!o.dataDir.isEmpty() && !QFileInfo(o.dataDir).isDir()) {
    std::fprintf(stderr, "quillery: no such folder: %s\n", qPrintable(o.dataDir));
    return 2;
  }

  // The picture goes where it was asked for, before the data folder becomes current.
  if (!o.screenshot.isEmpty()) o.screenshot = QFileInfo(o.screenshot).absoluteFilePath();

  QvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillery"));
  QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
  QApplication::setWindowIcon(QuilleryIcon());
  InstallQtUi();
  // The engine's halt handler is chained, so halts also get the mend line.
  PreviousHalt = HaltHandler;
  HaltHandler = &HaltWithMend;
  std::unique_ptr<PictureUi> pictureUi;
  // The picture services go in before the form is built, so messages raised while the tables open
  // are pictured and not awaited.
  if (!o.screenshot.isEmpty()) {
    pictureUi = std::make_unique<PictureUi>(o.screenshot);
    SetUi(pictureUi.get());
  }
  if (!o.dataDir.isEmpty() && !QDir::setCurrent(o.dataDir)) {
    std::fprintf(stderr, "quillery: cannot open the folder %s\n", qPrintable(o.dataDir));
    return 2;
  }

  int status = 0;
  {
    // The block destroys the form, and the tables it owns, before StopEngine runs.
    std::unique_ptr<TForm1> form;
    try {
      form = std::make_unique<TForm1>();
    } catch (const std::exception& e) {
      // The exception text gets the mend line too, then is converted for display.
      const std::string text = ExceptionTextToUtf8(WithMend(e.what()));
      // Under --screenshot the box is pictured and its text written, not waited on.
      if (o.screenshot.isEmpty()) std::fprintf(stderr, "quillery: %s\n", text.c_str());
      Ui().ShowMessage(text);
      // The services are reset before pictureUi is destroyed on return.
      SetUi(nullptr);
      return 1;
    }
    form->show();
    if (!o.screenshot.isEmpty()) {
      // Activation is run by hand because the pictured window is not activated. Processing events
      // then lets pending layout, painting and any error box happen before the check.
      form->FormActivate();
      QApplication::processEvents();
      if (pictureUi->failed()) {
        // An error at start-up: its box is the picture.
        status = 1;
      } else if (!WriteWindowPicture(form.get(), o.screenshot)) {
        std::fprintf(stderr, "quillery: could not write %s\n", qPrintable(o.screenshot));
        status = 1;
      }
    } else {
      // A normal run: the event loop until the window closes.
      status = QApplication::exec();
    }
  }
  StopEngine();
  // Reset after StopEngine, while pictureUi still exists.
  SetUi(nullptr);
  return status;
}

}  // namespace qv
