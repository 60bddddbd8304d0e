// Table files: layout of new tables, reading, writing, closing, and damaged
// headers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/dbf_file.h"
#include "engine/runtime.h"
#include "support/test_support.h"

using namespace qv;
using qvtest::ReadFileBytes;

namespace {

// Two fields whose sizes give a 16-byte record (1 deletion byte + 10 + 5) and a 97-byte header
// (32-byte prolog + 2 × 32-byte descriptors + 1 terminator), the numbers the layout tests check.
std::vector<FieldDef> NameAmount() { return {{"name", 'C', 10, 0}, {"amt", 'N', 5, 2}}; }

// The control block is reset on every open so fields left by an earlier or failed open cannot
// carry into the next one; every open here uses mode 66.
void OpenTable(DbfControlBlock& cb, const std::string& path, bool oem = true) {
  cb = DbfControlBlock();
  cb.fileName = path;
  cb.oemText = oem;
  CurrentFileMode = 66;
  OpenDbf(cb);
}

void SetRecord(DbfControlBlock& cb, const std::string& text) {
  // A fatal assertion inside a helper returns only from the helper, so a wrong length skips the
  // copy while the test goes on; for NameAmount the text must be exactly 16 characters.
  ASSERT_EQ(text.size(), cb.recordLength);
  std::memcpy(cb.recordBuffer.data(), text.data(), text.size());
}

// Copies the whole buffer, deletion-flag byte included.
std::string Record(const DbfControlBlock& cb) {
  return std::string(cb.recordBuffer.begin(), cb.recordBuffer.end());
}

// Little-endian read; the top byte is widened first so shifting it by 24 cannot overflow a signed
// int (bytes 02 00 00 00 give 2).
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

}  // namespace

TEST(DbfFile, CreatedTableLayout) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  // The name is given without an extension, yet the file read back is t.dbf.
  CreateDBF(cb, dir.file("t"), NameAmount());
  ASSERT_EQ(ErrorCode, 0);
  auto b = ReadFileBytes(dir.file("t.dbf"));
  // 97 header bytes plus one end-of-file byte; no records yet.
  ASSERT_EQ(b.size(), 98u);
  EXPECT_EQ(b[0], 0x03);
  int y, m, d, dow;
  Today(y, m, d, dow);
  // The year is stored as year - 1900, then month and day.
  EXPECT_EQ(b[1], y - 1900);
  EXPECT_EQ(b[2], m);
  EXPECT_EQ(b[3], d);
  EXPECT_EQ(Le32(b, 4), 0u);
  // Header length 97 includes the 0x0D terminator; the next word is the 16-byte record length.
  EXPECT_EQ(b[8] | (b[9] << 8), 97);
  EXPECT_EQ(b[10] | (b[11] << 8), 16);
  // Names are stored upper-cased and NUL-padded in 11 bytes, with the type right after them at
  // offset 11.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[32]), 4), "NAME");
  EXPECT_EQ(b[32 + 10], 0);
  EXPECT_EQ(b[32 + 11], 'C');
  // The second descriptor starts at 64; its length sits at +16 and its decimals at +17.
  EXPECT_EQ(b[64 + 16], 5);
  EXPECT_EQ(b[64 + 17], 2);
  EXPECT_EQ(b[96], 0x0D);
  EXPECT_EQ(b[97], 0x1A);
  // Creating leaves the block closed, so each test opens the table separately.
  EXPECT_EQ(cb.state, dsClosed);
}

