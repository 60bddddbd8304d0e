// Records per second for a natural-order scan with SKIP and for Append on a
// table of 1,000,000 records, exclusive and shared, beside a plain pread
// loop over the same file (the physical limit).
//
//   table_bench [records] [folder] [indexed-exclusive|indexed-shared]
//
// The goals for appends with two open indexes are printed beside the
// figures. A third argument runs only those appends (one mode), for
// counting their system calls apart from the rest (strace -c -f).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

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

double Scan(const std::string& path, bool exclusive, int32_t& seen) {
  qv::Select(1);
  qv::USE(path + (exclusive ? " EXCLUSIVE" : ""));
  Check("use");
  auto t0 = Clock::now();
  seen = 0;
  double sum = 0;
  for (qv::GoTop(); !qv::dEOF(); qv::SKIP(1)) {
    ++seen;
    sum += qv::GetNumber(5);
  }
  Check("scan");
  double s = Seconds(t0);
  qv::CloseArea();
  if (sum < 0) std::puts("");
  return seen / s;
}

double PreadLoop(const std::string& path, int32_t& seen) {
  int fd = ::open(path.c_str(), O_RDONLY);
  unsigned char hdr[12];
  if (::pread(fd, hdr, 12, 0) != 12) std::exit(1);
  int32_t count = hdr[4] | (hdr[5] << 8) | (hdr[6] << 16) | (hdr[7] << 24);
  uint16_t hl = hdr[8] | (hdr[9] << 8);
  uint16_t rl = hdr[10] | (hdr[11] << 8);
  std::vector<char> rec(rl);
  auto t0 = Clock::now();
  long sum = 0;
  for (int32_t r = 0; r < count; ++r) {
    if (::pread(fd, rec.data(), rl, hl + static_cast<off_t>(r) * rl) != rl) break;
    sum += rec[0];
    ++seen;
  }
  double s = Seconds(t0);
  ::close(fd);
  if (sum == 42) std::puts("");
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
  if (!only.empty()) {
    if (only != "indexed-exclusive" && only != "indexed-shared") {
      std::fprintf(stderr, "usage: table_bench [records] [folder] [indexed-exclusive|indexed-shared]\n");
      return 2;
    }
    bool exclusive = only == "indexed-exclusive";
    std::string path = exclusive ? ex : sh;
    Create(path);
    double cpu = 0;
    double rate = AppendAll(path, n, exclusive, true, &cpu);
    std::printf("append with two indexes, %s: %10.0f records/s (%d records; %.0f records/s of CPU time)\n",
                exclusive ? "exclusive" : "shared", rate, n, cpu);
    std::remove(path.c_str());
    std::remove((dir + "/bench_name.ndx").c_str());
    std::remove((dir + "/bench_qty.ndx").c_str());
    return 0;
  }
  Create(ex);
  Create(sh);
  std::printf("records: %d\n", n);
  std::printf("append, exclusive:   %12.0f records/s\n", AppendAll(ex, n, true));
  std::printf("append, shared:      %12.0f records/s\n", AppendAll(sh, n, false));
  int32_t seen = 0;
  double pread = PreadLoop(ex, seen);
  std::printf("pread loop:          %12.0f records/s (%d records)\n", pread, seen);
  double scanEx = Scan(ex, true, seen);
  std::printf("SKIP scan, exclusive:%12.0f records/s (%d records, %.0f%% of pread)\n", scanEx, seen,
              100 * scanEx / pread);
  double scanSh = Scan(sh, false, seen);
  std::printf("SKIP scan, shared:   %12.0f records/s (%d records, %.0f%% of pread)\n", scanSh, seen,
              100 * scanSh / pread);
  // Appends with two open indexes.
  int32_t m = n / 5;
  Create(ex);
  Create(sh);
  double cpu = 0;
  double rate = AppendAll(ex, m, true, true, &cpu);
  std::printf("append with two indexes, exclusive: %10.0f records/s (%d records; goal 60000; %.0f/s of CPU time)\n",
              rate, m, cpu);
  rate = AppendAll(sh, m, false, true, &cpu);
  std::printf("append with two indexes, shared:    %10.0f records/s (%d records; goal 30000; %.0f/s of CPU time)\n",
              rate, m, cpu);
  std::remove(ex.c_str());
  std::remove(sh.c_str());
  std::remove((dir + "/bench_name.ndx").c_str());
  std::remove((dir + "/bench_qty.ndx").c_str());
  return 0;
}
