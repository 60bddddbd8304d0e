// Process-wide state of the expression unit, in one place.
//
// Like the rest of the engine the unit is single-threaded: one compilation
// or evaluation runs at a time. The compiler keeps no state between calls
// (each compilation has its own scanner and parser); what lives here is the
// unit's settings, the list of live handles, the index engine's current key
// expression and the evaluator's reusable scratch. Only the engine's own
// layers include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expr/expr_settings.h"

namespace qv {

struct ExprHandle;

// --------------------------------------------------------------- settings --
// ExprSettings: expr/expr_settings.h.

// ------------------------------------------------------------- key slot --
// The expression whose value EvaluateKey gives: the index engine sets it to
// an index's compiled key before it asks for that index's key.
extern ExprHandle* CurrentKeyExpr;

namespace expr {

// Every handle AssignExpr made and FreeExpr has not released yet.
extern std::vector<ExprHandle*> LiveHandles;

// Case tables filled once from the platform's ANSI case mapping.
extern uint8_t UpperMap[256];
extern uint8_t LowerMap[256];
extern bool CaseMapsReady;
void PrepareCaseMaps();

// Reused buffer for memo texts read whole (no allocation per record once it
// has grown).
extern std::string MemoScratch;

}  // namespace expr
}  // namespace qv
