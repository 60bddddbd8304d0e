// Helpers shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// A fresh scratch folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // A file in the folder, spelt with the system's separator.
#ifdef _WIN32
  std::string file(const std::string& name) const { return path_ + "\\" + name; }
#else
  std::string file(const std::string& name) const { return path_ + "/" + name; }
#endif

 private:
  std::string path_;
};

// Switches immediate reporting off for a test and restores the engine's
// error switches and halt afterwards; a halt inside the test fails it.
class EngineErrors {
 public:
  EngineErrors();
  ~EngineErrors();
  EngineErrors(const EngineErrors&) = delete;
  EngineErrors& operator=(const EngineErrors&) = delete;
  // The pending report text, taken.
  std::string take();

 private:
  bool report_, raise_;
  void* halt_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
uint64_t FileLength(const std::string& path);

// Runs a command through /bin/sh; returns the exit status, stdout in `out`
// (and stderr in `err` when given).
int RunCommand(const std::string& cmd, std::string* out = nullptr, std::string* err = nullptr);
// The path of the qvdb tool under test (from the QVDB environment variable;
// on Windows without it, qvdb.exe beside the test program).
std::string QvdbPath();
// Debian's python3 (the dbf and dbfread packages belong to it).
std::string SystemPython();
std::string ShellQuote(const std::string& s);

}  // namespace qvtest
