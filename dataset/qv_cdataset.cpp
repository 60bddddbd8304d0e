/*
 * Implements the xBase-style table operations on top of the dataset bridge. Each operation first
 * makes the dataset's work area current through SelectArea, which raises when the table is closed,
 * and then calls the engine routine of the same role. Operations that may move the engine's record
 * end with SyncToEngine so that the window follows. Field checks report code 220 and answer 0
 * instead of throwing.
 */
#include "dataset/qv_cdataset.h"

#include "engine/fields.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"

using namespace qv::db;

namespace qv {

void TQvCDataSet::SetDbfFileName(const std::string& name) {
  // Active is read before Close so that an open table is reopened under the new name. While
  // loading nothing is closed or opened, because Active is set last.
  const bool wasActive = Active();
  if (!Loading()) Close();
  std::string n = AllTrim(name);
  // A name ending in "." is kept as it is, so it can name a file without an extension.
  if (!n.empty() && n.back() != '.') n = DefaultExtension(n, "DBF");
  TQvDataSet::SetDbfFileName(n);
  if (!n.empty() && !Loading() && wasActive) Open();
}

void TQvCDataSet::Go(int32_t recordNumber) {
  SelectArea("Go");
  GO(recordNumber);
  SyncToEngine();
}

int32_t TQvCDataSet::RecCount() {
  SelectArea("RecCount");
  return qv::RecCount();
}

void TQvCDataSet::SetRelationTo(std::function<void()> procedure) {
  SelectArea("SetRelationTo");
  Set_Relation_To(std::move(procedure));
}

void TQvCDataSet::SetWhileTo(const std::string& expression) {
  SelectArea("SetWhileTo");
  Set_While_To(expression);
  if (ErrorCode != 0) return;  // the compiler's error stands
  if (InWhileRange()) {
    SyncToEngine();
    return;
  }
  // The expression is cleared again so the area is not left with a range that its current record
  // lies outside, and then 1103 is reported.
  Set_While_To("");
  SetError(1103, "Could not set while. Record is not in WHILE range.");
}

void TQvCDataSet::GetCField(const std::string& fieldName, std::string& value) {
  value.clear();
  // The name is cut to 10 characters, the longest a table field name can be.
  std::string name = fieldName.substr(0, 10);
  const int n = FieldCheck("GetCField", name, 'C');
  if (n > 0) value = GetString(n);
}

namespace {

std::string ActualDescription(char type, int length, int decimals) {
  switch (type) {
    case 'C': return "Character";
    case 'D': return "Date";
    case 'L': return "Logical";
    case 'M': return "Memo";
    case 'N':
    case 'F': return "Numeric, width: " + std::to_string(length) + " decimals: " + std::to_string(decimals);
    default: return std::string(1, type);
  }
}

std::string ExpectedDescription(char type) {
  switch (type) {
    case 'C': return "character";
    case 'D': return "date";
    case 'L': return "logical";
    case 'M': return "memo";
    case 'N': return "numeric, without decimals";
    case 'R': return "numeric, with decimals";
    default: return std::string(1, type);
  }
}

}  // namespace

// An expected letter other than C D L M N R passes any type. Example: an N field of width 8 with 2
// decimals asked for as 'N' fails with "actually is: 'Numeric, width: 8 decimals: 2'".
int TQvCDataSet::FieldCheck(const std::string& routine, const std::string& fieldName, char expected) {
  SelectArea(routine);
  const std::string name = fieldName.substr(0, 10);
  const int n = FieldNo(name);
  if (n <= 0) {
    SetError(220, "Field '" + name + "' not in '" + AliasName() + "' [" + routine + "]");
    return 0;
  }
  const char type = FieldType(n);
  const int dec = FieldDec(n);
  bool ok = true;
  switch (expected) {
    case 'C':
    case 'D':
    case 'L':
    case 'M': ok = type == expected; break;
    case 'N': ok = (type == 'N' || type == 'F') && dec == 0; break;
    case 'R': ok = (type == 'N' || type == 'F') && dec > 0; break;
    default: break;
  }
  if (!ok) {
    SetError(220, "'" + routine + "()' expects field '" + name + "' to be of type:\r\n'" + ExpectedDescription(expected) +
                      "'.'" + name + "' actually is: '" + ActualDescription(type, FieldLen(n), dec) + "'");
    return 0;
  }
  return n;
}

bool TQvCDataSet::Locate(const std::string& keyFields, const std::string& keyValue, unsigned options) {
  SelectArea("Locate");
  // Without loPartialKey the whole key must match. The engine's record may have moved, so the
  // window is brought to it.
  const bool found = qv::Locate(keyFields, keyValue, (options & loCaseInsensitive) != 0, (options & loPartialKey) == 0);
  SyncToEngine();
  return found;
}

}  // namespace qv
