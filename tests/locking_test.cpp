// Record, append and table locks: the bookkeeping of a work area and the
// byte ranges another handle of the file sees.
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/state.h"
#include "support/table_fixture.h"

namespace {

using qvtest::TableTest;
namespace platform = qv::platform;

// One 10-byte character field, so each record is 11 bytes including the flag, and the header is 32
// + 32 + 1 = 65 bytes.
const std::vector<qv::FieldDef> kNames = {{"name", 'C', 10, 0}};

class LockingTest : public TableTest {
 protected:
  void SetUp() override {
    path = Create("locks.dbf", kNames);
    // Each raw record is a blank deletion flag followed by a 10-byte name.
    AddRaw(path, {" r1        ", " r2        ", " r3        "});
  }
  void TearDown() override {
    // The second handle is opened only on demand, and it is closed before the base fixture tears
    // down.
    if (other != platform::InvalidHandle) platform::CloseFile(other);
    TableTest::TearDown();
  }
  // Another handle of the table file, as another program would hold it.
  platform::FileHandle& Other() {
    if (other == platform::InvalidHandle) {
      // A failed open is reported as a test failure, but the handle is returned all the same.
      EXPECT_EQ(platform::OpenFile(path, 66, other), 0);
    }
    return other;
  }
  // LockBase, plus the 65 header bytes (33 + 32), plus 11 bytes for each earlier record. Record 2
  // gives LockBase+76, and record 4, one past the end, gives LockBase+98.
  uint64_t RecordRegion(int32_t r) { return qv::LockBase + 33 + 32 + static_cast<uint64_t>(r - 1) * 11; }
  // 0 when the other handle could take the region, else 33.
  int TryFromOther(uint64_t offset, uint64_t length) { return platform::TestRegion(Other(), offset, length); }

