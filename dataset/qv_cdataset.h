// The table dataset with the public xBase-style operations: go to a record,
// count, relation, WHILE range, read a character field, locate.
#pragma once

#include <functional>
#include <string>

#include "dataset/qv_dataset.h"

namespace qv {

class TQvCDataSet : public TQvDataSet {
 public:
  explicit TQvCDataSet(std::string name = {}, bool designing = false) : TQvDataSet(std::move(name), designing) {}

  bool ReadOnly() const { return readOnly_; }
  virtual void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool CanModify() const override { return !readOnly_; }

  // The name with blanks removed at both ends and "DBF" added when it has
  // no extension (unless it ends with "."); an open table is reopened.
  void SetDbfFileName(const std::string& name) override;

  void Go(int32_t recordNumber);
  int32_t RecCount();
  // The procedure runs after each move of this table's record (and once at
  // once); an empty one removes it.
  void SetRelationTo(std::function<void()> procedure);
  // A WHILE range; refused (code 1103) when the current record is outside it.
  void SetWhileTo(const std::string& expression);
  void GoTop() { First(); }
  int Skip(int n) { return MoveBy(n); }
  // The field's text in the record image as stored (trailing blanks kept);
  // "" and code 220 when it is no character field of the table.
  void GetCField(const std::string& fieldName, std::string& value);
  // Field number of a field of the expected type letter (C D L M; N whole,
  // R with decimals), or 0 with code 220 reported.
  int FieldCheck(const std::string& routine, const std::string& fieldName, char expected);
  bool Locate(const std::string& keyFields, const std::string& keyValue, unsigned options) override;

 private:
  bool readOnly_ = false;
};

}  // namespace qv
