// The platform layer: sharing, byte-range locks, names, clock.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/platform.h"
#include "support/child_program.h"
#include "support/test_support.h"

using namespace qv::platform;

namespace {
constexpr int kShared = ModeReadWrite | ShareDenyNone;
constexpr int kExclusive = ModeReadWrite | ShareExclusive;
}  // namespace

TEST(Platform, SharingModesBetweenHandles) {
  qvtest::ScratchDir dir;
  std::string f = dir.file("t.dbf");
  std::ofstream(f) << "data";
  FileHandle a, b;
  ASSERT_EQ(OpenFile(f, kShared, a), 0);
  ASSERT_EQ(OpenFile(f, kShared, b), 0);
  FileHandle c;
  EXPECT_EQ(OpenFile(f, kExclusive, c), 32);
  CloseFile(b);
  EXPECT_EQ(OpenFile(f, kExclusive, c), 32);
  CloseFile(a);
  ASSERT_EQ(OpenFile(f, kExclusive, c), 0);
  EXPECT_EQ(OpenFile(f, ModeRead | ShareDenyNone, a), 32);
  CloseFile(c);
  // Deny write lets readers in but no writer.
  ASSERT_EQ(OpenFile(f, ModeRead | ShareDenyWrite, a), 0);
  EXPECT_EQ(OpenFile(f, ModeRead | ShareDenyNone, b), 0);
  CloseFile(b);
  EXPECT_EQ(OpenFile(f, kShared, b), 32);
  CloseFile(a);
  EXPECT_EQ(OpenFile(dir.file("missing.dbf"), kShared, a), 2);
}

TEST(Platform, ReadOnlyHandleRefusesWrites) {
  qvtest::ScratchDir dir;
  std::string f = dir.file("t.dbf");
  std::ofstream(f) << "data";
  FileHandle h;
  ASSERT_EQ(OpenFile(f, ModeRead | ShareDenyNone, h), 0);
  size_t done = 0;
  EXPECT_EQ(WriteAt(h, 0, "x", 1, done), 5);
  EXPECT_EQ(qvtest::ReadFileBytes(f)[0], 'd');
  // A read-only handle still takes locks (other programs see them).
  EXPECT_EQ(LockRegion(h, 0x40000000ULL, 1), 0);
  CloseFile(h);
}

TEST(Platform, LocksExcludeOtherHandlesInOneProcess) {
  qvtest::ScratchDir dir;
  std::string f = dir.file("t.dbf");
  std::ofstream(f) << "data";
  FileHandle a, b;
  ASSERT_EQ(OpenFile(f, kShared, a), 0);
  ASSERT_EQ(OpenFile(f, kShared, b), 0);
  const uint64_t base = 0x40000000ULL;
  EXPECT_EQ(LockRegion(a, base + 100, 20), 0);
  EXPECT_EQ(LockRegion(b, base + 110, 1), 33);
  EXPECT_EQ(TestRegion(b, base + 100, 20), 33);
  EXPECT_EQ(TestRegion(a, base + 100, 20), 0);  // a handle's own lock is no obstacle
  EXPECT_EQ(LockRegion(b, base + 120, 5), 0);   // next to it is free
  // Locks beyond 2^32 work as well.
  EXPECT_EQ(LockRegion(a, (1ULL << 33) + 7, 3), 0);
  EXPECT_EQ(LockRegion(b, (1ULL << 33) + 8, 1), 33);
  // Closing one handle drops its locks and only its locks.
  FileHandle c;
  ASSERT_EQ(OpenFile(f, kShared, c), 0);
  CloseFile(c);
  EXPECT_EQ(LockRegion(b, base + 100, 1), 33);
  CloseFile(a);
  EXPECT_EQ(LockRegion(b, base + 100, 1), 0);
  // A locked region refuses a checked read.
  ASSERT_EQ(OpenFile(f, kShared, a), 0);
  EXPECT_EQ(LockRegion(a, 1, 2), 0);
  char buf[4];
  size_t got = 0;
  EXPECT_EQ(ReadAtChecked(b, 0, buf, 4, got), 33);
  EXPECT_EQ(UnlockRegion(a, 1, 2), 0);
  EXPECT_EQ(ReadAtChecked(b, 0, buf, 4, got), 0);
  EXPECT_EQ(got, 4u);
  CloseFile(a);
  CloseFile(b);
}

// The other program: opens the file (args[0]) and tries the lock the test holds.
QV_CHILD(LockTaker) {
  FileHandle b;
  int rc = OpenFile(args.at(0), kShared, b);
  int lockRc = rc == 0 ? LockRegion(b, 0x40000001ULL, 1) : -1;
  return lockRc == 33 ? 0 : 1;
}

TEST(Platform, LocksExcludeOtherProcesses) {
  qvtest::ScratchDir dir;
  std::string f = dir.file("t.dbf");
  std::ofstream(f) << "data";
  FileHandle a;
  ASSERT_EQ(OpenFile(f, kShared, a), 0);
  ASSERT_EQ(LockRegion(a, 0x40000001ULL, 1), 0);
  qvtest::ChildProgram other("LockTaker", {f});
  ASSERT_TRUE(other.started());
  EXPECT_EQ(other.Wait(), 0);
  CloseFile(a);
}

