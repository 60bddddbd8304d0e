// Pieces every benchmark uses: a clock and a check of the engine's error.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/runtime.h"

namespace qvbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Ends the benchmark when the engine recorded an error.
inline void Check(const char* what) {
  if (qv::ErrorCode != 0) {
    std::fprintf(stderr, "%s failed: %s\n", what, qv::ErrorReportText().c_str());
    std::exit(1);
  }
}

}  // namespace qvbench
