// The memo unit's registration: its operations in the engine's memo slots.
#include "memo/memo.h"

#include <string>

#include "engine/hooks.h"

namespace qv {

// ------------------------------------------------------- registration --
void InitMemoUnit() {
  MemoSlots.linked = true;
  MemoSlots.Open = OpenMemoFile;
  MemoSlots.Close = CloseMemoFile;
  MemoSlots.ReadLines = ReadMemoLines;
  MemoSlots.ReadText = [](int area, int32_t reference, std::string& text, size_t limit) {
    return ReadMemoTextOf(area, reference, text, limit);
  };
  MemoSlots.Create = CreateMemoFile;
  MemoSlots.WriteText = WriteMemoText;
  MemoSlots.ReplaceText = ReplaceMemoText;
  MemoSlots.CopyFrom = AppendFromCopyTo;
  MemoSlots.Pack = PackMemoFile;
}

}  // namespace qv