TEST(Platform, DeleteRefusedWhileHeld) {
  qvtest::ScratchDir dir;
  std::string f = dir.file("t.ndx");
  std::ofstream(f) << "data";
  FileHandle a;
  ASSERT_EQ(OpenFile(f, kShared, a), 0);
  EXPECT_TRUE(FileInUse(f));
  EXPECT_EQ(DeleteFile(f), 32);
  EXPECT_TRUE(FileExists(f));
  CloseFile(a);
  EXPECT_FALSE(FileInUse(f));
  EXPECT_EQ(DeleteFile(f), 0);
  EXPECT_FALSE(FileExists(f));
  EXPECT_EQ(DeleteFile(f), 2);
}

TEST(Platform, CreateReplacesButNotUnderAnotherHandle) {
  qvtest::ScratchDir dir;
  std::string f = dir.file("t.dbf");
  std::ofstream(f) << "old data";
  FileHandle a, b;
  ASSERT_EQ(OpenFile(f, kShared, a), 0);
  EXPECT_EQ(CreateFile(f, ShareExclusive, b), 32);
  EXPECT_EQ(qvtest::FileLength(f), 8u);
  CloseFile(a);
  ASSERT_EQ(CreateFile(f, ShareExclusive, b), 0);
  EXPECT_EQ(qvtest::FileLength(f), 0u);
  CloseFile(b);
  EXPECT_EQ(CreateNewFile(f, ShareDenyNone, b), 80);
}

TEST(Platform, NamesResolveWithoutRegardToCase) {
  qvtest::ScratchDir dir;
  std::ofstream(dir.file("mastcomb.dbf")) << "x";
  EXPECT_EQ(ResolvePath(dir.file("MASTCOMB.DBF")), dir.file("mastcomb.dbf"));
  EXPECT_TRUE(FileExists(dir.file("MastComb.Dbf")));
  EXPECT_TRUE(SameFile(dir.file("MASTCOMB.DBF"), dir.file("mastcomb.dbf")));
#ifndef _WIN32
  // Two entries that differ only in case (a Linux folder can hold both):
  // only exact names resolve.
  std::ofstream(dir.file("Deeds.dbf")) << "x";
  std::ofstream(dir.file("DEEDS.dbf")) << "y";
  EXPECT_FALSE(FileExists(dir.file("deeds.dbf")));
  EXPECT_TRUE(FileExists(dir.file("Deeds.dbf")));
#endif
  // A file that does not exist keeps the caller's case.
  EXPECT_EQ(ResolvePath(dir.file("New.ndx")), dir.file("New.ndx"));
  EXPECT_EQ(ExpandPath(dir.path() + "/./sub/../MASTCOMB.DBF"), dir.file("mastcomb.dbf"));
}

TEST(Platform, ClockAndFreeSpace) {
  uint32_t t0 = Ticks();
  SleepMs(220);
  uint32_t dt = Ticks() - t0;
  EXPECT_GE(dt, 3u);  // 18.2 ticks a second
  EXPECT_LE(dt, 8u);
  EXPECT_GT(DiskFreeKB("/tmp"), 0);
  EXPECT_GT(DiskFreeKB("/tmp/does-not-exist.ndx"), 0);
  EXPECT_EQ(DiskFreeKB("/no/such/dir/x"), -1);
  int y, m, d, dow;
  LocalDate(y, m, d, dow);
  EXPECT_GE(y, 2024);
  EXPECT_TRUE(m >= 1 && m <= 12 && d >= 1 && d <= 31 && dow >= 0 && dow <= 6);
}

// Writes through a mapped handle: seen by other handles at once, the file
// grows only by writes past its end, and a file cut short by another handle
// is never written beyond its new end through the mapping.
TEST(Platform, MappedWritesLandAndNeverPassTheEnd) {
  qvtest::ScratchDir dir;
  std::string f = dir.file("t.ndx");
  std::ofstream(f) << std::string(4096, '.');
  FileHandle a, b;
  ASSERT_EQ(OpenFile(f, kShared, a), 0);
  ASSERT_EQ(OpenFile(f, kShared, b), 0);
  MapWrites(a);
  size_t done = 0;
  char got[4] = {};
  ASSERT_EQ(WriteAt(a, 100, "abc", 3, done), 0);
  EXPECT_EQ(done, 3u);
  ASSERT_EQ(ReadAt(b, 100, got, 3, done), 0);
  EXPECT_EQ(std::string(got, 3), "abc");
  EXPECT_EQ(qvtest::FileLength(f), 4096u);
  // Across the end: the file grows, and later writes there stay in it.
  ASSERT_EQ(WriteAt(a, 4094, "wxyz", 4, done), 0);
  ASSERT_EQ(WriteAt(a, 4096, "Q", 1, done), 0);
  EXPECT_EQ(qvtest::FileLength(f), 4098u);
  ASSERT_EQ(ReadAt(b, 4094, got, 4, done), 0);
  EXPECT_EQ(std::string(got, 4), "wxQz");
  // Cut short by the other handle, then written where the end was.
  ASSERT_EQ(Truncate(b, 10), 0);
  ASSERT_EQ(WriteAt(a, 100, "xyz", 3, done), 0);
  EXPECT_EQ(qvtest::FileLength(f), 103u);
  ASSERT_EQ(ReadAt(b, 100, got, 3, done), 0);
  EXPECT_EQ(std::string(got, 3), "xyz");
  // Emptied by a new file of the same name: the same.
  CloseFile(b);
  ASSERT_EQ(CreateFile(f, ShareDenyNone, b), 0);
  ASSERT_EQ(WriteAt(a, 50, "k", 1, done), 0);
  EXPECT_EQ(qvtest::FileLength(f), 51u);
  CloseFile(a);
  CloseFile(b);
  EXPECT_EQ(qvtest::ReadFileBytes(f)[50], 'k');
}
