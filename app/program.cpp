#include "app/program.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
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

namespace qv {

ProgramOptions ParseProgramOptions(const QStringList& args) {
  ProgramOptions o;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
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
      o.dataDir = a.mid(7);
    } else if (a == QLatin1String("--screenshot")) {
      value(o.screenshot);
    } else if (a.startsWith(QLatin1String("--screenshot="))) {
      o.screenshot = a.mid(13);
    } else {
      o.error = QStringLiteral("unknown argument: ") + a;
    }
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
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool WriteWindowPicture(QWidget* window, const QString& file) {
  const QPixmap body = window->grab();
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
  p.end();
  return image.save(file, "PNG");
}

int RunQuillery(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  ProgramOptions o = ParseProgramOptions(args);
  if (!o.error.isEmpty()) {
    std::fprintf(stderr, "quillery: %s (see quillery --help)\n", qPrintable(o.error));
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
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  QApplication::setWindowIcon(QuilleryIcon());
  InstallQtUi();
  if (!o.dataDir.isEmpty() && !QDir::setCurrent(o.dataDir)) {
    std::fprintf(stderr, "quillery: cannot open the folder %s\n", qPrintable(o.dataDir));
    return 2;
  }

  int status = 0;
  {
    std::unique_ptr<TForm1> form;
    try {
      form = std::make_unique<TForm1>();
    } catch (const std::exception& e) {
      const std::string text = ExceptionTextToUtf8(e.what());
      std::fprintf(stderr, "quillery: %s\n", text.c_str());
      if (o.screenshot.isEmpty()) Ui().ShowMessage(text);
      return 1;
    }
    form->show();
    if (!o.screenshot.isEmpty()) {
      form->FormActivate();
      QApplication::processEvents();
      if (!WriteWindowPicture(form.get(), o.screenshot)) {
        std::fprintf(stderr, "quillery: could not write %s\n", qPrintable(o.screenshot));
        status = 1;
      }
    } else {
      status = QApplication::exec();
    }
  }
  StopEngine();
  return status;
}

}  // namespace qv
