// Index semaphore files: the users and readers a shared table's .@S@ file
// counts, the writer who waits for the readers (and gives up), and programs
// that learn of each other's index changes. The other program is this one
// started again in a child role (support/child_program.h).
#include <gtest/gtest.h>
#include <filesystem>

#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "index/semaphore.h"
#include "support/child_program.h"
#include "support/ndx_checker.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

// Opens the table shared with its index; false when that failed.
bool OpenSharedTable(const std::string& table, const std::string& index) {
  // Without EXCLUSIVE the table opens shared. A failed open leaves ErrorCode set, and the index is
  // then not tried at all.
  qv::USE(table);
  if (qv::ErrorCode != 0) return false;
  // Opening the index is what logs this work area in to the semaphore file:
  // AFailedIndexOpenLogsOutAgain sees no file left after a refused index.
  qv::SetIndexTo(index, qv::KeyMaker(), 1);
  return qv::ErrorCode == 0;
}

// The other program's start: the engine set up as the tests' fixture does,
// the table (args[0]) open shared with its index (args[1]).
bool OpenSharedInChild(const std::vector<std::string>& args) {
  // Both the table and the index path are needed. A shorter list ends the child with status 1
  // before the engine is touched.
  if (args.size() < 2) return false;
  // The child is a fresh start of the program, so the engine setup the fixture makes must be
  // repeated here before anything opens.
  qv::CenturyBase = 1956;
  qv::InitExpressionUnit();
  qv::IndexInit();
  return OpenSharedTable(args[0], args[1]);
}

bool AppendName(const std::string& name) {
  // A refused ALock returns false without touching the record. `ok` is read before Unlock, so the
  // result speaks for the Append alone.
  if (!qv::ALock()) return false;
  qv::ClearRecord();
  qv::SetString(1, name);
  qv::Append();
  const bool ok = qv::ErrorCode == 0;
  qv::Unlock();
  return ok;
}

// ------------------------------------------------- the other program --

QV_CHILD(UserUntilClosed) {
  // Sends 'o' once logged in and closes on 'c'. It sends 'd' only after a clean close, so the test
  // reads the count after this user has left. Exit codes 1 to 3 name the failed step.
  if (!OpenSharedInChild(args)) return 1;
  self.Send('o');
  if (self.Receive() != 'c') return 2;
  qv::CloseAllAreas();
  if (qv::ErrorCode != 0) return 3;
  self.Send('d');
  return 0;
}

QV_CHILD(UserUntilAsked) {
  // Unlike UserUntilClosed, nothing is sent after closing. The test learns of the end only through
  // Wait, so it can look at the file while this program still holds it.
  if (!OpenSharedInChild(args)) return 1;
  self.Send('o');
  if (self.Receive() != 'c') return 2;
  qv::CloseAllAreas();
  return qv::ErrorCode == 0 ? 0 : 3;
}

QV_CHILD(ReaderUntilAsked) {
  // Holds one read from 'r' until 'q', so any writer in the other program meets a reader that does
  // not leave on its own.
  if (!OpenSharedInChild(args)) return 1;
  qv::SetReadSemaphoreProc(true);
  self.Send('r');
  if (self.Receive() != 'q') return 2;
  qv::SetReadSemaphoreProc(false);
  qv::CloseAllAreas();
  return 0;
}

QV_CHILD(ReaderForAWhile) {
  if (!OpenSharedInChild(args)) return 1;
  qv::SetReadSemaphoreProc(true);
  // 'r' goes out while the read is open. The read then lasts about 30 × 10 ms = 300 ms of GoTop
  // calls before it ends. 'q' is awaited only afterwards, so a writer in the test has to wait out
  // the read.
  self.Send('r');
  // Reads for a while, then leaves.
  for (int i = 0; i < 30; ++i) {
    qv::GoTop();
    qv::platform::SleepMs(10);
  }
  qv::SetReadSemaphoreProc(false);
  if (self.Receive() != 'q') return 2;
  qv::CloseAllAreas();
  return 0;
}

