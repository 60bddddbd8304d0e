// The engine inside a program that raises its own exceptions, shows
// progress, asks the user about locks and runs beside other copies of
// itself: what a call opens is closed on every path, a build can be
// cancelled and not re-entered, and a killed program never stalls the
// others for good. Other programs are this one started again in a child
// role (support/child_program.h).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/relations.h"
#include "engine/runtime.h"
#include "engine/scopes.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "index/semaphore.h"
#include "support/child_program.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

bool g_keyMakerThrows = false;

// The key of the current record's NAME; throws when told to, as a
// program's own callback may.
std::string NameKey() {
  if (g_keyMakerThrows) throw std::runtime_error("key maker failed");
  return qv::GetString(1);
}

// Opens the table shared with both indexes; false when that failed.
bool OpenSharedTable(const std::string& table, const std::string& byName, const std::string& byKey) {
  qv::USE(table);
  if (qv::ErrorCode != 0) return false;
  qv::SetIndexTo(byName, qv::KeyMaker(), 1);
  if (qv::ErrorCode != 0) return false;
  qv::SetIndexToCB(NameKey, byKey, 2);
  return qv::ErrorCode == 0;
}

// The other program's start: the engine set up as the tests' fixture does,
// the table (args[0]) open shared with its indexes (args[1], args[2]).
bool OpenSharedInChild(const std::vector<std::string>& args) {
  if (args.size() < 3) return false;
  qv::CenturyBase = 1956;
  qv::InitExpressionUnit();
  qv::IndexInit();
  return OpenSharedTable(args[0], args[1], args[2]);
}

// A writer's change of record 2, as another program makes it; 0 when
// it got through.
int ChangeRecord2(const char* name) {
  qv::ErrorCode = 0;
  qv::GO(2);
  if (!qv::RLock()) return 20;
  qv::SetString(1, name);
  qv::Replace();
  if (qv::ErrorCode != 0) return 21;
  qv::Unlock();
  return 0;
}

// ------------------------------------------------------ the other programs --

QV_CHILD(WriterAfterTheExceptions) {
  if (self.Receive() != 'g') return 1;
  if (!OpenSharedInChild(args)) return 2;
  // Two seconds: a read or write bracket left open would stop us here.
  qv::SemaphoreTimeoutTicks = 36;
  if (!qv::ALock()) return 3;
  qv::Unlock();
  if (int rc = ChangeRecord2("OTHER")) return rc;
  qv::CloseAllAreas();
  return 0;
}

// args[3]: "write" to be killed inside a write, else inside a read.
QV_CHILD(KilledInsideABracket) {
  if (!OpenSharedInChild(args)) return 1;
  const bool inWrite = args.at(3) == "write";
  self.Send('o');
  if (self.Receive() != 'b') return 2;
  qv::GoTop();
  if (inWrite)
    qv::SetLockSemaphoreProc(true);
  else
    qv::SetReadSemaphoreProc(true);
  self.Send('i');
  self.Receive();  // until killed
  return 3;
}

class EngineSafetyTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    savedTicks_ = qv::SemaphoreTimeoutTicks;
    g_keyMakerThrows = false;
    table_ = MakePeople("people", SomePeople());
    Use(table_ + " EXCLUSIVE");
    qv::MakeIndexExpr(dir.file("byname.ndx"), "NAME");
    qv::MakeIndexCB(NameKey, dir.file("bykey.ndx"));
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::CloseAllAreas();
    semaphore_ = dir.file("people.@S@");
  }
  void TearDown() override {
    g_keyMakerThrows = false;
    qv::SetIndexProgress(nullptr, 0);
    NdxTest::TearDown();
    qv::SemaphoreTimeoutTicks = savedTicks_;
  }

  bool OpenShared() { return OpenSharedTable(table_, dir.file("byname.ndx"), dir.file("bykey.ndx")); }
  // The other program's arguments: the table and its two indexes.
  std::vector<std::string> Shared() { return {table_, dir.file("byname.ndx"), dir.file("bykey.ndx")}; }

  int SemaphoreReaders() {
    std::vector<uint8_t> b = ReadFileBytes(semaphore_);
    return b.size() == 4 ? b[1] : -1;
  }

  std::string table_, semaphore_;
  uint32_t savedTicks_ = 1820;
};

