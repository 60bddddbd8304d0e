// Opening and closing index sets: index files into the slots of the current
// work area, checked against the way they are opened; what an index file
// holds without opening it; INDEX ON and REINDEX, which build indexes and
// open them; and the start and end of the index engine.
//
// Index file names may carry option words after the name: UNIQUE (ignored
// when opening), NOCACHE, SOUNDEX and DESCENDING (the last two for KeyMaker
// indexes, which must be opened with the words they were built with). A
// name without an extension gets ".NDX"; a name without a directory is
// taken from the table's directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/index_types.h"

namespace qv {

// Opens one index into a slot (1..16) of the current work area; the index
// opened at position 1 then controls the order. Errors leave the code set.
void SetIndexTo(const std::string& fileName, const KeyMaker& keyMaker, int slot);
void SetIndexToCB(const KeyMaker& keyMaker, const std::string& fileName, int slot);
// Closes all indexes of the work area, then opens a blank-separated list into
// slots 1, 2, 3, ...
void Set_Index_To(const std::string& list);
void CloseIndex(int slot);
void CloseIndexes();
// The files of the indexes open in a work area, slot order.
std::vector<std::string> OpenIndexFiles(int area);
// Closes the work area's indexes, builds one (ndx_build.h) and opens it
// (with its option words) as the controlling index.
void Index_On(const std::string& expression, const std::string& fileName);
void IndexOnCB(const KeyMaker& keyMaker, const std::string& fileName);
// Rebuilds every open index of the current work area from its own
// expression and options, and opens it again in its slot.
void Reindex();

// Fills LastIndexInfo (ndx_state.h), and `info` when given; returns its record count, -1
// when the file could not be read or its stamp is not valid.
int32_t IndexInfo(const std::string& fileName, IndexInfoRecord* info = nullptr);

void IndexInit();
void IndexDone();

// The full name an index file of the current work area would be opened as
// (option words removed, extension and directory added).
std::string IndexFilePath(std::string name);

}  // namespace qv