QV_CHILD(WriterOfManyKeys) {
  if (!OpenSharedInChild(args)) return 1;
  // Waits for 'g' so the test can note the index root before any key is added. 'w' is sent only
  // once the write has begun, so the test's next move falls inside it.
  if (self.Receive() != 'g') return 2;
  qv::SetLockSemaphoreProc(true);
  self.Send('w');
  // Many appends inside one update: the root splits more than once.
  if (!qv::ALock()) return 3;
  for (int i = 0; i < 80; ++i) {
    qv::ClearRecord();
    // Keys run from NEW100 to NEW179. The last one, NEW179, is what the reading test later finds
    // as the table's last record.
    qv::SetString(1, "NEW" + std::to_string(100 + i));
    qv::SetNumber(2, i);
    qv::Append();
    if (qv::ErrorCode != 0) return 4;
    // The 200 ms pause after the first append keeps the write open long enough for the test's
    // GoTop to arrive while it is in progress.
    if (i == 0) qv::platform::SleepMs(200);
  }
  qv::Unlock();
  qv::SetLockSemaphoreProc(false);
  if (self.Receive() != 'q') return 5;
  qv::CloseAllAreas();
  return qv::ErrorCode == 0 ? 0 : 6;
}

QV_CHILD(AppenderBetweenSteps) {
  if (!OpenSharedInChild(args)) return 1;
  // Appends OTHER1 on 'a'. On 'b` it first finds MINE1, which the test appended between the steps,
  // then appends OTHER2. It answers '1' and '2' only after each append is done.
  if (self.Receive() != 'a' || !AppendName("OTHER1")) return 2;
  self.Send('1');
  if (self.Receive() != 'b' || !qv::Find("MINE1") || !AppendName("OTHER2")) return 3;
  self.Send('2');
  if (self.Receive() != 'q') return 4;
  qv::CloseAllAreas();
  return qv::ErrorCode == 0 ? 0 : 5;
}

class SemaphoreTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    // The timeout and the semaphore directory are global, and some tests change them, so they are
    // saved here and restored in TearDown.
    savedTicks_ = qv::SemaphoreTimeoutTicks;
    savedDir_ = qv::SemaphoreDirectory;
    table_ = MakePeople("people", SomePeople());
    // The index is built with the table opened EXCLUSIVE, which makes no semaphore file.
    // Everything is then closed, so each test starts with no file and no open area.
    Use(table_ + " EXCLUSIVE");
    qv::MakeIndexExpr(dir.file("byname.ndx"), "NAME");
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::CloseAllAreas();
    // The file sits beside the table, named after it with .@S@, unless SemaphoreDirectory says
    // otherwise.
    semaphore_ = dir.file("people.@S@");
  }
  void TearDown() override {
    NdxTest::TearDown();
    qv::SemaphoreTimeoutTicks = savedTicks_;
    qv::SemaphoreDirectory = savedDir_;
  }

  // Opens the table shared with its index; false when that failed.
  bool OpenShared() { return OpenSharedTable(table_, dir.file("byname.ndx")); }
  // The other program's arguments: the table and its index.
  std::vector<std::string> Shared() { return {table_, dir.file("byname.ndx")}; }

  // The semaphore file's record: users, readers, update counter.
  struct Record {
    // -1 in every field marks a file that is absent or not exactly four bytes long.
    int users = -1, readers = -1, counter = -1;
  };
  Record ReadSemaphore() {
    Record r;
    if (!qv::platform::FileExists(semaphore_)) return r;
    std::vector<uint8_t> b = ReadFileBytes(semaphore_);
    if (b.size() != 4) return r;
    r.users = b[0];
    r.readers = b[1];
    // The counter is a little-endian 16-bit value: bytes 0x34, 0x12 read as 0x1234.
    r.counter = b[2] | (b[3] << 8);
    return r;
  }

  std::string table_, semaphore_;
  uint32_t savedTicks_ = 1820;
  std::string savedDir_;
};

