#include "dataset/memo_bridge.h"

#include <cstdlib>

#include "memo/blob.h"

namespace qv::memobridge {

int32_t Open(bool translate, int32_t reference, bool write) {
  const int32_t block = CreateBlobDescriptor(translate, reference, write ? bmWrite : bmRead);
  // A file of the dBASE III kind answers its blocks negated.
  return block < 0 ? -block : block;
}

int64_t Read(void* buffer, int64_t count) { return ReadBlobStream(buffer, count); }
int64_t Write(const void* buffer, int64_t count) { return WriteBlobStream(buffer, count); }
int64_t Seek(int64_t offset, int origin) { return SeekBlobStream(offset, origin); }
void Close() { DestroyBlobDescriptor(); }

}  // namespace qv::memobridge
