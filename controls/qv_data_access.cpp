#include "controls/qv_data_access.h"

#include "engine/platform.h"

namespace qv {

bool QvIsQvDataSet(db::DataSet*) { return false; }
bool QvRecordDeleted(db::DataSet*) { return false; }
void QvSetRecordDeleted(db::DataSet* dataSet, bool deleted) {
  if (deleted && dataSet) dataSet->Delete();
}
bool QvIsLive(db::DataSet*) { return true; }
char QvFieldType(db::DataSet*, const db::Field* field) {
  if (!field) return ' ';
  switch (field->DataType()) {
    case db::ftString: return 'C';
    case db::ftInteger:
    case db::ftLargeint:
    case db::ftFloat: return 'N';
    case db::ftBoolean: return 'L';
    case db::ftDate: return 'D';
    case db::ftMemo: return 'M';
    default: return ' ';
  }
}
int QvFieldDecimals(db::DataSet*, const db::Field*) { return 0; }
void QvWriteActiveImage(db::DataSet*) {}

std::string QvTrueWord() { return "True"; }
std::string QvFalseWord() { return "False"; }

QString DataText(const std::string& text) {
  return QString::fromStdString(platform::AnsiToUtf8(text));
}

std::string ToDataText(const QString& text, db::DataSet*, const db::Field* field) {
  std::string out;
  if (!platform::Utf8ToAnsi(text.toStdString(), out)) {
    throw db::EDatabaseError("The text cannot be stored in field " + (field ? field->FieldName() : std::string()));
  }
  return out;
}

}  // namespace qv
