// A test fixture for the work-area engine: a scratch folder, quiet error
// reporting, the engine's settings and hook tables restored afterwards and
// every work area closed; plus small helpers that make tables and read or
// write their records in file form without going through a work area.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "composed/startup.h"
#include "engine/dates.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/hooks.h"
#include "engine/locking.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "support/test_support.h"

namespace qvtest {

// Saves every setting of the engine a test may change, the current work
// area and the hook tables, and restores them at the end.
class EngineSettings {
 public:
  EngineSettings()
      : saved_(qv::CurrentSettings()), area_(qv::CurrentArea), reopened_(qv::ReopenedExclusive),
        index_(qv::IndexHooks), expr_(qv::ExprSlots), memo_(qv::MemoSlots) {
    qv::CenturyBase = 1956;
  }
  ~EngineSettings() {
    qv::RestoreSettings(saved_);
    qv::CurrentArea = area_;
    qv::ReopenedExclusive = reopened_;
    qv::IndexHooks = index_;
    qv::ExprSlots = expr_;
    qv::MemoSlots = memo_;
  }
  EngineSettings(const EngineSettings&) = delete;
  EngineSettings& operator=(const EngineSettings&) = delete;

 private:
  qv::EngineSettings saved_;
  uint8_t area_;
  bool reopened_;
  qv::IndexHookTable index_;
  qv::ExprSlotTable expr_;
  qv::MemoSlotTable memo_;
};

class TableTest : public ::testing::Test {
 protected:
  // The areas close with the hooks the test installed; the settings and
  // the hook tables are restored afterwards.
  void TearDown() override {
    qv::CloseAllAreas();
    qv::ReleasePeekCache(qv::PeekCacheAlias);
  }

  // Creates a table in the scratch folder; answers its full path.
  std::string Create(const std::string& name, const std::vector<qv::FieldDef>& defs) {
    qv::DbfControlBlock cb;
    qv::CreateDBF(cb, dir.file(name), defs);
    EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    return dir.file(name);
  }

  // Takes the code page mark out of a table's header: a table of the kind
  // the office's own programs write, whose page the opener decides.
  static void Unmark(const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(29);
    f.put('\0');
  }

  // Appends records given in file form (deletion flag first) without any
  // code-page conversion.
  void AddRaw(const std::string& path, const std::vector<std::string>& records) {
    qv::DbfControlBlock cb;
    cb.fileName = path;
    cb.oemText = false;
    int saved = qv::CurrentFileMode;
    qv::CurrentFileMode = 66;
    qv::OpenDbf(cb);
    qv::CurrentFileMode = saved;
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    cb.page = &qv::platform::AnsiPage();  // whatever the table's mark: the bytes as given
    for (const std::string& r : records) {
      ASSERT_EQ(r.size(), cb.recordLength) << r;
      std::memcpy(cb.recordBuffer.data(), r.data(), r.size());
      ASSERT_TRUE(qv::AppendDbfRecord(cb));
    }
    qv::CloseDbf(cb);
  }

  // Record r of a table file as stored (deletion flag first).
  std::string StoredRecord(const std::string& path, int32_t r) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    uint16_t headerLength = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
    uint16_t recordLength = static_cast<uint16_t>(bytes[10] | (bytes[11] << 8));
    size_t at = headerLength + static_cast<size_t>(r - 1) * recordLength;
    if (at + recordLength > bytes.size()) return "";
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + recordLength));
  }

  // The record count in a table file's header.
  int32_t HeaderCount(const std::string& path) {
    std::vector<uint8_t> b = ReadFileBytes(path);
    return static_cast<int32_t>(b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24));
  }

  // Opens a table in the current work area, failing the test on an error.
  void Use(const std::string& command) {
    qv::USE(command);
    ASSERT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
  }

  ScratchDir dir;
  EngineErrors errors;
  EngineSettings settings;
};

}  // namespace qvtest
