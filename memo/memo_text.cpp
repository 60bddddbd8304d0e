// Memos as text files (AssignMemo, MemoText): a memo read and written line
// by line through the text-file calls.
#include "memo/memo_file.h"

#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "memo/memo.h"

namespace qv {

// ----------------------------------------------------------- AssignMemo --
void AssignMemo(MemoText& file, int32_t& reference) {
  // Binds the text file to the current work area and to the caller's memo reference; with the mode
  // Closed, reads and writes answer 104 until Reset, Rewrite or Append opens it.
  file.area_ = CurrentArea;
  file.reference_ = &reference;
  file.mode_ = MemoText::Mode::Closed;
  file.status_ = 0;
  file.lines_.clear();
  file.nextLine_ = 0;
  file.pending_.clear();
  file.pendingPos_ = 0;
  file.current_.clear();
  file.skipLineFeed_ = false;
}

namespace {

// The work area a text file is bound to, when it still has a memo file.
WorkArea* BoundArea(int area, const char* routine) {
  // An area outside 1..WorkAreaSlots or an empty slot gives error 215; a table without a memo file
  // gives 1019.
  WorkArea* wa = area >= 1 && area <= WorkAreaSlots ? WorkAreas[area] : nullptr;
  if (!wa) {
    SetError(215, std::string("No database in use [") + routine + "]  WorkArea = " + std::to_string(area));
    return nullptr;
  }
  if (!MemoFileOf(*wa)) {
    SetError(1019, wa->table.fileName + " No Memo Field [" + routine + "]");
    return nullptr;
  }
  return wa;
}

}  // namespace

int MemoText::Reset() {
  // Status 102 means no reference was bound.
  if (!reference_) return status_ = 102;
  WorkArea* wa = BoundArea(area_, "GetMemo");
  // The whole memo is loaded into lines_ at once, and reads then work only from that buffer.
  if (!wa || !LoadLines(*wa, *MemoFileOf(*wa), *reference_, lines_, "GetMemo")) {
    mode_ = Mode::Closed;
    return status_ = 100;
  }
  mode_ = Mode::Input;
  nextLine_ = 0;
  pending_.clear();
  pendingPos_ = 0;
  return status_ = 0;
}

int MemoText::Rewrite() {
  if (!reference_) return status_ = 102;
  lines_.clear();
  current_.clear();
  skipLineFeed_ = false;
  // The old reference is kept for Close, which passes it to StoreMemo and puts it back if storing
  // fails; meanwhile the caller sees 0.
  oldReference_ = *reference_;
  *reference_ = 0;
  mode_ = Mode::Output;
  return status_ = 0;
}

int MemoText::Append() {
  if (!reference_) return status_ = 102;
  WorkArea* wa = BoundArea(area_, "GetMemo");
  if (!wa || !LoadLines(*wa, *MemoFileOf(*wa), *reference_, lines_, "GetMemo")) {
    mode_ = Mode::Closed;
    return status_ = 100;
  }
  current_.clear();
  skipLineFeed_ = false;
  // Writing continues the last line when it has no line end.
  if (!lines_.empty() && lines_.back().end == leNone) {
    current_ = std::move(lines_.back().text);
    lines_.pop_back();
  }
  oldReference_ = *reference_;
  mode_ = Mode::Output;
  return status_ = 0;
}

// pending_ holds one line plus its line end bytes, and pendingText_ marks where the text stops.
// For example, "abc" with a hard end gives "abc\r\n" with pendingText_ 3.
bool MemoText::Fill() {
  if (pendingPos_ < pending_.size()) return true;
  if (nextLine_ >= lines_.size()) return false;
  const MemoLine& line = lines_[nextLine_++];
  pending_ = line.text;
  pendingText_ = pending_.size();
  if (line.end == leHard) pending_ += "\r\n";
  if (line.end == leSoft) pending_ += "\x8D\n";
  pendingPos_ = 0;
  return true;
}

bool MemoText::ReadLn(std::string& line) {
  line.clear();
  if (mode_ != Mode::Input) {
    status_ = 104;
    return false;
  }
  status_ = 0;
  if (!Fill()) return false;
  // Only the unread part of the text is returned; the line end and anything left are dropped. A
  // position already inside the line end yields an empty line.
  if (pendingPos_ < pendingText_) line = pending_.substr(pendingPos_, pendingText_ - pendingPos_);
  pendingPos_ = pending_.size();
  return true;
}

size_t MemoText::Read(char* buffer, size_t count) {
  if (mode_ != Mode::Input) {
    status_ = 104;
    return 0;
  }
  status_ = 0;
  size_t done = 0;
  while (done < count && Fill()) {
    // Copies run across line boundaries and include the line end bytes, so Read sees the memo as
    // one byte stream.
    size_t n = std::min(count - done, pending_.size() - pendingPos_);
    std::memcpy(buffer + done, pending_.data() + pendingPos_, n);
    pendingPos_ += n;
    done += n;
  }
  return done;
}

bool MemoText::Eof() const {
  return mode_ != Mode::Input || (pendingPos_ >= pending_.size() && nextLine_ >= lines_.size());
}

bool MemoText::CloseLine(uint8_t end) {
  // A full buffer (MemoLineCapacity lines) makes Put fail, and Write reports 101.
  if (lines_.size() >= MemoLineCapacity) return false;
  lines_.push_back({std::move(current_), end});
  current_.clear();
  return true;
}

bool MemoText::Put(char c) {
  // After a CR or 0x8D, one following LF is swallowed, so CR LF makes a single line end; a lone LF
  // is a hard end.
  if (skipLineFeed_) {
    skipLineFeed_ = false;
    if (c == '\n') return true;
  }
  if (c == '\r' || static_cast<uint8_t>(c) == leSoft) {
    skipLineFeed_ = true;
    return CloseLine(c == '\r' ? leHard : leSoft);
  }
  if (c == '\n') return CloseLine(leHard);
  // A line at MemoLineLimit closes without an end and writing continues on a new line. For
  // example, 300 plain characters with a limit of 254 give lines of 254 and 46.
  if (current_.size() >= MemoLineLimit() && !CloseLine(leNone)) return false;
  current_ += c;
  return true;
}

int MemoText::Write(const std::string& text) {
  if (mode_ != Mode::Output) return status_ = 104;
  for (char c : text)
    if (!Put(c)) return status_ = 101;
  return status_ = 0;
}

int MemoText::WriteLn(const std::string& text) {
  if (Write(text) != 0) return status_;
  if (!Put('\r')) return status_ = 101;
  return status_ = 0;
}

int MemoText::Close() {
  if (mode_ == Mode::Closed) return status_ = 104;
  Mode was = mode_;
  mode_ = Mode::Closed;
  status_ = 0;
  if (was == Mode::Output) {
    // Text left over becomes a last line with no end. A full buffer sets 101, but the memo is
    // still stored.
    if (!current_.empty() && !CloseLine(leNone)) status_ = 101;
    WorkArea* wa = BoundArea(area_, "EditMemo/CloseMemo");
    if (!wa) return status_ = 101;
    std::string data = JoinMemoLines(lines_, wa);
    // A negative block means the store failed.
    int64_t block = StoreMemo(*wa, *MemoFileOf(*wa), oldReference_, data, "EditMemo/CloseMemo", FlushAfterWrite);
    if (block < 0) {
      *reference_ = oldReference_;
      return status_ = 101;
    }
    *reference_ = static_cast<int32_t>(block);
  }
  lines_.clear();
  pending_.clear();
  pendingPos_ = 0;
  return status_;
}

}  // namespace qv
