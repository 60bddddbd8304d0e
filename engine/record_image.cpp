// The record image: each field of the current record in the form the
// engine's callers read and write (see workarea.h), converted from the file
// form after every read and back before every write.
#include "engine/record_image.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dates.h"
#include "engine/numbers.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"

namespace qv {

namespace {

// --------------------------------------------------------- image parts --

void StoreInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void StoreInt64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }
int64_t LoadInt64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
int32_t LoadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void StoreDouble(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
double LoadDouble(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// Blanks (and zero bytes, which some programs leave in empty fields) off
// both ends.
void TrimSpan(const char*& b, const char*& e) {
  while (b < e && (*b == ' ' || *b == '\0')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\0')) --e;
}

int32_t SaturateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A stored whole number; values beyond the 32-bit range saturate, a blank
// or unreadable text gives 0.
int32_t ParseInt32(const char* b, const char* e) {
  TrimSpan(b, e);
  if (b == e) return 0;
  const char* p = b;
  bool neg = false;
  if (*p == '-' || *p == '+') {
    neg = *p == '-';
    ++p;
  }
  const char* q = p;
  int64_t v = 0;
  bool big = false;
  while (q < e && *q >= '0' && *q <= '9') {
    if (!big) {
      v = v * 10 + (*q - '0');
      if (v > (int64_t(1) << 32)) big = true;
    }
    ++q;
  }
  if (q == e && q > p) {
    if (big) return neg ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    v = neg ? -v : v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  }
  // Decimals or an exponent in a whole-number field.
  double d;
  const char* end = nullptr;
  if (ParseDouble(b, e, d, &end) && end == e) return SaturateToInt32(d);
  return 0;
}

// A stored whole number of a wide field; values beyond the 64-bit range
// saturate, a blank or unreadable text gives 0.
int64_t ParseInt64(const char* b, const char* e) {
  TrimSpan(b, e);
  if (b == e) return 0;
  int64_t v = 0;
  const char* p = b + (*b == '+' ? 1 : 0);
  auto r = std::from_chars(p, e, v);
  if (r.ec == std::errc() && r.ptr == e) return v;
  double d;
  const char* end = nullptr;
  if (!ParseDouble(b, e, d, &end) || end != e || std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

double ParseNumber(const char* b, const char* e) {
  TrimSpan(b, e);
  if (b == e) return 0.0;
  double d;
  const char* end = nullptr;
  if (ParseDouble(b, e, d, &end) && end == e) return d;
  return 0.0;
}

// Right-aligns a number text in a field; a text longer than the field
// fills it with asterisks.
void PutNumberText(char* dst, size_t width, const char* text, size_t n) {
  if (!RightAlign(text, n, dst, width)) std::memset(dst, '*', width);
}

void FormatInt(char* dst, size_t width, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  PutNumberText(dst, width, buf, static_cast<size_t>(r.ptr - buf));
}

void FormatFixed(char* dst, size_t width, double v, int decimals) {
  char buf[512];
  size_t n = decimals <= 200 ? FixedText(v, decimals, buf, sizeof buf) : 0;
  if (n == 0) {
    std::memset(dst, '*', width);
    return;
  }
  PutNumberText(dst, width, buf, n);
}

// Stored YYYYMMDD to the image's date text in the current layout.
void StoredDateToImage(const char* stored, size_t length, uint8_t* slot) {
  char s[8];
  bool blank = true;
  for (size_t i = 0; i < 8; ++i) {
    char c = i < length ? stored[i] : ' ';
    if (c == '\0') c = ' ';
    if (c != ' ') blank = false;
    s[i] = c;
  }
  if (blank) std::memset(s, ' ', 8);
  const int code = DateFormatCode <= 8 ? DateFormatCode : 0;
  const char* year = CenturyOn ? s : s + 2;
  const size_t yl = CenturyOn ? 4 : 2;
  const char* month = s + 4;
  const char* day = s + 6;
  char* out = reinterpret_cast<char*>(slot + 1);
  size_t n = 0;
  auto put = [&](const char* p, size_t k) {
    std::memcpy(out + n, p, k);
    n += k;
  };
  auto sep = [&](char c) { out[n++] = c; };
  switch (code) {
    case 0: put(month, 2), sep('/'), put(day, 2), sep('/'), put(year, yl); break;
    case 1: put(year, yl), sep('.'), put(month, 2), sep('.'), put(day, 2); break;
    case 2: put(day, 2), sep('/'), put(month, 2), sep('/'), put(year, yl); break;
    case 3: put(day, 2), sep('-'), put(month, 2), sep('-'), put(year, yl); break;
    default: put(day, 2), sep('.'), put(month, 2), sep('.'), put(year, yl); break;
  }
  slot[0] = static_cast<uint8_t>(n);
  if (n < 10) std::memset(out + n, 0, 10 - n);
}

// The image's date text (length byte, at most 10 characters).
std::string DateSlotText(const uint8_t* slot) {
  size_t len = slot[0] > 10 ? 10 : slot[0];
  return std::string(reinterpret_cast<const char*>(slot + 1), len);
}

// The image's date text to the stored form; false when the text is not a
// possible date. Empty texts and blank pictures give eight blanks.
bool DateSlotToStored(const uint8_t* slot, char stored[8]) {
  size_t len = slot[0] > 10 ? 10 : slot[0];
  const char* t = reinterpret_cast<const char*>(slot + 1);
  bool blank = true;
  for (size_t i = 0; i < len; ++i) {
    char c = t[i];
    if (c != ' ' && c != '/' && c != '.' && c != '-' && c != '\0') {
      blank = false;
      break;
    }
  }
  if (blank) {
    std::memset(stored, ' ', 8);
    return true;
  }
  std::string text(t, len);
  if (!ValidateDateText(text)) return false;
  std::string s = TextToStored(text);
  if (s.size() != 8 || StoredToDayNumber(s) <= 0.0) return false;
  std::memcpy(stored, s.data(), 8);
  return true;
}

// The date settings that conversions between stored dates and date texts
// depend on, in one number (never 0).
uint32_t DateStamp() {
  return 1u | (static_cast<uint32_t>(DateFormatCode) << 1) | (CenturyOn ? 1u << 9 : 0u) |
         (static_cast<uint32_t>(static_cast<uint16_t>(CenturyBase)) << 10);
}

// Fields whose conversion costs more than a comparison (numbers, dates,
// memo block numbers): only these are taken from the last conversion.
inline bool WorthRemembering(char type) { return type != 'C' && type != 'L'; }

}  // namespace

uint16_t FieldImageSize(const FieldDescriptor& f) {
  switch (f.type) {
    case 'C': return static_cast<uint16_t>(f.length + 1);
    case 'D': return 11;
    case 'N':
    case 'F': return f.decimals > 0 || WideInteger(f) ? 8 : 4;
    case 'L': return 1;
    case 'M': return 4;
    default: return 0;
  }
}

// ------------------------------------------------------------ image --

uint16_t ComputeImageSize(const DbfControlBlock& table) {
  uint32_t size = 1;
  for (const FieldDescriptor& f : table.fields) size += FieldImageSize(f);
  return static_cast<uint16_t>(size);
}

void BufferToImage(WorkArea& wa) {
  DbfControlBlock& t = wa.table;
  if (!wa.image || t.recordBuffer.size() < t.recordLength) return;
  const char* rec = t.recordBuffer.data();
  uint8_t* img = wa.image;
  img[0] = rec[0] == '*';
  const size_t n = t.fields.size();
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& f = t.fields[i];
    const char* s = rec + f.offset;
    uint8_t* p = img + wa.imageOffsets[i];
    switch (f.type) {
      case 'C':
        p[0] = f.length;
        std::memcpy(p + 1, s, f.length);
        break;
      case 'D': StoredDateToImage(s, f.length, p); break;
      case 'N':
      case 'F':
        if (f.decimals > 0)
          StoreDouble(p, ParseNumber(s, s + f.length));
        else if (WideInteger(f))
          StoreInt64(p, ParseInt64(s, s + f.length));
        else
          StoreInt32(p, ParseInt32(s, s + f.length));
        break;
      case 'L': p[0] = s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y'; break;
      case 'M': StoreInt32(p, ParseInt32(s, s + f.length)); break;
      default: break;
    }
  }
  wa.readRecord.assign(rec, rec + t.recordLength);
  wa.readImage.assign(img, img + wa.imageSize);
  wa.setFields.assign(n, 0);
}

bool ImageToBuffer(WorkArea& wa, const char* routine) {
  DbfControlBlock& t = wa.table;
  if (!wa.image || t.recordBuffer.size() < t.recordLength) return false;
  const uint8_t* img = wa.image;
  const bool haveRead = wa.readImage.size() == wa.imageSize && wa.readRecord.size() == t.recordLength;
  auto unchanged = [&](size_t off, size_t n) {
    return haveRead && std::memcmp(img + off, wa.readImage.data() + off, n) == 0;
  };
  const size_t n = t.fields.size();
  const auto setHow = [&](size_t i) -> uint8_t { return i < wa.setFields.size() ? wa.setFields[i] : 0; };
  // A field whose image equals the one converted last time gets the same
  // stored text again.
  const uint32_t stamp = DateStamp();
  if (wa.convDateStamp != stamp || wa.convImage.size() != wa.imageSize || wa.convRecord.size() != t.recordLength ||
      wa.convKnown.size() != n) {
    wa.convImage.assign(wa.imageSize, 0);
    wa.convRecord.assign(t.recordLength, ' ');
    wa.convKnown.assign(n, 0);
    wa.convDateStamp = stamp;
  }
  auto convertedBefore = [&](size_t i) {
    const size_t off = wa.imageOffsets[i];
    const size_t size = FieldImageSize(t.fields[i]);
    return wa.convKnown[i] && size > 0 && WorthRemembering(t.fields[i].type) &&
           std::memcmp(img + off, wa.convImage.data() + off, size) == 0;
  };

  // Every changed date is checked before anything is converted, so that a
  // refused write leaves the record buffer as it was.
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& f = t.fields[i];
    if (f.type != 'D' || setHow(i) == 2 || (setHow(i) == 0 && unchanged(wa.imageOffsets[i], 11)) ||
        convertedBefore(i))
      continue;
    char stored[8];
    if (!DateSlotToStored(img + wa.imageOffsets[i], stored)) {
      SetError(220, "Invalid date \"" + DateSlotText(img + wa.imageOffsets[i]) + "\" in field " + f.name + " of " +
                        t.fileName + " [" + routine + "]");
      return false;
    }
  }

  char* rec = t.recordBuffer.data();
  rec[0] = img[0] ? '*' : ' ';
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& f = t.fields[i];
    const uint16_t off = wa.imageOffsets[i];
    const uint8_t* p = img + off;
    char* d = rec + f.offset;
    // A field the caller did not touch keeps its stored text: values the
    // image cannot hold exactly survive a rewrite of another field. One it
    // set is written, even to the value it reads as now.
    if (setHow(i) == 2) {
      std::memset(d, ' ', f.length);
      continue;
    }
    if (setHow(i) == 0 && unchanged(off, FieldImageSize(f))) {
      std::memcpy(d, wa.readRecord.data() + f.offset, f.length);
      continue;
    }
    if (convertedBefore(i)) {
      std::memcpy(d, wa.convRecord.data() + f.offset, f.length);
      continue;
    }
    switch (f.type) {
      case 'C': {
        size_t len = p[0] < f.length ? p[0] : f.length;
        std::memcpy(d, p + 1, len);
        std::memset(d + len, ' ', f.length - len);
        break;
      }
      case 'D': {
        char stored[8];
        DateSlotToStored(p, stored);
        size_t len = f.length < 8 ? f.length : 8;
        std::memcpy(d, stored, len);
        if (f.length > 8) std::memset(d + 8, ' ', f.length - 8);
        break;
      }
      case 'N':
      case 'F':
        if (f.decimals > 0)
          FormatFixed(d, f.length, LoadDouble(p), f.decimals);
        else if (WideInteger(f))
          FormatInt(d, f.length, LoadInt64(p));
        else
          FormatInt(d, f.length, LoadInt32(p));
        break;
      case 'L': d[0] = p[0] ? 'T' : 'F'; break;
      case 'M': {
        // No memo is a blank field, as other dBASE programs write and expect.
        int32_t block = LoadInt32(p);
        if (block == 0)
          std::memset(d, ' ', f.length);
        else
          FormatInt(d, f.length, block);
        break;
      }
      default: break;
    }
    if (WorthRemembering(f.type)) {
      std::memcpy(wa.convImage.data() + off, p, FieldImageSize(f));
      std::memcpy(wa.convRecord.data() + f.offset, d, f.length);
      wa.convKnown[i] = 1;
    }
  }
  return true;
}

void BlankImage(WorkArea& wa) {
  DbfControlBlock& t = wa.table;
  uint8_t* img = wa.image;
  if (!img) return;
  // The blank image of the table under the current date settings, made once.
  const uint32_t stamp = DateStamp();
  if (wa.blankStamp == stamp && wa.blankImage.size() == wa.imageSize) {
    std::memcpy(img, wa.blankImage.data(), wa.imageSize);
    wa.readImage.clear();
    wa.readRecord.clear();
    wa.setFields.assign(t.fields.size(), 0);
    return;
  }
  img[0] = 0;
  std::string picture;
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const FieldDescriptor& f = t.fields[i];
    uint8_t* p = img + wa.imageOffsets[i];
    switch (f.type) {
      case 'C':
        p[0] = f.length;
        std::memset(p + 1, ' ', f.length);
        break;
      case 'D':
        if (picture.empty()) picture = BlankDatePicture();
        p[0] = static_cast<uint8_t>(picture.size());
        std::memset(p + 1, 0, 10);
        std::memcpy(p + 1, picture.data(), picture.size() < 10 ? picture.size() : 10);
        break;
      case 'N':
      case 'F':
        if (f.decimals > 0)
          StoreDouble(p, 0.0);
        else if (WideInteger(f))
          StoreInt64(p, 0);
        else
          StoreInt32(p, 0);
        break;
      case 'L': p[0] = 0; break;
      case 'M': StoreInt32(p, 0); break;
      default: break;
    }
  }
  wa.blankImage.assign(img, img + wa.imageSize);
  wa.blankStamp = stamp;
  // The blank image does not stand for a stored record.
  wa.readImage.clear();
  wa.readRecord.clear();
  wa.setFields.assign(t.fields.size(), 0);
}

}  // namespace qv
