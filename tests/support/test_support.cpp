/*
 * Builds the helpers the tests share: a scratch folder made under the system's temporary area and
 * deleted with everything in it on destruction, a guard that silences the engine's error reporting
 * and turns an engine halt into a test failure, whole-file byte reads and writes, and a way to run
 * a command and collect its output and exit status. On Windows the file helpers go through the
 * engine's platform layer and a command's standard error is not captured. Elsewhere standard
 * streams and a POSIX shell do the work.
 */
#include "support/test_support.h"

#include "engine/platform_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifdef _WIN32
#include <random>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"

namespace qvtest {

ScratchDir::ScratchDir() {
#ifdef _WIN32
  // Up to 100 random names are tried. create_directory answers false when the name already exists,
  // so only a folder made by this call is taken, and after 100 clashes the constructor throws.
  std::random_device rd;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path p = base / ("qvtest-" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      path_ = p.string();
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
#else
  // TMPDIR is used only when it is set and non-empty, else /tmp. mkdtemp replaces the six X's in
  // place, so the template is copied into a writable buffer that ends in a NUL.
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
#endif
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {
// Records a failure and then throws, so control leaves the engine at the halt instead of returning
// into code that expected the program to stop.
void FailingHalt(const std::string& text, int status) {
  ADD_FAILURE() << "engine halted with status " << status << ": " << text;
  throw qv::EQuorvanError(text);
}
}  // namespace

// Saves the switches and the halt handler, then clears the error state, so each test starts with
// code 0 and no pending message. The handler is held as a void pointer and cast back to HaltProc
// in the destructor.
EngineErrors::EngineErrors()
    : report_(qv::ReportErrors), raise_(qv::RaiseErrors), halt_(reinterpret_cast<void*>(qv::HaltHandler)) {
  qv::ReportErrors = false;
  qv::RaiseErrors = false;
  qv::ErrorHalted = false;
  qv::HaltHandler = FailingHalt;
  qv::ErrorCode = 0;
  qv::TakeErrorMessage();
}

EngineErrors::~EngineErrors() {
  qv::ReportErrors = report_;
  qv::RaiseErrors = raise_;
  qv::HaltHandler = reinterpret_cast<qv::HaltProc>(halt_);
  qv::ErrorHalted = false;
  qv::ErrorCode = 0;
  qv::TakeErrorMessage();
}

std::string EngineErrors::take() { return qv::ErrorReportText(); }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
#ifdef _WIN32
  // Windows lets no second handle read a file the engine holds for sole
  // use; the platform layer reads it through the engine's own.
  std::vector<uint8_t> bytes;
  qv::platform::ReadWholeFile(path, bytes);
  return bytes;
#endif
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
#ifdef _WIN32
  qv::platform::WriteWholeFile(path, bytes);
  return;
#endif
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint64_t FileLength(const std::string& path) {
  std::error_code ec;
  // A missing or unreadable file reports length 0, the same as an empty one.
  auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

std::string ShellQuote(const std::string& s) {
  // Wraps the text in single quotes for a POSIX shell. Each quote inside closes the quoted run,
  // adds an escaped quote and reopens the run, so it's becomes 'it'\''s'.
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

#ifdef _WIN32
int RunCommand(const std::string& cmd, std::string* out, std::string* err) {
  // Through the system's command interpreter; standard error stays apart.
  FILE* p = _popen(cmd.c_str(), "rb");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // The raw _pclose status is returned without being decoded.
  int status = _pclose(p);
  if (out) *out = text;
  if (err) err->clear();
  return status;
}
#else
int RunCommand(const std::string& cmd, std::string* out, std::string* err) {
  std::string errFile;
  std::string full = cmd;
  if (err) {
    // Standard error goes to a temporary file named by mkstemp. The descriptor is closed at once
    // because only the name is needed for the redirection, and the file is read back and removed
    // after the command ends.
    char tmpl[] = "/tmp/qvtest-err-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    errFile = tmpl;
    full += " 2>" + ShellQuote(errFile);
  }
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  if (err) {
    std::ifstream in(errFile, std::ios::binary);
    err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
  }
  // A command ended by a signal reports -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

std::string QvdbPath() {
  // The QVDB environment variable wins on every platform.
  const char* p = std::getenv("QVDB");
  if (p) return p;
#ifdef _WIN32
  // The cross build puts qvdb.exe beside the test programs.
  std::string own = qv::platform::OwnProgramPath();
  // find_last_of answers npos when the path has no separator, and npos + 1 wraps to 0, giving
  // plain qvdb.exe. For C:\t\run.exe it gives C:\t\qvdb.exe.
  return own.substr(0, own.find_last_of("\\/") + 1) + "qvdb.exe";
#else
  return "qvdb";
#endif
}

std::string SystemPython() { return "/usr/bin/python3"; }

}  // namespace qvtest
