// The expression compiler: what it accepts and refuses, precedence and type
// rules, result width and decimals, field binding, error messages with
// their excerpts, and the unit's registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/hooks.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"
#include "expr/parser.h"
#include "support/table_fixture.h"

namespace qv {
namespace {

// Separates the message line, the bracketed excerpt and the trailing tag in a refusal report.
const std::string CRLF = "\r\n";

// The operator is spelled as the compiler reports it, e.g. "** or ^" for both power spellings and
// "<>" for #.
std::string TypeMessage(const std::string& op) {
  return "PARSER:Type mismatch in expression \"" + op + "\"";
}
// The name is always the full keyword, even when the text used an abbreviation: REPL reports
// "REPLICATE".
std::string FunctionMessage(const std::string& name) {
  return "PARSER:Type mismatch in function \"" + name + "\"";
}
std::string Report(const std::string& message, const std::string& excerpt) {
  // For example, Report("Syntax error", "[]") is what an empty text produces.
  return "Error in expression : " + message + CRLF + excerpt + CRLF + " [AssignExpr]";
}

// Each test starts in area 1 with the expression unit initialised, date format code 0 and century
// off. ExprDecimals and MemoPoolSize are saved here because some tests change them, and TearDown
// puts them back.
class ExprParser : public qvtest::TableTest {
 protected:
  void SetUp() override {
    Select(1);
    InitExpressionUnit();
    DateFormatCode = 0;
    CenturyOn = false;
    savedDecimals_ = ExprDecimals;
    savedMemoPool_ = MemoPoolSize;
  }
  void TearDown() override {
    // Every handle collected by Compile or Refused is freed before the tables close; FreeExpr
    // nulls each vector entry through the reference.
    for (ExprHandle*& h : handles_) FreeExpr(h);
    ExprDecimals = savedDecimals_;
    MemoPoolSize = savedMemoPool_;
    TableTest::TearDown();
  }

  // Opens PEOPLE (alias CUST unless told otherwise) in the current area.
  void OpenPeople(const std::string& alias = "CUST") {
    // The fields cover the types C, N, F, L, D and M. SMALL has a width of 3 with 2 decimals, and
    // the character field DATE shares its name with the DATE() function.
    const std::string path = Create("people.dbf", {{"NAME", 'C', 20, 0},
                                                   {"CITY", 'C', 15, 0},
                                                   {"AMOUNT", 'N', 12, 2},
                                                   {"QTY", 'N', 5, 0},
                                                   {"SMALL", 'N', 3, 2},
                                                   {"RATE", 'F', 10, 4},
                                                   {"PAID", 'L', 1, 0},
                                                   {"BORN", 'D', 8, 0},
                                                   {"NOTES", 'M', 10, 0},
                                                   {"DATE", 'C', 6, 0}});
    Use(path + " ALIAS " + alias);
  }

  ExprHandle* Compile(const std::string& text) {
    // Cleared first so that a code left by an earlier step does not fail the check below.
    ErrorCode = 0;
    ExprHandle* h = AssignExpr(text);
    EXPECT_NE(h, nullptr) << text << ": " << ErrorMessage;
    EXPECT_EQ(ErrorCode, 0) << text;
    // Kept so TearDown can free it.
    if (h) handles_.push_back(h);
    return h;
  }

  // Compiles a text that must fail; answers the recorded message.
  std::string Refused(const std::string& text, uint16_t code = 351) {
    ErrorCode = 0;
    ExprHandle* h = AssignExpr(text);
    EXPECT_EQ(h, nullptr) << text;
    // A text that compiles against expectation is still kept, so it gets freed.
    if (h) handles_.push_back(h);
    EXPECT_EQ(ErrorCode, code) << text;
    // This is the whole report in the form Report builds, and taking it clears the stored message.
    return TakeErrorMessage();
  }

  // The message line alone ("Syntax error", "PARSER:...").
  std::string RefusedWith(const std::string& text) {
    const std::string m = Refused(text);
    const std::string head = "Error in expression : ";
    // A report without the usual head is returned whole, so the comparison failure shows all of
    // it.
    if (m.compare(0, head.size(), head) != 0) return m;
    // For example, "Error in expression : Syntax error" + CRLF + "[...]" yields "Syntax error".
    return m.substr(head.size(), m.find(CRLF) - head.size());
  }

  double Number(const std::string& text) {
    ExprHandle* h = Compile(text);
    // -999 is returned only when compiling failed, which Compile has already reported.
    return h ? EvaluateNumber(h) : -999.0;
  }
  bool Logical(const std::string& text) {
    ExprHandle* h = Compile(text);
    EXPECT_TRUE(h == nullptr || h->type == 'L') << text;
    // A failed compile reads as false; the failure itself is already recorded by Compile.
    return h && EvaluateLogical(h);
  }

