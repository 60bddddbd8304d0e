// TQvDataSet, its bridge role: the record's deletion mark, the record restore with its
// events, the engine's record kept in step with the dataset's (SyncToEngine), and the engine's
// record image converted to and from the framework's record buffers.
#include "dataset/qv_dataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dataset/ui_services.h"
#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/ndx_search.h"
#include "qv_dataset_parts.h"

using namespace qv::db;

namespace qv {

using namespace dataset_parts;

// ---------------------------------------------------------- the bridge --

bool TQvDataSet::IsSequenced() {
  // A closed dataset counts as sequenced. An open one does only in natural order (order 0), where
  // record numbers give the position.
  if (workArea_ == 0) return true;
  SelectArea("IsSequenced");
  return CurrentOrder() == 0;
}

bool TQvDataSet::Deleted() const {
  // While designing, the shown record comes from a copy and never reads as deleted. Otherwise byte
  // 0 of the active buffer is the mark.
  if (designing_) return false;
  const char* b = ActiveBuffer();
  return b && Active() && b[0] != 0;
}

void TQvDataSet::SetDeleted(bool deleted) {
  if (deleted == Deleted()) return;
  if (deleted) {
    // Deleting is skipped on an empty dataset.
    if (!IsEmpty()) Delete();
    return;
  }
  Restore();
}

void TQvDataSet::Restore() {
  CheckActive();
  // An insert or set-key has no stored record to restore, so restoring cancels it.
  if (State() == dsInsert || State() == dsSetKey) {
    Cancel();
    return;
  }
  CheckCanModify();
  // The steps run in order: browse mode is checked first, and BeforeRestore fires before anything
  // changes. The engine is then put on the active record before RestoreWithLock, so the right
  // record is restored. Last, Resync reloads the buffers (with the cleared mark) before
  // AfterRestore.
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeRestore();
  UpdateCursorPos();
  RestoreWithLock();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync();
  DoAfterRestore();
}

void TQvDataSet::DoBeforeRestore() {
  if (BeforeRestore) BeforeRestore(*this);
}

void TQvDataSet::DoAfterRestore() {
  if (AfterRestore) AfterRestore(*this);
}

bool TQvDataSet::OpenEngineTable(const std::string&) { return false; }

void TQvDataSet::SyncToEngine() {
  // While controls are disabled or an engine error stands, only the pending flag is set, and a
  // later call catches up.
  if (ControlsDisabled() || ErrorCode != 0) {
    resyncPending_ = true;
    return;
  }
  syncing_ = true;
  resyncPending_ = false;
  SelectArea("SyncToEngine");
  try {
    RelationDetach detach(false);
    // Both BOF and EOF means there is no record. The active buffer is cleared first so no stale
    // record stays shown.
    if (dEOF() && dBOF()) {
      s_ClearActive();
      Resync();
    } else if (!InEditingState()) {
      Resync();
    } else {
      // An edit in progress is dropped rather than kept over a record the engine has left.
      Cancel();
    }
    // The refill leaves the engine on whichever record it fetched last.
    CursorPosChanged();
    UpdateCursorPos();
  } catch (...) {
    // syncing_ is reset on any exception so a failed sync does not leave it set.
    syncing_ = false;
    throw;
  }
  syncing_ = false;
}

void TQvDataSet::Post() {
  if (InEditingState()) DataSet::Post();
}

// ------------------------------------------------------- record images --

void TQvDataSet::BuildPlan() {
  // There is one plan entry per table field, so plan_[i] is field i+1. 'F' is folded into 'N'
  // because both are stored alike. bufferOffset comes from fieldOffsets_, so InternalInitFieldDefs
  // must have run first.
  plan_.clear();
  if (!fieldProps_) return;
  const int n = fieldProps_->Count();
  for (int i = 1; i <= n; ++i) {
    const TDbfFieldDesc& f = fieldProps_->Field(i);
    SlotPlan p;
    p.type = f.type == 'F' ? 'N' : f.type;
    p.wide = fieldProps_->WideInteger(i);
    p.length = f.length;
    p.decimals = f.decimals;
    p.imageOffset = f.offset;
    p.bufferOffset = FieldOffset(i);
    plan_.push_back(p);
  }
}

namespace {

// The value rounded to its field's decimals, as the field stores it.
double RoundToDecimals(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  char buf[400];
  // Rounding goes through fixed-point text, e.g. 1.23456 with 2 decimals gives "1.23" and then
  // 1.23. Infinities, NaN and text that does not fit return the value unchanged.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return v;
  double back = v;
  std::from_chars(buf, r.ptr, back);
  return back;
}

std::string ImageText(const uint8_t* p, size_t room) {
  // The length byte is clamped to `room`, so a bad length never reads past the text.
  size_t len = std::min<size_t>(p[0], room);
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}

}  // namespace

void TQvDataSet::ReadRecordImage(char* buffer) {
  if (!fieldProps_ || !buffer) return;
  const uint8_t* img = fieldProps_->Address(0);
  // Byte 0 of the image is the deletion mark and is copied as it is.
  buffer[0] = static_cast<char>(img[0]);
  for (const SlotPlan& p : plan_) {
    if (p.bufferOffset < 0) continue;
    const uint8_t* s = img + p.imageOffset;
    char* d = buffer + p.bufferOffset;
    switch (p.type) {
      case 'C': {
        // The length is clamped to the field's length because the slot holds only length + 1
        // bytes.
        const uint8_t len = std::min<uint8_t>(s[0], static_cast<uint8_t>(p.length));
        d[0] = static_cast<char>(len);
        std::memcpy(d + 1, s + 1, len);
        break;
      }
      case 'D': {
        const std::string text = ImageText(s, 10);
        // The image keeps dates as text (a length byte and up to 10 characters). Here the text
        // becomes a day number, with blank giving 0.
        const double day = IsBlankDateText(text) ? 0.0 : DateTextToDate(text);
        std::memcpy(d, &day, 8);
        break;
      }
      case 'N':
        if (p.decimals > 0) {
          double v;
          std::memcpy(&v, s, 8);
          v = RoundToDecimals(v, p.decimals);
          std::memcpy(d, &v, 8);
        } else {
          // Whole numbers take 8 bytes when wide, else 4, matching the slot sizes.
          std::memcpy(d, s, p.wide ? 8 : 4);
        }
        break;
      case 'L':
        d[0] = static_cast<char>(s[0]);
        // The slot is 2 bytes; the second is zeroed so the buffer holds no leftover.
        d[1] = 0;
        break;
      case 'M': std::memcpy(d, s, 4); break;
      default: break;
    }
  }
}

void TQvDataSet::WriteRecordImage(char* buffer, int which) {
  if (!fieldProps_ || !buffer) return;
  uint8_t* img = fieldProps_->Address(0);
  img[0] = static_cast<uint8_t>(buffer[0]);
  // The mark is always written; which == 0 stops after it, and which > 0 writes only field
  // `which`.
  if (which == 0) return;
  for (size_t i = 0; i < plan_.size(); ++i) {
    const int fieldNo = static_cast<int>(i + 1);
    if (which > 0 && fieldNo != which) continue;
    const SlotPlan& p = plan_[i];
    if (p.bufferOffset >= 0) {
      const char* s = buffer + p.bufferOffset;
      uint8_t* d = img + p.imageOffset;
      switch (p.type) {
        case 'C': {
          // Never more than the field holds: the next field stays whole.
          const uint8_t len = std::min<uint8_t>(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(p.length));
          d[0] = len;
          std::memcpy(d + 1, s + 1, len);
          break;
        }
        case 'D': {
          double x;
          std::memcpy(&x, s, 8);
          std::string text;
          if (x != 0) text = Cut(TrimRight(DateToStr(x)), 10);
          // Day 0 or a failed conversion gives the blank picture. Text the engine would not accept
          // shows the message and is stored blank, never as bad text.
          if (x == 0 || text.empty()) text = BlankDatePicture();
          if (!ValidateDateText(text)) {
            Ui().ShowMessage(InvalidDateMessage);
            text = BlankDatePicture();
          }
          text = Cut(text, 10);
          d[0] = static_cast<uint8_t>(text.size());
          // All 10 bytes are cleared first, so a shorter text leaves nothing of an earlier one.
          std::memset(d + 1, 0, 10);
          std::memcpy(d + 1, text.data(), text.size());
          break;
        }
        // Decimals or a wide integer take 8 bytes, else 4, as in ReadRecordImage.
        case 'N': std::memcpy(d, s, p.decimals > 0 || p.wide ? 8 : 4); break;
        // Any non-zero byte is stored as 1.
        case 'L': d[0] = s[0] != 0 ? 1 : 0; break;
        case 'M': std::memcpy(d, s, 4); break;
        default: break;
      }
    }
    if (fieldNo == which) {
      // A field set through the dataset is written on post even where its
      // value reads as the stored one.
      ::qv::WorkArea* wa = WorkAreaAt(workArea_);
      // The flags are kept only when the area's field count matches the plan. They are reset to
      // one zero flag per field when the sizes differ.
      if (wa && wa->table.fields.size() == plan_.size()) {
        if (wa->setFields.size() != plan_.size()) wa->setFields.assign(plan_.size(), 0);
        wa->setFields[i] = 1;
      }
      // The requested field is done, so the loop ends.
      break;
    }
  }
}

}  // namespace qv
