// Line buffers: memo text split into lines (hard and soft line ends, the
// line limit and word wrap) and joined again.
#include "memo/memo_file.h"

#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "memo/memo.h"

namespace qv {

namespace {

// Breaks a paragraph at the last blank before the wrap width; the pieces
// but the last end soft.
bool WrapParagraph(std::string para, uint8_t end, std::vector<MemoLine>& lines) {
  size_t width = static_cast<size_t>(MemoWrapWidth);
  size_t limit = MemoLineLimit();
  while (para.size() > limit) {
    size_t cut = para.rfind(' ', width);
    size_t take = (cut == std::string::npos || cut == 0) ? limit : cut + 1;
    if (lines.size() >= MemoLineCapacity) return false;
    lines.push_back({para.substr(0, take), leSoft});
    para.erase(0, take);
  }
  if (lines.size() >= MemoLineCapacity) return false;
  lines.push_back({std::move(para), end});
  return true;
}

}  // namespace

// ------------------------------------------------------- line buffers --
bool SplitMemoText(const std::string& raw, const WorkArea* wa, std::vector<MemoLine>& lines) {
  lines.clear();
  bool complete = true;
  size_t limit = MemoLineLimit();
  if (!MemoWordWrap) {
    ForEachRawLine(raw, [&](size_t from, size_t len, uint8_t end) {
      std::string text = raw.substr(from, len);
      if (wa) MemoToAnsi(*wa, text);
      size_t at = 0;
      while (text.size() - at > limit) {
        if (lines.size() >= MemoLineCapacity) return complete = false;
        lines.push_back({text.substr(at, limit), leNone});
        at += limit;
      }
      if (lines.size() >= MemoLineCapacity) return complete = false;
      lines.push_back({text.substr(at), end});
      return true;
    });
    return complete;
  }
  std::string para;
  bool inPara = false;
  uint8_t paraEnd = leNone;
  ForEachRawLine(raw, [&](size_t from, size_t len, uint8_t end) {
    std::string text = raw.substr(from, len);
    if (wa) MemoToAnsi(*wa, text);
    if (text.empty() && end != leNone) {
      // Two line ends in a row: the paragraph ends, the empty line stays.
      if (inPara && !WrapParagraph(std::move(para), leHard, lines)) return complete = false;
      para.clear();
      inPara = false;
      if (lines.size() >= MemoLineCapacity) return complete = false;
      lines.push_back({std::string(), end});
      return true;
    }
    if (inPara && !para.empty() && para.back() != ' ') para += ' ';
    para += text;
    inPara = true;
    paraEnd = end;
    return true;
  });
  if (complete && inPara) complete = WrapParagraph(std::move(para), paraEnd, lines);
  return complete;
}

std::string JoinMemoLines(const std::vector<MemoLine>& lines, const WorkArea* wa) {
  std::string out;
  for (const MemoLine& line : lines) {
    std::string text = line.text;
    if (wa) MemoToFile(*wa, text);
    out += text;
    if (line.end == leHard) out += "\r\n";
    if (line.end == leSoft) out += "\x8D\n";
  }
  return out;
}

}  // namespace qv
