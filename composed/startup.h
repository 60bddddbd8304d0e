// Starting and ending the engine as a whole, and its settings as one value.
//
// The units start in a fixed order: runtime support (locale settings), the
// expression unit and the memo unit (both register their operations in the
// engine's slots), then the index engine, which fills the index hook table.
#pragma once

#include "engine/settings.h"
#include "expr/expr_settings.h"
#include "index/index_types.h"
#include "memo/memo_types.h"

namespace qv {

// Runs once; later calls do nothing.
void StartEngine();
// Closes every work area and the index engine's state.
void StopEngine();

// Every layer's switches and settings: a caller (the dataset layer, a test)
// takes the current value before it changes settings and restores it after.
struct EngineSettings {
  ErrorSettings errors;
  DateSettings dates;
  TableSettings tables;
  ExprSettings expr;
  MemoSettings memo;
  IndexSettings index;
};
EngineSettings CurrentSettings();
void RestoreSettings(const EngineSettings& settings);

}  // namespace qv
