// The memo store's blob operations as the dataset layer calls them (kept
// apart: the memo unit's mode names are also the framework's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::memobridge {

// Opens the current work area's blob at `reference` for reading or writing;
// answers the memo's first block (0 on failure or for reading reference 0).
int32_t Open(bool translate, int32_t reference, bool write);
int64_t Read(void* buffer, int64_t count);
int64_t Write(const void* buffer, int64_t count);
int64_t Seek(int64_t offset, int origin);
void Close();

// The start of the memo at `reference` in work area `area` as one line of
// the engine's ANSI text: up to its first line end, tabs and other control
// characters as blanks, at most `limit` characters. Empty for reference 0,
// for an area without a memo file and for a memo that cannot be read. Reads
// by the reference alone: the area's record, blob stream, line buffer and
// error state stay as they were.
std::string FirstLine(int area, int32_t reference, size_t limit) noexcept;
// The whole memo the same way, at most `limit` bytes of it: its lines joined by LF (the memo's
// hard and soft line ends alike), tabs kept, other control characters as blanks.
std::string WholeText(int area, int32_t reference, size_t limit) noexcept;

}  // namespace qv::memobridge
