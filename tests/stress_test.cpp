// Several programs on one shared table with two indexes (a character key
// and a numeric key): each appends, rewrites keys of random records, deletes
// and recalls, under record locks, and reads in key order between its
// writes. Afterwards the table and both indexes must be whole, every
// appended record there once with the last values written to it, and every
// program must have seen the others' records in key order without
// reopening the table.
//
// The size is small by default; QV_STRESS_OPS sets the operations per
// program (scripts/stress.sh runs a large size).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "index/semaphore.h"
#include "support/child_program.h"
#include "support/ndx_checker.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

constexpr int kPrograms = 4;
constexpr int kInitial = 20;

const char* const kNames[] = {"ANDERSON", "BAKER",  "CARTER", "DIXON", "ELLIS",  "FISHER", "GRAHAM",
                              "HARRIS",   "IRVING", "JAMES",  "KELLY", "LAWSON", "MORGAN", "NASH"};

int OpsPerProgram() {
  const char* v = std::getenv("QV_STRESS_OPS");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 400;
}

// Lock waits end after a minute instead of never.
uint32_t g_lockDeadline = 0;
bool WaitForLock(const qv::LockFailure&) {
  if (qv::Ticks() > g_lockDeadline) return false;
  qv::platform::SleepMs(1);
  return true;
}
bool Locked(bool (*lock)()) {
  g_lockDeadline = qv::Ticks() + 18 * 60;
  return lock();
}

// The record as the table holds it.
struct Row {
  std::string tag, name;
  int amount = 0, version = 0;
};

Row CurrentRow() {
  Row r;
  r.tag = qv::TrimRight(qv::GetString(1));
  r.name = qv::TrimRight(qv::GetString(2));
  r.amount = static_cast<int>(qv::GetNumber(3));
  r.version = static_cast<int>(qv::GetNumber(4));
  return r;
}

std::string RowText(const Row& r) {
  return r.tag + " " + std::to_string(r.version) + " " + r.name + " " + std::to_string(r.amount);
}

class StressTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    savedTicks_ = qv::SemaphoreTimeoutTicks;
    table_ = Create("stress.dbf", {{"TAG", 'C', 8, 0}, {"NAME", 'C', 12, 0}, {"AMT", 'N', 10, 0}, {"VER", 'N', 6, 0}});
    std::vector<std::string> recs;
    for (int i = 0; i < kInitial; ++i) {
      std::string tag = "p0-" + std::to_string(10000 + i).substr(1);
      recs.push_back(" " + PadKey(tag, 8) + PadKey(kNames[i % 14], 12) + qv::IntToText(i * 7, 10) +
                     qv::IntToText(1, 6));
    }
    AddRaw(table_, recs);
    Use(table_ + " EXCLUSIVE");
    qv::MakeIndexExpr(dir.file("byname.ndx"), "NAME");
    qv::MakeIndexExpr(dir.file("byamt.ndx"), "AMT");
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::CloseAllAreas();
  }
  void TearDown() override {
    qv::SemaphoreTimeoutTicks = savedTicks_;
    NdxTest::TearDown();
  }

  // The other programs' arguments: the table, its two indexes, the log,
  // the program's number and its operations.
  std::vector<std::string> ProgramArgs(int id, int ops) {
    return {table_, dir.file("byname.ndx"), dir.file("byamt.ndx"), dir.file("log-" + std::to_string(id) + ".txt"),
            std::to_string(id), std::to_string(ops)};
  }

 public:
  // One program: its operations, then a last look at the whole table.
  static int Program(ChildProgram& self, const std::vector<std::string>& args) {
    const std::string& table = args.at(0);
    const int id = std::stoi(args.at(4)), ops = std::stoi(args.at(5));
    std::ofstream log(args.at(3));
    auto fail = [&](const std::string& why) {
      log << "E " << why << "\n";
      log.flush();
      return 10;
    };
    qv::LockRetries = 0;
    qv::LockRetryHandler = WaitForLock;
    qv::SemaphoreTimeoutTicks = 18 * 30;
    if (self.Receive() != 'g') return 2;
    qv::USE(table);
    qv::Set_Index_To(args.at(1) + " " + args.at(2));
    if (qv::ErrorCode != 0) return fail("open: " + qv::ErrorMessage);

    std::mt19937 rng(7919u * static_cast<unsigned>(id) + 17u);
    std::uniform_int_distribution<int> pick(0, 99), name(0, 13), amount(0, 300);
    const std::string mine = "p" + std::to_string(id) + "-";
    int appended = 0;
    try {
      for (int op = 0; op < ops; ++op) {
        int k = pick(rng);
        if (k < 40) {
          if (!Locked(qv::ALock)) return fail("append lock");
          qv::ClearRecord();
          Row row{mine + std::to_string(10000 + ++appended).substr(1), kNames[name(rng)], amount(rng), 1};
          qv::SetString(1, row.tag);
          qv::SetString(2, row.name);
          qv::SetNumber(3, row.amount);
          qv::SetNumber(4, 1);
          qv::Append();
          if (qv::ErrorCode != 0) return fail("append: " + qv::ErrorMessage);
          log << "A " << qv::RecNo() << " " << RowText(row) << "\n";
          qv::Unlock();
        } else if (k < 90) {
          std::uniform_int_distribution<int32_t> rec(1, qv::RecCount());
          const int32_t r = rec(rng);
          qv::GO(r);
          if (qv::ErrorCode != 0) return fail("go " + std::to_string(r) + ": " + qv::ErrorMessage);
          if (!Locked(qv::RLock)) return fail("record lock " + std::to_string(r));
          qv::GO(r);  // as it is now that nobody else may change it
          if (qv::ErrorCode != 0) return fail("go " + std::to_string(r) + ": " + qv::ErrorMessage);
          if (k < 75) {
            Row row = CurrentRow();
            row.name = kNames[name(rng)];
            row.amount = amount(rng);
            ++row.version;
            qv::SetString(2, row.name);
            qv::SetNumber(3, row.amount);
            qv::SetNumber(4, row.version);
            qv::Replace();
            if (qv::ErrorCode != 0) return fail("replace " + std::to_string(r) + ": " + qv::ErrorMessage);
            log << "W " << r << " " << RowText(row) << "\n";
          } else if (qv::Deleted()) {
            qv::RecallRec();
          } else {
            qv::DeleteRec();
          }
          if (qv::ErrorCode != 0) return fail("delete/recall: " + qv::ErrorMessage);
          qv::Unlock();
        } else {
          std::string error;
          std::vector<std::string> tags;
          if (!Scan(1 + k % 2, tags, error)) return fail("scan: " + error);
          int others = 0;
          for (const std::string& t : tags)
            if (t.compare(0, mine.size(), mine) != 0) ++others;
          log << "S " << tags.size() << " " << others << "\n";
        }
        // A short look in key order between the writes.
        if (qv::Find(kNames[name(rng)])) {
          for (int i = 0; i < 3 && !qv::dEOF(); ++i) qv::SKIP(1);
        }
        if (qv::ErrorCode != 0) return fail("read: " + qv::ErrorMessage);
      }
      self.Send('d');
      if (self.Receive() != 'f') return 3;
      // Everything everybody wrote, in both orders, from the same open table.
      for (int order = 1; order <= 2; ++order) {
        std::string error;
        std::vector<std::string> tags;
        if (!Scan(order, tags, error)) return fail("final scan: " + error);
        for (const std::string& t : tags) log << "F" << order << " " << t << "\n";
      }
    } catch (const qv::EQuorvanError& e) {
      return fail(std::string("exception: ") + e.what());
    }
    qv::CloseAllAreas();
    if (qv::ErrorCode != 0) return fail("close: " + qv::ErrorMessage);
    log.flush();
    return 0;
  }

  // Reads the whole table in one order inside one read, so that no writer
  // gets in between: every record once, keys in order.
  static bool Scan(int order, std::vector<std::string>& tags, std::string& error) {
    qv::SetReadSemaphoreProc(true);
    qv::Set_Order_To(order);
    qv::GoTop();
    std::set<int32_t> seen;
    Row last;
    bool first = true;
    while (error.empty() && !qv::dEOF()) {
      if (qv::ErrorCode != 0) {
        error = qv::ErrorMessage;
        break;
      }
      Row row = CurrentRow();
      if (!seen.insert(qv::RecNo()).second) error = "record " + std::to_string(qv::RecNo()) + " met twice";
      if (!first && (order == 1 ? row.name < last.name : row.amount < last.amount))
        error = "out of order: " + RowText(last) + " before " + RowText(row);
      first = false;
      last = row;
      tags.push_back(row.tag);
      qv::SKIP(1);
    }
    const int32_t count = qv::RecCount();
    qv::SetReadSemaphoreProc(false);
    qv::Set_Order_To(1);
    if (error.empty() && static_cast<int32_t>(seen.size()) != count)
      error = "met " + std::to_string(seen.size()) + " of " + std::to_string(count) + " records";
    return error.empty();
  }

  std::string table_;
  uint32_t savedTicks_ = 1820;
};

// One of the other programs, set up as the tests' fixture sets up the engine.
QV_CHILD(StressProgram) {
  qv::CenturyBase = 1956;
  qv::InitExpressionUnit();
  qv::IndexInit();
  return StressTest::Program(self, args);
}

