// qvdb commands that ask questions: eval, locate.
#include <iostream>

#include "engine/dates.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/parser.h"
#include "tools/qvdb.h"

namespace qvdb {

namespace {

// Wraps the text in double quotes and doubles each quote inside it, so a"b becomes "a""b".
std::string Quoted(const std::string& utf8) {
  std::string r = "\"";
  for (char c : utf8) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// Evaluates the expression once and reads the result pointer according to h->type. C and M results
// are read as a char string and N as a double. D is a double day number turned into its stored
// text, right-trimmed. L is an int32 where any nonzero value prints T. Any other type gives an
// empty string. Engine errors raised by Evaluate are left for the caller to check.
std::string ValueText(qv::ExprHandle* h) {
  const void* v = qv::Evaluate(h);
  switch (h->type) {
    case 'C':
    case 'M':
      return Quoted(ToUtf8(static_cast<const char*>(v)));
    case 'N':
      return qv::FormatDouble(*static_cast<const double*>(v));
    case 'D':
      return qv::TrimRight(qv::DayNumberToStored(*static_cast<const double*>(v)));
    case 'L':
      return *static_cast<const int32_t*>(v) ? "T" : "F";
    default:
      return "";
  }
}

struct EvalArgs {
  std::string table;
  std::string expr;
  int32_t record = 0;
};

void RunEval(const EvalArgs& a) {
  // A table argument of "-" opens nothing, and the expression is evaluated exactly once without a
  // current record.
  const bool noTable = a.table == "-";
  if (!noTable) OpenTable(a.table, true);
  // The expression is parsed once and reused for every record; its type, width and decimals are
  // printed first as a header line.
  qv::ExprHandle* h = qv::AssignExpr(FromUtf8(a.expr, "the expression"));
  CheckEngine();
  // Released on every way out, an engine error included.
  struct Release {
    qv::ExprHandle*& h;
    ~Release() { qv::FreeExpr(h); }
  } release{h};
  std::cout << "type: " << h->type << " width: " << h->width << " decimals: " << int(h->decimals) << "\n";
  // The line is built before CheckEngine runs, so an evaluation error ends the run before any
  // partial value is printed.
  auto one = [&] {
    std::string line = ValueText(h) + "\n";
    CheckEngine();
    std::cout << line;
  };
  if (noTable) {
    one();
  } else if (a.record > 0) {
    qv::GO(a.record);
    CheckEngine();
    one();
  } else {
    // CheckEngine runs after each move, so a failed GoTop or SKIP stops the loop before the bad
    // position is evaluated.
    for (qv::GoTop(); !qv::dEOF(); qv::SKIP(1)) {
      CheckEngine();
      one();
    }
    CheckEngine();
  }
  // The table is closed only when one was opened; with "-" there is nothing to close.
  if (!noTable) CloseTable();
}

struct LocateArgs {
  std::string table;
  std::string fields;
  std::string value;
  bool noCase = false;
  bool exact = false;
  bool contained = false;
};

void RunLocate(const LocateArgs& a) {
  OpenTable(a.table, true);
  // Builds the engine's field list: names are trimmed, empty pieces are skipped, and ";" separates
  // them. With --contained each name gets " CONTAINED", so "NAME, CITY" becomes "NAME
  // CONTAINED;CITY CONTAINED".
  std::string list;
  size_t pos = 0;
  for (;;) {
    size_t comma = a.fields.find(',', pos);
    std::string f = qv::AllTrim(a.fields.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (!f.empty()) {
      if (!list.empty()) list += ";";
      list += f + (a.contained ? " CONTAINED" : "");
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // Locate positions on the first match; each Continue moves to the next one, until it returns
  // false.
  bool found = qv::Locate(list, FromUtf8(a.value, "the value"), a.noCase, a.exact);
  CheckEngine();
  bool any = false;
  while (found) {
    any = true;
    std::cout << qv::RecNo() << "\n";
    found = qv::Continue();
    CheckEngine();
  }
  CloseTable();
  // The table is closed before reporting, and a search that found nothing ends with the negative
  // status instead of printing anything.
  if (!any) throw Exit{kNegative};
}

}  // namespace

void AddQueryCommands(CLI::App& app) {
  // The arguments are static so the registered lambdas can still read them after CLI parsing has
  // filled them in.
  static EvalArgs eval;
  CLI::App* e = app.add_subcommand("eval", "evaluate an expression on every record (TABLE - for none)");
  e->add_option("table", eval.table, "the .dbf file, or -")->required();
  e->add_option("expr", eval.expr, "the dBASE expression")->required();
  e->add_option("--record", eval.record, "evaluate on this record only");
  Register(e, [] { RunEval(eval); });

  static LocateArgs loc;
  CLI::App* l = app.add_subcommand("locate", "Locate then Continue until no more; the record numbers found");
  l->add_option("table", loc.table, "the .dbf file")->required();
  l->add_option("fields", loc.fields, "field names, comma separated")->required();
  l->add_option("value", loc.value, "the value sought")->required();
  l->add_flag("--nocase", loc.noCase, "ignore letter case");
  l->add_flag("--exact", loc.exact, "compare the whole field");
  l->add_flag("--contained", loc.contained, "the value may stand anywhere in the field");
  Register(l, [] { RunLocate(loc); });
}

}  // namespace qvdb
