#include "dataset/memo_bridge.h"

#include <cstdlib>

#include "engine/settings.h"
#include "engine/workarea.h"
#include "memo/blob.h"
#include "memo/memo.h"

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

std::string FirstLine(int area, int32_t reference, size_t limit) noexcept {
  try {
    const WorkArea* wa = WorkAreaAt(area);
    if (!wa || reference == 0 || limit == 0) return {};
    std::string raw;  // a memo that cannot be read shows nothing
    if (!PeekMemoData(area, reference, raw, limit)) return {};
    // Line ends as the memo's lines have them (CR, 0x8D LF), and a lone LF
    // of other programs; a NUL ends the text of a binary blob.
    size_t end = 0;
    while (end < raw.size()) {
      const char c = raw[end];
      if (c == '\r' || c == '\n' || c == '\0') break;
      if (static_cast<uint8_t>(c) == leSoft && end + 1 < raw.size() && raw[end + 1] == '\n') break;
      ++end;
    }
    raw.resize(end);
    MemoToAnsi(*wa, raw);
    for (char& c : raw) {
      if (static_cast<uint8_t>(c) < 0x20) c = ' ';
    }
    return raw;
  } catch (...) {
    return {};
  }
}

std::string WholeText(int area, int32_t reference, size_t limit) noexcept {
  try {
    const WorkArea* wa = WorkAreaAt(area);
    if (!wa || reference == 0 || limit == 0) return {};
    std::string raw;
    if (!PeekMemoData(area, reference, raw, limit)) return {};
    const size_t nul = raw.find('\0');
    if (nul != std::string::npos) raw.resize(nul);
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      const uint8_t c = static_cast<uint8_t>(raw[i]);
      if ((c == '\r' || c == leSoft) && i + 1 < raw.size() && raw[i + 1] == '\n') {
        text += '\n';
        ++i;
      } else if (c == '\r' || c == '\n') {
        text += '\n';
      } else {
        text += raw[i];
      }
    }
    MemoToAnsi(*wa, text);
    for (char& c : text)
      if (static_cast<uint8_t>(c) < 0x20 && c != '\n' && c != '\t') c = ' ';
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace qv::memobridge
