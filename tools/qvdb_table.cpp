// qvdb commands on table files: create, info.
#include <charconv>
#include <iostream>

#include "engine/dbf_file.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "tools/qvdb.h"

namespace qvdb {

namespace {

struct CreateArgs {
  std::string table;
  std::vector<std::string> defs;
  bool dbase4Memo = false;
  bool force = false;
};

struct InfoArgs {
  std::string table;
};

// Accepts only a whole trimmed integer from 0 to 255; "", "12a" or "300" end the run with a usage
// error that quotes the whole definition.
int ParseByte(const std::string& text, const std::string& def) {
  std::string t = qv::AllTrim(text);
  int v = -1;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || v < 0 || v > 255)
    UsageFailure("bad field definition: \"" + def + "\" (name, type, length, decimals)");
  return v;
}

qv::FieldDef ParseDef(const std::string& def) {
  // Splits at every comma, so a definition must have two to four parts. For example, "NAME, C, 20"
  // gives name NAME, type C, length 20 and decimals 0.
  std::vector<std::string> parts;
  std::string cur;
  for (char c : def) {
    if (c == ',') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  if (parts.size() < 2 || parts.size() > 4)
    UsageFailure("bad field definition: \"" + def + "\" (name, type, length, decimals)");
  qv::FieldDef f;
  f.name = FromUtf8(qv::AllTrim(parts[0]), def);
  std::string type = qv::AllTrim(parts[1]);
  // Only a single character is required; which type letters are valid is not checked here.
  if (type.size() != 1) UsageFailure("bad field type in \"" + def + "\"");
  f.type = type[0];
  // A missing length or decimals count is 0.
  f.length = parts.size() > 2 ? static_cast<uint8_t>(ParseByte(parts[2], def)) : 0;
  f.decimals = parts.size() > 3 ? static_cast<uint8_t>(ParseByte(parts[3], def)) : 0;
  return f;
}

void RunCreate(const CreateArgs& a) {
  std::vector<qv::FieldDef> defs;
  // Every definition is parsed before any file is checked or written, so a bad definition leaves
  // the disk untouched.
  for (const std::string& d : a.defs) defs.push_back(ParseDef(d));
  // A table with memo fields is of the dBASE III kind (0x83, 512-byte
  // blocks), the one every reader handles, unless the dBASE IV kind (0x8B)
  // is asked for.
  qv::MemoVersion = a.dbase4Memo ? 0x8B : 0x83;
  const std::string path = TablePath(a.table);
  const std::string memoPath = qv::ForceExtension(path, "dbt");
  if (qv::platform::FileExists(path)) {
    if (!a.force) {
      qv::SetError(5, "Table " + path + " already exists; nothing was written (give --force to replace it, "
                          "records and memos included) [qvdb create]");
      EngineFailure();
    }
    // With --force, the table, and its memo file if one exists, must not be in use before anything
    // is replaced.
    if (qv::platform::FileInUse(path) || (qv::platform::FileExists(memoPath) && qv::platform::FileInUse(memoPath))) {
      qv::SetError(5, "Table " + path + " is open in another program; nothing was written [qvdb create]");
      EngineFailure();
    }
  }
  qv::DbfControlBlock cb;
  qv::AnsiTables = Options().ansi;  // the code page mark of the new table
  qv::CreateDBF(cb, path, defs);
  // Any error from CreateDBF ends the run here, before the old memo file is considered.
  CheckEngine();
  // A replaced table takes no old memos with it: a table without memo
  // fields leaves no memo file (one with them got a new, empty one).
  bool memo = false;
  // A memo field is recognised by type M in either letter case.
  for (const qv::FieldDef& f : defs) memo = memo || f.type == 'M' || f.type == 'm';
  if (a.force && !memo && qv::platform::FileExists(memoPath)) {
    // DeleteFile's nonzero return becomes the engine error code of the report.
    if (int rc = qv::platform::DeleteFile(memoPath); rc != 0) {
      qv::SetError(static_cast<uint16_t>(rc), "Cannot delete the old memo file " + memoPath + " [qvdb create]");
      EngineFailure();
    }
  }
}

void RunInfo(const InfoArgs& a) {
  qv::DbfControlBlock cb;
  cb.fileName = TablePath(a.table);
  // The text flag is the opposite of the --ansi option, so field names are decoded the way the
  // option says.
  cb.oemText = !Options().ansi;
  // Opened read-only, so printing the header changes nothing in the file.
  qv::CurrentFileMode = qv::OpenReadOnly;
  qv::OpenDbf(cb);
  CheckEngine();
  char version[8];
  // The first header byte is printed as two-digit hex, so a value of 3 shows as "0x03".
  std::snprintf(version, sizeof version, "0x%02X", cb.header[0]);
  std::cout << "version: " << version << "\n";
  std::cout << "updated: " << cb.lastUpdate << "\n";
  std::cout << "records: " << cb.recordCount << "\n";
  std::cout << "header_length: " << cb.headerLength << "\n";
  std::cout << "record_length: " << cb.recordLength << "\n";
  std::cout << "memo: " << (cb.hasMemo ? "yes" : "no") << "\n";
  const uint16_t page = qv::platform::CodePageOfMark(cb.codePageMark);
  std::cout << "codepage: " << qv::CodePageMarkText(cb.codePageMark) << " ("
            << (cb.codePageMark == 0 ? std::string("none") : page == 0 ? std::string("unknown") : std::to_string(page))
            << ")\n";
  for (const qv::FieldDescriptor& f : cb.fields) {
    std::string name = ToUtf8(f.name);
    std::cout << "field: " << name << " " << f.type << " " << int(f.length) << " " << int(f.decimals) << "\n";
  }
  qv::CloseDbf(cb);
  // The close is checked too, so a failing close still ends the run with an engine error.
  CheckEngine();
}

}  // namespace

void AddTableCommands(CLI::App& app) {
  // Static so the registered lambdas find the parsed values when the subcommand runs.
  static CreateArgs create;
  CLI::App* c = app.add_subcommand(
      "create", "create a new empty table from field definitions, marked with its code page (0x02, or 0x03 with --ansi); "
                "memo fields in a dBASE III memo file (0x83) unless --dbase4-memo");
  c->add_option("table", create.table, "the .dbf file")->required();
  c->add_option("def", create.defs, "field definition \"name, type, length, decimals\"")->required();
  c->add_flag("--dbase4-memo", create.dbase4Memo,
              "memo fields in a dBASE IV memo file (version 0x8B) instead of dBASE III (0x83), "
              "which every dBASE reader handles");
  c->add_flag("--force", create.force, "replace an existing table, its records and its memo file");
  Register(c, [] { RunCreate(create); });

  static InfoArgs info;
  CLI::App* i = app.add_subcommand("info", "show a table's header (its code page mark and page too) and fields");
  i->add_option("table", info.table, "the .dbf file")->required();
  Register(i, [] { RunInfo(info); });
}

}  // namespace qvdb
