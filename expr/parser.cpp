// The expression compiler: scanner, parser with type checks, code emission.
//
// The parser is a hand-written precedence parser over the dBASE expression
// grammar. It accepts and refuses the same texts as the table-driven LALR(1)
// form of that grammar, and it reads its lookahead token at the same moments
// (a reduction that needs no lookahead happens before the next token is
// scanned), so that error excerpts point at the same place of the text.
//
// Grammar, precedence highest first, binary operators left-associative:
//   prefix .NOT. + -   (apply to the single Primary that follows)
//   ^ (**)             (its right operand is a single Primary as well)
//   * /
//   + -
//   < > <= >=
//   == $
//   = <> #
//   .AND.
//   .OR.
#include "expr/parser.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "engine/hooks.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"

namespace qv {

using namespace expr;

namespace {

// ------------------------------------------------------------ keywords --
struct KeywordRow {
  // Compared with ScanWord's word, which is already upper-cased, so every row is written in
  // capitals.
  const char* name;
  // The token the scanner hands on; for function rows the same code is later emitted as the
  // instruction's op by ParseFunction.
  int32_t code;
  int32_t pool;  // working-pool bytes the keyword reserves
};

// Abbreviations are rows of their own; nothing else abbreviates.
constexpr KeywordRow Keywords[] = {
    {"ABS", tkABS, 0},         {"ASC", tkASC, 0},         {"AT", tkAT, 0},
    {"CDOW", tkCDOW, 15},      {"CHR", tkCHR, 2},         {"CMON", tkCMONTH, 15},
    {"CMONT", tkCMONTH, 15},   {"CMONTH", tkCMONTH, 15},  {"CTOD", tkCTOD, 0},
    {"DATE", tkDATE, 0},       {"DAY", tkDAY, 0},         {"DELE", tkDELETED, 0},
    {"DELET", tkDELETED, 0},   {"DELETE", tkDELETED, 0},  {"DELETED", tkDELETED, 0},
    {"DOW", tkDOW, 0},         {"DTOC", tkDTOC, 11},      {"DTOS", tkDTOS, 9},
    {"IIF", tkIIF, 256},       {"INT", tkINT, 0},         {"LEFT", tkLEFT, 0},
    {"LEN", tkLEN, 0},         {"LOWE", tkLOWER, 0},      {"LOWER", tkLOWER, 0},
    {"LTRI", tkLTRIM, 0},      {"LTRIM", tkLTRIM, 0},     {"MAX", tkMAX, 0},
    {"MIN", tkMIN, 0},         {"MOD", tkMOD, 0},         {"MONT", tkMONTH, 0},
    {"MONTH", tkMONTH, 0},     {"RECN", tkRECNO, 0},      {"RECNO", tkRECNO, 0},
    {"REPL", tkREPLICATE, 256},      {"REPLI", tkREPLICATE, 256},
    {"REPLIC", tkREPLICATE, 256},    {"REPLICA", tkREPLICATE, 256},
    {"REPLICAT", tkREPLICATE, 256},  {"REPLICATE", tkREPLICATE, 256},
    {"RIGH", tkRIGHT, 0},      {"RIGHT", tkRIGHT, 0},     {"ROUN", tkROUND, 0},
    {"ROUND", tkROUND, 0},     {"RTRI", tkRTRIM, 0},      {"RTRIM", tkRTRIM, 0},
    {"SOUN", tkSOUNDEX, 15},   {"SOUND", tkSOUNDEX, 15},  {"SOUNDE", tkSOUNDEX, 15},
    {"SOUNDEX", tkSOUNDEX, 15},
    {"SPAC", tkSPACE, 256},    {"SPACE", tkSPACE, 256},   {"STR", tkSTR, 256},
    {"STUF", tkSTUFF, 0},      {"STUFF", tkSTUFF, 0},     {"SUBS", tkSUBSTR, 0},
    {"SUBST", tkSUBSTR, 0},    {"SUBSTR", tkSUBSTR, 0},   {"TRIM", tkTRIM, 0},
    {"UPPE", tkUPPER, 0},      {"UPPER", tkUPPER, 0},     {"VAL", tkVAL, 0},
    {"YEAR", tkYEAR, 0},       {".F.", tkFalse, 0},       {".T.", tkTrue, 0},
    {".NOT.", tkNot, 0},       {".OR.", tkOr, 0},         {".AND.", tkAnd, 0},
};

// ----------------------------------------------------------- functions --
// Argument types of each function (tagNone ends the list). MIN and MAX take
// N,N or D,D; STR takes one to three numbers.
struct FunctionRow {
  // Matched by FindFunction against the scanned token and emitted unchanged as the instruction op.
  int32_t code;
  const char* name;  // full name, for messages
  // ParseFunction reads at least minArgs and at most maxArgs arguments; only trailing arguments
  // are optional, as with STR(x), STR(x,w) and STR(x,w,d).
  int minArgs;
  int maxArgs;
  // Checked position by position against the parsed argument types, except for MIN and MAX, whose
  // D,D form is checked by hand.
  int32_t args[4];
  // The result type, which ParseFunction replaces with tagD for MIN or MAX of two dates.
  int32_t result;
};

// Each token code has one row, so FindFunction's first match is the only one.
constexpr FunctionRow Functions[] = {
    {tkYEAR, "YEAR", 1, 1, {tagD}, tagN},
    {tkMONTH, "MONTH", 1, 1, {tagD}, tagN},
    {tkDOW, "DOW", 1, 1, {tagD}, tagN},
    {tkDAY, "DAY", 1, 1, {tagD}, tagN},
    {tkAT, "AT", 2, 2, {tagC, tagC}, tagN},
    {tkROUND, "ROUND", 2, 2, {tagN, tagN}, tagN},
    {tkMOD, "MOD", 2, 2, {tagN, tagN}, tagN},
    {tkMIN, "MIN", 2, 2, {tagN, tagN}, tagN},
    {tkMAX, "MAX", 2, 2, {tagN, tagN}, tagN},
    {tkINT, "INT", 1, 1, {tagN}, tagN},
    {tkABS, "ABS", 1, 1, {tagN}, tagN},
    {tkVAL, "VAL", 1, 1, {tagC}, tagN},
    {tkLEN, "LEN", 1, 1, {tagC}, tagN},
    {tkASC, "ASC", 1, 1, {tagC}, tagN},
    {tkRECNO, "RECNO", 0, 0, {}, tagN},
    {tkCTOD, "CTOD", 1, 1, {tagC}, tagD},
    {tkDATE, "DATE", 0, 0, {}, tagD},
    {tkSTUFF, "STUFF", 4, 4, {tagC, tagN, tagN, tagC}, tagC},
    {tkIIF, "IIF", 3, 3, {tagL, tagC, tagC}, tagC},
    {tkSTR, "STR", 1, 3, {tagN, tagN, tagN}, tagC},
    {tkSUBSTR, "SUBSTR", 3, 3, {tagC, tagN, tagN}, tagC},
    {tkRIGHT, "RIGHT", 2, 2, {tagC, tagN}, tagC},
    {tkREPLICATE, "REPLICATE", 2, 2, {tagC, tagN}, tagC},
    {tkLEFT, "LEFT", 2, 2, {tagC, tagN}, tagC},
    {tkDTOS, "DTOS", 1, 1, {tagD}, tagC},
    {tkDTOC, "DTOC", 1, 1, {tagD}, tagC},
    {tkCMONTH, "CMONTH", 1, 1, {tagD}, tagC},
    {tkCDOW, "CDOW", 1, 1, {tagD}, tagC},
    {tkUPPER, "UPPER", 1, 1, {tagC}, tagC},
    {tkSOUNDEX, "SOUNDEX", 1, 1, {tagC}, tagC},
    {tkTRIM, "TRIM", 1, 1, {tagC}, tagC},
    {tkRTRIM, "RTRIM", 1, 1, {tagC}, tagC},
    {tkLTRIM, "LTRIM", 1, 1, {tagC}, tagC},
    {tkLOWER, "LOWER", 1, 1, {tagC}, tagC},
    {tkSPACE, "SPACE", 1, 1, {tagN}, tagC},
    {tkCHR, "CHR", 1, 1, {tagN}, tagC},
    {tkDELETED, "DELETED", 0, 0, {}, tagL},
};

// Linear search; nullptr for any token that is not a function, which ParsePrimary then rejects as
// a syntax error.
const FunctionRow* FindFunction(int32_t code) {
  for (const FunctionRow& f : Functions)
    if (f.code == code) return &f;
  return nullptr;
}

// ----------------------------------------------------------- operators --
// Binding strength of the binary operators; -1 for any other token.
int BinaryPrecedence(int32_t tok) {
  // ParseExpr climbs these levels: in 1+2*3 the right operand of + is read with ParseExpr(6), and
  // * (6) still binds there, so 2*3 is emitted before the addition. Any token answering -1 ends
  // the operator chain.
  switch (tok) {
    case '^': return 7;
    case '*': case '/': return 6;
    case '+': case '-': return 5;
    case '<': case '>': case tkLE: case tkGE: return 4;
    case tkEQEQ: case tkContains: return 3;
    case '=': case tkNE: return 2;
    case tkAnd: return 1;
    case tkOr: return 0;
    default: return -1;
  }
}

// Used only in type-mismatch messages; ^ names both spellings because the scanner turns ** into ^.
const char* OperatorName(int32_t tok) {
  switch (tok) {
    case '+': return "+";
    case '-': return "-";
    case '*': return "*";
    case '/': return "/";
    case '^': return "** or ^";
    case '=': return "=";
    case '<': return "<";
    case '>': return ">";
    case tkNE: return "<>";
    case tkLE: return "<=";
    case tkGE: return ">=";
    case tkEQEQ: return "==";
    case tkContains: return "$";
    case tkAnd: return ".AND.";
    case tkOr: return ".OR.";
    case tkNot: return ".NOT.";
    default: return "?";
  }
}

// The answer of BinaryOperation for one operator and operand pair.
struct Emitted {
  int32_t op;      // 0: nothing to emit
  int32_t result;  // tagNone: type mismatch
};

// The first matching operand pair gives the operation and result type.
Emitted BinaryOperation(int32_t tok, int32_t l, int32_t r) {
  // Same-type flags; mixed pairs are tested only for date arithmetic.
  const bool nn = l == tagN && r == tagN, cc = l == tagC && r == tagC, dd = l == tagD && r == tagD,
             ll = l == tagL && r == tagL;
  switch (tok) {
    // Number plus date and date plus number both give a date; two texts give a concatenation.
    case '+':
      if (nn) return {opAddN, tagN};
      if (l == tagN && r == tagD) return {opAddND, tagD};
      if (l == tagD && r == tagN) return {opAddDN, tagD};
      if (cc) return {opConcat, tagC};
      break;
    // Date minus date gives a number, but number minus date has no row and so fails as a type
    // mismatch.
    case '-':
      if (nn) return {opSubN, tagN};
      if (l == tagD && r == tagN) return {opSubDN, tagD};
      if (dd) return {opSubDD, tagN};
      if (cc) return {opConcatTrim, tagC};
      break;
    case '*': if (nn) return {opMul, tagN}; break;
    case '/': if (nn) return {opDiv, tagN}; break;
    case '^': if (nn) return {opPow, tagN}; break;
    // = and <> also compare logicals, while the ordering comparisons accept only numbers, texts
    // and dates.
    case '=':
      if (nn) return {opEqN, tagL};
      if (cc) return {opEqC, tagL};
      if (dd) return {opEqD, tagL};
      if (ll) return {opEqL, tagL};
      break;
    case tkContains: if (cc) return {opContains, tagL}; break;
    case tkEQEQ: if (cc) return {opEqEqC, tagL}; break;
    case '>':
      if (nn) return {opGtN, tagL};
      if (cc) return {opGtC, tagL};
      if (dd) return {opGtD, tagL};
      break;
    case '<':
      if (nn) return {opLtN, tagL};
      if (cc) return {opLtC, tagL};
      if (dd) return {opLtD, tagL};
      break;
    // Reached by both <> and #, which the scanner folds into tkNE.
    case tkNE:
      if (nn) return {opNeN, tagL};
      if (cc) return {opNeC, tagL};
      if (dd) return {opNeD, tagL};
      if (ll) return {opNeL, tagL};
      break;
    case tkLE:
      if (nn) return {opLeN, tagL};
      if (cc) return {opLeC, tagL};
      if (dd) return {opLeD, tagL};
      break;
    case tkGE:
      if (nn) return {opGeN, tagL};
      if (cc) return {opGeC, tagL};
      if (dd) return {opGeD, tagL};
      break;
    // .OR. and .AND. accept logical operands only.
    case tkOr: if (ll) return {opOr, tagL}; break;
    case tkAnd: if (ll) return {opAnd, tagL}; break;
    default: break;
  }
  // No row matched: ParseExpr turns tagNone into a type-mismatch failure naming the operator.
  return {0, tagNone};
}

// The letter stored as the handle's type; 0 for any tag outside the five.
char TypeLetter(int32_t tag) {
  switch (tag) {
    case tagC: return 'C';
    case tagN: return 'N';
    case tagL: return 'L';
    case tagD: return 'D';
    case tagM: return 'M';
    default: return 0;
  }
}

// ASCII digits only; the negative EndOfText and PastLimit markers never count as digits.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Case-insensitive through UpperMap, which AssignExpr prepares before compiling; lengths must
// match, so a prefix never matches.
bool UpperEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperMap[static_cast<uint8_t>(a[i])] != UpperMap[static_cast<uint8_t>(b[i])]) return false;
  return true;
}