TEST_F(StressTest, ProgramsSharingATableKeepItAndItsIndexesWhole) {
  const int ops = OpsPerProgram();
  const int limit = std::max(120, ops / 5);
  std::vector<std::unique_ptr<ChildProgram>> programs;
  for (int id = 1; id <= kPrograms; ++id)
    programs.push_back(std::make_unique<ChildProgram>("StressProgram", ProgramArgs(id, ops), limit));
  for (auto& p : programs) ASSERT_TRUE(p->started());
  for (auto& p : programs) p->Send('g');
  for (auto& p : programs) EXPECT_EQ(p->Receive(), 'd') << "a program did not finish its operations";
  for (auto& p : programs) p->Send('f');
  std::vector<int> status;
  for (auto& p : programs) status.push_back(p->Wait());

  // What the programs wrote: per record the last version.
  std::map<int32_t, Row> expected;
  std::set<std::string> appendedTags;
  std::set<int32_t> appendedRecords;
  std::vector<std::vector<std::string>> finalScans[3];
  for (int id = 1; id <= kPrograms; ++id) {
    std::ifstream in(dir.file("log-" + std::to_string(id) + ".txt"));
    std::string line;
    std::vector<std::string> byName, byAmount;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string kind;
      s >> kind;
      if (kind == "E") ADD_FAILURE() << "program " << id << ": " << line.substr(2);
      if (kind == "A" || kind == "W") {
        int32_t r;
        Row row;
        s >> r >> row.tag >> row.version >> row.name >> row.amount;
        if (kind == "A") {
          EXPECT_TRUE(appendedTags.insert(row.tag).second) << row.tag << " appended twice";
          EXPECT_TRUE(appendedRecords.insert(r).second) << "record " << r << " appended twice";
        }
        if (expected.count(r) == 0 || expected[r].version < row.version) expected[r] = row;
      }
      std::string tag;
      if (kind == "F1" && (s >> tag)) byName.push_back(tag);
      if (kind == "F2" && (s >> tag)) byAmount.push_back(tag);
    }
    finalScans[1].push_back(byName);
    finalScans[2].push_back(byAmount);
  }
  for (int id = 1; id <= kPrograms; ++id) EXPECT_EQ(status[id - 1], 0) << "program " << id;

  // The table: the first records and every append, once each, with the
  // last values written.
  Use(table_ + " EXCLUSIVE");
  const int32_t count = qv::RecCount();
  EXPECT_EQ(count, kInitial + static_cast<int32_t>(appendedTags.size()));
  std::set<std::string> tags;
  std::vector<std::optional<std::string>> nameKeys, amountKeys;
  for (int32_t r = 1; r <= count; ++r) {
    qv::GoRaw(r);
    Row row = CurrentRow();
    EXPECT_TRUE(tags.insert(row.tag).second) << "tag " << row.tag << " twice";
    if (r > kInitial) {
      EXPECT_EQ(appendedTags.count(row.tag), 1u) << "record " << r << ": " << RowText(row);
    }
    auto it = expected.find(r);
    if (it != expected.end()) {
      EXPECT_EQ(RowText(row), RowText(it->second)) << "record " << r;
    } else {
      EXPECT_LE(r, kInitial) << "record " << r << " was never written by anyone";
      EXPECT_EQ(row.version, 1);
    }
    nameKeys.push_back(CharKey(row.name, 12));
    amountKeys.push_back(NumberKey(row.amount));
  }
  qv::CloseAllAreas();

  // Both indexes whole, with exactly the table's keys.
  for (auto [file, keys] : {std::make_pair(std::string("byname.ndx"), &nameKeys),
                            std::make_pair(std::string("byamt.ndx"), &amountKeys)}) {
    NdxCheckOptions o;
    o.freshBuild = false;
    o.recordOrder = false;
    o.checkExpected = true;
    o.expected = *keys;
    NdxCheckResult r = CheckNdx(dir.file(file), o);
    EXPECT_TRUE(r.ok) << file << ": " << r.error;
  }
  std::string out;
  int rc = RunProgram({QvdbPath(), "check", table_, "--index", dir.file("byname.ndx"), "--index", dir.file("byamt.ndx")},
                      out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "ok\n");
  EXPECT_FALSE(qv::platform::FileExists(dir.file("stress.@S@"))) << "the last program deleted the semaphore";

  // Each program saw everybody's records in both orders.
  for (int order = 1; order <= 2; ++order)
    for (int id = 1; id <= kPrograms; ++id) {
      const std::vector<std::string>& seen = finalScans[order][static_cast<size_t>(id - 1)];
      EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), tags) << "program " << id << ", order " << order;
      EXPECT_EQ(seen.size(), tags.size());
    }
}

}  // namespace
