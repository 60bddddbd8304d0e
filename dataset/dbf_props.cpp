/*
 * Builds descriptors for the fields of the current work area's table from the engine's per-field
 * queries, and parses and checks the text lines that describe fields and indexes. TDbfFieldProps
 * stores each field's offset as its distance from field 0's address, the start of the record
 * image, and either points at the live image or keeps a snapshot of it. ParseDbfFieldLine splits a
 * line into name, type, length and decimals, DbfFieldLineValid applies the creation limits, and
 * DbfFieldLineText writes a descriptor back in the same shape. ParseIndexLine splits an order, a
 * file name and an expression.
 */
#include "dataset/dbf_props.h"

#include <charconv>
#include <cstring>

#include "engine/fields.h"
#include "engine/runtime.h"
#include "engine/workarea.h"

namespace qv {

TDbfFieldProps::TDbfFieldProps(bool live) {
  const int n = FieldCount();
  uint8_t* base = FieldAddress(0);
  fields_.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    TDbfFieldDesc d;
    d.name = qv::Field(i);
    d.type = FieldType(i);
    d.length = FieldLen(i);
    d.decimals = FieldDec(i);
    d.offset = static_cast<uint16_t>(FieldAddress(i) - base);
    fields_.push_back(std::move(d));
  }
  // A null base leaves nothing to copy, so props that are not live also keep a null image then.
  if (live || !base) {
    image_ = base;
    return;
  }
  const WorkArea* wa = CurrentWorkArea();
  const size_t size = wa ? wa->imageSize : 1;
  // The snapshot spans the work area's image size, so Address reaches fields at the same offsets
  // as on the live image.
  copy_.assign(base, base + size);
  image_ = copy_.data();
}

bool TDbfFieldProps::WideInteger(int i) const {
  const TDbfFieldDesc& f = Field(i);
  // For example N,10,0 is wide, while N,9,0 and N,12,2 are not.
  return (f.type == 'N' || f.type == 'F') && f.decimals == 0 && f.length > 9;
}

int TDbfFieldProps::IndexOf(const std::string& name) const {
  const std::string wanted = Upper(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (Upper(fields_[i].name) == wanted) return static_cast<int>(i + 1);
  return 0;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) < 33) --e;
  return s.substr(b, e - b);
}

namespace {

// A whole number, or `bad` when the text is none.
int WholeNumber(const std::string& text, int bad) {
  const std::string t = TrimBlanks(text);
  int v = 0;
  // A single leading plus is skipped because from_chars refuses it; empty text or trailing
  // characters give bad.
  const char* first = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  auto r = std::from_chars(first, t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty() ? v : bad;
}

}  // namespace

bool ParseDbfFieldLine(const std::string& line, TDbfFieldLine& out) {
  size_t commas[3];
  int count = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ',') continue;
    // A fourth comma fails at once, before the rest of the line is read.
    if (count == 3) return false;
    commas[count++] = i;
  }
  if (count != 3) return false;
  out.name = TrimBlanks(line.substr(0, commas[0]));
  // Names longer than ten characters are cut to ten, not refused.
  if (out.name.size() > 10) out.name.resize(10);
  const std::string type = TrimBlanks(line.substr(commas[0] + 1, commas[1] - commas[0] - 1));
  // Only the first character of the type column counts, upper-cased; an empty column gives ' ',
  // which DbfFieldLineValid refuses.
  out.type = type.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  out.length = WholeNumber(line.substr(commas[1] + 1, commas[2] - commas[1] - 1), -1);
  out.decimals = WholeNumber(line.substr(commas[2] + 1), -1);
  return true;
}

bool DbfFieldLineValid(const TDbfFieldLine& f) {
  // strchr also finds the string's terminating NUL, so type 0 has to be refused separately.
  if (!std::strchr("CDFLMN", f.type) || f.type == 0) return false;
  if (f.length < 0 || f.length > 255 || f.decimals < 0 || f.decimals > 255) return false;
  if (f.type == 'N' || f.type == 'F') {
    if (f.length > 19 || f.decimals > 15) return false;
    // With decimals the width must leave room for at least two more characters, so N,4,3 is
    // refused and N,5,3 is allowed.
    if (f.decimals > 0 && f.length < f.decimals + 2) return false;
  }
  if (f.type == 'C' && f.length == 255) return false;
  return true;
}

std::string DbfFieldLineText(const TDbfFieldDesc& f) {
  return Lower(f.name) + ", " + std::string(1, f.type) + ", " + std::to_string(f.length) + ", " +
         std::to_string(f.decimals);
}

TIndexLine ParseIndexLine(const std::string& line) {
  TIndexLine r;
  const size_t first = line.find(',');
  if (first == std::string::npos) {
    r.expression = line;
  } else {
    // An empty or unreadable order column leaves order at 0.
    if (first > 0) r.order = WholeNumber(line.substr(0, first), 0);
    const size_t second = line.find(',', first + 1);
    const std::string file =
        second == std::string::npos ? line.substr(first + 1) : line.substr(first + 1, second - first - 1);
    if (!file.empty()) r.fileName = TrimBlanks(file);
    // Everything after the second comma is the expression, untrimmed, so it may hold commas; a
    // line with no comma is all expression.
    if (second != std::string::npos) r.expression = line.substr(second + 1);
  }
  if (r.expression.size() > 100) r.expression.resize(100);
  return r;
}

}  // namespace qv
