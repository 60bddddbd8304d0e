// A test fixture for the memo store: tables with memo fields of either
// kind in a scratch folder, the memo unit registered, and helpers that look
// at memo files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fields.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "memo/blob.h"
#include "memo/memo.h"
#include "memo/memo_file.h"
#include "memo/memo_state.h"
#include "support/table_fixture.h"

namespace qvtest {

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

inline void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A text of exactly n characters in lines of up to 60, ended with CR LF,
// varying with the seed; never all blank.
inline std::string SampleText(size_t n, int seed = 0) {
  std::string s;
  s.reserve(n);
  size_t col = 0;
  while (s.size() < n) {
    if (col == 60 && s.size() + 2 <= n) {
      s += "\r\n";
      col = 0;
      continue;
    }
    s += static_cast<char>('a' + (s.size() * 7 + static_cast<size_t>(seed) * 3) % 26);
    ++col;
  }
  return s;
}

class MemoTest : public TableTest {
 protected:
  void SetUp() override {
    qv::InitMemoUnit();
    qv::ErrorCode = 0;
  }
  void TearDown() override {
    TableTest::TearDown();
    qv::MemoVersion = version_;
    qv::MemoBlockSize = blockSize_;
    qv::MemoLines.clear();
    qv::MemoWordWrap = wordWrap_;
    qv::MemoWrapWidth = wrapWidth_;
    qv::MemoLineCapacity = capacity_;
    qv::FlushAfterWrite = flush_;
  }

  // Creates a table NAME C(10), NOTES M, EXTRA M (or the given fields)
  // with a memo file of the kind; answers its path.
  std::string MemoTable(const std::string& name, qv::MemoKind kind,
                        const std::vector<qv::FieldDef>& defs = {{"name", 'C', 10, 0},
                                                                 {"notes", 'M', 10, 0},
                                                                 {"extra", 'M', 10, 0}}) {
    qv::MemoVersion = kind == qv::mkDbase4 ? 0x8B : 0x83;
    return Create(name, defs);
  }

  // Opens a table exclusively in the current work area.
  void UseExclusive(const std::string& path) { Use(path + " EXCLUSIVE"); }

  // Appends n blank records to the table of the current work area.
  void AppendBlank(int n) {
    for (int i = 0; i < n; ++i) {
      qv::ClearRecord();
      qv::Append();
      ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    }
  }

  // Stores a memo reference in field `field` of record r.
  void SetRef(int32_t r, int field, int32_t ref) {
    qv::GO(r);
    qv::SetMemoRef(field, ref);
    qv::Replace();
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  }
  int32_t RefOf(int32_t r, int field) {
    qv::GO(r);
    return qv::GetMemoRef(field);
  }

  // Writes a text as the memo of field `field` of record r (replacing the
  // old one) and answers the new reference.
  int32_t Store(int32_t r, int field, const std::string& text) {
    int32_t ref = qv::ReplaceMemoText(RefOf(r, field), text);
    EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    SetRef(r, field, ref);
    return ref;
  }
  std::string Read(int32_t ref) {
    std::string text;
    EXPECT_TRUE(qv::ReadMemoText(ref, text)) << qv::ErrorMessage;
    return text;
  }

  static std::string MemoPath(const std::string& table) { return qv::ForceExtension(table, "dbt"); }
  std::vector<uint8_t> MemoBytes(const std::string& table) { return ReadFileBytes(MemoPath(table)); }

 private:
  uint8_t version_ = qv::MemoVersion;
  uint16_t blockSize_ = qv::MemoBlockSize;
  bool wordWrap_ = qv::MemoWordWrap;
  int wrapWidth_ = qv::MemoWrapWidth;
  size_t capacity_ = qv::MemoLineCapacity;
  bool flush_ = qv::FlushAfterWrite;
};

}  // namespace qvtest
