// The evaluator: runs the postfix program of a compiled expression.
//
// Operands are pushed in source order and every operation pops its
// operands (the last first) and pushes its result. All operands are always
// evaluated: .AND., .OR. and IIF do not short-circuit. Errors are reported
// through the engine's reporter; when it returns, the run goes on to the
// end of the program with a neutral value in place of the failed one.
#include "expr/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/dates.h"
#include "engine/hooks.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/expr_state.h"
#include "expr/machine.h"

namespace qv {

using namespace expr;

namespace {

// ---------------------------------------------------------- field fetch --

struct MemoSink {
  char* out;
  uint32_t room;  // characters that still fit
  uint32_t len;
};

bool AppendMemoLine(void* context, const char* line, size_t length) {
  auto* sink = static_cast<MemoSink*>(context);
  const size_t n = std::min<size_t>(length, sink->room - sink->len);
  std::memcpy(sink->out + sink->len, line, n);
  sink->len += static_cast<uint32_t>(n);
  return sink->len < sink->room;
}

// The memo block number stored in a memo field (right-aligned digits).
int32_t MemoReference(const char* p, uint32_t n) {
  uint32_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  int64_t v = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(v);
}

// Reads a memo into the pool at the top: the lines joined without their
// line ends, up to one byte before the end of the pool.
void PushMemo(Machine& m, int area, int32_t reference) {
  if (m.top >= m.poolSize) {
    m.PushTextSpace(1);  // reports the overflow
    return;
  }
  Slot& s = m.st[++m.sp];
  s.off = m.top;
  MemoSink sink{m.pool + s.off, m.poolSize - s.off - 1, 0};
  if (reference != 0 && sink.room > 0) {  // blob streams give negative references
    if (MemoSlots.ReadLines) {
      // The memo unit reads memos of the current work area.
      struct AreaGuard {
        uint8_t saved = CurrentArea;
        ~AreaGuard() { CurrentArea = saved; }
      } guard;
      CurrentArea = static_cast<uint8_t>(area);
      MemoSlots.ReadLines(reference, AppendMemoLine, &sink);
    } else if (MemoSlots.ReadText) {
      std::string& text = MemoScratch;
      text.clear();
      if (MemoSlots.ReadText(area, reference, text, sink.room + 2 * 1024))
        for (char c : text) {
          if (c == '\r' || c == '\n') continue;
          if (sink.len >= sink.room) break;
          sink.out[sink.len++] = c;
        }
    }
  }
  s.len = sink.len;
  m.pool[s.off + s.len] = '\0';
  m.top = s.off + s.len + 1;
}

// The field's bytes in the record buffer, or nullptr when the record is not
// readable (no records) or the table the expression was compiled against is
// gone (reported).
const char* FieldData(const FieldRef& f) {
  WorkArea* wa = f.area >= 1 && f.area <= WorkAreaSlots ? WorkAreas[f.area] : nullptr;
  if (!wa || f.released || wa->serial != f.serial) {
    SetError(215, "No database in use [Evaluate]  WorkArea = " + std::to_string(f.area));
    return nullptr;
  }
  if (wa->table.recordCount > 0 && static_cast<size_t>(f.offset) + f.length <= wa->table.recordBuffer.size())
    return wa->table.recordBuffer.data() + f.offset;
  return nullptr;
}

// DTOS of a date field: a stored text of eight digits that is a valid date
// is copied as it is; anything else goes through the day number.
void FieldDtos(Machine& m, const ExprHandle& h, const Instr& ins) {
  const FieldRef& f = h.fields[ins.index];
  const char* data = FieldData(f);
  char* p = m.PushTextSpace(8);
  if (!p) return;
  if (data && PlainStoredDate(data, f.length)) std::memcpy(p, data, 8);
  else WriteStoredDate(data ? StoredDate(data, f.length) : 0.0, p);
}

void FetchField(Machine& m, const ExprHandle& h, const Instr& ins) {
  const FieldRef& f = h.fields[ins.index];
  const char* data = FieldData(f);

  switch (f.type) {
    case 'C': {
      char* p = m.PushTextSpace(f.length);
      if (!p) return;
      if (data) {
        const void* nul = std::memchr(data, '\0', f.length);
        const uint32_t n = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - data) : f.length;
        std::memcpy(p, data, n);
        if (n < f.length) m.SetTopLength(n);
      } else {
        std::memset(p, ' ', f.length);
      }
      return;
    }
    case 'N': m.PushNum(data ? FieldNumber(data, f.length) : 0.0); return;
    case 'D': m.PushNum(data ? StoredDate(data, f.length) : 0.0); return;
    case 'L': {
      const char c = data && f.length > 0 ? data[0] : ' ';
      m.PushLogical(c == 'Y' || c == 'y' || c == 'T' || c == 't');
      return;
    }
    default:  // M
      PushMemo(m, f.area, data ? MemoReference(data, f.length) : 0);
      return;
  }
}

// -------------------------------------------------------------- texts --

int CompareText(const char* a, uint32_t la, const char* b, uint32_t lb) {
  const int c = std::memcmp(a, b, std::min(la, lb));
  if (c != 0) return c;
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Pops two texts and compares them byte by byte (unsigned).
int PopCompare(Machine& m) {
  const Slot r = m.PopText();
  const Slot l = m.PopText();
  return CompareText(m.Text(l), l.len, m.Text(r), r.len);
}

bool Identical(const char* a, uint32_t la, const char* b, uint32_t lb) {
  return la == lb && std::memcmp(a, b, la) == 0;
}

// C + C: the right text joined to the left one where it lies.
void Concat(Machine& m) {
  const Slot r = m.PopText();
  Slot& l = m.Top();
  const uint32_t n = std::min(r.len, MaxText - l.len);
  std::memmove(m.pool + l.off + l.len, m.pool + r.off, n);
  m.SetTopLength(l.len + n);
}

// C - C: the left text's trailing blanks move to the end of the result.
void ConcatTrim(Machine& m) {
  const Slot r = m.PopText();
  Slot& l = m.Top();
  uint32_t kept = l.len;
  while (kept > 0 && m.pool[l.off + kept - 1] == ' ') --kept;
  const uint32_t blanks = l.len - kept;
  char buf[MaxText + 1];
  const uint32_t n = std::min(r.len, MaxText - kept);
  std::memcpy(buf, m.pool + r.off, n);
  const uint32_t b = std::min(blanks, MaxText - kept - n);
  std::memcpy(m.pool + l.off + kept, buf, n);
  std::memset(m.pool + l.off + kept + n, ' ', b);
  m.SetTopLength(kept + n + b);
}

void DivideByZero() { SetError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]"); }

}  // namespace

// ------------------------------------------------------------- Evaluate --

const void* Evaluate(ExprHandle* h) {
  if (!h) return nullptr;
  Machine m{h->pool.data(), h->poolSize, 0, h->stack.data(), -1};
  const char* constants = h->constants.data();
  for (const Instr* ip = h->program.data();; ++ip) {
    switch (ip->op) {
      case opEnd:
        return h->result;
      case opPush:
        if (ip->type == tagN) m.PushNum(ip->num);
        else if (ip->type == tagL) m.PushLogical(ip->logical != 0);
        else m.PushText(constants + ip->index, ip->length);
        break;
      case tkFieldC: case tkFieldN: case tkFieldL: case tkFieldD: case tkFieldM:
      case tkAFieldC: case tkAFieldN: case tkAFieldL: case tkAFieldD: case tkAFieldM:
        FetchField(m, *h, *ip);
        break;
      case opFieldDtos:
        FieldDtos(m, *h, *ip);
        break;

      // ---- numbers and dates ----
      case opAddN: case opAddND: case opAddDN: {
        const double r = m.PopNum();
        m.Top().num += r;
        break;
      }
      case opSubN: case opSubDN: case opSubDD: {
        const double r = m.PopNum();
        m.Top().num -= r;
        break;
      }
      case opMul: {
        const double r = m.PopNum();
        m.Top().num *= r;
        break;
      }
      case opDiv: {
        const double r = m.PopNum();
        if (r == 0.0) {
          DivideByZero();
          m.Top().num = 1E250;
        } else {
          m.Top().num /= r;
        }
        break;
      }
      case opPow: {
        const double r = m.PopNum();
        // pow handles a negative base with an integral exponent; a negative
        // base with a fraction has no real value and gives 0.
        const double v = std::pow(m.Top().num, r);
        m.Top().num = std::isnan(v) ? 0.0 : v;
        break;
      }
      case opNeg:
        m.Top().num = -m.Top().num;
        break;

      // ---- comparisons ----
      case opEqN: case opEqD: {
        const double r = m.PopNum(), l = m.PopNum();
        m.PushLogical(l == r);
        break;
      }
      case opNeN: case opNeD: {
        const double r = m.PopNum(), l = m.PopNum();
        m.PushLogical(l != r);
        break;
      }
      case opGtN: case opGtD: {
        const double r = m.PopNum(), l = m.PopNum();
        m.PushLogical(l > r);
        break;
      }
      case opLtN: case opLtD: {
        const double r = m.PopNum(), l = m.PopNum();
        m.PushLogical(l < r);
        break;
      }
      case opLeN: case opLeD: {
        const double r = m.PopNum(), l = m.PopNum();
        m.PushLogical(l <= r);
        break;
      }
      case opGeN: case opGeD: {
        const double r = m.PopNum(), l = m.PopNum();
        m.PushLogical(l >= r);
        break;
      }
      case opEqL: {
        const int32_t r = m.PopLogical(), l = m.PopLogical();
        m.PushLogical((l != 0) == (r != 0));
        break;
      }
      case opNeL: {
        const int32_t r = m.PopLogical(), l = m.PopLogical();
        m.PushLogical((l != 0) != (r != 0));
        break;
      }
      case opEqC: {
        // The left text begins with a non-empty right text.
        const Slot r = m.PopText(), l = m.PopText();
        m.PushLogical(r.len > 0 && l.len >= r.len && std::memcmp(m.Text(l), m.Text(r), r.len) == 0);
        break;
      }
      case opEqEqC: {
        const Slot r = m.PopText(), l = m.PopText();
        m.PushLogical(Identical(m.Text(l), l.len, m.Text(r), r.len));
        break;
      }
      case opNeC: {
        const Slot r = m.PopText(), l = m.PopText();
        m.PushLogical(!Identical(m.Text(l), l.len, m.Text(r), r.len));
        break;
      }
      case opContains: {
        const Slot r = m.PopText(), l = m.PopText();
        const std::string_view hay(m.Text(r), r.len), needle(m.Text(l), l.len);
        m.PushLogical(l.len > 0 && hay.find(needle) != std::string_view::npos);
        break;
      }
      case opGtC: m.PushLogical(PopCompare(m) > 0); break;
      case opLtC: m.PushLogical(PopCompare(m) < 0); break;
      case opLeC: m.PushLogical(PopCompare(m) <= 0); break;
      case opGeC: m.PushLogical(PopCompare(m) >= 0); break;

      // ---- texts ----
      case opConcat: Concat(m); break;
      case opConcatTrim: ConcatTrim(m); break;

      // ---- logic ----
      case opOr: {
        const int32_t r = m.PopLogical(), l = m.PopLogical();
        m.PushLogical(l != 0 || r != 0);
        break;
      }
      case opAnd: {
        const int32_t r = m.PopLogical(), l = m.PopLogical();
        m.PushLogical(l != 0 && r != 0);
        break;
      }
      case opNot:
        m.Top().logical = m.Top().logical ? 0 : 1;
        break;

      default:
        CallFunction(m, *ip);
        break;
    }
  }
}

bool EvaluateLogical(ExprHandle* handle) {
  const void* r = Evaluate(handle);
  if (!r) return false;
  if (handle->type == 'L') return *static_cast<const int32_t*>(r) != 0;
  return *static_cast<const unsigned char*>(r) != 0;
}

double EvaluateNumber(ExprHandle* handle) {
  const void* r = Evaluate(handle);
  if (!r || (handle->type != 'N' && handle->type != 'D')) return 0.0;
  return *static_cast<const double*>(r);
}

std::string_view EvaluateText(ExprHandle* handle) {
  const void* r = Evaluate(handle);
  if (!r || (handle->type != 'C' && handle->type != 'M')) return {};
  return std::string_view(static_cast<const char*>(r), handle->stack[0].len);
}

const void* EvaluateKey() { return Evaluate(CurrentKeyExpr); }

}  // namespace qv