// Texts beyond this many characters are not scanned.
constexpr size_t ScanLimit = 255;
// Entries of the parse stack (the first holds the start state).
constexpr int ParseStackEntries = 150;
// A character the scanner hands on when the text goes on past ScanLimit; no
// rule accepts it.
constexpr int32_t tkOverlong = 255;
// Both markers are negative so they can never equal a byte value 0..255 returned by CharAt.
constexpr int EndOfText = -1;
constexpr int PastLimit = -2;

// Carries nothing; Fail stores the message in error_ before throwing it.
struct CompileFailure {};

// One scanned token; the default code tkEnd is what an empty text yields.
struct ScannedToken {
  int32_t code = tkEnd;
  size_t end = 0;          // scan position after the token
  double number = 0.0;
  // Where the literal's characters start in handle_.constants; the length excludes the NUL stored
  // after them.
  uint32_t literalOffset = 0;
  uint32_t literalLength = 0;
  // Filled only for field tokens, then copied into handle_.fields by ParsePrimary.
  FieldRef field;
};

// One compilation. The compiler keeps its state here and nowhere else.
class Compiler {
 public:
  // The handle is kept by reference and must outlive the compiler; the text is copied.
  Compiler(const std::string& text, ExprHandle& handle) : handle_(handle) {
    // The text as the reader sees it: cut at a NUL.
    const size_t nul = text.find('\0');
    // A text such as "A\0B" compiles as just "A".
    text_ = nul == std::string::npos ? text : text.substr(0, nul);
  }

