// The parts of the platform layer that are the same on every system: test
// faults and the mapping of C library error numbers to the engine's codes.
#include "engine/platform_faults.h"

#include <cerrno>

namespace qv::platform {

// A single state for the whole process, made on its first use.
FaultState& Faults() {
  static FaultState state;
  return state;
}

// Counts only operations of the armed kind. With nth 3, the third fails; with sticky set as well,
// the third and every later one fail.
[[gnu::noinline]] int InjectSlow(FaultOp op) {
  FaultState& f = Faults();
  if (!f.opArmed || f.op != op) return 0;
  ++f.seen;
  if (f.seen == f.nth || (f.sticky && f.seen > f.nth)) {
    f.fired = true;
    return f.err;
  }
  return 0;
}

void ArmFault(FaultOp op, long nth, int err, bool sticky) {
  FaultState& f = Faults();
  // An nth of 0 or less arms no operation, but `armed` stays true while a size limit is in force.
  f.opArmed = nth > 0;
  f.op = op;
  f.nth = nth;
  f.seen = 0;
  f.err = err;
  f.sticky = sticky;
  f.fired = false;
  f.armed = f.opArmed || f.sizeLimit > 0;
}

void SetFileSizeLimit(uint64_t bytes) {
  FaultState& f = Faults();
  f.sizeLimit = bytes;
  f.fired = false;
  f.armed = f.opArmed || f.sizeLimit > 0;
}

// Resets everything, the size limit included.
void DisarmFaults() { Faults() = FaultState(); }

bool FaultFired() { return Faults().fired; }

// Any errno value not listed here maps to 31, like EIO.
int MapErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 87;
    case EROFS: return 19;
#ifdef ETXTBSY
    case ETXTBSY:
#endif
    case EBUSY: return 32;
    case EAGAIN:
    case EDEADLK: return 33;
    case EEXIST: return 80;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return 112;
    case EIO: return 31;
    case EXDEV: return 17;
    default: return 31;
  }
}

}  // namespace qv::platform
