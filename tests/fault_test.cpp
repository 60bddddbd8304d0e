// The engine under faults: every job (appends, rewrites, deletions, memo
// writes, memo packing, index builds) runs once for every n with the n-th
// write, read, lock or size change failing, until the job gets through
// untouched. After each run the files must be consistent, judged from their
// bytes and by the independent index reader: the header counts the whole
// records there are and nothing is torn, every index holds exactly the
// table's keys, memo references lead to memos, and every change reported
// done is there while a change reported failed is either there whole or
// not at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_check.h"
#include "index/ndx_state.h"
#include "memo/memo.h"
#include "support/ndx_checker.h"
#include "support/ndx_writer.h"

using namespace qvtest;
namespace pf = qv::platform;

namespace {

constexpr int kRecords = 30;
const char* const kNames[] = {"WALSH", "ABBOTT", "NOLAN", "FINCH", "BRENNAN", "QUINN", "DOYLE"};

// A row in its stored form: NAME C(10), AMT N(6), NOTE M.
struct Row {
  std::string name;
  int amount = 0;
  std::string note;  // the memo's text ("" for none)
  bool deleted = false;
  bool operator==(const Row&) const = default;
};

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

using Job = std::function<void(std::vector<Row>& done, std::optional<std::pair<size_t, Row>>& attempt)>;

class FaultTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    qv::InitMemoUnit();
    table_ = dir.file("t.dbf");
    qv::DbfControlBlock cb;
    qv::CreateDBF(cb, table_, {{"NAME", 'C', 10, 0}, {"AMT", 'N', 6, 0}, {"NOTE", 'M', 10, 0}});
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    Use(table_ + " EXCLUSIVE");
    for (int i = 0; i < kRecords; ++i) {
      Row row{std::string(kNames[i % 7]) + std::to_string(i % 4), (i * 37) % 50, i % 3 ? "note " + std::to_string(i) : ""};
      qv::ClearRecord();
      Put(row, true);
      qv::Append();
      ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
      start_.push_back(row);
    }
    qv::MakeIndexExpr(dir.file("byname.ndx"), "NAME");
    qv::MakeIndexExpr(dir.file("byamt.ndx"), "AMT");
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::CloseAllAreas();
    for (const char* f : {"t.dbf", "t.dbt", "byname.ndx", "byamt.ndx"}) saved_.push_back(ReadFileBytes(dir.file(f)));
  }
  void TearDown() override {
    pf::DisarmFaults();
    NdxTest::TearDown();
  }

  // The record image from a row (the memo written first when asked).
  void Put(const Row& row, bool withMemo) {
    qv::SetString(1, row.name);
    qv::SetNumber(2, row.amount);
    if (withMemo) qv::SetMemoRef(3, row.note.empty() ? 0 : qv::WriteMemoText(row.note));
  }

  void Restore() {
    int i = 0;
    for (const char* f : {"t.dbf", "t.dbt", "byname.ndx", "byamt.ndx"}) WriteFileBytes(dir.file(f), saved_[i++]);
  }

  // Opens the table with both indexes, in shared mode or for sole use.
  bool Open(bool shared) {
    qv::SharedMode = shared;
    qv::Select(1);
    qv::USE(table_ + (shared ? "" : " EXCLUSIVE"));
    if (qv::ErrorCode != 0) return false;
    qv::Set_Index_To(dir.file("byname.ndx") + " " + dir.file("byamt.ndx"));
    return qv::ErrorCode == 0;
  }

  // Runs a job once for every n with the n-th operation of the kind
  // failing, until one run meets no fault. The job tells the rows it made
  // (`done`) and, when it stopped at a failure, the row as that change
  // would have left it (`attempt`, its index in `done` or past the end).
  void EveryFault(pf::FaultOp op, const Job& job, bool shared = false) {
    for (long n = 1; n < 20000; ++n) {
      Restore();
      std::vector<Row> done = start_;
      std::optional<std::pair<size_t, Row>> attempt;
      pf::ArmFault(op, n, EIO);
      try {
        if (Open(shared)) job(done, attempt);
      } catch (const qv::EQuorvanError&) {
      }
      qv::ErrorCode = 0;
      try {
        qv::CloseAllAreas();
      } catch (const qv::EQuorvanError&) {
        qv::CloseAllAreas();
      }
      const bool fired = pf::FaultFired();
      pf::DisarmFaults();
      qv::ErrorCode = 0;
      qv::TakeErrorMessage();
      SCOPED_TRACE("fault at operation " + std::to_string(n) + " of kind " + std::to_string(static_cast<int>(op)));
      Verify(done, attempt);
      if (HasFailure() || !fired) return;
    }
    FAIL() << "the job never got through";
  }

  // The files against the rows.
  void Verify(const std::vector<Row>& done, const std::optional<std::pair<size_t, Row>>& attempt) {
    std::vector<uint8_t> b = ReadFileBytes(table_);
    const size_t hl = b[8] | (b[9] << 8), rl = b[10] | (b[11] << 8);
    const size_t whole = (b.size() - hl) / rl, rest = (b.size() - hl) % rl;
    ASSERT_EQ(Le32At(b, 4), whole) << "header count against the file";
    ASSERT_TRUE(rest == 0 || (rest == 1 && b.back() == 0x1A)) << rest << " bytes of a torn record";

    std::vector<uint8_t> memo = ReadFileBytes(dir.file("t.dbt"));
    // A dBASE IV memo file: memos up to its end, each with its own header.
    const uint32_t blockSize = memo[20] | (memo[21] << 8);
    std::vector<Row> rows;
    std::vector<std::optional<std::string>> names, amounts;
    for (size_t r = 0; r < whole; ++r) {
      const char* rec = reinterpret_cast<const char*>(b.data()) + hl + r * rl;
      ASSERT_TRUE(rec[0] == ' ' || rec[0] == '*') << "record " << r + 1;
      Row row{qv::TrimRight(std::string(rec + 1, 10)), std::atoi(std::string(rec + 11, 6).c_str()), "", rec[0] == '*'};
      const uint32_t ref = static_cast<uint32_t>(std::atol(std::string(rec + 17, 10).c_str()));
      if (ref != 0) {
        const size_t at = static_cast<size_t>(ref) * blockSize;
        ASSERT_TRUE(at + 8 <= memo.size() && memo[at] == 0xFF && memo[at + 1] == 0xFF && memo[at + 2] == 8)
            << "record " << r + 1 << ": memo reference " << ref << " does not lead to a memo";
        row.note.assign(reinterpret_cast<const char*>(memo.data()) + at + 8, Le32At(memo, at + 4) - 8);
      }
      rows.push_back(row);
      names.push_back(CharKey(std::string(rec + 1, 10), 10));
      amounts.push_back(NumberKey(row.amount));
    }
    for (auto [file, keys] : {std::pair{"byname.ndx", &names}, std::pair{"byamt.ndx", &amounts}}) {
      if (!pf::FileExists(dir.file(file))) continue;
      NdxCheckOptions o;
      o.freshBuild = false;
      o.recordOrder = false;
      o.checkExpected = true;
      o.expected = *keys;
      NdxCheckResult res = CheckNdx(dir.file(file), o);
      ASSERT_TRUE(res.ok) << file << ": " << res.error;
    }

    // Done changes are there; the failed one whole or not at all.
    std::vector<Row> with = done;
    if (attempt) {
      if (attempt->first < with.size())
        with[attempt->first] = attempt->second;
      else
        with.push_back(attempt->second);
    }
    std::string diff;
    for (size_t i = 0; i < rows.size() && i < done.size(); ++i)
      if (!(rows[i] == done[i]))
        diff += " record " + std::to_string(i + 1) + " holds " + rows[i].name + "/" + rows[i].note.substr(0, 12) +
                (rows[i].deleted ? "*" : "") + " for " + done[i].name + "/" + done[i].note.substr(0, 12);
    EXPECT_TRUE(rows == done || (attempt && rows == with))
        << rows.size() << " records, " << done.size() << " done" << (attempt ? " and one failed;" : ";") << diff;
  }

  std::string table_;
  std::vector<Row> start_;
  std::vector<std::vector<uint8_t>> saved_;
};

