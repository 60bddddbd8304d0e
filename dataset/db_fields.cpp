// Field definitions and the field classes.
#include <cmath>
#include <cstring>
#include <limits>

#include "dataset/db.h"

namespace qv::db {

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// True when `text` is a leading part of `word`, ignoring case.
bool LeadingPart(const std::string& text, const std::string& word) {
  // E.g. "tr" matches "True", while "" and "truex" never match.
  return !text.empty() && text.size() <= word.size() && SameText(text, word.substr(0, text.size()));
}

const char* const TrueText = "True";
const char* const FalseText = "False";

}  // namespace

// ------------------------------------------------------------- field defs --

FieldDef& FieldDefs::Add(const std::string& name, FieldType dataType, int size, bool required,
                         int fieldNo) {
  // Names are compared with SameText, so "ID" and "id" count as duplicates.
  if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate field name '" + name + "'");
  FieldDef def;
  def.name = name;
  def.dataType = dataType;
  def.size = size;
  def.required = required;
  def.fieldNo = fieldNo;
  defs_.push_back(def);
  return defs_.back();
}

int FieldDefs::IndexOf(const std::string& name) const {
  // A linear search that returns the first case-insensitive match, or -1.
  for (size_t i = 0; i < defs_.size(); ++i)
    if (SameText(defs_[i].name, name)) return static_cast<int>(i);
  return -1;
}

// ------------------------------------------------------------------ field --

Field::Field(FieldType dataType, int size) : dataType_(dataType), size_(size) {}

Field::~Field() = default;

// The sizes match the native forms listed in the header: a string needs one extra byte for its
// terminator, and a memo or any unlisted type takes no buffer space.
int Field::DataSize() const {
  switch (dataType_) {
    case ftString: return size_ + 1;
    case ftInteger: return 4;
    case ftLargeint: return 8;
    case ftFloat: return 8;
    case ftBoolean: return 2;
    case ftDate: return 8;
    default: return 0;
  }
}

void Field::SetDisplayLabel(const std::string& label) {
  // An unchanged value sends no event; the other property setters follow the same rule.
  if (label == displayLabel_) return;
  displayLabel_ = label;
  PropertyChanged(true);
}

int Field::Index() const {
  if (!dataSet_) return -1;
  // The position is found by comparing addresses. The result is -1 when the field has no dataset
  // or is not in its list.
  for (int i = 0; i < dataSet_->FieldCount(); ++i)
    if (&dataSet_->Fields(i) == this) return i;
  return -1;
}

void Field::SetIndex(int index) {
  int current = Index();
  if (current < 0) return;
  auto& list = dataSet_->fields_;
  // Out-of-range positions are clamped to the list's ends.
  if (index < 0) index = 0;
  if (index >= static_cast<int>(list.size())) index = static_cast<int>(list.size()) - 1;
  if (index == current) return;
  // The entry is moved out before erase, so it survives to be reinserted at its new place.
  auto owned = std::move(list[current]);
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, std::move(owned));
  PropertyChanged(true);
}

void Field::SetDisplayWidth(int width) {
  if (width == displayWidth_) return;
  displayWidth_ = width;
  PropertyChanged(true);
}

void Field::SetAlignment(Alignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  PropertyChanged(false);
}

void Field::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  PropertyChanged(true);
}

bool Field::CanModify() const {
  // Only data fields can be modified, so calculated fields are never editable through controls.
  return !readOnly_ && fieldKind_ == fkData && dataSet_ && dataSet_->CanModify();
}

void Field::PropertyChanged(bool layoutAffected) {
  // Nothing is sent while the dataset is inactive. Layout changes send deLayoutChange; the others
  // send deDataSetChange.
  if (dataSet_ && dataSet_->Active())
    dataSet_->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange, 0);
}

void Field::ConvertError(const std::string& what) const {
  throw EDatabaseError("Cannot access field '" + fieldName_ + "' as type " + what);
}

