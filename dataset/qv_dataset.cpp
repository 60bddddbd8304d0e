// TQvDataSet, its set-up: the dataset layer's start-up (the yes/no and true/false words, the
// date and number settings from the system's), date texts to dates, the date field
// (TQvDateField) and the dataset's construction and properties. Its other roles live beside
// it: qv_dataset_wrappers.cpp (the s_ engine wrappers), qv_dataset_bridge.cpp (deletion mark,
// restore, the engine kept in step, the record image), qv_dataset_open.cpp (opening and closing
// the table) and qv_dataset_records.cpp (record buffers, fetching, posting and field values).
#include "dataset/qv_dataset.h"

#include <charconv>

#include "dataset/memo_bridge.h"
#include "engine/dates.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/ndx_search.h"
#include "qv_dataset_parts.h"

using namespace qv::db;

namespace qv {

using namespace dataset_parts;

std::string QvYesText = "Yes", QvNoText = "No", QvTrueText = "True", QvFalseText = "False";

// ------------------------------------------------------------ start-up --

void DatasetStartup() {
  QvYesText = Cut("Yes", 20);
  QvNoText = Cut("No", 20);
  QvTrueText = Cut("True", 20);
  QvFalseText = Cut("False", 20);
  const FormatSettings fs = GetFormatSettings();
  ThousandsSeparator = fs.thousandsSeparator;
  DecimalPoint = fs.decimalSeparator;
  const std::string format = Upper(fs.shortDateFormat);
  CenturyOn = format.find("YYYY") != std::string::npos;
  DateFormatCode = 0;
  const char first = format.empty() ? ' ' : format[0];
  if (first == 'D') {
    if (fs.dateSeparator == '-')
      SetDateFormat(3);
    else if (fs.dateSeparator == '.')
      SetDateFormat(5);
    else if (fs.dateSeparator == '/')
      SetDateFormat(2);
  } else if (first == 'Y') {
    SetDateFormat(1);
  }
  // The picture the dataset writes dates in is always one the engine reads:
  // a system format with month names or another order falls back to code
  // 0's form instead of giving blank dates.
  SetDateFormat(DateFormatCode);
}

DateTime DateTextToDate(const std::string& text) {
  std::string s = Cut(TrimLeft(text), 10);
  std::string checked = s;
  if (!ValidateDateText(checked)) {
    // No date text of the engine's layout: the system conversion of the
    // whole text; a text that is no date at all reads as the blank date.
    DateTime d = 0;
    return TryStrToDate(text, d) ? d : 0.0;
  }
  if (IsBlankDateText(s)) return 0.0;
  if (s.size() <= 8) {
    // Two-digit year: put the century digits from the window in front of it.
    std::string yy;
    const bool yearFirst = DateFormatCode == 1;
    yy = yearFirst ? s.substr(0, 2) : s.substr(s.size() - 2);
    int v = 0;
    auto r = std::from_chars(yy.data(), yy.data() + yy.size(), v);
    if (r.ec == std::errc() && r.ptr == yy.data() + yy.size()) {
      const std::string century = std::to_string(WindowYear(v) / 100);
      if (yearFirst)
        s.insert(0, century);
      else
        s.insert(s.size() - 2, century);
    }
  }
  DateTime d = 0;
  return TryStrToDate(s, d) ? d : 0.0;
}

// ---------------------------------------------------------- date field --

std::string TQvDateField::GetText(bool displayText) const {
  std::string t = DateField::GetText(displayText);
  std::string first = Cut(t, 10);
  std::string check = first;
  if (ValidateDateText(check)) return first;
  return t;
}

void TQvDateField::SetText(const std::string& text) {
  if (DataType() != ftDate) {
    DateField::SetText(text);
    return;
  }
  const std::string t = Cut(TrimRight(text), 10);
  if (t != TrimRight(BlankDateText()) && t != TrimRight(BlankDatePicture()) && !t.empty()) {
    // A text that is no date is refused; the stored date stays.
    const DateTime d = DateTextToDate(text);
    if (d == 0) DatabaseError(InvalidDateMessage);
    SetAsDateTime(d);
  } else {
    Clear();
  }
}

// ------------------------------------------------------------- dataset --

TQvDataSet::TQvDataSet(std::string name, bool designing) : DataSet(std::move(name)), designing_(designing) {
  if (designing_) SetRaiseErrors(true);
  showProgress_ = true;
}

TQvDataSet::~TQvDataSet() {
  // Closed first, while the field lists it works from still exist.
  BeginDestroy();
  try {
    Close();
  } catch (...) {
  }
  fieldProps_.reset();
  fieldOffsets_.clear();
}

int TQvDataSet::FieldOffset(int fieldNo) const {
  if (fieldNo < 1 || fieldNo > static_cast<int>(fieldOffsets_.size())) return -1;
  return fieldOffsets_[static_cast<size_t>(fieldNo - 1)];
}

void TQvDataSet::SelectArea(const std::string& routine) {
  if (workArea_ == 0) {
    SetError(1103, "Database is not open [" + Name() + "." + routine + "]");
    // The reporter returned (it does not halt while reporting is off): the
    // operation cannot go on.
    RaiseEngineError(ErrorCodeText(1103) + "\r\n" + "Database is not open [" + Name() + "." + routine + "]");
  }
  if (CurrentArea != workArea_) Select(workArea_);
  HideDeleted = hideDeletedRecs_;
  AnsiTables = tableLanguage_ == tlAnsi;
}

}  // namespace qv
