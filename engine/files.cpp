// File names (splitting, extensions), file search with wildcards, erasing
// by pattern, temporary names, and the clock and calendar the engine reads.
#include "engine/files.h"

#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/strings.h"

namespace qv {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Scans back from the end for the last '/', '\\' or ':' and answers the index just past it, so
// "c:data\x.dbf" gives 7 and a bare "x.dbf" gives 0.
size_t NameStart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1]) || path[i - 1] == ':') return i;
  return 0;
}

// Position of the extension's dot, or npos.
size_t ExtensionDot(const std::string& path) {
  size_t start = NameStart(path);
  size_t dot = path.rfind('.');
  // A dot before the name's start belongs to a directory, so "old.dir/file" has no extension.
  if (dot == std::string::npos || dot < start) return std::string::npos;
  return dot;
}

// A run of '*' is collapsed, then the rest of the pattern is tried at each later position of the
// name; '?' takes any one character but never the end of the name.
bool WildMatch(const char* pat, const char* s) {
  // Letter case is ignored, as on the system the engine was made for.
  while (*pat) {
    if (*pat == '*') {
      while (*pat == '*') ++pat;
      if (!*pat) return true;
      for (; *s; ++s)
        if (WildMatch(pat, s)) return true;
      return WildMatch(pat, s);
    }
    if (!*s) return false;
    if (*pat != '?' && platform::UpperChar(static_cast<uint8_t>(*pat)) !=
                           platform::UpperChar(static_cast<uint8_t>(*s)))
      return false;
    ++pat;
    ++s;
  }
  // The pattern is used up, so the match holds only if the name is too: "A?" fails on "ABC".
  return *s == 0;
}

}  // namespace

SplitName SplitFileName(const std::string& path) {
  SplitName r;
  size_t start = NameStart(path);
  r.dir = path.substr(0, start);
  if (!r.dir.empty() && !IsSeparator(r.dir.back()) && r.dir.back() != ':') r.dir += '/';
  size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) {
    r.name = path.substr(start);
  } else {
    r.name = path.substr(start, dot - start);
    r.ext = path.substr(dot);
  }
  // Overlong parts are cut, not rejected: "report.html" yields the extension ".htm".
  if (r.name.size() > 64) r.name.resize(64);
  if (r.ext.size() > 4) r.ext.resize(4);
  return r;
}

bool HasExtension(const std::string& path) { return ExtensionDot(path) != std::string::npos; }

bool HasDirectory(const std::string& path) { return NameStart(path) > 0; }

namespace {

// An extension the engine adds follows the letter case of the name it is
// added to, so that "clients" gets ".dbf" and "CLIENTS" ".DBF".
std::string ExtensionInCaseOf(const std::string& name, const std::string& ext) {
  // One lowercase ASCII letter anywhere in the name is enough for a lowercase extension, so
  // "Clients" gets ".dbf".
  for (char c : name)
    if (c >= 'a' && c <= 'z') return Lower(ext);
  return ext;
}

}  // namespace

std::string DefaultExtension(const std::string& path, const std::string& ext) {
  if (HasExtension(path)) return path;
  size_t start = NameStart(path);
  // Trailing blanks of the name are dropped and the extension is cut to three letters, so
  // "data/clients  " with "DBF" gives "data/clients.dbf".
  std::string name = TrimRight(path.substr(start));
  return path.substr(0, start) + name + "." + ExtensionInCaseOf(name, ext.substr(0, 3));
}

std::string ForceExtension(const std::string& path, const std::string& ext) {
  // The case is judged on the whole name, old extension included, and the new extension is not
  // cut: "Report.TXT" with "BAK" gives "Report.bak".
  return StripExtension(path) + "." + ExtensionInCaseOf(path.substr(NameStart(path)), ext);
}

std::string StripExtension(const std::string& path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string ExpandPath(const std::string& path) { return platform::ExpandPath(path); }

bool FileExists(const std::string& path) { return platform::FileExists(path); }

namespace {

// Advances the engine-wide search over the entries FindFirst listed, skipping names the pattern
// rejects. A match that cannot be opened is still answered with size 0 unless it is a directory,
// which is skipped. Each hit is also kept in LastSearch.
bool SearchStep(SearchRec& rec) {
  FileSearchState& search = FileSearch;
  if (!search.open) return false;
  while (search.next < search.entries.size()) {
    const platform::DirEntry& e = search.entries[search.next++];
    const std::string& name = e.name;
    if (!WildMatch(search.pattern.c_str(), name.c_str())) continue;
    std::string full = search.dir + name;
    platform::FileHandle h;
    uint64_t size = 0;
    if (platform::OpenFile(full, OpenReadOnly, h) == 0) {
      platform::FileSize(h, size);
      platform::CloseFile(h);
    } else if (e.directory) {
      continue;
    }
    rec.name = name;
    rec.size = size;
    LastSearch = rec;
    return true;
  }
  return false;
}

}  // namespace

bool FindFirst(const std::string& pattern, SearchRec& rec) {
  // The search state is shared, so a new search ends any search in progress.
  FindClose();
  SplitName sp = SplitFileName(ExpandPath(pattern));
  FileSearch.dir = sp.dir;
  FileSearch.pattern = sp.name + sp.ext;
  // When the directory cannot be read the search stays closed and every step answers false.
  FileSearch.open = platform::ReadDirectory(sp.dir, FileSearch.entries) == 0;
  FileSearch.next = 0;
  return SearchStep(rec);
}

bool FindNext(SearchRec& rec) { return SearchStep(rec); }

void FindClose() {
  FileSearch.open = false;
  FileSearch.entries.clear();
  FileSearch.next = 0;
}

void EraseFiles(const std::string& pattern) {
  ClearErrorCode();
  FilesNotErased.clear();
  // Without '*' or '?' anywhere in the path, one delete is tried and its platform code becomes the
  // error.
  if (pattern.find_first_of("*?") == std::string::npos) {
    int rc = platform::DeleteFile(platform::ResolvePath(pattern));
    if (rc != 0) SetError(static_cast<uint16_t>(rc), "Error erasing " + pattern);
    return;
  }
  std::string full = ExpandPath(pattern);
  SplitName sp = SplitFileName(full);
  std::vector<std::string> matches;
  SearchRec rec;
  // FindFirst ends any search a caller had running. The full match list is gathered and the search
  // closed before any file is deleted.
  for (bool ok = FindFirst(full, rec); ok; ok = FindNext(rec)) matches.push_back(rec.name);
  FindClose();
  int failed = 0;
  for (const std::string& name : matches) {
    if (platform::DeleteFile(sp.dir + name) != 0) {
      ++failed;
      FilesNotErased.push_back(sp.dir + name);
    }
  }
  // Every failed name is kept in FilesNotErased, and one error with code 5 carries the count.
  if (failed > 0)
    SetError(5, "Could not erase " + std::to_string(failed) + " files like " + pattern);
}

int64_t DiskFreeKB(const std::string& path) { return platform::DiskFreeKB(path); }

std::string UniqueFilename() {
  std::string path;
  int rc = platform::TempFileName(path);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Error requesting unique file name [UniqueFilename]");
    // On failure an empty name is answered and the platform code is recorded.
    return "";
  }
  return path;
}

uint32_t Ticks() { return platform::Ticks(); }

void Today(int& year, int& month, int& day, int& dayOfWeek) {
  platform::LocalDate(year, month, day, dayOfWeek);
}

}  // namespace qv