  std::string path;
  platform::FileHandle other = platform::InvalidHandle;
};

TEST_F(LockingTest, RecordLockIsTakenOnceAndSeenByOthers) {
  Use(path);
  qv::GO(2);
  ASSERT_TRUE(qv::RLock());
  // Locking a record already held adds nothing: the count and the list stay at one.
  ASSERT_TRUE(qv::RLock());
  qv::WorkArea* wa = qv::CurrentWorkArea();
  EXPECT_EQ(wa->lockCount, 1);
  EXPECT_EQ(wa->lockList.size(), 1u);
  EXPECT_EQ(wa->lockState, qv::lsRecords);
  EXPECT_TRUE(qv::IsLocked(2));
  EXPECT_FALSE(qv::IsLocked(1));

  EXPECT_EQ(TryFromOther(RecordRegion(2), 11), 33);
  EXPECT_EQ(TryFromOther(RecordRegion(1), 11), 0);
  EXPECT_EQ(TryFromOther(RecordRegion(3), 11), 0);
  // The lock does not stop a read of the record.
  char buf[11];
  size_t got = 0;
  // Offset 76 is record 2's data, while its lock sits at LockBase+76, so the read does not touch
  // the locked bytes.
  EXPECT_EQ(platform::ReadAt(Other(), 65 + 11, buf, 11, got), 0);
  EXPECT_EQ(got, 11u);

  EXPECT_TRUE(qv::UnlockRec(2));
  EXPECT_EQ(wa->lockState, qv::lsNone);
  EXPECT_EQ(TryFromOther(RecordRegion(2), 11), 0);
}

TEST_F(LockingTest, AppendAndRecordLocksExcludeEachOtherInOneArea) {
  Use(path);
  ASSERT_TRUE(qv::RLock());
  // In one area a held record lock refuses the append lock, and it succeeds only after Unlock.
  EXPECT_FALSE(qv::ALock());
  qv::Unlock();
  ASSERT_TRUE(qv::ALock());
  EXPECT_TRUE(qv::ALock());
  // The append lock takes byte LockBase+1; LockBase itself stays free.
  EXPECT_EQ(TryFromOther(qv::LockBase + 1, 1), 33);
  EXPECT_EQ(TryFromOther(qv::LockBase, 1), 0);
  EXPECT_FALSE(qv::RLock());
  qv::Unlock();
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(TryFromOther(qv::LockBase + 1, 1), 0);
  EXPECT_TRUE(qv::RLock());
}

TEST_F(LockingTest, LockLimitCountsOnlyNewRecords) {
  // With a limit of 2 the third distinct record is refused with code 212. Relocking record 1 adds
  // no lock, so it still succeeds and the count stays at 2.
  qv::RecordLockLimit = 2;
  Use(path);
  qv::GO(1);
  ASSERT_TRUE(qv::RLock());
  qv::GO(2);
  ASSERT_TRUE(qv::RLock());
  qv::GO(3);
  EXPECT_FALSE(qv::RLock());
  EXPECT_EQ(qv::ErrorCode, 212);
  EXPECT_EQ(qv::ErrorMessage, "Quorvan record lock limit exceeded [RLOCK]");
  qv::GO(1);
  EXPECT_TRUE(qv::RLock());  // already held
  EXPECT_EQ(qv::CurrentWorkArea()->lockCount, 2);
}

TEST_F(LockingTest, UnlockRecReleasesOldestNewestOrAll) {
  Use(path);
  for (int r = 1; r <= 3; ++r) {
    qv::GO(r);
    ASSERT_TRUE(qv::RLock());
  }
  qv::WorkArea* wa = qv::CurrentWorkArea();
  // -1 releases the oldest lock (record 1), -2 the newest (record 3), and -3 all of them.
  EXPECT_TRUE(qv::UnlockRec(-1));
  EXPECT_FALSE(qv::IsLocked(1));
  EXPECT_EQ(TryFromOther(RecordRegion(1), 11), 0);
  EXPECT_TRUE(qv::UnlockRec(-2));
  EXPECT_FALSE(qv::IsLocked(3));
  EXPECT_TRUE(qv::IsLocked(2));
  EXPECT_EQ(wa->lockCount, 1);
  qv::GO(1);
  ASSERT_TRUE(qv::RLock());
  EXPECT_TRUE(qv::UnlockRec(-3));
  EXPECT_EQ(wa->lockCount, 0);
  EXPECT_EQ(wa->lockState, qv::lsNone);
  // 33 bytes span the regions of records 1 to 3 (3 x 11), so the check sees that every one is
  // free.
  EXPECT_EQ(TryFromOther(RecordRegion(1), 33), 0);
}

TEST_F(LockingTest, UnlockRecOfAnUnlockedRecordAnswersFalseQuietly) {
  Use(path);
  qv::ReportErrors = true;  // a report would halt the test
  // An unlocked record sets code 220 with a message, but no report is raised; the unknown selector
  // -4 leaves only the bracketed call.
  EXPECT_FALSE(qv::UnlockRec(2));
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "Record not locked. [UnlockRec(2)]");
  EXPECT_FALSE(qv::UnlockRec(-4));
  EXPECT_EQ(qv::ErrorCode, 220);
  EXPECT_EQ(qv::ErrorMessage, "[UnlockRec(-4)]");
  EXPECT_FALSE(qv::UnlockRec(-1));
  qv::ReportErrors = false;
}

TEST_F(LockingTest, NothingToLockWithoutARecord) {
  std::string empty = Create("empty.dbf", kNames);
  Use(empty);
  // On an empty table RLock fails without an error. In the unused area 2 it fails with 215, while
  // ALock and UnlockRec(1) succeed.
  EXPECT_FALSE(qv::RLock());
  EXPECT_EQ(qv::ErrorCode, 0);
  qv::Select(2);
  EXPECT_FALSE(qv::RLock());
  EXPECT_EQ(qv::ErrorCode, 215);
  EXPECT_TRUE(qv::ALock());
  EXPECT_TRUE(qv::UnlockRec(1));
}

TEST_F(LockingTest, EndPositionCanBeLocked) {
  Use(path);
  qv::GoBottom();
  qv::SKIP(1);
  // After skipping past the last record the position is 4 (one past the count), and that region
  // can be locked too.
  ASSERT_TRUE(qv::RLock());
  EXPECT_TRUE(qv::IsLocked(4));
  EXPECT_EQ(TryFromOther(RecordRegion(4), 11), 33);
}

// The retry handlers are lambdas without captures, so the state they touch lives in these globals.
int g_handlerCalls = 0;
platform::FileHandle g_blocker = platform::InvalidHandle;

