// Files, byte-range locks, time and language on Windows: the kernel32
// services themselves. Sharing is the system's (CreateFile's share modes),
// locks are LockFile regions, deletes of open files are refused by the
// system, and names resolve without regard to case there. The engine's
// handles are small numbers standing for the system's handles, so that the
// interface is the same as on Linux.
//
// Linux copies on the same folder (through Samba, or beside Wine) cannot see
// a Windows share mode, only byte-range locks. So each handle also holds
// shared locks on the sentinel bytes the Linux layer keeps its sharing on,
// and an open checks them for a Linux holder that the system cannot know.
#include "engine/platform.h"
#include "engine/platform_faults.h"
#include "engine/platform_temp_name.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
// The engine's names, not the system's character-set macros.
#undef CreateFile
#undef DeleteFile

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv::platform {

namespace {

struct Region {
  uint64_t offset;
  uint64_t length;
};

struct HandleInfo {
  HANDLE os = INVALID_HANDLE_VALUE;
  bool canWrite = false;
  std::vector<Region> locks;  // the regions this handle holds
};

std::vector<HandleInfo>& Handles() {
  static std::vector<HandleInfo> table;
  return table;
}

HandleInfo* Info(FileHandle h) {
  auto& table = Handles();
  if (h < 0 || static_cast<size_t>(h) >= table.size() || table[h].os == INVALID_HANDLE_VALUE) return nullptr;
  return &table[h];
}

FileHandle Register(HANDLE os, bool canWrite) {
  auto& table = Handles();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].os == INVALID_HANDLE_VALUE) {
      table[i] = HandleInfo{os, canWrite, {}};
      return static_cast<FileHandle>(i);
    }
  }
  table.push_back(HandleInfo{os, canWrite, {}});
  return static_cast<FileHandle>(table.size() - 1);
}

// The engine's codes are the system's error numbers; the few that have
// twins fold onto the one the engine reports.
int MapError(DWORD err) {
  switch (err) {
    case 0: return 0;
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return 3;
    case ERROR_TOO_MANY_OPEN_FILES: return 4;
    case ERROR_ACCESS_DENIED: return 5;
    case ERROR_INVALID_HANDLE: return 6;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return 8;
    case ERROR_NOT_SAME_DEVICE: return 17;
    case ERROR_WRITE_PROTECT: return 19;
    case ERROR_SHARING_VIOLATION: return 32;
    case ERROR_LOCK_VIOLATION: return 33;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return 80;
    case ERROR_INVALID_PARAMETER: return 87;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return 112;
    default: return 31;
  }
}

