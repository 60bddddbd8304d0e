// Records per second for a natural-order scan with SKIP and for Append on a
// table of 1,000,000 records, exclusive and shared, beside a plain pread
// loop over the same file (the physical limit). Every rate is also shown as
// a share of the pread loop of the same run, with the goal beside it where
// there is one; CPU time (user and system) is shown beside wall time.
//
//   table_bench [records] [folder] [indexed-exclusive|indexed-shared]
//
// A third argument runs only the appends with two open indexes (one mode),
// for counting their system calls apart from the rest (strace -c -f).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "bench/bench_support.h"
#include "composed/startup.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"

namespace {

using qvbench::Check;
using qvbench::Clock;
using qvbench::Seconds;
using qvbench::Share;

// One rate: records per second, the share of the pread loop, the goal (a
// share; 0 for none) and the rate per second of CPU time.
void Report(const char* job, double rate, double pread, double goal, double cpu, int32_t n) {
  std::printf("%-36s %10.0f records/s %6.2f%% of pread", job, rate, Share(rate, pread));
  if (goal > 0) std::printf(" (goal >= %.1f%%)", goal);
  std::printf("; %.0f/s of CPU time (%d records)\n", cpu, n);
}

void Create(const std::string& path) {
  qv::DbfControlBlock cb;
  qv::CreateDBF(cb, path,
                {{"CCODE", 'C', 7, 0}, {"SURNAME", 'C', 30, 0}, {"CRISNAME", 'C', 30, 0}, {"DATE_IN", 'D', 8, 0},
                 {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 8, 0}, {"ACTIVE", 'L', 1, 0}});
  Check("create");
}

// Appends n records; with `indexed`, two indexes (a character key and a
// numeric key) are open and follow every append.
double AppendAll(const std::string& path, int32_t n, bool exclusive, bool indexed = false, double* perCpu = nullptr) {
  qv::Select(1);
  qv::USE(path + (exclusive ? " EXCLUSIVE" : ""));
  Check("use");
  if (indexed) {
    std::string dir = qv::SplitFileName(path).dir;
    qv::MakeIndexExpr(dir + "bench_name.ndx", "SURNAME+CRISNAME");
    qv::MakeIndexExpr(dir + "bench_qty.ndx", "QTY");
    Check("index");
    qv::Set_Index_To(dir + "bench_name.ndx " + dir + "bench_qty.ndx");
    Check("set index");
  }
  auto t0 = Clock::now();
  const double c0 = qvbench::CpuSeconds();
  if (!exclusive && !qv::ALock()) {
    std::fprintf(stderr, "no append lock\n");
    std::exit(1);
  }
  static const char* names[] = {"SMITH", "JONES", "MUELLER", "GARCIA", "ROSSI", "DUPONT", "NOWAK", "SILVA"};
  char code[16];
  for (int32_t i = 0; i < n; ++i) {
    qv::ClearRecord();
    std::snprintf(code, sizeof code, "C%d", i % 100000);
    qv::SetString(1, code);
    qv::SetString(2, names[i % 8]);
    qv::SetString(3, names[(i / 8) % 8]);
    qv::SetString(4, "03/15/24");
    qv::SetNumber(5, (i % 10000) / 100.0);
    qv::SetNumber(6, i);
    qv::SetLogical(7, i % 2);
    qv::Append();
  }
  if (!exclusive) qv::Unlock();
  Check("append");
  double s = Seconds(t0);
  if (perCpu) *perCpu = n / (qvbench::CpuSeconds() - c0);
  qv::CloseArea();
  return n / s;
}

double Scan(const std::string& path, bool exclusive, int32_t& seen, double* perCpu) {
  qv::Select(1);
  qv::USE(path + (exclusive ? " EXCLUSIVE" : ""));
  Check("use");
  auto t0 = Clock::now();
  const double c0 = qvbench::CpuSeconds();
  seen = 0;
  double sum = 0;
  for (qv::GoTop(); !qv::dEOF(); qv::SKIP(1)) {
    ++seen;
    sum += qv::GetNumber(5);
  }
  Check("scan");
  double s = Seconds(t0);
  *perCpu = seen / (qvbench::CpuSeconds() - c0);
  qv::CloseArea();
  if (sum < 0) std::puts("");
  return seen / s;
}

}  // namespace

int main(int argc, char** argv) {
  const qvbench::BenchArgs args(
      argc, argv, "usage: table_bench [records] [folder] [indexed-exclusive|indexed-shared]   (defaults: 1000000, /tmp)", 3);
  int32_t n = args.Number(0, 1000000, 1, INT32_MAX, "records");
  std::string dir = args.Folder(1, "/tmp");
  qv::ReportErrors = false;
  qv::StartEngine();
  std::string ex = dir + "/bench_exclusive.dbf";
  std::string sh = dir + "/bench_shared.dbf";
  const std::string only = args.Text(2, "");
  int32_t seen = 0;
  double cpu = 0, preadCpu = 0;
  if (!only.empty()) {
    if (only != "indexed-exclusive" && only != "indexed-shared") {
      std::fprintf(stderr, "usage: table_bench [records] [folder] [indexed-exclusive|indexed-shared]\n");
      return 2;
    }
    bool exclusive = only == "indexed-exclusive";
    std::string path = exclusive ? ex : sh;
    Create(path);
    double rate = AppendAll(path, n, exclusive, true, &cpu);
    double pread = qvbench::PreadLoop(path, seen, &preadCpu);
    std::printf("pread loop: %.0f records/s (%d records)\n", pread, seen);
    Report(exclusive ? "append with two indexes, exclusive:" : "append with two indexes, shared:", rate, pread,
           exclusive ? 6.3 : 3.0, cpu, n);
    std::remove(path.c_str());
    std::remove((dir + "/bench_name.ndx").c_str());
    std::remove((dir + "/bench_qty.ndx").c_str());
    return 0;
  }
  Create(ex);
  Create(sh);
  std::printf("records: %d\n", n);
  double exCpu = 0, shCpu = 0, scanExCpu = 0, scanShCpu = 0;
  const double appendEx = AppendAll(ex, n, true, false, &exCpu);
  const double appendSh = AppendAll(sh, n, false, false, &shCpu);
  const double pread = qvbench::PreadLoop(ex, seen, &preadCpu);
  std::printf("%-36s %10.0f records/s (%d records; %.0f/s of CPU time)\n", "pread loop:", pread, seen, preadCpu);
  Report("append, exclusive:", appendEx, pread, 21.0, exCpu, n);
  Report("append, shared:", appendSh, pread, 0, shCpu, n);
  const double scanEx = Scan(ex, true, seen, &scanExCpu);
  Report("SKIP scan, exclusive:", scanEx, pread, 0, scanExCpu, seen);
  const double scanSh = Scan(sh, false, seen, &scanShCpu);
  Report("SKIP scan, shared:", scanSh, pread, 0, scanShCpu, seen);
  // Appends with two open indexes.
  int32_t m = n / 5;
  Create(ex);
  Create(sh);
  double rate = AppendAll(ex, m, true, true, &cpu);
  Report("append with two indexes, exclusive:", rate, pread, 6.3, cpu, m);
  rate = AppendAll(sh, m, false, true, &cpu);
  Report("append with two indexes, shared:", rate, pread, 3.0, cpu, m);
  std::remove(ex.c_str());
  std::remove(sh.c_str());
  std::remove((dir + "/bench_name.ndx").c_str());
  std::remove((dir + "/bench_qty.ndx").c_str());
  return 0;
}