TEST(DbfFile, CreateNormalisesDefinitionsAndMakesMemoHeader) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  // A padded lower-case name, lower-case types, a date with the wrong size, zero-length logical
  // and memo fields, and a 21-character name with decimals on a character field.
  std::vector<FieldDef> defs = {{" d", 'd', 3, 4}, {"flag", 'l', 0, 0}, {"notes", 'M', 0, 0},
                                {"averyveryverylongname", 'c', 5, 2}};
  CreateDBF(cb, dir.file("memo.dbf"), defs);
  ASSERT_EQ(ErrorCode, 0) << errors.take();
  OpenTable(cb, dir.file("memo.dbf"));
  ASSERT_EQ(ErrorCode, 0) << errors.take();
  ASSERT_EQ(cb.fields.size(), 4u);
  EXPECT_EQ(cb.fields[0].name, "D");
  EXPECT_EQ(cb.fields[0].type, 'D');
  // Date fields are forced to 8 bytes and 0 decimals, logical to 1, memo to 10.
  EXPECT_EQ(cb.fields[0].length, 8);
  EXPECT_EQ(cb.fields[0].decimals, 0);
  EXPECT_EQ(cb.fields[1].length, 1);
  EXPECT_EQ(cb.fields[2].length, 10);
  EXPECT_EQ(cb.fields[3].name, "AVERYVERYV");
  EXPECT_EQ(cb.fields[3].decimals, 0);
  // 20 = deletion byte + date 8 + logical 1 + memo 10.
  EXPECT_EQ(cb.fields[3].offset, 1 + 8 + 1 + 10);
  EXPECT_TRUE(cb.hasMemo);
  // A memo field gives version byte 0x8B instead of 0x03.
  EXPECT_EQ(cb.header[0], 0x8B);
  CloseDbf(cb);
  auto memo = ReadFileBytes(dir.file("memo.dbt"));
  // The memo file is created next to the table with a 24-byte header: next free block 1, a name at
  // byte 8, a block size of 512 at byte 20.
  ASSERT_EQ(memo.size(), 24u);
  EXPECT_EQ(Le32(memo, 0), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&memo[8]), 4), "memo");
  EXPECT_EQ(memo[18] | (memo[19] << 8), 0x0102);
  EXPECT_EQ(memo[20] | (memo[21] << 8), 512);
}

TEST(DbfFile, BadDefinitionCreatesNothing) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  // Unknown type X, zero length, decimals equal to the length, a blank name, and no fields at all.
  std::vector<FieldDef> bad[] = {
      {{"a", 'C', 10, 0}, {"b", 'X', 5, 0}},
      {{"a", 'C', 0, 0}},
      {{"a", 'N', 5, 5}},
      {{"   ", 'C', 5, 0}},
      {},
  };
  for (auto& defs : bad) {
    CreateDBF(cb, dir.file("bad.dbf"), defs);
    // Which of the two codes applies is pinned only for the bad type (211) and the blank name
    // (220) below.
    EXPECT_TRUE(ErrorCode == 211 || ErrorCode == 220) << ErrorCode;
    EXPECT_FALSE(FileExists(dir.file("bad.dbf")));
    errors.take();
  }
  // An existing table is not replaced by a failed create.
  CreateDBF(cb, dir.file("keep.dbf"), NameAmount());
  auto before = ReadFileBytes(dir.file("keep.dbf"));
  // The definition is refused before the old file is touched.
  CreateDBF(cb, dir.file("keep.dbf"), bad[0]);
  EXPECT_EQ(ErrorCode, 211);
  EXPECT_EQ(ReadFileBytes(dir.file("keep.dbf")), before);
  errors.take();
  std::vector<FieldDef> empty = {{"   ", 'C', 5, 0}};
  CreateDBF(cb, dir.file("e.dbf"), empty);
  // Message form: code and description, CRLF, then the detail with the function and path in
  // brackets.
  EXPECT_EQ(errors.take(), "Error # 220 (Invalid parameter)\r\nEmpty field name [CreateDbf(" + dir.file("e.dbf") + ")]");
}

