// Inside the platform layer: the state of the test faults (ArmFault,
// SetFileSizeLimit) that each system's file routines consult.
#pragma once

#include <cstdint>

#include "engine/platform.h"

namespace qv::platform {

struct FaultState {
  bool armed = false;  // any of the below in force
  bool opArmed = false;
  FaultOp op = FaultOp::Write;
  long nth = 0;
  long seen = 0;
  int err = 0;
  bool sticky = false;
  bool fired = false;
  uint64_t sizeLimit = 0;
};

FaultState& Faults();

// The errno value an operation of the kind is to fail with, 0 for none.
int InjectSlow(FaultOp op);

inline int Injected(FaultOp op) {
  if (!Faults().armed) [[likely]]
    return 0;
  return InjectSlow(op);
}

}  // namespace qv::platform