  std::vector<ExprHandle*> handles_;
  uint8_t savedDecimals_ = 2;
  uint16_t savedMemoPool_ = 256;
};

// --------------------------------------------------------- precedence --

TEST_F(ExprParser, PrefixOperatorsBindToTheNextPrimary) {
  // The unary minus takes 2 before ^ is seen, so this is (-2)^2 = 4, not -(2^2).
  EXPECT_EQ(Number("-2^2"), 4.0);
  EXPECT_EQ(Number("-2**2"), 4.0);
  // A prefix minus after ^ applies to the next primary only: 2^(-1) = 0.5.
  EXPECT_EQ(Number("2^-1"), 0.5);
  EXPECT_EQ(Number("- - 3"), 3.0);
  EXPECT_EQ(Number("+3"), 3.0);
  // This is (-3)+5 = 2, not -(3+5).
  EXPECT_EQ(Number("-3+5"), 2.0);
  // .NOT. A = B is (.NOT. A) = B.
  EXPECT_TRUE(Logical(".NOT. .T. = .F."));
  EXPECT_FALSE(Logical(".NOT. .F. = .F."));
  // .NOT. is applied to 1 before = is read, so it is the .NOT. that is reported.
  EXPECT_EQ(RefusedWith(".NOT. 1 = 1"), TypeMessage(".NOT."));
}

TEST_F(ExprParser, BinaryPrecedenceAndLeftAssociation) {
  EXPECT_EQ(Number("2^3^2"), 64.0);  // (2^3)^2
  EXPECT_EQ(Number("2*3^2"), 18.0);
  EXPECT_EQ(Number("2+3*4"), 14.0);
  EXPECT_EQ(Number("(2+3)*4"), 20.0);
  // Left association gives (10-4)-3 = 3, not 10-(4-3) = 9.
  EXPECT_EQ(Number("10-4-3"), 3.0);
  // (64/4)/2 = 8; grouping from the right would give 32.
  EXPECT_EQ(Number("64/4/2"), 8.0);
  EXPECT_EQ(Number("7-2*3+1"), 2.0);
  // Comparisons bind tighter than == and $, which bind tighter than =.
  EXPECT_TRUE(Logical("1 < 2 = .T."));
  // $ binds tighter than =, so this is ('ab' $ 'abc') = .T.
  EXPECT_TRUE(Logical("'ab' $ 'abc' = .T."));
  EXPECT_TRUE(Logical("'a' == 'a' # .F."));
  EXPECT_TRUE(Logical("1 + 2 = 3"));
  // + binds tighter than ==, so the joined text 'ab' is what gets compared.
  EXPECT_TRUE(Logical("'a' + 'b' == 'ab'"));
  // .AND. binds tighter than .OR.
  EXPECT_TRUE(Logical(".T. .OR. .F. .AND. .F."));
  EXPECT_FALSE(Logical("(.T. .OR. .F.) .AND. .F."));
  EXPECT_TRUE(Logical("1 = 1 .AND. 2 = 2"));
  // = below $: 'a' $ 'b' = 'c' would compare L with C.
  EXPECT_EQ(RefusedWith("'a' = 'a' $ 'b'"), TypeMessage("="));
}

TEST_F(ExprParser, DottedWordsNeedSeparation) {
  OpenPeople();
  EXPECT_NE(Compile("PAID .AND. PAID"), nullptr);
  EXPECT_NE(Compile("(PAID).AND.(PAID)"), nullptr);
  // A dotted operator word must be set off by blanks or brackets; when it is run together with the
  // names around it, the text fails.
  EXPECT_EQ(RefusedWith("PAID.AND.PAID"), "Syntax error");
  EXPECT_EQ(RefusedWith(".T..OR..F."), "Syntax error");
  EXPECT_EQ(RefusedWith("1.AND..T."), "Syntax error");
}

// ---------------------------------------------------------- type rules --

TEST_F(ExprParser, OperatorTypeChecks) {
  EXPECT_EQ(RefusedWith("1 + 'a'"), TypeMessage("+"));
  EXPECT_EQ(RefusedWith("'a' - 1"), TypeMessage("-"));
  EXPECT_EQ(RefusedWith("'a' * 2"), TypeMessage("*"));
  EXPECT_EQ(RefusedWith("2 / 'a'"), TypeMessage("/"));
  // Both power spellings share one message.
  EXPECT_EQ(RefusedWith("'a' ** 2"), TypeMessage("** or ^"));
  EXPECT_EQ(RefusedWith("'a' ^ 2"), TypeMessage("** or ^"));
  EXPECT_EQ(RefusedWith("1 = 'a'"), TypeMessage("="));
  EXPECT_EQ(RefusedWith("1 $ 2"), TypeMessage("$"));
  EXPECT_EQ(RefusedWith("1 == 1"), TypeMessage("=="));
  EXPECT_EQ(RefusedWith(".T. > .F."), TypeMessage(">"));
  EXPECT_EQ(RefusedWith(".T. < .F."), TypeMessage("<"));
  EXPECT_EQ(RefusedWith("1 <> 'a'"), TypeMessage("<>"));
  // # is reported under its other spelling, <>.
  EXPECT_EQ(RefusedWith("1 # 'a'"), TypeMessage("<>"));
  EXPECT_EQ(RefusedWith(".T. <= .F."), TypeMessage("<="));
  EXPECT_EQ(RefusedWith(".T. >= .F."), TypeMessage(">="));
  EXPECT_EQ(RefusedWith("1 .OR. .T."), TypeMessage(".OR."));
  EXPECT_EQ(RefusedWith(".T. .AND. 1"), TypeMessage(".AND."));
  // Prefix operators are named with "Unary" so they can be told apart from the binary ones.
  EXPECT_EQ(RefusedWith("-'a'"), TypeMessage("Unary -"));
  EXPECT_EQ(RefusedWith("+'a'"), TypeMessage("Unary +"));
  EXPECT_EQ(RefusedWith(".NOT. 'a'"), TypeMessage(".NOT."));
  // Dates: D+N, N+D, D-N, D-D; not N-D or D+D.
  EXPECT_EQ(Compile("DATE() + 1")->type, 'D');
  EXPECT_EQ(Compile("1 + DATE()")->type, 'D');
  EXPECT_EQ(Compile("DATE() - 1")->type, 'D');
  // The difference of two dates is a number, while a date plus or minus a number stays a date.
  EXPECT_EQ(Compile("DATE() - DATE()")->type, 'N');
  EXPECT_EQ(RefusedWith("1 - DATE()"), TypeMessage("-"));
  EXPECT_EQ(RefusedWith("DATE() + DATE()"), TypeMessage("+"));
  EXPECT_EQ(RefusedWith("DATE() $ DATE()"), TypeMessage("$"));
  // Dates allow ordering comparisons; logicals allow = and <> but not < or > (see above).
  EXPECT_EQ(Compile("DATE() >= DATE()")->type, 'L');
  EXPECT_EQ(Compile(".T. = .F.")->type, 'L');
  EXPECT_EQ(Compile(".T. <> .F.")->type, 'L');
}

TEST_F(ExprParser, FunctionTypeChecksNameTheFullFunction) {
  OpenPeople();
  // IIF with numeric branches is refused here, while character branches compile (see the table
  // below).
  EXPECT_EQ(RefusedWith("IIF(PAID, 1, 0)"), FunctionMessage("IIF"));
  EXPECT_EQ(RefusedWith(".NOT. NAME = 'X'"), TypeMessage(".NOT."));
  EXPECT_NE(Compile(".NOT. PAID = .T."), nullptr);
  // Abbreviated names are resolved to the full function before the check, so the message names
  // REPLICATE.
  EXPECT_EQ(RefusedWith("REPL('a', 'b')"), FunctionMessage("REPLICATE"));
  EXPECT_EQ(RefusedWith("SUBS(1, 2, 3)"), FunctionMessage("SUBSTR"));
  EXPECT_EQ(RefusedWith("UPPE(1)"), FunctionMessage("UPPER"));
  // The bad call sits in the right operand of .AND.; it is still reported by its function name,
  // not as an .AND. mismatch.
  EXPECT_EQ(RefusedWith("DELETED() .AND. YEAR('x') = 1"), FunctionMessage("YEAR"));
  // MIN and MAX need two arguments of the same type, numeric or date; mixed types and character
  // arguments are refused.
  EXPECT_EQ(RefusedWith("MIN(1, DATE())"), FunctionMessage("MIN"));
  EXPECT_EQ(RefusedWith("MAX(DATE(), 1)"), FunctionMessage("MAX"));
  EXPECT_EQ(RefusedWith("MAX('a', 'b')"), FunctionMessage("MAX"));
  EXPECT_EQ(RefusedWith("STR(1, 'a')"), FunctionMessage("STR"));
  EXPECT_EQ(RefusedWith("STUFF('a', 1, 1, 1)"), FunctionMessage("STUFF"));
  // A memo field cannot be an argument of UPPER.
  EXPECT_EQ(RefusedWith("UPPER(NOTES)"), FunctionMessage("UPPER"));
  EXPECT_EQ(Compile("MIN(1, 2)")->type, 'N');
  EXPECT_EQ(Compile("MAX(BORN, DATE())")->type, 'D');
}

TEST_F(ExprParser, EveryFunctionCompilesWithItsResultType) {
  OpenPeople();
  // Each accepted abbreviation is listed next to its full spelling; the last entry shows that
  // keywords and field names match in lower case.
  const struct {
    const char* text;
    char type;
  } cases[] = {
      {"ABS(-1)", 'N'},          {"ASC('a')", 'N'},        {"AT('a', 'b')", 'N'},
      {"CDOW(BORN)", 'C'},       {"CHR(65)", 'C'},          {"CMONTH(BORN)", 'C'},
      {"CMON(BORN)", 'C'},       {"CMONT(BORN)", 'C'},      {"CTOD('01/02/03')", 'D'},
      {"DATE()", 'D'},           {"DAY(BORN)", 'N'},        {"DELE()", 'L'},
      {"DELET()", 'L'},          {"DELETE()", 'L'},         {"DELETED()", 'L'},
      {"DOW(BORN)", 'N'},        {"DTOC(BORN)", 'C'},       {"DTOS(BORN)", 'C'},
      {"IIF(PAID, 'a', 'b')", 'C'}, {"INT(1.5)", 'N'},      {"LEFT(NAME, 2)", 'C'},
      {"LEN(NAME)", 'N'},        {"LOWE(NAME)", 'C'},       {"LOWER(NAME)", 'C'},
      {"LTRI(NAME)", 'C'},       {"LTRIM(NAME)", 'C'},      {"MAX(1, 2)", 'N'},
      {"MIN(BORN, BORN)", 'D'},  {"MOD(7, 3)", 'N'},        {"MONT(BORN)", 'N'},
      {"MONTH(BORN)", 'N'},      {"RECN()", 'N'},           {"RECNO()", 'N'},
      {"REPLI('a', 2)", 'C'},    {"REPLIC('a', 2)", 'C'},   {"REPLICA('a', 2)", 'C'},
      {"REPLICAT('a', 2)", 'C'}, {"REPLICATE('a', 2)", 'C'}, {"RIGH(NAME, 2)", 'C'},
      {"RIGHT(NAME, 2)", 'C'},   {"ROUN(1.5, 0)", 'N'},     {"ROUND(1.5, 0)", 'N'},
      {"RTRI(NAME)", 'C'},       {"RTRIM(NAME)", 'C'},      {"SOUN(NAME)", 'C'},
      {"SOUND(NAME)", 'C'},      {"SOUNDE(NAME)", 'C'},     {"SOUNDEX(NAME)", 'C'},
      {"SPAC(2)", 'C'},          {"SPACE(2)", 'C'},         {"STR(1)", 'C'},
      {"STR(1, 2)", 'C'},        {"STR(1, 2, 1)", 'C'},     {"STUF(NAME, 1, 1, 'x')", 'C'},
      {"STUFF(NAME, 1, 1, 'x')", 'C'}, {"SUBST(NAME, 1, 1)", 'C'}, {"SUBSTR(NAME, 1, 1)", 'C'},
      {"TRIM(NAME)", 'C'},       {"VAL('1')", 'N'},         {"YEAR(BORN)", 'N'},
      {"upper(name)", 'C'},
  };
  for (const auto& c : cases) {
    ExprHandle* h = Compile(c.text);
    ASSERT_NE(h, nullptr) << c.text;
    EXPECT_EQ(h->type, c.type) << c.text;
  }
}

TEST_F(ExprParser, OnlyTheListedSpellingsAreKeywords) {
  // The refused words are prefixes shorter than the shortest accepted spelling, words that run
  // past the keyword, function names without brackets (no table is open to make them fields), and
  // logical spellings other than .T. and .F.
  for (const char* text : {"UPP('a')", "DEL()", "DA(DATE())", "DAYS(DATE())", "DOWN(DATE())",
                           "SUB('a', 1, 1)", "SOUNDEXX('a')", "CMO(DATE())", "REP('a', 1)",
                           "LOW('a')", "YEARS(DATE())", "RECNO", "DATE", "TRUE", ".Y.", ".NO."})
    EXPECT_EQ(RefusedWith(text), "Syntax error") << text;
}

TEST_F(ExprParser, ArgumentCountsFollowTheGrammar) {
  OpenPeople();
  // SUBSTR needs exactly three arguments, STR takes one to three, and RECNO takes none.
  EXPECT_EQ(RefusedWith("SUBSTR(NAME, 2)"), "Syntax error");
  EXPECT_NE(Compile("SUBS(NAME, 2, 3)"), nullptr);
  EXPECT_EQ(RefusedWith("STR(1, 2, 3, 4)"), "Syntax error");
  EXPECT_EQ(RefusedWith("STR()"), "Syntax error");
  EXPECT_EQ(RefusedWith("RECNO(1)"), "Syntax error");
  // A function keyword must be followed by a bracket.
  EXPECT_EQ(RefusedWith("UPPER NAME"), "Syntax error");
  EXPECT_EQ(RefusedWith("LEFT(NAME 2)"), "Syntax error");
  EXPECT_EQ(RefusedWith("IIF(PAID, 'a')"), "Syntax error");
}

TEST_F(ExprParser, MalformedTextsAreSyntaxErrors) {
  // ".5" has no digit before the point, a comma is only valid between arguments, "x" is no field
  // because no table is open, and a carriage return is not a blank.
  for (const char* text : {"", "   ", "\t", "1 2", "(1", "1)", "()", "1 +", "* 2", "1 ! 2", "1 => 2",
                           "'a' 'b'", ".5", "1,2", "x", "1 =< 2", "\r1"})
    EXPECT_EQ(RefusedWith(text), "Syntax error") << text;
}

TEST_F(ExprParser, OperatorSpellings) {
  // # and <> both mean "not equal".
  EXPECT_TRUE(Logical("1 # 2"));
  EXPECT_TRUE(Logical("1 <> 2"));
  EXPECT_TRUE(Logical("1 <= 1"));
  EXPECT_TRUE(Logical("1 >= 1"));
  EXPECT_TRUE(Logical("'a' == 'a'"));
  EXPECT_TRUE(Logical("'b' $ 'abc'"));
  EXPECT_EQ(Number("2 ** 3"), 8.0);
  // Dotted keywords and logical literals are accepted in lower case.
  EXPECT_TRUE(Logical(".t. .and. .T."));
  EXPECT_TRUE(Logical(".not. .f."));
}

TEST_F(ExprParser, NumeralsAndLiterals) {
  EXPECT_EQ(Number("1e3"), 1000.0);
  EXPECT_EQ(Number("1.5E2"), 150.0);
  EXPECT_EQ(Number("12.25"), 12.25);
  // A malformed numeral keeps its readable beginning.
  EXPECT_EQ(Number("1.2.3"), 1.2);
  // An exponent marker with no digits after it is dropped, so 1E reads as 1.
  EXPECT_EQ(Number("1E"), 1.0);
  // "1E-5" is 1E minus 5: signs are operators.
  EXPECT_EQ(Number("1E-5"), -4.0);
  // Either quote opens a literal; the other is an ordinary character.
  EXPECT_TRUE(Logical("\"it's\" == 'it' + \"'s\""));
  // Inside single quotes, double quotes are ordinary characters and are kept.
  EXPECT_EQ(EvaluateText(Compile("'say \"hi\"'")), "say \"hi\"");
  // Letters inside literals keep their case.
  EXPECT_EQ(EvaluateText(Compile("'aBc'")), "aBc");
}

TEST_F(ExprParser, UnterminatedLiteralEndsTheText) {
  OpenPeople();
  // The unterminated literal and everything after it are dropped, so this compiles as NAME alone,
  // with NAME's width of 20.
  ExprHandle* h = Compile("NAME 'abc");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, 'C');
  EXPECT_EQ(h->width, 20);
  // The double quote opens a literal that never closes, so only 1 + 2 remains.
  EXPECT_EQ(Number("1 + 2 \"+ 3"), 3.0);
}

TEST_F(ExprParser, ByteFFInALiteralIsText) {
  // The literal is split so that the hex escape ends after FF; without the split, the b would be
  // read as part of the escape.
  ExprHandle* h = Compile("'a\xFF" "b' + 'c'");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(EvaluateText(h), "a\xFF" "bc");
  // Each such byte counts as one character.
  EXPECT_EQ(Number("LEN('\xFF\xFF')"), 2.0);
}

// -------------------------------------------------------------- fields --

TEST_F(ExprParser, FieldNamesMatchInAnyCase) {
  OpenPeople();
  ExprHandle* a = Compile("name");
  ExprHandle* b = Compile("NAME");
  ExprHandle* c = Compile("Name");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->type, 'C');
  EXPECT_EQ(a->width, 20);
  EXPECT_EQ(c->width, 20);
  // Field names are not matched by prefix, unlike function keywords.
  EXPECT_EQ(RefusedWith("NAMES"), "Syntax error");
}