TEST(DbfFile, AppendRewriteAndClose) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  CreateDBF(cb, dir.file("t"), NameAmount());
  OpenTable(cb, dir.file("t.dbf"));
  ASSERT_EQ(ErrorCode, 0);
  EXPECT_EQ(cb.recordCount, 0);
  EXPECT_EQ(cb.currentRecord, 0);
  EXPECT_TRUE(cb.atEnd && cb.atBeginning);
  // The ü is 0xFC in the caller's form; with oemText set it is converted when written.
  SetRecord(cb, " M\xFCller     1.50");
  // With no records, 99 lands on record 1.
  EXPECT_TRUE(PutDbfRecord(cb, 99));  // far beyond: appends at count + 1
  EXPECT_EQ(cb.recordCount, 1);
  EXPECT_EQ(cb.currentRecord, 1);
  EXPECT_EQ(cb.state, dsAppended);
  EXPECT_EQ(Record(cb), " M\xFCller     1.50");  // the caller's form again
  SetRecord(cb, " Smith     12.25");
  EXPECT_TRUE(AppendDbfRecord(cb));
  SetRecord(cb, " Jones     12.25");
  // Overwrites record 2, Smith, with Jones.
  EXPECT_TRUE(PutDbfRecord(cb, 2));
  // Record 0 is refused with 212.
  EXPECT_FALSE(PutDbfRecord(cb, 0));
  EXPECT_EQ(ErrorCode, 212);
  errors.take();
  cb.recordBuffer[0] = '*';
  // Only the first buffer byte reaches record 1: the buffer now holds Jones, yet record 1 keeps
  // Müller and gains the '*'.
  EXPECT_TRUE(WriteDeletionFlag(cb, 1));
  CloseDbf(cb);
  ASSERT_EQ(ErrorCode, 0);
  auto b = ReadFileBytes(dir.file("t.dbf"));
  // 97 header + 2 × 16 records + 1 end byte = 130.
  ASSERT_EQ(b.size(), 97u + 2 * 16 + 1);
  EXPECT_EQ(Le32(b, 4), 2u);
  EXPECT_EQ(b.back(), 0x1A);
  // Stored in code page 850: ü is 0x81.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[97]), 16), "*M\x81ller     1.50");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[113]), 16), " Jones     12.25");

  OpenTable(cb, dir.file("t.dbf"));
  EXPECT_TRUE(GetDbfRecord(cb, 1));
  // Reading converts 0x81 back to 0xFC.
  EXPECT_EQ(Record(cb), "*M\xFCller     1.50");
  EXPECT_FALSE(GetDbfRecord(cb, 3));
  EXPECT_EQ(ErrorCode, 212);
  EXPECT_EQ(errors.take(), "Error # 212 (Request beyond range)\r\nInvalid record number = 3 (" + cb.fileName +
                               ")  [GetDbfRecord]");
  CloseDbf(cb);
  // Only reading leaves the file as it was.
  EXPECT_EQ(ReadFileBytes(dir.file("t.dbf")), b);
}

// Three 16-byte records make a 146-byte file; cutting 6 bytes drops the end byte and 5 bytes of
// record 3, leaving 140.
TEST(DbfFile, ShortLastRecordAndCountFromFileSize) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  CreateDBF(cb, dir.file("t"), NameAmount());
  OpenTable(cb, dir.file("t.dbf"));
  for (int i = 0; i < 3; ++i) {
    SetRecord(cb, " abc        1.00");
    AppendDbfRecord(cb);
  }
  CloseDbf(cb);
  auto b = ReadFileBytes(dir.file("t.dbf"));
  b.resize(b.size() - 6);  // the end byte and part of the last record
  qvtest::WriteFileBytes(dir.file("t.dbf"), b);
  OpenTable(cb, dir.file("t.dbf"));
  // By default the count comes from the header, which still says 3.
  EXPECT_EQ(cb.recordCount, 3);
  EXPECT_FALSE(GetDbfRecord(cb, 3));
  // Record 3 exists by count but only 11 of its 16 bytes are left, so the read fails with 213.
  EXPECT_EQ(ErrorCode, 213);
  errors.take();
  CloseDbf(cb);
  CountFromFileSize = true;
  OpenTable(cb, dir.file("t.dbf"));
  // Reset at once so the global cannot affect later tests.
  CountFromFileSize = false;
  // (140 - 97) / 16 = 2 whole records; the partial one is not counted.
  EXPECT_EQ(cb.recordCount, 2);
  CloseDbf(cb);
}

