// Pieces every benchmark uses: a clock and a check of the engine's error.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

#include "engine/runtime.h"

namespace qvbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of the process so far (user and system), in seconds: on a
// machine shared with other work it shows the work apart from the waiting.
inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Ends the benchmark when the engine recorded an error.
inline void Check(const char* what) {
  if (qv::ErrorCode != 0) {
    std::fprintf(stderr, "%s failed: %s\n", what, qv::ErrorReportText().c_str());
    std::exit(1);
  }
}

}  // namespace qvbench
