// Error state, code texts, string and number utilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "support/test_support.h"

using namespace qv;

namespace {

// Records the last halt text and status. Static inline members let a plain function act as the
// hook.
struct HaltRecord {
  static inline std::string text;
  static inline int status = -1;
  static void Halt(const std::string& t, int s) {
    text = t;
    status = s;
  }
};

// Restores the locale settings a test changes.
struct LocaleGuard {
  // Values are read when the guard is built, so its destructor restores the settings from before
  // the test.
  char dp = DecimalPoint, ts = ThousandsSeparator;
  uint8_t code = DateFormatCode;
  ~LocaleGuard() {
    DecimalPoint = dp;
    ThousandsSeparator = ts;
    DateFormatCode = code;
  }
};

}  // namespace

TEST(ErrorState, CodeTexts) {
  // Code 0 has no text. Unlisted codes fall back to Undefined error. Both 1250 and 1299 read
  // Network Error.
  EXPECT_EQ(ErrorCodeText(0), "");
  EXPECT_EQ(ErrorCodeText(2), "Error # 2 (File not found)");
  EXPECT_EQ(ErrorCodeText(7), "Error # 7 (Undefined error)");
  EXPECT_EQ(ErrorCodeText(1250), "Error # 1250 (Network Error)");
  EXPECT_EQ(CodeText(150), "Disk write-protected");
  EXPECT_EQ(CodeText(161), "Device read fault");
  EXPECT_EQ(CodeText(162), "File sharing violation");
  // Some texts keep a trailing space, and the expected strings pin it.
  EXPECT_EQ(CodeText(227), "Insufficient disk space ");
  EXPECT_EQ(CodeText(228), "Unbalanced Push/Pop operation ");
  EXPECT_EQ(CodeText(1103), "Invalid Operation ");
  EXPECT_EQ(CodeText(101), "Disk write error (probable cause: Disk Full).");
  EXPECT_EQ(CodeText(231), "Screen library not open");
  EXPECT_EQ(CodeText(232), "Undefined error");
  EXPECT_EQ(CodeText(1299), "Network Error");
  EXPECT_EQ(CodeText(1300), "File format not supported");
  EXPECT_EQ(CodeText(1019), "Invalid memo operation: database not open or no memo field in database");
  // Every listed code has its own text.
  for (int c : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 100,
                101, 102, 103, 104, 105, 106, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211,
                212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229,
                230, 231, 239, 240, 241, 242, 243, 254, 266, 1003, 1004, 1005, 1007, 1012, 1017, 1018,
                1019, 1100, 1101, 1102, 1103, 1200, 1201, 1202, 1203, 1300})
    EXPECT_NE(CodeText(static_cast<uint16_t>(c)), "Undefined error") << c;
}

TEST(ErrorState, ReportTextIsTakenOnce) {
  qvtest::EngineErrors guard;
  SetError(2, "Failure to open X [USE/OpenDbf]");
  EXPECT_EQ(ErrorCode, 2);
  // The report joins the code text and the message with CR LF. The first read clears the message.
  EXPECT_EQ(ErrorReportText(), "Error # 2 (File not found)\r\nFailure to open X [USE/OpenDbf]");
  EXPECT_EQ(ErrorReportText(), "");
  EXPECT_EQ(ErrorCode, 2);  // the code stays for callers that test it
}

TEST(ErrorState, StoredCodeLeavesNoStaleMessage) {
  qvtest::EngineErrors guard;
  SetError(213, "an earlier failure");
  // Storing a bare code drops the earlier message, so the report is the code text, CR LF and
  // nothing more.
  StoreErrorCode(101);
  EXPECT_EQ(ErrorReportText(), "Error # 101 (Disk write error (probable cause: Disk Full).)\r\n");
}

TEST(ErrorState, HandlerDecidesAndRaiseThrows) {
  qvtest::EngineErrors guard;
  static int calls = 0;
  calls = 0;
  // With reporting on and a handler set, the handler is called once for the error.
  ReportErrors = true;
  ErrorHandler = [] { ++calls; };
  SetError(5, "x");
  EXPECT_EQ(calls, 1);
  ErrorHandler = nullptr;
  // With no handler and RaiseErrors on, SetError throws an EQuorvanError carrying the report text.
  RaiseErrors = true;
  try {
    SetError(33, "locked [RLock]");
    FAIL() << "no exception";
  } catch (const EQuorvanError& e) {
    EXPECT_STREQ(e.what(), "Error # 33 (File lock violation)\r\nlocked [RLock]");
  }
  // After the throw, no code is left pending.
  EXPECT_EQ(PendingErrorCode, 0);
}