TEST_F(LockingTest, LockHeldElsewhereFailsAfterTheRetries) {
  ASSERT_EQ(platform::LockRegion(Other(), RecordRegion(2), 11), 0);
  Use(path);
  qv::GO(2);
  EXPECT_FALSE(qv::RLock());
  // LockAttempts counts the tries of the last lock call: 1 here, then 4 with LockRetries at 3 (the
  // first try plus three retries).
  EXPECT_EQ(qv::LockAttempts, 1u);
  EXPECT_EQ(qv::LastLockError, 33);
  EXPECT_EQ(qv::ErrorCode, 0);  // a refused lock is no error
  EXPECT_FALSE(qv::IsLocked(2));

  qv::LockRetries = 3;
  EXPECT_FALSE(qv::RLock());
  EXPECT_EQ(qv::LockAttempts, 4u);

  // The handler is asked when a round is used up.
  g_handlerCalls = 0;
  qv::LockRetryHandler = [](const qv::LockFailure&) {
    ++g_handlerCalls;
    return false;
  };
  EXPECT_FALSE(qv::RLock());
  EXPECT_EQ(g_handlerCalls, 1);
  // A handler answering false ends the call after one round, so the attempts stay at 4.
  EXPECT_EQ(qv::LockAttempts, 4u);

  // A handler that gets the lock given up starts a new round that succeeds.
  g_handlerCalls = 0;
  g_blocker = Other();
  qv::LockRetryHandler = [](const qv::LockFailure&) {
    ++g_handlerCalls;
    // Frees record 2's region (LockBase+65+11) on the other handle, so the second round succeeds
    // on its first try: 4 + 1 = 5 attempts.
    platform::UnlockRegion(g_blocker, qv::LockBase + 65 + 11, 11);
    return true;
  };
  EXPECT_TRUE(qv::RLock());
  EXPECT_EQ(g_handlerCalls, 1);
  EXPECT_EQ(qv::LockAttempts, 5u);
  // Cleared so that later code does not call a handler that relies on this test's globals.
  qv::LockRetryHandler = nullptr;
}

TEST_F(LockingTest, AppendAndTableLocksHeldElsewhere) {
  Use(path);
  ASSERT_EQ(platform::LockRegion(Other(), qv::LockBase + 1, 1), 0);
  EXPECT_FALSE(qv::ALock());
  EXPECT_EQ(qv::CurrentWorkArea()->lockState, qv::lsNone);
  // LockDatabase takes LockBase, which the other handle does not hold.
  EXPECT_TRUE(qv::LockDatabase());  // a different byte
  EXPECT_EQ(TryFromOther(qv::LockBase, 1), 33);
  qv::UnlockDatabase();
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(TryFromOther(qv::LockBase, 1), 0);
  ASSERT_EQ(platform::LockRegion(Other(), qv::LockBase, 1), 0);
  EXPECT_FALSE(qv::LockDatabase());
}

TEST_F(LockingTest, SharedModeOffTakesNoLocks) {
  // With shared mode off the area counts as exclusive: every lock reports success, but no byte
  // range is taken.
  qv::SharedMode = false;
  Use(path);
  EXPECT_TRUE(qv::IsExclusive());
  EXPECT_TRUE(qv::RLock());
  EXPECT_TRUE(qv::LockDatabase());
  EXPECT_EQ(TryFromOther(RecordRegion(1), 11), 0);
  EXPECT_EQ(TryFromOther(qv::LockBase, 2), 0);
  qv::DeleteRec();
  EXPECT_EQ(qv::ErrorCode, 0);
  qv::Unlock();
  EXPECT_TRUE(qv::ALock());
  EXPECT_EQ(TryFromOther(qv::LockBase, 2), 0);
  qv::UnlockDatabase();
  qv::Unlock();
  EXPECT_EQ(qv::ErrorCode, 0);
}

TEST_F(LockingTest, ExclusiveAreaLocksWithoutErrors) {
  Use(path + " exclusive");
  EXPECT_TRUE(qv::RLock());
  qv::DeleteRec();
  EXPECT_EQ(qv::ErrorCode, 0);
  qv::Unlock();
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_TRUE(qv::Deleted());
}

TEST_F(LockingTest, ClosingAnAreaReleasesItsLocks) {
  Use(path);
  qv::GO(3);
  ASSERT_TRUE(qv::RLock());
  ASSERT_TRUE(qv::LockDatabase());
  qv::UnlockDatabase();
  // UnlockDatabase leaves the record lock in place; only CloseArea releases it.
  EXPECT_EQ(TryFromOther(RecordRegion(3), 11), 33);
  qv::CloseArea();
  EXPECT_EQ(TryFromOther(RecordRegion(3), 11), 0);

  Use(path);
  ASSERT_TRUE(qv::ALock());
  qv::CloseArea();
  EXPECT_EQ(TryFromOther(qv::LockBase + 1, 1), 0);
}

}  // namespace