TEST(DbfFile, VersionBytesAndTinyFiles) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  CreateDBF(cb, dir.file("t"), NameAmount());
  auto good = ReadFileBytes(dir.file("t.dbf"));
  // The accepted version bytes; 0x83 and 0x8B mark a memo.
  for (uint8_t v : {0x03, 0x83, 0x8B}) {
    auto b = good;
    b[0] = v;
    qvtest::WriteFileBytes(dir.file("v.dbf"), b);
    OpenTable(cb, dir.file("v.dbf"));
    EXPECT_EQ(ErrorCode, 0) << int(v);
    EXPECT_EQ(cb.hasMemo, v != 0x03);
    CloseDbf(cb);
  }
  for (uint8_t v : {0x30, 0xF5, 0x04}) {
    auto b = good;
    b[0] = v;
    qvtest::WriteFileBytes(dir.file("v.dbf"), b);
    OpenTable(cb, dir.file("v.dbf"));
    EXPECT_EQ(ErrorCode, 210);
    EXPECT_NE(errors.take().find("(Invalid version byte)+ [USE/OpenDBF]"), std::string::npos);
    EXPECT_FALSE(cb.isOpen());
  }
  qvtest::WriteFileBytes(dir.file("v.dbf"), std::vector<uint8_t>(good.begin(), good.begin() + 20));
  OpenTable(cb, dir.file("v.dbf"));
  EXPECT_EQ(ErrorCode, 210);
  EXPECT_NE(errors.take().find(" (Prolog is less than 32 bytes) [USE/OpenDBF]"), std::string::npos);
  auto b = good;
  // Header length 63 leaves 30 bytes after the prolog and terminator, less than one 32-byte
  // descriptor.
  b[8] = 63;
  b[9] = 0;
  qvtest::WriteFileBytes(dir.file("v.dbf"), b);
  OpenTable(cb, dir.file("v.dbf"));
  EXPECT_EQ(ErrorCode, 210);
  EXPECT_NE(errors.take().find("Number of fields is out of range"), std::string::npos);
  OpenTable(cb, dir.file("missing.dbf"));
  // A missing file reports error 2.
  EXPECT_EQ(ErrorCode, 2);
  EXPECT_NE(errors.take().find("Failure to open "), std::string::npos);
}

TEST(DbfFile, LastUpdateText) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  CreateDBF(cb, dir.file("t"), NameAmount());
  auto b = ReadFileBytes(dir.file("t.dbf"));
  b[1] = 124;  // written by another program as year - 1900
  b[2] = 3;
  b[3] = 7;
  qvtest::WriteFileBytes(dir.file("t.dbf"), b);
  OpenTable(cb, dir.file("t.dbf"));
  // 124 + 1900 = 2024, shown as MM/DD/YY.
  EXPECT_EQ(cb.lastUpdate, "03/07/24");
  CloseDbf(cb);
  b[1] = 99;  // a two-digit year
  qvtest::WriteFileBytes(dir.file("t.dbf"), b);
  OpenTable(cb, dir.file("t.dbf"));
  EXPECT_EQ(cb.lastUpdate, "03/07/99");
  CloseDbf(cb);
}

TEST(DbfFile, DBaseTwoForm) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  // dBase II form: count at bytes 1–2, date as month/day/year at 3–5, record length at 6–7,
  // 16-byte descriptors from byte 8 ending with 0x0D at 40, records from 521.
  std::vector<uint8_t> b(521, 0);
  b[0] = 2;
  b[1] = 2;  // two records
  b[3] = 5;
  b[4] = 17;
  b[5] = 84;
  b[6] = 8;  // record length 1 + 4 + 3
  std::memcpy(&b[8], "CODE", 4);
  b[8 + 11] = 'C';
  b[8 + 12] = 4;
  std::memcpy(&b[24], "QTY", 3);
  b[24 + 11] = 'N';
  b[24 + 12] = 3;
  b[40] = 0x0D;
  std::string recs = " A001  7 B002 42";
  b.insert(b.end(), recs.begin(), recs.end());
  b.push_back(0x1A);
  qvtest::WriteFileBytes(dir.file("old.dbf"), b);
  DbfControlBlock cb;
  // No code-page conversion, so the bytes compare directly.
  OpenTable(cb, dir.file("old.dbf"), false);
  ASSERT_EQ(ErrorCode, 0) << errors.take();
  EXPECT_EQ(cb.headerLength, 521);
  EXPECT_EQ(cb.recordCount, 2);
  EXPECT_EQ(cb.lastUpdate, "05/17/84");
  ASSERT_EQ(cb.fields.size(), 2u);
  EXPECT_EQ(cb.fields[1].name, "QTY");
  EXPECT_TRUE(GetDbfRecord(cb, 2));
  EXPECT_EQ(Record(cb), " B002 42");
  SetRecord(cb, " C003  9");
  EXPECT_TRUE(AppendDbfRecord(cb));
  CloseDbf(cb);
  auto after = ReadFileBytes(dir.file("old.dbf"));
  EXPECT_EQ(after[0], 2);
  // Appending keeps the dBase II form and updates its two-byte count to 3.
  EXPECT_EQ(after[1] | (after[2] << 8), 3);
  // 521 header + 3 × 8 records + end byte.
  EXPECT_EQ(after.size(), 521u + 24 + 1);
}