  // Compiles into the handle; false with Message() set on a syntax or type
  // error.
  bool Run() {
    // Fail may throw from deep inside the recursive descent; the handle may then hold a partial
    // program, which AssignExpr discards.
    try {
      Parse();
      return true;
    } catch (const CompileFailure&) {
      return false;
    }
  }

  // The error text, the excerpt around the scan position and the caller tag, separated by CR LF.
  std::string Message() const {
    return "Error in expression : " + error_ + "\r\n" + Excerpt() + "\r\n" + " [AssignExpr]";
  }

 private:
  ExprHandle& handle_;
  std::string text_;
  size_t pos_ = 0;          // scan position
  size_t scanEnd_ = 0;      // position after the last token scanned
  ScannedToken look_;
  bool haveLook_ = false;
  // Starts at 1 for the start-state entry; Shift raises it and each reduction sets it back to one
  // entry above its start.
  int height_ = 1;          // parse stack entries in use
  // Net work-stack height after the instructions emitted so far; maxDepth_ keeps its peak to size
  // the handle's stack.
  int depth_ = 0;           // work-stack entries the program needs so far
  int maxDepth_ = 0;
  // Running description of the result.
  int lastWidth_ = 0;
  // 19 means no numeric field or settings-based token seen yet; Finish maps any value above 18 to
  // the settings.
  int decimals_ = 19;
  // Sum of the pool bytes reserved by literals, character fields and keyword rows.
  uint32_t poolSize_ = 0;
  std::string error_;