void Field::RangeError(const std::string& value) const {
  throw EDatabaseError(value + " is not a valid value for field '" + fieldName_ + "'");
}

// Every conversion a descendant does not override raises an error, e.g. AsBoolean on an
// IntegerField.
std::string Field::AsString() const { ConvertError("String"); }
void Field::SetAsString(const std::string&) { ConvertError("String"); }
int32_t Field::AsInteger() const { ConvertError("Integer"); }
void Field::SetAsInteger(int32_t) { ConvertError("Integer"); }
int64_t Field::AsLargeint() const { ConvertError("Largeint"); }
void Field::SetAsLargeint(int64_t) { ConvertError("Largeint"); }
double Field::AsFloat() const { ConvertError("Float"); }
void Field::SetAsFloat(double) { ConvertError("Float"); }
bool Field::AsBoolean() const { ConvertError("Boolean"); }
void Field::SetAsBoolean(bool) { ConvertError("Boolean"); }
DateTime Field::AsDateTime() const { ConvertError("Date"); }
void Field::SetAsDateTime(DateTime) { ConvertError("Date"); }

// Null means GetData finds no value; the null buffer only asks, and copies nothing.
bool Field::IsNull() const { return !GetData(nullptr); }

void Field::Clear() { SetData(nullptr); }

std::string Field::GetText(bool) const { return AsString(); }

void Field::SetText(const std::string& text) { SetAsString(text); }

bool Field::GetData(void* buffer) const {
  if (!dataSet_ || !dataSet_->Active()) return false;
  DataSet& ds = *dataSet_;
  // No record: nothing to read (except while calculated fields are computed for a fetch).
  if (ds.State() != dsCalcFields && ds.recordCount_ == 0) return false;
  return ds.GetFieldData(const_cast<Field&>(*this), buffer);
}

void Field::SetData(const void* buffer) {
  if (!dataSet_) throw EDatabaseError("Field '" + fieldName_ + "' has no dataset");
  DataSet& ds = *dataSet_;
  DataSetState s = ds.State();
  // Calculated fields can also be written while their values are computed; data fields can also be
  // written in dsSetKey.
  bool writable = fieldKind_ == fkCalculated
                      ? (s == dsCalcFields || s == dsEdit || s == dsInsert)
                      : (s == dsEdit || s == dsInsert || s == dsSetKey);
  if (!writable) DatabaseError("Dataset not in edit or insert mode", &ds);
  ds.SetFieldData(*this, buffer);
}

void Field::FocusControl() {
  if (!dataSet_ || !dataSet_->Active()) return;
  Field* field = this;
  // The info carries the address of a local pointer to this field, which is valid only during this
  // call.
  dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&field));
}

// ----------------------------------------------------------- string field --

std::string StringField::AsString() const {
  // One zero byte beyond Size means the value is terminated whatever was stored, and c_str stops
  // at the first zero.
  std::string buffer(static_cast<size_t>(Size()) + 1, '\0');
  if (!GetData(buffer.data())) return "";
  return std::string(buffer.c_str());
}

void StringField::SetAsString(const std::string& value) {
  std::string buffer(static_cast<size_t>(Size()) + 1, '\0');
  // At most Size characters are copied and the rest stay zero, e.g. Size 3 and "abcdef" stores
  // "abc".
  std::memcpy(buffer.data(), value.data(), std::min(value.size(), static_cast<size_t>(Size())));
  SetData(buffer.data());
}

int32_t StringField::AsInteger() const { return StrToInt(AsString()); }
void StringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }
int64_t StringField::AsLargeint() const { return StrToInt64(AsString()); }
void StringField::SetAsLargeint(int64_t value) { SetAsString(IntToStr(value)); }
double StringField::AsFloat() const { return StrToFloat(AsString()); }
void StringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

