// The table description the dataset layer works from: the field descriptors
// of an open table over its record image (TDbfFieldProps), and the stored
// property lines of a table component (DbfFields, IndexList).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbf_file.h"

namespace qv {

struct TDbfFieldDesc {
  std::string name;
  char type = 'C';
  uint16_t length = 0;
  uint16_t decimals = 0;
  uint16_t offset = 0;  // in the record image; 0 is the deletion mark
};

// The fields of the current work area's table. Live props point at the work
// area's own record image; others keep a private copy of it, taken now.
class TDbfFieldProps {
 public:
  explicit TDbfFieldProps(bool live);
  TDbfFieldProps(const TDbfFieldProps&) = delete;
  TDbfFieldProps& operator=(const TDbfFieldProps&) = delete;

  int Count() const { return static_cast<int>(fields_.size()); }
  // Field i counts from 1.
  const TDbfFieldDesc& Field(int i) const { return fields_[static_cast<size_t>(i - 1)]; }
  const std::string& Name(int i) const { return Field(i).name; }
  char Type(int i) const { return Field(i).type; }
  uint16_t Length(int i) const { return Field(i).length; }
  uint16_t Decimals(int i) const { return Field(i).decimals; }
  // An N/F field without decimals wider than 9 digits: a 64-bit slot.
  bool WideInteger(int i) const;
  // The image itself for 0 (the deletion mark), else field i's value.
  uint8_t* Address(int i) const { return i == 0 ? image_ : image_ + Field(i).offset; }
  // The field of that name (letter case ignored), 0 when there is none.
  int IndexOf(const std::string& name) const;
  bool OwnsCopy() const { return !copy_.empty(); }

 private:
  uint8_t* image_ = nullptr;
  std::vector<uint8_t> copy_;
  std::vector<TDbfFieldDesc> fields_;
};

// One line of DbfFields: "ccode, C, 7, 0".
struct TDbfFieldLine {
  std::string name;  // at most 10 characters
  char type = ' ';
  int length = 0;
  int decimals = 0;
};
// False when the line does not have exactly three commas. Lengths that are
// no whole numbers read as -1 (and are refused by the check).
bool ParseDbfFieldLine(const std::string& line, TDbfFieldLine& out);
// The creation rules: a known type; N and F at most 19 wide, at most 15
// decimals and, with decimals, at least decimals + 2 wide; C below 255.
bool DbfFieldLineValid(const TDbfFieldLine& f);
// The line a table field is written back as: "ccode, C, 7, 0".
std::string DbfFieldLineText(const TDbfFieldDesc& f);

// One line of IndexList: "1,mastcomb.ndx,CCODE".
struct TIndexLine {
  int order = 0;
  std::string fileName;
  std::string expression;  // at most 100 characters
};
TIndexLine ParseIndexLine(const std::string& line);

// Blanks (characters below 33) off both ends.
std::string TrimBlanks(const std::string& s);

}  // namespace qv
