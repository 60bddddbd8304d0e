// Several programs on one table: separate processes (this program started
// again in a child role) that lock, append and read the same file at the
// same time.
#include <charconv>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_program.h"
#include "support/table_fixture.h"

namespace {

using qvtest::ChildProgram;
using qvtest::TableTest;

// Waits for a lock as long as it takes: the retry handler only yields.
void WaitForLocks() {
  qv::LockRetries = 255;
  qv::LockRetryHandler = [](const qv::LockFailure&) {
    std::this_thread::yield();
    return true;
  };
}

QV_CHILD(RecordAndTableLockHolder) {
  qv::USE(args.at(0));
  qv::GO(3);
  if (!qv::RLock()) return 1;
  if (!qv::LockDatabase()) return 2;
  self.Send('L');
  if (self.Receive() != 'R') return 3;
  qv::Unlock();
  qv::UnlockDatabase();
  self.Send('U');
  if (self.Receive() != 'Q') return 4;
  qv::CloseAllAreas();
  return 0;
}

TEST_F(TableTest, RecordAndTableLocksExcludeOtherProcesses) {
  std::string path = Create("shared.dbf", {{"name", 'C', 10, 0}});
  AddRaw(path, {" r1        ", " r2        ", " r3        "});

  ChildProgram child("RecordAndTableLockHolder", {path});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.Receive(), 'L');

  Use(path);
  qv::GO(3);
  EXPECT_FALSE(qv::RLock());
  qv::GO(2);
  EXPECT_TRUE(qv::RLock());      // other records are free
  EXPECT_FALSE(qv::LockDatabase());
  qv::Unlock();
  EXPECT_TRUE(qv::ALock());      // the append lock is a byte of its own
  qv::Unlock();

  child.Send('R');
  ASSERT_EQ(child.Receive(), 'U');
  qv::GO(3);
  EXPECT_TRUE(qv::RLock());
  EXPECT_TRUE(qv::LockDatabase());
  qv::UnlockDatabase();
  qv::Unlock();
  child.Send('Q');
  EXPECT_EQ(child.Wait(), 0);
}

// W C(1), SEQ N(6,0), PAY C(20): record length 28.
const std::vector<qv::FieldDef> kLog = {{"w", 'C', 1, 0}, {"seq", 'N', 6, 0}, {"pay", 'C', 20, 0}};

std::string Payload(char writer, int seq) {
  std::string s;
  while (s.size() < 20) s += writer + std::to_string(seq) + ".";
  return s.substr(0, 20);
}

// args: the table, the writer's letter, how many records.
QV_CHILD(AppendMany) {
  const std::string& path = args.at(0);
  const char writer = args.at(1).at(0);
  const int count = std::stoi(args.at(2));
  if (self.Receive() != 'G') return 10;
  WaitForLocks();
  qv::USE(path);
  if (qv::ErrorCode != 0) return 11;
  for (int i = 1; i <= count; ++i) {
    if (!qv::ALock()) return 12;
    qv::ClearRecord();
    qv::SetString(1, std::string(1, writer));
    qv::SetNumber(2, i);
    qv::SetString(3, Payload(writer, i));
    qv::Append();
    if (qv::ErrorCode != 0) return 13;
    qv::Unlock();
    std::this_thread::yield();  // give the other writer its turn now and then
  }
  qv::CloseAllAreas();
  return qv::ErrorCode == 0 ? 0 : 14;
}