  // ------------------------------------------------------------ reader --
  int CharAt(size_t i) const {
    // The end is tested first, so a text of exactly ScanLimit characters ends normally; only a
    // longer one yields PastLimit at index ScanLimit.
    if (i >= text_.size()) return EndOfText;
    if (i >= ScanLimit) return PastLimit;
    return static_cast<uint8_t>(text_[i]);
  }

  static bool IsBlank(int c) { return c == ' ' || c == '\t'; }
  // Negative markers are kept from reaching the platform test.
  static bool IsLetter(int c) { return c >= 0 && platform::IsAlphaChar(static_cast<uint8_t>(c)); }
  // Markers pass through unchanged, so loops that upper-case CharAt still see the end of the text.
  static int Upper(int c) { return c >= 0 ? UpperMap[c] : c; }

  void SetSettingsDecimals() { decimals_ = ExprDecimals; }

  // ----------------------------------------------------------- scanner --
  void Scan() {
    // Skips spaces and tabs from pos_, scans one token and leaves it as the lookahead.
    ScannedToken t;
    size_t p = pos_;
    while (IsBlank(CharAt(p))) ++p;
    const int c = CharAt(p);
    if (c == EndOfText) {
      t.code = tkEnd;
      pos_ = p;
    } else if (c == PastLimit) {
      t.code = tkOverlong;
      pos_ = p + 1;
    } else if (c == '"' || c == '\'') {
      ScanLiteral(p, c, t);
    } else if (IsDigit(c)) {
      ScanNumber(p, t);
    } else if (IsLetter(c) || c == '_' || c == '.') {
      ScanWord(p, t);
    } else {
      // Any other character is its own token code, so ( ) , and stray characters such as @ reach
      // the parser, which rejects those it has no rule for.
      const int n = CharAt(p + 1);
      size_t len = 1;
      t.code = c;
      // Two-character forms are recognised first: == is one token, while = followed by anything
      // else stays '='.
      if (c == '=' && n == '=') t.code = tkEQEQ, len = 2;
      else if (c == '*' && n == '*') t.code = '^', len = 2;
      else if (c == '#') t.code = tkNE;
      else if (c == '<' && n == '>') t.code = tkNE, len = 2;
      else if (c == '<' && n == '=') t.code = tkLE, len = 2;
      else if (c == '>' && n == '=') t.code = tkGE, len = 2;
      else if (c == '$') t.code = tkContains;
      pos_ = p + len;
    }
    t.end = pos_;
    // Excerpt ends at the last token scanned, which is the lookahead, not the token where parsing
    // stopped.
    scanEnd_ = pos_;
    look_ = t;
    haveLook_ = true;
  }