int LastError() { return MapError(GetLastError()); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

DWORD ShareFlags(int share) {
  switch (share) {
    case ShareExclusive: return 0;
    case ShareDenyWrite: return FILE_SHARE_READ;
    case ShareDenyRead: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;  // deny none, compatible
  }
}

// Every handle lets its file be renamed while open, as on Linux: a pack puts
// a new file in place of one it holds. Deletes of held files are refused by
// DeleteFile itself.
DWORD ShareFlagsWithRename(int share) { return ShareFlags(share) | FILE_SHARE_DELETE; }

bool IsSlash(char c) { return c == '/' || c == '\\'; }

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An open of any file or folder that only reads its identity.
HANDLE OpenForIdentity(const std::string& path) {
  return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The sentinel bytes of the Linux layer's sharing, far beyond any data: one
// per access kind an opener holds and one per kind it denies.
constexpr uint64_t kSentinel = 0x7FFFFFFF00000000ULL;
constexpr uint64_t kHasRead = kSentinel + 1;
constexpr uint64_t kHasWrite = kSentinel + 2;
constexpr uint64_t kDenyRead = kSentinel + 3;
constexpr uint64_t kDenyWrite = kSentinel + 4;

// Windows has no call that only tests a lock: a test takes the bytes for a
// moment and gives them back. Another program testing the same bytes at that
// moment (two copies opening one table at once, a delete's in-use test) must
// not take that for a holder, so a refusal counts only when it lasts: a few
// tries, a millisecond apart.
constexpr int kSentinelTries = 20;

// True when some other handle holds a lock on any of the bytes.
bool HeldByOther(HANDLE os, uint64_t at, uint64_t length) {
  for (int attempt = 0;; ++attempt) {
    OVERLAPPED ov = At(at);
    if (LockFileEx(os, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(length), 0, &ov)) {
      ov = At(at);
      UnlockFileEx(os, 0, static_cast<DWORD>(length), 0, &ov);
      return false;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
    if (attempt + 1 >= kSentinelTries) return true;
    Sleep(1);
  }
}

bool HoldShared(HANDLE os, uint64_t at) {
  for (int attempt = 0;; ++attempt) {
    OVERLAPPED ov = At(at);
    if (LockFileEx(os, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION || attempt + 1 >= kSentinelTries) return false;
    Sleep(1);
  }
}

// A handle that can test the sentinel bytes: one with write access. (Where
// locks become POSIX locks, a handle that only reads takes read locks, which
// never conflict with the Linux layer's.) INVALID_HANDLE_VALUE when the file
// cannot be opened so (a read-only file, or a holder here denies writing,
// which the system's own sharing then answers).
HANDLE OpenProbe(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// 32 when a Linux holder's sharing conflicts with the access and sharing
// asked for (tested through `probe`, a handle with write access).
int LinuxSharingConflict(HANDLE probe, bool wantRead, bool wantWrite, bool denyRead, bool denyWrite) {
  if ((wantRead && HeldByOther(probe, kDenyRead, 1)) || (wantWrite && HeldByOther(probe, kDenyWrite, 1)) ||
      (denyRead && HeldByOther(probe, kHasRead, 1)) || (denyWrite && HeldByOther(probe, kHasWrite, 1)))
    return 32;
  return 0;
}

bool DeniesRead(int share) { return share == ShareExclusive || share == ShareDenyRead; }
bool DeniesWrite(int share) { return share == ShareExclusive || share == ShareDenyWrite; }

// The sharing of a fresh handle as the Linux layer keeps it: 32 when a
// holder conflicts (tested through the handle itself unless `tested`: a
// handle that only reads is tested through a probe before it is opened),
// else the handle holds its own sentinel bytes.
int MirrorSharing(HANDLE os, bool tested, bool wantRead, bool wantWrite, int share) {
  bool denyRead = DeniesRead(share);
  bool denyWrite = DeniesWrite(share);
  if (!tested) {
    if (int rc = LinuxSharingConflict(os, wantRead, wantWrite, denyRead, denyWrite)) return rc;
  }
  if ((wantRead && !HoldShared(os, kHasRead)) || (wantWrite && !HoldShared(os, kHasWrite)) ||
      (denyRead && !HoldShared(os, kDenyRead)) || (denyWrite && !HoldShared(os, kDenyWrite)))
    return 32;
  return 0;
}

bool Overlaps(const Region& r, uint64_t offset, uint64_t length) {
  return offset < r.offset + r.length && r.offset < offset + length;
}

int CreateImpl(const std::string& path, int share, FileHandle& h, bool mustBeNew) {
  h = InvalidHandle;
  // Emptied only once the sharing holds, so that a file a Linux copy holds
  // is left as it is.
  HANDLE os = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareFlagsWithRename(share), nullptr,
                          mustBeNew ? CREATE_NEW : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (os == INVALID_HANDLE_VALUE) return LastError();
  int rc = MirrorSharing(os, false, true, true, share);
  if (rc == 0 && !mustBeNew) {
    FILE_END_OF_FILE_INFO eof;
    eof.EndOfFile.QuadPart = 0;
    if (!SetFileInformationByHandle(os, FileEndOfFileInfo, &eof, sizeof eof)) rc = LastError();
  }
  if (rc != 0) {
    CloseHandle(os);
    return rc;
  }
  h = Register(os, true);
  return 0;
}

}  // namespace

std::string ResolvePath(const std::string& path) {
  // The system finds a name without regard to case; each part that exists
  // takes the spelling it has on disk, the rest keeps the caller's.
  std::string out;
  size_t at = 0;
  int part = 0;
  const bool unc = path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1]);
  while (at < path.size()) {
    size_t start = at;
    while (start < path.size() && IsSlash(path[start])) ++start;
    out.append(path, at, start - at);
    if (start >= path.size()) break;
    size_t end = start;
    while (end < path.size() && !IsSlash(path[end])) ++end;
    std::string name = path.substr(start, end - start);
    const bool root = (part == 0 && name.back() == ':') || (unc && part < 2);
    if (!root && name != "." && name != ".." && name.find_first_of("*?") == std::string::npos) {
      WIN32_FIND_DATAA fd;
      HANDLE find = FindFirstFileA((out + name).c_str(), &fd);
      if (find == INVALID_HANDLE_VALUE) return out + path.substr(start);
      FindClose(find);
      name = fd.cFileName;
    }
    out += name;
    at = end;
    ++part;
  }
  return out;
}

std::string ExpandPath(const std::string& path) {
  if (path.empty()) return path;
  DWORD need = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::string out(need, '\0');
  DWORD got = GetFullPathNameA(path.c_str(), need, out.data(), nullptr);
  if (got == 0 || got >= need) return path;
  out.resize(got);
  return ResolvePath(out);
}

bool FileExists(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameFile(const std::string& a, const std::string& b) {
  HANDLE ha = OpenForIdentity(a);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = OpenForIdentity(b);
  bool same = false;
  if (hb != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib)) {
      same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
             ia.nFileIndexLow == ib.nFileIndexLow;
    }
    CloseHandle(hb);
  }
  CloseHandle(ha);
  return same;
}

int OpenFile(const std::string& path, int mode, FileHandle& h) {
  h = InvalidHandle;
  int access = mode & 0x07;
  int share = mode & 0x70;
  if (access > 2) return 12;
  bool wantWrite = access != ModeRead;
  bool wantRead = access != ModeWrite;
  DWORD attr = GetFileAttributesA(path.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) return 5;
  DWORD desired = (wantRead ? GENERIC_READ : 0) | (wantWrite ? GENERIC_WRITE : 0);
  // A handle that only reads tests the Linux holders through a probe first
  // (the probe's write access would collide with its own deny-write).
  bool tested = false;
  if (!wantWrite) {
    HANDLE probe = OpenProbe(path);
    if (probe != INVALID_HANDLE_VALUE) {
      int rc = LinuxSharingConflict(probe, wantRead, false, DeniesRead(share), DeniesWrite(share));
      CloseHandle(probe);
      if (rc != 0) return rc;
      tested = true;
    }
  }
  HANDLE os = CreateFileA(path.c_str(), desired, ShareFlagsWithRename(share), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  if (os == INVALID_HANDLE_VALUE) return LastError();
  int rc = MirrorSharing(os, tested, wantRead, wantWrite, share);
  if (rc != 0) {
    CloseHandle(os);
    return rc;
  }
  h = Register(os, wantWrite);
  return 0;
}

int CreateFile(const std::string& path, int share, FileHandle& h) { return CreateImpl(path, share, h, false); }

int CreateNewFile(const std::string& path, int share, FileHandle& h) { return CreateImpl(path, share, h, true); }

int CloseFile(FileHandle& h) {
  HandleInfo* info = Info(h);
  if (!info) return 6;
  int rc = CloseHandle(info->os) ? 0 : LastError();
  *info = HandleInfo{};
  h = InvalidHandle;
  return rc;
}

bool HandleWritable(FileHandle h) {
  HandleInfo* info = Info(h);
  return info && info->canWrite;
}

int ReadAt(FileHandle h, uint64_t offset, void* buf, size_t n, size_t& done) {
  done = 0;
  HandleInfo* info = Info(h);
  if (!info) return 6;
  if (int err = Injected(FaultOp::Read)) return MapErrno(err);
  char* p = static_cast<char*>(buf);
  while (done < n) {
    OVERLAPPED ov = At(offset + done);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(info->os, p + done, chunk, &got, &ov)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return MapError(err);
    }
    if (got == 0) break;
    done += got;
  }
  return 0;
}

int TestRegion(FileHandle h, uint64_t offset, uint64_t length) {
  HandleInfo* info = Info(h);
  if (!info) return 6;
  if (length == 0) return 0;
  // The system has no test of a lock: take the region and give it back.
  // Regions this handle holds itself are no obstacle.
  for (const Region& r : info->locks)
    if (Overlaps(r, offset, length)) return (r.offset <= offset && offset + length <= r.offset + r.length) ? 0 : 33;
  if (!LockFile(info->os, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                static_cast<DWORD>(length), static_cast<DWORD>(length >> 32))) {
    DWORD err = GetLastError();
    return err == ERROR_LOCK_VIOLATION ? 33 : MapError(err);
  }
  UnlockFile(info->os, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), static_cast<DWORD>(length),
             static_cast<DWORD>(length >> 32));
  return 0;
}

