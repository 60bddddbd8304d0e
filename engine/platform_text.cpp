// The text half of the platform layer: the two single-byte code pages the
// engine knows (Windows-1252 as "ANSI", code page 850 as "OEM"), the
// conversions between them, fixed Windows-1252 case tables and UTF-8 at the
// edges.
//
// Everything is fixed tables built at compile time; nothing depends on the
// process locale. The ANSI/OEM conversions follow the Windows character
// services: a character both pages hold maps to its counterpart, any other
// character gets a best fit, and bytes below 0x80 pass through unchanged.
#include "engine/platform.h"

#include <cstring>

#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace qv::platform {

namespace {

using CodeTable = std::array<char16_t, 256>;
using ByteTable = std::array<uint8_t, 256>;

// Both pages are ASCII below 0x80 (0x7F is DEL in both).
constexpr CodeTable WithAsciiLow(const std::array<char16_t, 128>& high) {
  CodeTable t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<char16_t>(i);
  for (int i = 0; i < 128; ++i) t[128 + i] = high[i];
  return t;
}

// Windows-1252, 0x80-0xFF. The five positions the page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) carry the C1 control of the same number,
// as Windows does.
constexpr CodeTable Ansi = WithAsciiLow({
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
});

// Code page 850, 0x80-0xFF (0x00-0x1F are the C0 controls, not the DOS
// glyphs: the bytes are data here, not screen cells).
constexpr CodeTable Oem = WithAsciiLow({
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
});

struct BestFit {
  uint8_t from;
  uint8_t to;
};

// ANSI characters that code page 850 lacks, by ANSI byte, with the OEM byte
// the Windows best-fit conversion chooses. The daggers become the box
// crosses they resemble on a DOS screen, the bullet the DOS bullet glyph.
constexpr BestFit AnsiFallback[] = {
    {0x80, 'E'},  {0x81, '?'},  {0x82, ','},  {0x84, '"'},  {0x85, '.'},
    {0x86, 0xC5}, {0x87, 0xCE}, {0x88, '^'},  {0x89, '%'},  {0x8A, 'S'},
    {0x8B, '<'},  {0x8C, 'O'},  {0x8D, '?'},  {0x8E, 'Z'},  {0x8F, '?'},
    {0x90, '?'},  {0x91, '\''}, {0x92, '\''}, {0x93, '"'},  {0x94, '"'},
    {0x95, 0x07}, {0x96, '-'},  {0x97, '-'},  {0x98, '~'},  {0x99, 'T'},
    {0x9A, 's'},  {0x9B, '>'},  {0x9C, 'o'},  {0x9D, '?'},  {0x9E, 'z'},
    {0x9F, 'Y'},
};

// OEM characters that Windows-1252 lacks, by OEM byte: the box-drawing and
// block characters become '+' for corners and crossings, '-' for horizontal
// strokes and the broken bar for vertical ones, as Windows renders them.
constexpr uint8_t BrokenBar = 0xA6;
constexpr BestFit OemFallback[] = {
    {0xB0, BrokenBar}, {0xB1, BrokenBar}, {0xB2, BrokenBar},  // shades
    {0xB3, BrokenBar}, {0xB4, BrokenBar}, {0xB9, BrokenBar},  // │ ┤ ╣
    {0xBA, BrokenBar}, {0xBB, '+'},       {0xBC, '+'},        // ║ ╗ ╝
    {0xBF, '+'},       {0xC0, '+'},       {0xC1, '-'},        // ┐ └ ┴
    {0xC2, '-'},       {0xC3, '+'},       {0xC4, '-'},        // ┬ ├ ─
    {0xC5, '+'},       {0xC8, '+'},       {0xC9, '+'},        // ┼ ╚ ╔
    {0xCA, '-'},       {0xCB, '-'},       {0xCC, '+'},        // ╩ ╦ ╠
    {0xCD, '-'},       {0xCE, '+'},       {0xD5, 'i'},        // ═ ╬ ı
    {0xD9, '+'},       {0xDA, '+'},       {0xDB, BrokenBar},  // ┘ ┌ █
    {0xDC, '_'},       {0xDF, 0xAF},      {0xF2, '_'},        // ▄ ▀ ‗
    {0xFE, BrokenBar},                                        // ■
};

template <size_t N>
constexpr ByteTable Converter(const CodeTable& from, const CodeTable& to,
                              const BestFit (&fallback)[N]) {
  ByteTable t{};
  for (int b = 0; b < 256; ++b) {
    bool found = false;
    for (int c = 0; c < 256 && !found; ++c) {
      if (to[c] == from[b]) {
        t[b] = static_cast<uint8_t>(c);
        found = true;
      }
    }
    if (!found) t[b] = '?';
  }
  for (const BestFit& f : fallback) t[f.from] = f.to;
  return t;
}

constexpr ByteTable AnsiToOemTable = Converter(Ansi, Oem, AnsiFallback);
constexpr ByteTable OemToAnsiTable = Converter(Oem, Ansi, OemFallback);

// Every best-fit entry must name a character the other page really lacks,
// and every character both pages hold must come back unchanged.
template <size_t N>
constexpr bool FallbacksOnlyForMissing(const CodeTable& from, const CodeTable& to,
                                       const BestFit (&fallback)[N]) {
  int missing = 0;
  for (int b = 0; b < 256; ++b) {
    bool inOther = false;
    for (int c = 0; c < 256; ++c) inOther = inOther || to[c] == from[b];
    bool listed = false;
    for (const BestFit& f : fallback) listed = listed || f.from == b;
    if (inOther == listed) return false;
    if (!inOther) ++missing;
  }
  return missing == static_cast<int>(N);
}
static_assert(FallbacksOnlyForMissing(Ansi, Oem, AnsiFallback));
static_assert(FallbacksOnlyForMissing(Oem, Ansi, OemFallback));

constexpr bool RoundTripsExact() {
  for (int b = 0; b < 256; ++b) {
    uint8_t o = AnsiToOemTable[b];
    if (Oem[o] == Ansi[b] && OemToAnsiTable[o] != b) return false;
    uint8_t a = OemToAnsiTable[b];
    if (Ansi[a] == Oem[b] && AnsiToOemTable[a] != b) return false;
  }
  for (int b = 0; b < 128; ++b)
    if (AnsiToOemTable[b] != b || OemToAnsiTable[b] != b) return false;
  return true;
}
static_assert(RoundTripsExact());

// ------------------------------------------------------------- case --

constexpr ByteTable MakeUpper() {
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<uint8_t>(i - 0x20);
  for (int i = 0xE0; i <= 0xFE; ++i)
    if (i != 0xF7) t[i] = static_cast<uint8_t>(i - 0x20);  // not ÷
  t[0x9A] = 0x8A;  // š Š
  t[0x9C] = 0x8C;  // œ Œ
  t[0x9E] = 0x8E;  // ž Ž
  t[0xFF] = 0x9F;  // ÿ Ÿ
  return t;  // ß and µ have no single-byte capital and stay
}

constexpr ByteTable MakeLower() {
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  for (int i = 'A'; i <= 'Z'; ++i) t[i] = static_cast<uint8_t>(i + 0x20);
  for (int i = 0xC0; i <= 0xDE; ++i)
    if (i != 0xD7) t[i] = static_cast<uint8_t>(i + 0x20);  // not ×
  t[0x8A] = 0x9A;
  t[0x8C] = 0x9C;
  t[0x8E] = 0x9E;
  t[0x9F] = 0xFF;
  return t;
}

constexpr std::array<bool, 256> MakeAlpha() {
  std::array<bool, 256> t{};
  for (int i = 'A'; i <= 'Z'; ++i) t[i] = true;
  for (int i = 'a'; i <= 'z'; ++i) t[i] = true;
  for (int i : {0x83, 0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F, 0xAA, 0xB5, 0xBA})
    t[i] = true;
  for (int i = 0xC0; i <= 0xFF; ++i) t[i] = i != 0xD7 && i != 0xF7;
  return t;
}

constexpr ByteTable UpperTable = MakeUpper();
constexpr ByteTable LowerTable = MakeLower();
constexpr std::array<bool, 256> AlphaTable = MakeAlpha();

// ------------------------------------------------------------ UTF-8 --

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Both tables stay inside the Basic Multilingual Plane.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToUtf8(const std::string& s, const CodeTable& table) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (char c : s) AppendUtf8(out, table[static_cast<uint8_t>(c)]);
  return out;
}