  // Either quote opens a literal and the same quote closes it; there is no escape, so a quote of
  // the other kind can stand inside, as in "it's".
  void ScanLiteral(size_t p, int quote, ScannedToken& t) {
    size_t q = p + 1;
    std::string body;
    for (;;) {
      const int c = CharAt(q);
      // Where an operand is already complete this ends the expression without error: 1 'abc
      // compiles as 1.
      if (c == EndOfText) {
        // An unterminated literal ends the text.
        t.code = tkEnd;
        pos_ = q;
        return;
      }
      if (c == PastLimit) {
        t.code = tkOverlong;
        pos_ = q + 1;
        return;
      }
      ++q;
      if (c == quote) break;
      body += static_cast<char>(c);
    }
    t.code = tkString;
    // The literal's characters and a NUL are appended to the constants and an equal number of
    // bytes is reserved in the pool.
    t.literalOffset = static_cast<uint32_t>(handle_.constants.size());
    t.literalLength = static_cast<uint32_t>(body.size());
    handle_.constants += body;
    handle_.constants += '\0';
    poolSize_ += static_cast<uint32_t>(body.size()) + 1;
    // A literal makes the result no longer a lone field, so the width is dropped and the decimals
    // come from the settings.
    lastWidth_ = 0;
    SetSettingsDecimals();
    pos_ = q;
  }

  // Reads a run of digits, dots and E (upper-cased); a sign is not part of it, so 1E-3 scans as
  // the number 1E, then -, then 3.
  void ScanNumber(size_t p, ScannedToken& t) {
    std::string run;
    size_t q = p;
    for (;;) {
      const int c = Upper(CharAt(q));
      if (!(IsDigit(c) || c == '.' || c == 'E')) break;
      run += static_cast<char>(c);
      ++q;
    }
    double v = 0.0;
    // A malformed numeral (1.2.3, 1E) keeps the value of its longest
    // readable beginning.
    if (!ParseDouble(run.data(), run.data() + run.size(), v)) v = 0.0;
    t.code = tkNumber;
    t.number = v;
    lastWidth_ = 0;
    SetSettingsDecimals();
    pos_ = q;
  }

  // Letters, digits, _ and dots form one word; a -> turns into a dot and marks it aliased, after
  // which further dots end the word.
  void ScanWord(size_t p, ScannedToken& t) {
    std::string word;
    bool aliased = false;
    size_t q = p;
    for (;;) {
      const int c = Upper(CharAt(q));
      if (IsLetter(c) || IsDigit(c) || c == '_') {
        word += static_cast<char>(c);
        ++q;
      } else if (!aliased && c == '.') {
        word += '.';
        ++q;
      } else if (!aliased && c == '-' && CharAt(q + 1) == '>') {
        word += '.';
        aliased = true;
        q += 2;
      } else {
        break;
      }
    }
    pos_ = q;

    // A word followed (after blanks) by ( is never taken as a field, so a field named DATE is read
    // as the field while DATE() calls the function.
    size_t next = q;
    while (IsBlank(CharAt(next))) ++next;
    const bool functionFollows = CharAt(next) == '(';

    // Fields are tried before keywords, so a field whose name equals a keyword shadows it unless (
    // follows.
    if (!functionFollows && LookupField(word, aliased, t)) return;

    // Exact match only; abbreviations work because each has a row of its own.
    for (const KeywordRow& row : Keywords) {
      if (word == row.name) {
        t.code = row.code;
        int32_t reserve = row.pool;
        // A SOUNDEX code longer than the usual 14 characters still fits.
        if (row.code == tkSOUNDEX) reserve = std::max<int32_t>(reserve, SoundexLength + 1);
        // Added for every occurrence, so UPPER-free text like SPACE(3)+SPACE(4) reserves 512
        // bytes.
        poolSize_ += static_cast<uint32_t>(reserve);
        lastWidth_ = 0;
        SetSettingsDecimals();
        return;
      }
    }
    // No rule accepts tkUnknownWord, so ParsePrimary fails with a syntax error.
    t.code = tkUnknownWord;
  }

