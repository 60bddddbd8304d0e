// Files, byte-range locks, time and language on Linux.
#include "engine/platform.h"
#include "engine/platform_faults.h"
#include "engine/platform_temp_name.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// The sentinel bytes lie near 2^63, so they can only be addressed with a 64-bit offset.
static_assert(sizeof(off_t) == 8, "the lock offsets need a 64-bit off_t");

namespace qv::platform {

namespace {

// Sharing is kept with shared locks on sentinel bytes far beyond any data:
// one byte per access kind an opener holds and one per kind it denies.
constexpr off_t kSentinel = static_cast<off_t>(0x7FFFFFFF00000000LL);
// The four marks are consecutive bytes, so FileInUse can probe them all with one range of length 4
// that starts at kHasRead.
constexpr off_t kHasRead = kSentinel + 1;
constexpr off_t kHasWrite = kSentinel + 2;
constexpr off_t kDenyRead = kSentinel + 3;
constexpr off_t kDenyWrite = kSentinel + 4;

// There is one entry per open descriptor, kept in Handles under the descriptor number.
struct HandleInfo {
  bool canWrite = false;   // the engine open mode allows writing
  bool osWritable = false; // the descriptor was opened for writing
  // Writes into the file's bytes through a shared mapping (MapWrites):
  // the file's size as this program knows it (only bytes below it are
  // written through the mapping, so a page beyond the end is never
  // touched), the mapping and its length, the file's identity.
  bool mapWrites = false;
  uint64_t size = 0;
  uint8_t* map = nullptr;
  size_t mapLength = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// Register adds entries to this process-wide table and CloseFile removes them. SizeSet scans it to
// find other handles on the same file.
std::unordered_map<int, HandleInfo>& Handles() {
  static std::unordered_map<int, HandleInfo> map;
  return map;
}

// The description of an open-file-description lock over a range.
struct flock RangeLock(short type, off_t start, off_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  // Linux requires l_pid to be 0 for open-file-description locks.
  fl.l_pid = 0;
  return fl;
}

int OfdLock(int fd, short type, off_t start, off_t len, bool wait = false) {
  struct flock fl = RangeLock(type, start, len);
  for (;;) {
    // A call cut short by a signal is retried. Any other failure answers errno, so the caller
    // chooses the engine code.
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno == EINTR) continue;
    return errno;
  }
}

// True when another open file description holds a lock over the range.
bool OtherHolds(int fd, off_t start, off_t len) {
  // The probe asks for a write lock, so a conflict is reported for any lock another description
  // holds, whether shared or exclusive. Locks held through the asking descriptor's own description
  // never conflict, and a failed query counts as no lock.
  struct flock fl = RangeLock(F_WRLCK, start, len);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Applies the sharing of an engine open mode to a fresh descriptor; 32 when
// another handle's access or sharing conflicts.
int ApplySharing(int fd, bool wantRead, bool wantWrite, int share) {
  bool denyRead = false, denyWrite = false;
  switch (share) {
    case ShareExclusive: denyRead = denyWrite = true; break;
    case ShareDenyWrite: denyWrite = true; break;
    case ShareDenyRead: denyRead = true; break;
    default: break;  // deny none, compatible
  }
  // The whole check-and-take is serialised by a BSD lock on the file, which
  // every opener takes in the same way.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return MapErrno(errno);
  }
  int rc = 0;
  // Example: a first opener reading with ShareDenyWrite holds kHasRead and kDenyWrite. A second
  // opener that wants to write then finds kDenyWrite held and gets 32.
  if ((wantRead && OtherHolds(fd, kDenyRead, 1)) || (wantWrite && OtherHolds(fd, kDenyWrite, 1)) ||
      (denyRead && OtherHolds(fd, kHasRead, 1)) || (denyWrite && OtherHolds(fd, kHasWrite, 1))) {
    rc = 32;
  } else {
    // All marks are shared locks, so any number of compatible openers can hold the same mark. On
    // 32 the callers close the descriptor, which drops any marks already taken.
    if (wantRead && OfdLock(fd, F_RDLCK, kHasRead, 1) != 0) rc = 32;
    if (!rc && wantWrite && OfdLock(fd, F_RDLCK, kHasWrite, 1) != 0) rc = 32;
    if (!rc && denyRead && OfdLock(fd, F_RDLCK, kDenyRead, 1) != 0) rc = 32;
    if (!rc && denyWrite && OfdLock(fd, F_RDLCK, kDenyWrite, 1) != 0) rc = 32;
  }
  flock(fd, LOCK_UN);
  return rc;
}

int OpenDescriptor(const std::string& path, int flags, bool& osWritable) {
  // Read-write is tried first even for an engine read-only open, so the descriptor can later take
  // write locks. Mode 0666 is reduced by the umask.
  int fd = ::open(path.c_str(), flags | O_RDWR | O_CLOEXEC, 0666);
  osWritable = true;
  // Only a permission or read-only-file-system refusal falls back to read-only, and never when
  // creating. osWritable records which kind of descriptor was opened.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM) && !(flags & O_CREAT)) {
    fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    osWritable = false;
  }
  return fd;
}

void Unmap(HandleInfo& info) {
  if (info.map) munmap(info.map, info.mapLength);
  info.map = nullptr;
  info.mapLength = 0;
}

// A file this program sets to `size` bytes: mappings of it by other handles
// write no byte from there on.
void SizeSet(int fd, uint64_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  for (auto& [other, info] : Handles())
    if (info.mapWrites && info.device == st.st_dev && info.inode == st.st_ino && info.size > size) info.size = size;
}

// Writes n bytes at offset through the handle's mapping; false when they
// must go the usual way (beyond the known end, or no mapping to be had).
bool MappedWrite(int fd, HandleInfo& info, uint64_t offset, const void* buf, size_t n) {
  // The last test catches an offset + n that wraps around.
  if (!info.mapWrites || n == 0 || offset + n > info.size || offset + n < offset) return false;
  if (offset + n > info.mapLength) {
    Unmap(info);
    // The mapping starts at 8 MiB and doubles until it is at least twice the known size. For a
    // known size of 20 MiB it goes 8, 16, 32, 64 and maps 64 MiB. Mapping past the end is
    // harmless, because only bytes below the size are written.
    size_t length = size_t{8} << 20;
    while (length < info.size * 2) length <<= 1;
    void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
      // A failed mapping turns mapped writes off for this handle for good, and the caller uses
      // pwrite.
      info.mapWrites = false;
      return false;
    }
    info.map = static_cast<uint8_t*>(m);
    info.mapLength = length;
  }
  std::memcpy(info.map + offset, buf, n);
  return true;
}

