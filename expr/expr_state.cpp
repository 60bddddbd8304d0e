// Definitions of the expression unit's process-wide state (see expr_state.h).
#include "expr/expr_state.h"

#include "engine/platform.h"

namespace qv {

ExprSettings ExprConfig;

ExprHandle* CurrentKeyExpr = nullptr;

namespace expr {

std::vector<ExprHandle*> LiveHandles;

uint8_t UpperMap[256];
uint8_t LowerMap[256];
bool CaseMapsReady = false;

void PrepareCaseMaps() {
  if (CaseMapsReady) return;
  for (int c = 0; c < 256; ++c) {
    UpperMap[c] = platform::UpperChar(static_cast<uint8_t>(c));
    LowerMap[c] = platform::LowerChar(static_cast<uint8_t>(c));
  }
  CaseMapsReady = true;
}

std::string MemoScratch;

}  // namespace expr
}  // namespace qv