TEST_F(ExprParser, AliasedFields) {
  OpenPeople("CUST");
  Select(2);
  Use(Create("other.dbf", {{"CODE", 'C', 7, 0}}) + " ALIAS OTHER");
  // From area 2, NAME is not a field, CUST->NAME is.
  EXPECT_EQ(RefusedWith("NAME"), "Syntax error");
  ExprHandle* h = Compile("CUST->NAME");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->width, 20);
  EXPECT_NE(Compile("cust->name + CODE"), nullptr);
  // Only -> joins an alias to a field.
  EXPECT_EQ(RefusedWith("CUST.NAME"), "Syntax error");
  // An alias that no open area carries is refused.
  EXPECT_EQ(RefusedWith("NOBODY->NAME"), "Syntax error");
  EXPECT_EQ(RefusedWith("CUST->"), "Syntax error");
  // A field cannot serve as an alias, so the arrow cannot be chained.
  EXPECT_EQ(RefusedWith("CUST->NAME->X"), "Syntax error");
  // Blanks around the arrow split the word.
  EXPECT_EQ(RefusedWith("CUST -> NAME"), "Syntax error");
}

TEST_F(ExprParser, LongAliasesMatchInFull) {
  Use(Create("people.dbf", {{"NAME", 'C', 20, 0}}) + " ALIAS CUSTOMERS_LONG_NAME");
  Select(2);
  EXPECT_NE(Compile("CUSTOMERS_LONG_NAME->NAME"), nullptr);
  // Aliases must match in full; no shortened form is accepted.
  EXPECT_EQ(RefusedWith("CUSTOMERS_->NAME"), "Syntax error");
  EXPECT_EQ(RefusedWith("CUSTOMERS_LONG->NAME"), "Syntax error");
}

