// The dataset layer's cost over the engine: a table of 1,000,000 records
// with two indexes opened through TQvDbf, moves by one row and by a page of
// 20 rows in index order through a 20-row buffer window, and a 30-row WHILE
// range set and walked after a Find; each beside the engine's own SKIP for
// the same moves.
//
//   dataset_bench [records] [folder]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "bench/bench_support.h"
#include "composed/startup.h"
#include "dataset/qv_dbf.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_search.h"

namespace {

using qvbench::Check;
using qvbench::Clock;
using qvbench::Seconds;

// Groups of 30 records share a client code, as a client's matters do.
void Fill(const std::string& path, int32_t n) {
  qv::Select(1);
  qv::USE(path + " EXCLUSIVE");
  Check("use");
  char code[16], name[16];
  for (int32_t i = 0; i < n; ++i) {
    qv::ClearRecord();
    std::snprintf(code, sizeof code, "C%06d", (i / 30) % 1000000);
    std::snprintf(name, sizeof name, "N%07d", (i * 7919) % n);
    qv::SetString(1, code);
    qv::SetString(2, name);
    qv::SetString(3, "03/15/24");
    qv::SetNumber(4, i % 10000 / 100.0);
    qv::Append();
  }
  Check("append");
  qv::MakeIndexExpr("bench_ds_code.ndx", "CCODE");
  qv::MakeIndexExpr("bench_ds_name.ndx", "SURNAME");
  Check("index");
  qv::CloseArea();
}

class Window : public qv::db::DataLink {};

double PerOp(Clock::time_point t0, int ops) { return Seconds(t0) / ops * 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const qvbench::BenchArgs args(argc, argv, "usage: dataset_bench [records] [folder]   (defaults: 1000000, /tmp)", 2);
  const int32_t n = args.Number(0, 1000000, 1, INT32_MAX, "records");
  const std::string dir = args.Folder(1, "/tmp");
  qv::ReportErrors = false;
  qv::StartEngine();
  const std::string path = dir + "/bench_dataset.dbf";
  qv::TQvDbf ds("matters");
  ds.BeginLoading();
  ds.SetDbfFileName(path);
  ds.DbfFields() = {"ccode, C, 7, 0", "surname, C, 20, 0", "joined, D, 8, 0", "fee, N, 10, 2"};
  ds.IndexList() = {"1," + dir + "/bench_ds_code.ndx,CCODE", "2," + dir + "/bench_ds_name.ndx,SURNAME"};
  ds.EndLoading();
  {
    // The table and its indexes are made first, so that the open finds them.
    qv::DbfControlBlock cb;
    qv::CreateDBF(cb, path, {{"CCODE", 'C', 7, 0}, {"SURNAME", 'C', 20, 0}, {"JOINED", 'D', 8, 0}, {"FEE", 'N', 10, 2}});
    Check("create");
    Fill(path, n);
  }
  std::printf("records: %d, two indexes, window of 20 rows\n", n);

  auto t0 = Clock::now();
  ds.Open();
  std::printf("open (indexes present):        %10.2f ms\n", Seconds(t0) * 1e3);
  qv::db::DataSource source;
  source.SetDataSet(&ds);
  Window window;
  window.SetDataSource(&source);
  window.SetBufferCount(20);

  // Moves by one row through the whole window and beyond.
  const int moves = 200000;
  ds.First();
  t0 = Clock::now();
  for (int i = 0; i < moves; ++i) ds.Next();
  const double dsOne = PerOp(t0, moves);
  ds.SelectArea("bench");
  qv::GoTop();
  t0 = Clock::now();
  for (int i = 0; i < moves; ++i) qv::SKIP(1);
  const double engOne = PerOp(t0, moves);
  std::printf("move by 1:    dataset %8.2f us, engine SKIP(1)  %8.2f us (%+.0f%%)\n", dsOne, engOne,
              100 * (dsOne - engOne) / engOne);

  const int pages = 10000;
  ds.First();
  t0 = Clock::now();
  for (int i = 0; i < pages; ++i) ds.MoveBy(20);
  const double dsPage = PerOp(t0, pages);
  ds.SelectArea("bench");
  qv::GoTop();
  t0 = Clock::now();
  for (int i = 0; i < pages; ++i)
    for (int k = 0; k < 20; ++k) qv::SKIP(1);
  const double engPage = PerOp(t0, pages);
  std::printf("move by 20:   dataset %8.2f us, engine 20 SKIPs  %8.2f us (%+.0f%%)\n", dsPage, engPage,
              100 * (dsPage - engPage) / engPage);

  // A client's 30 matters: Find, set the range, walk it.
  const int ranges = 2000;
  char code[16];
  t0 = Clock::now();
  int walked = 0;
  for (int i = 0; i < ranges; ++i) {
    std::snprintf(code, sizeof code, "C%06d", (i * 37) % (n / 30));
    // As a relation procedure does it: controls disabled, one resync at the end.
    ds.DisableControls();
    const bool found = ds.Find(code);
    if (found) ds.SetWhileTo(std::string("ccode=\"") + code + "\"");
    ds.EnableControls();
    if (!found) continue;
    for (ds.First(); !ds.Eof(); ds.Next()) ++walked;
  }
  const double dsRange = PerOp(t0, ranges);
  ds.SetWhileTo("");
  ds.SelectArea("bench");
  t0 = Clock::now();
  int engWalked = 0;
  for (int i = 0; i < ranges; ++i) {
    std::snprintf(code, sizeof code, "C%06d", (i * 37) % (n / 30));
    if (!qv::Find(code)) continue;
    qv::Set_While_To(std::string("ccode=\"") + code + "\"");
    for (; !qv::dEOF(); qv::SKIP(1)) ++engWalked;
    qv::Set_While_To("");
  }
  const double engRange = PerOp(t0, ranges);
  std::printf("30-row range: dataset %8.2f us, engine Find+SKIP %8.2f us (%+.0f%%; %d / %d rows)\n", dsRange,
              engRange, 100 * (dsRange - engRange) / engRange, walked, engWalked);
  window.SetDataSource(nullptr);
  ds.Close();
  return 0;
}
