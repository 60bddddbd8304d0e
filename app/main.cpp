// The quillery program.
//
//   quillery [--data DIR] [--screenshot FILE.png]      the office's main window (program.h)
//   quillery --browse TABLE.dbf [--index FILE.ndx]... [--ansi] [--screenshot FILE.png]
//
// --browse opens any table in a grid with a navigator bar; each --index opens an index on it
// (the first one controls the order); --ansi reads the table's text as ANSI instead of OEM.
// --screenshot starts as usual, lets the window settle, writes a picture of it and ends with
// exit code 0 (also under the offscreen platform).
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "composed/startup.h"
#include "controls/qt_ui_services.h"
#include "controls/qv_application.h"
#include "controls/qv_grid.h"
#include "controls/qv_navigator.h"
#include "dataset/qv_dbf.h"

namespace {

struct Options {
  std::string browse;
  std::vector<std::string> indexes;
  bool ansi = false;
  std::string screenshot;
};

void Usage() {
  std::fprintf(stderr,
               "usage: quillery --browse TABLE.dbf [--index FILE.ndx]... [--ansi] [--screenshot FILE.png]\n");
}

// Reads the command line; false (after a message) when it is not understood.
bool ParseOptions(const QStringList& args, Options& options) {
  // Each option: whether it takes a value, and what it does.
  const std::map<QString, std::pair<bool, std::function<void(const QString&)>>> table = {
      {"--browse", {true, [&](const QString& v) { options.browse = v.toStdString(); }}},
      {"--index", {true, [&](const QString& v) { options.indexes.push_back(v.toStdString()); }}},
      {"--ansi", {false, [&](const QString&) { options.ansi = true; }}},
      {"--screenshot", {true, [&](const QString& v) { options.screenshot = v.toStdString(); }}},
  };
  for (int i = 1; i < args.size(); ++i) {
    auto it = table.find(args[i]);
    if (it == table.end()) {
      std::fprintf(stderr, "quillery: unknown option %s\n", qPrintable(args[i]));
      return false;
    }
    QString value;
    if (it->second.first) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "quillery: %s needs a value\n", qPrintable(args[i]));
        return false;
      }
      value = args[++i];
    }
    it->second.second(value);
  }
  return true;
}

// Writes a picture of the window once it has settled, then ends the program.
void ScheduleScreenshot(QWidget* window, const QString& file) {
  QTimer::singleShot(300, window, [window, file] {
    const bool ok = qv::WriteWindowPicture(window, file);
    if (!ok) std::fprintf(stderr, "quillery: cannot write %s\n", qPrintable(file));
    QApplication::exit(ok ? 0 : 1);
  });
}

// The browse window: a grid over the table and a navigator bar under it.
class BrowseWindow : public QWidget {
 public:
  explicit BrowseWindow(qv::TQvDbf& table) {
    source_.SetDataSet(&table);
    setWindowTitle(QString::fromStdString(table.DbfFileName()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    grid_ = new qv::TQvGrid(this);
    navigator_ = new qv::TQvNavigator(this);
    layout->addWidget(grid_, 1);
    layout->addWidget(navigator_, 0, Qt::AlignLeft);
    grid_->SetDataSource(&source_);
    navigator_->SetDataSource(&source_);
    resize(760, 480);
  }
  ~BrowseWindow() override {
    grid_->SetDataSource(nullptr);
    navigator_->SetDataSource(nullptr);
  }
  qv::TQvGrid* Grid() const { return grid_; }

 private:
  qv::db::DataSource source_;
  qv::TQvGrid* grid_ = nullptr;
  qv::TQvNavigator* navigator_ = nullptr;
};

int Browse(const Options& options) {
  qv::TQvDbf table("browse");
  table.SetDbfFileName(options.browse);
  table.SetTableLanguage(options.ansi ? qv::tlAnsi : qv::tlOem);
  table.SetCreateIfNotFound(false);
  table.SetCreateIndex(qv::ciNever);
  for (size_t i = 0; i < options.indexes.size(); ++i) {
    table.IndexList().push_back(std::to_string(i + 1) + "," + options.indexes[i] + ",");
  }
  try {
    table.Open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillery: %s\n", e.what());
    return 1;
  }
  BrowseWindow window(table);
  window.show();
  window.Grid()->setFocus();
  if (!options.screenshot.empty()) ScheduleScreenshot(&window, QString::fromStdString(options.screenshot));
  const int status = QApplication::exec();
  table.Close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool browse = false;
  for (int i = 1; i < argc; ++i) browse |= std::string(argv[i]) == "--browse";
  if (!browse) return qv::RunQuillery(argc, argv);
  // A picture needs no display.
  bool screenshot = false;
  for (int i = 1; i < argc; ++i) screenshot |= std::string(argv[i]) == "--screenshot";
  if (screenshot && !qv::DisplayAvailable()) qputenv("QT_QPA_PLATFORM", "offscreen");
  qv::QvApplication app(argc, argv);
  Options options;
  if (!ParseOptions(QApplication::arguments(), options)) {
    Usage();
    return 2;
  }
  qv::StartEngine();
  qv::DatasetStartup();
  qv::InstallQtUi();
  if (!options.browse.empty()) {
    const int status = Browse(options);
    qv::StopEngine();
    return status;
  }
  Usage();
  qv::StopEngine();
  return 2;
}
