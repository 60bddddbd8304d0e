// Other programs: started with arguments, talked with through a pair of pipes
// on their standard input and output, waited for or ended at once. Tests use
// it to run a second program on the same files (posix_spawn on Linux,
// CreateProcessW on Windows); the engine itself never starts one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {

struct StartedProgram {
  intptr_t process = -1;   // pid, or the process handle
  intptr_t input = -1;     // our end of its standard input
  intptr_t output = -1;    // our end of its standard output
};

// This program's own file, to start it again.
std::string OwnProgramPath();

// Starts arguments[0] with the rest as its arguments; its standard error is
// ours, or with `errorsToOutput` goes where its standard output goes. False
// when it could not be started.
bool StartProgram(const std::vector<std::string>& arguments, StartedProgram& program, bool errorsToOutput = false);
// One byte to its standard input; false when it has gone.
bool SendToProgram(StartedProgram& program, char c);
// One byte from its standard output within timeoutMs: true with the byte,
// false when nothing came in time or the program closed its output.
bool ReceiveFromProgram(StartedProgram& program, char& c, int timeoutMs);
// Closes our end of its standard input (it reads end of file).
void CloseProgramInput(StartedProgram& program);
// Ends it at once, as a crash or the task manager would.
void KillProgram(StartedProgram& program);
// Waits up to timeoutMs for it to end: true with its exit code (128 +
// signal, or 137 for a program ended by KillProgram), false when it still
// runs. Once it has ended its handles are released.
bool WaitProgram(StartedProgram& program, int timeoutMs, int& exitCode);

// The side of the started program: one byte from our standard input (false at
// end of file) and one to our standard output (written at once).
bool ReadStandardInputByte(char& c);
bool WriteStandardOutputByte(char c);

}  // namespace qv::platform
