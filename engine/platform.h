// The platform layer: the only place that knows which system the engine runs
// on (platform_linux.cpp or platform_windows.cpp, chosen by the build).
//
// On Linux, files are POSIX descriptors with the engine's open modes emulated
// on top: sharing is kept with open-file-description locks on sentinel bytes
// far beyond any data, so two handles exclude each other even inside one
// process. On Windows they are the system's own file handles, sharing modes
// and LockFile regions. Every routine answers 0 or one of the engine's error
// codes (2 file not found, 5 access denied, 32 sharing violation, 33 lock
// violation, ...), the same on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {

using FileHandle = int;  // on Windows a number standing for a system handle
constexpr FileHandle InvalidHandle = -1;

// Open-mode bits, as the engine numbers them.
constexpr int ModeRead = 0x00;
constexpr int ModeWrite = 0x01;
constexpr int ModeReadWrite = 0x02;
constexpr int ShareCompat = 0x00;      // treated as deny none
constexpr int ShareExclusive = 0x10;   // deny read and write
constexpr int ShareDenyWrite = 0x20;
constexpr int ShareDenyRead = 0x30;
constexpr int ShareDenyNone = 0x40;

// Maps an errno value to the engine's code.
int MapErrno(int err);

// Name resolution: the exact name when it exists, else the unique entry of
// its directory that matches without regard to case (directories too), else
// the name unchanged.
std::string ResolvePath(const std::string& path);
// Full absolute path ("." and ".." folded, the name resolved as above).
std::string ExpandPath(const std::string& path);
bool FileExists(const std::string& path);
bool SameFile(const std::string& a, const std::string& b);  // device and inode

// Opens an existing file in an engine open mode.
int OpenFile(const std::string& path, int mode, FileHandle& h);
// Creates (or empties) a file for read/write with the given sharing; an
// existing file that another handle holds is refused with 32.
int CreateFile(const std::string& path, int share, FileHandle& h);
// Creates a file only when it does not exist (80 when it does).
int CreateNewFile(const std::string& path, int share, FileHandle& h);
int CloseFile(FileHandle& h);

// Positioned transfers; `done` receives the bytes moved. A short read is not
// an error here (callers decide); a short write is reported as 101 when the
// system gave no reason.
int ReadAt(FileHandle h, uint64_t offset, void* buf, size_t n, size_t& done);
int WriteAt(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t& done);
int FileSize(FileHandle h, uint64_t& size);
int Truncate(FileHandle h, uint64_t size);
int Flush(FileHandle h);
bool HandleWritable(FileHandle h);
// Lets writes into bytes the file already holds go through a shared mapping
// of it instead of a system call each; writes that grow the file, and reads,
// stay as they are. What is written is in the system's file cache at once,
// as after WriteAt, and seen by every reader of the file. Only for a file
// that no other program resizes while the handle is open (an index of a
// table held exclusively). Does nothing where no mapping is to be had (a
// file system other than a local one known to be safe for it).
void MapWrites(FileHandle h);

// Exclusive byte-range locks (offsets beyond 2^31 allowed). A region held by
// another handle gives 33.
int LockRegion(FileHandle h, uint64_t offset, uint64_t length);
int UnlockRegion(FileHandle h, uint64_t offset, uint64_t length);
// 0 when no other handle holds a lock over the region, else 33. Reads that
// must respect another program's lock test the region first.
int TestRegion(FileHandle h, uint64_t offset, uint64_t length);
// Reads like ReadAt, but gives 33 when another handle locks the region.
int ReadAtChecked(FileHandle h, uint64_t offset, void* buf, size_t n, size_t& done);

// Deletes a file; refused with 32 while another handle holds it open.
int DeleteFile(const std::string& path);
// True when some handle (this process or another) holds the file open.
bool FileInUse(const std::string& path);
int RenameFile(const std::string& from, const std::string& to);
// Makes a folder and the folders above it that are missing (0 when it is
// there afterwards).
int MakeFolder(const std::string& path);

// The entries of a directory in the order the system gives them, "." and
// ".." left out; 0 or the engine's code when it cannot be read.
struct DirEntry {
  std::string name;
  bool directory = false;
};
int ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries);

// Creates an empty uniquely named file "QVP..." in $TMPDIR (else /tmp).
int TempFileName(std::string& path);
// Creates and opens (for sole use) a new uniquely named file "QVP..." in
// the folder of `beside`, so that it can be renamed over that file later.
int CreateTempFileBeside(const std::string& beside, std::string& path, FileHandle& h);
// Free space of the file system holding the path, in KiB; -1 when unknown.
int64_t DiskFreeKB(const std::string& path);

// ------------------------------------------------------ fault injection --
// For tests: makes the file operations fail on purpose. Once armed, the
// n-th operation of the kind (counted from the arming, from 1) fails with
// the errno value given, mapped like a real one; `sticky` makes every later
// one of the kind fail as well. A size limit makes a write that would grow
// a file beyond it move what fits and then fail with EFBIG, as a file
// system with a file size limit does. Unarmed, an operation pays one test of a flag.
enum class FaultOp { Write, Read, Lock, Resize };
void ArmFault(FaultOp op, long nth, int err, bool sticky = false);
void SetFileSizeLimit(uint64_t bytes);  // 0: none
void DisarmFaults();
// True when an armed fault has failed an operation since the arming.
bool FaultFired();