TEST_F(ExprParser, AliasInTheLastWorkArea) {
  // The highest area number can be selected, and its alias is still found when compiling from area
  // 1.
  Select(MaxWorkAreas);
  Use(Create("last.dbf", {{"CODE", 'C', 4, 0}}) + " ALIAS LAST");
  Select(1);
  ExprHandle* h = Compile("LAST->CODE");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->width, 4);
}

TEST_F(ExprParser, AFunctionNameWinsOverAFieldBeforeABracket) {
  OpenPeople();
  // Without a bracket, DATE binds the field; with a bracket, even after a blank, it calls the
  // function.
  ExprHandle* field = Compile("DATE");
  ExprHandle* function = Compile("DATE ()");
  ASSERT_TRUE(field && function);
  EXPECT_EQ(field->type, 'C');
  EXPECT_EQ(field->width, 6);
  EXPECT_EQ(function->type, 'D');
}

TEST_F(ExprParser, MemoFieldsStandAlone) {
  OpenPeople();
  ExprHandle* h = Compile("NOTES");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, 'M');
  // A memo's reported width is MemoPoolSize (256 here, then 100 below), not its field width of 10.
  EXPECT_EQ(h->width, 256);
  EXPECT_EQ(Compile("(NOTES)")->type, 'M');
  // A memo field may stand alone or in brackets but cannot be the operand of any operator.
  EXPECT_EQ(RefusedWith("NOTES + 'x'"), TypeMessage("+"));
  EXPECT_EQ(RefusedWith("NOTES = NOTES"), TypeMessage("="));
  MemoPoolSize = 100;
  EXPECT_EQ(Compile("NOTES")->width, 100);
}

