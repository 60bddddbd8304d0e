// The test programs' main: the tests, or one child role when the program was
// started again as a second program (support/child_program.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/child_program.h"

int main(int argc, char** argv) {
  int status = 0;
  if (qvtest::ChildProgram::RunIfAsked(argc, argv, status)) {
    // As a crashed program would leave things: no clean-up of the engine's state.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
