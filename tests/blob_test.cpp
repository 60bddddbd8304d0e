// Blob streams: memos read and written as bytes through the descriptor of a
// work area, in memo files of both kinds.
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "memo/memo_state.h"
#include "support/memo_fixture.h"

namespace {

using qvtest::Le32;
using qvtest::MemoTest;
using qvtest::SampleText;

class BlobTest : public MemoTest {
 protected:
  void TearDown() override {
    qv::DestroyBlobDescriptor();
    MemoTest::TearDown();
  }

  // Writes the bytes as a new blob and answers its reference.
  int32_t WriteBlob(const std::string& bytes, bool translate = false, int32_t old = 0, int64_t expected = -1) {
    int32_t ref = qv::CreateBlobDescriptor(translate, old, qv::bmWrite, expected);
    EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    EXPECT_EQ(qv::WriteBlobStream(bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
    qv::DestroyBlobDescriptor();
    return ref;
  }

  // Reads a whole blob in pieces of `piece` bytes.
  std::string ReadBlob(int32_t ref, bool translate = false, int64_t piece = 4096) {
    qv::CreateBlobDescriptor(translate, ref, qv::bmRead);
    EXPECT_EQ(qv::ErrorCode, 0) << qv::ErrorMessage;
    std::string out;
    std::vector<char> buf(static_cast<size_t>(piece));
    for (;;) {
      int64_t n = qv::ReadBlobStream(buf.data(), piece);
      if (n <= 0) break;
      out.append(buf.data(), static_cast<size_t>(n));
    }
    qv::DestroyBlobDescriptor();
    return out;
  }
};

std::string Binary(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) % 256);
  return s;
}

TEST_F(BlobTest, BytesComeBackWholeInBothKinds) {
  for (qv::MemoKind kind : {qv::mkDbase3, qv::mkDbase4}) {
    SCOPED_TRACE(kind);
    std::string path = MemoTable(kind == qv::mkDbase3 ? "three.dbf" : "four.dbf", kind);
    UseExclusive(path);
    std::string thousand = Binary(1000);
    int32_t ref = WriteBlob(thousand);
    // dBASE III files answer negative references.
    EXPECT_EQ(ref, kind == qv::mkDbase3 ? -1 : 1);
    std::vector<uint8_t> m = MemoBytes(path);
    EXPECT_EQ(Le32(m, 512), 0x0008FFFFu);
    EXPECT_EQ(Le32(m, 516), 1008u);
    EXPECT_EQ(ReadBlob(ref), thousand);
    EXPECT_EQ(ReadBlob(ref, false, 7), thousand);

    // Larger than one piece of the stream.
    std::string big = Binary(100000);
    int32_t bigRef = WriteBlob(big);
    EXPECT_EQ(ReadBlob(bigRef, false, 50000), big);
    // The memo reader sees the same bytes.
    std::string text;
    ASSERT_TRUE(qv::ReadMemoText(bigRef, text));
    EXPECT_EQ(text, big);
    qv::CloseArea();
  }
}

TEST_F(BlobTest, TextIsConvertedButBinaryDataNeverIs) {
  std::string path = MemoTable("oem.dbf", qv::mkDbase3);
  UseExclusive(path);
  int32_t text = WriteBlob("gr\xFC\xDF", true);  // ANSI ü ß
  std::vector<uint8_t> m = MemoBytes(path);
  EXPECT_EQ(std::string(m.begin() + 520, m.begin() + 524), "gr\x81\xE1");  // code page 850
  EXPECT_EQ(ReadBlob(text, true), "gr\xFC\xDF");
  EXPECT_EQ(ReadBlob(text, false), "gr\x81\xE1");

  // NUL in the first piece: binary, also in the pieces after it.
  int32_t ref = qv::CreateBlobDescriptor(true, 0, qv::bmWrite);
  const char first[] = {'\0', '\xFC'};
  EXPECT_EQ(qv::WriteBlobStream(first, 2), 2);
  EXPECT_EQ(qv::WriteBlobStream("\xFC\xFC", 2), 2);
  qv::DestroyBlobDescriptor();
  EXPECT_EQ(ReadBlob(ref, true), std::string("\0\xFC\xFC\xFC", 4));
  EXPECT_EQ(ReadBlob(ref, true, 1), std::string("\0\xFC\xFC\xFC", 4));

  // The caller's buffer is left as it was.
  std::string mine = "\xE9t\xE9";
  ref = qv::CreateBlobDescriptor(true, 0, qv::bmWrite);
  qv::WriteBlobStream(mine.data(), 3);
  qv::DestroyBlobDescriptor();
  EXPECT_EQ(mine, "\xE9t\xE9");
  EXPECT_EQ(ReadBlob(ref, true), "\xE9t\xE9");
}

TEST_F(BlobTest, PlainMemosAreReadUpToTheirEndMark) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  int32_t ref = qv::WriteMemoText("0123456789");
  qv::WriteMemoText("next memo");
  EXPECT_EQ(ReadBlob(ref), "0123456789");
  EXPECT_EQ(ReadBlob(ref, false, 3), "0123456789");