int Register(int fd, bool canWrite, bool osWritable) {
  // A descriptor number reused after a close gets a fresh entry with mapped writes off.
  Handles()[fd] = HandleInfo{canWrite, osWritable};
  return fd;
}

// Both separators split the path and empty parts are dropped, so "/a//b/" gives {"a", "b"}. The
// leading slash is lost, and ResolvePath puts it back.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(static_cast<uint8_t>(a[i])) != UpperChar(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

// The entry of `dir` named `name`: exact, else the one unique match without
// regard to case; empty when there is none or more than one.
std::string FindEntry(const std::string& dir, const std::string& name) {
  // lstat finds the exact name even when it is a dangling symbolic link. Two entries that differ
  // only in case, with no exact match, give "".
  std::string probe = (dir.empty() ? std::string() : dir + "/") + name;
  struct stat st;
  if (lstat(probe.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string found;
  int count = 0;
  while (dirent* e = readdir(d)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      ++count;
    }
  }
  closedir(d);
  return count == 1 ? found : "";
}

std::string Normalize(const std::string& path) {
  std::string p;
  p.reserve(path.size());
  for (char c : path) p += (c == '\\') ? '/' : c;
  return p;
}

}  // namespace

std::string ResolvePath(const std::string& raw) {
  std::string path = Normalize(raw);
  if (path.empty()) return path;
  struct stat st;
  // A path that exists is returned unchanged. Otherwise each component is replaced by the spelling
  // found in its directory, for example "Data/TABLE.DBF" becomes "data/table.dbf" when those are
  // the entries on disk.
  if (lstat(path.c_str(), &st) == 0) return path;
  bool absolute = path[0] == '/';
  std::vector<std::string> parts = SplitPath(path);
  std::string dir = absolute ? "/" : "";
  std::string out = dir;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string entry = (part == "." || part == "..") ? part : FindEntry(out.empty() ? "" : out, part);
    if (entry.empty()) {
      // The rest does not exist: keep the caller's spelling from here on.
      for (size_t j = i; j < parts.size(); ++j) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += parts[j];
      }
      return out;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += entry;
  }
  return out;
}

