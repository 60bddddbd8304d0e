// The dataset framework's fields: Field and its descendants for each kind of value (the
// framework as a whole: dataset/db.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataset/db_types.h"

namespace qv::db {

// ----------------------------------------------------------------- field --
// One field of a dataset. Its value lives in the dataset's active record buffer (or the buffer
// whose calculated fields are being computed) and is read and written in the field's native
// form through DataSet::GetFieldData / SetFieldData:
//   ftString: Size + 1 bytes, zero-terminated; ftInteger: int32_t; ftLargeint: int64_t;
//   ftFloat: double; ftBoolean: int16_t (non-zero = true); ftDate: double day number (0 = blank);
//   ftMemo: none (read and written through blob streams).
class Field {
 public:
  Field(FieldType dataType, int size);
  virtual ~Field();
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  DataSet* GetDataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name) { fieldName_ = name; }
  // The title of the field: DisplayLabel when set, else FieldName.
  std::string DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(const std::string& label);
  FieldType DataType() const { return dataType_; }
  FieldKind GetFieldKind() const { return fieldKind_; }
  void SetFieldKind(FieldKind kind) { fieldKind_ = kind; }
  // The descendant's field number (from 1); -1 for a calculated field; 0 before binding.
  int FieldNo() const { return fieldNo_; }
  // Characters of a string field; 0 for the others.
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  // Bytes of the native value (see above).
  virtual int DataSize() const;
  // The position of the field in its dataset's field list; setting it moves the field.
  int Index() const;
  void SetIndex(int index);
  // Where a calculated field's value lies in the calculated-field area (set when bound).
  int Offset() const { return offset_; }

  int DisplayWidth() const { return displayWidth_ >= 0 ? displayWidth_ : DefaultDisplayWidth(); }
  void SetDisplayWidth(int width);
  Alignment GetAlignment() const { return alignment_; }
  void SetAlignment(Alignment alignment);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  // A text picture for editors ("99/99/99;1; "); kept for the controls.
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& mask) { editMask_ = mask; }
  // True when a control may change the value: not read-only, a data field, and the dataset can be
  // modified.
  virtual bool CanModify() const;

  // Values. Reading a null field gives "", 0, 0.0, false, 0 (blank date). Writing needs the
  // dataset in edit or insert state (calculated fields: while their values are computed);
  // a text that is no value of the field's kind raises EConvertError; a value the field cannot
  // hold raises EDatabaseError.
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual int64_t AsLargeint() const;
  virtual void SetAsLargeint(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual DateTime AsDateTime() const;
  virtual void SetAsDateTime(DateTime value);
  virtual bool IsNull() const;
  void Clear();

  // The text a control shows (DisplayText) and edits (Text); setting Text goes through SetText.
  std::string DisplayText() const { return GetText(true); }
  std::string Text() const { return GetText(false); }
  void SetTextValue(const std::string& text) { SetText(text); }

  // Raw access to the native value (see above): false when the field has no value. A null
  // buffer only asks whether there is a value.
  bool GetData(void* buffer) const;
  // A null buffer clears the value.
  void SetData(const void* buffer);

  // Asks the control that shows this field to take the focus.
  void FocusControl();

  // Fired after the field's value changed.
  std::function<void(Field&)> OnChange;

 protected:
  virtual std::string GetText(bool displayText) const;
  virtual void SetText(const std::string& text);
  virtual int DefaultDisplayWidth() const { return 10; }
  // A display property changed: layout when the grid's columns depend on it.
  void PropertyChanged(bool layoutAffected);
  [[noreturn]] void ConvertError(const std::string& what) const;
  [[noreturn]] void RangeError(const std::string& value) const;

 private:
  friend class DataSet;
  DataSet* dataSet_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  std::string editMask_;
  FieldType dataType_;
  FieldKind fieldKind_ = fkData;
  int size_;
  int fieldNo_ = 0;
  int offset_ = 0;
  int displayWidth_ = -1;
  Alignment alignment_ = taLeftJustify;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
};

class StringField : public Field {
 public:
  explicit StringField(int size = 20) : Field(ftString, size) {}
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;  // cut to Size characters
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeint() const override;
  void SetAsLargeint(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  DateTime AsDateTime() const override;
  void SetAsDateTime(DateTime value) override;

 protected:
  int DefaultDisplayWidth() const override { return Size(); }
};

// Integer fields (32 and 64 bits) are right-aligned by default.
class IntegerField : public Field {
 public:
  IntegerField();
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeint() const override;
  void SetAsLargeint(int64_t value) override;  // range-checked
  double AsFloat() const override;
  void SetAsFloat(double value) override;      // rounded, range-checked

 protected:
  int DefaultDisplayWidth() const override { return 11; }
};

class LargeintField : public Field {
 public:
  LargeintField();
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;  // range-checked
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeint() const override;
  void SetAsLargeint(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;

 protected:
  int DefaultDisplayWidth() const override { return 15; }
};

class FloatField : public Field {
 public:
  FloatField();
  // Significant digits of the text (15 by default).
  int Precision() const { return precision_; }
  void SetPrecision(int precision);
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  int64_t AsLargeint() const override;
  void SetAsLargeint(int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;

 private:
  int precision_ = 15;
};

// Text "True" / "False"; set from any non-empty leading part of either, ignoring case ("t", "F").
class BooleanField : public Field {
 public:
  BooleanField() : Field(ftBoolean, 0) {}
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;

 protected:
  int DefaultDisplayWidth() const override { return 5; }
};

// A date: a day number, null when blank; text in the system short date format.
class DateField : public Field {
 public:
  DateField() : Field(ftDate, 0) {}
  std::string AsString() const override;           // GetText(false)
  void SetAsString(const std::string& value) override;  // StrToDate; "" clears
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  DateTime AsDateTime() const override;
  void SetAsDateTime(DateTime value) override;

 protected:
  std::string GetText(bool displayText) const override;
  int DefaultDisplayWidth() const override { return 10; }
};

// Text kept outside the record buffer, read and written through the dataset's blob streams.
class MemoField : public Field {
 public:
  MemoField() : Field(ftMemo, 0) {}
  int DataSize() const override { return 0; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  // "(MEMO)" with a value, "(memo)" without; the edit text is the memo itself.
  std::string GetText(bool displayText) const override;
};

}  // namespace qv::db
