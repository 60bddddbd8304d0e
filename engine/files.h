// File names (splitting, extensions, full paths), file search with
// wildcards, erasing by pattern, unique temporary names, and the clock and
// calendar as the engine reads them. The work is the platform layer's.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace qv {

struct SplitName {
  std::string dir;   // with a trailing separator when not empty
  std::string name;  // without extension, at most 64 characters
  std::string ext;   // with its dot, at most 4 characters
};
SplitName SplitFileName(const std::string& path);
std::string DefaultExtension(const std::string& path, const std::string& ext);
std::string ForceExtension(const std::string& path, const std::string& ext);
std::string StripExtension(const std::string& path);
bool HasExtension(const std::string& path);
bool HasDirectory(const std::string& path);
std::string ExpandPath(const std::string& path);
bool FileExists(const std::string& path);

// Directory search with "*" and "?" (letter case ignored); the search in
// progress and its last result are the engine's own.
bool FindFirst(const std::string& pattern, SearchRec& rec);
bool FindNext(SearchRec& rec);
void FindClose();
// Erases the files a name or pattern matches; the ones that could not be
// erased are left in the engine's list of files not erased.
void EraseFiles(const std::string& pattern);
int64_t DiskFreeKB(const std::string& path);
std::string UniqueFilename();
uint32_t Ticks();
void Today(int& year, int& month, int& day, int& dayOfWeek);

}  // namespace qv