// ----------------------------------------------------------- users --

TEST_F(SemaphoreTest, TwoProgramsAreTwoUsersAndTheFileGoesWithTheLast) {
  // The child must be started before this program opens the table. Its 'o' means it is logged in,
  // so the count of 1 is its own.
  ChildProgram other("UserUntilClosed", Shared());
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.Receive(), 'o');
  EXPECT_EQ(ReadSemaphore().users, 1);
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  Record r = ReadSemaphore();
  EXPECT_EQ(r.users, 2);
  EXPECT_EQ(r.readers, 0);
  other.Send('c');
  ASSERT_EQ(other.Receive(), 'd');
  EXPECT_EQ(ReadSemaphore().users, 1);
  qv::CloseAllAreas();
  // The close by the last user removes the file.
  EXPECT_FALSE(qv::platform::FileExists(semaphore_));
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(SemaphoreTest, AFileAnotherProgramHoldsIsNeverDeleted) {
  ChildProgram other("UserUntilAsked", Shared());
  ASSERT_EQ(other.Receive(), 'o');
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  // A count gone wrong says this program is the last user.
  std::vector<uint8_t> b = ReadFileBytes(semaphore_);
  // With two programs really holding the file, a stored count of 1 must not lead this close to
  // delete it.
  b[0] = 1;
  WriteFileBytes(semaphore_, b);
  qv::CloseAllAreas();
  EXPECT_TRUE(qv::platform::FileExists(semaphore_)) << "the other program still holds it";
  other.Send('c');
  EXPECT_EQ(other.Wait(), 0);
  // Once the other program has closed too, the file is gone.
  EXPECT_FALSE(qv::platform::FileExists(semaphore_));
}

TEST_F(SemaphoreTest, CountsLeftByAnEndedProgramAreResetByTheNextLogin) {
  // Users 5, readers 3 and counter 0x1234, as left by programs that ended without logging out. The
  // login here finds itself the only holder and resets them to 1, 0, 0.
  WriteFileBytes(semaphore_, {5, 3, 0x34, 0x12});
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  Record r = ReadSemaphore();
  EXPECT_EQ(r.users, 1);
  EXPECT_EQ(r.readers, 0);
  EXPECT_EQ(r.counter, 0);
}

