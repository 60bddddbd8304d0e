// What the grid and the navigator ask of a dataset beyond the framework's DataSet: the extra
// behaviour of TQvDataSet (deletion marks, liveness, DBF field types, the engine image of the
// row being drawn) and the text edge between the dataset's Windows-1252 and the window's
// Unicode. For a dataset of another kind every question has the plain answer.
#pragma once

#include <QString>
#include <string>

#include "dataset/db.h"

namespace qv {

// The deletion mark of the active record (false for other datasets).
bool QvRecordDeleted(db::DataSet* dataSet);
// Deletes (true) or restores (false) the active record of a TQvDataSet.
void QvSetRecordDeleted(db::DataSet* dataSet, bool deleted);
// True for a TQvDataSet.
bool QvIsQvDataSet(db::DataSet* dataSet);
// False only for a TQvDataSet that is not live.
bool QvIsLive(db::DataSet* dataSet);
// The DBF type letter of a field ('C', 'N', 'F', 'L', 'D', 'M'); ' ' when there is none.
char QvFieldType(db::DataSet* dataSet, const db::Field* field);
// The decimals of an N or F field (0 otherwise).
int QvFieldDecimals(db::DataSet* dataSet, const db::Field* field);
// The whole memo of a memo field in the active record buffer of a TQvDataSet, at most `limit`
// bytes, lines joined by LF; empty for other fields and datasets.
std::string QvMemoText(db::DataSet* dataSet, const db::Field* field, size_t limit);
// Writes the active record buffer into the engine's record image (all fields).
void QvWriteActiveImage(db::DataSet* dataSet);

// The engine's words for logical values ("True", "False").
std::string QvTrueWord();
std::string QvFalseWord();

// Windows-1252 text of the dataset as Unicode, and back; the way back refuses (db::EDatabaseError
// with the dataset's message) a character the table cannot store.
QString DataText(const std::string& text);
// A field's text as shown: by its table's code page.
QString DataText(const std::string& text, const db::Field* field);
std::string ToDataText(const QString& text, db::DataSet* dataSet, const db::Field* field);

}  // namespace qv