TEST(ErrorState, HaltUsesHookAndExitStatus) {
  qvtest::EngineErrors guard;
  ReportErrors = true;
  HaltHandler = HaltRecord::Halt;
  // A 300-character message yields a report cut to 255 characters in all. The code becomes the
  // status passed to the hook.
  SetError(210, std::string(300, 'm'));
  EXPECT_TRUE(ErrorHalted);
  EXPECT_EQ(HaltRecord::status, 210);
  EXPECT_EQ(HaltRecord::text.size(), 255u);  // cut like the message box
  EXPECT_EQ(HaltRecord::text.rfind("Error # 210 (Not a dBASE data file)\r\nmmm", 0), 0u);
  // While halting, further failures are ignored.
  HaltRecord::status = -1;
  // Once halted, SetError neither calls the hook nor changes the recorded status.
  SetError(2, "again");
  EXPECT_EQ(HaltRecord::status, -1);
  // Statuses must fall between 1 and 255. Code 0 and codes above 255 become 255; others pass
  // through.
  EXPECT_EQ(HaltExitStatus(1202), 255);
  EXPECT_EQ(HaltExitStatus(256), 255);
  EXPECT_EQ(HaltExitStatus(0), 255);
  EXPECT_EQ(HaltExitStatus(33), 33);
}

TEST(ErrorState, DefaultHaltExitsWithTheCode) {
  // The default halt writes the report to standard error and exits.
  EXPECT_EXIT(
      {
        HaltHandler = nullptr;
        ReportErrors = true;
        SetError(1202, "semaphore");
      },
      ::testing::ExitedWithCode(255), "Semaphore file error");
  // 215 is below 256, so it is the exit status itself.
  EXPECT_EXIT(
      {
        HaltHandler = nullptr;
        SetError(215, "No database in use [GoTop]  WorkArea = 1");
      },
      ::testing::ExitedWithCode(215), "No database in use");
}

TEST(Strings, TakeKeyword) {
  std::string s = "customer alias cust Exclusive";
  // Matching ignores case and removes the keyword, and the whole string comes back upper-cased.
  EXPECT_TRUE(TakeKeyword(" EXCLUSIVE", s));
  EXPECT_EQ(s, "CUSTOMER ALIAS CUST");
  s = "customer exclusive2";
  // A keyword followed by a word character is not taken, but the string is still upper-cased.
  EXPECT_FALSE(TakeKeyword(" EXCLUSIVE", s));
  EXPECT_EQ(s, "CUSTOMER EXCLUSIVE2");
  // Letters, underscore, backslash, digits and bytes above 127 all count as continuing the word.
  for (const char* follow : {"A", "_", "\\", "9", "\xE9"}) {
    s = std::string("t exclusive") + follow;
    EXPECT_FALSE(TakeKeyword(" EXCLUSIVE", s)) << follow;
  }
  s = "a unique b unique c uniquely";
  // Every whole-word occurrence is removed and the spaces around it collapse. UNIQUELY stays.
  EXPECT_TRUE(TakeKeyword(" UNIQUE", s));
  EXPECT_EQ(s, "A B C UNIQUELY");
  s = "  Names.ndx unique ";
  // This variant keeps the text's case and trims the surrounding blanks.
  EXPECT_TRUE(TakeKeywordKeepCase(" UNIQUE", s));
  EXPECT_EQ(s, "Names.ndx");
}

TEST(Strings, TrimPadCase) {
  // Trimming removes control bytes as well as blanks.
  EXPECT_EQ(AllTrim(std::string("\t\x01 ab c \n")), "ab c");
  EXPECT_EQ(AllTrim("   "), "");
  EXPECT_EQ(TrimRight("ab  "), "ab");
  EXPECT_EQ(TrimLeft("  ab "), "ab ");
  // PadRight never shortens, and never pads past 255 characters.
  EXPECT_EQ(PadRight("abc", 2), "abc");
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("ab", 300).size(), 255u);
  // A capital letter follows a space, hyphen or dot, but not an apostrophe.
  EXPECT_EQ(ProperCase("o'brien-smith jr.x"), "O'brien-Smith Jr.X");
  // Bytes above 127 are upper-cased too, except \xDF, which stays as it is.
  EXPECT_EQ(Upper("stra\xDF" "e \xE9t\xE9"), "STRA\xDF" "E \xC9T\xC9");
  EXPECT_EQ(Replicate('x', 3), "xxx");
  // A negative count gives an empty string.
  EXPECT_EQ(Replicate('x', -1), "");
}

