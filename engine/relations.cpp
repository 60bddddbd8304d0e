// Relations, WHILE ranges and Locate.
#include "engine/relations.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/hooks.h"
#include "engine/runtime.h"
#include "engine/scopes.h"
#include "engine/state.h"
#include "engine/workarea.h"

namespace qv {

// ------------------------------------------------------------- relations --

void Set_Relation_To(std::function<void()> procedure) {
  // Replaces any earlier relation, and an empty function removes it. A non-empty one runs at once
  // for the current record.
  WorkArea* wa = InUse("Set_Relation_To");
  if (!wa) return;
  wa->relation = std::move(procedure);
  if (wa->relation) RunRelation();
}

void RunRelation() {
  WorkArea* wa = CurrentWorkArea();
  if (!wa || !wa->relation) return;
  // The slot is empty while the procedure runs, so that moves it makes in
  // this same area do not run it again.
  std::function<void()> proc = std::move(wa->relation);
  wa->relation = nullptr;
  // The area, its serial, its record number and the index Found flag are saved, so the procedure
  // may move other areas and seek freely. Afterwards the current area and Found are put back.
  const uint8_t area = CurrentArea;
  const uint64_t serial = wa->serial;
  const int32_t record = wa->table.currentRecord;
  const bool found = IndexHooks.Found ? *IndexHooks.Found : false;

  // Returns null when the area was closed or reopened during the call, which shows as a different
  // serial. The procedure goes back into the slot only if it did not install a new relation
  // itself.
  auto restore = [&]() -> WorkArea* {
    CurrentArea = area;
    if (IndexHooks.Found) *IndexHooks.Found = found;
    WorkArea* same = WorkAreas[area];
    if (!same || same->serial != serial) return nullptr;  // the procedure closed it
    if (!same->relation) same->relation = std::move(proc);
    return same;
  };
  try {
    proc();
  } catch (...) {
    WorkArea* same = restore();
    // Moving this area's own record inside the procedure is error 224, unless an error was already
    // set. On an exception the code is set and the exception is thrown on.
    if (same && ErrorCode == 0 && same->table.currentRecord != record) SetErrorCode(224);
    throw;
  }
  WorkArea* same = restore();
  if (!same) return;
  if (ErrorCode == 0 && same->table.currentRecord != record) SetErrorCode(224);
  // Any error, whether set here or by the procedure, is recorded again with the table's file name.
  if (ErrorCode != 0) SetError(ErrorCode, same->table.fileName);
}

// ----------------------------------------------------------- WHILE range --

namespace {

void RemoveWhile(WorkArea* wa) {
  wa->whileFunc = nullptr;
  if (wa->whileExpr && ExprSlots.Free) ExprSlots.Free(wa->whileExpr);
  wa->whileExpr = nullptr;
  wa->table.atBeginning = false;
  // The end flag is recomputed from the record number alone: a record beyond the count means end.
  // With an index and not at the end, IndexHooks.Sync runs inside a read semaphore bracket.
  wa->table.atEnd = wa->table.recordCount < wa->table.currentRecord;
  if (Indexed() && !wa->table.atEnd) {
    SemaphoreBracket reading(SemaphoreBracket::Read);
    if (IndexHooks.Sync) IndexHooks.Sync();
    reading.End();
  }
}

}  // namespace

void Set_While_To(const std::string& expression) {
  // Without the expression compiler, error 220 is set and the old range is left in place.
  if (!ExprSlots.linked) {
    SetError(220, "QVParser unit not linked in. [Set_While_To]");
    return;
  }
  WorkArea* wa = InUse("Set_While_To");
  if (!wa) return;
  // The old range is removed before the new text is checked, so an empty text, a compile failure
  // or a non-logical expression leaves no range at all.
  RemoveWhile(wa);
  std::string text = TrimRight(expression);
  if (text.empty()) return;
  ExprHandle* h = ExprSlots.Assign(text);
  if (!h) return;  // the compiler reported
  if (ExprSlots.TypeOf && ExprSlots.TypeOf(h) != 'L') {
    // A range is a condition: anything else would be read as garbage.
    ExprSlots.Free(h);
    SetError(220, "WHILE expression is not logical: " + text + " [Set_While_To]");
    return;
  }
  wa->whileExpr = h;
}

// The function form replaces either kind of range; an empty function just clears it. Errors are
// reported under the Set_While_To name.
void Set_While_Func(std::function<bool()> test) {
  WorkArea* wa = InUse("Set_While_To");
  if (!wa) return;
  RemoveWhile(wa);
  wa->whileFunc = std::move(test);
}

bool IsWhileOn() {
  WorkArea* wa = InUse("IsWhileOn");
  if (!wa) return false;
  return wa->whileFunc || wa->whileExpr;
}

bool InWhileRange() {
  WorkArea* wa = CurrentWorkArea();
  if (!wa) return true;
  bool result = true;
  // With both kinds set, the function still runs but the expression's result is used. The current
  // area is restored because evaluating the expression may switch areas. No area counts as in
  // range.
  if (wa->whileFunc) result = wa->whileFunc();
  if (wa->whileExpr && ExprSlots.EvaluateLogical) {
    const uint8_t area = CurrentArea;
    result = ExprSlots.EvaluateLogical(wa->whileExpr);
    CurrentArea = area;
  }
  return result;
}

// ---------------------------------------------------------------- Locate --

namespace {

bool TextIsTrue(const std::string& v) {
  std::string t = Upper(AllTrim(v));
  // Accepts T, Y, .T., TRUE and YES after trimming and upper-casing; anything else is false.
  return t == "T" || t == "Y" || t == ".T." || t == "TRUE" || t == "YES";
}

// The search text of a value for a field, in the engine's ANSI form (the
// stored text is converted to the same form before it is compared).
std::string SearchTextFor(const FieldDescriptor& f, const std::string& value) {
  switch (f.type) {
    case 'D': {
      std::string t = AllTrim(value);
      if (t.empty()) return std::string(8, ' ');
      // A blank value searches for eight blanks. Eight digits are taken as a stored date already.
      // Any other text is converted as a date text.
      if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) return t;
      return TextToStored(t);
    }
    case 'N':
    case 'F': {
      std::string t = AllTrim(value);
      // The local decimal point becomes '.' before parsing; with ',' set, "3,5" is read as 3.5.
      for (char& c : t)
        if (c == DecimalPoint) c = '.';
      double v = 0;
      ParseDouble(t.data(), t.data() + t.size(), v);
      if (std::isnan(v)) v = 0;  // no number: searched for as 0, as unreadable text is
      if (f.decimals > 0) {
        // The file form always has "." as its decimal point.
        const char saved = DecimalPoint;
        // The global DecimalPoint is switched for the formatting call and restored right after.
        DecimalPoint = '.';
        std::string s = FloatToText(v, f.length, f.decimals);
        DecimalPoint = saved;
        return s;
      }
      // Clamped to plus or minus 9.2e18, inside the int64 range, before the cast. For example,
      // 1e19 is written as 9200000000000000000, right-aligned to the field width.
      double clamped = v > 9.2e18 ? 9.2e18 : (v < -9.2e18 ? -9.2e18 : v);
      return IntToText(static_cast<int64_t>(clamped), f.length);
    }
    case 'L':
      return TextIsTrue(value) ? "T" : "F";
    default:
      return value;
  }
}

struct MemoSearch {
  const std::string* text;
  bool noCase;
  bool found = false;
};

// A line callback for memo reading: returning false stops the reading once a single line contains
// the text, and true asks for the next line.
bool MemoLineMatches(void* context, const char* line, size_t length) {
  auto* s = static_cast<MemoSearch*>(context);
  std::string l(line, length);
  if (s->noCase) l = Upper(std::move(l));
  if (l.find(*s->text) != std::string::npos) {
    s->found = true;
    return false;
  }
  return true;
}

// Searches from record `start` by field `f`; true when a record matched
// (and is now current).
bool Search(int32_t start, int f) {
  WorkArea* wa = CurrentWorkArea();
  if (!wa) return false;
  // The located field belongs to the table Locate searched; Continue may
  // run in another work area whose table has fewer fields.
  if (f < 1 || static_cast<size_t>(f) > wa->table.fields.size()) {
    SetError(220, "Invalid field number. [Continue(" + std::to_string(f) + ")]");
    return false;
  }
  // Only a search from record 1 prepares the text: trailing blanks are trimmed unless exact, the
  // text is upper-cased for NOCASE, and the field is remembered for Continue.
  if (start == 1) {
    if (!LocateExact) LocateText = TrimRight(LocateText);
    if (LocateNoCase) LocateText = Upper(LocateText);
    LocatedField = static_cast<uint8_t>(f);
  }
  const FieldDescriptor& fd = wa->table.fields[f - 1];
  const bool memo = fd.type == 'M';
  if (memo && !(MemoSlots.linked && MemoSlots.ReadLines)) {
    SetError(220, "MEMO unit not linked in [Count/Sum/Continue]");
    return false;
  }
  const int32_t count = RecCount();
  for (int32_t r = start; r <= count; ++r) {
    std::string text = Peek(f, r);
    if (ErrorCode != 0) return false;
    bool match = false;
    if (memo) {
      // A memo field's text is its block number; 0 or less means no memo, and the record is
      // skipped.
      int32_t block = NumericTextToInt(text);
      if (block <= 0) continue;
      MemoSearch s{&LocateText, LocateNoCase};
      MemoSlots.ReadLines(block, MemoLineMatches, &s);
      match = s.found;
    } else {
      text = TextPage(wa->table).ToAnsi(text);
      // Without EXACT or CONTAINED, the stored text is cut to the search text's length, which
      // makes a prefix match: "SMI" finds "SMITH".
      if (!LocateExact && !LocateContained && text.size() > LocateText.size()) text.resize(LocateText.size());
      if (LocateNoCase) text = Upper(std::move(text));
      match = LocateContained ? text.find(LocateText) != std::string::npos : text == LocateText;
    }
    if (match) {
      GO(r);
      return true;
    }
  }
  // Nothing found: end on the end position.
  GoBottom();
  // GoBottom followed by SKIP(1) leaves the area past the last record, so dEOF is true. Clearing
  // the field makes a later Continue report error 220.
  if (RecCount() > 0 && !dEOF()) SKIP(1);
  LocatedField = 0;
  return false;
}

bool LocateOne(const std::string& name, const std::string& value, bool noCase, bool exact) {
  // Only the part before the first ';' is used. The NOCASE and EXACT flags are appended as
  // keywords and then taken back off, so the name itself may also carry them or CONTAINED, as in
  // "NAME CONTAINED".
  std::string field = AllTrim(name.substr(0, name.find(';')));
  if (field.empty()) return false;
  if (noCase) field += " NOCASE";
  if (exact) field += " EXACT";
  LocateText.clear();
  WorkArea* wa = InUse("Locate/Count/Sum");
  if (!wa) return false;
  field = AllTrim(Upper(field));
  if (field.empty()) {
    SetError(220, "No field name specified [Locate/Count/Sum]");
    return false;
  }
  LocateNoCase = TakeKeyword(" NOCASE", field);
  LocateExact = TakeKeyword(" EXACT", field);
  LocateContained = TakeKeyword(" CONTAINED", field);
  int f = FieldNo(field);
  if (f == 0) {
    SetError(220, "Unrecognized field name [Locate/Count/Sum(" + field + ")]");
    return false;
  }
  LocateText = SearchTextFor(wa->table.fields[f - 1], value);
  Search(1, f);
  if (ErrorCode != 0) return false;
  // Matches that IsVisible rejects are passed over by Continue. The result is true only when a
  // visible record was reached before the end.
  while (!dEOF() && !IsVisible()) {
    if (!Continue()) break;
  }
  return !dEOF();
}

}  // namespace

// Tries each ';'-separated field with the same value and stops at the first one that finds a
// record or sets an error. With "NAME;CITY", CITY is searched only if NAME found nothing.
bool Locate(const std::string& fields, const std::string& value, bool noCase, bool exact) {
  ClearErrorCode();
  bool result = false;
  size_t pos = 0;
  for (;;) {
    size_t semi = fields.find(';', pos);
    std::string name = fields.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    result = LocateOne(name, value, noCase, exact);
    if (result || ErrorCode != 0 || semi == std::string::npos) break;
    pos = semi + 1;
  }
  return result;
}

bool Continue() {
  if (LocatedField == 0) {
    SetError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
    return false;
  }
  // Resumes after the current record with the last located field.
  return Search(RecNo() + 1, LocatedField);
}

}  // namespace qv