// --------------------------------------------------- width and decimals --

TEST_F(ExprParser, CharacterWidths) {
  OpenPeople();
  const struct {
    const char* text;
    uint16_t width;
  } cases[] = {
      {"NAME", 20},          {"NAME + CITY", 0},       {"TRIM(NAME)", 20},
      {"UPPER(NAME)", 20},   {"LOWER(CUST->CITY)", 15}, {"STR(AMOUNT, 10)", 0},
      {"DTOS(BORN)", 8},     {"'abc'", 0},             {"RTRIM(LTRIM(NAME))", 20},
      // A numeral after the field leaves no width to report.
      {"LEFT(NAME, 3)", 0},  {"SUBSTR(NAME, 1, 3)", 0},
      {"NAME + 'x'", 0},     {"DTOC(BORN)", 0},        {"CUST->CITY", 15},
      {"IIF(PAID, NAME, NAME)", 0},
  };
  for (const auto& c : cases) {
    ExprHandle* h = Compile(c.text);
    ASSERT_NE(h, nullptr) << c.text;
    EXPECT_EQ(h->type, 'C') << c.text;
    EXPECT_EQ(h->width, c.width) << c.text;
    EXPECT_EQ(h->decimals, 0) << c.text;
  }
}

TEST_F(ExprParser, NumericWidthsAndDecimals) {
  OpenPeople();
  const struct {
    const char* text;
    uint16_t width;
    uint8_t decimals;
  } cases[] = {
      {"AMOUNT", 12, 2},       {"AMOUNT * 2", 13, 2},   {"QTY", 5, 0},
      {"QTY + 1", 13, 2},      {"1", 13, 2},            {"RATE", 10, 4},
      {"SMALL", 13, 2},        // width 3 is below decimals + 2
      // Only the first numeric field brings its own decimals; the width is
      // that of the last field scanned, whatever its type.
      {"RATE + QTY", 5, 2},    {"QTY + RATE", 10, 2},
      {"LEN(NAME)", 20, 2},    {"YEAR(BORN)", 8, 2},
      {"RECNO()", 13, 2},      {"-AMOUNT", 12, 2},
  };
  for (const auto& c : cases) {
    ExprHandle* h = Compile(c.text);
    ASSERT_NE(h, nullptr) << c.text;
    EXPECT_EQ(h->type, 'N') << c.text;
    EXPECT_EQ(h->width, c.width) << c.text;
    EXPECT_EQ(h->decimals, c.decimals) << c.text;
  }
  // The default width follows ExprDecimals: 13 with 2 decimals and 15 with 4, i.e. 11 plus the
  // decimals in both cases.
  ExprDecimals = 4;
  ExprHandle* h = Compile("1 + 1");
  EXPECT_EQ(h->decimals, 4);
  EXPECT_EQ(h->width, 15);
}

