// Definitions of the memo store's state (see memo_state.h).
#include "memo/memo_state.h"

namespace qv {

MemoFileRecord MemoFiles[WorkAreaSlots + 1];

std::vector<MemoLine> MemoLines;
size_t MemoLineCapacity = 1024;
bool MemoWordWrap = false;
int MemoWrapWidth = 78;

size_t MemoLineLimit() {
  if (MemoWordWrap && MemoWrapWidth > 0) return static_cast<size_t>(MemoWrapWidth) + 1;
  return 254;
}

BlobDescriptor BlobDescriptors[WorkAreaSlots + 1];

}  // namespace qv
