// Code page 850 / Windows-1252 conversions, the fixed case tables and UTF-8.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/platform.h"

namespace qv::platform {
namespace {

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// True when the ANSI byte's character also exists in code page 850, judged
// through the UTF-8 path rather than the conversion tables.
bool InBoth(int ansi, int& oem) {
  std::string out;
  if (!Utf8ToOem(AnsiToUtf8(Byte(ansi)), out)) return false;
  oem = static_cast<uint8_t>(out[0]);
  return true;
}

TEST(CodePage, KnownCharactersMapBothWays) {
  struct Pair { uint8_t ansi, oem; const char* utf8; };
  const Pair pairs[] = {
      {0xE9, 0x82, "\xC3\xA9"},  // é
      {0xE4, 0x84, "\xC3\xA4"},  // ä
      {0xFC, 0x81, "\xC3\xBC"},  // ü
      {0xFB, 0x96, "\xC3\xBB"},  // û
      {0xC7, 0x80, "\xC3\x87"},  // Ç
      {0xA3, 0x9C, "\xC2\xA3"},  // £
      {0xF1, 0xA4, "\xC3\xB1"},  // ñ
      {0xDF, 0xE1, "\xC3\x9F"},  // ß
      {0xB5, 0xE6, "\xC2\xB5"},  // µ
      {0x83, 0x9F, "\xC6\x92"},  // ƒ
      {0xA0, 0xFF, "\xC2\xA0"},  // no-break space
      {0xD7, 0x9E, "\xC3\x97"},  // ×
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.utf8);
    EXPECT_EQ(AnsiToOemChar(p.ansi), p.oem);
    EXPECT_EQ(OemToAnsiChar(p.oem), p.ansi);
    EXPECT_EQ(AnsiToUtf8(Byte(p.ansi)), p.utf8);
    EXPECT_EQ(OemToUtf8(Byte(p.oem)), p.utf8);
  }
}

TEST(CodePage, EverySharedCharacterRoundTrips) {
  int shared = 0;
  for (int b = 0; b < 256; ++b) {
    int oem;
    if (!InBoth(b, oem)) continue;
    ++shared;
    EXPECT_EQ(AnsiToOemChar(b), oem) << "ANSI " << b;
    EXPECT_EQ(OemToAnsiChar(oem), b) << "OEM " << oem;
  }
  // All of ASCII, all of Latin-1 0xA0-0xFF, and ƒ.
  EXPECT_EQ(shared, 128 + 96 + 1);
  for (int b = 0; b < 128; ++b) {
    EXPECT_EQ(AnsiToOemChar(b), b);
    EXPECT_EQ(OemToAnsiChar(b), b);
  }
}

TEST(CodePage, CharactersWithoutCounterpartGetBestFit) {
  EXPECT_EQ(AnsiToOem("\x93quoted\x94 \x91it\x92s\x92"), "\"quoted\" 'it's'");
  EXPECT_EQ(AnsiToOem("a\x96" "b\x97" "c"), "a-b-c");
  EXPECT_EQ(AnsiToOem("\x8A\x8C\x8E\x9A\x9C\x9E\x9F"), "SOZsozY");
  EXPECT_EQ(AnsiToOemChar(0x80), 'E');      // €
  EXPECT_EQ(AnsiToOemChar(0x85), '.');      // …
  EXPECT_EQ(AnsiToOemChar(0x99), 'T');      // ™
  for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
    EXPECT_EQ(AnsiToOemChar(undefined), '?');

  // A DOS frame: ┌─┬─┐ / │ ├┼┤ │ / ╚═╩═╝
  EXPECT_EQ(OemToAnsi("\xDA\xC4\xC2\xC4\xBF"), "+---+");
  EXPECT_EQ(OemToAnsi("\xB3\xC3\xC5\xB4\xB3"), "\xA6++\xA6\xA6");
  EXPECT_EQ(OemToAnsi("\xC8\xCD\xCA\xCD\xBC"), "+---+");
  EXPECT_EQ(OemToAnsiChar(0xD5), 'i');  // dotless i
}

TEST(CodePage, BuffersAndStringsConvertEveryByte) {
  // Embedded NUL must not stop the conversion.
  char buf[] = {'\xE9', '\0', '\xFC', 'x', '\xA3'};
  AnsiToOemBuf(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string("\x82\0\x81x\x9C", 5));
  OemToAnsiBuf(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string("\xE9\0\xFCx\xA3", 5));

  AnsiToOemBuf(buf, 2);  // only the count given
  EXPECT_EQ(std::string(buf, sizeof buf), std::string("\x82\0\xFCx\xA3", 5));

  const std::string text = "Gr\xFC\xDF" "e aus M\xFCnchen, \xA3" "5";
  EXPECT_EQ(AnsiToOem(text), "Gr\x81\xE1" "e aus M\x81nchen, \x9C" "5");
  EXPECT_EQ(OemToAnsi(AnsiToOem(text)), text);
  EXPECT_EQ(AnsiToOem(""), "");
}

TEST(Case, UpperAndLowerFollowWindows1252) {
  EXPECT_EQ(UpperStr("abc xyz 019"), "ABC XYZ 019");
  EXPECT_EQ(LowerStr("ABC XYZ 019"), "abc xyz 019");
  EXPECT_EQ(UpperChar(0xE9), 0xC9);  // é É
  EXPECT_EQ(UpperChar(0xFE), 0xDE);  // þ Þ
  EXPECT_EQ(UpperChar(0xFF), 0x9F);  // ÿ Ÿ
  EXPECT_EQ(UpperChar(0x9A), 0x8A);  // š Š
  EXPECT_EQ(UpperChar(0x9E), 0x8E);  // ž Ž
  EXPECT_EQ(LowerChar(0x9F), 0xFF);
  // No single-byte partner: unchanged.
  for (int same : std::initializer_list<int>{0xDF, 0xB5, 0xF7, 0xD7, 0x83, 0xAA, 0xBA, '@', '[', '`', '{'}) {
    EXPECT_EQ(UpperChar(same), same) << same;
    EXPECT_EQ(LowerChar(same), same) << same;
  }
  EXPECT_EQ(UpperStr("stra\xDF" "e \xB5"), "STRA\xDF" "E \xB5");
}

TEST(Case, TablesAreConsistent) {
  int pairs = 0;
  for (int c = 0; c < 256; ++c) {
    uint8_t up = UpperChar(c), low = LowerChar(c);
    EXPECT_EQ(UpperChar(up), up) << c;
    EXPECT_EQ(LowerChar(low), low) << c;
    if (up != c) {
      ++pairs;
      EXPECT_EQ(LowerChar(up), c) << c;
      EXPECT_TRUE(IsAlphaChar(c) && IsAlphaChar(up)) << c;
    }
    if (!IsAlphaChar(c)) {
      EXPECT_TRUE(up == c && low == c) << c;
    }
  }
  EXPECT_EQ(pairs, 26 + 30 + 4);
}

TEST(Case, AlphaTest) {
  int count = 0;
  for (int c = 0; c < 256; ++c) count += IsAlphaChar(c);
  EXPECT_EQ(count, 52 + 11 + 62);
  for (int yes : std::initializer_list<int>{'A', 'z', 0x83, 0x8A, 0x9F, 0xAA, 0xB5, 0xBA, 0xC0, 0xD6, 0xD8, 0xDF, 0xF6,
                  0xF8, 0xFF})
    EXPECT_TRUE(IsAlphaChar(yes)) << yes;
  for (int no : std::initializer_list<int>{'0', '9', '_', '@', '[', '`', '{', ' ', 0, 0x80, 0x8B, 0x99, 0xA0, 0xA9, 0xB2,
                 0xD7, 0xF7})
    EXPECT_FALSE(IsAlphaChar(no)) << no;
}

TEST(Utf8, ConvertsIntoBothPages) {
  std::string out;
  ASSERT_TRUE(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC" "5 \xE2\x80\x9Cq\xE2\x80\x9D", out));
  EXPECT_EQ(out, "caf\xE9 \x80" "5 \x93q\x94");
  ASSERT_TRUE(Utf8ToOem("caf\xC3\xA9 \xE2\x94\x80\xE2\x96\x88", out));
  EXPECT_EQ(out, "caf\x82 \xC4\xDB");
  ASSERT_TRUE(Utf8ToOem(std::string("a\0b", 3), out));
  EXPECT_EQ(out, std::string("a\0b", 3));

  // Every byte of either page survives the trip through UTF-8.
  for (int b = 0; b < 256; ++b) {
    ASSERT_TRUE(Utf8ToAnsi(AnsiToUtf8(Byte(b)), out)) << b;
    EXPECT_EQ(out, Byte(b));
    ASSERT_TRUE(Utf8ToOem(OemToUtf8(Byte(b)), out)) << b;
    EXPECT_EQ(out, Byte(b));
  }
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");   // undefined slot: C1 control
  EXPECT_EQ(OemToUtf8("\x01"), "\x01");        // a control, not the DOS glyph
}

TEST(Utf8, CharactersOutsideThePageAreRefused) {
  std::string out = "kept";
  EXPECT_FALSE(Utf8ToAnsi("x\xE2\x94\x80", out));     // ─
  EXPECT_FALSE(Utf8ToOem("x\xE2\x82\xAC", out));      // €
  EXPECT_FALSE(Utf8ToOem("\xE2\x80\x9C", out));       // “
  EXPECT_FALSE(Utf8ToAnsi("\xC4\x9F", out));          // ğ
  EXPECT_FALSE(Utf8ToAnsi("\xF0\x9F\x98\x80", out));  // outside the BMP
  EXPECT_FALSE(Utf8ToOem("\xC2\x81", out));           // C1 control
  EXPECT_TRUE(Utf8ToAnsi("\xC2\x81", out));
  EXPECT_EQ(out, "\x81");
}

TEST(Utf8, MalformedInputIsRefused) {
  const char* bad[] = {
      "\x80",              // stray continuation
      "a\xBF",             // stray continuation after ASCII
      "\xC3",              // truncated two-byte
      "\xE2\x82",          // truncated three-byte
      "\xC3\x41",          // continuation missing
      "\xC0\xA9",          // overlong ©
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong '/'
      "\xF0\x80\x80\xAF",  // overlong '/'
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xF5\x80\x80\x80",  // invalid lead
      "\xFF",              // invalid lead
  };
  std::string out;
  for (const char* s : bad) {
    EXPECT_FALSE(Utf8ToAnsi(s, out)) << testing::PrintToString(std::string(s));
    EXPECT_FALSE(Utf8ToOem(s, out)) << testing::PrintToString(std::string(s));
  }
}

}  // namespace
}  // namespace qv::platform
