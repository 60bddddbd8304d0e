// The dBASE expression compiler (QVParser).
//
// AssignExpr scans an expression text, binds its field names to the fields
// of the open work areas, parses it, checks the type of every operator and
// function argument, and emits a postfix program that Evaluate
// (expr/evaluator.h) runs against the current records. Index keys, WHILE
// ranges and filters are compiled here.
//
// Example: with a table open whose fields are SURNAME C(20) and AMOUNT N(12,2)
//   ExprHandle* h = AssignExpr("UPPER(SURNAME)");  // type 'C', width 20
//   const char* key = static_cast<const char*>(Evaluate(h));
//   FreeExpr(h);                                   // h is nullptr now
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expr/program.h"

namespace qv {

// A compiled expression. The caller reads source, type, width and decimals;
// the rest belongs to the compiler and the evaluator.
struct ExprHandle {
  ExprHandle() = default;
  ExprHandle(const ExprHandle&) = delete;  // the result points into it
  ExprHandle& operator=(const ExprHandle&) = delete;

  std::string source;       // the expression text as given
  char type = 0;            // result type letter: C N L D M
  uint16_t width = 0;       // result width in characters (0 = not known)
  uint8_t decimals = 0;     // decimal places of a numeric result
  const void* result = nullptr;  // where Evaluate leaves the value

  // ---- compiled form (expression unit only) ----
  std::vector<expr::Instr> program;    // ends with opEnd
  std::string constants;               // texts of the string literals
  std::vector<expr::FieldRef> fields;  // fields the program reads
  std::vector<expr::Slot> stack;       // work stack, sized at compile time
  std::vector<char> pool;              // working pool (+1 byte, always NUL)
  uint32_t poolSize = 0;
};

// Compiles an expression; nullptr after reporting the error (code 351 for
// syntax and type errors, with an excerpt of the text).
ExprHandle* AssignExpr(const std::string& text);

// Releases a handle and sets the reference to nullptr. nullptr, and a
// handle that is not live, are ignored.
void FreeExpr(ExprHandle*& handle);

// Registers the unit in the engine's expression slots (ExprSlots) and sets
// the parser-linked switch. Safe to call more than once.
void InitExpressionUnit();

// Marks every live expression that reads fields of a work area as bound to
// a closed table: its fields then read blank (and report code 215).
void ReleaseAreaExprs(int area);

// True when the handle is one of the live handles.
bool IsLiveExpr(const ExprHandle* handle);

}  // namespace qv