// Decodes one character at s[i], advancing i. False for a malformed
// sequence: a stray continuation byte, a truncated sequence, an overlong
// form, a surrogate or a value beyond U+10FFFF.
bool DecodeUtf8(const std::string& s, size_t& i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = byte(i);
  int extra;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    min = 0x80;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    min = 0x800;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    min = 0x10000;
    cp = lead & 0x07;
  } else {
    return false;  // continuation byte, C0/C1 overlong lead, or F5-FF
  }
  if (s.size() - i <= static_cast<size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

bool FromUtf8(const std::string& s, std::string& out, const char16_t* table) {
  std::string result;
  result.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (!DecodeUtf8(s, i, cp)) return false;
    if (cp < 0x80) {
      result += static_cast<char>(cp);
      continue;
    }
    int found = -1;
    for (int b = 0x80; b < 256 && found < 0 && cp != 0xFFFD; ++b)
      if (table[b] == cp) found = b;
    if (found < 0) return false;
    result += static_cast<char>(found);
  }
  out = std::move(result);
  return true;
}

}  // namespace

// ------------------------------------------------------------ public --

uint8_t AnsiToOemChar(uint8_t c) { return AnsiToOemTable[c]; }
uint8_t OemToAnsiChar(uint8_t c) { return OemToAnsiTable[c]; }