TEST(Strings, OccursAndNthPos) {
  // Only non-overlapping matches are counted, so aa occurs twice in aaaa. An empty pattern counts
  // 0.
  EXPECT_EQ(OccursCount("a", "banana"), 3);
  EXPECT_EQ(OccursCount("aa", "aaaa"), 2);
  EXPECT_EQ(OccursCount("", "x"), 0);
  // NthPos returns a 1-based position, or 0 when there is no such match. "an" sits at 2 and 4 in
  // banana, so there is no 3rd, and -1 and -2 count from the end.
  EXPECT_EQ(NthPos(2, "an", "banana"), 4);
  EXPECT_EQ(NthPos(3, "an", "banana"), 0);
  EXPECT_EQ(NthPos(-1, "an", "banana"), 4);
  EXPECT_EQ(NthPos(-2, "an", "banana"), 2);
  EXPECT_EQ(NthPos(1, "aa", "aaa"), 1);
  EXPECT_EQ(NthPos(2, "aa", "aaa"), 0);  // occurrences do not overlap
}

TEST(Numbers, TextAndIntegers) {
  LocaleGuard g;
  DecimalPoint = '.';
  // Integers are right-aligned in the width; width 0 adds no padding.
  EXPECT_EQ(IntToText(42, 5), "   42");
  EXPECT_EQ(IntToText(-42, 0), "-42");
  EXPECT_EQ(FloatToText(3.14159, 8, 2), "    3.14");
  // -0.001 rounds to zero and loses its sign.
  EXPECT_EQ(FloatToText(-0.001, 6, 2), "  0.00");
  // TextToSmallInt skips signs, currency and grouping marks and stops at the first other
  // character. It clamps to -32768..32767, and empty text gives 0.
  EXPECT_EQ(TextToSmallInt(" +$1,234 apples"), 1234);
  EXPECT_EQ(TextToSmallInt("99999"), 32767);
  EXPECT_EQ(TextToSmallInt("-99999999999999999999"), -32768);
  EXPECT_EQ(TextToSmallInt(""), 0);
  // NumericTextToInt drops the fraction toward zero and clamps to the 32-bit range.
  EXPECT_EQ(NumericTextToInt("$1,234.99"), 1234);
  EXPECT_EQ(NumericTextToInt(" - .5"), 0);
  EXPECT_EQ(NumericTextToInt("-12.7"), -12);
  EXPECT_EQ(NumericTextToInt("99999999999999999999"), 2147483647);
  EXPECT_EQ(NumericTextToInt("-99999999999999999999"), -2147483647 - 1);
  DecimalPoint = ',';
  // With ',' as the decimal point, '.' is read as grouping, so 1.234,56 gives 1234.
  EXPECT_EQ(FloatToText(2.5, 5, 1), "  2,5");
  EXPECT_EQ(NumericTextToInt("1.234,56"), 1234);
  EXPECT_EQ(TextToSmallInt("1.234"), 1234);
}

TEST(Numbers, ParseAndFormatIgnoreTheCLocale) {
  double v = 0;
  std::string t = "+12.50";
  // ParseDouble takes begin and end pointers and accepts a leading plus.
  EXPECT_TRUE(ParseDouble(t.data(), t.data() + t.size(), v));
  EXPECT_DOUBLE_EQ(v, 12.5);
  // FormatDouble writes no trailing zeros, and no decimal point for whole values.
  EXPECT_EQ(FormatDouble(2.56), "2.56");
  EXPECT_EQ(FormatDouble(-0.5), "-0.5");
  EXPECT_EQ(FormatDouble(4), "4");
}

TEST(FileNames, SplitAndExtensions) {
  SplitName sp = SplitFileName("/data/office/mastcomb.dbf");
  // The directory keeps its trailing separator; backslashes split as well.
  EXPECT_EQ(sp.dir, "/data/office/");
  EXPECT_EQ(sp.name, "mastcomb");
  EXPECT_EQ(sp.ext, ".dbf");
  sp = SplitFileName("C:\\DATA\\DEEDS");
  EXPECT_EQ(sp.name, "DEEDS");
  EXPECT_EQ(sp.ext, "");
  // An extension is added only when the name has none. Dots in directory names don't count, and
  // the added extension follows the name's case.
  EXPECT_EQ(DefaultExtension("/a.b/names", "NDX"), "/a.b/names.ndx");
  EXPECT_EQ(DefaultExtension("/a.b/NAMES", "NDX"), "/a.b/NAMES.NDX");
  EXPECT_EQ(DefaultExtension("names.idx", "NDX"), "names.idx");
  // Trailing blanks are trimmed and the extension is cut to three letters.
  EXPECT_EQ(DefaultExtension("names  ", "NDXX"), "names.ndx");
  // ForceExtension replaces the extension, again in the name's case.
  EXPECT_EQ(ForceExtension("t.dbf", "DBT"), "t.dbt");
  EXPECT_EQ(ForceExtension("/X/T.DBF", "DBT"), "/X/T.DBT");
  EXPECT_EQ(StripExtension("dir.x/t"), "dir.x/t");
}

