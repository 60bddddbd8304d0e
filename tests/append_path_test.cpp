// The append and rewrite paths with open indexes: the index files they
// leave, byte for byte, and what they see of another program's appends.
//
// The reference files in data/ndx_reference were written by the engine
// before its append path was made lean; the same sequence of appends,
// rewrites and deletions must leave exactly those bytes, in every mode and
// with every size of node store. Setting QV_WRITE_NDX_REFERENCE to a folder
// writes the files there instead of comparing (to make new references after
// a deliberate change of the file contents).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "support/child_program.h"
#include "support/ndx_checker.h"
#include "support/ndx_writer.h"

using namespace qvtest;

namespace {

// A small generator of our own: the same numbers with every library.
struct Lcg {
  uint64_t s;
  uint32_t Below(uint32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33) % n;
  }
};

std::string ReferenceDir() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  return std::string(src ? std::string(src) + "/tests" : std::string(".")) + "/data/ndx_reference/";
}

class AppendPathTest : public NdxTest {
 protected:
  void SetUp() override {
    NdxTest::SetUp();
    savedStore_ = qv::IndexStoreSize;
  }
  void TearDown() override {
    NdxTest::TearDown();
    qv::IndexStoreSize = savedStore_;
  }

  std::string Name(Lcg& g, int spread) {
    static const char* const stems[] = {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS", "FOX", "GRANT", "HILL"};
    return std::string(stems[g.Below(8)]) + std::to_string(g.Below(static_cast<uint32_t>(spread)));
  }

  void Locked(bool exclusive, bool append, const std::function<void()>& body) {
    if (!exclusive) {
      ASSERT_TRUE(append ? qv::ALock() : qv::RLock());
    }
    body();
    if (!exclusive) qv::Unlock();
  }

  // Appends, rewrites (keys moved up and down, unchanged, one key of two),
  // deletions and recalls, with moves and searches in between, on a table
  // with a character and a numeric index.
  void RunSequence(bool exclusive) {
    const std::string table = Create("seq.dbf", {{"NAME", 'C', 20, 0}, {"AMT", 'N', 10, 2}, {"NOTE", 'C', 8, 0}});
    Use(table + (exclusive ? " EXCLUSIVE" : ""));
    Lcg g{20261210};
    for (int i = 0; i < 40; ++i) {
      qv::ClearRecord();
      qv::SetString(1, Name(g, 30));
      qv::SetNumber(2, g.Below(20000) / 100.0);
      Locked(exclusive, true, [] { qv::Append(); });
      ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    }
    qv::MakeIndexExpr(dir.file("seqname.ndx"), "NAME");
    qv::MakeIndexExpr(dir.file("seqamt.ndx"), "AMT");
    qv::Set_Index_To(dir.file("seqname.ndx") + " " + dir.file("seqamt.ndx"));
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    for (int step = 0; step < 2500; ++step) {
      const uint32_t op = g.Below(100);
      const int32_t count = qv::RecCount();
      if (op < 55) {
        // Onto the end of the key range now and then, as data entry does.
        qv::ClearRecord();
        qv::SetString(1, step % 7 == 0 ? "ZZ" + std::to_string(10000 + step) : Name(g, step < 1200 ? 12 : 300));
        qv::SetNumber(2, step % 5 == 0 ? 5000 + step : g.Below(20000) / 100.0);
        qv::SetString(3, "A" + std::to_string(step));
        Locked(exclusive, true, [] { qv::Append(); });
      } else if (op < 85) {
        qv::GO(1 + static_cast<int32_t>(g.Below(static_cast<uint32_t>(count))));
        Locked(exclusive, false, [&] {
          if (op < 70) qv::SetString(1, Name(g, 300));
          if (op >= 65) qv::SetNumber(2, g.Below(20000) / 100.0);
          if (op >= 80) qv::SetString(3, "R");  // no key changes
          qv::Replace();
        });
      } else if (op < 93) {
        qv::GO(1 + static_cast<int32_t>(g.Below(static_cast<uint32_t>(count))));
        Locked(exclusive, false, [&] { op < 90 ? qv::DeleteRec() : qv::RecallRec(); });
      } else if (op < 97) {
        qv::GoTop();
        qv::SKIP(static_cast<int32_t>(g.Below(50)));
      } else {
        qv::Set_Order_To(op == 99 ? 2 : 1);
        qv::Find(Name(g, 12));
      }
      ASSERT_EQ(qv::ErrorCode, 0) << "step " << step << ": " << qv::ErrorMessage;
    }
    // Empty a region of the name index (nodes dropped from their parents),
    // then fill it again.
    qv::Set_Order_To(0);
    for (int32_t r = 1; r <= qv::RecCount(); r += 2) {
      qv::GO(r);
      Locked(exclusive, false, [&] {
        qv::SetString(1, "ZZZ" + std::to_string(r));
        qv::Replace();
      });
      ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    }
    for (int32_t r = 1; r <= qv::RecCount(); r += 4) {
      qv::GO(r);
      Locked(exclusive, false, [&] {
        qv::SetString(1, "B" + std::to_string(r));
        qv::Replace();
      });
      ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    }
    qv::CloseAllAreas();
  }

  void CompareWithReference(const std::string& tag) {
    const char* write = std::getenv("QV_WRITE_NDX_REFERENCE");
    for (const char* name : {"seqname.ndx", "seqamt.ndx"}) {
      std::vector<uint8_t> got = ReadFileBytes(dir.file(name));
      NdxCheckResult check = CheckNdx(dir.file(name), NdxCheckOptions{{}, false, false, false});
      EXPECT_TRUE(check.ok) << name << ": " << check.error;
      if (write) {
        WriteFileBytes(std::string(write) + "/" + name, got);
        continue;
      }
      std::vector<uint8_t> want = ReadFileBytes(ReferenceDir() + name);
      ASSERT_FALSE(want.empty()) << ReferenceDir() + name;
      ASSERT_EQ(got.size(), want.size()) << tag << ": " << name;
      size_t first = 0;
      while (first < got.size() && got[first] == want[first]) ++first;
      EXPECT_EQ(first, got.size()) << tag << ": " << name << " differs first at byte " << first << " (block "
                                   << first / 512 << ", offset " << first % 512 << ")";
    }
  }

  int32_t savedStore_ = 0;
};

TEST_F(AppendPathTest, AppendsRewritesAndDeletionsLeaveTheSameIndexFilesInEveryMode) {
  struct Mode {
    const char* name;
    bool exclusive;
    int32_t store;  // node store budget per index, bytes
  };
  for (const Mode& m : {Mode{"exclusive", true, qv::IndexStoreSize}, Mode{"shared", false, qv::IndexStoreSize},
                        Mode{"exclusive, a store of four nodes", true, 4 * 512},
                        Mode{"shared, no node store", false, 0}}) {
    SCOPED_TRACE(m.name);
    qv::IndexStoreSize = m.store;
    RunSequence(m.exclusive);
    if (HasFatalFailure()) return;
    CompareWithReference(m.name);
    if (HasFatalFailure() || std::getenv("QV_WRITE_NDX_REFERENCE")) return;
    for (const char* f : {"seq.dbf", "seqname.ndx", "seqamt.ndx"}) std::remove(dir.file(f).c_str());
  }
}

bool AppendKey(const std::string& name, int amt) {
  if (!qv::ALock()) return false;
  qv::ClearRecord();
  qv::SetString(1, name);
  qv::SetNumber(2, amt);
  qv::Append();
  qv::Unlock();
  return qv::ErrorCode == 0;
}

// The other program: the table (args[0]) with its two indexes (args[1],
// args[2]); one append when told.
QV_CHILD(AppendBetween) {
  qv::CenturyBase = 1956;
  qv::InitExpressionUnit();
  qv::IndexInit();
  if (self.Receive() != 'A') return 1;
  qv::USE(args.at(0));
  qv::Set_Index_To(args.at(1) + " " + args.at(2));
  // Between our two appends, and in the same leaves.
  if (qv::ErrorCode != 0 || !AppendKey("K1201", 1201)) return 2;
  qv::CloseAllAreas();
  self.Send('D');
  return 0;
}

// Another program appends between two of ours: our second append must
// build on its changes, not on the nodes we kept from before.
TEST_F(AppendPathTest, AnAppendByAnotherProgramBetweenTwoOfOursIsKept) {
  const std::string table = Create("two.dbf", {{"NAME", 'C', 12, 0}, {"AMT", 'N', 8, 0}});
  const std::string byName = dir.file("twoname.ndx"), byAmt = dir.file("twoamt.ndx");
  {
    Use(table + " EXCLUSIVE");
    for (int i = 0; i < 300; ++i) {
      qv::ClearRecord();
      qv::SetString(1, "K" + std::to_string(1000 + i * 2));
      qv::SetNumber(2, 1000 + i * 2);
      qv::Append();
    }
    qv::MakeIndexExpr(byName, "NAME");
    qv::MakeIndexExpr(byAmt, "AMT");
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    qv::CloseAllAreas();
  }
  ChildProgram child("AppendBetween", {table, byName, byAmt});
  ASSERT_TRUE(child.started());
  Use(table);
  qv::Set_Index_To(byName + " " + byAmt);
  ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  ASSERT_TRUE(AppendKey("K1199", 1199));
  // Our nodes are read and kept: a search through both orders.
  ASSERT_TRUE(qv::Find("K1199"));
  qv::Set_Order_To(2);
  ASSERT_TRUE(qv::Find("1199"));
  qv::Set_Order_To(1);
  child.Send('A');
  ASSERT_EQ(child.Receive(), 'D');
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_TRUE(AppendKey("K1203", 1203));
  for (const char* key : {"K1199", "K1201", "K1203"}) EXPECT_TRUE(qv::Find(key)) << key;
  qv::Set_Order_To(2);
  for (const char* key : {"1199", "1201", "1203"}) EXPECT_TRUE(qv::Find(key)) << key;
  qv::CloseAllAreas();
  for (const std::string& f : {byName, byAmt}) {
    NdxCheckResult r = CheckNdx(f, NdxCheckOptions{{}, false, false, false});
    ASSERT_TRUE(r.ok) << f << ": " << r.error;
    EXPECT_EQ(r.entries.size(), 303u) << f;
  }
}

}  // namespace