int ReadAtChecked(FileHandle h, uint64_t offset, void* buf, size_t n, size_t& done) {
  done = 0;
  if (!Info(h)) return 6;
  if (n > 0 && TestRegion(h, offset, n) == 33) return 33;
  return ReadAt(h, offset, buf, n, done);
}

namespace {

// This process's own handle of a file, for the test routines below.
HANDLE OwnHandleOf(const std::string& path) {
  HANDLE id = OpenForIdentity(path);
  if (id == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION want, have;
  bool known = GetFileInformationByHandle(id, &want);
  CloseHandle(id);
  if (!known) return INVALID_HANDLE_VALUE;
  for (const HandleInfo& info : Handles()) {
    if (info.os != INVALID_HANDLE_VALUE && GetFileInformationByHandle(info.os, &have) &&
        have.dwVolumeSerialNumber == want.dwVolumeSerialNumber && have.nFileIndexHigh == want.nFileIndexHigh &&
        have.nFileIndexLow == want.nFileIndexLow)
      return info.os;
  }
  return INVALID_HANDLE_VALUE;
}

// A handle for the whole-file routines: a fresh one, or where Windows
// refuses one (the engine holds the file for sole use) the engine's own.
HANDLE WholeFileHandle(const std::string& path, bool write, bool& fresh) {
  HANDLE os = CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  fresh = os != INVALID_HANDLE_VALUE;
  if (fresh || GetLastError() != ERROR_SHARING_VIOLATION) return os;
  return OwnHandleOf(path);
}

}  // namespace

int ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  bool fresh = false;
  HANDLE via = WholeFileHandle(path, false, fresh);
  if (via == INVALID_HANDLE_VALUE) return LastError();
  LARGE_INTEGER size;
  int rc = 0;
  if (!GetFileSizeEx(via, &size)) {
    rc = LastError();
  } else {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED ov = At(done);
      DWORD got = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
      if (!ReadFile(via, bytes.data() + done, chunk, &got, &ov) || got == 0) break;
      done += got;
    }
    bytes.resize(done);
  }
  if (fresh) CloseHandle(via);
  return rc;
}

int WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  bool fresh = false;
  HANDLE via = WholeFileHandle(path, true, fresh);
  if (via == INVALID_HANDLE_VALUE) return LastError();
  int rc = 0;
  size_t done = 0;
  while (rc == 0 && done < bytes.size()) {
    OVERLAPPED ov = At(done);
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(via, bytes.data() + done, chunk, &put, &ov) || put == 0) rc = LastError();
    done += put;
  }
  FILE_END_OF_FILE_INFO eof;
  eof.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes.size());
  if (rc == 0 && !SetFileInformationByHandle(via, FileEndOfFileInfo, &eof, sizeof eof)) rc = LastError();
  if (fresh) CloseHandle(via);
  return rc;
}

int FileSize(FileHandle h, uint64_t& size) {
  size = 0;
  HandleInfo* info = Info(h);
  if (!info) return 6;
  LARGE_INTEGER li;
  if (!GetFileSizeEx(info->os, &li)) return LastError();
  size = static_cast<uint64_t>(li.QuadPart);
  return 0;
}

int WriteAt(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t& done) {
  done = 0;
  HandleInfo* info = Info(h);
  if (!info) return 6;
  if (!info->canWrite) return 5;
  if (int err = Injected(FaultOp::Write)) return MapErrno(err);
  const char* p = static_cast<const char*>(buf);
  const uint64_t limit = Faults().sizeLimit;
  uint64_t size = 0;
  if (limit > 0 && offset + n > limit && FileSize(h, size) == 0 && offset + n > size) {
    // What fits goes in; the rest is refused.
    size_t fits = offset >= limit ? 0 : static_cast<size_t>(limit - offset);
    if (fits > 0 && WriteAt(h, offset, buf, fits, done) != 0) return MapErrno(EIO);
    Faults().fired = true;
    return MapErrno(EFBIG);
  }
  while (done < n) {
    OVERLAPPED ov = At(offset + done);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(info->os, p + done, chunk, &put, &ov)) return LastError();
    if (put == 0) return 101;
    done += put;
  }
  return 0;
}

