// The expression evaluator: runs a compiled expression (expr/parser.h)
// against the current records of the open work areas.
//
// Evaluate leaves one value of the expression's type where the handle's
// result pointer points and returns that pointer: for C and M a
// NUL-terminated text, for N and D a double (a date is a day number, 0 the
// blank date), for L a 32-bit integer 0 or 1. The value stays valid until
// the next evaluation of the same handle. After the first run nothing is
// allocated: the work stack and the pool were sized by the compiler.
#pragma once

#include <string>
#include <string_view>

#include "expr/parser.h"

namespace qv {

// Runs the expression; nullptr for no handle.
const void* Evaluate(ExprHandle* handle);

// Typed conveniences over Evaluate.
// A logical result; a result of another type reads as its first byte
// (non-zero is true), as a WHILE test always read it. False for no handle.
bool EvaluateLogical(ExprHandle* handle);
// A numeric or date result; 0 for other types and for no handle.
double EvaluateNumber(ExprHandle* handle);
// A character or memo result (valid until the next evaluation); empty for
// other types and for no handle.
std::string_view EvaluateText(ExprHandle* handle);

// The SOUNDEX code of a text, `length` characters (SoundexLength) into
// out; also the key of a SOUNDEX index.
void SoundexCode(const char* text, size_t n, int length, char* out);

// The index engine's key evaluator: evaluates the current key expression
// (CurrentKeyExpr, expr/expr_state.h); nullptr when none is set.
const void* EvaluateKey();

}  // namespace qv
