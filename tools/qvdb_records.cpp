// qvdb commands on records: dump, import, set, delete, recall.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#ifdef QV_HAVE_LIBCSV
#include <csv.h>
#endif

#include "engine/dates.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "memo/memo.h"
#include "tools/qvdb.h"

namespace qvdb {

namespace {

// ------------------------------------------------------------------ CSV --

std::string CsvValue(const std::string& v) {
  // Quotes only when the value holds a comma, quote, CR or LF. Then a,b is written "a,b" and a"b
  // is written "a""b"; anything else is written bare.
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string r = "\"";
  for (char c : v) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// The value of field i (0-based) of the current record, as dump writes it:
// taken from the stored form so that nothing is lost in the image. A field
// that cannot be read gives an empty value and its reason in `fault`.
std::string DumpValue(qv::WorkArea& wa, int i, std::string& fault) {
  const qv::FieldDescriptor& f = wa.table.fields[i];
  // The bytes are copied straight from the record image at the field's offset and length, not
  // through the engine's typed readers.
  std::string raw(wa.table.recordBuffer.data() + f.offset, f.length);
  switch (f.type) {
    case 'C':
      return ToUtf8(qv::TrimRight(raw));
    case 'N':
    case 'F':
      return qv::AllTrim(raw);
    case 'D':
      // A date keeps its stored text untrimmed; only an all-blank date dumps empty.
      return qv::AllTrim(raw).empty() ? std::string() : raw;
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      if (c == ' ') return std::string();  // blank: no value
      // Any other non-blank byte, not only F, f, N or n, dumps as F.
      return (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? "T" : "F";
    }
    case 'M': {
      const std::string digits = qv::AllTrim(raw);
      if (digits.empty()) return std::string();
      // The reference may hold only digits and minus signs, so a value such as "12a" is reported
      // as a fault instead of being read.
      if (digits.find_first_not_of("-0123456789") != std::string::npos) {
        fault = "the memo reference \"" + digits + "\" is not a number";
        return std::string();
      }
      int32_t block = qv::NumericTextToInt(raw);
      // Block 0 means the record has no memo, which dumps empty just like a blank reference.
      if (block == 0) return std::string();
      std::string text;
      if (!TryReadMemoStream(block, text)) {
        fault = "the memo cannot be read (error " + std::to_string(qv::ErrorCode) + ": " + qv::ErrorMessage + ")";
        // CR and LF in the engine message become spaces so the warning stays on one line. The
        // error is then cleared so the following CheckEngine does not end the dump.
        for (char& c : fault)
          if (c == '\r' || c == '\n') c = ' ';
        qv::ClearErrorCode();
        return std::string();
      }
      return ToUtf8(text);
    }
    default:
      // Other field types are written as their raw stored bytes, with no code-page conversion.
      return raw;
  }
}

struct DumpArgs {
  std::string table;
  std::string whileExpr;
  bool hideDeleted = false;
};

void RunDump(const DumpArgs& a) {
  OpenTable(a.table, true);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  // Set before GoTop, so the positioning and every SKIP below pass over deleted records when
  // asked.
  qv::HideDeleted = a.hideDeleted;
  // The first two columns carry the record number and the deletion mark, and the field names
  // follow in table order.
  std::string out = "_recno,_deleted";
  for (const qv::FieldDescriptor& f : wa->table.fields) out += "," + CsvValue(ToUtf8(f.name));
  out += "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  qv::GoTop();
  CheckEngine();
  if (!a.whileExpr.empty()) {
    qv::Set_While_To(FromUtf8(a.whileExpr, "--while"));
    CheckEngine();
    // The range starts at the first record; a first record outside it ends
    // the dump at once.
    if (!qv::dEOF() && !qv::InWhileRange()) return CloseTable();
  }
  const int n = static_cast<int>(wa->table.fields.size());
  int faults = 0;
  while (!qv::dEOF()) {
    out.clear();
    out += std::to_string(qv::RecNo());
    // The first byte of the record image is the deletion flag: '*' dumps as "*" in the _deleted
    // column, anything else as empty.
    out += wa->table.recordBuffer[0] == '*' ? ",*" : ",";
    for (int i = 0; i < n; ++i) {
      out += ',';
      std::string fault;
      out += CsvValue(DumpValue(*wa, i, fault));
      if (!fault.empty()) {
        ++faults;
        // Standard output is flushed before the warning, so on a shared terminal the warning
        // follows the rows already written.
        std::fflush(stdout);
        std::cerr << "warning: record " << qv::RecNo() << ", field " << ToUtf8(wa->table.fields[i].name) << ": "
                  << ToUtf8(fault) << "\n";
      }
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    qv::SKIP(1);
    CheckEngine();
  }
  CloseTable();
  // A faulty field does not stop the dump; every record is still written, and only the exit status
  // reports the faults.
  if (faults > 0) throw Exit{kNegative};
}

// --------------------------------------------------------------- values --

// A value's text in Windows-1252, refused when the table's code page cannot hold it.
bool ToTableText(const std::string& utf8, std::string& ansi, std::string& why) {
  bool ok = qvdb::ToTableText(utf8, ansi);
  // The reason is set only on failure, so a caller's why stays untouched when the text converts.
  if (!ok) why = "a character that the table's code page cannot hold";
  return ok;
}

// Puts a text value into field n of the image; false (with `why`) when the
// value does not fit the field.
bool SetFieldValue(int n, const std::string& utf8, std::string& why) {
  const char type = qv::FieldType(n);
  const int len = qv::FieldLen(n);
  const int dec = qv::FieldDec(n);
  // The trimmed copy is used for the N, F, D and L types; C and M convert the untrimmed text, so
  // leading blanks are kept there.
  std::string v = qv::AllTrim(utf8);
  switch (type) {
    case 'C': {
      std::string ansi;
      if (!ToTableText(utf8, ansi, why)) return false;
      // Only trailing blanks are dropped, and the length is measured in table-code-page bytes. In
      // a C(5) field, "abc  " is stored as "abc", while "abcdef" is refused.
      ansi = qv::TrimRight(ansi);
      if (static_cast<int>(ansi.size()) > len) {
        why = "longer than " + std::to_string(len) + " characters";
        return false;
      }
      qv::SetString(n, ansi);
      return true;
    }
    case 'N':
    case 'F': {
      // An empty or all-blank cell stores a blank field rather than zero.
      if (v.empty()) {
        qv::SetBlank(n);  // no value, as other programs store it
        return true;
      }
      double d = 0;
      {
        const char* end = nullptr;
        // The whole text must parse and be finite, so "12x", "1 2" or an infinite value are all
        // refused as not a number.
        if (!qv::ParseDouble(v.data(), v.data() + v.size(), d, &end) || end != v.data() + v.size() ||
            !std::isfinite(d)) {
          why = "not a number";
          return false;
        }
      }
      if (dec == 0) {
        // Without decimals a fraction is refused rather than rounded: 1.5 fails, while 2.0 is
        // accepted.
        if (d != std::trunc(d)) {
          why = "not a whole number";
          return false;
        }
        // Fields wider than 9 digits hold 64-bit numbers; the width check below covers them.
        if (len <= 9 && (d > 2147483647.0 || d < -2147483648.0)) {
          why = "outside the range the engine holds for a field without decimals";
          return false;
        }
      }
      // Measured as the engine writes it: every one of the field's decimals.
      std::string text;
      bool fits = true;
      if (dec > 0) {
        char buf[1024];
        // Formats with exactly dec decimals, the way the engine writes it. For example, 3.14159 in
        // N(5,2) becomes "3.14", which is four characters and fits. A decimal count above 200 is
        // refused outright.
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, dec);
        fits = r.ec == std::errc() && dec <= 200;
        if (fits) text.assign(buf, r.ptr);
        // A negative value that rounds to zero, such as -0.001 with two decimals, is measured
        // without its sign, as "0.00".
        if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
      } else {
        // Whole numbers are measured through a 64-bit conversion; -12345 is six characters, so it
        // is refused for N(5,0).
        text = qv::IntToText(static_cast<int64_t>(d), 0);
      }
      if (!fits || static_cast<int>(text.size()) > len) {
        why = "too wide for N(" + std::to_string(len) + "," + std::to_string(dec) + ")";
        return false;
      }
      // The parsed double is stored, not the measured text; the text only decides whether the
      // value fits.
      qv::SetNumber(n, d);
      return true;
    }
    case 'D': {
      if (v.empty()) {
        qv::SetBlank(n);
        return true;
      }
      // Exactly eight digits are required, and the engine must turn them into a nonzero day
      // number; a dashed form or an impossible day is refused.
      if (v.size() != 8 || v.find_first_not_of("0123456789") != std::string::npos ||
          qv::StoredToDayNumber(v) == 0) {
        why = "not a date YYYYMMDD (Invalid date)";
        return false;
      }
      // The image holds the date as text; written with its four-digit year
      // it is stored as exactly that date, whatever the century window.
      std::string text;
      {
        // The global century setting is saved and restored around the conversion, so other code's
        // date formatting is unaffected.
        const bool century = qv::CenturyOn;
        qv::CenturyOn = true;
        text = qv::DayNumberToText(qv::StoredToDayNumber(v));
        qv::CenturyOn = century;
      }
      qv::SetString(n, text);
      return true;
    }
    case 'L': {
      // Only T, Y, .T. and TRUE (and their F, N, .F., FALSE opposites) are accepted, in any letter
      // case; "yes" is refused.
      std::string u = qv::Upper(v);
      if (u.empty()) {
        qv::SetBlank(n);
      } else if (u == "T" || u == "Y" || u == ".T." || u == "TRUE") {
        qv::SetLogical(n, true);
      } else if (u == "F" || u == "N" || u == ".F." || u == "FALSE") {
        qv::SetLogical(n, false);
      } else {
        why = "not a logical value (T or F)";
        return false;
      }
      return true;
    }
    case 'M': {
      // The text is checked here and written by the caller (WriteMemo).
      std::string ansi;
      if (!ToTableText(utf8, ansi, why)) return false;
      // A NUL byte is refused even when the code page can hold every other character of the text.
      if (ansi.find('\0') != std::string::npos) {
        why = "a text holding a NUL byte";
        return false;
      }
      return true;
    }
    default:
      // Any type outside C, N, F, D, L and M is refused rather than written raw.
      why = "of a field type this command does not write";
      return false;
  }
}

// Writes a memo holding the text (checked by SetFieldValue) and puts its
// reference into field n of the image; false with the engine's error.
bool WriteMemo(int n, const std::string& utf8) {
  std::string ansi;
  // The conversion result is not checked here because SetFieldValue has already refused text the
  // code page cannot hold.
  qvdb::ToTableText(utf8, ansi);
  int32_t reference = qv::WriteMemoText(ansi);
  // The memo reference goes into the image only when the engine reports no error, so a failed
  // write leaves the field as it was.
  if (qv::ErrorCode != 0) return false;
  qv::SetMemoRef(n, reference);
  return true;
}

// Parses NAME=VALUE pairs into field numbers and values.
struct Assignment {
  int field;
  std::string value;
};

std::vector<Assignment> ParseAssignments(const std::vector<std::string>& pairs) {
  std::vector<Assignment> out;
  for (const std::string& p : pairs) {
    // Splits at the first '=', so "CITY=a=b" sets CITY to "a=b". A missing '=' or an empty name is
    // a usage error.
    size_t eq = p.find('=');
    if (eq == std::string::npos || eq == 0) UsageFailure("expected NAME=VALUE, got \"" + p + "\"");
    std::string name = p.substr(0, eq);
    // Trailing blanks of the name are ignored; FieldNo returns 0 for an unknown name, which
    // becomes engine error 220.
    int f = qv::FieldNo(qv::TrimRight(name));
    if (f == 0) {
      qv::SetError(220, "Unrecognized field name [qvdb set(" + name + ")]");
      EngineFailure();
    }
    out.push_back({f, p.substr(eq + 1)});
  }
  return out;
}

}  // namespace

void LockCurrentRecord(const char* command) {
  // Tries the lock 100 times, 20 ms apart, which is about two seconds of waiting. If all fail, it
  // reports engine error 33 with the record number.
  for (int i = 0; i < 100; ++i) {
    if (qv::RLock()) return;
    qv::platform::SleepMs(20);
  }
  qv::SetError(33, "Record #" + std::to_string(qv::RecNo()) + " is locked by another program [qvdb " + command + "]");
  EngineFailure();
}

namespace {

void LockForAppend() {
  // Appends wait longer than record edits: 250 tries 20 ms apart, about five seconds.
  for (int i = 0; i < 250; ++i) {
    if (qv::ALock()) return;
    qv::platform::SleepMs(20);
  }
  qv::SetError(33, "The table is locked for appending by another program [qvdb import]");
  EngineFailure();
}

// Releases the locks after an edit; an error of the edit itself (kept
// across the unlock) ends the run.
void UnlockThenCheck() {
  // Only the error present before the unlock is checked; an error raised by Unlock itself is not
  // tested here.
  uint16_t code = qv::ErrorCode;
  std::string message = qv::ErrorMessage;
  qv::Unlock();
  if (code != 0) {
    qv::SetError(code, message);
    EngineFailure();
  }
}

void GoRecord(int32_t recno) {
  qv::GO(recno);
  CheckEngine();
}

struct SetArgs {
  std::string table;
  int32_t recno = 0;
  std::vector<std::string> pairs;
};

void RunSet(const SetArgs& a) {
  OpenTable(a.table, false);
  // Field names are resolved before the record is moved to or locked, so an unknown name fails
  // without taking any lock.
  std::vector<Assignment> as = ParseAssignments(a.pairs);
  GoRecord(a.recno);
  LockCurrentRecord("set");
  // Re-read under the lock: another program may have changed the record.
  qv::SKIP(0);
  CheckEngine();
  for (const Assignment& s : as) {
    // Each early exit releases the record lock before reporting, so a refused value never leaves
    // the record locked.
    if (qv::FieldType(s.field) == 'M') {
      qv::Unlock();
      const std::string name = ToUtf8(qv::Field(s.field));
      qv::SetError(220, "Field " + name + " is a memo field; set does not write memos, use qvdb memo TABLE RECNO " +
                            name + " --set TEXT instead. [qvdb set]");
      EngineFailure();
    }
    std::string why;
    if (!SetFieldValue(s.field, s.value, why)) {
      qv::Unlock();
      qv::SetError(220, "Field " + qv::Field(s.field) + ": \"" + s.value + "\" is " + why + " [qvdb set]");
      EngineFailure();
    }
  }
  // The image is written once, after every field has been accepted; one bad value therefore writes
  // nothing to the record.
  qv::Replace();
  UnlockThenCheck();
  CloseTable();
}

struct MarkArgs {
  std::string table;
  int32_t recno = 0;
};

void RunMark(const MarkArgs& a, bool deleted) {
  OpenTable(a.table, false);
  GoRecord(a.recno);
  // The command name given here appears in the lock error, so the message names delete or recall.
  LockCurrentRecord(deleted ? "delete" : "recall");
  if (deleted)
    qv::DeleteRec();
  else
    qv::RecallRec();
  UnlockThenCheck();
  CloseTable();
}

// --------------------------------------------------------------- import --

struct CsvRows {
  // Each completed row is moved into rows; current holds the fields of the row in progress, and a
  // non-empty error means the parse failed.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> current;
  std::string error;
};

#ifdef QV_HAVE_LIBCSV
// Blanks are part of a value (RFC 4180): none is taken for padding.
int NoSpace(unsigned char) { return 0; }

void OnField(void* s, size_t len, void* data) {
  static_cast<CsvRows*>(data)->current.emplace_back(static_cast<const char*>(s), len);
}
void OnRow(int, void* data) {
  auto* d = static_cast<CsvRows*>(data);
  // The row's fields are moved into rows, and current is cleared so the next row starts empty.
  d->rows.push_back(std::move(d->current));
  d->current.clear();
}
#endif

#ifndef QV_HAVE_LIBCSV
// Where libcsv is not at hand (the Windows build), our own reader gives the
// rows libcsv's strict mode gives: RFC 4180 quoting, LF or CR LF row ends,
// blank lines passed over, blanks kept, a stray quote an error.
void ParseCsvOwn(const std::string& t, CsvRows& out) {
  enum class At { FieldStart, Plain, Quoted, AfterQuote } at = At::FieldStart;
  std::string field;
  // inRow records whether the current line has started. Because of it, blank lines and the LF of a
  // CR LF pair add no row. For example, "a,b\r\n" ends the row at CR and skips the LF.
  bool inRow = false;
  auto endField = [&] {
    out.current.push_back(std::move(field));
    field.clear();
  };
  auto endRow = [&] {
    endField();
    out.rows.push_back(std::move(out.current));
    out.current.clear();
    inRow = false;
    at = At::FieldStart;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const bool rowEnd = c == '\n' || c == '\r';
    switch (at) {
      case At::FieldStart:
        if (rowEnd) {
          // After a trailing comma, inRow is already true, so "a,\n" ends the row with an empty
          // last field, giving two values.
          if (inRow) endRow();
          break;
        }
        inRow = true;
        if (c == '"') {
          at = At::Quoted;
        } else if (c == ',') {
          endField();
        } else {
          field += c;
          at = At::Plain;
        }
        break;
      case At::Plain:
        if (rowEnd) {
          endRow();
        } else if (c == ',') {
          endField();
          at = At::FieldStart;
        } else if (c == '"') {
          // The row number in the error is 1-based and counts the rows completed so far plus the
          // current one.
          out.error = "a quote inside an unquoted value (row " + std::to_string(out.rows.size() + 1) + ")";
          return;
        } else {
          field += c;
        }
        break;
      case At::Quoted:
        if (c != '"') {
          field += c;
        } else if (i + 1 < t.size() && t[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          at = At::AfterQuote;
        }
        break;
      case At::AfterQuote:
        if (rowEnd) {
          endRow();
        } else if (c == ',') {
          endField();
          at = At::FieldStart;
        } else {
          out.error = "text after a closing quote (row " + std::to_string(out.rows.size() + 1) + ")";
          return;
        }
        break;
    }
  }
  if (at == At::Quoted) {
    out.error = "a quoted value is not closed";
    return;
  }
  // A last row without a closing line end is still added.
  if (inRow) endRow();
}
#endif

CsvRows ParseCsv(const std::string& text) {
  CsvRows out;
#ifdef QV_HAVE_LIBCSV
  csv_parser p;
  if (csv_init(&p, CSV_STRICT | CSV_APPEND_NULL | CSV_EMPTY_IS_NULL) != 0) {
    out.error = "cannot start the CSV reader";
    return out;
  }
  csv_set_opts(&p, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_space_func(&p, NoSpace);
  // The parse fails if libcsv consumes fewer bytes than it was given, or if csv_fini, which
  // flushes the last field and row, reports an error; the message is libcsv's own.
  if (csv_parse(&p, text.data(), text.size(), OnField, OnRow, &out) != text.size() ||
      csv_fini(&p, OnField, OnRow, &out) != 0)
    out.error = csv_strerror(csv_error(&p));
  csv_free(&p);
#else
  ParseCsvOwn(text, out);
#endif
  return out;
}

// Ends an import that failed part-way: the locks are given up and the table
// closed, and the report says how far it came.
[[noreturn]] void ImportFailed(size_t appended, size_t row) {
  // The error is saved before Unlock and CloseAllAreas and then set again with the progress added.
  // For example, one append followed by a failure on CSV row 3 reads "1 row was appended; row 3 of
  // the CSV failed".
  const uint16_t code = qv::ErrorCode;
  const std::string message = qv::ErrorMessage;
  qv::Unlock();
  qv::CloseAllAreas();
  qv::SetError(code, message + "\r\n" + std::to_string(appended) + (appended == 1 ? " row was" : " rows were") +
                         " appended; row " + std::to_string(row) + " of the CSV failed and nothing after it was. " +
                         "[qvdb import]");
  EngineFailure();
}

struct ImportArgs {
  std::string table;
  std::string file;
};

void RunImport(const ImportArgs& a) {
  std::string text;
  // The whole input, file or standard input, is read into memory before anything is parsed.
  if (a.file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(a.file, std::ios::binary);
    if (!in) {
      qv::SetError(2, "Cannot open " + a.file + " [qvdb import]");
      EngineFailure();
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a UTF-8 byte-order mark
  CsvRows csv = ParseCsv(text);
  if (!csv.error.empty()) {
    qv::SetError(220, "CSV: " + csv.error + " in " + a.file + " [qvdb import]");
    EngineFailure();
  }
  // The table is opened only after the CSV has parsed without error, so a malformed file never
  // touches the table.
  OpenTable(a.table, false);
  if (csv.rows.empty()) {
    // An empty CSV prints a count of 0 and appends nothing.
    std::cout << 0 << "\n";
    return CloseTable();
  }
  // The header names fields in any order and letter case.
  std::vector<int> fieldOf;
  for (const std::string& h : csv.rows[0]) {
    std::string name = FromUtf8(h, "the CSV header");
    if (name == "_recno" || name == "_deleted") {
      // The dump's own columns are accepted: _recno maps to 0 and is ignored, and _deleted maps to
      // -1, so a dump can be imported back.
      fieldOf.push_back(name == "_deleted" ? -1 : 0);
      continue;
    }
    int f = qv::FieldNo(qv::AllTrim(name));
    if (f == 0) {
      qv::SetError(220, "Unrecognized field name [qvdb import(" + h + ")]");
      EngineFailure();
    }
    fieldOf.push_back(f);
  }
  // Every row is checked against the fields before the first is appended.
  for (size_t r = 1; r < csv.rows.size(); ++r) {
    const auto& row = csv.rows[r];
    if (row.size() != fieldOf.size()) {
      qv::SetError(220, "Row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) + " values, the header " +
                            std::to_string(fieldOf.size()) + " [qvdb import]");
      EngineFailure();
    }
    // Each row is set into a cleared image purely to check it; nothing is appended in this pass,
    // and memo fields are only checked.
    qv::ClearRecord();
    for (size_t i = 0; i < row.size(); ++i) {
      if (fieldOf[i] <= 0) continue;
      std::string why;
      if (!SetFieldValue(fieldOf[i], row[i], why)) {
        qv::SetError(220, "Row " + std::to_string(r + 1) + ", field " + qv::Field(fieldOf[i]) + ": \"" + row[i] +
                              "\" is " + why + " [qvdb import]");
        EngineFailure();
      }
    }
  }
  // The append lock is taken only after every row has passed its check.
  LockForAppend();
  Progress progress("import", csv.rows.size() - 1);
  size_t appended = 0;
  for (size_t r = 1; r < csv.rows.size(); ++r) {
    const auto& row = csv.rows[r];
    qv::ClearRecord();
    // Stops at the first engine error. Memo cells are written through WriteMemo, other fields are
    // set again without their reason being needed, and the _deleted cell sets the first byte of
    // the image.
    for (size_t i = 0; i < row.size() && qv::ErrorCode == 0; ++i) {
      std::string why;
      if (fieldOf[i] > 0 && qv::FieldType(fieldOf[i]) == 'M')
        WriteMemo(fieldOf[i], row[i]);
      else if (fieldOf[i] > 0)
        SetFieldValue(fieldOf[i], row[i], why);
      else if (fieldOf[i] < 0)
        *qv::FieldAddress(0) = row[i] == "*";
    }
    if (qv::ErrorCode == 0) qv::Append();
    // r+1 gives the 1-based CSV row, counting the header as row 1, so the first data row is
    // reported as row 2.
    if (qv::ErrorCode != 0) ImportFailed(appended, r + 1);
    ++appended;
    // The progress count is the number of rows appended so far.
    progress.step(appended);
  }
  // The append lock is released before closing, and the number of records appended is printed.
  qv::Unlock();
  CloseTable();
  std::cout << appended << "\n";
}

}  // namespace

void AddRecordCommands(CLI::App& app) {
  // Static so the command lambdas read the values the parser stored after the options are parsed.
  static DumpArgs dump;
  CLI::App* d = app.add_subcommand("dump",
                                    "all records as CSV, in the controlling order; a blank field dumps empty; a field "
                                    "that cannot be read (a bad memo reference) dumps empty with a warning, and the "
                                    "dump goes on and ends with status 1");
  d->add_option("table", dump.table, "the .dbf file")->required();
  d->add_option("--while", dump.whileExpr, "stop at the first record outside this range");
  d->add_flag("--hide-deleted", dump.hideDeleted, "pass over deleted records");
  Register(d, [] { RunDump(dump); });

  static ImportArgs import;
  CLI::App* i = app.add_subcommand("import",
                                    "append one record per CSV row (- reads standard input); an empty cell of an "
                                    "N, F, D or L field is a blank field");
  i->add_option("table", import.table, "the .dbf file")->required();
  i->add_option("file", import.file, "the CSV file")->required();
  Register(i, [] { RunImport(import); });

  static SetArgs set;
  CLI::App* s = app.add_subcommand("set",
                                    "rewrite fields of one record under a record lock; every field named is written, "
                                    "an empty value makes it blank");
  s->add_option("table", set.table, "the .dbf file")->required();
  s->add_option("recno", set.recno, "the record number")->required();
  s->add_option("assignments", set.pairs, "NAME=VALUE")->required();
  Register(s, [] { RunSet(set); });

  // delete and recall each have their own arguments, because each subcommand binds its own
  // options.
  static MarkArgs del, rec;
  CLI::App* x = app.add_subcommand("delete", "mark a record deleted");
  x->add_option("table", del.table, "the .dbf file")->required();
  x->add_option("recno", del.recno, "the record number")->required();
  Register(x, [] { RunMark(del, true); });
  CLI::App* r = app.add_subcommand("recall", "clear a record's deletion mark");
  r->add_option("table", rec.table, "the .dbf file")->required();
  r->add_option("recno", rec.recno, "the record number")->required();
  Register(r, [] { RunMark(rec, false); });
}

}  // namespace qvdb
