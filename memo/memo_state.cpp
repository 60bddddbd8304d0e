// Definitions of the memo store's state (see memo_state.h).
#include "memo/memo_state.h"

namespace qv {

MemoFileRecord MemoFiles[WorkAreaSlots + 1];

std::vector<MemoLine> MemoLines;
MemoSettings MemoConfig;

size_t MemoLineLimit() {
  if (MemoWordWrap && MemoWrapWidth > 0) return static_cast<size_t>(MemoWrapWidth) + 1;
  return 254;
}

BlobDescriptor BlobDescriptors[WorkAreaSlots + 1];

}  // namespace qv