TEST_F(SemaphoreTest, NoSemaphoreFileForAnExclusiveTable) {
  Use(table_ + " EXCLUSIVE");
  qv::SetIndexTo(dir.file("byname.ndx"), qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::GoTop();
  // Even a replace on the exclusive table creates no semaphore file.
  qv::GO(3);
  ASSERT_TRUE(qv::RLock());
  qv::SetString(1, "NEWNAME");
  qv::Replace();
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_FALSE(qv::platform::FileExists(semaphore_));
}

TEST_F(SemaphoreTest, AFailedIndexOpenLogsOutAgain) {
  // 1024 zero bytes are not a usable index, and opening them fails with 222.
  std::vector<uint8_t> bad(1024, 0);
  WriteFileBytes(dir.file("bad.ndx"), bad);
  Use(table_);
  qv::SetIndexTo(dir.file("bad.ndx"), qv::KeyMaker(), 1);
  EXPECT_EQ(qv::ErrorCode, 222);
  EXPECT_FALSE(qv::platform::FileExists(semaphore_)) << "logged in and out again";
  // With an index already open the work area stays logged in, once.
  qv::SetIndexTo(dir.file("byname.ndx"), qv::KeyMaker(), 1);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // The bad index fails in slot 2 but keeps slot 1's login, so users stays at 1 rather than
  // dropping to 0 or rising to 2.
  qv::SetIndexTo(dir.file("bad.ndx"), qv::KeyMaker(), 2);
  EXPECT_EQ(qv::ErrorCode, 222);
  EXPECT_EQ(ReadSemaphore().users, 1);
  qv::CloseAllAreas();
  EXPECT_FALSE(qv::platform::FileExists(semaphore_));
}

TEST_F(SemaphoreTest, TheSemaphoreDirectorySettingPlacesTheFile) {
  std::string elsewhere = dir.file("sem");
  ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
  qv::SemaphoreDirectory = elsewhere;
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  // SemaphoreFileName joins the set directory with the table's name, and the default place stays
  // empty.
  EXPECT_EQ(qv::SemaphoreFileName(), elsewhere + "/people.@S@");
  EXPECT_TRUE(qv::platform::FileExists(elsewhere + "/people.@S@"));
  EXPECT_FALSE(qv::platform::FileExists(semaphore_));
  qv::CloseAllAreas();
  EXPECT_FALSE(qv::platform::FileExists(elsewhere + "/people.@S@"));
}

// ------------------------------------------------- readers and writers --

TEST_F(SemaphoreTest, OnlyTheOutermostReadTouchesTheFile) {
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  qv::SetReadSemaphoreProc(true);
  EXPECT_EQ(ReadSemaphore().readers, 1);
  // A nested begin does not touch the file. Only the end that matches the first begin brings
  // readers back to 0.
  qv::SetReadSemaphoreProc(true);
  qv::GoTop();  // the engine's own read inside
  EXPECT_EQ(ReadSemaphore().readers, 1);
  qv::SetReadSemaphoreProc(false);
  EXPECT_EQ(ReadSemaphore().readers, 1);
  qv::SetReadSemaphoreProc(false);
  EXPECT_EQ(ReadSemaphore().readers, 0);
  EXPECT_EQ(qv::ErrorCode, 0);

  // A third end with no read open is refused with 254, and the count stays at 0. The lock side
  // reports its own imbalance in the same way.
  qv::SetReadSemaphoreProc(false);
  EXPECT_EQ(qv::ErrorCode, 254);
  EXPECT_EQ(qv::ErrorMessage, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
  EXPECT_EQ(ReadSemaphore().readers, 0);
  // Cleared so that the lock-side message is checked on its own.
  qv::ErrorCode = 0;
  qv::SetLockSemaphoreProc(false);
  EXPECT_EQ(qv::ErrorMessage, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
}

TEST_F(SemaphoreTest, TheWritersOwnReadsLeaveTheFileAlone) {
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  Record start = ReadSemaphore();
  // The writer counts itself as one reader, and its own reads nested inside add nothing.
  qv::SetLockSemaphoreProc(true);
  EXPECT_EQ(ReadSemaphore().readers, 1) << "the writer counts as a reader";
  qv::SetReadSemaphoreProc(true);
  qv::SKIP(1);
  EXPECT_EQ(ReadSemaphore().readers, 1);
  qv::SetReadSemaphoreProc(false);
  EXPECT_EQ(ReadSemaphore().readers, 1);
  qv::SetLockSemaphoreProc(false);
  Record end = ReadSemaphore();
  EXPECT_EQ(end.readers, 0);
  // Each write raises the counter by one. RefreshAnchors returns false because the change came
  // from this program.
  EXPECT_EQ(end.counter, start.counter + 1) << "each writer leaves a new update count";
  EXPECT_FALSE(qv::RefreshAnchors()) << "a program's own update is no news to it";
}

TEST_F(SemaphoreTest, AReadThatEndsWhileWritingIsNotCountedAfterwards) {
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  qv::SetReadSemaphoreProc(true);
  EXPECT_EQ(ReadSemaphore().readers, 1);
  // A read begun before the write and ended inside it is gone once the write ends. The next block
  // shows that a read begun inside the write is still counted after it.
  qv::SetLockSemaphoreProc(true);
  qv::SetReadSemaphoreProc(false);  // the read ends inside the write
  qv::SetLockSemaphoreProc(false);
  EXPECT_EQ(ReadSemaphore().readers, 0);
  // A read that begins inside the write is still counted after it.
  qv::SetLockSemaphoreProc(true);
  qv::SetReadSemaphoreProc(true);
  qv::SetLockSemaphoreProc(false);
  EXPECT_EQ(ReadSemaphore().readers, 1);
  qv::SetReadSemaphoreProc(false);
  EXPECT_EQ(ReadSemaphore().readers, 0);
  EXPECT_EQ(qv::ErrorCode, 0);
}

TEST_F(SemaphoreTest, AWriterGivesUpOnAReaderThatNeverLeaves) {
  ChildProgram reader("ReaderUntilAsked", Shared());
  ASSERT_EQ(reader.Receive(), 'r');
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  qv::SemaphoreTimeoutTicks = 20;  // about a second
  const std::string expected = "1 second timeout, cannot read: " + semaphore_ + "\r\n" +
                               "Possible cause: Other user's program has terminated abnormally.\r\n" +
                               "Cure: Log all users of this application off the network,\r\n" + "then delete " +
                               semaphore_;
  qv::GO(2);
  ASSERT_TRUE(qv::RLock());
  qv::SetString(1, "CHANGED");
  try {
    // Replace must throw EQuorvanError with code 1202. Reaching FAIL would mean the writer got
    // past a reader that never left.
    qv::Replace();
    FAIL() << "the writer got in";
  } catch (const qv::EQuorvanError& e) {
    EXPECT_EQ(std::string(e.what()), "Error # 1202 (" + qv::CodeText(1202) + ")\r\n" + expected);
  }
  EXPECT_EQ(qv::ErrorCode, 1202);
  EXPECT_EQ(qv::ErrorMessage, expected);
  // The failed write leaves no lock-side nesting and the record as it was.
  EXPECT_EQ(qv::LockProcCount[qv::CurrentArea], 0);
  EXPECT_EQ(ReadSemaphore().readers, 1) << "only the other program's read";
  EXPECT_EQ(qv::Peek(1, 2), PadKey("JONES", 10)) << "nothing written";

  // Once the reader leaves the writer gets in.
  reader.Send('q');
  EXPECT_EQ(reader.Wait(), 0);
  // The same pending change is retried with the long timeout. ErrorCode is cleared first, so the
  // check sees only this Replace.
  qv::SemaphoreTimeoutTicks = 1820;
  qv::ErrorCode = 0;
  qv::Replace();
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  EXPECT_EQ(qv::Peek(1, 2), PadKey("CHANGED", 10));
  Record r = ReadSemaphore();
  EXPECT_EQ(r.readers, 0);
  EXPECT_EQ(r.users, 1);
}

TEST_F(SemaphoreTest, AWriterWaitsForTheReadersOfAnotherProgram) {
  ChildProgram reader("ReaderForAWhile", Shared());
  ASSERT_EQ(reader.Receive(), 'r');
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  // Returns only after the other program's read of about 300 ms has ended, so the readers count is
  // this writer alone.
  qv::SetLockSemaphoreProc(true);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(ReadSemaphore().readers, 1) << "the reader has left, the writer is in";
  qv::SetLockSemaphoreProc(false);
  reader.Send('q');
  EXPECT_EQ(reader.Wait(), 0);
}

TEST_F(SemaphoreTest, AReaderWaitsForTheWriterOfAnotherProgramAndRereadsTheAnchors) {
  ChildProgram writer("WriterOfManyKeys", Shared());
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  qv::GoTop();
  // The root is noted before the writer starts, so the reread after its splits can be told apart.
  const int32_t root = qv::IndexSlots[qv::CurrentArea][1]->anchor.root;
  writer.Send('g');
  ASSERT_EQ(writer.Receive(), 'w');
  // This move waits until the writer is done, then finds its keys.
  qv::GoTop();
  std::vector<int32_t> seen = ScanForward();
  EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  // 80 new keys split the root, so a changed root proves the anchor was read again after the
  // write.
  EXPECT_NE(qv::IndexSlots[qv::CurrentArea][1]->anchor.root, root) << "the new root was read";
  ASSERT_EQ(seen.size(), SomePeople().size() + 80);
  std::string last;
  for (int32_t r : seen) {
    std::string name = qv::Peek(1, r);
    // Names must never decrease along the scan.
    EXPECT_LE(last, name);
    last = name;
  }
  EXPECT_TRUE(qv::Find("NEW179"));
  // NEW179 was appended last, so its record number is the first people's count + 80.
  EXPECT_EQ(qv::RecNo(), static_cast<int32_t>(SomePeople().size()) + 80);
  writer.Send('q');
  EXPECT_EQ(writer.Wait(), 0);
  // Checked once the writer has closed.
  NdxCheckResult check = CheckNdx(dir.file("byname.ndx"), NdxCheckOptions{{}, false, false, false});
  EXPECT_TRUE(check.ok) << check.error;
}

// Each program keeps copies of the nodes it read; a change by the other,
// even one that leaves the anchor as it was (a key added to a leaf that
// had room), must be seen by the next search and the next insertion.
TEST_F(SemaphoreTest, NodesKeptFromBeforeAnotherProgramsWriteAreNotUsedAfterIt) {
  ChildProgram other("AppenderBetweenSteps", Shared());
  ASSERT_TRUE(OpenShared()) << qv::ErrorMessage;
  // OTHER1, MINE1 and OTHER2 all fit in the leaf that already holds the first people, so this root
  // must still be the root at the end.
  const int32_t root = qv::IndexSlots[qv::CurrentArea][1]->anchor.root;
  ASSERT_EQ(ScanForward().size(), SomePeople().size());
  EXPECT_FALSE(qv::Find("OTHER1"));
  other.Send('a');
  ASSERT_EQ(other.Receive(), '1');
  // The other program's append changed a leaf this program had kept. Finding OTHER1 shows the leaf
  // was read again.
  EXPECT_TRUE(qv::Find("OTHER1")) << "the leaf is read again";
  // MINE1 goes into the same leaf the other program just changed. It must be added to that
  // program's version, not to the kept copy.
  ASSERT_TRUE(AppendName("MINE1")) << qv::ErrorMessage;
  other.Send('b');
  ASSERT_EQ(other.Receive(), '2');
  EXPECT_TRUE(qv::Find("OTHER2"));
  EXPECT_TRUE(qv::Find("MINE1"));
  EXPECT_TRUE(qv::Find("OTHER1")) << "no insertion wrote over another's key";
  // +3 for OTHER1, MINE1 and OTHER2.
  EXPECT_EQ(ScanForward().size(), SomePeople().size() + 3);
  EXPECT_EQ(qv::IndexSlots[qv::CurrentArea][1]->anchor.root, root) << "every change stayed in one leaf";
  other.Send('q');
  EXPECT_EQ(other.Wait(), 0);
  qv::CloseAllAreas();
  // The index is checked only after both programs have closed.
  NdxCheckResult check = CheckNdx(dir.file("byname.ndx"), NdxCheckOptions{{}, false, false, false});
  EXPECT_TRUE(check.ok) << check.error;
}

TEST_F(SemaphoreTest, WorkAreasBeyondTheIndexSlotsAreRefused) {
  const uint8_t saved = qv::CurrentArea;
  // Area 35 lies beyond the index slots, so HandleSemafore throws and sets 254 with a message
  // naming the area.
  qv::CurrentArea = 35;
  try {
    qv::HandleSemafore(qv::saLogin);
    ADD_FAILURE() << "no exception";
  } catch (const qv::EQuorvanError&) {
  }
  // Restored before the checks so that later code runs in the area it had.
  qv::CurrentArea = saved;
  EXPECT_EQ(qv::ErrorCode, 254);
  EXPECT_EQ(qv::ErrorMessage, "Work area [35 ] out of range. [HandleSemafore]");
}

}  // namespace
