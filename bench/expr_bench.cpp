// Evaluations per second of two typical expressions over a table of
// 1,000,000 records, beside the cost of reading the records themselves.
//
//   expr_bench [records] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "bench/bench_support.h"
#include "composed/startup.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/parser.h"

namespace {

using qvbench::Check;
using qvbench::Clock;
using qvbench::Seconds;

// Seconds for one pass over the table, evaluating `h` on each record when
// it is given.
double Pass(qv::ExprHandle* h, long& sink) {
  auto t0 = Clock::now();
  for (qv::GoTop(); !qv::dEOF(); qv::SKIP(1)) {
    if (h) {
      const void* v = qv::Evaluate(h);
      // A character result adds its first byte, and any other result is read as a 32-bit whole
      // number; adding into `sink` keeps every result in use.
      sink += h->type == 'C' ? static_cast<const char*>(v)[0] : *static_cast<const int32_t*>(v);
    }
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const qvbench::BenchArgs args(argc, argv, "usage: expr_bench [records] [folder]   (defaults: 1000000, /tmp)", 2);
  int32_t n = args.Number(0, 1000000, 1, INT32_MAX, "records");
  std::string dir = args.Folder(1, "/tmp");
  qv::ReportErrors = false;
  qv::StartEngine();
  std::string path = dir + "/bench_expr.dbf";
  qv::DbfControlBlock cb;
  qv::CreateDBF(cb, path,
                {{"SURNAME", 'C', 30, 0}, {"CRISNAME", 'C', 30, 0}, {"DATE_IN", 'D', 8, 0}, {"AMOUNT", 'N', 12, 2}});
  Check("create");
  qv::USE(path + " EXCLUSIVE");
  Check("use");
  // SURNAME cycles through the eight names record by record, and CRISNAME moves on every eight
  // records, so the 64 pairs repeat.
  static const char* names[] = {"Smith", "Jones", "Mueller", "Garcia", "Rossi", "Dupont", "Nowak", "Silva"};
  char date[16];
  for (int32_t i = 0; i < n; ++i) {
    qv::ClearRecord();
    qv::SetString(1, names[i % 8]);
    qv::SetString(2, names[(i / 8) % 8]);
    // Month, day and year each cycle with a different period; for i = 13 the date is "02/14/25".
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", i % 12 + 1, i % 28 + 1, 20 + i % 8);
    qv::SetString(3, date);
    qv::SetNumber(4, (i % 20000) / 100.0);
    qv::Append();
  }
  Check("append");
  long sink = 0;
  // A pass with no expression is the bare cost of walking the table, and each expression's time is
  // its own pass minus this one. With read at 0.2 s and both at 0.5 s over 1,000,000 records, that
  // gives 3,333,333 evaluations/s, 300 ns each, 150% of the read.
  double read = Pass(nullptr, sink);
  std::printf("records: %d\n", n);
  std::printf("read only:                      %8.1f ns/record\n", read * 1e9 / n);
  for (const char* text : {"UPPER(SURNAME)+CRISNAME", "DTOS(DATE_IN) > \"20240101\" .AND. AMOUNT > 100"}) {
    qv::ExprHandle* h = qv::AssignExpr(text);
    Check("compile");
    double both = Pass(h, sink);
    double eval = both - read;
    std::printf("%-48s %12.0f evaluations/s (%.1f ns each, %.0f%% of the record read)\n", text, n / eval,
                eval * 1e9 / n, 100 * eval / read);
    qv::FreeExpr(h);
  }
  qv::CloseAllAreas();
  // The table file is removed only after every area is closed.
  std::remove(path.c_str());
  // The exit status depends on `sink`, so the sums made in the passes count toward the result.
  return sink == 42 ? 1 : 0;
}
