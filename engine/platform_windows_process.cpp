// Other programs on Windows: CreateProcessW with two anonymous pipes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "engine/platform_process.h"

namespace qv::platform {

namespace {

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, returns the length needed, and
// the second fills a string of exactly that size. Empty input returns early, before the size
// query.
std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Converts UTF-16 back to UTF-8 with the same pair of calls: one to learn the size, one to fill.
std::string Narrow(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// One argument as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An argument with no blank, tab, newline, vertical tab or quote is added as it is. An empty
  // argument is still quoted, so the child reads it back as "" instead of losing it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  // Backslashes are counted rather than copied until the next character shows what follows them.
  // Before a quote, each is doubled and one more escapes the quote, so a\"b becomes "a\\\"b".
  // Before any other character they are kept as they are.
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += ch;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// StartedProgram carries handles as intptr_t, with -1 meaning none.
HANDLE H(intptr_t v) { return reinterpret_cast<HANDLE>(v); }

// After closing, the slot is set to -1, so a second call closes nothing.
void CloseIf(intptr_t& v) {
  if (v != -1) CloseHandle(H(v));
  v = -1;
}

}  // namespace

std::string OwnProgramPath() {
  std::wstring buf(32768, L'\0');
  // A null module gives the path of the running executable. The buffer is then cut to the returned
  // count before it is converted to UTF-8.
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return Narrow(buf);
}

bool StartProgram(const std::vector<std::string>& arguments, StartedProgram& program, bool errorsToOutput) {
  if (arguments.empty()) return false;
  // bInheritHandle TRUE makes all four pipe ends inheritable at first; the two kept by this
  // process are excluded below.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE toChildRead, toChildWrite, fromChildRead, fromChildWrite;
  if (!CreatePipe(&toChildRead, &toChildWrite, &sa, 0)) return false;
  if (!CreatePipe(&fromChildRead, &fromChildWrite, &sa, 0)) {
    CloseHandle(toChildRead);
    CloseHandle(toChildWrite);
    return false;
  }
  // Only the program's ends are inherited.
  SetHandleInformation(toChildWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromChildRead, HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  // Every argument, the program path included, is quoted into one command line. arguments[0] is
  // also passed as the application name, so CreateProcessW does not use the search path to find
  // it.
  for (const std::string& a : arguments) AppendQuoted(line, Wide(a));
  std::wstring application = Wide(arguments[0]);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = toChildRead;
  si.hStdOutput = fromChildWrite;
  // When errorsToOutput is false, the child gets this process's own standard error handle.
  si.hStdError = errorsToOutput ? fromChildWrite : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The child's ends are closed here whether or not the start succeeded. Reading the output pipe
  // can only end once the child holds the last write end.
  CloseHandle(toChildRead);
  CloseHandle(fromChildWrite);
  if (!ok) {
    CloseHandle(toChildWrite);
    CloseHandle(fromChildRead);
    return false;
  }
  // Only the process handle is kept, for waiting and killing; the thread handle is not needed.
  CloseHandle(pi.hThread);
  program.process = reinterpret_cast<intptr_t>(pi.hProcess);
  program.input = reinterpret_cast<intptr_t>(toChildWrite);
  program.output = reinterpret_cast<intptr_t>(fromChildRead);
  return true;
}

bool SendToProgram(StartedProgram& program, char c) {
  DWORD written = 0;
  // Sends one byte per call. It is false once input has been closed or when the write fails.
  return program.input != -1 && WriteFile(H(program.input), &c, 1, &written, nullptr) && written == 1;
}

bool ReceiveFromProgram(StartedProgram& program, char& c, int timeoutMs) {
  if (program.output == -1) return false;
  // Anonymous pipes have no time-out of their own: look, then read what is there.
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    DWORD available = 0;
    // PeekNamedPipe reports the bytes waiting without blocking. It fails once the pipe is broken,
    // for example when the program has exited and everything has been read.
    if (!PeekNamedPipe(H(program.output), nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) {
      DWORD got = 0;
      // ReadFile runs only when data are known to be waiting, so it does not block.
      return ReadFile(H(program.output), &c, 1, &got, nullptr) && got == 1;
    }
    // With a timeout of 0, the pipe is checked once; otherwise it is polled every 5 ms until the
    // deadline.
    if (GetTickCount64() >= until) return false;
    Sleep(5);
  }
}

// Closing input gives the program end of file on its standard input.
void CloseProgramInput(StartedProgram& program) { CloseIf(program.input); }

void KillProgram(StartedProgram& program) {
  // Exit code 137. The handles stay open, so WaitProgram can still collect the code and close
  // them.
  if (program.process != -1) TerminateProcess(H(program.process), 137);
}

bool WaitProgram(StartedProgram& program, int timeoutMs, int& exitCode) {
  if (program.process == -1) return false;
  // Returns false while the program is still running and leaves every handle open for another try.
  // A timeout of -1 becomes INFINITE.
  if (WaitForSingleObject(H(program.process), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(H(program.process), &code);
  exitCode = static_cast<int>(code);
  // All three handles are closed and set to -1 only after a successful wait, so later calls on
  // this program return false.
  CloseIf(program.input);
  CloseIf(program.output);
  CloseIf(program.process);
  return true;
}

bool ReadStandardInputByte(char& c) {
  DWORD got = 0;
  // A blocking read of one byte from this process's own standard input; false at end of input or
  // on failure.
  return ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1;
}

bool WriteStandardOutputByte(char c) {
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A pipe keeps nothing back: the byte is there for the reader at once.
  return WriteFile(out, &c, 1, &written, nullptr) && written == 1;
}

}  // namespace qv::platform