std::string ExpandPath(const std::string& raw) {
  std::string path = Normalize(raw);
  if (path.empty()) return path;
  // A relative path is prefixed with the working directory, or left relative when getcwd fails.
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  for (const std::string& p : SplitPath(path)) {
    if (p == ".") continue;
    if (p == "..") {
      // The path is folded by text alone, before any symbolic link is followed. A ".." at the root
      // is dropped, so "/a/./b/../c" gives "/a/c" and "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  return ResolvePath(out);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, and only a regular file counts.
  return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(ResolvePath(a).c_str(), &sa) != 0 || stat(ResolvePath(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int OpenFile(const std::string& rawPath, int mode, FileHandle& h) {
  h = InvalidHandle;
  std::string path = ResolvePath(rawPath);
  // The low three bits give the access, and access values above 2 are refused with 12. The bits
  // 0x70 give the sharing.
  int access = mode & 0x07;
  int share = mode & 0x70;
  if (access > 2) return 12;
  bool wantWrite = access != ModeRead;
  bool wantRead = access != ModeWrite;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 5;
  bool osWritable = false;
  int fd = OpenDescriptor(path, 0, osWritable);
  if (fd < 0) return MapErrno(errno);
  // An engine write open on a file that could only be opened read-only is refused with 5.
  if (wantWrite && !osWritable) {
    ::close(fd);
    return 5;
  }
  int rc = ApplySharing(fd, wantRead, wantWrite, share);
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  h = Register(fd, wantWrite, osWritable);
  return 0;
}

namespace {

int CreateImpl(const std::string& rawPath, int share, FileHandle& h, bool mustBeNew) {
  h = InvalidHandle;
  std::string path = ResolvePath(rawPath);
  bool osWritable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (mustBeNew ? O_EXCL : 0), 0666);
  if (fd < 0) return MapErrno(errno);
  // Sharing is checked before truncation, so a file another handle holds is refused with 32 and
  // keeps its content. With O_EXCL, an existing name fails with EEXIST, which maps to 80.
  int rc = ApplySharing(fd, true, true, share);
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  // Mapped writers of the same file are stopped before the file is emptied.
  SizeSet(fd, 0);
  if (!mustBeNew && ftruncate(fd, 0) != 0) {
    rc = MapErrno(errno);
    ::close(fd);
    return rc;
  }
  h = Register(fd, true, osWritable);
  return 0;
}

}  // namespace

int CreateFile(const std::string& path, int share, FileHandle& h) {
  return CreateImpl(path, share, h, false);
}

int CreateNewFile(const std::string& path, int share, FileHandle& h) {
  return CreateImpl(path, share, h, true);
}

int CloseFile(FileHandle& h) {
  // The handle is forgotten before close. Closing the descriptor releases the sharing marks and
  // region locks of its description when no other descriptor shares it, and h becomes invalid even
  // when close fails.
  if (h == InvalidHandle) return 6;
  auto it = Handles().find(h);
  if (it != Handles().end()) {
    Unmap(it->second);
    Handles().erase(it);
  }
  int rc = ::close(h) == 0 ? 0 : MapErrno(errno);
  h = InvalidHandle;
  return rc;
}

bool HandleWritable(FileHandle h) {
  auto it = Handles().find(h);
  return it != Handles().end() && it->second.canWrite;
}

void MapWrites(FileHandle h) {
  auto it = Handles().find(h);
  if (it == Handles().end() || !it->second.canWrite || !it->second.osWritable || it->second.mapWrites) return;
  // Local file systems whose shared mappings need no space for a write into
  // bytes already written (a copy-on-write or network file system could
  // refuse one only when the page is touched, with a signal).
  struct statfs fs;
  struct stat st;
  // Only a regular file open for writing in both the engine and the system qualifies. The size
  // taken here is the file's size at this moment.
  if (fstatfs(h, &fs) != 0 || fstat(h, &st) != 0 || !S_ISREG(st.st_mode)) return;
  constexpr long kExt4 = 0xEF53, kXfs = 0x58465342, kTmpfs = 0x01021994;
  const long type = static_cast<long>(fs.f_type);
  if (type != kExt4 && type != kXfs && type != kTmpfs) return;
  HandleInfo& info = it->second;
  info.mapWrites = true;
  info.size = static_cast<uint64_t>(st.st_size);
  info.device = st.st_dev;
  info.inode = st.st_ino;
}

int ReadAt(FileHandle h, uint64_t offset, void* buf, size_t n, size_t& done) {
  done = 0;
  if (h == InvalidHandle) return 6;
  if (int err = Injected(FaultOp::Read)) return MapErrno(err);
  char* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(h, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return MapErrno(errno);
    }
    // A read that returns 0 bytes is end of file: `done` is then short and the call still answers
    // 0.
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return 0;
}

int ReadAtChecked(FileHandle h, uint64_t offset, void* buf, size_t n, size_t& done) {
  done = 0;
  if (h == InvalidHandle) return 6;
  if (n > 0 && OtherHolds(h, static_cast<off_t>(offset), static_cast<off_t>(n))) return 33;
  return ReadAt(h, offset, buf, n, done);
}

int WriteAt(FileHandle h, uint64_t offset, const void* buf, size_t n, size_t& done) {
  done = 0;
  if (h == InvalidHandle) return 6;
  auto it = Handles().find(h);
  if (it == Handles().end() || !it->second.canWrite) return 5;
  // The checks run in order: handle and access, injected fault, mapped write, size limit, and only
  // then pwrite.
  if (int err = Injected(FaultOp::Write)) return MapErrno(err);
  HandleInfo& info = it->second;
  if (MappedWrite(h, info, offset, buf, n)) {
    done = n;
    return 0;
  }
  const char* p = static_cast<const char*>(buf);
  const uint64_t limit = Faults().sizeLimit;
  struct stat st;
  // The limit applies only to a write that ends past both the limit and the file's current size.
  if (limit > 0 && offset + n > limit && fstat(h, &st) == 0 && offset + n > static_cast<uint64_t>(st.st_size)) {
    // What fits goes in; the rest is refused.
    size_t fits = offset >= limit ? 0 : static_cast<size_t>(limit - offset);
    // Example: with a limit of 1000, a size of 900 and 200 bytes at 900, the inner call writes 100
    // bytes within the limit. Then EFBIG is answered, which MapErrno turns into 31.
    if (fits > 0 && WriteAt(h, offset, buf, fits, done) != 0) return MapErrno(EIO);
    Faults().fired = true;
    return MapErrno(EFBIG);
  }
  while (done < n) {
    ssize_t r = ::pwrite(h, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return MapErrno(errno);
    }
    // pwrite moved nothing and gave no reason.
    if (r == 0) return 101;
    done += static_cast<size_t>(r);
    // Growth raises the known size, so later writes into these bytes can go through the mapping.
    if (info.mapWrites && offset + done > info.size) info.size = offset + done;
  }
  return 0;
}

int FileSize(FileHandle h, uint64_t& size) {
  size = 0;
  struct stat st;
  if (fstat(h, &st) != 0) return MapErrno(errno);
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int Truncate(FileHandle h, uint64_t size) {
  if (!HandleWritable(h)) return 5;
  if (int err = Injected(FaultOp::Resize)) return MapErrno(err);
  // Mappings are fenced off before the file shrinks.
  SizeSet(h, size);
  return ftruncate(h, static_cast<off_t>(size)) == 0 ? 0 : MapErrno(errno);
}

int Flush(FileHandle h) {
  // A handle that cannot write has nothing to flush. fdatasync writes the data and the metadata
  // needed to read it back.
  if (!HandleWritable(h)) return 0;
  return fdatasync(h) == 0 ? 0 : MapErrno(errno);
}

int LockRegion(FileHandle h, uint64_t offset, uint64_t length) {
  if (h == InvalidHandle) return 6;
  // An injected EAGAIN or EACCES answers 33, the same as a real conflict.
  if (int err = Injected(FaultOp::Lock)) return (err == EAGAIN || err == EACCES) ? 33 : MapErrno(err);
  auto it = Handles().find(h);
  // fcntl grants a write lock only on a descriptor open for writing, so a read-only descriptor
  // takes a shared lock instead.
  short type = (it != Handles().end() && !it->second.osWritable) ? F_RDLCK : F_WRLCK;
  int err = OfdLock(h, type, static_cast<off_t>(offset), static_cast<off_t>(length));
  if (err == 0) return 0;
  return (err == EAGAIN || err == EACCES) ? 33 : MapErrno(err);
}

int UnlockRegion(FileHandle h, uint64_t offset, uint64_t length) {
  if (h == InvalidHandle) return 6;
  int err = OfdLock(h, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
  return err == 0 ? 0 : MapErrno(err);
}

int TestRegion(FileHandle h, uint64_t offset, uint64_t length) {
  if (h == InvalidHandle) return 6;
  return OtherHolds(h, static_cast<off_t>(offset), static_cast<off_t>(length)) ? 33 : 0;
}

bool FileInUse(const std::string& rawPath) {
  std::string path = ResolvePath(rawPath);
  // A fresh description is opened, so the handles of this process count as others too. A file that
  // cannot be opened counts as not in use.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = OtherHolds(fd, kHasRead, 4);
  ::close(fd);
  return held;
}

int DeleteFile(const std::string& rawPath) {
  std::string path = ResolvePath(rawPath);
  struct stat st;
  // lstat is used, so a symbolic link is removed itself, not its target.
  if (lstat(path.c_str(), &st) != 0) return MapErrno(errno);
  if (S_ISDIR(st.st_mode)) return 5;
  if (FileInUse(path)) return 32;
  return ::unlink(path.c_str()) == 0 ? 0 : MapErrno(errno);
}

int RenameFile(const std::string& from, const std::string& to) {
  // Only the source name is resolved; the target is used exactly as given.
  return ::rename(ResolvePath(from).c_str(), to.c_str()) == 0 ? 0 : MapErrno(errno);
}

int MakeFolder(const std::string& rawPath) {
  const std::string path = ResolvePath(rawPath);
  // Each prefix that ends before a '/' is made in turn, then the whole path, so "/a/b" makes "/a"
  // and then "/a/b". The prefix starts at length 1, so the root itself is never made.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return 5;
      continue;
    }
    // EEXIST is accepted, since the folder may have appeared between the stat and the mkdir.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return MapErrno(errno);
  }
  return 0;
}

int ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return MapErrno(errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // A file system that reports DT_UNKNOWN gives `directory` false.
    entries.push_back({std::move(name), e->d_type == DT_DIR});
  }
  closedir(d);
  return 0;
}

int TempFileName(std::string& path) {
  const char* dir = std::getenv("TMPDIR");
  std::string base = (dir && *dir) ? dir : "/tmp";
  if (base.back() != '/') base += '/';
  std::string templ = base + "QVPXXXXXX";
  if (templ.size() > 255) return 3;  // a longer path is refused, never cut
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // mkstemp replaces the XXXXXX and creates the file with mode 0600. The file is closed here but
  // stays on disk.
  int fd = mkstemp(buf.data());
  if (fd < 0) return MapErrno(errno);
  ::close(fd);
  path = buf.data();
  return 0;
}

int CreateTempFileBeside(const std::string& beside, std::string& path, FileHandle& h) {
  h = InvalidHandle;
  std::string full = ResolvePath(beside);
  size_t slash = full.rfind('/');
  std::string dir = slash == std::string::npos ? "" : full.substr(0, slash + 1);
  // The counter persists across calls, so each try uses a new name. A retry happens only when the
  // name exists (80); any other result is answered at once.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path = dir + TempNameFor(static_cast<unsigned>(getpid()), ++counter);
    int rc = CreateImpl(path, ShareExclusive, h, true);
    if (rc != 80) return rc;
  }
  return 80;
}

int64_t DiskFreeKB(const std::string& rawPath) {
  std::string path = ResolvePath(rawPath.empty() ? "." : rawPath);
  struct statvfs sv;
  if (statvfs(path.c_str(), &sv) != 0) {
    // A file that does not exist yet: measure its directory.
    size_t slash = path.rfind('/');
    // A path of "/x" measures "/", and a bare name measures ".".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (statvfs(dir.c_str(), &sv) != 0) return -1;
  }
  // The product is taken in 128 bits, so it cannot overflow before the clamp. f_bavail counts the
  // blocks an unprivileged user may use.
  unsigned __int128 bytes = static_cast<unsigned __int128>(sv.f_bavail) * sv.f_frsize;
  unsigned __int128 kb = bytes / 1024;
  if (kb > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(kb);
}

int ReadWholeFile(const std::string& rawPath, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // A plain open that takes no sharing marks, so it also reads a file held for sole use. The
  // result is cut short at a short read.
  int fd = ::open(ResolvePath(rawPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MapErrno(errno);
  struct stat st;
  int rc = fstat(fd, &st) == 0 ? 0 : MapErrno(errno);
  if (rc == 0) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t r = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    bytes.resize(done);
  }
  ::close(fd);
  return rc;
}

int WriteWholeFile(const std::string& rawPath, const std::vector<uint8_t>& bytes) {
  // The file is created or emptied with no sharing check.
  int fd = ::open(ResolvePath(rawPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return MapErrno(errno);
  size_t done = 0;
  int rc = 0;
  while (rc == 0 && done < bytes.size()) {
    ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) rc = r < 0 ? MapErrno(errno) : 101;
    else done += static_cast<size_t>(r);
  }
  ::close(fd);
  return rc;
}

void WriteStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ExitProcess(int status) { std::exit(status); }

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// Linux streams already pass bytes unchanged.
void BinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return isatty(2) != 0; }

uint32_t Ticks() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  double ms = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  // Milliseconds are scaled to ticks and rounded: 10 s gives 182.06, so 182. The count wraps
  // modulo 2^32.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms / 1000.0 * 18.20648193 + 0.5));
}

void LocalDate(int& year, int& month, int& day, int& dayOfWeek) {
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  year = tmv.tm_year + 1900;
  month = tmv.tm_mon + 1;
  day = tmv.tm_mday;
  dayOfWeek = tmv.tm_wday;
}

void SleepMs(int ms) {
  struct timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left into ts, so a sleep cut short by a signal sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void StartupLanguage(int& primary, int& sub) {
  primary = 0;
  sub = 0;
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return;
  std::string s = value;
  // The language is the text before the first '_', '.' or '@', and the region is the two
  // characters after '_'. "fr_CA.UTF-8" gives 12 with sub 3, and "en_GB" gives 9 with sub 2. "C"
  // leaves both at 0.
  std::string lang = s.substr(0, s.find_first_of("_.@"));
  std::string region;
  size_t us = s.find('_');
  if (us != std::string::npos) region = s.substr(us + 1, 2);
  struct Entry {
    const char* code;
    int primary;
  };
  static const Entry table[] = {{"de", 7}, {"en", 9}, {"es", 10}, {"fr", 12}, {"it", 16}, {"ru", 25}};
  for (const Entry& e : table) {
    if (lang == e.code) {
      primary = e.primary;
      break;
    }
  }
  if (primary == 0) return;
  sub = 1;  // the language's main country
  // English in any region but US, and English with no region, take sub 2.
  if (primary == 9 && region != "US") sub = 2;
  if (primary == 12 && region == "CA") sub = 3;
}

}  // namespace qv::platform
