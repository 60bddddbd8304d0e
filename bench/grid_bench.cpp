// The grid over a large table: a 40-row grid of 23 columns over 1,000,000 records in index order,
// paged down 1,000 times on the offscreen platform. Prints the time of a paint and of a page
// move with its repaint (goal: under 16 ms, one frame at 60 Hz).
//
//   grid_bench [records] [folder]     (defaults: 1000000, a folder in the temporary directory)
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_support.h"
#include "composed/startup.h"
#include "controls/qv_grid.h"
#include "dataset/qv_dbf.h"
#include "dbf_writer.h"

namespace {

// Six named fields come first, and MakeTable fills the rest up to this count with generated ones.
constexpr int kColumns = 23;

void MakeTable(const std::string& path, int records) {
  std::vector<qvtest::DbfFieldSpec> fields = {{"NAME", 'C', 20}, {"CODE", 'C', 7}, {"AMOUNT", 'N', 10, 2},
                                              {"COUNT", 'N', 6}, {"ACTIVE", 'L', 1}, {"OPENED", 'D', 8}};
  // Generated fields are named F6 to F22; every third one (F6, F9, ... F21) is numeric of width 8,
  // and the others are character of width 6.
  for (int i = static_cast<int>(fields.size()); i < kColumns; ++i) {
    fields.push_back({"F" + std::to_string(i), i % 3 == 0 ? 'N' : 'C', i % 3 == 0 ? 8 : 6, 0});
  }
  qvtest::DbfWriter writer(path, fields);
  std::vector<std::string> values(kColumns);
  unsigned seed = 12345;
  for (int r = 0; r < records; ++r) {
    // Each record advances a fixed-seed linear congruential sequence, so every run writes the same
    // names: an N and eight digits of the sequence value.
    seed = seed * 1103515245u + 12345u;
    char name[24];
    std::snprintf(name, sizeof name, "N%08u", seed % 100000000u);
    values[0] = name;
    values[1] = "C" + std::to_string(r % 100000);
    values[2] = std::to_string(r % 10000) + ".25";
    values[3] = std::to_string(r % 1000);
    values[4] = r % 2 ? "T" : "F";
    // The date is year, month, day, with the month padded to two digits: r % 12 = 2 gives
    // "20010315", and r % 12 = 10 gives "20011115".
    values[5] = "2001" + std::string(r % 12 < 9 ? "0" : "") + std::to_string(r % 12 + 1) + "15";
    for (int i = 6; i < kColumns; ++i) values[static_cast<size_t>(i)] = std::to_string((r + i) % 99999);
    // The second argument is true for one record in 97 (r = 0, 97, 194, ...).
    writer.Add(values, r % 97 == 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The arguments are read after QApplication, which takes its own options out of argc and argv.
  const qvbench::BenchArgs args(
      argc, argv, "usage: grid_bench [records] [folder]   (defaults: 1000000, a folder in the temporary directory)", 2);
  const int records = args.Number(0, 1000000, 1, INT32_MAX, "records");
  const QString folder = args.Text(1, "").empty() ? QDir::temp().filePath("qv_grid_bench")
                                                  : QString::fromLocal8Bit(args.Text(1, "").c_str());
  QDir().mkpath(folder);
  const std::string table = QDir(folder).filePath("bench.dbf").toStdString();
  const std::string index = QDir(folder).filePath("bench.ndx").toStdString();
  qv::StartEngine();
  qv::DatasetStartup();

  auto t0 = qvbench::Clock::now();
  // The table is written only when its file is missing, and any old index is removed with it so
  // that the open builds a new one; an existing table is reused as it is, so the records argument
  // matters only on the first run in a folder.
  if (!QFile::exists(QString::fromStdString(table))) {
    QFile::remove(QString::fromStdString(index));
    MakeTable(table, records);
    std::printf("table of %d records written in %.1f s\n", records, qvbench::Seconds(t0));
  }
  qv::TQvDbf dbf("bench");
  dbf.SetDbfFileName(table);
  dbf.SetTableLanguage(qv::tlAnsi);
  dbf.SetShowProgress(false);
  dbf.IndexList().push_back("1," + index + ",NAME");
  t0 = qvbench::Clock::now();
  dbf.Open();
  std::printf("opened (index built when missing) in %.1f s; %d records\n", qvbench::Seconds(t0), dbf.RecordCount());

  qv::db::DataSource source;
  source.SetDataSet(&dbf);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* grid = new qv::TQvGrid(&window);
  layout->addWidget(grid);
  grid->SetDataSource(&source);
  window.resize(1600, 900);
  window.show();
  // Events are processed so the grid lays itself out before its row count is read; the loop below
  // then grows the window by 4 pixels from 300 until 40 rows fit or 3000 is reached.
  QCoreApplication::processEvents();
  // Make the grid exactly 40 rows high.
  for (int h = 300; h < 3000 && grid->DataLink().BufferCount() != 40; h += 4) {
    window.resize(1600, h);
    QCoreApplication::processEvents();
  }
  std::printf("grid: %d rows, %d columns, %dx%d pixels\n", grid->DataLink().BufferCount(),
              grid->Columns().Count(), grid->viewport()->width(), grid->viewport()->height());

  const int paints = 200;
  t0 = qvbench::Clock::now();
  // repaint paints at once instead of scheduling it, so each pass of the loop times a full paint.
  for (int i = 0; i < paints; ++i) grid->viewport()->repaint();
  const double paintMs = qvbench::Seconds(t0) * 1000.0 / paints;

  const int moves = 1000;
  int slowest = 0;
  double worst = 0;
  t0 = qvbench::Clock::now();
  for (int i = 0; i < moves; ++i) {
    // Each move is timed on its own to find the slowest one and its index, beside the total used
    // for the average.
    auto m0 = qvbench::Clock::now();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(grid, &key);
    grid->viewport()->repaint();
    const double ms = qvbench::Seconds(m0) * 1000.0;
    if (ms > worst) {
      worst = ms;
      slowest = i;
    }
  }
  const double moveMs = qvbench::Seconds(t0) * 1000.0 / moves;
  std::printf("paint of the grid: %.3f ms (average of %d)\n", paintMs, paints);
  std::printf("page down with its repaint: %.3f ms (average of %d; slowest %.3f ms, move %d); goal < 16 ms\n",
              moveMs, moves, worst, slowest);
  std::printf("now at record %d: %s\n", dbf.RecNo(), dbf.FieldByName("NAME").AsString().c_str());
  // The grid is detached from the source before the dataset closes.
  grid->SetDataSource(nullptr);
  dbf.Close();
  qv::StopEngine();
  return 0;
}
