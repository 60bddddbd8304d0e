// Process-wide state of the index engine, in one place.
//
// Like the table engine, the index engine is single-threaded: its slots,
// positions and switches are shared by every call. Slot 1 of a work area
// always holds the controlling index; the opened-order table remembers which
// index was opened at each position so that the order can be changed and
// changed back. Only the engine's own layers include it; callers see
// index/index_types.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/platform.h"
#include "index/index_types.h"

namespace qv {

struct IndexControlBlock;  // index/ndx_file.h
struct IndexPath;
struct NodeCache;

// ---------------------------------------------------------------- slots --
// IndexSlots[area][slot], areas 1..34, slots 1..16; nullptr when empty.
// The slots own their control blocks.
extern IndexControlBlock* IndexSlots[NdxAreas + 1][NdxSlots + 1];
// OpenedOrder[area][n]: the index opened at position n (not owned).
extern IndexControlBlock* OpenedOrder[NdxAreas + 1][NdxSlots + 1];
// The slot the routines work on; 1 except while keys of other slots are
// being maintained. Every public routine leaves it at 1.
extern int ActiveSlot;

// ------------------------------------------------------------- searches --
// IndexFound: index/index_types.h.
extern bool ExactSearch;   // Find compares whole keys (FindExact)
// On only inside an insertion's key search: a key above a leaf's last key
// stays at the end of that leaf.
extern bool InsertionMode;
// The record whose entry a key deletion removes.
extern int32_t RecordToDelete;

// ------------------------------------------------------- per work area --
extern bool NaturalOrder[NdxAreas + 1];     // Set_Order_To(0)
extern int CurrentOrderNo[NdxAreas + 1];    // 1..16
extern std::unique_ptr<NodeCache> NodeCaches[NdxAreas + 1];

// ------------------------------------------------------- descent path --
// One path for the engine, allocated with the first controlling index.
extern std::unique_ptr<IndexPath> SharedPath;
// Serials of control blocks (identities of open indexes).
extern uint64_t IndexSerialCounter;

// ------------------------------------------------------------ settings --
// IndexSettings: index/index_types.h.

// What the last index build did: the sorted runs it wrote to its temporary
// file (0: sorted in memory alone), and whether its progress callback
// cancelled it.
struct IndexBuildOutcome {
  int runs = 0;
  bool cancelled = false;
};
extern IndexBuildOutcome LastIndexBuild;
// What IndexInfo read last.
extern IndexInfoRecord LastIndexInfo;
// True while SyncIndex handles every open slot (index upkeep asks for it).
extern bool SyncAllSlots;

// ------------------------------------------------------- semaphores --
// The semaphore file of a shared table's indexes as one work area uses it
// (see semaphore.h). Created by the first LOGIN, freed by LOGOUT.
struct SemaphoreControl {
  platform::FileHandle file = platform::InvalidHandle;
  std::string fileName;
  // The 4-byte record as last read or written: users, readers, update
  // counter (16 bits, little-endian).
  uint8_t record[4] = {};
  uint16_t lastSeenCounter = 0;  // update counter last seen by this program
  bool regionLocked = false;     // this program holds the semaphore region
  bool readFlag = false;         // this program counts among the readers
  int readNesting = 0;
  int writeNesting = 0;
};
// Per work area (1..35; only 1..34 may use semaphores).
extern std::unique_ptr<SemaphoreControl> SemaphoreBlocks[NdxAreas + 2];
// Outer counters of the read and write semaphore procedures.
extern int ReadProcCount[NdxAreas + 2];
extern int LockProcCount[NdxAreas + 2];

// ------------------------------------------------------------ lifecycle --
extern bool IndexEngineStarted;
extern std::string KeyTextBuffer;       // text of HookKeyText results

// The current work area number when it has index slots, else 0.
int IndexArea();

}  // namespace qv