  ASSERT_EQ(qv::CreateBlobDescriptor(false, ref, qv::bmRead), -ref);
  EXPECT_EQ(qv::SeekBlobStream(0, 2), 10);
  EXPECT_EQ(qv::SeekBlobStream(-3, 2), 7);
  char buf[32];
  EXPECT_EQ(qv::ReadBlobStream(buf, 32), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(qv::ReadBlobStream(buf, 32), 0);
  EXPECT_EQ(qv::SeekBlobStream(-100, 1), 0);
  EXPECT_EQ(qv::SeekBlobStream(4, 1), 4);
  EXPECT_EQ(qv::SeekBlobStream(1, 9), 4);  // an unknown origin keeps the position
  qv::DestroyBlobDescriptor();

  // Starting inside the memo, nothing after the end mark is read.
  ASSERT_NE(qv::CreateBlobDescriptor(false, ref, qv::bmRead), 0);
  qv::SeekBlobStream(8, 0);
  EXPECT_EQ(qv::ReadBlobStream(buf, 32), 2);
  qv::SeekBlobStream(20, 0);
  EXPECT_EQ(qv::ReadBlobStream(buf, 32), 0);
  qv::DestroyBlobDescriptor();
}

TEST_F(BlobTest, ReadsStopAtTheStoredLength) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  UseExclusive(path);
  int32_t ref = WriteBlob(std::string(100, 'a'));
  WriteBlob(std::string(50, 'b'));
  ASSERT_EQ(qv::CreateBlobDescriptor(false, ref, qv::bmRead), ref);
  std::vector<char> buf(150);
  EXPECT_EQ(qv::ReadBlobStream(buf.data(), 60), 60);
  EXPECT_EQ(qv::ReadBlobStream(buf.data(), 150), 40);
  EXPECT_EQ(qv::ReadBlobStream(buf.data(), 150), 0);
  EXPECT_EQ(qv::SeekBlobStream(0, 2), 100);
  EXPECT_EQ(qv::WriteBlobStream("x", 1), 0);  // not open for writing
  qv::DestroyBlobDescriptor();
  EXPECT_EQ(qv::ReadBlobStream(buf.data(), 10), 0);  // not open
}

TEST_F(BlobTest, TheStoredLengthNeverShrinks) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  UseExclusive(path);
  int32_t ref = qv::CreateBlobDescriptor(false, 0, qv::bmWrite);
  std::string hundred = SampleText(100);
  qv::WriteBlobStream(hundred.data(), 100);
  EXPECT_EQ(qv::SeekBlobStream(0, 0), 0);
  qv::WriteBlobStream("0123456789", 10);
  EXPECT_EQ(qv::SeekBlobStream(0, 2), 100);  // the end of what was written
  qv::DestroyBlobDescriptor();
  EXPECT_EQ(Le32(MemoBytes(path), static_cast<size_t>(ref) * 512 + 4), 108u);
  EXPECT_EQ(ReadBlob(ref), "0123456789" + hundred.substr(10));
}

TEST_F(BlobTest, BlobsHoldEndMarksInBothKinds) {
  for (qv::MemoKind kind : {qv::mkDbase3, qv::mkDbase4}) {
    SCOPED_TRACE(kind);
    std::string path = MemoTable(kind == qv::mkDbase3 ? "three.dbf" : "four.dbf", kind);
    UseExclusive(path);
    std::string marks = std::string("a\x1A\x1A") + '\0' + "b";
    int32_t ref = WriteBlob(marks);
    EXPECT_EQ(ReadBlob(ref), marks);
    qv::CloseArea();
  }
}

TEST_F(BlobTest, ADbase3BlobMovesTheNextFreeBlockPastIt) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  UseExclusive(path);
  int32_t ref = WriteBlob(SampleText(1500));
  EXPECT_EQ(ref, -1);
  std::vector<uint8_t> m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 0), 4u);  // 1508 bytes end in block 3
  int32_t after = qv::WriteMemoText("after");
  EXPECT_EQ(after, 4);
  EXPECT_EQ(ReadBlob(ref), SampleText(1500));
  EXPECT_EQ(Read(after), "after");
}

