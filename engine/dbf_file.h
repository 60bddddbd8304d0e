// dBASE table files (.dbf): layout, and the low-level routines that create,
// open, read, write and close one table through its control block.
//
// dBASE III form: a 32-byte prolog (version, last update YY MM DD, record
// count, header length, record length), 32-byte field descriptors, 0x0D,
// then the records (deletion flag + fields in text form) and a final 0x1A.
// The dBASE II form (version byte 2) is read and written back in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace qv {

// A field of the table as the engine keeps it.
struct FieldDescriptor {
  std::string name;   // at most 10 characters
  char type = 'C';    // C D F L M N
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint16_t offset = 0;  // in the record; 0 is the deletion flag
};

// A field definition given to CreateDBF.
struct FieldDef {
  std::string name;
  char type = 'C';
  uint8_t length = 0;
  uint8_t decimals = 0;
};

// Optional translation of a record's data bytes on write and on read.
using RecordHook = void (*)(char* data, size_t length);

enum DbfState : uint8_t { dsClosed = 0, dsOpen = 1, dsRewritten = 2, dsAppended = 3 };

struct DbfControlBlock {
  std::string fileName;              // full path, extension included
  uint8_t header[32] = {};           // the prolog as last read or written
  bool hasMemo = false;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t fieldCount = 0;
  std::vector<FieldDescriptor> fields;
  uint8_t state = dsClosed;
  std::string lastUpdate;            // "MM/DD/YY"
  std::vector<char> recordBuffer;    // the current record in file form
  int32_t recordCount = 0;
  int32_t currentRecord = 0;
  bool atEnd = false;
  bool atBeginning = false;
  int openMode = 0;
  // The code page of the record text. A table whose header carries a code
  // page mark (byte 29) is read and written in the page the mark names;
  // one without a mark in code page 850 when oemText is set (the default
  // its opener asks for), else in Windows-1252. OpenDbf settles `page`.
  bool oemText = true;
  const platform::CodePage* page = nullptr;
  uint8_t codePageMark = 0;          // byte 29 as read or written
  // The mark names a page that cannot be served: text reads in the default
  // page and records with text fields are not written.
  bool pageUnserved = false;
  RecordHook writeHook = nullptr;
  RecordHook readHook = nullptr;
  platform::FileHandle file = platform::InvalidHandle;
  bool dBase2 = false;               // read in the dBASE II form
  // Other programs may append to the file: the header count and the end
  // byte are then written under the append lock, from the file's size.
  bool shared = false;
  // This handle holds the append lock already (taken by its work area).
  bool appendLocked = false;
  // Under that lock the count was taken from the file's size since the lock
  // was taken: no other program appends while it is held, so the count
  // stays the truth as long as this program's own appends succeed.
  bool countKnown = false;
  // A write to the file failed since it was opened: the close counts the
  // whole records in the file.
  bool writeFailed = false;

  bool isOpen() const { return file != platform::InvalidHandle; }
};

// Opens the table named in cb.fileName with the current file mode
// (CurrentFileMode) and reads its header. Errors leave the block closed.
void OpenDbf(DbfControlBlock& cb);
// Creates a new empty table; a table with memo fields also gets its memo
// file's first header. A bad definition creates nothing. The header carries
// the code page mark of the page AnsiTables gives (0x02 for code page 850,
// 0x03 for Windows-1252).
void CreateDBF(DbfControlBlock& cb, const std::string& fileName, int fieldCount, const FieldDef* defs);
inline void CreateDBF(DbfControlBlock& cb, const std::string& fileName, const std::vector<FieldDef>& defs) {
  CreateDBF(cb, fileName, static_cast<int>(defs.size()), defs.data());
}
// Reads record r into the record buffer; true on success.
// A record (deletion flag first) read from the file into the engine's form:
// the table's read hook, then code page 850 to ANSI for a table that stores
// OEM text; RecordToFileForm is the reverse, before a write.
void RecordToEngineForm(const DbfControlBlock& cb, char* record);
void RecordToFileForm(const DbfControlBlock& cb, char* record);
bool GetDbfRecord(DbfControlBlock& cb, int32_t r);
// Writes the record buffer as record r; a number beyond the count appends.
bool PutDbfRecord(DbfControlBlock& cb, int32_t r);
bool AppendDbfRecord(DbfControlBlock& cb);
// Writes only the deletion flag (byte 0 of the buffer) of record r.
bool WriteDeletionFlag(DbfControlBlock& cb, int32_t r);
void WriteHeaderDate(DbfControlBlock& cb);
void FlushHeader(DbfControlBlock& cb);
// After appends: the header's date and record count and the end byte, as
// FlushHeader writes them but without forcing them to disk.
void UpdateHeader(DbfControlBlock& cb);
// Takes back the last record (just appended, its index upkeep failed): the
// file ends before it again. Should the file refuse to shrink, the record
// is marked deleted instead. False when neither could be done.
bool RemoveLastRecord(DbfControlBlock& cb);
void CloseDbf(DbfControlBlock& cb);
// Forces a file's buffers to disk; records a failure.
void FlushFile(platform::FileHandle h);

// Offset of record r in the file.
inline uint64_t RecordOffset(const DbfControlBlock& cb, int32_t r) {
  return static_cast<uint64_t>(cb.headerLength) + static_cast<uint64_t>(r - 1) * cb.recordLength;
}
// The record count that the file's size gives (records appended by others).
int32_t CountFromSize(const DbfControlBlock& cb);

// The code page the table's text is stored in (see DbfControlBlock::page).
inline const platform::CodePage& TextPage(const DbfControlBlock& cb) {
  return cb.page ? *cb.page : cb.oemText ? platform::OemPage() : platform::AnsiPage();
}
// The mark a new table of the default page carries.
inline uint8_t DefaultMark(bool oemText) { return oemText ? platform::MarkOem850 : platform::MarkAnsi1252; }

// Whether the table has C or M fields; the refusal text for a table whose
// code page mark cannot be served; a mark as "0x02".
bool HasTextFields(const DbfControlBlock& cb);
std::string UnservedPageMessage(const DbfControlBlock& cb);
std::string CodePageMarkText(uint8_t mark);

// True for the type letters a table may hold.
bool ValidFieldType(char t);

}  // namespace qv
