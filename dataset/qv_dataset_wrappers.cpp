// TQvDataSet, its engine-wrapper role: the s_ wrappers (s_Skip, s_Go, s_GoTopWhile and the
// others), each of which makes the dataset's work area current before its engine call (moving,
// where it must, with the work area's relation detached: qv_dataset_parts.h).
#include "dataset/qv_dataset.h"

#include "engine/fields.h"
#include "engine/relations.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "qv_dataset_parts.h"

using namespace qv::db;

namespace qv {

using namespace dataset_parts;

// ------------------------------------------------------------ wrappers --

void TQvDataSet::s_ClearRecord() {
  // Every wrapper selects the dataset's area first, since engine calls act on the current area.
  SelectArea("s_ClearRecord");
  ClearRecord();
}

void TQvDataSet::s_Skip(int32_t n) {
  if (s_IsEmpty()) return;
  SelectArea("s_Skip");
  // The relation is detached for the move unless relationAllowed_ is set, which happens only
  // inside s_UpdateCursorPos.
  RelationDetach detach(relationAllowed_);
  SKIP(n);
}

void TQvDataSet::s_Go(int32_t n) {
  SelectArea("s_Go");
  // Nothing moves when the cursor is already on the target or the table is empty. A target outside
  // the while range ends on the last in-range record.
  if (n != qv::RecNo() && HasRecords()) {
    RelationDetach detach(relationAllowed_);
    GO(n);
  }
  if (!s_InWhileRange()) s_GoBottomWhile();
}

bool TQvDataSet::s_InWhileRange() {
  // During edit or insert the record being changed counts as in range.
  if (InEditingState()) return true;
  SelectArea("s_InWhileRange");
  return InWhileRange();
}

bool TQvDataSet::s_IsEmpty() {
  SelectArea("s_IsEmpty");
  return !HasRecords();
}

void TQvDataSet::s_ClearActive() {
  SelectArea("s_ClearActive");
  ClearRecord();
  // After the engine record is cleared, its blank image is copied into the active buffer.
  if (char* b = ActiveBuffer()) ReadRecordImage(b);
}

void TQvDataSet::s_GoTopWhile() {
  SelectArea("s_GoTopWhile");
  if (!HasRecords()) return;
  RelationDetach detach(relationAllowed_);
  if (IsWhileOn()) {
    // Walks back to dBOF, keeping the earliest record seen that is not hidden, then goes to it. If
    // the start was out of range, the engine is parked past the end with a blank record.
    if (InWhileRange() || InEditingState()) {
      int32_t candidate = -1;
      while (!dBOF()) {
        if (!hideDeletedRecs_ || !qv::Deleted()) candidate = qv::RecNo();
        SKIP(-1);
        if (ErrorCode != 0) break;
      }
      if (candidate != -1) GO(candidate);
    } else {
      GoBottom();
      SKIP(1);
      s_ClearActive();
    }
    return;
  }
  // Without a while range this is a plain GoTop, with a blank record when the top is BOF.
  GoTop();
  if (dBOF()) s_ClearActive();
}

void TQvDataSet::s_GoBottomWhile() {
  SelectArea("s_GoBottomWhile");
  if (!HasRecords()) return;
  RelationDetach detach(relationAllowed_);
  if (IsWhileOn()) {
    // Walks forward to dEOF, keeping the latest record that is not hidden, then goes to it.
    if (InWhileRange() || InEditingState()) {
      int32_t candidate = -1;
      while (!dEOF()) {
        if (!hideDeletedRecs_ || !qv::Deleted()) candidate = qv::RecNo();
        SKIP(1);
        if (ErrorCode != 0) break;
      }
      if (candidate != -1) GO(candidate);
    } else {
      GoBottom();
      SKIP(1);
      s_ClearActive();
    }
    return;
  }
  GoBottom();
  if (dEOF()) s_ClearActive();
}

int32_t TQvDataSet::s_RecNo() {
  SelectArea("s_RecNo");
  return qv::RecNo();
}

int32_t TQvDataSet::s_RecCount() {
  SelectArea("s_RecCount");
  return RecCount();
}

bool TQvDataSet::s_dBOF() {
  SelectArea("s_dBOF");
  return dBOF();
}

bool TQvDataSet::s_dEOF() {
  SelectArea("s_dEOF");
  return dEOF();
}

void TQvDataSet::s_UpdateCursorPos() {
  // A resync waiting for the controls outranks the window's old record.
  if (syncing_ || resyncPending_ || !IsLive() || IsDestroying() || workArea_ == 0) return;
  if (IsEmpty()) lastInRangeRecNo_ = 0;
  SelectArea("s_UpdateCursorPos");
  if (dEOF() && dBOF()) return;
  // updateGuard_ blocks re-entry while the framework's callbacks run. Relations may fire only
  // during this update, and both flags are reset even when it throws.
  if (!updateGuard_) {
    relationAllowed_ = true;
    updateGuard_ = true;
    try {
      CursorPosChanged();
      UpdateCursorPos();
    } catch (...) {
      relationAllowed_ = false;
      updateGuard_ = false;
      throw;
    }
    relationAllowed_ = false;
    updateGuard_ = false;
  }
  SelectArea("s_UpdateCursorPos");
  // Remembers the last in-range record for s_HandleWhileAfterInsert.
  if (InWhileRange()) lastInRangeRecNo_ = qv::RecNo();
}

void TQvDataSet::s_HandleWhileAfterInsert() {
  SelectArea("s_HandleWhileAfterInsert");
  if (InWhileRange()) return;
  // Returns there only if that record number still exists, judged by the known count or the file's
  // count.
  if (lastInRangeRecNo_ > 0 && (KnownCount() >= lastInRangeRecNo_ || RecCount() >= lastInRangeRecNo_)) {
    RelationDetach detach(relationAllowed_);
    GO(lastInRangeRecNo_);
  }
}

void TQvDataSet::s_HandleWhileAfterPost() {
  SelectArea("s_HandleWhileAfterPost");
  if (InWhileRange()) return;
  {
    // Steps back one record and checks the range, then forward one and checks again. If neither
    // check passes, the cursor falls to the last in-range record.
    RelationDetach detach(relationAllowed_);
    if (!dBOF()) SKIP(-1);
    if (InWhileRange()) return;
    if (!dEOF()) SKIP(1);
    if (InWhileRange()) return;
  }
  s_GoBottomWhile();
}

}  // namespace qv
