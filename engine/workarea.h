// Work areas and record navigation: the engine as an xBase interpreter.
//
// Tables open into numbered work areas (1..33); one is current and every
// record and field operation applies to it. Each open work area keeps the
// table's control block, the caller's typed copy of the current record (the
// record image) and the state of moves, locks, relations and WHILE ranges.
//
// Record image layout (packed, little-endian, no alignment):
//   deletion mark            1 byte (0/1)
//   C field of length n      n + 1 bytes: length byte n, then the characters
//   D field                  11 bytes: length byte, date text (8 or 10)
//   N/F with decimals > 0    8-byte double
//   N/F without decimals     4-byte signed integer; 8-byte signed integer
//                            when the field is wider than 9 digits
//   L field                  1 byte (0/1)
//   M field                  4-byte signed memo block number
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/dbf_file.h"
#include "engine/settings.h"

namespace qv {

struct ExprHandle;  // a compiled expression (expr/parser.h)

struct LockEntry {
  int32_t record = 0;
  uint16_t tag = 0xFFFF;
};

enum LockStateKind : uint8_t { lsNone = 0, lsAppend = 2, lsRecords = 3 };

struct WorkArea {
  DbfControlBlock table;
  int number = 0;                       // 1..35
  uint64_t serial = 0;                  // OpenSerialCounter at USE

  // The record image and the caller's choice of buffer.
  uint8_t* image = nullptr;
  uint16_t imageSize = 0;
  bool ownsImage = false;
  std::vector<uint8_t> ownImage;
  std::vector<uint16_t> imageOffsets;   // per field (index 0 = field 1)
  // The record as last read (file form, after read translation) and the
  // image as converted from it: a field whose image bytes are unchanged is
  // written back with its stored text, so values the image cannot hold
  // (19-digit integers, unusual number layouts) survive a rewrite of
  // another field.
  std::vector<char> readRecord;
  std::vector<uint8_t> readImage;
  // Per field, since the record was read: 1 the caller set it, 2 set it
  // blank. A set field is written even when its image reads as before
  // (a stored "*****" or blank set to 0), a blank one as spaces.
  std::vector<uint8_t> setFields;
  // The last conversion of each number, date and memo field by
  // ImageToBuffer, kept so that a field equal to the last one converted is
  // not converted again (appends of records that share values): its image
  // bytes and the stored text made from them, valid while the date
  // settings are those noted.
  std::vector<uint8_t> convImage;
  std::vector<char> convRecord;
  std::vector<uint8_t> convKnown;       // per field: 1 once converted
  uint32_t convDateStamp = 0;
  // The blank image (ClearRecord) as made under the date settings noted.
  std::vector<uint8_t> blankImage;
  uint32_t blankStamp = 0;

  std::function<bool()> filterFunc;
  ExprHandle* filterExpr = nullptr;
  std::function<void()> relation;
  std::string alias;
  std::function<bool()> whileFunc;
  ExprHandle* whileExpr = nullptr;

  uint8_t lockState = lsNone;
  uint16_t lockCount = 0;
  std::vector<LockEntry> lockList;      // newest first
  bool exclusive = false;
  std::vector<uint8_t> swapImage;
};

// The current work area, or nullptr when it is empty (no error recorded).
WorkArea* CurrentWorkArea();
// The work area numbered `area` (1..35), or nullptr when it is empty or
// there is no such area.
WorkArea* WorkAreaAt(int area);
// The in-use check: the current work area, or nullptr after recording 215
// with "No database in use [" + operation + "]  WorkArea = " + number.
WorkArea* InUse(const char* operation);

void Select(int area);
void USE(const std::string& command, void* image = nullptr, uint16_t imageSize = 0);
void UseWithHooks(const std::string& command, void* image, uint16_t imageSize, RecordHook readHook,
                  RecordHook writeHook);
void CloseArea();
void CloseAllAreas();
void GoTop();
void GoBottom();
void GO(int32_t n);
// Record-number moves below GO: unlike GO they neither refresh the record
// count, take the read semaphore nor put the index positions on the record,
// and a number beyond the last record leaves the area at its end with a
// blank image instead of an error. Dbf4RawGo only reads the record; GoRaw
// then moves the related work areas along (RunRelation), as GO does.
void Dbf4RawGo(int32_t n);
void GoRaw(int32_t n);
void SKIP(int32_t n = 1);
bool dEOF();
bool dBOF();
int32_t RecCount();
int32_t RecNo();
uint16_t RecSize();
std::string AliasName();
std::string TableFileName();
bool IsVisible();
bool IsExclusive();
int ReopenTable(bool exclusive);

// Refreshes the record count from the file size unless the area is exclusive.
void RefreshCount(WorkArea& wa);

}  // namespace qv