// Damaged files never crash the open and never make it write: each ends in
// a clear engine error or a correct open.
TEST(DbfFile, DamagedHeadersAreRefusedCleanly) {
  qvtest::EngineErrors errors;
  qvtest::ScratchDir dir;
  DbfControlBlock cb;
  CreateDBF(cb, dir.file("t"), {{"name", 'C', 10, 0}, {"amt", 'N', 5, 2}, {"d", 'D', 8, 0}});
  OpenTable(cb, dir.file("t.dbf"));
  for (int i = 0; i < 5; ++i) {
    // 24 characters: deletion byte + 10 + 5 + 8.
    std::string rec = " abcdefghij 1.5020240229";
    SetRecord(cb, rec);
    AppendDbfRecord(cb);
  }
  CloseDbf(cb);
  const auto good = ReadFileBytes(dir.file("t.dbf"));
  // A fixed seed makes each round's damage reproducible.
  std::mt19937 rng(12345);
  int opened = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    auto b = good;
    // The five kinds of damage take turns, 80 rounds each.
    switch (round % 5) {
      case 0:  // truncated anywhere
        b.resize(rng() % good.size());
        break;
      case 1:  // random header numbers
        for (int k = 4; k < 12; ++k) b[k] = static_cast<uint8_t>(rng());
        break;
      case 2:  // random bytes all over the header
        // 140 bytes covers the 129-byte header and the start of record 1.
        for (int k = 0; k < 140; ++k)
          if (rng() % 4 == 0) b[k] = static_cast<uint8_t>(rng());
        break;
      case 3: {  // record length and count that disagree with the file size
        uint16_t rl = static_cast<uint16_t>(rng() % 64);
        b[10] = rl & 0xFF;
        b[11] = rl >> 8;
        b[4] = static_cast<uint8_t>(rng());
        // Byte 7 is the count's top byte; setting its high bit makes the count huge or negative.
        b[7] = static_cast<uint8_t>(rng() % 2 ? 0x80 : 0);
        break;
      }
      case 4: {  // descriptors: names without terminator, zero lengths, types
        // One of the three descriptors; bytes 0–17 cover name, type, length and decimals, and the
        // X fill removes the name's terminator.
        size_t at = 32 + 32 * (rng() % 3);
        b[at + (rng() % 18)] = static_cast<uint8_t>(rng());
        if (rng() % 2) std::memset(&b[at], 'X', 11);
        break;
      }
    }
    qvtest::WriteFileBytes(dir.file("d.dbf"), b);
    OpenTable(cb, dir.file("d.dbf"));
    if (ErrorCode == 0) {
      ++opened;
      // Whatever was damaged, an accepted open must leave the buffer, the record length and the
      // fields' lengths (plus the deletion byte) in agreement.
      ASSERT_EQ(cb.recordBuffer.size(), cb.recordLength);
      uint16_t sum = 1;
      for (auto& f : cb.fields) sum += f.length;
      EXPECT_EQ(sum, cb.recordLength);
      // Reads may fail on a damaged file; their errors are dropped and the code cleared before
      // closing.
      for (int32_t r = 1; r <= std::min(cb.recordCount, 20); ++r) GetDbfRecord(cb, r);
      errors.take();
      ErrorCode = 0;
      CloseDbf(cb);
    } else {
      ++refused;
      EXPECT_TRUE(ErrorCode == 210 || ErrorCode == 211 || ErrorCode == 100) << ErrorCode;
      EXPECT_FALSE(cb.isOpen());
      errors.take();
    }
    // Opening, reading and closing a damaged file must leave its bytes unchanged.
    EXPECT_EQ(ReadFileBytes(dir.file("d.dbf")), b) << "round " << round;
  }
  EXPECT_GT(opened, 0);
  // Both outcomes must occur, and refusals must be frequent.
  EXPECT_GT(refused, 100);
}