// For tests: the whole content of a file read or replaced, also of one this
// process holds for sole use (through its own handle, where Windows refuses
// a second one).
int ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
int WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The process: writes a text to standard error, and ends the program.
void WriteStandardError(const std::string& text);
[[noreturn]] void ExitProcess(int status);
// A command-line program's arguments in UTF-8, the program's name first (on
// Windows from the system's wide command line, whatever its ANSI page), and
// standard streams that pass bytes unchanged (no CR LF translation; UTF-8 on
// a Windows console).
std::vector<std::string> ProgramArguments(int argc, char** argv);
void BinaryStandardStreams();
bool StandardErrorIsTerminal();

// Time.
uint32_t Ticks();  // 18.2 ticks a second, from a monotonic clock
void LocalDate(int& year, int& month, int& day, int& dayOfWeek);  // dow 0 = Sunday
void SleepMs(int ms);

// The user's language as primary and sub language, Windows numbering
// (7 German, 9 English (sub 1 US), 10 Spanish, 12 French (sub 3 Canada),
// 16 Italian, 25 Russian), from LC_ALL, LC_MESSAGES or LANG.
void StartupLanguage(int& primary, int& sub);

// ------------------------------------------------------------ text --
// Code page 850 (OEM) and Windows-1252 (ANSI), with fixed case tables.
uint8_t AnsiToOemChar(uint8_t c);
uint8_t OemToAnsiChar(uint8_t c);
void AnsiToOemBuf(char* p, size_t n);
void OemToAnsiBuf(char* p, size_t n);
std::string AnsiToOem(const std::string& s);
std::string OemToAnsi(const std::string& s);
// Windows-1252 case mapping and letter test (never the C locale).
uint8_t UpperChar(uint8_t c);
uint8_t LowerChar(uint8_t c);
bool IsAlphaChar(uint8_t c);
std::string UpperStr(std::string s);
std::string LowerStr(std::string s);

// UTF-8 at the edges (command line, window). Conversion into a single-byte
// code page answers false when a character has no place in it.
std::string AnsiToUtf8(const std::string& s);
std::string OemToUtf8(const std::string& s);
bool Utf8ToAnsi(const std::string& s, std::string& out);
bool Utf8ToOem(const std::string& s, std::string& out);

// ------------------------------------------------------- code pages --
// A table's code page mark (header byte 29, the language driver mark of
// dBASE IV, FoxPro and the programs that follow them) names the single-byte
// page its text is stored in. The engine works in Windows-1252 whatever the
// page: a CodePage carries the byte maps between the stored page and the
// engine's form, and the page's characters for the UTF-8 edges.
//
// Code page 850 and Windows-1252 are our own fixed tables (850 keeps its
// best-fit conversion). Any other page comes from the system (see
// SystemCodePage) and is mapped one to one: each stored byte whose character
// Windows-1252 holds becomes that character, the others take the positions
// Windows-1252 has left over, so that no byte is ever changed by a read and
// a write back, and the edges show each byte as the page's own character.
struct CodePage {
  uint16_t number = 1252;           // 850, 1252, 437, 852, ...
  bool translated = false;          // the stored bytes differ from the engine's form
  uint8_t toAnsi[256] = {};         // stored byte -> engine byte
  uint8_t fromAnsi[256] = {};       // engine byte -> stored byte
  char16_t chars[256] = {};         // stored byte -> character (0xFFFD: none)
  bool ownTable = false;            // 850 or 1252: the fixed tables above

  void ToAnsi(char* p, size_t n) const;
  void FromAnsi(char* p, size_t n) const;
  std::string ToAnsi(const std::string& s) const;
  std::string FromAnsi(const std::string& s) const;
};

// The page a mark names (0 for 0x00, no mark; 0 also for a mark no table
// names), and the mark for our own two pages.
uint16_t CodePageOfMark(uint8_t mark);
constexpr uint8_t MarkOem850 = 0x02;
constexpr uint8_t MarkAnsi1252 = 0x03;
// The page for a stored page number; nullptr when it cannot be served (a
// page of several bytes a character, or one the system does not know).
const CodePage* CodePageFor(uint16_t number);
inline const CodePage& OemPage() { return *CodePageFor(850); }
inline const CodePage& AnsiPage() { return *CodePageFor(1252); }

// Engine text (Windows-1252 form) of a table stored in `page` as UTF-8, and
// back; false when a character has no place in the page.
std::string PageTextToUtf8(const CodePage& page, const std::string& ansi);
bool Utf8ToPageText(const CodePage& page, const std::string& utf8, std::string& ansi);

// The system's table of a single-byte code page: the character of each byte
// (0xFFFD where the page has none). False when the system has no such page
// or it is not a single-byte one. The one routine here that differs by
// operating system (engine/platform_iconv.cpp on Linux).
bool SystemCodePage(uint16_t number, char16_t (&chars)[256]);

}  // namespace qv::platform
