// Blob streams: a memo read or written as a stream of bytes, one open blob
// per work area (its descriptor is the memo unit's own).
//
// Blobs are stored in the headed memo form in files of either kind, so they
// may hold any bytes. With translation on, text is converted between the
// ANSI and OEM code pages, unless the first piece read or written holds a
// NUL byte: such a blob is binary and is never converted.
#pragma once

#include <cstdint>

#include "memo/memo_types.h"

namespace qv {

// Opens the descriptor of the current work area on the memo at
// |reference|, for reading (bmRead) or writing (bmWrite). A write may name
// the size it will have (expectedSize > 0); otherwise the blob goes to the
// end of the file and may grow without limit. Answers the memo's first
// block, negated for a file of the dBASE III kind, or 0 on failure (and for
// reading reference 0, which gives an empty blob). A write holds the memo
// file lock until the descriptor is destroyed.
int32_t CreateBlobDescriptor(bool translate, int32_t reference, uint8_t mode, int64_t expectedSize = -1);
// Bytes read (0 on an error or at the end).
int64_t ReadBlobStream(void* buffer, int64_t count);
// Bytes written. The caller's buffer is left as it was.
int64_t WriteBlobStream(const void* buffer, int64_t count);
// Origin 0 from the start, 1 from the current position, 2 from the end;
// answers the new position (never negative).
int64_t SeekBlobStream(int64_t offset, int origin);
void DestroyBlobDescriptor();
// The same for a given work area (when its memo file closes).
void DestroyBlobDescriptorOf(int area);

}  // namespace qv
