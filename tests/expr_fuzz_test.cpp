// Random expression texts never crash the compiler or the evaluator: each
// compiles and evaluates, or is refused with the compiler's report.
#include <gtest/gtest.h>

#include <random>

#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/parser.h"
#include "support/test_support.h"

using namespace qv;

TEST(ExprFuzz, RandomTextsCompileOrAreRefused) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  InitExpressionUnit();
  DbfControlBlock cb;
  // The table has a character, two numeric, a date and a logical field, so the field names in the
  // pieces table bind to real fields of the current record.
  CreateDBF(cb, dir.file("f.dbf"),
            {{"name", 'C', 20, 0}, {"amt", 'N', 10, 2}, {"qty", 'N', 5, 0}, {"d", 'D', 8, 0}, {"ok", 'L', 1, 0}});
  Select(1);
  // Alias T makes "T->NAME" resolvable, while "X->NAME" names no open area and has to be refused.
  USE(dir.file("f.dbf") + " EXCLUSIVE ALIAS T");
  ClearRecord();
  SetString(1, "Smith");
  SetNumber(2, 12.5);
  SetNumber(3, 7);
  SetString(4, "02/29/24");
  SetLogical(5, true);
  Append();
  // Evaluations that read fields need a current record; if setup failed, the assertion stops here
  // and prints the collected engine errors.
  ASSERT_EQ(ErrorCode, 0) << errors.take();

  static const char* pieces[] = {
      "NAME", "AMT", "QTY", "D", "OK", "T->NAME", "X->NAME", "'abc'", "\"x\"", "'\xFF'", "12", "1.5E3", "0",
      "-", "+", "*", "/", "^", "**", "=", "==", "<>", "#", "<", ">", "<=", ">=", "$", " .AND. ", " .OR. ",
      " .NOT. ", ".T.", ".F.", "(", ")", ",", "UPPER(", "SUBSTR(", "STR(", "REPLICATE(", "SPACE(", "DTOS(",
      "CTOD(", "IIF(", "MOD(", "ROUND(", "VAL(", "LEN(", "SOUNDEX(", "DATE()", "RECNO()", "DELETED()",
      "TRIM(", "STUFF(", "AT(", "CHR(", "ASC(", "DAY(", "CDOW(", "MAX(", "MIN(", "1E308", "255", "300",
      "99999999999", " ", "'", "\"", "@", ".", "->"};
  // A fixed seed draws the same 20000 texts on every run, so a failing text printed by an
  // assertion reproduces.
  std::mt19937 rng(2024);
  int compiled = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // rng() % 9 is 0 to 8, so each text joins 1 to 9 pieces.
    int n = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < n; ++k) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    // About one text in fifty becomes 300 letters, past the 255 characters the compiler accepts.
    if (rng() % 50 == 0) text = std::string(300, 'A');
    ExprHandle* h = AssignExpr(text);
    if (h) {
      ++compiled;
      ASSERT_TRUE(h->type == 'C' || h->type == 'N' || h->type == 'L' || h->type == 'D' || h->type == 'M') << text;
      const void* v = Evaluate(h);
      if (h->type == 'C') {
        // Character results are read as NUL-terminated strings and must stay within 255 bytes.
        ASSERT_LE(std::string(static_cast<const char*>(v)).size(), 255u) << text;
      }
      FreeExpr(h);
      // FreeExpr takes the pointer by reference and sets it to null.
      ASSERT_EQ(h, nullptr);
    } else {
      ASSERT_NE(ErrorCode, 0) << text;
    }
    // Both resets are needed before the next text: a leftover code other than 351 is not cleared
    // by AssignExpr.
    errors.take();
    ErrorCode = 0;
  }
  // At least 100 successful compiles make sure the evaluator path was actually exercised.
  EXPECT_GT(compiled, 100);
  CloseAllAreas();
}