// Appends as a program does them (its memo first), then a close.
Job Appends(bool shared) {
  return [shared](std::vector<Row>& done, std::optional<std::pair<size_t, Row>>& attempt) {
    for (int i = 0; i < 8; ++i) {
      Row row{std::string(kNames[(i * 3) % 7]) + "X" + std::to_string(i), (i * 13) % 60, i % 2 ? "" : "new " + std::to_string(i)};
      if (shared && !qv::ALock()) return;
      qv::ClearRecord();
      qv::SetString(1, row.name);
      qv::SetNumber(2, row.amount);
      int32_t ref = row.note.empty() ? 0 : qv::WriteMemoText(row.note);
      if (qv::ErrorCode != 0) return;
      qv::SetMemoRef(3, ref);
      attempt.emplace(done.size(), row);  // until it is reported done
      qv::Append();
      if (qv::ErrorCode != 0) return;
      if (shared) qv::Unlock();
      attempt.reset();
      done.push_back(row);
    }
  };
}

TEST_F(FaultTest, AppendsLeaveWholeRecordsWithAllTheirKeys) {
  for (pf::FaultOp op : {pf::FaultOp::Write, pf::FaultOp::Read, pf::FaultOp::Resize}) EveryFault(op, Appends(false));
}

TEST_F(FaultTest, SharedAppendsCountTheirRecordsAtEveryUnlock) {
  for (pf::FaultOp op : {pf::FaultOp::Write, pf::FaultOp::Lock}) EveryFault(op, Appends(true), true);

  // Without a close: the header already counts what was appended.
  Restore();
  ASSERT_TRUE(Open(true));
  ASSERT_TRUE(qv::ALock());
  qv::ClearRecord();
  qv::SetString(1, "LATE");
  qv::Append();
  qv::Unlock();
  std::vector<uint8_t> b = ReadFileBytes(table_);
  EXPECT_EQ(Le32At(b, 4), static_cast<uint32_t>(kRecords + 1));
  EXPECT_EQ(b.back(), 0x1A);
  // Reading alone leaves the header as it was.
  std::vector<uint8_t> before = ReadFileBytes(table_);
  qv::GoTop();
  qv::SKIP(3);
  ASSERT_TRUE(qv::ALock());
  qv::Unlock();
  qv::CloseAllAreas();
  EXPECT_EQ(ReadFileBytes(table_), before);
}