TEST_F(BlobTest, Dbase4BlobsOfUnknownAndKnownSize) {
  std::string path = MemoTable("t.dbf", qv::mkDbase4);
  UseExclusive(path);
  int32_t first = qv::WriteMemoText(SampleText(1200));  // blocks 1..3
  ASSERT_EQ(first, 1);
  // Unknown size: at the end, the chain open-ended while it is written.
  int32_t ref = qv::CreateBlobDescriptor(false, 0, qv::bmWrite);
  EXPECT_EQ(ref, 4);
  EXPECT_EQ(Le32(MemoBytes(path), 0), 0x7FFFFFFFu);
  std::string data = Binary(1200);
  qv::WriteBlobStream(data.data(), 1200);
  qv::DestroyBlobDescriptor();
  std::vector<uint8_t> m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 0), 7u);  // the end of the file again
  int32_t next = qv::WriteMemoText("next");
  EXPECT_EQ(next, 7);
  EXPECT_EQ(ReadBlob(ref), data);

  // Known size: a blob that fits reuses the old memo's blocks.
  int32_t again = qv::CreateBlobDescriptor(false, first, qv::bmWrite, 600);
  EXPECT_EQ(again, first);
  std::string six = Binary(700);
  EXPECT_EQ(qv::WriteBlobStream(six.data(), 700), 600);  // no more than announced
  qv::DestroyBlobDescriptor();
  EXPECT_EQ(ReadBlob(again), six.substr(0, 600));
  m = MemoBytes(path);
  EXPECT_EQ(Le32(m, 0), 3u);          // block 3 was given back
  EXPECT_EQ(Le32(m, 3 * 512 + 4), 1u);
  EXPECT_EQ(ReadBlob(ref), data);
  EXPECT_EQ(Read(next), "next");
  // Too small: the old memo is given up and the blob goes elsewhere.
  int32_t moved = qv::CreateBlobDescriptor(false, next, qv::bmWrite, 2000);
  EXPECT_NE(moved, next);
  qv::DestroyBlobDescriptor();
}

TEST_F(BlobTest, NoMemoFileOrNoMemoAndDamagedReferences) {
  char buf[8];
  EXPECT_EQ(qv::CreateBlobDescriptor(false, 1, qv::bmRead), 0);
  EXPECT_EQ(qv::ErrorCode, 215);
  std::string plain = Create("plain.dbf", {{"name", 'C', 10, 0}});
  Use(plain);
  EXPECT_EQ(qv::CreateBlobDescriptor(false, 1, qv::bmRead), 0);
  EXPECT_EQ(qv::ErrorCode, 1019);
  EXPECT_EQ(qv::ErrorMessage, plain + " No Memo Field [CreateBlobDescriptor]");
  EXPECT_EQ(qv::ReadBlobStream(buf, 8), 0);

  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  qv::Select(2);
  UseExclusive(path);
  // Reference 0: an empty blob.
  EXPECT_EQ(qv::CreateBlobDescriptor(true, 0, qv::bmRead), 0);
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::ReadBlobStream(buf, 8), 0);
  EXPECT_EQ(qv::SeekBlobStream(0, 2), 0);
  qv::DestroyBlobDescriptor();
  // Beyond the end of the file.
  AppendBlank(1);
  EXPECT_EQ(qv::CreateBlobDescriptor(false, 40, qv::bmRead), 0);
  EXPECT_EQ(qv::ErrorCode, 1003);
  EXPECT_EQ(qv::ErrorMessage, "40 " + MemoPath(path) + " Record # 1 [CreateBlobDescriptor]");
  EXPECT_EQ(qv::ReadBlobStream(buf, 8), 0);
  // A block header shorter than itself.
  qv::CloseArea();
  std::vector<uint8_t> m = MemoBytes(path);
  m.resize(1024, 0);
  const uint8_t bad[] = {0xFF, 0xFF, 8, 0, 3, 0, 0, 0};
  std::memcpy(&m[512], bad, 8);
  qvtest::WriteFileBytes(MemoPath(path), m);
  UseExclusive(path);
  EXPECT_EQ(qv::CreateBlobDescriptor(false, 1, qv::bmRead), 0);
  EXPECT_EQ(qv::ErrorCode, 1003);
}

TEST_F(BlobTest, AWriteBlobHoldsTheMemoLockUntilItIsDestroyed) {
  std::string path = MemoTable("t.dbf", qv::mkDbase3);
  Use(path);  // shared
  qv::platform::FileHandle other;
  ASSERT_EQ(qv::platform::OpenFile(MemoPath(path), 0x42, other), 0);
  int32_t ref = qv::CreateBlobDescriptor(false, 0, qv::bmWrite);
  ASSERT_NE(ref, 0);
  EXPECT_EQ(qv::platform::LockRegion(other, qv::MemoLockOffset, 1), 33);
  // Writes of the same work area meanwhile keep the lock.
  int32_t memo = qv::WriteMemoText("inside");
  EXPECT_EQ(qv::ErrorCode, 0);
  EXPECT_EQ(qv::platform::LockRegion(other, qv::MemoLockOffset, 1), 33);
  // A new descriptor replaces the old one and its lock.
  ASSERT_NE(qv::CreateBlobDescriptor(false, memo, qv::bmRead), 0);
  EXPECT_EQ(qv::platform::LockRegion(other, qv::MemoLockOffset, 1), 0);
  qv::platform::UnlockRegion(other, qv::MemoLockOffset, 1);
  qv::DestroyBlobDescriptor();
  qv::platform::CloseFile(other);
}

}  // namespace
