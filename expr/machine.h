// The evaluator's machine: the work stack and the working pool of one
// evaluation, with the push and pop operations every operation uses.
//
// Internal to the expression unit. Character values are stacked in the
// pool: a push copies the text to the pool top, a pop moves the top back to
// the start of the popped text, so the text left at the end of a run is at
// the pool base. No text is longer than MaxText characters.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/runtime.h"
#include "expr/program.h"

namespace qv {
struct ExprHandle;
}

namespace qv::expr {

constexpr uint32_t MaxText = 255;

struct Machine {
  char* pool;         // poolSize + 1 bytes; the last is always NUL
  uint32_t poolSize;
  uint32_t top;       // first free byte of the pool
  Slot* st;           // work stack, sized by the compiler
  int sp;             // top entry, -1 when empty

  Slot& Top() { return st[sp]; }
  double PopNum() { return st[sp--].num; }
  int32_t PopLogical() { return st[sp--].logical; }
  // Pops a text; its bytes stay readable until the next push.
  Slot PopText() {
    const Slot s = st[sp--];
    top = s.off;
    return s;
  }
  const char* Text(const Slot& s) const { return pool + s.off; }
  char* Text(const Slot& s) { return pool + s.off; }

  void PushNum(double v) { st[++sp].num = v; }
  void PushLogical(bool v) { st[++sp].logical = v ? 1 : 0; }

  // Pushes a text entry of n characters (at most MaxText) at the pool top
  // and returns where its characters go (the NUL is written). On a full
  // pool it reports the overflow, pushes an empty text and answers nullptr.
  char* PushTextSpace(uint32_t n) {
    char* p = Reserve(n);
    if (p) p[st[sp].len] = '\0';
    return p;
  }
  // Pushes a copy of a text (which may lie in the pool above the top).
  void PushText(const char* text, uint32_t n) {
    if (char* p = Reserve(n)) {
      n = st[sp].len;
      std::memmove(p, text, n);
      p[n] = '\0';
    }
  }
  // Pushes the entry of a text of n characters without writing anything
  // but, on a full pool, the empty text.
  char* Reserve(uint32_t n) {
    if (n > MaxText) n = MaxText;
    Slot& s = st[++sp];
    s.off = top;
    if (top + n + 1 > poolSize) {
      s.len = 0;
      pool[top] = '\0';  // top <= poolSize: the spare byte at the end
      SetError(354, "Working pool overflow [PARSER/Allocate]");
      return nullptr;
    }
    s.len = n;
    top += n + 1;
    return pool + s.off;
  }
  // Shortens the top text in place.
  void SetTopLength(uint32_t n) {
    Slot& s = st[sp];
    s.len = n;
    pool[s.off + n] = '\0';
    top = s.off + n + 1;
  }
};

// Truncation toward zero into an integer, clamped (NaN gives 0).
inline int64_t TruncToInt64(double x) {
  if (!(x == x)) return 0;
  if (x >= 9.2e18) return INT64_C(9200000000000000000);
  if (x <= -9.2e18) return -INT64_C(9200000000000000000);
  return static_cast<int64_t>(x);
}
// Counts and positions: truncated and clamped to +-1e9.
inline int32_t TruncToCount(double x) {
  if (!(x == x)) return 0;
  if (x >= 1e9) return 1000000000;
  if (x <= -1e9) return -1000000000;
  return static_cast<int32_t>(x);
}

// The function library (functions.cpp): runs the function of instruction
// `ins` on the machine's stack.
void CallFunction(Machine& m, const Instr& ins);

// Helpers the evaluator and the tests share.
// STR(value, width, decimals) into out (at least 256 bytes); the length.
uint32_t FormatStr(double value, int32_t width, int32_t decimals, char* out);
// VAL of a text.
double ValueOfText(const char* text, uint32_t n);
// ROUND(value, digits): cut toward zero.
double CutDecimals(double value, double digits);
// DTOS into out (8 bytes).
void WriteStoredDate(double day, char* out);
// True for a stored date of eight digits that is a real day.
bool PlainStoredDate(const char* p, uint32_t n);
// A stored date (8 bytes YYYYMMDD) to a day number.
double StoredDate(const char* p, uint32_t n);
// A numeric field's text to a number.
double FieldNumber(const char* p, uint32_t n);

}  // namespace qv::expr