TEST_F(ExprParser, OtherResultWidths) {
  OpenPeople();
  // Dates report width 8 and logicals width 1, including the result of a comparison.
  EXPECT_EQ(Compile("BORN")->width, 8);
  EXPECT_EQ(Compile("CTOD('01/01/01')")->width, 8);
  EXPECT_EQ(Compile("PAID")->width, 1);
  EXPECT_EQ(Compile("NAME = 'x'")->width, 1);
  EXPECT_EQ(Compile("PAID")->decimals, 0);
}

// ------------------------------------------------------------ messages --

TEST_F(ExprParser, ShortTextsAreShownWhole) {
  // Short texts appear whole between the brackets, with no ellipsis.
  EXPECT_EQ(Refused("SUBSTR('abc', 2)"), Report("Syntax error", "[SUBSTR('abc', 2)]"));
  EXPECT_EQ(Refused("1 + 'a'"), Report(TypeMessage("+"), "[1 + 'a']"));
  EXPECT_EQ(Refused(""), Report("Syntax error", "[]"));
}

TEST_F(ExprParser, ExcerptAtTheStartOfALongText) {
  const std::string text = ")" + std::string(100, ' ') + "1";
  // The ')' the parser stops at ends at position 1, so the excerpt is the first 51 of the 102
  // characters, followed by "...".
  EXPECT_EQ(Refused(text), Report("Syntax error", "[" + text.substr(0, 51) + "...]"));
}

