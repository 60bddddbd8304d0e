// Starting and ending the engine as a whole.
//
// The units start in a fixed order: runtime support (locale settings), the
// expression unit and the memo unit (both register their operations in the
// engine's slots), then the index engine, which fills the index hook table.
#pragma once

namespace qv {

// Runs once; later calls do nothing.
void StartEngine();
// Closes every work area and the index engine's state.
void StopEngine();

}  // namespace qv