// Writes stay system calls here.
void MapWrites(FileHandle) {}

int Truncate(FileHandle h, uint64_t size) {
  HandleInfo* info = Info(h);
  if (!info || !info->canWrite) return 5;
  if (int err = Injected(FaultOp::Resize)) return MapErrno(err);
  FILE_END_OF_FILE_INFO eof;
  eof.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(info->os, FileEndOfFileInfo, &eof, sizeof eof) ? 0 : LastError();
}

int Flush(FileHandle h) {
  HandleInfo* info = Info(h);
  if (!info || !info->canWrite) return 0;
  return FlushFileBuffers(info->os) ? 0 : LastError();
}

int LockRegion(FileHandle h, uint64_t offset, uint64_t length) {
  HandleInfo* info = Info(h);
  if (!info) return 6;
  if (int err = Injected(FaultOp::Lock)) return (err == EAGAIN || err == EACCES) ? 33 : MapErrno(err);
  // A region this handle already holds stays held (as a second lock of it
  // does on Linux); the system would refuse the overlap.
  for (const Region& r : info->locks)
    if (r.offset == offset && r.length == length) return 0;
  if (!LockFile(info->os, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                static_cast<DWORD>(length), static_cast<DWORD>(length >> 32))) {
    DWORD err = GetLastError();
    return err == ERROR_LOCK_VIOLATION ? 33 : MapError(err);
  }
  info->locks.push_back({offset, length});
  return 0;
}

int UnlockRegion(FileHandle h, uint64_t offset, uint64_t length) {
  HandleInfo* info = Info(h);
  if (!info) return 6;
  for (size_t i = 0; i < info->locks.size(); ++i) {
    if (info->locks[i].offset == offset && info->locks[i].length == length) {
      info->locks.erase(info->locks.begin() + static_cast<long>(i));
      break;
    }
  }
  if (!UnlockFile(info->os, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                  static_cast<DWORD>(length), static_cast<DWORD>(length >> 32))) {
    DWORD err = GetLastError();
    // Releasing what is not held is not a failure (as on Linux).
    return err == ERROR_NOT_LOCKED ? 0 : MapError(err);
  }
  return 0;
}