TEST_F(ExprParser, ExcerptInTheMiddleOfALongText) {
  // The token the parser stopped at ends at position 80.
  const std::string text = "1" + std::string(78, ' ') + ")" + std::string(40, ' ') + "2";
  ASSERT_EQ(text.find(')') + 1, 80u);
  // The excerpt is the 51 characters ending where the token ends (indexes 29 to 79), with an
  // ellipsis on both sides because text lies before and after it.
  EXPECT_EQ(Refused(text), Report("Syntax error", "[..." + text.substr(29, 51) + "...]"));
}

TEST_F(ExprParser, ExcerptAtTheEndOfALongText) {
  const std::string text = "1 +" + std::string(100, ' ');
  // The parser stops at the end of the text, so the excerpt is the last 51 characters with no
  // trailing ellipsis.
  EXPECT_EQ(Refused(text), Report("Syntax error", "[..." + text.substr(text.size() - 51) + "]"));
}

TEST_F(ExprParser, ExcerptBoundaryAtFiftyCharacters) {
  // A token ending at position 50 is still shown from the start; one ending
  // at 51 begins the excerpt with "[...".
  const std::string at50 = std::string(49, ' ') + ")" + std::string(20, ' ');
  // When the token ends at or before position 50, the first 51 characters are shown; past 50, the
  // 51 characters ending at the token are shown. For at51 that is also indexes 0 to 50, but now
  // with a leading "[...".
  EXPECT_EQ(Refused(at50), Report("Syntax error", "[" + at50.substr(0, 51) + "...]"));
  const std::string at51 = std::string(50, ' ') + ")" + std::string(20, ' ');
  EXPECT_EQ(Refused(at51), Report("Syntax error", "[..." + at51.substr(0, 51) + "...]"));
}

TEST_F(ExprParser, TypeErrorsPointWhereTheParserStood) {
  // A binary operator is checked when the token after its right operand has
  // been read.
  const std::string binary = "'a'" + std::string(60, ' ') + "* 2" + std::string(20, ' ') + "+ 3" +
                             std::string(20, ' ');
  const size_t plus = binary.find('+') + 1;
  // The excerpt ends just after the '+' read beyond "2", not at the "2" itself.
  EXPECT_EQ(Refused(binary), Report(TypeMessage("*"), "[..." + binary.substr(plus - 51, 51) + "...]"));
  // A prefix operator and ^ are checked before anything further is read.
  const std::string prefix = std::string(60, ' ') + ".NOT. 'a'" + std::string(40, ' ') + ".AND. .T.";
  const size_t quote = prefix.rfind('\'') + 1;
  // The check fires at the closing quote of 'a', before the blanks and .AND. are read.
  EXPECT_EQ(Refused(prefix), Report(TypeMessage(".NOT."), "[..." + prefix.substr(quote - 51, 51) + "...]"));
  const std::string power = std::string(60, ' ') + "2 ^ 'a'" + std::string(40, ' ') + "+ 1";
  const size_t end = power.rfind('\'') + 1;
  EXPECT_EQ(Refused(power), Report(TypeMessage("** or ^"), "[..." + power.substr(end - 51, 51) + "...]"));
  // A function is checked at its closing bracket.
  const std::string function = "UPPER(" + std::string(60, ' ') + "1)" + std::string(30, ' ');
  const size_t bracket = function.find(')') + 1;
  // The excerpt ends at the ')' that closes the call.
  EXPECT_EQ(Refused(function),
            Report(FunctionMessage("UPPER"), "[..." + function.substr(bracket - 51, 51) + "...]"));
}

