// The dataset framework's names that its parts share: the exceptions, the enumerations, bookmarks,
// blob streams and field definitions (the framework as a whole: dataset/db.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/db_settings.h"

namespace qv::db {

class DataSet;
class DataSource;
class DataLink;
class Field;

// ------------------------------------------------------------ exceptions --
// An error of the dataset layer ("Dataset not in edit or insert mode", "Field 'X' not found").
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A silent exception: ends the operation without any message (an error handler that asks to
// abort raises it). The application's exception handler shows nothing for it.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

[[noreturn]] void DatabaseError(const std::string& text);
// The text with the component name first ("customer: Field 'X' not found") when the name is set.
[[noreturn]] void DatabaseError(const std::string& text, const DataSet* dataSet);

// Shows an exception that must not travel further (from an event handler) through the
// application's exception handler; EAbort is dropped silently. Call it inside a catch block.
void ShowCurrentException();

// ----------------------------------------------------------------- enums --
enum DataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields };

enum FieldType : uint8_t {
  ftUnknown,
  ftString,    // single-byte text of at most Size characters
  ftInteger,   // 32-bit signed
  ftLargeint,  // 64-bit signed
  ftFloat,     // 8-byte float
  ftBoolean,   // 2 bytes, non-zero is true
  ftDate,      // DateTime: a day number, 0 = blank
  ftMemo,      // text through a blob stream
};

enum FieldKind : uint8_t { fkData, fkCalculated };

enum Alignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Which record a descendant's GetRecord fetches, and what it answers.
enum GetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum GetResult : uint8_t { grOK, grBOF, grEOF, grError };

// The marker of a record buffer: a fetched record, the crack before the first or after the last
// record (a buffer being appended), or a record being inserted.
enum BookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum DataEventKind : uint8_t {
  deFieldChange,      // info: the Field*
  deRecordChange,     // the active record's values changed (info: nullptr)
  deDataSetChange,    // the window's records changed
  deDataSetScroll,    // the window moved; info: the change of a record's buffer index
  deLayoutChange,     // fields or their display properties changed
  deUpdateRecord,     // controls write their pending edits into the fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // controls finish their edits before the dataset leaves an edit
  deFocusControl,     // info: Field** of the field whose control should take the focus
};

// Resync modes (flags).
enum ResyncMode : unsigned { rmExact = 1, rmCenter = 2 };

// What an error handler of post, edit or delete decides.
enum DataAction : uint8_t { daFail, daAbort, daRetry };

// Locate options (flags).
enum LocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };

enum BlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum SeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A bookmark: the bytes a descendant stores for a record (BookmarkSize of them); empty = none.
using Bookmark = std::string;
// A record number as a bookmark and back (0 for a bookmark that holds none).
Bookmark RecordNumberBookmark(int32_t recordNumber);
int32_t BookmarkRecordNumber(const Bookmark& bookmark);

// ----------------------------------------------------------- blob stream --
// A stream over a blob (memo) field's data, made by DataSet::CreateBlobStream.
class BlobStream {
 public:
  virtual ~BlobStream() = default;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
};

// ----------------------------------------------------------- field defs --
struct FieldDef {
  std::string name;
  FieldType dataType = ftUnknown;
  int size = 0;  // characters for ftString, else 0
  bool required = false;
  int fieldNo = 0;  // the descendant's own field number (from 1)
};

class FieldDefs {
 public:
  void Clear() { defs_.clear(); }
  FieldDef& Add(const std::string& name, FieldType dataType, int size, bool required,
                int fieldNo);
  int Count() const { return static_cast<int>(defs_.size()); }
  const FieldDef& operator[](int i) const { return defs_.at(i); }
  FieldDef& operator[](int i) { return defs_.at(i); }
  // The index of a definition by name (case-insensitive), -1 when absent.
  int IndexOf(const std::string& name) const;

 private:
  std::vector<FieldDef> defs_;
};

}  // namespace qv::db