  // Binds a word to a field: ALIAS.FIELD (written ALIAS->FIELD) in the work
  // area with that alias, a plain name in the current work area.
  bool LookupField(const std::string& word, bool aliased, ScannedToken& t) {
    WorkArea* wa = nullptr;
    int area = 0;
    std::string_view name(word);
    if (aliased) {
      // Splits at the first dot: CUST->NAME arrives as CUST.NAME, alias CUST, name NAME.
      const size_t dot = word.find('.');
      const std::string_view alias = name.substr(0, dot);
      name = name.substr(dot + 1);
      // The first open area from 1 through MaxWorkAreas whose alias matches ignoring case wins.
      for (int a = 1; a <= MaxWorkAreas; ++a) {
        WorkArea* w = WorkAreas[a];
        if (w && !w->alias.empty() && UpperEquals(w->alias, alias)) {
          wa = w;
          area = a;
          break;
        }
      }
    } else {
      wa = CurrentWorkArea();
      area = CurrentArea;
    }
    // With no such area or an empty name (as in CUST->) the word goes on to the keyword search.
    if (!wa || name.empty()) return false;

    const auto& fields = wa->table.fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldDescriptor& f = fields[i];
      if (!UpperEquals(f.name, name)) continue;
      int32_t kind;
      // kind is added to the base token, giving the field tokens C, N, L, D, M in that order; an
      // unknown field type makes the word not a field.
      switch (f.type) {
        case 'C': kind = 0; break;
        case 'N': case 'F': kind = 1; break;
        case 'L': kind = 2; break;
        case 'D': kind = 3; break;
        case 'M': kind = 4; break;
        default: return false;
      }
      lastWidth_ = f.length;
      // Only character fields reserve pool bytes, their length plus a NUL.
      if (kind == 0) poolSize_ += f.length + 1u;
      // The field's decimals count only if nothing set decimals_ before: AMOUNT alone keeps its
      // own decimals, 1+AMOUNT uses the settings.
      if (kind == 1) decimals_ = decimals_ == 19 ? f.decimals : ExprDecimals;
      t.code = (aliased ? tkAFieldC : tkFieldC) + kind;
      t.field.area = area;
      t.field.serial = wa->serial;
      // One-based, while the loop index is zero-based.
      t.field.ordinal = static_cast<int>(i) + 1;
      t.field.offset = f.offset;
      t.field.length = f.length;
      t.field.decimals = f.decimals;
      // Float fields are recorded as numeric.
      t.field.type = f.type == 'F' ? 'N' : f.type;
      return true;
    }
    return false;
  }

  // ------------------------------------------------------------ parser --
  const ScannedToken& Peek() {
    // Scans only when the parser first needs the token, which fixes when scanEnd_ moves.
    if (!haveLook_) Scan();
    return look_;
  }

  // Moves the lookahead onto the parse stack.
  ScannedToken Shift() {
    Peek();
    haveLook_ = false;
    if (++height_ > ParseStackEntries) Fail("Parser_stack_overflow");
    return look_;
  }

  void Expect(int32_t code) {
    if (Peek().code != code) Fail("Syntax error");
    Shift();
  }

  // Never returns: the throw unwinds to Run.
  [[noreturn]] void Fail(const std::string& message) {
    error_ = message;
    throw CompileFailure{};
  }

  // The text around the scan position: the 51 characters up to it (from
  // the start while it lies within the first 50).
  std::string Excerpt() const {
    // With scanEnd_ 80 on a 100-character text the excerpt is "[..." plus characters 29 to 79 plus
    // "...]"; at 50 or below it starts at the text's beginning.
    const size_t p = scanEnd_;
    const bool fromStart = static_cast<long>(p) - 1 < 50;
    const size_t first = fromStart ? 0 : p - 51;
    std::string s(fromStart ? "[" : "[...");
    s.append(text_, first, 51);
    s.append(text_.size() > first + 51 ? "...]" : "]");
    return s;
  }

  // ---- emission ----
  void Emit(const Instr& ins, int pops) {
    // A push adds one entry and an n-operand operation removes n and adds one: 1+2*3 reaches 3
    // entries, the stack size the handle gets.
    handle_.program.push_back(ins);
    depth_ += 1 - pops;
    maxDepth_ = std::max(maxDepth_, depth_);
  }

  void EmitOp(int32_t op, int argc) {
    Instr ins;
    ins.op = op;
    ins.argc = argc;
    Emit(ins, argc);
  }

  // The whole text must be consumed; opEnd is appended outside Emit so it leaves the depth alone.
  void Parse() {
    const int32_t type = ParseExpr(0);
    if (Peek().code != tkEnd) Fail("Syntax error");
    Instr end;
    end.op = opEnd;
    handle_.program.push_back(end);
    Finish(type);
  }

  // Left-associative because the right side is read at prec+1: 8-3-2 stops the inner call at the
  // second -, so it computes (8-3)-2.
  int32_t ParseExpr(int minPrecedence) {
    const int start = height_;
    int32_t left = ParseUnary();
    for (;;) {
      const int32_t tok = Peek().code;
      const int prec = BinaryPrecedence(tok);
      if (prec < 0 || prec < minPrecedence) break;
      Shift();
      // The right operand of ^ is a single Primary: (2^3)^2, 2^-1.
      const int32_t right = tok == '^' ? ParseUnary() : ParseExpr(prec + 1);
      const Emitted e = BinaryOperation(tok, left, right);
      if (e.result == tagNone)
        Fail(std::string("PARSER:Type mismatch in expression \"") + OperatorName(tok) + "\"");
      EmitOp(e.op, 2);
      left = e.result;
      // The operator and both operands reduce to one parse-stack entry.
      height_ = start + 1;
    }
    return left;
  }

  // Prefix operators bind to the single Primary that follows them.
  int32_t ParseUnary() {
    // Recursive so prefixes stack (--1, .NOT..NOT.X); they bind only the primary that follows, so
    // -2^2 is (-2)^2.
    const int start = height_;
    const int32_t tok = Peek().code;
    if (tok != tkNot && tok != '+' && tok != '-') return ParsePrimary();
    Shift();
    const int32_t operand = ParseUnary();
    if (tok == tkNot) {
      if (operand != tagL) Fail("PARSER:Type mismatch in expression \".NOT.\"");
      EmitOp(opNot, 1);
    } else if (tok == '+') {
      if (operand != tagN) Fail("PARSER:Type mismatch in expression \"Unary +\"");
    } else {
      if (operand != tagN) Fail("PARSER:Type mismatch in expression \"Unary -\"");
      EmitOp(opNeg, 1);
    }
    height_ = start + 1;
    return operand;
  }

  int32_t ParsePrimary() {
    const int start = height_;
    const int32_t tok = Peek().code;
    Instr ins;
    switch (tok) {
      // The parenthesised expression's type passes through unchanged; no instruction marks the
      // grouping.
      case '(': {
        Shift();
        const int32_t inner = ParseExpr(0);
        Expect(')');
        height_ = start + 1;
        return inner;
      }
      case tkString: {
        const ScannedToken t = Shift();
        // The push names the literal by its place in the constants, recorded at scan time.
        ins.op = opPush;
        ins.type = tagC;
        ins.index = t.literalOffset;
        ins.length = t.literalLength;
        Emit(ins, 0);
        return tagC;
      }
      case tkNumber: {
        const ScannedToken t = Shift();
        ins.op = opPush;
        ins.type = tagN;
        ins.num = t.number;
        Emit(ins, 0);
        return tagN;
      }
      case tkTrue:
      case tkFalse:
        Shift();
        ins.op = opPush;
        ins.type = tagL;
        ins.logical = tok == tkTrue ? 1 : 0;
        Emit(ins, 0);
        return tagL;
      default:
        break;
    }
    // Field tokens, plain then aliased; aliased ones carry argc 2, yet each still pushes one
    // entry.
    if (tok >= tkFieldC && tok <= tkAFieldM) {
      const ScannedToken t = Shift();
      handle_.fields.push_back(t.field);
      ins.op = tok;
      ins.argc = tok >= tkAFieldC ? 2 : 1;
      ins.index = static_cast<uint32_t>(handle_.fields.size() - 1);
      static constexpr int32_t tags[5] = {tagC, tagN, tagL, tagD, tagM};
      // %5 recovers the kind that LookupField added to the base, so aliased tokens map to the same
      // tags as plain ones.
      ins.type = tags[(tok - tkFieldC) % 5];
      Emit(ins, 0);
      return ins.type;
    }
    // Everything else, including tkEnd, tkOverlong, tkUnknownWord and stray characters, is a
    // syntax error.
    if (const FunctionRow* f = FindFunction(tok)) return ParseFunction(*f, start);
    Fail("Syntax error");
  }

  // start is the parse-stack height before the name, so the whole call reduces to one entry.
  int32_t ParseFunction(const FunctionRow& f, int start) {
    Shift();  // the name
    Expect('(');
    int32_t args[4] = {};
    int count = 0;
    // After minArgs the loop stops at any non-comma; before it a missing comma fails as a syntax
    // error, so LEFT("a") is a syntax error, not a type mismatch. STR(x,1,2,3) fails at the fourth
    // comma in Expect(')').
    if (f.maxArgs > 0) {
      args[count++] = ParseExpr(0);
      while (count < f.maxArgs) {
        if (count >= f.minArgs && Peek().code != ',') break;
        Expect(',');
        args[count++] = ParseExpr(0);
      }
    }
    Expect(')');

    const std::string mismatch = std::string("PARSER:Type mismatch in function \"") + f.name + "\"";
    int32_t result = f.result;
    // MIN and MAX take two numbers or two dates; the result type follows the operands.
    if (f.code == tkMIN || f.code == tkMAX) {
      if (args[0] == tagD) {
        if (args[1] != tagD) Fail(mismatch);
        result = tagD;
      } else if (args[0] != tagN || args[1] != tagN) {
        Fail(mismatch);
      }
    } else {
      // Only the arguments read are checked; count never falls below minArgs here.
      for (int i = 0; i < count; ++i)
        if (args[i] != f.args[i]) Fail(mismatch);
    }
    std::vector<Instr>& program = handle_.program;
    // A date-typed argument whose last instruction is a date field can only be that field alone,
    // so the push is rewritten into one instruction; the depth stays correct because it still
    // yields one entry.
    if (f.code == tkDTOS && (program.back().op == tkFieldD || program.back().op == tkAFieldD)) {
      // DTOS(date field): one instruction (the argument was the field alone).
      program.back().op = opFieldDtos;
      program.back().type = tagC;
    } else {
      EmitOp(f.code, count);
    }
    height_ = start + 1;
    return result;
  }

  // ------------------------------------------------------------ result --
  void Finish(int32_t type) {
    ExprHandle& h = handle_;
    // A memo result replaces the computed pool size with MemoPoolSize, at least 1.
    if (type == tagM) poolSize_ = std::max<uint32_t>(MemoPoolSize, 1);
    h.poolSize = poolSize_;
    // One spare byte beyond poolSize_, zero-filled, matching the machine's rule that the last pool
    // byte stays NUL.
    h.pool.assign(poolSize_ + 1, '\0');
    // At least one entry because date, logical and numeric results are read from stack[0].
    h.stack.assign(static_cast<size_t>(std::max(maxDepth_, 1)), Slot());
    h.type = TypeLetter(type);
    h.decimals = 0;
    switch (type) {
      case tagC:
        h.result = h.pool.data();
        // The width survives only when the pool holds exactly one field's bytes: NAME of width 20
        // alone gives 21 bytes and width 20, while NAME+"x" gives 23 and width 0.
        h.width = poolSize_ == static_cast<uint32_t>(lastWidth_) + 1 ? static_cast<uint16_t>(lastWidth_) : 0;
        break;
      case tagM:
        h.result = h.pool.data();
        // Capped to fit the 16-bit width.
        h.width = static_cast<uint16_t>(std::min<uint32_t>(poolSize_, 0xFFFF));
        break;
      case tagD:
        h.result = &h.stack[0].num;
        h.width = 8;
        break;
      case tagL:
        h.result = &h.stack[0].logical;
        h.width = 1;
        break;
      default: {  // N
        // With decimals_ 2 and a lone field of width 10 the width is 10; with no width (1+2) and 2
        // decimals it becomes 2+11 = 13. Widths too narrow for the decimals plus two also fall
        // back to dec+11.
        int dec = decimals_ <= 18 ? decimals_ : std::min<int>(ExprDecimals, 18);
        int width = lastWidth_ < dec + 2 ? 0 : lastWidth_;
        h.decimals = static_cast<uint8_t>(dec);
        h.width = static_cast<uint16_t>(width != 0 ? width : dec + 11);
        h.result = &h.stack[0].num;
        break;
      }
    }
  }
};

}  // namespace