bool FileInUse(const std::string& path) {
  // Held on this system when it cannot be opened for sole use; held by a
  // Linux copy when a sentinel byte is locked.
  // (With write access where the file allows it: see OpenProbe.)
  HANDLE os = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  if (os == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    os = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (os == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  bool held = HeldByOther(os, kHasRead, 4);
  CloseHandle(os);
  return held;
}

int DeleteFile(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return LastError();
  if (attr & FILE_ATTRIBUTE_DIRECTORY) return 5;
  if (FileInUse(path)) return 32;
  return DeleteFileA(path.c_str()) ? 0 : LastError();
}

int RenameFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : LastError();
}

int MakeFolder(const std::string& path) {
  // Past a drive ("C:\") or a share ("\\server\share\") there is nothing to make.
  size_t start = 1;
  if (path.size() >= 2 && path[1] == ':') start = 3;
  if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
    size_t server = path.find_first_of("/\\", 2);
    size_t share = server == std::string::npos ? std::string::npos : path.find_first_of("/\\", server + 1);
    start = share == std::string::npos ? path.size() + 1 : share + 1;
  }
  for (size_t at = start; at <= path.size(); ++at) {
    if (at < path.size() && !IsSlash(path[at])) continue;
    const std::string part = path.substr(0, at);
    DWORD attr = GetFileAttributesA(part.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
      if (!(attr & FILE_ATTRIBUTE_DIRECTORY)) return 5;
      continue;
    }
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return LastError();
  }
  return 0;
}

int ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries) {
  entries.clear();
  std::string pattern = dir.empty() ? std::string(".") : dir;
  if (!IsSlash(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND ? 0 : MapError(err);
  }
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back({std::move(name), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return 0;
}

int TempFileName(std::string& path) {
  char dir[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) return 3;  // a longer path is refused, never cut
  char name[MAX_PATH + 1];
  if (GetTempFileNameA(dir, "QVP", 0, name) == 0) return LastError();
  path = name;
  return 0;
}

int CreateTempFileBeside(const std::string& beside, std::string& path, FileHandle& h) {
  h = InvalidHandle;
  std::string dir = FolderOf(beside);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path = dir + TempNameFor(static_cast<unsigned>(GetCurrentProcessId()), ++counter);
    int rc = CreateImpl(path, ShareExclusive, h, true);
    if (rc != 80) return rc;
  }
  return 80;
}

int64_t DiskFreeKB(const std::string& path) {
  ULARGE_INTEGER avail;
  std::string probe = path.empty() ? std::string(".") : path;
  DWORD attr = GetFileAttributesA(probe.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    // A file, or one that does not exist yet: measure its folder.
    probe = FolderOf(probe);
    if (probe.empty()) probe = ".";
  }
  if (!GetDiskFreeSpaceExA(probe.c_str(), &avail, nullptr, nullptr)) return -1;
  uint64_t kb = avail.QuadPart / 1024;
  return kb > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(kb);
}

void WriteStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ExitProcess(int status) { std::exit(status); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  for (int i = 0; i < count; ++i) {
    int need = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(need > 0 ? static_cast<size_t>(need) : 1, '\0');
    if (need > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), need, nullptr, nullptr);
    arg.resize(arg.size() - 1);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
}

void BinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

uint32_t Ticks() {
  double ms = static_cast<double>(GetTickCount64());
  return static_cast<uint32_t>(static_cast<uint64_t>(ms / 1000.0 * 18.20648193 + 0.5));
}

void LocalDate(int& year, int& month, int& day, int& dayOfWeek) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  year = st.wYear;
  month = st.wMonth;
  day = st.wDay;
  dayOfWeek = st.wDayOfWeek;
}

void SleepMs(int ms) { Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms)); }

void StartupLanguage(int& primary, int& sub) {
  LANGID id = GetUserDefaultLangID();
  int p = PRIMARYLANGID(id);
  int s = SUBLANGID(id);
  primary = 0;
  sub = 0;
  for (int known : {7, 9, 10, 12, 16, 25}) {
    if (p == known) primary = p;
  }
  if (primary == 0) return;
  // The same answers as on Linux: the language's main country, English
  // outside the US, French in Canada.
  sub = 1;
  if (primary == 9 && s != SUBLANG_ENGLISH_US) sub = 2;
  if (primary == 12 && s == SUBLANG_FRENCH_CANADIAN) sub = 3;
}

}  // namespace qv::platform
