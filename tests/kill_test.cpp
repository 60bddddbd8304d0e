// Writers killed at random moments: programs append to a shared table with
// two indexes and are killed (SIGKILL) wherever they happen to be. `qvdb
// repair` then `qvdb check` must give consistent files that hold every
// append a program saw reported done, and other dBASE programs must find
// them counted in the header.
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
#include "support/child_process.h"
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

  // Appends until killed; each append reported done goes to the log.
  int Writer(int id, int round, Child& self) {
    std::ofstream log(dir.file("log-" + std::to_string(round) + "-" + std::to_string(id) + ".txt"));
    qv::LockRetries = 0;
    qv::LockRetryHandler = [](const qv::LockFailure&) {
      qv::platform::SleepMs(1);
      return true;
    };
    if (self.Receive() != 'g') return 2;
    qv::USE(table_);
    qv::Set_Index_To(dir.file("bytag.ndx") + " " + dir.file("byamt.ndx"));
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

  std::string Qvdb(const std::string& command, int& rc) {
    std::string out, err;
    rc = RunCommand(ShellQuote(QvdbPath()) + " " + command + " " + ShellQuote(table_) + " --index " +
                        ShellQuote(dir.file("bytag.ndx")) + " --index " + ShellQuote(dir.file("byamt.ndx")),
                    &out, &err);
    return out + err;
  }

  std::string table_;
};

TEST_F(KillTest, RepairAfterKilledWritersKeepsEveryReportedAppend) {
  std::mt19937 rng(20240229);
  std::set<std::string> reported;
  for (int round = 1; round <= 3; ++round) {
    std::vector<std::unique_ptr<Child>> writers;
    for (int id = 1; id <= kWriters; ++id)
      writers.push_back(
          std::make_unique<Child>([this, id, round](Child& self) { return Writer(id, round, self); }, 20));
    for (auto& w : writers) ASSERT_TRUE(w->started());
    for (auto& w : writers) w->Send('g');
    // Each one killed at its own moment (the destructor sends SIGKILL).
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

  std::string help, err;
  RunCommand(ShellQuote(QvdbPath()) + " --help", &help, &err);
  EXPECT_NE(help.find("repair"), std::string::npos);
}

}  // namespace
