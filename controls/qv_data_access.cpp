/*
 * Answers the grid's and the navigator's questions about a dataset: a dynamic_cast finds a
 * TQvDataSet, whose deletion marks, liveness, DBF field properties and memo texts are then used.
 * Any other dataset gets the plain answer: no mark, live, type ' ', no decimals, empty memo. Text
 * crosses between Unicode and the dataset's code page here, and the way back throws when a
 * character cannot be stored.
 */
#include "controls/qv_data_access.h"

#include "dataset/qv_dataset.h"
#include "dataset/qv_text.h"

namespace qv {
namespace {

TQvDataSet* AsQv(db::DataSet* dataSet) { return dynamic_cast<TQvDataSet*>(dataSet); }

}  // namespace

bool QvIsQvDataSet(db::DataSet* dataSet) { return AsQv(dataSet) != nullptr; }

bool QvRecordDeleted(db::DataSet* dataSet) {
  TQvDataSet* qv = AsQv(dataSet);
  // Only an active TQvDataSet can report a deletion mark.
  return qv && qv->Active() && qv->Deleted();
}

void QvSetRecordDeleted(db::DataSet* dataSet, bool deleted) {
  if (TQvDataSet* qv = AsQv(dataSet)) {
    qv->SetDeleted(deleted);
  } else if (deleted && dataSet) {
    dataSet->Delete();
  }
}

bool QvIsLive(db::DataSet* dataSet) {
  TQvDataSet* qv = AsQv(dataSet);
  // Any dataset that is not a TQvDataSet counts as live.
  return !qv || qv->IsLive();
}

char QvFieldType(db::DataSet* dataSet, const db::Field* field) {
  TQvDataSet* qv = AsQv(dataSet);
  if (!qv || !field || !qv->FieldProps()) return ' ';
  const int number = field->FieldNo();
  // Field numbers count from 1 and must be within the field properties; 0 or a number past the
  // count yields ' '.
  if (number < 1 || number > qv->FieldProps()->Count()) return ' ';
  return qv->FieldProps()->Type(number);
}

std::string QvMemoText(db::DataSet* dataSet, const db::Field* field, size_t limit) {
  TQvDataSet* qv = AsQv(dataSet);
  // Only 'M' fields have a memo text; the type check also covers a null field.
  if (!qv || QvFieldType(dataSet, field) != 'M') return {};
  return qv->MemoText(field->FieldNo(), limit);
}

int QvFieldDecimals(db::DataSet* dataSet, const db::Field* field) {
  TQvDataSet* qv = AsQv(dataSet);
  if (!qv || !field || !qv->FieldProps()) return 0;
  const int number = field->FieldNo();
  if (number < 1 || number > qv->FieldProps()->Count()) return 0;
  const char type = qv->FieldProps()->Type(number);
  // Only N and F fields carry decimals; every other type reports 0.
  return type == 'N' || type == 'F' ? qv->FieldProps()->Decimals(number) : 0;
}

void QvWriteActiveImage(db::DataSet* dataSet) {
  TQvDataSet* qv = AsQv(dataSet);
  // -1 asks for every field of the active buffer to be written into the engine's image.
  if (qv && qv->Active() && qv->ActiveRecordBuffer()) qv->WriteRecordImage(qv->ActiveRecordBuffer(), -1);
}

// An empty engine word falls back to the English one.
std::string QvTrueWord() { return QvTrueText.empty() ? std::string("True") : QvTrueText; }
std::string QvFalseWord() { return QvFalseText.empty() ? std::string("False") : QvFalseText; }

QString DataText(const std::string& text) { return QString::fromStdString(DataTextToUtf8(text)); }

QString DataText(const std::string& text, const db::Field* field) {
  TQvDataSet* qv = field ? AsQv(field->GetDataSet()) : nullptr;
  return qv ? QString::fromStdString(DataTextToUtf8(text, qv->TextPage())) : DataText(text);
}

std::string ToDataText(const QString& text, db::DataSet* dataSet, const db::Field* field) {
  TQvDataSet* qv = AsQv(dataSet);
  // A dataset that is not a TQvDataSet uses the OEM page.
  const platform::CodePage& page = qv ? qv->TextPage() : platform::OemPage();
  std::string ansi;
  std::string bad;
  if (!Utf8ToDataText(text.toStdString(), page, ansi, bad)) {
    // The error names the characters that could not be converted and the field, or no field name
    // when none is given.
    throw db::EDatabaseError(UnstorableTextMessage(bad, field ? field->FieldName() : std::string()));
  }
  return ansi;
}

}  // namespace qv
