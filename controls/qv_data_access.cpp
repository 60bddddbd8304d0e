#include "controls/qv_data_access.h"

#include "engine/platform.h"

namespace qv {

bool QvIsQvDataSet(DataSet*) { return false; }
bool QvRecordDeleted(DataSet*) { return false; }
void QvSetRecordDeleted(DataSet* dataSet, bool deleted) {
  if (deleted && dataSet) dataSet->Delete();
}
bool QvIsLive(DataSet*) { return true; }
char QvFieldType(DataSet*, const Field* field) {
  if (!field) return ' ';
  switch (field->DataType()) {
    case ftString: return 'C';
    case ftInteger:
    case ftLargeint:
    case ftFloat: return 'N';
    case ftBoolean: return 'L';
    case ftDate: return 'D';
    case ftMemo: return 'M';
    default: return ' ';
  }
}
int QvFieldDecimals(DataSet*, const Field*) { return 0; }
void QvWriteActiveImage(DataSet*) {}

std::string QvTrueWord() { return "True"; }
std::string QvFalseWord() { return "False"; }

QString DataText(const std::string& text) {
  return QString::fromStdString(platform::AnsiToUtf8(text));
}

std::string ToDataText(const QString& text, DataSet*, const Field* field) {
  std::string out;
  if (!platform::Utf8ToAnsi(text.toStdString(), out)) {
    throw EDatabaseError("The text cannot be stored in field " + (field ? field->FieldName() : std::string()));
  }
  return out;
}

}  // namespace qv
