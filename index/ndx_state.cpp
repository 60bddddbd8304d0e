// Definitions of the index engine's process-wide state (see ndx_state.h).
#include "index/ndx_state.h"

#include "engine/state.h"
#include "index/ndx_file.h"

namespace qv {

// Rows are work areas and columns are slots, both counted from 1; row 0 is where IndexArea sends
// any area outside 1..NdxAreas.
IndexControlBlock* IndexSlots[NdxAreas + 1][NdxSlots + 1] = {};
IndexControlBlock* OpenedOrder[NdxAreas + 1][NdxSlots + 1] = {};
int ActiveSlot = 1;

bool IndexFound = false;
bool ExactSearch = false;
bool InsertionMode = false;
int32_t RecordToDelete = 0;

bool NaturalOrder[NdxAreas + 1] = {};
// Areas start in slot 1's order rather than natural order.
int CurrentOrderNo[NdxAreas + 1] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
std::unique_ptr<NodeCache> NodeCaches[NdxAreas + 1];

std::unique_ptr<IndexPath> SharedPath;
uint64_t IndexSerialCounter = 0;

IndexSettings IndexConfig;
IndexBuildOutcome LastIndexBuild;
IndexInfoRecord LastIndexInfo;
bool SyncAllSlots = false;

std::unique_ptr<SemaphoreControl> SemaphoreBlocks[NdxAreas + 2];
int ReadProcCount[NdxAreas + 2] = {};
int LockProcCount[NdxAreas + 2] = {};

bool IndexEngineStarted = false;
std::string KeyTextBuffer;

// Maps the current work area onto a row of the arrays above: any area below 1 or above NdxAreas
// gives 0, so lookups never index past their bounds.
int IndexArea() { return CurrentArea >= 1 && CurrentArea <= NdxAreas ? CurrentArea : 0; }

}  // namespace qv