// --------------------------------------------------------------- brackets --

TEST_F(EngineSafetyTest, ExceptionsThroughReadsWritesAndLocksHoldNobodyUp) {
  ChildProgram other("WriterAfterTheExceptions", Shared());
  ASSERT_TRUE(other.started());
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;

  // A read whose WHILE test throws.
  qv::GoTop();
  qv::Set_While_Func([]() -> bool { throw std::runtime_error("while test failed"); });
  EXPECT_THROW(qv::SKIP(1), std::runtime_error);
  qv::Set_While_Func(nullptr);
  EXPECT_EQ(SemaphoreReaders(), 0);

  // An append whose key maker throws, under an append lock held for it.
  EXPECT_THROW(
      {
        qv::LockHold append(qv::LockKind::Append);
        ASSERT_TRUE(append.held());
        g_keyMakerThrows = true;
        qv::Append();
      },
      std::runtime_error);
  g_keyMakerThrows = false;
  // A replace whose key maker throws, under a record lock held for it.
  qv::GO(3);
  EXPECT_THROW(
      {
        qv::LockHold record(qv::LockKind::Record);
        ASSERT_TRUE(record.held());
        qv::SetString(1, "NEVER");
        g_keyMakerThrows = true;
        qv::Replace();
      },
      std::runtime_error);
  g_keyMakerThrows = false;
  EXPECT_FALSE(qv::IsLocked(3));
  EXPECT_EQ(SemaphoreReaders(), 0);

  other.Send('g');
  EXPECT_EQ(other.Wait(), 0) << "the other program's lock or writer was held up";
  // This program still works and sees the other one's change.
  EXPECT_EQ(ChangeRecord2("MINE"), 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::RecCount(), 12);
  EXPECT_EQ(SemaphoreReaders(), 0);
}

TEST_F(EngineSafetyTest, ALockHoldGivesBackOnlyWhatItTook) {
  Use(table_);
  qv::GO(2);
  ASSERT_TRUE(qv::RLock());
  {
    qv::LockHold again(qv::LockKind::Record);
    EXPECT_TRUE(again.held());
  }
  EXPECT_TRUE(qv::IsLocked(2)) << "held before the scope, kept after it";
  qv::GO(4);
  {
    qv::LockHold hold(qv::LockKind::Record);
    EXPECT_TRUE(hold.held());
    qv::Select(2);  // whatever is selected when it ends
  }
  qv::Select(1);
  EXPECT_FALSE(qv::IsLocked(4));
  EXPECT_TRUE(qv::IsLocked(2));
  {
    qv::LockHold refused(qv::LockKind::Append);  // record locks are held
    EXPECT_FALSE(refused.held());
  }
  EXPECT_TRUE(qv::IsLocked(2));
  qv::Unlock();
  // A table closed inside the scope leaves nothing to give back.
  {
    qv::LockHold file(qv::LockKind::File);
    EXPECT_TRUE(file.held());
    qv::CloseArea();
  }
  EXPECT_EQ(qv::ErrorCode, 0);
}

// ------------------------------------------------------------ work areas --

