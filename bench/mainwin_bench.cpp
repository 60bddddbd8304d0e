// The main window on a large office (100,000 clients, their matters and deeds, written by
// qvdb demo; 1,000,000 with --clients 1000000): start-up to the first painted window with the
// indexes present and with them missing, a client move with both detail grids repainted, a
// title click to name order, a search keystroke that finds its client by key, and one that
// finds none (the name order read through, ignoring case and accents, before the "Couldn't
// find" box). Each figure has its wall time and the process's CPU time beside it (the machine
// may be shared); the window's resident memory and the load average are printed at the end.
//
//   mainwin_bench [FOLDER] [--clients N]
//
// FOLDER is kept between runs (the office is written once); without it a scratch folder is used.
// Goals: start-up under 1 s with indexes present, a client move under 16 ms, a found search
// keystroke under 16 ms, a title click under 100 ms, a search keystroke that finds nothing under
// 50 ms on 100,000 clients.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/mainform.h"
#include "bench_args.h"
#include "bench_support.h"
#include "controls/qt_ui_services.h"
#include "controls/qv_application.h"
#include "controls/qv_grid.h"
#include "dataset/qv_dbf.h"

using qvbench::Clock;
using qvbench::Seconds;

namespace {

double Ms(Clock::time_point t0) { return Seconds(t0) * 1000.0; }

// Process CPU time in milliseconds.
double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// A measured run: wall and CPU milliseconds.
struct Run {
  double wall;
  double cpu;
};

template <typename F>
Run Measure(F&& f) {
  const double c0 = CpuMs();
  const auto t0 = Clock::now();
  f();
  return {Ms(t0), CpuMs() - c0};
}

// A line of /proc (resident memory, load average), empty when there is none.
QByteArray ProcLine(const char* file, const char* prefix) {
  QFile f(QString::fromLatin1(file));
  if (!f.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(static_cast<int>(std::strlen(prefix))).trimmed();
  return {};
}

void Key(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// The window as the user first sees it: built, tables open, activated and painted.
Run StartUp(std::unique_ptr<qv::TForm1>& form) {
  return Measure([&] {
    form = std::make_unique<qv::TForm1>();
    form->show();
    form->FormActivate();
    form->repaint();
    QApplication::processEvents();
  });
}

void RepaintGrids(qv::TForm1& form) {
  form.qvgrid1->repaint();
  form.qvgrid2->repaint();
  form.qvgrid5->repaint();
}

// Types a name into the emptied search box, one measured keystroke per letter.
void TypeName(qv::TForm1& form, const char* name, std::vector<Run>& runs) {
  form.memo1->setFocus();
  form.memo1->clear();
  for (const char* c = name; *c; ++c)
    runs.push_back(Measure([&] {
      Key(form.memo1, Qt::Key_A + (*c >= 'a' && *c <= 'z' ? *c - 'a' : 0), QString(QChar(*c)));
      RepaintGrids(form);
    }));
}

// The program's windows, except that dialogs answer at once (a name not found would otherwise
// wait for its OK).
class BenchUi final : public qv::UiServices {
 public:
  void ShowMessage(const std::string&) override {}
  bool Confirm(const std::string&) override { return true; }
  char MessageDialog(const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
    return 'O';
  }
  void HandleException(const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
    std::exit(1);
  }
  void ShowHalt(const std::string& report) override { HandleException(report); }
  std::unique_ptr<qv::ProgressWindow> OpenProgress(const std::string& caption) override {
    return qt_.OpenProgress(caption);
  }

 private:
  qv::QtUiServices qt_;
};

void Report(const char* what, const std::vector<Run>& runs, double goal) {
  std::vector<double> ms;
  double sum = 0, cpu = 0;
  for (const Run& r : runs) ms.push_back(r.wall), sum += r.wall, cpu += r.cpu;
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s mean %8.2f ms  median %8.2f  max %8.2f  cpu mean %8.2f  (goal < %.0f ms, %zu runs)\n",
              what, sum / ms.size(), ms[ms.size() / 2], ms.back(), cpu / ms.size(), goal, ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qv::QvApplication app(argc, argv);
  qv::InstallQtUi();
  BenchUi ui;
  qv::SetUi(&ui);

  const qvbench::BenchArgs args(argc, argv, "usage: mainwin_bench [FOLDER] [--clients N]   (default: 100000 clients)",
                                1, {"--clients"});
  QString folder = QString::fromLocal8Bit(args.Text(0, "").c_str());
  const QString clients = QString::number(args.OptionNumber("--clients", 100000, 1, INT32_MAX));
  QTemporaryDir scratch;
  if (folder.isEmpty()) folder = scratch.path();
  QDir().mkpath(folder);
  if (!QFile::exists(folder + QStringLiteral("/mastcomb.dbf"))) {
    std::printf("Writing the office (%s clients) in %s ...\n", qPrintable(clients),
                qPrintable(folder));
    const auto t0 = Clock::now();
    QProcess qvdb;
    qvdb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    qvdb.start(QStringLiteral(QVDB_PATH),
               {QStringLiteral("demo"), folder, QStringLiteral("--clients"), clients});
    if (!qvdb.waitForFinished(-1) || qvdb.exitCode() != 0) {
      std::fprintf(stderr, "qvdb demo failed\n");
      return 1;
    }
    std::printf("  qvdb demo --clients %s: written in %.1f s\n", qPrintable(clients), Seconds(t0));
  }
  QDir::setCurrent(folder);

  std::unique_ptr<qv::TForm1> form;
  {
    // Indexes missing: the first start builds all four.
    for (const char* ndx : {"mastcomb.ndx", "byname.ndx", "mastrans.ndx", "deed.ndx"})
      QFile::remove(QString::fromLatin1(ndx));
    Report("start-up, indexes missing (builds 4)", {StartUp(form)}, 1000);
    form.reset();
  }
  std::vector<Run> starts;
  for (int i = 0; i < 5; ++i) {
    starts.push_back(StartUp(form));
    if (i < 4) form.reset();
  }
  Report("start-up, indexes present", starts, 1000);
  std::printf("  %d clients, %d matters, %d deeds\n", form->customer->RecCount(),
              form->matters->RecCount(), form->deedsregister->RecCount());

  // Client moves, each with both detail grids repainted.
  std::vector<Run> moves;
  for (int i = 0; i < 300; ++i)
    moves.push_back(Measure([&] {
      Key(form->qvgrid1, i < 150 ? Qt::Key_Down : Qt::Key_Up);
      RepaintGrids(*form);
    }));
  Report("client move with both detail grids", moves, 16);
  std::vector<Run> pages;
  for (int i = 0; i < 50; ++i)
    pages.push_back(Measure([&] {
      Key(form->qvgrid1, Qt::Key_PageDown);
      RepaintGrids(*form);
    }));
  Report("client page down with both detail grids", pages, 16);

  // Search keystrokes: each one a whole search, the grids repainted. Names found by key...
  std::vector<Run> keys;
  for (const char* name : {"smith", "nguyen", "mac", "smith j", "jones m"}) TypeName(*form, name, keys);
  Report("search keystroke, found by key", keys, 16);
  // ... names whose letters or accents differ from the key's (O'Brien, Ångström, McDonald) ...
  std::vector<Run> folded;
  for (const char* name : {"o'brien", "angstrom", "mcdonald"}) TypeName(*form, name, folded);
  Report("search keystroke, found by key or read", folded, 50);
  // ... and keystrokes after which no key starts with the text: the name order is read through.
  std::vector<Run> misses;
  for (const char* name : {"zzq", "qqx", "xjw"}) TypeName(*form, name, misses);
  Report("search keystroke, found by no key", misses, 50);

  // A title click: the client list in name order.
  std::vector<Run> titles;
  for (int i = 0; i < 10; ++i) {
    form->customer->SetOrderTo(1);
    const QRect title = form->qvgrid1->CellRect(2, 0);
    titles.push_back(Measure([&] {
      QMouseEvent press(QEvent::MouseButtonPress, title.center(), form->qvgrid1->viewport()->mapToGlobal(title.center()),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form->qvgrid1->viewport(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, title.center(),
                          form->qvgrid1->viewport()->mapToGlobal(title.center()), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(form->qvgrid1->viewport(), &release);
      RepaintGrids(*form);
    }));
  }
  Report("title click to name order", titles, 100);

  std::printf("resident memory of the window: %s (peak %s)\n", ProcLine("/proc/self/status", "VmRSS:").constData(),
              ProcLine("/proc/self/status", "VmHWM:").constData());
  std::printf("load average: %s\n", ProcLine("/proc/loadavg", "").constData());
  form.reset();
  return 0;
}