bool StringField::AsBoolean() const {
  std::string s = AsString();
  // Only text starting with T, t, Y or y reads true; "" and "no" read false.
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

void StringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
DateTime StringField::AsDateTime() const { return StrToDate(AsString()); }
void StringField::SetAsDateTime(DateTime value) { SetAsString(DateToStr(value)); }

// ---------------------------------------------------------- integer fields --

IntegerField::IntegerField() : Field(ftInteger, 0) { SetAlignment(taRightJustify); }

int32_t IntegerField::AsInteger() const {
  int32_t v = 0;
  // A null value reads 0, as with every numeric field here.
  return GetData(&v) ? v : 0;
}

std::string IntegerField::AsString() const {
  int32_t v = 0;
  return GetData(&v) ? IntToStr(v) : "";
}

void IntegerField::SetAsString(const std::string& value) {
  // Blank text clears the field. Other text is parsed as 64-bit, so SetAsLargeint can range-check
  // it, e.g. "3000000000" raises a range error instead of wrapping.
  std::string t = Trim(value);
  if (t.empty()) Clear();
  else SetAsLargeint(StrToInt64(t));
}

void IntegerField::SetAsInteger(int32_t value) { SetData(&value); }
int64_t IntegerField::AsLargeint() const { return AsInteger(); }

void IntegerField::SetAsLargeint(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    RangeError(IntToStr(value));
  SetAsInteger(static_cast<int32_t>(value));
}

double IntegerField::AsFloat() const { return AsInteger(); }

void IntegerField::SetAsFloat(double value) {
  // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  if (!std::isfinite(value) || std::fabs(value) > 2147483647.0) RangeError(FloatToStr(value));
  SetAsInteger(static_cast<int32_t>(std::llround(value)));
}

LargeintField::LargeintField() : Field(ftLargeint, 0) { SetAlignment(taRightJustify); }

int64_t LargeintField::AsLargeint() const {
  int64_t v = 0;
  return GetData(&v) ? v : 0;
}

std::string LargeintField::AsString() const {
  int64_t v = 0;
  return GetData(&v) ? IntToStr(v) : "";
}

void LargeintField::SetAsString(const std::string& value) {
  // Blank text clears the field; other text goes through StrToInt64.
  std::string t = Trim(value);
  if (t.empty()) Clear();
  else SetAsLargeint(StrToInt64(t));
}

int32_t LargeintField::AsInteger() const {
  // E.g. a stored 3000000000 raises a range error rather than being cut to 32 bits.
  int64_t v = AsLargeint();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    RangeError(IntToStr(v));
  return static_cast<int32_t>(v);
}

void LargeintField::SetAsInteger(int32_t value) { SetAsLargeint(value); }
void LargeintField::SetAsLargeint(int64_t value) { SetData(&value); }
double LargeintField::AsFloat() const { return static_cast<double>(AsLargeint()); }

void LargeintField::SetAsFloat(double value) {
  // The bound stays below the int64 maximum (about 9.22e18), so llround cannot overflow.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) RangeError(FloatToStr(value));
  SetAsLargeint(std::llround(value));
}

// ------------------------------------------------------------- float field --

FloatField::FloatField() : Field(ftFloat, 0) { SetAlignment(taRightJustify); }

void FloatField::SetPrecision(int precision) {
  // Precision is clamped to 2..15, e.g. 20 becomes 15.
  if (precision < 2) precision = 2;
  if (precision > 15) precision = 15;
  if (precision == precision_) return;
  precision_ = precision;
  PropertyChanged(false);
}

double FloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

std::string FloatField::AsString() const {
  double v = 0;
  return GetData(&v) ? FloatToStr(v, precision_) : "";
}

void FloatField::SetAsString(const std::string& value) {
  std::string t = Trim(value);
  if (t.empty()) Clear();
  else SetAsFloat(StrToFloat(t));
}

void FloatField::SetAsFloat(double value) {
  // NaN and infinities are rejected, so a stored float is always finite.
  if (!std::isfinite(value)) RangeError(FloatToStr(value));
  SetData(&value);
}

int32_t FloatField::AsInteger() const {
  double v = AsFloat();
  // Out-of-range values raise an error instead of being cut; others are rounded like
  // IntegerField::SetAsFloat.
  if (std::fabs(v) > 2147483647.0) RangeError(FloatToStr(v));
  return static_cast<int32_t>(std::llround(v));
}

void FloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }

