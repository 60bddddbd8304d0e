// The main window on a large office (100,000 clients, their matters and deeds, written by
// qvdb demo): start-up to the first painted window with the indexes present and with them
// missing, a client move with both detail grids repainted, and a search keystroke.
//
//   mainwin_bench [FOLDER] [--clients N]
//
// FOLDER is kept between runs (the office is written once); without it a scratch folder is used.
// Goals: start-up under 1 s with indexes present, a client move under 16 ms, a search keystroke
// under 16 ms.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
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

void Key(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// The window as the user first sees it: built, tables open, activated and painted.
double StartUp(std::unique_ptr<qv::TForm1>& form) {
  const auto t0 = Clock::now();
  form = std::make_unique<qv::TForm1>();
  form->show();
  form->FormActivate();
  form->repaint();
  QApplication::processEvents();
  return Ms(t0);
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

void Report(const char* what, std::vector<double> ms, double goal) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-44s mean %8.2f ms  median %8.2f  max %8.2f  (goal < %.0f ms, %zu runs)\n", what,
              sum / ms.size(), ms[ms.size() / 2], ms.back(), goal, ms.size());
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
    std::printf("  written in %.1f s\n", Seconds(t0));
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
  std::vector<double> starts;
  for (int i = 0; i < 5; ++i) {
    starts.push_back(StartUp(form));
    if (i < 4) form.reset();
  }
  Report("start-up, indexes present", starts, 1000);
  std::printf("  %d clients, %d matters, %d deeds\n", form->customer->RecCount(),
              form->matters->RecCount(), form->deedsregister->RecCount());

  // Client moves, each with both detail grids repainted.
  std::vector<double> moves;
  for (int i = 0; i < 300; ++i) {
    const auto t0 = Clock::now();
    Key(form->qvgrid1, i < 150 ? Qt::Key_Down : Qt::Key_Up);
    form->qvgrid1->repaint();
    form->qvgrid2->repaint();
    form->qvgrid5->repaint();
    moves.push_back(Ms(t0));
  }
  Report("client move with both detail grids", moves, 16);
  std::vector<double> pages;
  for (int i = 0; i < 50; ++i) {
    const auto t0 = Clock::now();
    Key(form->qvgrid1, Qt::Key_PageDown);
    form->qvgrid1->repaint();
    form->qvgrid2->repaint();
    form->qvgrid5->repaint();
    pages.push_back(Ms(t0));
  }
  Report("client page down with both detail grids", pages, 16);

  // Search keystrokes: each one a whole search, the grids repainted.
  std::vector<double> keys;
  for (const char* name : {"smith", "nguyen", "o'brien", "mac", "zz"}) {
    form->memo1->setFocus();
    form->memo1->clear();
    for (const char* c = name; *c; ++c) {
      const auto t0 = Clock::now();
      Key(form->memo1, Qt::Key_A + (*c >= 'a' && *c <= 'z' ? *c - 'a' : 0), QString(QChar(*c)));
      form->qvgrid1->repaint();
      form->qvgrid2->repaint();
      form->qvgrid5->repaint();
      keys.push_back(Ms(t0));
    }
  }
  Report("search keystroke", keys, 16);
  form.reset();
  return 0;
}