// ------------------------------------------------------------ interface --

ExprHandle* AssignExpr(const std::string& text) {
  // Only errors 350..363 are cleared, so an earlier error of another kind survives a successful
  // compile.
  if (ErrorCode >= 350 && ErrorCode <= 363) ClearErrorCode();
  // UpperMap must be ready before any scan, since words are upper-cased through it.
  PrepareCaseMaps();
  std::unique_ptr<ExprHandle> handle;
  std::string failure;
  try {
    handle = std::make_unique<ExprHandle>();
    handle->source = text;
    Compiler compiler(text, *handle);
    if (!compiler.Run()) failure = compiler.Message();
    // Only handles that compiled are registered; FreeExpr and IsLiveExpr recognise nothing else.
    if (failure.empty()) LiveHandles.push_back(handle.get());
  } catch (const std::bad_alloc&) {
    handle.reset();
    SetError(217, " [AssignExpr]");
    return nullptr;
  }
  // A syntax or type failure discards the partial handle and reports error 351 with the compiler's
  // message.
  if (!failure.empty()) {
    handle.reset();
    SetError(351, failure);
    return nullptr;
  }
  // The caller owns the handle and gives it back through FreeExpr.
  return handle.release();
}

// A linear search, so the answer is false for null and for any pointer not registered.
bool IsLiveExpr(const ExprHandle* handle) {
  return handle && std::find(LiveHandles.begin(), LiveHandles.end(), handle) != LiveHandles.end();
}