namespace {

// Both tables leave bytes below 0x80 alone, so runs of plain ASCII (most
// record text) are passed over eight bytes at a time.
void TranslateBuf(char* p, size_t n, const uint8_t* table) {
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const size_t end = i + 8 <= n ? i + 8 : n;
    for (; i < end; ++i) p[i] = static_cast<char>(table[static_cast<uint8_t>(p[i])]);
  }
}

}  // namespace

void AnsiToOemBuf(char* p, size_t n) { TranslateBuf(p, n, AnsiToOemTable.data()); }

void OemToAnsiBuf(char* p, size_t n) { TranslateBuf(p, n, OemToAnsiTable.data()); }

std::string AnsiToOem(const std::string& s) {
  std::string r = s;
  AnsiToOemBuf(r.data(), r.size());
  return r;
}

std::string OemToAnsi(const std::string& s) {
  std::string r = s;
  OemToAnsiBuf(r.data(), r.size());
  return r;
}

uint8_t UpperChar(uint8_t c) { return UpperTable[c]; }
uint8_t LowerChar(uint8_t c) { return LowerTable[c]; }
bool IsAlphaChar(uint8_t c) { return AlphaTable[c]; }

std::string UpperStr(std::string s) {
  for (char& c : s) c = static_cast<char>(UpperTable[static_cast<uint8_t>(c)]);
  return s;
}

std::string LowerStr(std::string s) {
  for (char& c : s) c = static_cast<char>(LowerTable[static_cast<uint8_t>(c)]);
  return s;
}

std::string AnsiToUtf8(const std::string& s) { return ToUtf8(s, Ansi); }
std::string OemToUtf8(const std::string& s) { return ToUtf8(s, Oem); }

bool Utf8ToAnsi(const std::string& s, std::string& out) { return FromUtf8(s, out, Ansi.data()); }
bool Utf8ToOem(const std::string& s, std::string& out) { return FromUtf8(s, out, Oem.data()); }

// ------------------------------------------------------- code pages --

namespace {

struct MarkEntry {
  uint8_t mark;
  uint16_t page;
};

// The published language driver marks. 0x57 names the machine's Windows
// ANSI page, Windows-1252 here.
constexpr MarkEntry Marks[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},   {0x09, 437},
    {0x0A, 850},   {0x0B, 437},   {0x0D, 437},   {0x0E, 850},   {0x0F, 437},   {0x10, 850},
    {0x11, 437},   {0x12, 850},   {0x13, 932},   {0x14, 850},   {0x15, 437},   {0x16, 850},
    {0x17, 865},   {0x18, 437},   {0x19, 437},   {0x1A, 850},   {0x1B, 437},   {0x1C, 863},
    {0x1D, 850},   {0x1F, 852},   {0x22, 852},   {0x23, 852},   {0x24, 860},   {0x25, 850},
    {0x26, 866},   {0x37, 850},   {0x40, 852},   {0x4D, 936},   {0x4E, 949},   {0x4F, 950},
    {0x50, 874},   {0x57, 1252},  {0x58, 1252},  {0x59, 1252},  {0x64, 852},   {0x65, 866},
    {0x66, 865},   {0x67, 861},   {0x68, 895},   {0x69, 620},   {0x6A, 737},   {0x6B, 857},
    {0x6C, 863},   {0x78, 950},   {0x79, 949},   {0x7A, 936},   {0x7B, 932},   {0x7C, 874},
    {0x7D, 1255},  {0x7E, 1256},  {0x86, 737},   {0x87, 852},   {0x88, 857},   {0x96, 10007},
    {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},  {0xC9, 1251},  {0xCA, 1254},  {0xCB, 1253},
    {0xCC, 1257},
};

