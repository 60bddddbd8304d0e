// What the files of TQvDataSet share: cutting a text to a length, telling a blank date text,
// the record count as far as this program knows it, and detaching a work area's relation for
// an internal move.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/dates.h"
#include "engine/settings.h"
#include "engine/strings.h"
#include "engine/workarea.h"

namespace qv::dataset_parts {

inline std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

inline bool SameDateText(const std::string& a, const std::string& b) {
  return TrimRight(a) == TrimRight(b);
}

inline bool IsBlankDateText(const std::string& text) {
  return SameDateText(text, BlankDateText()) || SameDateText(text, BlankDatePicture()) ||
         AllTrim(text).empty();
}

// The table's record count as far as this program knows it. Under a shared
// open the count only grows (others append), so a known count above 0 or
// at least a given record number needs no look at the file's size.
inline int32_t KnownCount() {
  const WorkArea* wa = CurrentWorkArea();
  return wa ? wa->table.recordCount : 0;
}

inline bool HasRecords() { return KnownCount() > 0 || RecCount() > 0; }

// Takes the work area's relation procedure out for an internal move and
// puts it back afterwards, also when the move fails.
class RelationDetach {
 public:
  explicit RelationDetach(bool allowed) {
    if (allowed) return;
    wa_ = CurrentWorkArea();
    if (!wa_ || !wa_->relation) {
      wa_ = nullptr;
      return;
    }
    area_ = CurrentArea;
    saved_ = std::move(wa_->relation);
    wa_->relation = nullptr;
  }
  ~RelationDetach() {
    if (wa_ && WorkAreaAt(area_) == wa_ && !wa_->relation) wa_->relation = std::move(saved_);
  }
  RelationDetach(const RelationDetach&) = delete;
  RelationDetach& operator=(const RelationDetach&) = delete;

 private:
  WorkArea* wa_ = nullptr;
  uint8_t area_ = 0;
  std::function<void()> saved_;
};

}  // namespace qv::dataset_parts