TEST_F(EngineSafetyTest, AWorkAreaScopeRestoresTheSelectionOnEveryPath) {
  Use(table_ + " EXCLUSIVE");
  qv::Select(3);
  {
    qv::WorkAreaScope scope(1);
    EXPECT_TRUE(scope.ok());
    EXPECT_EQ(qv::CurrentArea, 1);
    qv::GO(99);
  }
  EXPECT_EQ(qv::CurrentArea, 3);
  EXPECT_EQ(qv::ErrorCode, 212) << "the scope's own failure stays for the caller";
  try {
    qv::WorkAreaScope scope(1);
    qv::WorkAreaScope inner(0);  // a free area
    EXPECT_EQ(qv::CurrentArea, 2);
    throw std::runtime_error("dataset error");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(qv::CurrentArea, 3);
  {
    qv::WorkAreaScope refused(40);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(qv::ErrorCode, 220);
    EXPECT_EQ(qv::CurrentArea, 3);
  }
  EXPECT_EQ(qv::CurrentArea, 3);
}

// ------------------------------------------------------- lock retry handler --

TEST_F(EngineSafetyTest, TheRetryHandlerIsToldWhichLockOfWhichTableFailed) {
  Use(table_ + " ALIAS CLIENTS");
  const uint64_t record3 = qv::LockBase + 33 + 3 * 32 + 2 * 27;
  qv::platform::FileHandle other = qv::platform::InvalidHandle;
  ASSERT_EQ(qv::platform::OpenFile(qv::TableFileName(), 66, other), 0);
  ASSERT_EQ(qv::platform::LockRegion(other, record3, 27), 0);
  ASSERT_EQ(qv::platform::LockRegion(other, qv::LockBase, 2), 0);

  std::vector<qv::LockFailure> told;
  qv::LockRetries = 1;
  qv::LockRetryHandler = [&](const qv::LockFailure& f) {
    told.push_back(f);
    return told.size() == 1;  // one more round for the first lock
  };
  qv::GO(3);
  EXPECT_FALSE(qv::RLock());
  EXPECT_FALSE(qv::ALock());
  EXPECT_FALSE(qv::LockDatabase());
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[0].kind, qv::LockKind::Record);
  EXPECT_EQ(told[0].record, 3);
  EXPECT_EQ(told[0].table, qv::TableFileName());
  EXPECT_EQ(told[0].alias, "CLIENTS");
  EXPECT_EQ(told[0].area, 1);
  EXPECT_NE(told[0].systemError, 0);
  EXPECT_EQ(told[1].kind, qv::LockKind::Record) << "the second round";
  EXPECT_EQ(told[2].kind, qv::LockKind::Append);
  EXPECT_EQ(told[2].record, 0);
  EXPECT_EQ(told[3].kind, qv::LockKind::File);

  // A handler (a dialog) that closes the table meanwhile: the lock is
  // given up, nothing is touched.
  qv::LockRetryHandler = [](const qv::LockFailure&) {
    qv::CloseArea();
    return true;
  };
  EXPECT_FALSE(qv::RLock());
  EXPECT_EQ(qv::WorkAreas[1], nullptr);
  qv::LockRetryHandler = nullptr;
  qv::platform::CloseFile(other);
}

// --------------------------------------------------------------- progress --