std::unique_ptr<CodePage> OwnPage(uint16_t number) {
  auto p = std::make_unique<CodePage>();
  p->number = number;
  p->ownTable = true;
  const bool oem = number == 850;
  p->translated = oem;
  for (int b = 0; b < 256; ++b) {
    p->toAnsi[b] = oem ? OemToAnsiTable[b] : static_cast<uint8_t>(b);
    p->fromAnsi[b] = oem ? AnsiToOemTable[b] : static_cast<uint8_t>(b);
    p->chars[b] = oem ? Oem[b] : Ansi[b];
  }
  return p;
}

// A system page, mapped one to one onto Windows-1252 (see platform.h).
std::unique_ptr<CodePage> SystemPage(uint16_t number) {
  auto p = std::make_unique<CodePage>();
  if (!SystemCodePage(number, p->chars)) return nullptr;
  p->number = number;
  bool ansiUsed[256] = {};
  bool mapped[256] = {};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80 && p->chars[b] != b) return nullptr;  // not an ASCII page
    for (int a = 0; a < 256 && !mapped[b]; ++a) {
      if (!ansiUsed[a] && Ansi[a] == p->chars[b]) {
        p->toAnsi[b] = static_cast<uint8_t>(a);
        ansiUsed[a] = mapped[b] = true;
      }
    }
  }
  int next = 0x80;
  for (int b = 0x80; b < 256; ++b) {
    if (mapped[b]) continue;
    while (ansiUsed[next]) ++next;
    p->toAnsi[b] = static_cast<uint8_t>(next);
    ansiUsed[next] = true;
  }
  for (int b = 0; b < 256; ++b) {
    p->fromAnsi[p->toAnsi[b]] = static_cast<uint8_t>(b);
    p->translated = p->translated || p->toAnsi[b] != b;
  }
  return p;
}

}  // namespace

void CodePage::ToAnsi(char* p, size_t n) const {
  if (translated) TranslateBuf(p, n, toAnsi);
}

void CodePage::FromAnsi(char* p, size_t n) const {
  if (translated) TranslateBuf(p, n, fromAnsi);
}

std::string CodePage::ToAnsi(const std::string& s) const {
  std::string r = s;
  ToAnsi(r.data(), r.size());
  return r;
}

std::string CodePage::FromAnsi(const std::string& s) const {
  std::string r = s;
  FromAnsi(r.data(), r.size());
  return r;
}

uint16_t CodePageOfMark(uint8_t mark) {
  for (const MarkEntry& m : Marks)
    if (m.mark == mark) return m.page;
  return 0;
}

const CodePage* CodePageFor(uint16_t number) {
  static std::mutex lock;
  static std::map<uint16_t, std::unique_ptr<CodePage>> pages;
  std::lock_guard<std::mutex> guard(lock);
  auto it = pages.find(number);
  if (it != pages.end()) return it->second.get();
  std::unique_ptr<CodePage> page;
  if (number == 850 || number == 1252)
    page = OwnPage(number);
  else if (number != 0)
    page = SystemPage(number);
  const CodePage* result = page.get();
  pages.emplace(number, std::move(page));
  return result;
}

std::string PageTextToUtf8(const CodePage& page, const std::string& ansi) {
  // Our own two pages show the engine's form as Windows-1252, as always.
  if (page.ownTable) return AnsiToUtf8(ansi);
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  for (char c : ansi) AppendUtf8(out, page.chars[page.fromAnsi[static_cast<uint8_t>(c)]]);
  return out;
}

bool Utf8ToPageText(const CodePage& page, const std::string& utf8, std::string& ansi) {
  if (page.ownTable) {
    std::string oem;
    if (!Utf8ToAnsi(utf8, ansi)) return false;
    return page.number != 850 || Utf8ToOem(utf8, oem);
  }
  std::string stored;
  if (!FromUtf8(utf8, stored, page.chars)) return false;
  ansi = page.ToAnsi(stored);
  return true;
}

}  // namespace qv::platform