TEST_F(FaultTest, RewritesAndDeletionsAreWholeOrNotDone) {
  auto job = [](std::vector<Row>& done, std::optional<std::pair<size_t, Row>>& attempt) {
    for (int i = 0; i < 10; ++i) {
      const int32_t r = 1 + (i * 7) % kRecords;
      qv::GO(r);
      if (qv::ErrorCode != 0) return;
      Row row = done[r - 1];
      if (i % 3 == 2) {
        qv::DeleteRec();
        row.deleted = true;
      } else {
        row.name = std::string(kNames[i % 7]).substr(0, 3) + "R" + std::to_string(i);
        row.amount = 99 - i;
        qv::SetString(1, row.name);
        qv::SetNumber(2, row.amount);
        qv::Replace();
      }
      attempt.emplace(r - 1, row);
      if (qv::ErrorCode != 0) return;
      attempt.reset();
      done[r - 1] = row;
    }
  };
  for (pf::FaultOp op : {pf::FaultOp::Write, pf::FaultOp::Read}) EveryFault(op, job);
}

TEST_F(FaultTest, MemoWritesAndPackKeepEveryReferenceOnAMemo) {
  // A new memo, the record on it, then the old one given up.
  auto writes = [](std::vector<Row>& done, std::optional<std::pair<size_t, Row>>& attempt) {
    for (int i = 0; i < 6; ++i) {
      const int32_t r = 1 + (i * 5) % kRecords;
      qv::GO(r);
      if (qv::ErrorCode != 0) return;
      const int32_t old = qv::GetMemoRef(3);
      Row row = done[r - 1];
      row.note = "rewritten " + std::string(static_cast<size_t>(40 + 300 * i), 'm');
      const int32_t ref = qv::WriteMemoText(row.note);
      if (qv::ErrorCode != 0) return;
      qv::SetMemoRef(3, ref);
      qv::Replace();
      if (qv::ErrorCode != 0) {
        attempt.emplace(r - 1, row);
        return;
      }
      done[r - 1] = row;
      if (old != 0) qv::ReplaceMemoText(old, "");
      if (qv::ErrorCode != 0) return;
    }
  };
  for (pf::FaultOp op : {pf::FaultOp::Write, pf::FaultOp::Read}) EveryFault(op, writes);

  // Some memos given up, then the file packed: references change, texts
  // never.
  auto pack = [](std::vector<Row>& done, std::optional<std::pair<size_t, Row>>& attempt) {
    for (int32_t r = 2; r <= kRecords; r += 4) {
      qv::GO(r);
      if (qv::ErrorCode != 0) return;
      const int32_t old = qv::GetMemoRef(3);
      Row row = done[r - 1];
      row.note.clear();
      qv::SetMemoRef(3, 0);
      qv::Replace();
      if (qv::ErrorCode != 0) {
        attempt.emplace(r - 1, row);
        return;
      }
      done[r - 1] = row;
      if (old != 0) qv::ReplaceMemoText(old, "");
      if (qv::ErrorCode != 0) return;
    }
    qv::PackMemoFile();
  };
  for (pf::FaultOp op : {pf::FaultOp::Write, pf::FaultOp::Read, pf::FaultOp::Resize}) EveryFault(op, pack);
}