TEST(Files, EraseUniqueAndFind) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  // A wildcard that matches nothing is not an error.
  EraseFiles(dir.file("*.zzz"));
  EXPECT_EQ(ErrorCode, 0);
  for (const char* n : {"a.tmp", "B.TMP", "c.keep"}) std::ofstream(dir.file(n)) << "x";
  SearchRec rec;
  int found = 0;
  // The pattern matches B.TMP as well as a.tmp, so matching ignores case here.
  for (bool ok = FindFirst(dir.file("*.tmp"), rec); ok; ok = FindNext(rec)) ++found;
  FindClose();
  EXPECT_EQ(found, 2);
  EraseFiles(dir.file("*.tmp"));
  EXPECT_EQ(ErrorCode, 0);
  EXPECT_FALSE(FileExists(dir.file("a.tmp")));
  EXPECT_TRUE(FileExists(dir.file("c.keep")));
  // A plain name that does not exist sets code 2.
  EraseFiles(dir.file("missing.txt"));
  EXPECT_EQ(ErrorCode, 2);
  errors.take();

  // UniqueFilename creates the file with a QVP prefix, so the test removes it afterwards.
  std::string tmp = UniqueFilename();
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.substr(tmp.find_last_of("/\\") + 1, 3), "QVP");
  EXPECT_TRUE(FileExists(tmp));
  std::remove(tmp.c_str());
}

namespace {
#ifdef _WIN32
// The temporary folder comes from TMP there.
constexpr const char* kTempVariable = "TMP";
int SetEnv(const char* name, const std::string& value) { return _putenv_s(name, value.c_str()); }
// _putenv_s with an empty value removes the variable.
void UnsetEnv(const char* name) { _putenv_s(name, ""); }
#else
constexpr const char* kTempVariable = "TMPDIR";
int SetEnv(const char* name, const std::string& value) { return setenv(name, value.c_str(), 1); }
void UnsetEnv(const char* name) { unsetenv(name); }
#endif
}  // namespace

TEST(Files, LongTemporaryPathFails) {
  qvtest::EngineErrors errors;
  std::string saved = getenv(kTempVariable) ? getenv(kTempVariable) : "";
  // A temporary directory path over 260 characters makes UniqueFilename return empty, with an
  // error tagged [UniqueFilename].
  SetEnv(kTempVariable, "/tmp/" + std::string(260, 'x'));
  EXPECT_EQ(UniqueFilename(), "");
  EXPECT_NE(ErrorCode, 0);
  EXPECT_NE(errors.take().find("[UniqueFilename]"), std::string::npos);
  // Puts the old value back, or removes the variable when it was empty.
  if (saved.empty())
    UnsetEnv(kTempVariable);
  else
    SetEnv(kTempVariable, saved);
}

TEST(Startup, LanguageChoosesDateCode) {
#ifdef _WIN32
  GTEST_SKIP() << "the language is the system's user language there, not the environment's";
#endif
  LocaleGuard g;
  struct Case {
    const char* lang;
    int code;
    char dp;
  } cases[] = {{"de_DE.UTF-8", 5, ','}, {"en_US.UTF-8", 0, '.'}, {"en_GB.UTF-8", 2, '.'},
               {"es_ES", 6, ','},       {"fr_FR", 4, ','},       {"fr_CA.UTF-8", 7, '.'},
               {"it_IT", 3, ','},       {"ru_RU.UTF-8", 8, '.'}, {"C", 0, '.'}};
  // Each locale name sets both the date format code and the decimal point; the C locale gives code
  // 0 and '.'.
  for (const Case& c : cases) {
    SetEnv("LC_ALL", c.lang);
    StartupLocale(true);
    EXPECT_EQ(DateFormatCode, c.code) << c.lang;
    EXPECT_EQ(DecimalPoint, c.dp) << c.lang;
  }
  // After the C locale the thousands separator is ','. The ru_RU check that follows gives a blank.
  EXPECT_EQ(ThousandsSeparator, ',');
  SetEnv("LC_ALL", "ru_RU");
  StartupLocale(true);
  EXPECT_EQ(ThousandsSeparator, ' ');
  int y, m, d, dow;
  Today(y, m, d, dow);
  // CenturyBase is set to the current year minus 70.
  EXPECT_EQ(CenturyBase, y - 70);
  UnsetEnv("LC_ALL");
}