TEST_F(ExprParser, ParseStackDepth) {
  // 148 prefix operators and a number fill the 150 entries exactly.
  EXPECT_EQ(Number(std::string(148, '-') + "1"), 1.0);
  const std::string deep = std::string(149, '-') + "1";
  // The text is 150 characters long, and the excerpt (indexes 99 to 149) ends at the final 1, so
  // the overflow is reported after the numeral is read.
  EXPECT_EQ(Refused(deep), Report("Parser_stack_overflow", "[..." + deep.substr(99, 51) + "]"));
  // Brackets also take stack entries: 120 pairs fit, but 149 overflow.
  EXPECT_EQ(Number(std::string(120, '(') + "1" + std::string(120, ')')), 1.0);
  EXPECT_EQ(RefusedWith(std::string(149, '(') + "1" + std::string(149, ')')), "Parser_stack_overflow");
}

TEST_F(ExprParser, TextsBeyond255CharactersAreRefused) {
  std::string text = "1";
  while (text.size() + 2 <= 255) text += "+1";
  ASSERT_EQ(text.size(), 255u);
  EXPECT_EQ(Number(text), 128.0);
  // At 257 characters the text is refused with a plain syntax error, not a separate message.
  EXPECT_EQ(RefusedWith(text + "+1"), "Syntax error");
  // A NUL ends the text.
  EXPECT_EQ(Number(std::string("2+3\0+4", 6)), 5.0);
}

TEST_F(ExprParser, EarlierExpressionErrorsAreCleared) {
  // A successful compile clears a leftover 351 but leaves 215 in place, and the test resets the
  // code afterwards.
  ErrorCode = 351;
  ExprHandle* h = AssignExpr("1");
  ASSERT_NE(h, nullptr);
  handles_.push_back(h);
  EXPECT_EQ(ErrorCode, 0);
  ErrorCode = 215;
  h = AssignExpr("2");
  handles_.push_back(h);
  EXPECT_EQ(ErrorCode, 215);
  ErrorCode = 0;
}

TEST_F(ExprParser, FailuresLeaveNoHandleBehind) {
  // The count of live handles is unchanged after refusals, so a failed compile registers no
  // handle.
  const size_t live = expr::LiveHandles.size();
  Refused("1 +");
  Refused("'a' * 2");
  EXPECT_EQ(expr::LiveHandles.size(), live);
}

// ----------------------------------------------------- handles and slots --

TEST_F(ExprParser, FreeExprClearsTheReferenceAndIgnoresStrangers) {
  ExprHandle* h = AssignExpr("1 + 1");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsLiveExpr(h));
  // The handle keeps its source text.
  EXPECT_EQ(h->source, "1 + 1");
  ExprHandle* copy = h;
  FreeExpr(h);
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(IsLiveExpr(copy));
  // Once freed, a pointer is no longer live, so FreeExpr leaves it untouched and does not null it.
  FreeExpr(copy);  // no longer live: ignored
  EXPECT_NE(copy, nullptr);
  ExprHandle* none = nullptr;
  FreeExpr(none);
  ExprHandle stranger;
  ExprHandle* p = &stranger;
  // A handle that AssignExpr did not make is ignored: the pointer is unchanged and no error is
  // raised.
  FreeExpr(p);
  EXPECT_EQ(p, &stranger);
  EXPECT_EQ(ErrorCode, 0);
}

TEST_F(ExprParser, FreeingTheKeyExpressionEmptiesTheKeySlot) {
  ExprHandle* h = AssignExpr("'key'");
  // The key slot is set directly; freeing its handle empties it, after which EvaluateKey answers
  // nullptr.
  CurrentKeyExpr = h;
  EXPECT_STREQ(static_cast<const char*>(EvaluateKey()), "key");
  FreeExpr(h);
  EXPECT_EQ(CurrentKeyExpr, nullptr);
  EXPECT_EQ(EvaluateKey(), nullptr);
}

TEST_F(ExprParser, RegistersItsSlots) {
  // The slot table is reset to its default first, so the linked flag and slots below come only
  // from InitExpressionUnit.
  ExprSlots = ExprSlotTable();
  InitExpressionUnit();
  ASSERT_TRUE(ExprSlots.linked);
  ExprHandle* h = ExprSlots.Assign("1 < 2");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ExprSlots.TypeOf(h), 'L');
  EXPECT_TRUE(ExprSlots.EvaluateLogical(h));
  ExprSlots.Free(h);
  EXPECT_EQ(h, nullptr);
  // With no handle, TypeOf answers '\0'.
  EXPECT_EQ(ExprSlots.TypeOf(nullptr), '\0');
  // A result of another type reads as its first byte.
  ExprHandle* text = ExprSlots.Assign("'x'");
  ExprHandle* empty = ExprSlots.Assign("''");
  EXPECT_TRUE(ExprSlots.EvaluateLogical(text));
  EXPECT_FALSE(ExprSlots.EvaluateLogical(empty));
  // A null handle reads as false.
  EXPECT_FALSE(ExprSlots.EvaluateLogical(nullptr));
  ExprSlots.Free(text);
  ExprSlots.Free(empty);
}

}  // namespace
}  // namespace qv