TEST_F(FaultTest, AFailedBuildLeavesTheOldIndexOrNone) {
  // byamt.ndx rebuilt on another expression: the old or the new, whole.
  auto rebuild = [](std::vector<Row>&, std::optional<std::pair<size_t, Row>>&) {
    qv::Set_Index_To("");
    qv::MakeIndexExpr("byamt.ndx", "AMT + 1");
  };
  for (pf::FaultOp op : {pf::FaultOp::Write, pf::FaultOp::Read}) {
    for (long n = 1;; ++n) {
      Restore();
      pf::ArmFault(op, n, ENOSPC);
      std::vector<Row> rows;
      std::optional<std::pair<size_t, Row>> none;
      if (Open(false)) rebuild(rows, none);
      const bool failed = qv::ErrorCode != 0;
      qv::ErrorCode = 0;
      qv::CloseAllAreas();
      const bool fired = pf::FaultFired();
      pf::DisarmFaults();
      std::vector<uint8_t> now = ReadFileBytes(dir.file("byamt.ndx"));
      if (failed) {
        EXPECT_EQ(now, saved_[3]) << "fault at " << n;
      }
      NdxCheckResult res = CheckNdx(dir.file("byamt.ndx"));
      EXPECT_TRUE(res.ok) << res.error;
      DIR* d = opendir(dir.path().c_str());
      while (dirent* e = readdir(d)) EXPECT_NE(std::string(e->d_name).rfind("QVP", 0), 0u) << e->d_name << " left";
      closedir(d);
      if (HasFailure() || !fired) break;
    }
  }

  // A refused key leaves no file where there was none, and the old one
  // where there was one; an index another program holds is not replaced.
  Restore();
  ASSERT_TRUE(Open(false));
  qv::MakeIndexExpr(dir.file("long.ndx"), "NAME + SPACE(95)");
  EXPECT_EQ(qv::ErrorCode, 266);
  EXPECT_FALSE(pf::FileExists(dir.file("long.ndx")));
  qv::MakeIndexExpr(dir.file("byname.ndx"), "NAME + SPACE(95)");
  EXPECT_EQ(qv::ErrorCode, 214);  // open here
  qv::Set_Index_To("");
  qv::MakeIndexExpr(dir.file("byname.ndx"), "NAME + SPACE(95)");
  EXPECT_EQ(qv::ErrorCode, 266);
  EXPECT_EQ(ReadFileBytes(dir.file("byname.ndx")), saved_[2]);
  pf::FileHandle other;
  ASSERT_EQ(pf::OpenFile(dir.file("byname.ndx"), pf::ModeRead | pf::ShareDenyNone, other), 0);
  qv::MakeIndexExpr(dir.file("byname.ndx"), "AMT");
  EXPECT_NE(qv::ErrorCode, 0);
  pf::CloseFile(other);
  EXPECT_EQ(ReadFileBytes(dir.file("byname.ndx")), saved_[2]);
}

TEST_F(FaultTest, ALimitOnTheFileSizeStopsAppendsCleanly) {
  // The file system refuses to grow any file past a size: the append that
  // meets it (in the table or in an index) is taken back whole and the
  // header counts the rest.
  size_t largest = 0;
  for (const auto& bytes : saved_) largest = std::max(largest, bytes.size());
  pf::SetFileSizeLimit(largest + 2 * 512 + 100);
  ASSERT_TRUE(Open(false));
  std::vector<Row> done = start_;
  for (int i = 0; i < 300; ++i) {
    Row row{"LIMIT" + std::to_string(i), i, ""};
    qv::ClearRecord();
    qv::SetString(1, row.name);
    qv::SetNumber(2, row.amount);
    qv::Append();
    if (qv::ErrorCode != 0) break;
    done.push_back(row);
  }
  EXPECT_NE(qv::ErrorCode, 0);
  EXPECT_GT(done.size(), start_.size());
  qv::ErrorCode = 0;
  qv::CloseAllAreas();
  pf::DisarmFaults();
  Verify(done, std::nullopt);
}

}  // namespace
