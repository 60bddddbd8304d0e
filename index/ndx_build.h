// Building .ndx index files.
//
// MakeIndex reads the table of the current work area once, front to back in
// large chunks, computes every record's key, sorts the (key, record number)
// items and writes the tree bottom-up from completely full nodes:
//
//   records --> items --> sorted in memory ----------------+--> tree fill
//                     \-> sorted runs in a QVP temporary ---/  (k-way merge)
//
// Items that fit the sort budget are sorted in memory; a larger table spills
// sorted runs to one temporary file and merges them. Either way the file is
// the same: leaves of full nodes from block 1 on, each branch written as soon
// as it is full, the root last. Equal keys keep record-number order, and a
// UNIQUE index keeps the lowest record of each key.
//
// Index_On, IndexOnCB and Reindex, which build and open indexes, are with
// the index sets (index_sets.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "index/index_types.h"

namespace qv {

// The core: builds (or overwrites) an index of the current work area's table
// from an expression or, when keyMaker is set, from a KeyMaker. The file name
// may still carry option words. The index is not opened. Failures are
// reported through the error reporter (ErrorCode set).
void MakeIndex(const std::string& fileName, const KeyMaker& keyMaker, const std::string& expression,
               bool unique, bool soundex, bool descending);

// The expression form: takes the option words " UNIQUE", " SOUNDEX",
// " DESCENDING" and " NOCACHE" from the file name (UNIQUE or UniqueDefault
// makes a UNIQUE index; the others do nothing for an expression index).
void MakeIndexExpr(const std::string& fileName, const std::string& expression);
// The KeyMaker form: UNIQUE (or UniqueDefault), SOUNDEX and DESCENDING are
// passed on; NOCACHE does nothing while building.
void MakeIndexCB(const KeyMaker& keyMaker, const std::string& fileName);

// Progress of the next builds: the callback is called exactly `steps` times
// per build, with the step (1 to steps) and the steps in all, unless it
// answers Cancel: the build then stops and fails with code 1103, and
// LastIndexBuildCancelled() says so. 0 steps (or no callback) removes it.
//
// While the callback runs the engine refuses every call into it (code 1103,
// "Engine call refused: ..."); the error state the build had is given back
// when the callback returns. An exception from the callback ends the build
// as a failure and goes on to the caller.
void SetIndexProgress(IndexProgressProc callback, int steps);
// A callback that only steps a bar and never cancels.
void SetIndexProgress(std::function<void()> callback, int steps);
void SetIndexProgress(std::nullptr_t, int steps);
// The last build stopped because its progress callback answered Cancel.
bool LastIndexBuildCancelled();

// ------------------------------------------------------------ tuning --
// Bytes of (key, record) items sorted in memory before the build spills a
// sorted run to the temporary file. Tests lower it to force many runs.
void SetIndexSortBudget(size_t bytes);
size_t IndexSortBudget();
// Sorted runs the last build wrote to its temporary file (0: sorted in
// memory alone).
int LastIndexBuildRuns();

}  // namespace qv
