// Writers killed at random moments: programs append to a shared table with
// two indexes and are killed (SIGKILL, TerminateProcess) wherever they
// happen to be. `qvdb repair` then `qvdb check` must give consistent files
// that hold every append a program saw reported done, and other dBASE
// programs must find them counted in the header.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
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
#include "index/semaphore.h"
#include "support/child_program.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

constexpr int kWriters = 3;

class KillTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    table_ = Create("k.dbf", {{"TAG", 'C', 10, 0}, {"AMT", 'N', 8, 0}});
    Use(table_ + " EXCLUSIVE");
    qv::MakeIndexExpr(dir.file("bytag.ndx"), "TAG");
    qv::MakeIndexExpr(dir.file("byamt.ndx"), "AMT");
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::CloseAllAreas();
  }

  // A writer's arguments: the table, its two indexes, its log, its number
  // and the round.
  std::vector<std::string> WriterArgs(int id, int round) {
    return {table_, dir.file("bytag.ndx"), dir.file("byamt.ndx"),
            dir.file("log-" + std::to_string(round) + "-" + std::to_string(id) + ".txt"), std::to_string(id),
            std::to_string(round)};
  }

 public:
  // Appends until killed; each append reported done goes to the log.
  static int Writer(ChildProgram& self, const std::vector<std::string>& args) {
    const int id = std::stoi(args.at(4)), round = std::stoi(args.at(5));
    std::ofstream log(args.at(3));
    qv::LockRetries = 0;
    qv::LockRetryHandler = [](const qv::LockFailure&) {
      qv::platform::SleepMs(1);
      return true;
    };
    if (self.Receive() != 'g') return 2;
    qv::USE(args.at(0));
    qv::Set_Index_To(args.at(1) + " " + args.at(2));
    if (qv::ErrorCode != 0) return 3;
    std::mt19937 rng(static_cast<unsigned>(id * 31 + round));
    try {
      for (int n = 1;; ++n) {
        if (!qv::ALock()) return 4;
        std::string tag = "w" + std::to_string(round) + std::to_string(id) + "-" + std::to_string(n);
        qv::ClearRecord();
        qv::SetString(1, tag);
        qv::SetNumber(2, static_cast<double>(rng() % 1000));
        qv::Append();
        if (qv::ErrorCode != 0) return 5;
        qv::Unlock();
        log << tag << std::endl;
      }
    } catch (const qv::EQuorvanError&) {
      return 6;
    }
  }

  // qvdb's output and errors.
  std::string Qvdb(const std::string& command, int& rc) {
    std::string out;
    rc = RunProgram({QvdbPath(), command, table_, "--index", dir.file("bytag.ndx"), "--index", dir.file("byamt.ndx")},
                    out, true);
    return out;
  }

  std::string table_;
};

// A writer, set up as the tests' fixture sets up the engine.
QV_CHILD(KilledWriter) {
  qv::CenturyBase = 1956;
  qv::InitExpressionUnit();
  qv::IndexInit();
  return KillTest::Writer(self, args);
}

TEST_F(KillTest, RepairAfterKilledWritersKeepsEveryReportedAppend) {
  std::mt19937 rng(20240229);
  std::set<std::string> reported;
  for (int round = 1; round <= 3; ++round) {
    std::vector<std::unique_ptr<ChildProgram>> writers;
    for (int id = 1; id <= kWriters; ++id)
      writers.push_back(std::make_unique<ChildProgram>("KilledWriter", WriterArgs(id, round), 20));
    for (auto& w : writers) ASSERT_TRUE(w->started());
    for (auto& w : writers) w->Send('g');
    // Each one killed at its own moment (the destructor ends it at once).
    for (auto& w : writers) {
      qv::platform::SleepMs(static_cast<int>(60 + rng() % 250));
      w.reset();
    }
    for (int id = 1; id <= kWriters; ++id) {
      std::ifstream in(dir.file("log-" + std::to_string(round) + "-" + std::to_string(id) + ".txt"));
      std::string tag;
      while (std::getline(in, tag))
        if (!tag.empty()) reported.insert(tag);
    }

    int rc = 0;
    std::string out = Qvdb("repair", rc);
    EXPECT_EQ(rc, 0) << out;
    out = Qvdb("check", rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "ok\n");
  }
  EXPECT_GT(reported.size(), 10u) << "the writers hardly ran";

  // Every append reported done is there, and the header counts it.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  const uint32_t headerCount = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
  Use(table_ + " EXCLUSIVE");
  EXPECT_EQ(static_cast<uint32_t>(qv::RecCount()), headerCount);
  std::set<std::string> present;
  for (int32_t r = 1; r <= qv::RecCount(); ++r) {
    qv::GoRaw(r);
    present.insert(qv::TrimRight(qv::GetString(1)));
  }
  for (const std::string& tag : reported) EXPECT_EQ(present.count(tag), 1u) << tag << " reported done but lost";
}

TEST_F(KillTest, RepairCountsCutsAndRebuildsThenHasNothingToDo) {
  Use(table_ + " EXCLUSIVE");
  qv::Set_Index_To(dir.file("bytag.ndx") + " " + dir.file("byamt.ndx"));
  for (int i = 0; i < 40; ++i) {
    qv::ClearRecord();
    qv::SetString(1, "t" + std::to_string(i));
    qv::SetNumber(2, 40 - i);
    qv::Append();
  }
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  qv::CloseAllAreas();
  // What a crash leaves: the header's old count, half a record, an index
  // that lacks the last keys.
  std::vector<uint8_t> bytes = ReadFileBytes(table_);
  bytes[4] = 3;
  bytes[5] = bytes[6] = bytes[7] = 0;
  bytes.back() = 't';
  bytes.insert(bytes.end(), {'x', 'y'});
  WriteFileBytes(table_, bytes);
  Use(table_ + " EXCLUSIVE");
  qv::MakeIndexExpr(dir.file("byamt.ndx"), "AMT");
  qv::CloseAllAreas();

  int rc = 0;
  std::string out = Qvdb("repair", rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("k.dbf: cut off a torn last record (3 of 19 bytes)"), std::string::npos) << out;
  EXPECT_NE(out.find("k.dbf: record count 40, the header said 3"), std::string::npos) << out;
  EXPECT_NE(out.find("byamt.ndx: rebuilt from AMT"), std::string::npos) << out;
  EXPECT_EQ(out.find("bytag.ndx"), std::string::npos) << out;
  EXPECT_EQ(Qvdb("check", rc), "ok\n");
  EXPECT_EQ(Qvdb("repair", rc), "");
  EXPECT_EQ(rc, 0);

  std::string help;
  RunProgram({QvdbPath(), "--help"}, help);
  EXPECT_NE(help.find("repair"), std::string::npos);
}

}  // namespace
