#include "composed/startup.h"

#include "engine/runtime.h"
#include "engine/workarea.h"
#include "expr/parser.h"
#include "index/index_sets.h"
#include "memo/memo.h"

namespace qv {

namespace {
bool g_started = false;
}

void StartEngine() {
  if (g_started) return;
  g_started = true;
  StartupLocale();
  InitExpressionUnit();
  InitMemoUnit();
  IndexInit();
}

EngineSettings CurrentSettings() {
  return EngineSettings{ErrorConfig, DateConfig, TableConfig, ExprConfig, MemoConfig, IndexConfig};
}

void RestoreSettings(const EngineSettings& settings) {
  ErrorConfig = settings.errors;
  DateConfig = settings.dates;
  TableConfig = settings.tables;
  ExprConfig = settings.expr;
  MemoConfig = settings.memo;
  IndexConfig = settings.index;
}

void StopEngine() {
  if (!g_started) return;
  try {
    // Areas 34 and 35 are never selected by callers, but close them too.
    for (int area : {34, 35}) {
      if (WorkAreaAt(area)) {
        CurrentArea = static_cast<uint8_t>(area);
        CloseArea();
      }
    }
    CloseAllAreas();
  } catch (const EQuorvanError&) {
    // An error on the way ends the clean-up at once.
  }
  IndexDone();
  g_started = false;
}

}  // namespace qv