// A pointer not in LiveHandles is left untouched and not nulled; otherwise it is unregistered,
// cleared as the current key expression if it is one, deleted and nulled.
void FreeExpr(ExprHandle*& handle) {
  if (!handle) return;
  auto it = std::find(LiveHandles.begin(), LiveHandles.end(), handle);
  if (it == LiveHandles.end()) return;
  LiveHandles.erase(it);
  if (CurrentKeyExpr == handle) CurrentKeyExpr = nullptr;
  delete handle;
  handle = nullptr;
}

// Marks fields bound to that area in every live handle; the handles themselves stay registered.
// Matching is by area number alone.
void ReleaseAreaExprs(int area) {
  for (ExprHandle* h : LiveHandles)
    for (FieldRef& f : h->fields)
      if (f.area == area) f.released = true;
}

namespace {

// Adapters giving the unit's functions the shapes ExprSlots stores; SlotTypeOf answers '\0' for a
// null handle.
bool SlotEvaluateLogical(ExprHandle* handle) { return EvaluateLogical(handle); }

char SlotTypeOf(ExprHandle* handle) { return handle ? handle->type : '\0'; }

void SlotReleaseArea(int area) { ReleaseAreaExprs(area); }

void SlotFree(ExprHandle*& handle) { FreeExpr(handle); }

}  // namespace

// Installs the unit's entry points; linked is set only after every slot is assigned.
void InitExpressionUnit() {
  PrepareCaseMaps();
  ExprSlots.Assign = AssignExpr;
  ExprSlots.Free = SlotFree;
  ExprSlots.EvaluateLogical = SlotEvaluateLogical;
  ExprSlots.TypeOf = SlotTypeOf;
  ExprSlots.ReleaseArea = SlotReleaseArea;
  ExprSlots.linked = true;
}

}  // namespace qv
