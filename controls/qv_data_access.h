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
bool QvRecordDeleted(DataSet* dataSet);
// Deletes (true) or restores (false) the active record of a TQvDataSet.
void QvSetRecordDeleted(DataSet* dataSet, bool deleted);
// True for a TQvDataSet.
bool QvIsQvDataSet(DataSet* dataSet);
// False only for a TQvDataSet that is not live.
bool QvIsLive(DataSet* dataSet);
// The DBF type letter of a field ('C', 'N', 'F', 'L', 'D', 'M'); ' ' when there is none.
char QvFieldType(DataSet* dataSet, const Field* field);
// The decimals of an N or F field (0 otherwise).
int QvFieldDecimals(DataSet* dataSet, const Field* field);
// Writes the active record buffer into the engine's record image (all fields).
void QvWriteActiveImage(DataSet* dataSet);

// The engine's words for logical values ("True", "False").
std::string QvTrueWord();
std::string QvFalseWord();

// Windows-1252 text of the dataset as Unicode, and back; the way back refuses (EDatabaseError
// with the dataset's message) a character the table cannot store.
QString DataText(const std::string& text);
std::string ToDataText(const QString& text, DataSet* dataSet, const Field* field);

}  // namespace qv
