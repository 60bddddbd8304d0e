// The whole text of a memo cell, read by the block number in the row's buffer (as the cell's
// first line is): for a control that shows a memo whole without moving the record.
#include <cstring>

#include "dataset/memo_bridge.h"
#include "dataset/qv_dataset.h"

namespace qv {

std::string TQvDataSet::MemoText(int fieldNo, size_t limit) const {
  const char* buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  const int off = FieldOffset(fieldNo);
  if (!buffer || off < 0 || workArea_ == 0 || fieldNo < 1 || static_cast<size_t>(fieldNo) > plan_.size() ||
      plan_[static_cast<size_t>(fieldNo - 1)].type != 'M') {
    return {};
  }
  int32_t block;
  std::memcpy(&block, buffer + off, 4);
  return memobridge::WholeText(workArea_, block, limit);
}

}  // namespace qv