TEST_F(TableTest, ConcurrentAppendsNeverOverwriteEachOther) {
  constexpr int kEach = 2000;
  std::string path = Create("log.dbf", kLog);
  ChildProgram a("AppendMany", {path, "A", std::to_string(kEach)});
  ChildProgram b("AppendMany", {path, "B", std::to_string(kEach)});
  ASSERT_TRUE(a.started() && b.started());
  a.Send('G');
  b.Send('G');
  ASSERT_EQ(a.Wait(), 0);
  ASSERT_EQ(b.Wait(), 0);

  const uint64_t header = 32 * 3 + 33;
  EXPECT_EQ(HeaderCount(path), 2 * kEach);
  std::vector<uint8_t> bytes = qvtest::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), header + 2 * kEach * 28 + 1);
  EXPECT_EQ(bytes.back(), 0x1A);

  // Every record whole, each writer's records all there and in its order.
  int next[2] = {1, 1};
  std::set<std::pair<char, int>> seen;
  for (int r = 0; r < 2 * kEach; ++r) {
    std::string rec(bytes.begin() + static_cast<std::ptrdiff_t>(header + r * 28),
                    bytes.begin() + static_cast<std::ptrdiff_t>(header + (r + 1) * 28));
    ASSERT_TRUE(rec[0] == ' ' && (rec[1] == 'A' || rec[1] == 'B')) << r << ": " << rec;
    std::string seqText = rec.substr(2, 6);
    size_t b0 = seqText.find_first_not_of(' ');
    int seq = 0;
    ASSERT_NE(b0, std::string::npos) << rec;
    std::from_chars(seqText.data() + b0, seqText.data() + seqText.size(), seq);
    ASSERT_EQ(rec.substr(8), Payload(rec[1], seq)) << r;
    int& expected = next[rec[1] - 'A'];
    ASSERT_EQ(seq, expected) << r << ": " << rec;
    ++expected;
    seen.insert({rec[1], seq});
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(2 * kEach));

  Use(path);
  EXPECT_EQ(qv::RecCount(), 2 * kEach);
}

QV_CHILD(AppenderOfFive) {
  if (self.Receive() != 'G') return 1;
  qv::USE(args.at(0));
  if (!qv::ALock()) return 2;
  for (int i = 1; i <= 5; ++i) {
    qv::ClearRecord();
    qv::SetString(1, "B");
    qv::SetNumber(2, i);
    qv::Append();
    if (qv::ErrorCode != 0) return 3;
  }
  qv::Unlock();
  self.Send('D');
  if (self.Receive() != 'Q') return 4;
  qv::CloseAllAreas();
  return 0;
}

TEST_F(TableTest, RecordsAppendedByAnotherProcessAreReachableWithoutReopening) {
  std::string path = Create("grow.dbf", kLog);
  AddRaw(path, {" A     1" + Payload('A', 1), " A     2" + Payload('A', 2), " A     3" + Payload('A', 3)});

  ChildProgram child("AppenderOfFive", {path});
  ASSERT_TRUE(child.started());

  Use(path);
  qv::GoBottom();
  EXPECT_EQ(qv::RecNo(), 3);
  child.Send('G');
  ASSERT_EQ(child.Receive(), 'D');

  qv::SKIP(1);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::RecNo(), 4);
  EXPECT_EQ(qv::GetString(1), "B");
  EXPECT_EQ(qv::GetNumber(2), 1);
  qv::GoBottom();
  EXPECT_EQ(qv::RecNo(), 8);
  EXPECT_EQ(qv::GetNumber(2), 5);
  EXPECT_EQ(qv::RecCount(), 8);
  qv::SKIP(1);
  EXPECT_TRUE(qv::dEOF());
  EXPECT_EQ(qv::RecNo(), 9);
  child.Send('Q');
  EXPECT_EQ(child.Wait(), 0);
  qv::CloseArea();  // only read here: the header is the child's
  EXPECT_EQ(HeaderCount(path), 8);
}

}  // namespace

QV_CHILD(AppendLockTaker) {
  if (self.Receive() != 'G') return 1;
  qv::USE(args.at(0));
  if (qv::ErrorCode != 0) return 2;
  bool got = qv::ALock();
  self.Send(got ? 'Y' : 'N');
  qv::CloseAllAreas();
  return 0;
}

TEST_F(TableTest, FlushingTheHeaderKeepsTheAppendLock) {
  std::string path = Create("flush.dbf", kLog);
  // The other program starts first, so that it shares none of our handles.
  ChildProgram other("AppendLockTaker", {path});
  ASSERT_TRUE(other.started());
  Use(path);
  qv::FlushAfterWrite = true;
  ASSERT_TRUE(qv::ALock());
  qv::ClearRecord();
  qv::Append();  // rewrites the header and the end byte at once
  qv::FlushAfterWrite = false;
  ASSERT_EQ(qv::ErrorCode, 0);
  other.Send('G');
  EXPECT_EQ(other.Receive(), 'N');
  EXPECT_EQ(other.Wait(), 0);
  qv::Unlock();
}
