// The memo store's blob operations as the dataset layer calls them (kept
// apart: the memo unit's mode names are also the framework's).
#pragma once

#include <cstdint>

namespace qv::memobridge {

// Opens the current work area's blob at `reference` for reading or writing;
// answers the memo's first block (0 on failure or for reading reference 0).
int32_t Open(bool translate, int32_t reference, bool write);
int64_t Read(void* buffer, int64_t count);
int64_t Write(const void* buffer, int64_t count);
int64_t Seek(int64_t offset, int origin);
void Close();

}  // namespace qv::memobridge