TEST_F(EngineSafetyTest, ABuildReportsItsStepsRefusesReentryAndCanBeCancelled) {
  Use(table_ + " EXCLUSIVE");
  const std::string second = MakePeople("second", SomePeople());
  qv::Select(2);
  Use(second);
  qv::Select(1);

  std::vector<int> steps;
  std::vector<uint16_t> refusals;
  qv::SetIndexProgress(
      [&](int step, int total) {
        steps.push_back(step);
        EXPECT_EQ(total, 10);
        // Another window reaching the engine mid-build is turned away.
        qv::GoTop();
        refusals.push_back(qv::ErrorCode);
        qv::Select(2);
        refusals.push_back(qv::ErrorCode);
        qv::CloseAllAreas();
        refusals.push_back(qv::ErrorCode);
        qv::SetIndexProgress(nullptr, 0);
        refusals.push_back(qv::ErrorCode);
        qv::Index_On("AMT", dir.file("other.ndx"));
        refusals.push_back(qv::ErrorCode);
        return qv::ProgressReply::Continue;
      },
      10);
  qv::Index_On("NAME", dir.file("built.ndx"));
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(steps.size(), 10u);
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], static_cast<int>(i) + 1);
  EXPECT_EQ(refusals, std::vector<uint16_t>(refusals.size(), 1103));
  EXPECT_EQ(qv::CurrentArea, 1);
  EXPECT_NE(qv::WorkAreas[2], nullptr);
  EXPECT_FALSE(qv::platform::FileExists(dir.file("other.ndx")));
  EXPECT_FALSE(qv::LastIndexBuildCancelled());
  EXPECT_EQ(ScanForward(), KeyOrder(SomePeople(), 'C'));

  // Cancelled at the third step: a failed build, nothing opened.
  steps.clear();
  qv::SetIndexProgress(
      [&](int step, int) {
        steps.push_back(step);
        return step == 3 ? qv::ProgressReply::Cancel : qv::ProgressReply::Continue;
      },
      10);
  qv::Index_On("AMT", dir.file("byamt.ndx"));
  EXPECT_EQ(qv::ErrorCode, 1103);
  EXPECT_NE(qv::ErrorMessage.find("cancelled"), std::string::npos) << qv::ErrorMessage;
  EXPECT_TRUE(qv::LastIndexBuildCancelled());
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(qv::CurrentOrder(), 0);

  // An exception from the callback ends the build and reaches the caller;
  // the engine takes calls again afterwards.
  qv::SetIndexProgress([](int, int) -> qv::ProgressReply { throw std::runtime_error("window closed"); }, 10);
  EXPECT_THROW(qv::MakeIndexExpr(dir.file("byamt.ndx"), "AMT"), std::runtime_error);
  qv::SetIndexProgress(nullptr, 0);
  qv::MakeIndexExpr(dir.file("byamt.ndx"), "AMT");
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_FALSE(qv::LastIndexBuildCancelled());
  qv::GoTop();
  EXPECT_EQ(qv::ErrorCode, 0);
}

// ----------------------------------------------------------- killed programs --

TEST_F(EngineSafetyTest, AProgramKilledInsideAReadOrWriteNeverStallsTheOthers) {
  for (bool inWrite : {false, true}) {
    SCOPED_TRACE(inWrite ? "killed while writing" : "killed while reading");
    std::vector<std::string> args = Shared();
    args.push_back(inWrite ? "write" : "read");
    ChildProgram victim("KilledInsideABracket", args, 30);
    ASSERT_EQ(victim.Receive(), 'o');
    ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
    const std::vector<int32_t> order = ScanForward();
    victim.Send('b');
    ASSERT_EQ(victim.Receive(), 'i');
    victim.Kill();
    EXPECT_EQ(victim.Wait(), kKilledStatus);

    // Reads go on; a writer waits for the dead program's count, then says so.
    qv::SemaphoreTimeoutTicks = 18;
    EXPECT_EQ(ScanForward(), order);
    EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::GO(2);
    ASSERT_TRUE(qv::RLock());
    qv::SetString(1, "STALLED");
    EXPECT_THROW(qv::Replace(), qv::EQuorvanError);
    EXPECT_EQ(qv::ErrorCode, 1202);
    EXPECT_NE(qv::ErrorMessage.find("second timeout"), std::string::npos) << qv::ErrorMessage;
    EXPECT_NE(qv::ErrorMessage.find("then delete " + semaphore_), std::string::npos);

    // Once this program closes too, the next open starts clean.
    qv::CloseAllAreas();
    EXPECT_FALSE(qv::platform::FileExists(semaphore_));
    ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
    EXPECT_EQ(SemaphoreReaders(), 0);
    EXPECT_EQ(ChangeRecord2("AFTER"), 0) << qv::ErrorMessage;
    qv::SetIndexTo(dir.file("byname.ndx"), qv::KeyMaker(), 1);
    qv::Set_Order_To(1);
    EXPECT_TRUE(qv::Find("AFTER"));
    qv::CloseAllAreas();
    qv::SemaphoreTimeoutTicks = savedTicks_;
  }
}

}  // namespace