int64_t FloatField::AsLargeint() const {
  double v = AsFloat();
  if (std::fabs(v) >= 9.2e18) RangeError(FloatToStr(v));
  return std::llround(v);
}

void FloatField::SetAsLargeint(int64_t value) { SetAsFloat(static_cast<double>(value)); }

// ----------------------------------------------------------- boolean field --

bool BooleanField::AsBoolean() const {
  int16_t v = 0;
  // Any non-zero stored value reads as true.
  return GetData(&v) && v != 0;
}

std::string BooleanField::AsString() const {
  int16_t v = 0;
  if (!GetData(&v)) return "";
  return v ? TrueText : FalseText;
}

void BooleanField::SetAsString(const std::string& value) {
  std::string t = Trim(value);
  // Blank text clears the field, "t" sets true and "fa" sets false. Anything else raises
  // EConvertError quoting the untrimmed text.
  if (t.empty()) Clear();
  else if (LeadingPart(t, TrueText)) SetAsBoolean(true);
  else if (LeadingPart(t, FalseText)) SetAsBoolean(false);
  else throw EConvertError("'" + value + "' is not a valid boolean value for field '" + FieldName() + "'");
}

void BooleanField::SetAsBoolean(bool value) {
  int16_t v = value ? 1 : 0;
  SetData(&v);
}

// -------------------------------------------------------------- date field --

DateTime DateField::AsDateTime() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void DateField::SetAsDateTime(DateTime value) {
  // Day 0 stands for a blank date, so storing it clears the field.
  if (value == 0) Clear();
  else SetData(&value);
}

std::string DateField::GetText(bool) const {
  double v = 0;
  return GetData(&v) ? DateToStr(v) : "";
}

std::string DateField::AsString() const { return GetText(false); }

void DateField::SetAsString(const std::string& value) {
  // Whitespace-only text clears the field; other text goes to StrToDate untrimmed.
  if (Trim(value).empty()) Clear();
  else SetAsDateTime(StrToDate(value));
}

double DateField::AsFloat() const { return AsDateTime(); }
void DateField::SetAsFloat(double value) { SetAsDateTime(value); }

// -------------------------------------------------------------- memo field --

std::string MemoField::AsString() const {
  DataSet* ds = GetDataSet();
  // An unbound, inactive or null field gives "" without opening a stream.
  if (!ds || !ds->Active() || IsNull()) return "";
  auto stream = ds->CreateBlobStream(const_cast<MemoField&>(*this), bmRead);
  if (!stream) return "";
  std::string text;
  char chunk[4096];
  for (;;) {
    // The memo is read in 4 KB chunks until Read returns zero or less.
    int64_t n = stream->Read(chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

void MemoField::SetAsString(const std::string& value) {
  DataSet* ds = GetDataSet();
  if (!ds) throw EDatabaseError("Field '" + FieldName() + "' has no dataset");
  auto stream = ds->CreateBlobStream(*this, bmWrite);
  if (!stream) DatabaseError("Field '" + FieldName() + "' cannot be modified", ds);
  // An empty value writes no bytes to the stream it opened.
  if (!value.empty()) stream->Write(value.data(), static_cast<int64_t>(value.size()));
}

std::string MemoField::GetText(bool displayText) const {
  if (!displayText) return AsString();
  // The display text tells only whether the memo has a value, not what it holds.
  return IsNull() ? "(memo)" : "(MEMO)";
}

}  // namespace qv::db
