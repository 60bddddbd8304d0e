// The expression evaluator: operators, the function library, field values
// read from records, memo texts, stale work areas, and the promise that a
// compiled expression allocates nothing when it is evaluated again.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/hooks.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"
#include "expr/machine.h"
#include "expr/parser.h"
#include "support/table_fixture.h"

// ------------------------------------------------ allocation counting --
// Every allocation of the test program goes through here, so a test can
// tell whether a stretch of code allocated.
namespace {
std::atomic<long> AllocationCount{0};
}

// Replaces the global operator new so each allocation in the program bumps AllocationCount before
// going to malloc. A zero-byte request is sent to malloc as one byte, so a usable non-null pointer
// comes back. A failed malloc throws std::bad_alloc, as the standard form does.
void* operator new(std::size_t n) {
  ++AllocationCount;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The array form counts and allocates the same way, so new[] inside the engine is counted too.
void* operator new[](std::size_t n) {
  ++AllocationCount;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The news take memory from malloc, so each delete form, sized and unsized, plain and array, hands
// it back to free. No deletion is left to reach the default deallocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qv {
namespace {

// Lines of fake memos by block number, served through the memo slots.
std::map<int32_t, std::vector<std::string>> FakeMemos;

// Set from CurrentArea whenever FakeReadLines runs. MemoOfAnotherAreaIsReadInItsArea reads it to
// see which work area was current at the moment the memo was read.
int AreaSeenByMemoUnit = 0;

// Installed as MemoSlots.ReadLines. It returns false for a block number with no entry in
// FakeMemos. Otherwise it passes each stored line to proc without a line end and stops as soon as
// proc returns false, so the caller can end the read early.
bool FakeReadLines(int32_t reference, MemoLineProc proc, void* context) {
  AreaSeenByMemoUnit = CurrentArea;
  auto it = FakeMemos.find(reference);
  if (it == FakeMemos.end()) return false;
  for (const std::string& line : it->second)
    if (!proc(context, line.data(), line.size())) break;
  return true;
}

// Installed as MemoSlots.ReadText. It appends each line plus "\r\n" to text, then cuts text to
// limit. With {"one","two"} and a large limit the text grows by "one\r\ntwo\r\n", which the
// evaluator must turn into "onetwo".
bool FakeReadText(int, int32_t reference, std::string& text, size_t limit) {
  auto it = FakeMemos.find(reference);
  if (it == FakeMemos.end()) return false;
  for (const std::string& line : it->second) text += line + "\r\n";
  if (text.size() > limit) text.resize(limit);
  return true;
}

// n - s.size() is unsigned, so callers keep s within n characters. Person only passes short texts.
std::string PadRight(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }
std::string PadLeft(const std::string& s, size_t n) { return std::string(n - s.size(), ' ') + s; }

// A PEOPLE record in file form: NAME C10, CITY C8, AMOUNT N10.2, QTY N4,
// PAID L, BORN D, NOTES M.
std::string Person(bool deleted, const std::string& name, const std::string& city, const std::string& amount,
                   const std::string& qty, char paid, const std::string& born, const std::string& notes) {
  // Lays out the raw record: the deletion byte ('*' or ' '), then the fields in PeopleFields
  // order. Texts are padded right, while numbers and the memo block number are padded left. paid
  // and born are copied as given, so they must be exactly 1 and 8 characters. For example, qty
  // "12" becomes "  12".
  return std::string(1, deleted ? '*' : ' ') + PadRight(name, 10) + PadRight(city, 8) + PadLeft(amount, 10) +
         PadLeft(qty, 4) + std::string(1, paid) + born + PadLeft(notes, 10);
}

// Each entry is name, type, length, decimals. The lengths must match the padding in Person, or
// fields would read shifted bytes.
const std::vector<FieldDef> PeopleFields = {{"NAME", 'C', 10, 0},  {"CITY", 'C', 8, 0},
                                            {"AMOUNT", 'N', 10, 2}, {"QTY", 'N', 4, 0},
                                            {"PAID", 'L', 1, 0},    {"BORN", 'D', 8, 0},
                                            {"NOTES", 'M', 10, 0}};

// Every test starts in work area 1 with a freshly initialised expression unit and the MM/DD/YY
// date layout without century. The tunables a test may change (ExprDecimals, MemoPoolSize,
// SoundexLength) are saved in SetUp and put back in TearDown. Every handle made through Compile is
// freed in TearDown.
class ExprEval : public qvtest::TableTest {
 protected:
  void SetUp() override {
    Select(1);
    InitExpressionUnit();
    // Format code 0 with century off gives the texts the date tests expect, such as DTOC giving
    // "01/15/24".
    DateFormatCode = 0;
    CenturyOn = false;
    savedDecimals_ = ExprDecimals;
    savedMemoPool_ = MemoPoolSize;
    savedSoundex_ = SoundexLength;
    // Cleared so memo block numbers set by an earlier test resolve to nothing.
    FakeMemos.clear();
  }
  void TearDown() override {
    // Frees every handle Compile recorded, including ones the helper functions made on the test's
    // behalf.
    for (ExprHandle*& h : handles_) FreeExpr(h);
    ExprDecimals = savedDecimals_;
    MemoPoolSize = savedMemoPool_;
    SoundexLength = savedSoundex_;
    // Clears the error code and takes any pending message, so an error a test ends on does not
    // show up in the next test.
    ErrorCode = 0;
    TakeErrorMessage();
    TableTest::TearDown();
  }

  // Opens PEOPLE with the given records in the current work area.
  void OpenPeople(const std::vector<std::string>& records, const std::string& alias = "PEOPLE") {
    // Create makes the empty table and AddRaw appends the records byte for byte. Use opens the
    // table under the alias, so "PEOPLE->" resolves in expressions.
    const std::string path = Create("people.dbf", PeopleFields);
    AddRaw(path, records);
    Use(path + " ALIAS " + alias);
  }

  // ErrorCode is cleared first, so the ErrorMessage printed on failure belongs to this compile. A
  // null handle is reported as a failure but still returned, so callers can bail out with a
  // sentinel value.
  ExprHandle* Compile(const std::string& text) {
    ErrorCode = 0;
    ExprHandle* h = AssignExpr(text);
    EXPECT_NE(h, nullptr) << text << ": " << ErrorMessage;
    if (h) handles_.push_back(h);
    return h;
  }

  // Evaluates and checks that no error was recorded.
  std::string Text(const std::string& text) {
    ExprHandle* h = Compile(text);
    if (!h) return "<none>";
    // Memo expressions also evaluate to text, so 'M' is accepted along with 'C'.
    EXPECT_TRUE(h->type == 'C' || h->type == 'M') << text;
    std::string v(EvaluateText(h));
    EXPECT_EQ(ErrorCode, 0) << text << ": " << ErrorMessage;
    // The result pointer holds the same NUL-terminated text.
    EXPECT_EQ(v, std::string(static_cast<const char*>(h->result))) << text;
    return v;
  }
  double Number(const std::string& text) {
    ExprHandle* h = Compile(text);
    if (!h) return -999.0;
    // Dates evaluate to day numbers held as doubles; Number("CTOD('01/15/24')") equals
    // DayNumber(2024, 1, 15).
    EXPECT_TRUE(h->type == 'N' || h->type == 'D') << text;
    const double v = EvaluateNumber(h);
    EXPECT_EQ(ErrorCode, 0) << text << ": " << ErrorMessage;
    return v;
  }
  bool Logical(const std::string& text) {
    ExprHandle* h = Compile(text);
    if (!h) return false;
    EXPECT_EQ(h->type, 'L') << text;
    const bool v = EvaluateLogical(h);
    EXPECT_EQ(ErrorCode, 0) << text << ": " << ErrorMessage;
    return v;
  }

  // Owned compiled handles, freed in TearDown.
  std::vector<ExprHandle*> handles_;
  // These initial values are overwritten by SetUp before any test runs.
  uint8_t savedDecimals_ = 2;
  uint16_t savedMemoPool_ = 256;
  uint8_t savedSoundex_ = 4;
};

// ------------------------------------------------------------ operators --

TEST_F(ExprEval, CharacterEqualityIsAPrefixTest) {
  EXPECT_TRUE(Logical("'SMITH     ' = 'SM'"));
  EXPECT_FALSE(Logical("'SMITH     ' == 'SMITH'"));
  EXPECT_TRUE(Logical("TRIM('SMITH     ') == 'SMITH'"));
  EXPECT_FALSE(Logical("'ABC' = ''"));
  EXPECT_FALSE(Logical("'' = ''"));
  EXPECT_FALSE(Logical("'AB' = 'ABC'"));
  // "=" and "<>" can both hold.
  EXPECT_TRUE(Logical("'ABC' = 'AB'"));
  // '<>' is not the negation of '='. It holds whenever the whole texts differ, even when '=' also
  // holds.
  EXPECT_TRUE(Logical("'ABC' <> 'AB'"));
  EXPECT_FALSE(Logical("'AB' <> 'AB'"));
  EXPECT_TRUE(Logical("'' == ''"));
  // Trailing blanks count on the right.
  EXPECT_FALSE(Logical("'AB' = 'AB '"));
}

TEST_F(ExprEval, CharacterOrderIsByteOrder) {
  // Comparison is byte by byte, and a proper prefix sorts first: 'AB' < 'ABC'.
  EXPECT_TRUE(Logical("'ABC' < 'ABD'"));
  EXPECT_TRUE(Logical("'AB' < 'ABC'"));
  EXPECT_FALSE(Logical("'ABC' < 'AB'"));
  // There is no case folding: 'a' is byte 0x61 and 'B' is byte 0x42.
  EXPECT_TRUE(Logical("'a' > 'B'"));
  EXPECT_TRUE(Logical("'\xE9' > 'z'"));  // unsigned bytes
  EXPECT_TRUE(Logical("'abc' <= 'abc'"));
  EXPECT_TRUE(Logical("'abc' >= 'abc'"));
  EXPECT_FALSE(Logical("'abc' >= 'abd'"));
  EXPECT_TRUE(Logical("'' < 'a'"));
}

TEST_F(ExprEval, Containment) {
  // The left operand must occur as a substring of the right one, case sensitively; an empty left
  // side is never contained.
  EXPECT_TRUE(Logical("'bc' $ 'abc'"));
  EXPECT_FALSE(Logical("'' $ 'abc'"));
  EXPECT_FALSE(Logical("'abcd' $ 'abc'"));
  EXPECT_FALSE(Logical("'B' $ 'abc'"));
}

TEST_F(ExprEval, Concatenation) {
  EXPECT_EQ(Text("'ab' + 'cd'"), "abcd");
  EXPECT_EQ(Text("'a ' + 'b'"), "a b");
  // '-' moves the trailing blanks of the left operand to the end of the result. 'ABC  ' - 'DEF'
  // gives "ABC" + "DEF" + 2 blanks, still 8 characters.
  EXPECT_EQ(Text("'ABC  ' - 'DEF'"), "ABCDEF  ");
  EXPECT_EQ(Text("'   ' - 'X'"), "X   ");
  EXPECT_EQ(Text("'' - 'X'"), "X");
  EXPECT_EQ(Text("'a' + 'b' - 'c' + 'd'"), "abcd");
  // The inner '-' gives "ab" + 4 blanks = "ab    ". Then - 'c' gives "abc" + 4 blanks, 7
  // characters.
  EXPECT_EQ(Text("('a  ' - 'b  ') - 'c'"), "abc    ");
}

TEST_F(ExprEval, LongTextsStopAt255Characters) {
  // Every character result is capped at 255: 200 + 200 = 400 characters give 255.
  EXPECT_EQ(Number("LEN(SPACE(200) + SPACE(200))"), 255.0);
  // 250 + 6 = 256 characters, so the final "f" is dropped.
  EXPECT_EQ(Text("SPACE(250) + 'abcdef'"), std::string(250, ' ') + "abcde");
  // 'a' + SPACE(254) is exactly 255 characters. '-' then moves the 254 blanks behind "xyz", giving
  // 258 characters, which are cut to "axyz" followed by 251 blanks.
  EXPECT_EQ(Text("'a' + SPACE(254) - 'xyz'"), "axyz" + std::string(251, ' '));
  EXPECT_EQ(Number("LEN(REPLICATE('a', 200) - REPLICATE('b', 200))"), 255.0);
  EXPECT_EQ(Number("LEN(REPLICATE('x', 1000))"), 255.0);
  EXPECT_EQ(Number("LEN(SPACE(1000))"), 255.0);
  EXPECT_EQ(Number("LEN(STR(1, 300))"), 255.0);
  EXPECT_EQ(Number("LEN(STUFF(SPACE(200), 1, 0, SPACE(200)))"), 255.0);
  EXPECT_EQ(Number("LEN(IIF(.T., SPACE(300), ''))"), 255.0);
}

TEST_F(ExprEval, Arithmetic) {
  EXPECT_EQ(Number("10 / 4"), 2.5);
  // Unary minus binds tighter than '^', so -2^2 is (-2)^2 = 4. -2^3 gives -8 either way.
  EXPECT_EQ(Number("-2^2"), 4.0);
  EXPECT_EQ(Number("-2^3"), -8.0);
  EXPECT_EQ(Number("(-3)^2"), 9.0);
  EXPECT_DOUBLE_EQ(Number("2^0.5"), std::sqrt(2.0));
  EXPECT_EQ(Number("0^0"), 1.0);
  EXPECT_EQ(Number("(-8)^(1/3)"), 0.0);  // no real value
  EXPECT_EQ(Number("7 - 10"), -3.0);
  EXPECT_EQ(Number("1.5 * 4"), 6.0);
}

TEST_F(ExprEval, DivisionByZeroIsReportedAndGoesOn) {
  ExprHandle* h = Compile("10 / 0");
  // A divide by zero yields 1E250, sets ErrorCode 358 and lets evaluation go on; nothing is
  // thrown.
  EXPECT_EQ(EvaluateNumber(h), 1E250);
  EXPECT_EQ(ErrorCode, 358);
  EXPECT_EQ(TakeErrorMessage(), "Error during evaluation: Divide by 0 [Evaluate/Engine]");
  ErrorCode = 0;
  // No short circuit: the division is made although .F. decides.
  ExprHandle* l = Compile(".F. .AND. 1/0 = 1");
  EXPECT_FALSE(EvaluateLogical(l));
  EXPECT_EQ(ErrorCode, 358);
  ErrorCode = 0;
  // IIF evaluates both branches.
  ExprHandle* c = Compile("IIF(.T., 'a', STR(1/0))");
  // The chosen branch still supplies the result, but the error from the other branch stays
  // recorded.
  EXPECT_EQ(EvaluateText(c), "a");
  EXPECT_EQ(ErrorCode, 358);
}

TEST_F(ExprEval, Modulo) {
  // Operands are truncated, and the result takes the dividend's sign: MOD(7, -3) = 1 and MOD(-7,
  // 3) = -1.
  EXPECT_EQ(Number("MOD(7, 3)"), 1.0);
  EXPECT_EQ(Number("MOD(7, -3)"), 1.0);
  EXPECT_EQ(Number("MOD(-7, 3)"), -1.0);
  EXPECT_EQ(Number("MOD(7.9, 3.2)"), 1.0);  // both truncated first
  // Exact at any magnitude: 10^19 = 7 * 1428571428571428571 + 3; 2^70 mod
  // 10^6 from 1180591620717411303424.
  EXPECT_EQ(Number("MOD(10000000000000000000, 7)"), 3.0);
  // The dividend's sign is kept at any magnitude too: -(10^19 mod 7) = -3.
  EXPECT_EQ(Number("MOD(-10000000000000000000, 7)"), -3.0);
  EXPECT_EQ(Number("MOD(1180591620717411303424, 1000000)"), 303424.0);
  // A divisor larger than the dividend returns the dividend unchanged.
  EXPECT_EQ(Number("MOD(5, 10000000000000000000)"), 5.0);
  // A zero remainder of a negative dividend is +0, not -0.
  EXPECT_FALSE(std::signbit(Number("MOD(-14, 7)")));
  ExprHandle* h = Compile("MOD(5, 0)");
  // Unlike '/', MOD by zero yields 0, but it reports the same error 358 and message.
  EXPECT_EQ(EvaluateNumber(h), 0.0);
  EXPECT_EQ(ErrorCode, 358);
  EXPECT_EQ(TakeErrorMessage(), "Error during evaluation: Divide by 0 [Evaluate/Engine]");
  ErrorCode = 0;
  ExprHandle* small = Compile("MOD(5, 0.5)");  // 0.5 truncates to 0
  EXPECT_EQ(EvaluateNumber(small), 0.0);
  EXPECT_EQ(ErrorCode, 358);
}

TEST_F(ExprEval, NumericFunctions) {
  // INT truncates toward zero, so -2.7 gives -2, not -3.
  EXPECT_EQ(Number("INT(-2.7)"), -2.0);
  EXPECT_EQ(Number("INT(2.7)"), 2.0);
  EXPECT_EQ(Number("ABS(-2.5)"), 2.5);
  EXPECT_EQ(Number("ABS(0)"), 0.0);
  EXPECT_EQ(Number("MIN(3, -1)"), -1.0);
  EXPECT_EQ(Number("MAX(3, -1)"), 3.0);
  EXPECT_EQ(Number("MAX(2, 2)"), 2.0);
}

TEST_F(ExprEval, RoundCutsTowardZero) {
  EXPECT_EQ(Number("ROUND(2.567, 2)"), 2.56);
  EXPECT_EQ(Number("ROUND(-2.567, 1)"), -2.5);
  EXPECT_EQ(Number("ROUND(2.567, 0)"), 2.0);
  EXPECT_EQ(Number("ROUND(2.567, -1)"), 2.0);
  EXPECT_EQ(Number("ROUND(0.29, 2)"), 0.29);  // ten times ten, not a hundred
  EXPECT_EQ(Number("ROUND(1.5, 1000000000)"), 1.5);
  EXPECT_EQ(Number("ROUND(1E300, 2)"), 1E300);
  EXPECT_EQ(Number("ROUND(2.5, 1.9)"), 2.5);  // the digit count is truncated too
  // Past 18 decimals.
  EXPECT_DOUBLE_EQ(Number("ROUND(0.0000000000000000001234, 20)"), 1.2e-19);
  EXPECT_DOUBLE_EQ(Number("ROUND(-0.0000000000000000001234, 21)"), -1.23e-19);
  EXPECT_DOUBLE_EQ(Number("ROUND(VAL('1.55E-300'), 301)"), 1.5e-300);
  EXPECT_EQ(Number("ROUND(0.000123456789012345678, 19)"), 0.0001234567890123456);
  // A subnormal value with a digit count beyond its digits comes back unchanged.
  EXPECT_EQ(Number("ROUND(VAL('1E-320'), 400)"), 1E-320);
}

TEST_F(ExprEval, RoundCutsTheNumberAsWritten) {
  // The cut applies to the shortest decimal text of the number, not to its binary image.
  EXPECT_EQ(Number("ROUND(2.3, 1)"), 2.3);
  EXPECT_EQ(Number("ROUND(1.15, 2)"), 1.15);
  EXPECT_EQ(Number("ROUND(2.4999, 5)"), 2.4999);
  EXPECT_EQ(Number("ROUND(0.00000000001, 11)"), 0.00000000001);
  EXPECT_EQ(Number("ROUND(0.0000000000000000000005, 22)"), 5e-22);
  EXPECT_EQ(Number("ROUND(-1.15, 2)"), -1.15);
  // A sweep: numbers of up to 6 decimals cut to fewer read as a prefix of their text, and the
  // cut never reverses the order of two numbers (an index on a ROUND key keeps its order).
  const auto read = [](const std::string& t) {
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  };
  // A fixed seed and a linear congruential step make the 1500 cases the same on every run.
  uint64_t seed = 12345;
  double last = -1.0, lastCut = -1.0;
  for (int i = 0; i < 1500; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // decimals is 1 to 6, units has up to 8 digits, and cut is 0 to decimals - 1, so every cut
    // drops at least one digit.
    const int decimals = 1 + static_cast<int>((seed >> 33) % 6);
    const int64_t units = static_cast<int64_t>((seed >> 20) % 100000000);
    const int cut = static_cast<int>((seed >> 40) % decimals);
    std::string text = std::to_string(units);
    // Zeros are added in front so at least one digit stays before the point. Units 42 with 3
    // decimals: "42" becomes "0042", then "0.042".
    if (text.size() <= static_cast<size_t>(decimals)) text.insert(0, static_cast<size_t>(decimals) + 1 - text.size(), '0');
    text.insert(text.size() - static_cast<size_t>(decimals), ".");
    const double cutValue = Number("ROUND(" + text + ", " + std::to_string(cut) + ")");
    // The prefix keeps the point plus cut digits, or stops before the point when cut is 0. "0.042"
    // cut to 2 gives "0.04", and cut to 0 gives "0".
    const std::string expected = text.substr(0, text.find('.') + (cut > 0 ? static_cast<size_t>(cut) + 1 : 0));
    EXPECT_EQ(cutValue, read(expected)) << text << " to " << cut;
    const double value = read(text);
    // Only cases with cut 2 are compared, each against the previous cut-2 case. If the value did
    // not decrease, the cut value must not decrease either.
    if (cut == 2) {
      if (value >= last) EXPECT_GE(cutValue, lastCut) << text;
      last = value;
      lastCut = cutValue;
    }
  }
}

TEST_F(ExprEval, HugeNumbersClampWhereIntegersAreNeeded) {
  // Huge counts clamp: 1E300 acts as longer than any text and -1E300 as a negative count.
  EXPECT_EQ(Text("LEFT('abc', 1E300)"), "abc");
  EXPECT_EQ(Text("LEFT('abc', -1E300)"), "");
  EXPECT_EQ(Text("SUBSTR('abc', 1E300, 1)"), "");
  EXPECT_EQ(Text("SUBSTR('abc', -1E300, 2)"), "ab");
  EXPECT_EQ(Text("SPACE(-1E300)"), "");
  EXPECT_EQ(Number("LEN(REPLICATE('ab', 1E300))"), 255.0);
  EXPECT_EQ(Text("SPACE(VAL('1E999') - VAL('1E999'))"), "");  // not a number: 0
  EXPECT_EQ(Text("CHR(VAL('1E999') - VAL('1E999'))"), "");
  // Infinity does not fit any width, so the width is filled with '*'.
  EXPECT_EQ(Text("STR(VAL('1E999'), 4)"), "****");
  // A start past the end appends the text, and a negative count removes nothing.
  EXPECT_EQ(Text("STUFF('abc', 1E300, -1E300, 'x')"), "abcx");
}

// ---------------------------------------------------------------- texts --

TEST_F(ExprEval, Str) {
  // The default is width 10 with no decimals. STR rounds half away from zero (2.5 gives 3, -2.5
  // gives -3), unlike ROUND, which cuts.
  EXPECT_EQ(Text("STR(3.14159)"), "         3");
  EXPECT_EQ(Text("STR(3.14159, 6, 2)"), "  3.14");
  EXPECT_EQ(Text("STR(123456, 3)"), "***");
  EXPECT_EQ(Text("STR(-5, 3)"), " -5");
  EXPECT_EQ(Text("STR(-5, 2)"), "-5");
  EXPECT_EQ(Text("STR(-5, 1)"), "*");
  EXPECT_EQ(Text("STR(2.5)"), "         3");
  EXPECT_EQ(Text("STR(-2.5, 4)"), "  -3");
  EXPECT_EQ(Text("STR(0.125, 5, 2)"), " 0.13");
  // The double nearest 1.005 lies just below it, yet the result is 1.01, so STR rounds the number
  // as written, just as ROUND cuts it as written.
  EXPECT_EQ(Text("STR(1.005, 5, 2)"), " 1.01");
  // A value that rounds to zero prints without a minus sign.
  EXPECT_EQ(Text("STR(-0.001, 6, 2)"), "  0.00");
  EXPECT_EQ(Text("STR(999.5, 3)"), "***");
  // A carry adds a digit: 99.95 becomes "100.0", exactly 5 characters, so it still fits.
  EXPECT_EQ(Text("STR(99.95, 5, 1)"), "100.0");
  EXPECT_EQ(Text("STR(0.5, 1)"), "1");
  EXPECT_EQ(Text("STR(0.05, 4, 1)"), " 0.1");
  EXPECT_EQ(Text("STR(1234567.891, 12, 2)"), "  1234567.89");
  EXPECT_EQ(Text("STR(1E20, 21)"), "100000000000000000000");
  EXPECT_EQ(Text("STR(1E300, 20)"), std::string(20, '*'));
  // A width of 0 or less gives an empty text.
  EXPECT_EQ(Text("STR(1, 0)"), "");
  EXPECT_EQ(Text("STR(1, -5)"), "");
  EXPECT_EQ(Text("STR(1, 10, -2)"), "         1");
  EXPECT_EQ(Text("STR(1, 5, 4)"), "*****");
  EXPECT_EQ(Text("STR(1.5, 10, 300)"), std::string(10, '*'));
  EXPECT_EQ(Text("STR(0)"), "         0");
  // The decimal point is always ".".
  DecimalPoint = ',';
  EXPECT_EQ(Text("STR(1.5, 4, 1)"), " 1.5");
  DecimalPoint = '.';
}

TEST_F(ExprEval, SubstrLeftRight) {
  EXPECT_EQ(Text("SUBSTR('abcdef', 2, 3)"), "bcd");
  // A start of 0 acts as 1.
  EXPECT_EQ(Text("SUBSTR('abc', 0, 2)"), "ab");
  EXPECT_EQ(Text("SUBSTR('abc', 4, 1)"), "");
  EXPECT_EQ(Text("SUBSTR('abc', 3, 1)"), "c");
  EXPECT_EQ(Text("SUBSTR('abc', 2, 0)"), "");
  EXPECT_EQ(Text("SUBSTR('abc', 2, -1)"), "");
  EXPECT_EQ(Text("SUBSTR('abc', 2, 10)"), "bc");
  // Fractional start and length are truncated, giving SUBSTR('abcdef', 2, 2).
  EXPECT_EQ(Text("SUBSTR('abcdef', 2.9, 2.9)"), "bc");
  EXPECT_EQ(Text("LEFT('abc', 2)"), "ab");
  EXPECT_EQ(Text("LEFT('abc', 5)"), "abc");
  EXPECT_EQ(Text("LEFT('abc', 0)"), "");
  EXPECT_EQ(Text("LEFT('abc', -1)"), "");
  EXPECT_EQ(Text("RIGHT('abc', 2)"), "bc");
  EXPECT_EQ(Text("RIGHT('abc', 5)"), "abc");
  EXPECT_EQ(Text("RIGHT('abc', 0)"), "");
  // A negative count makes RIGHT return the whole text, while LEFT returns an empty one.
  EXPECT_EQ(Text("RIGHT('abc', -1)"), "abc");
  EXPECT_EQ(Text("LEFT('abc', 2) + RIGHT('xyz', 1)"), "abz");
}

TEST_F(ExprEval, ReplicateSpaceStuff) {
  EXPECT_EQ(Text("REPLICATE('ab', 3)"), "ababab");
  EXPECT_EQ(Text("REPLICATE('ab', 0)"), "");
  EXPECT_EQ(Text("REPLICATE('ab', -2)"), "");
  EXPECT_EQ(Text("REPLICATE('', 5)"), "");
  std::string abc;
  while (abc.size() < 255) abc += "abc";
  // 100 copies of "abc" would be 300 characters, so the result is the first 255; the loop above
  // builds at least that many to compare against.
  EXPECT_EQ(Text("REPLICATE('abc', 100)"), abc.substr(0, 255));
  EXPECT_EQ(Text("SPACE(3)"), "   ");
  EXPECT_EQ(Text("SPACE(0)"), "");
  EXPECT_EQ(Text("SPACE(-1)"), "");
  EXPECT_EQ(Text("STUFF('abcdef', 2, 3, 'XY')"), "aXYef");
  // A start of 0 puts the new text in front and removes nothing.
  EXPECT_EQ(Text("STUFF('abc', 0, 2, 'X')"), "Xabc");
  EXPECT_EQ(Text("STUFF('abc', 4, 1, 'X')"), "abcX");
  // Any start past the end appends.
  EXPECT_EQ(Text("STUFF('abc', 5, 1, 'X')"), "abcX");
  EXPECT_EQ(Text("STUFF('abc', 2, 10, '')"), "a");
  // A negative count deletes nothing, so "X" is inserted before "b".
  EXPECT_EQ(Text("STUFF('abc', 2, -1, 'X')"), "aXbc");
  EXPECT_EQ(Text("STUFF('', 1, 1, 'X')"), "X");
}

TEST_F(ExprEval, CaseAndTrimming) {
  EXPECT_EQ(Text("UPPER('abc\xE9z')"), "ABC\xC9Z");  // the ANSI mapping
  EXPECT_EQ(Text("LOWER('ABC\xC9Z')"), "abc\xE9z");
  EXPECT_EQ(Text("UPPER('')"), "");
  EXPECT_EQ(Text("UPPER('a1_')"), "A1_");
  // TRIM behaves as RTRIM; both strip trailing blanks only.
  EXPECT_EQ(Text("TRIM('  a  ')"), "  a");
  EXPECT_EQ(Text("RTRIM('  a  ')"), "  a");
  EXPECT_EQ(Text("LTRIM('  a  ')"), "a  ");
  EXPECT_EQ(Text("TRIM('    ')"), "");
  EXPECT_EQ(Text("LTRIM('    ')"), "");
  EXPECT_EQ(Text("TRIM('a' + CHR(9))"), "a\t");  // only blanks
  EXPECT_EQ(Text("LTRIM(CHR(9) + 'a')"), "\ta");
}

TEST_F(ExprEval, SearchAndCodes) {
  EXPECT_EQ(Number("AT('b', 'abcb')"), 2.0);
  EXPECT_EQ(Number("AT('cb', 'abcb')"), 3.0);
  EXPECT_EQ(Number("AT('x', 'abc')"), 0.0);
  // An empty needle, or one longer than the text, gives 0.
  EXPECT_EQ(Number("AT('', 'abc')"), 0.0);
  EXPECT_EQ(Number("AT('abc', 'ab')"), 0.0);
  EXPECT_EQ(Number("ASC('A')"), 65.0);
  EXPECT_EQ(Number("ASC('\xFF')"), 255.0);
  EXPECT_EQ(Number("ASC('')"), 0.0);
  EXPECT_EQ(Text("CHR(65)"), "A");
  // CHR takes the code modulo 256: 321 - 256 = 65 gives "A", and -1 gives byte 255.
  EXPECT_EQ(Text("CHR(321)"), "A");
  EXPECT_EQ(Text("CHR(-1)"), "\xFF");
  EXPECT_EQ(Text("CHR(0)"), "");
  EXPECT_EQ(Text("'a' + CHR(0) + 'b'"), "ab");
  EXPECT_EQ(Number("LEN('ab  ')"), 4.0);
  EXPECT_EQ(Number("LEN('')"), 0.0);
}

TEST_F(ExprEval, Val) {
  // VAL skips leading blanks, takes a sign and an exponent, and stops at the first character that
  // cannot continue the number.
  EXPECT_EQ(Number("VAL('12.5')"), 12.5);
  EXPECT_EQ(Number("VAL('  -3')"), -3.0);
  EXPECT_EQ(Number("VAL('+.5')"), 0.5);
  EXPECT_EQ(Number("VAL('1e3')"), 1000.0);
  EXPECT_EQ(Number("VAL('1.5E-1x')"), 0.15);
  EXPECT_EQ(Number("VAL('12abc')"), 12.0);
  EXPECT_EQ(Number("VAL('1E')"), 1.0);
  EXPECT_EQ(Number("VAL('1.2.3')"), 1.2);
  EXPECT_EQ(Number("VAL('abc')"), 0.0);
  EXPECT_EQ(Number("VAL('')"), 0.0);
  EXPECT_EQ(Number("VAL('-')"), 0.0);
  // Text that is not a decimal number, such as "nan", gives 0.
  EXPECT_EQ(Number("VAL('nan')"), 0.0);
  EXPECT_EQ(Number("VAL('  7  ')"), 7.0);
}

TEST_F(ExprEval, Soundex) {
  EXPECT_EQ(Text("SOUNDEX('Robert')"), "R163");
  EXPECT_EQ(Text("SOUNDEX('Rupert')"), "R163");
  EXPECT_EQ(Text("SOUNDEX('Tymczak')"), "T522");
  EXPECT_EQ(Text("SOUNDEX('Pfister')"), "P236");
  EXPECT_EQ(Text("SOUNDEX('Ashcraft')"), "A226");
  EXPECT_EQ(Text("SOUNDEX('a')"), "A000");
  // An empty name gives only zero digits.
  EXPECT_EQ(Text("SOUNDEX('')"), "0000");
  EXPECT_EQ(Text("SOUNDEX('1abc')"), "1120");  // the first character as it is
  EXPECT_EQ(Text("SOUNDEX('Lee-Smith')"), "L253");  // "-" neither codes nor resets
  // SoundexLength sets the total length, and the code is padded with '0': 6 gives "R163" + "00".
  SoundexLength = 6;
  EXPECT_EQ(Text("SOUNDEX('Robert')"), "R16300");
  SoundexLength = 40;
  EXPECT_EQ(Text("SOUNDEX('Robert')"), "R163" + std::string(36, '0'));
}

TEST_F(ExprEval, Iif) {
  // The result has the chosen branch's length; 'A' is not padded to the 10 characters of the other
  // branch.
  EXPECT_EQ(Text("IIF(.T., 'A', SPACE(10))"), "A");
  EXPECT_EQ(Text("IIF(.F., 'A', 'BC')"), "BC");
  EXPECT_EQ(Text("IIF(1 > 2, 'yes', 'no') + '!'"), "no!");
  EXPECT_EQ(Text("'<' + IIF(.T., 'yes', 'no')"), "<yes");
}

// ---------------------------------------------------------------- dates --

TEST_F(ExprEval, DateConversions) {
  EXPECT_EQ(Text("DTOS(CTOD('01/15/24'))"), "20240115");
  EXPECT_EQ(Text("DTOC(CTOD('01/15/24'))"), "01/15/24");
  EXPECT_EQ(Text("DTOS(CTOD('01/15/1890'))"), "18900115");
  EXPECT_EQ(Text("DTOS(CTOD(''))"), "        ");
  EXPECT_EQ(Text("DTOS(CTOD('13/45/24'))"), "        ");
  EXPECT_EQ(Text("DTOC(CTOD(''))"), "  /  /  ");
  EXPECT_EQ(Number("CTOD('01/15/24')"), DayNumber(2024, 1, 15));
  // Only the first 10 characters are read.
  EXPECT_EQ(Text("DTOS(CTOD('01/15/2024xyz'))"), "20240115");
  CenturyOn = true;
  EXPECT_EQ(Text("DTOC(CTOD('01/15/24'))"), "01/15/2024");
  DateFormatCode = 5;
  EXPECT_EQ(Text("DTOC(CTOD('15.01.2024'))"), "15.01.2024");
}

TEST_F(ExprEval, DateParts) {
  EXPECT_EQ(Number("DAY(CTOD('01/15/24'))"), 15.0);
  EXPECT_EQ(Number("MONTH(CTOD('01/15/24'))"), 1.0);
  EXPECT_EQ(Number("YEAR(CTOD('01/15/24'))"), 24.0);  // as written
  // DOW counts from Sunday = 1: Sunday 01/14/24 gives 1 and Saturday 01/20/24 gives 7.
  EXPECT_EQ(Number("DOW(CTOD('01/15/24'))"), 2.0);    // a Monday
  EXPECT_EQ(Number("DOW(CTOD('01/14/24'))"), 1.0);
  EXPECT_EQ(Number("DOW(CTOD('01/20/24'))"), 7.0);
  // CDOW and CMONTH pad their names; a blank date gives 10 blanks from CDOW and 9 from CMONTH.
  EXPECT_EQ(Text("CDOW(CTOD('01/15/24'))"), "Monday   ");
  EXPECT_EQ(Text("CMONTH(CTOD('01/15/24'))"), "January  ");
  EXPECT_EQ(Number("DAY(CTOD(''))"), 0.0);
  EXPECT_EQ(Number("MONTH(CTOD(''))"), 0.0);
  EXPECT_EQ(Number("YEAR(CTOD(''))"), 0.0);
  EXPECT_EQ(Text("CDOW(CTOD(''))"), std::string(10, ' '));
  EXPECT_EQ(Text("CMONTH(CTOD(''))"), std::string(9, ' '));
  CenturyOn = true;
  EXPECT_EQ(Number("YEAR(CTOD('01/15/24'))"), 2024.0);
  DateFormatCode = 5;
  // With format code 5 the day and month names follow that format's language.
  EXPECT_EQ(Text("CDOW(CTOD('15.01.2024'))"), "Montag    ");
  EXPECT_EQ(Text("CMONTH(CTOD('15.03.2024'))"), "M\x84rz     ");
}

TEST_F(ExprEval, WeekdayIsAPropertyOfTheDate) {
  // Dates outside the two-digit window still have their own weekday.
  for (bool century : {false, true}) {
    // The weekday must not depend on the century setting, so each check runs with it off and on.
    CenturyOn = century;
    DateFormatCode = 0;
    EXPECT_EQ(Number("DOW(CTOD('03/01/1900'))"), 5.0) << century;  // a Thursday
    EXPECT_EQ(Number("DOW(CTOD('07/04/1776'))"), 5.0) << century;
    EXPECT_EQ(Text("CDOW(CTOD('07/04/1776'))"), "Thursday ") << century;
    EXPECT_EQ(Number("DOW(CTOD('01/01/0001'))"), 2.0) << century;  // a Monday
    // A blank date is day 0 and adding days makes a date. Adding whole weeks keeps the weekday,
    // and the sum lies far past any four-digit year.
    EXPECT_EQ(Number("DOW(CTOD('') + 1721426 + 7 * 520000)"), 2.0) << century;
  }
}

TEST_F(ExprEval, DatePartsAgreeWithTheDateText) {
  // DAY, MONTH and YEAR are the numbers the date's text shows, in every
  // layout.
  const double samples[] = {DayNumber(1, 1, 1), DayNumber(1900, 2, 28), DayNumber(1999, 12, 31),
                            DayNumber(2000, 2, 29), DayNumber(2024, 1, 15), DayNumber(9999, 12, 31),
                            LastDayNumber + 100};
  // All format codes 0 to 8 are run, each with the century off and on.
  for (int code = 0; code <= 8; ++code)
    for (bool century : {false, true}) {
      DateFormatCode = static_cast<uint8_t>(code);
      CenturyOn = century;
      for (double x : samples) {
        // The day number is written as an integer literal; since CTOD('') is 0, the sum evaluates
        // to x again.
        const std::string n = std::to_string(static_cast<int64_t>(x));
        const std::string text = DayNumberToText(x);
        EXPECT_EQ(Number("DAY(CTOD('') + " + n + ")"), DayOfText(text)) << code << " " << text;
        EXPECT_EQ(Number("MONTH(CTOD('') + " + n + ")"), MonthOfText(text)) << code << " " << text;
        EXPECT_EQ(Number("YEAR(CTOD('') + " + n + ")"), YearOfText(text)) << code << " " << text;
      }
    }
}

// The expr unit's own stored-date conversions must give exactly what the date unit gives, in both
// directions. ASSERT inside the lambda only leaves the lambda, so the loop goes on to the next
// value after a failure.
TEST(ExprDates, FastConversionsAgreeWithTheDateUnit) {
  auto check = [](double x) {
    char out[8];
    expr::WriteStoredDate(x, out);
    const std::string stored(out, 8);
    ASSERT_EQ(stored, DayNumberToStored(x)) << x;
    ASSERT_EQ(expr::StoredDate(out, 8), StoredToDayNumber(stored)) << stored;
  };
  // The range runs 3 days past each end so out-of-range day numbers are compared too.
  for (double x = FirstDayNumber - 3; x <= LastDayNumber + 3; x += 1.0) {
    // Every day of 1890..2110, every 61st day elsewhere.
    if ((x < 2411369 || x > 2491727) && static_cast<int64_t>(x) % 61 != 0) continue;
    check(x);
  }
  // Fractional, far out of range, infinite and NaN day numbers are compared as well.
  for (double x : {0.0, -1.0, 1721425.5, 1721426.9, 2460325.25, 1e300, -1e300,
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    check(x);
  // Stored texts that are not plain dates.
  for (const char* t : {"20240230", "20230229", "20240229", "00000101", "20241301", "20240100", "20240132",
                        "2024 1 5", "        ", "2024-1-5", "99991231", "19000229", "20000229"})
    EXPECT_EQ(expr::StoredDate(t, 8), StoredToDayNumber(t)) << t;
}

TEST_F(ExprEval, DateArithmetic) {
  // A number added to a date gives a date, in either order.
  EXPECT_EQ(Text("DTOS(CTOD('01/15/24') + 20)"), "20240204");
  EXPECT_EQ(Text("DTOS(20 + CTOD('01/15/24'))"), "20240204");
  EXPECT_EQ(Text("DTOS(CTOD('01/15/24') - 15)"), "20231231");
  // The difference of two dates is a plain number: 2024 is a leap year, so February has 29 days.
  EXPECT_EQ(Number("CTOD('03/01/24') - CTOD('02/01/24')"), 29.0);
  // CTOD of an empty text and of the blank layout are the same blank date.
  EXPECT_TRUE(Logical("CTOD('') = CTOD('  /  /  ')"));
  EXPECT_TRUE(Logical("CTOD('01/02/24') > CTOD('01/01/24')"));
  EXPECT_TRUE(Logical("CTOD('01/02/24') <> CTOD('01/01/24')"));
  // MAX and MIN of two dates return a date, which DTOS accepts.
  EXPECT_EQ(Text("DTOS(MAX(CTOD('01/02/24'), CTOD('01/01/24')))"), "20240102");
  EXPECT_EQ(Text("DTOS(MIN(CTOD('01/02/24'), CTOD('01/01/24')))"), "20240101");
}

TEST_F(ExprEval, Today) {
  // The day is read before and after evaluating, so a midnight rollover between the calls still
  // matches one of the two.
  int y, m, d, dow;
  Today(y, m, d, dow);
  const double today = Number("DATE()");
  int y2, m2, d2, dow2;
  Today(y2, m2, d2, dow2);
  EXPECT_TRUE(today == DayNumber(y, m, d) || today == DayNumber(y2, m2, d2));
  EXPECT_EQ(Text("DTOS(DATE())").size(), 8u);
}

// --------------------------------------------------------------- fields --

TEST_F(ExprEval, FieldsReadTheStoredRecord) {
  // Record 2 is deleted and has a blank QTY, a lowercase 'n' logical, a blank date and no memo.
  OpenPeople({Person(false, "SMITH", "LEEDS", "1234.50", "12", 'T', "20240115", "5"),
              Person(true, "JONES", "YORK", "-12.25", "", 'n', "        ", "")});
  GO(1);
  EXPECT_EQ(Text("NAME"), "SMITH     ");
  // Field texts follow the same '=' and '==' rules as literals, with the field's trailing blanks
  // included.
  EXPECT_TRUE(Logical("NAME = 'SM'"));
  EXPECT_FALSE(Logical("NAME == 'SMITH'"));
  EXPECT_TRUE(Logical("TRIM(NAME) == 'SMITH'"));
  EXPECT_FALSE(Logical("NAME = ''"));
  EXPECT_EQ(Text("NAME + CITY"), "SMITH     LEEDS   ");
  EXPECT_EQ(Text("UPPER(PEOPLE->CITY)"), "LEEDS   ");
  // The stored text "1234.50" reads as 1234.5.
  EXPECT_EQ(Number("AMOUNT"), 1234.5);
  EXPECT_EQ(Number("QTY * 2"), 24.0);
  EXPECT_TRUE(Logical("PAID"));
  EXPECT_EQ(Text("DTOS(BORN)"), "20240115");
  EXPECT_EQ(Number("BORN"), DayNumber(2024, 1, 15));
  EXPECT_FALSE(Logical("DELETED()"));
  EXPECT_EQ(Number("RECNO()"), 1.0);
  EXPECT_TRUE(Logical("DTOS(BORN) > '20240101' .AND. AMOUNT > 100"));

  GO(2);
  EXPECT_EQ(Text("NAME"), "JONES     ");
  EXPECT_EQ(Number("AMOUNT"), -12.25);
  EXPECT_EQ(Number("QTY"), 0.0);  // a blank number
  EXPECT_FALSE(Logical("PAID"));
  EXPECT_EQ(Number("BORN"), 0.0);
  EXPECT_EQ(Text("DTOS(BORN)"), "        ");
  EXPECT_TRUE(Logical("BORN = CTOD('')"));
  EXPECT_EQ(Number("DAY(BORN)"), 0.0);
  EXPECT_EQ(Number("YEAR(BORN)"), 0.0);
  EXPECT_TRUE(Logical("DELETED()"));
  EXPECT_EQ(Number("RECNO()"), 2.0);
}

TEST_F(ExprEval, LogicalFieldBytes) {
  const std::string path = Create("flags.dbf", {{"F", 'L', 1, 0}});
  // Each record is the deletion byte then the flag byte. T, t, Y and y read true; F, N, a blank
  // and '?' read false.
  AddRaw(path, {" T", " t", " Y", " y", " F", " N", "  ", " ?"});
  Use(path);
  ExprHandle* h = Compile("F");
  std::string seen;
  for (int r = 1; r <= 8; ++r) {
    GO(r);
    seen += EvaluateLogical(h) ? '1' : '0';
  }
  EXPECT_EQ(seen, "11110000");
}

TEST_F(ExprEval, NumericFieldTexts) {
  const std::string path = Create("nums.dbf", {{"N", 'N', 12, 3}});
  // Blanks, stars and a lone '-' read as 0. An exponent is accepted, and text after the number is
  // ignored, so "12abc" gives 12.
  const std::vector<std::pair<std::string, double>> cases = {
      {"       1.500", 1.5},   {"      -0.125", -0.125}, {"            ", 0.0},
      {"  1234567890", 1234567890.0}, {"************", 0.0}, {"       +2.25", 2.25},
      {"1.5E3       ", 1500.0}, {"12345678.123", 12345678.123}, {"   .5       ", 0.5},
      {"           -", 0.0},    {"  12abc     ", 12.0}};
  std::vector<std::string> records;
  for (const auto& c : cases) records.push_back(" " + c.first);
  AddRaw(path, records);
  Use(path);
  ExprHandle* h = Compile("N");
  for (size_t i = 0; i < cases.size(); ++i) {
    GO(static_cast<int32_t>(i + 1));
    EXPECT_EQ(EvaluateNumber(h), cases[i].second) << "[" << cases[i].first << "]";
  }
}

TEST_F(ExprEval, StoredDateTexts) {
  const std::string path = Create("dates.dbf", {{"D", 'D', 8, 0}});
  // Impossible dates, year 0 and non-digits give a blank date. Blanks inside the digits still
  // read, so "2024 1 5" gives 20240105.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"20240115", "20240115"}, {"        ", "        "}, {"20241399", "        "},
      {"20230229", "        "}, {"20240229", "20240229"}, {"2024 1 5", "20240105"},
      {"00000101", "        "}, {"abcdefgh", "        "}, {"99991231", "99991231"}};
  std::vector<std::string> records;
  for (const auto& c : cases) records.push_back(" " + c.first);
  AddRaw(path, records);
  Use(path);
  ExprHandle* plain = Compile("DTOS(D)");
  // The same field read through parentheses and through arithmetic must give the same dates as the
  // plain read.
  ExprHandle* bracketed = Compile("DTOS((D))");
  ExprHandle* shifted = Compile("DTOS(D + 1 - 1)");
  ExprHandle* day = Compile("D");
  for (size_t i = 0; i < cases.size(); ++i) {
    GO(static_cast<int32_t>(i + 1));
    EXPECT_EQ(EvaluateText(plain), cases[i].second) << cases[i].first;
    EXPECT_EQ(EvaluateText(bracketed), cases[i].second) << cases[i].first;
    const double x = EvaluateNumber(day);
    EXPECT_EQ(x, StoredToDayNumber(cases[i].first)) << cases[i].first;
    // The arithmetic form is checked only for dates that decoded to a nonzero day number.
    if (x != 0.0) {
      EXPECT_EQ(EvaluateText(shifted), cases[i].second) << cases[i].first;
    }
  }
  EXPECT_EQ(ErrorCode, 0);
  // After the area is closed, a handle compiled while it was open gives a blank date and sets 215.
  CloseArea();
  EXPECT_EQ(EvaluateText(plain), "        ");
  EXPECT_EQ(ErrorCode, 215);
  ErrorCode = 0;
}

TEST_F(ExprEval, AnEmptyTableGivesBlankValues) {
  // With no records, fields read as blanks, zeros and false, and the memo reads as empty.
  OpenPeople({});
  EXPECT_EQ(Text("NAME"), std::string(10, ' '));
  EXPECT_EQ(Number("AMOUNT"), 0.0);
  EXPECT_EQ(Number("BORN"), 0.0);
  EXPECT_FALSE(Logical("PAID"));
  EXPECT_EQ(Text("DTOS(BORN)"), "        ");
  EXPECT_EQ(Text("NOTES"), "");
}

TEST_F(ExprEval, AliasedFieldsReadTheirOwnArea) {
  OpenPeople({Person(false, "SMITH", "LEEDS", "1", "1", 'T', "20240115", "")});
  // Area 2 holds a second table that also has a NAME field, 4 characters wide.
  Select(2);
  const std::string other = Create("other.dbf", {{"NAME", 'C', 4, 0}});
  AddRaw(other, {" ABCD"});
  Use(other + " ALIAS OTHER");
  // The unqualified NAME binds to area 2, the area current at compile time.
  ExprHandle* mixed = Compile("PEOPLE->NAME + NAME");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(EvaluateText(mixed), "SMITH     ABCD");
  // Fields stay bound to the area they were compiled in.
  ExprHandle* plain = Compile("NAME");
  Select(1);
  EXPECT_EQ(EvaluateText(plain), "ABCD");
  EXPECT_EQ(EvaluateText(mixed), "SMITH     ABCD");
  // RECNO() and DELETED() look at the current area.
  EXPECT_EQ(Number("RECNO()"), 1.0);
}

TEST_F(ExprEval, AClosedAreaReadsBlankAndReports215) {
  OpenPeople({Person(false, "SMITH", "LEEDS", "5", "1", 'T', "20240115", "")});
  ExprHandle* name = Compile("NAME");
  ExprHandle* amount = Compile("AMOUNT + 1");
  ExprHandle* born = Compile("DTOS(BORN)");
  CloseArea();
  // A table with other, shorter fields opens in the same area.
  const std::string other = Create("small.dbf", {{"X", 'C', 1, 0}});
  AddRaw(other, {" Z"});
  Use(other);
  EXPECT_EQ(EvaluateText(name), std::string(10, ' '));
  EXPECT_EQ(ErrorCode, 215);
  // The message names the work area the handle was bound to.
  EXPECT_EQ(TakeErrorMessage(), "No database in use [Evaluate]  WorkArea = 1");
  ErrorCode = 0;
  // The stale AMOUNT reads as 0, so AMOUNT + 1 gives 1.
  EXPECT_EQ(EvaluateNumber(amount), 1.0);
  EXPECT_EQ(ErrorCode, 215);
  ErrorCode = 0;
  EXPECT_EQ(EvaluateText(born), "        ");
  EXPECT_EQ(ErrorCode, 215);
  ErrorCode = 0;
}

TEST_F(ExprEval, AReopenedAreaIsStaleEvenUnmarked) {
  OpenPeople({Person(false, "SMITH", "LEEDS", "5", "1", 'T', "20240115", "")});
  ExprHandle* name = Compile("NAME");
  ExprSlots.ReleaseArea = nullptr;  // only the serial tells
  CloseArea();
  // The same layout reopens in the same area. Only the area's serial differs from when the handle
  // was compiled, yet the old handle reads blank.
  OpenPeople({Person(false, "JONES", "YORK", "5", "1", 'T', "20240115", "")});
  EXPECT_EQ(EvaluateText(name), std::string(10, ' '));
  EXPECT_EQ(ErrorCode, 215);
  ErrorCode = 0;
  // A handle compiled after the reopen binds to the new table.
  ExprHandle* fresh = Compile("NAME");
  EXPECT_EQ(EvaluateText(fresh), "JONES     ");
  EXPECT_EQ(ErrorCode, 0);
}

// ---------------------------------------------------------------- memos --

TEST_F(ExprEval, MemoLinesAreJoinedIntoThePool) {
  // Block numbers 5 and 6 match the NOTES texts "5" and "6" in the records below.
  FakeMemos[5] = {"first line", "second"};
  FakeMemos[6] = {std::string(200, 'a'), std::string(200, 'b')};
  MemoSlots.ReadLines = FakeReadLines;
  OpenPeople({Person(false, "A", "", "", "", ' ', "        ", "5"),
              Person(false, "B", "", "", "", ' ', "        ", "6"),
              Person(false, "C", "", "", "", ' ', "        ", "")});
  ExprHandle* notes = Compile("NOTES");
  GO(1);
  // Lines are joined without separators.
  EXPECT_EQ(EvaluateText(notes), "first linesecond");
  GO(2);
  // At most pool size - 1 characters.
  EXPECT_EQ(EvaluateText(notes), std::string(200, 'a') + std::string(55, 'b'));
  GO(3);
  EXPECT_EQ(EvaluateText(notes), "");
  // With a pool of 8, a newly compiled handle gets 7 characters: "first l".
  MemoPoolSize = 8;
  ExprHandle* small = Compile("NOTES");
  GO(1);
  EXPECT_EQ(EvaluateText(small), "first l");
  // Cutting a memo to the pool size is not an error.
  EXPECT_EQ(ErrorCode, 0);
}

TEST_F(ExprEval, MemoOfAnotherAreaIsReadInItsArea) {
  FakeMemos[7] = {"one", "two"};
  MemoSlots.ReadLines = FakeReadLines;
  OpenPeople({Person(false, "A", "", "", "", ' ', "        ", "7")});
  Select(2);
  // Compiled in area 2, the handle refers to the memo of area 1.
  ExprHandle* notes = Compile("PEOPLE->NOTES");
  ASSERT_NE(notes, nullptr);
  AreaSeenByMemoUnit = 0;
  EXPECT_EQ(EvaluateText(notes), "onetwo");
  // The memo is read while area 1 is current, and afterwards area 2 is current again.
  EXPECT_EQ(AreaSeenByMemoUnit, 1);
  EXPECT_EQ(CurrentArea, 2);
}

TEST_F(ExprEval, MemoReadWholeLosesItsLineEnds) {
  FakeMemos[7] = {"one", "two"};
  // With no line reader installed, the whole-text reader is used, and its CR LF pairs do not
  // appear in the result.
  MemoSlots.ReadLines = nullptr;
  MemoSlots.ReadText = FakeReadText;
  OpenPeople({Person(false, "A", "", "", "", ' ', "        ", "7")});
  EXPECT_EQ(Text("NOTES"), "onetwo");
}

TEST_F(ExprEval, MemoWithoutAMemoUnitIsEmpty) {
  // A default slot table has no readers, so the memo text is empty.
  MemoSlots = MemoSlotTable();
  OpenPeople({Person(false, "A", "", "", "", ' ', "        ", "5")});
  EXPECT_EQ(Text("NOTES"), "");
}

// ------------------------------------------------------------- key slot --

TEST_F(ExprEval, KeyEvaluatorUsesTheCurrentKeyExpression) {
  OpenPeople({Person(false, "SMITH", "LEEDS", "5", "1", 'T', "20240115", "")});
  ExprHandle* key = Compile("UPPER(NAME) + DTOS(BORN)");
  CurrentKeyExpr = key;
  EXPECT_STREQ(static_cast<const char*>(EvaluateKey()), "SMITH     20240115");
  CurrentKeyExpr = nullptr;
  EXPECT_EQ(EvaluateKey(), nullptr);
}

TEST_F(ExprEval, ResultPointersStayPut) {
  ExprHandle* n = Compile("1 + 2");
  // Evaluate returns the handle's result pointer, the same address on every call. Numbers sit
  // there as a double and logicals as an int32 of 1 or 0.
  const void* first = Evaluate(n);
  EXPECT_EQ(first, n->result);
  EXPECT_EQ(Evaluate(n), first);
  EXPECT_EQ(*static_cast<const double*>(first), 3.0);
  ExprHandle* l = Compile("1 < 2");
  EXPECT_EQ(*static_cast<const int32_t*>(Evaluate(l)), 1);
  // A null handle gives a null result.
  EXPECT_EQ(Evaluate(nullptr), nullptr);
}

// ------------------------------------------------------------ allocation --

TEST_F(ExprEval, EvaluationAllocatesNothing) {
  // The century is on, so DTOC and YEAR go through four-digit years.
  CenturyOn = true;
  OpenPeople({Person(false, "smith", "leeds", "1234.50", "12", 'T', "20240115", ""),
              Person(true, "jones", "york", "-5", "3", 'F', "19991231", "")});
  std::vector<ExprHandle*> hs;
  for (const char* text :
       {"UPPER(NAME) + CITY", "DTOS(BORN) > '20240101' .AND. AMOUNT > 100", "STR(AMOUNT, 12, 2)",
        "SUBSTR(NAME, 2, 3) + LEFT(CITY, 2) - RIGHT(NAME, 1)", "IIF(PAID, TRIM(NAME), LTRIM(CITY))",
        "SOUNDEX(NAME) + DTOC(BORN) + CDOW(BORN) + CMONTH(BORN)", "YEAR(BORN) + MONTH(BORN) + DAY(BORN)",
        "VAL(STR(QTY)) * 2 ^ 2", "DELETED() .OR. RECNO() = 1", "AT('o', NAME) + LEN(CITY)",
        "STUFF(NAME, 2, 1, 'xx') + REPLICATE('-', 3) + SPACE(2) + CHR(65)"}) {
    ExprHandle* h = Compile(text);
    ASSERT_NE(h, nullptr) << text;
    hs.push_back(h);
  }
  // Each handle is evaluated once before counting starts, so only repeated evaluations are
  // measured.
  for (ExprHandle* h : hs) Evaluate(h);  // first runs
  // The counter sees the engine's allocations (compiling allocates).
  const long compiling = AllocationCount.load();
  // Compiling must move the counter, which shows the engine's allocations reach the replaced
  // operator new.
  Compile("'x' + 'y'");
  EXPECT_GT(AllocationCount.load(), compiling);
  const long before = AllocationCount.load();
  // 200 rounds of all 11 expressions, across text, number, date, logical and record functions.
  for (int i = 0; i < 200; ++i)
    for (ExprHandle* h : hs) Evaluate(h);
  const long after = AllocationCount.load();
  // Repeated evaluation must not allocate at all, and must not record an error.
  EXPECT_EQ(after - before, 0);
  EXPECT_EQ(ErrorCode, 0) << ErrorMessage;
}

}  // namespace
}  // namespace qv
