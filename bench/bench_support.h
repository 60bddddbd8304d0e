// Pieces every benchmark uses: a clock and a check of the engine's error.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

// Records per second of a plain pread loop over a .dbf file, one record
// per call (the physical limit the engine's rates are measured against);
// `cpuRate` gets the same per second of CPU time.
inline double PreadLoop(const std::string& path, int32_t& seen, double* cpuRate = nullptr) {
  seen = 0;
  int fd = ::open(path.c_str(), O_RDONLY);
  unsigned char hdr[12];
  if (fd < 0 || ::pread(fd, hdr, 12, 0) != 12) std::exit(1);
  uint16_t hl = static_cast<uint16_t>(hdr[8] | (hdr[9] << 8));
  uint16_t rl = static_cast<uint16_t>(hdr[10] | (hdr[11] << 8));
  // The records the file holds (the header's count is written on close).
  const off_t size = ::lseek(fd, 0, SEEK_END);
  int32_t count = rl > 0 && size > hl ? static_cast<int32_t>((size - hl) / rl) : 0;
  std::vector<char> rec(rl);
  auto t0 = Clock::now();
  const double c0 = CpuSeconds();
  long sum = 0;
  for (int32_t r = 0; r < count; ++r) {
    if (::pread(fd, rec.data(), rl, hl + static_cast<off_t>(r) * rl) != rl) break;
    sum += rec[0];
    ++seen;
  }
  double s = Seconds(t0);
  if (cpuRate) *cpuRate = seen / (CpuSeconds() - c0);
  ::close(fd);
  if (sum == 42) std::puts("");
  return seen / s;
}

// A rate as a share of the pread loop, in percent.
inline double Share(double rate, double pread) { return pread > 0 ? 100.0 * rate / pread : 0.0; }

}  // namespace qvbench
