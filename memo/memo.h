// Memo files (.dbt): the texts of a table's memo fields, kept beside the
// table in blocks.
//
// File layout (all integers little-endian):
//   block 0       header: next free block (0), dBASE IV: table name (8),
//                 258 (18), block size (20); abandoned blocks counter (32)
//   plain memo    text from the block start up to an end mark 0x1A (this
//                 engine writes two, as other dBASE III programs expect),
//                 rest of the last block zero
//   headed memo   0xFFFF, 8, total length (text + 8), then the text as is
//   free run      (dBASE IV) next free run (32 bits), length in blocks (32)
// A memo field holds the memo's first block as 10 right-aligned digits;
// blanks or 0 mean no memo, a negative number is read as its magnitude.
//
// Every operation works on the memo file of the current work area unless it
// names another; failures are recorded with SetError and answer a neutral
// value (false, 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "memo/memo_types.h"

namespace qv {

struct WorkArea;

// Fills the engine's memo slots (MemoSlots) with this unit's operations.
void InitMemoUnit();

// ------------------------------------------------------- opening, closing --
// Opens the memo file beside the table (any extension of the name is
// replaced by DBT); USE calls it through the memo slots.
bool OpenMemoFile(const std::string& tableFileName);
void CloseMemoFile();
// Creates an empty memo file beside the table: of the dBASE IV kind when
// the current work area's memo file is (or, without one, when MemoVersion
// is 0x8B), else of the dBASE III kind. An existing file is replaced.
bool CreateMemoFile(const std::string& tableFileName);
// Creates an empty memo file of the given kind at an exact path.
bool CreateMemoFileAs(const std::string& memoFileName, MemoKind kind, uint32_t blockSize = Dbase3BlockSize);

// ------------------------------------------------------- reading, writing --
// Reads a memo into the line buffer (MemoLines); true on success.
bool GetMemo(int32_t reference);
// Writes the line buffer as the memo replacing `reference` and answers the
// new reference (0 when the buffer holds no text). Empties the buffer. On a
// failure the error is recorded and the old reference is answered.
int32_t EditMemo(int32_t reference);
// Writes a new memo holding the text (at the end of the file, or in a free
// run of a dBASE IV file); 0 (nothing written) for a text that is empty
// once trailing blanks are removed.
int32_t WriteMemoText(const std::string& text);
// Writes the text as the memo replacing `reference` (releasing or counting
// the old one) and answers the new reference, 0 for an all-blank text. On a
// failure the error is recorded and the old reference is answered.
int32_t ReplaceMemoText(int32_t reference, const std::string& text);
// Reads a whole memo as text (in the engine's ANSI form), at most `limit`
// bytes of it.
bool ReadMemoText(int32_t reference, std::string& text, size_t limit = SIZE_MAX);
bool ReadMemoTextOf(int area, int32_t reference, std::string& text, size_t limit = SIZE_MAX);
// Reads a memo line by line (lines without their line ends).
bool ReadMemoLines(int32_t reference, MemoLineProc proc, void* context);
// The start of a memo of a work area in the file's form (up to `limit`
// bytes), read without reporting anything and without moving the record:
// for a display that shows what it can. False when the area has no memo
// file or the memo cannot be read.
bool PeekMemoData(int area, int32_t reference, std::string& data, size_t limit);
// Texts of the file's form <-> the engine's ANSI form, by the table's hooks
// and code page.
void MemoToAnsi(const WorkArea& wa, std::string& text);
void MemoToFile(const WorkArea& wa, std::string& text);
// Copies a memo from the memo file of another work area into the current
// one; answers the new reference.
int32_t AppendFromCopyTo(int sourceArea, int32_t reference);
// Rewrites the memo file with only the memos that records refer to. The
// table must be open exclusively (or SharedMode off).
bool PackMemoFile();

// ------------------------------------------------ memos as text files --
// A text file bound to a memo (AssignMemo). Reset reads the memo line by
// line, Rewrite starts an empty memo, Append continues after its last line;
// Close after writing stores the memo and puts the new reference into the
// bound reference variable. Each operation answers a text-file status:
// 0, 100 read failed, 101 buffer full or write failed, 102 not assigned,
// 104 not open for the operation, 8 no memory.
class MemoText {
 public:
  MemoText() = default;
  MemoText(const MemoText&) = delete;
  MemoText& operator=(const MemoText&) = delete;

  int Reset();
  int Rewrite();
  int Append();
  // Reads the next line without its line end; false at the end (status 0)
  // or on an error.
  bool ReadLn(std::string& line);
  // Reads characters as the stream holds them: each line followed by its
  // line end (CR LF, or 0x8D LF for a soft line end; none after a last line
  // without one).
  size_t Read(char* buffer, size_t count);
  bool Eof() const;
  // Writing: CR, 0x8D and LF are line ends (CR LF and 0x8D LF count once);
  // each closes a line of the memo with its kind.
  int Write(const std::string& text);
  int WriteLn(const std::string& text);
  int Close();
  int Status() const { return status_; }
  bool IsOpen() const { return mode_ != Mode::Closed; }

 private:
  friend void AssignMemo(MemoText& file, int32_t& reference);
  enum class Mode { Closed, Input, Output };
  bool Fill();
  bool Put(char c);
  bool CloseLine(uint8_t end);

  int area_ = 0;
  int32_t* reference_ = nullptr;
  int32_t oldReference_ = 0;  // the memo a write replaces
  Mode mode_ = Mode::Closed;
  int status_ = 0;
  std::vector<MemoLine> lines_;
  // Reading: the next line, and the current one with its line end, of
  // which pendingText_ characters are text.
  size_t nextLine_ = 0;
  std::string pending_;
  size_t pendingText_ = 0;
  size_t pendingPos_ = 0;
  // Writing: the line being collected; a line feed after CR or 0x8D is
  // part of that line end.
  std::string current_;
  bool skipLineFeed_ = false;
};

// Binds a text file to a memo of the current work area; `reference` is read
// when the file opens and receives the new reference when it closes.
void AssignMemo(MemoText& file, int32_t& reference);

// --------------------------------------------- line buffer conversions --
// Splits memo text in the file's form into lines of a line buffer
// (translated to ANSI for the work area when one is given), applying the
// line limit, word wrap and capacity. A line longer than the limit goes on
// in the next line, so no text is lost. Answers false when the capacity cut
// the text.
bool SplitMemoText(const std::string& raw, const WorkArea* wa, std::vector<MemoLine>& lines);
// Joins lines into memo text in the file's form: each line, then CR LF for
// a hard line end or 0x8D LF for a soft one.
std::string JoinMemoLines(const std::vector<MemoLine>& lines, const WorkArea* wa);

}  // namespace qv
