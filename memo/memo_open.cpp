// Opening, closing and creating memo files.
#include "memo/memo_file.h"

#include <cstring>

#include "engine/byte_order.h"
#include "engine/dbf_file.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "memo/blob.h"
#include "memo/memo.h"

namespace qv {

// Out-of-range areas are ignored. The record is reset even when no file is open, and the name is
// saved first so the close error can still name the file.
void CloseMemoFileOf(int area) {
  if (area < 1 || area > WorkAreaSlots) return;
  DestroyBlobDescriptorOf(area);
  MemoFileRecord& mf = MemoFiles[area];
  if (!mf.isOpen()) {
    mf = MemoFileRecord();
    return;
  }
  // The lock region is released before the handle is closed.
  if (mf.regionLocked) platform::UnlockRegion(mf.file, MemoLockOffset, 1);
  std::string name = mf.name;
  int rc = platform::CloseFile(mf.file);
  mf = MemoFileRecord();
  if (rc != 0) SetError(static_cast<uint16_t>(rc), name + " [CloseMemoFile]");
}

// ------------------------------------------------- opening and closing --
bool OpenMemoFile(const std::string& tableFileName) {
  ClearErrorCode();
  WorkArea* wa = InUse("USE");
  if (!wa) return false;
  if (wa->number < 1 || wa->number > WorkAreaSlots) return false;
  MemoFileRecord& mf = MemoFiles[wa->number];
  if (mf.isOpen()) {
    // Same serial means this table already has its memo file open.
    if (mf.serial == wa->serial) {
      SetError(1007, mf.name + " [USE]");
      return false;
    }
    // Left over from a table that is no longer in this work area.
    ReportErrorsOff quiet;
    // Errors from closing the leftover file are suppressed and then cleared, so they do not fail
    // this open.
    CloseMemoFileOf(wa->number);
    ClearErrorCode();
    TakeErrorMessage();
  }
  std::string name = platform::ResolvePath(ForceExtension(tableFileName, "DBT"));
  int mode;
  if (OpenModeOverride != -1)
    mode = OpenModeOverride;
  else if (SharedMode && !wa->exclusive)
    mode = OpenSharedReadWrite;
  else
    mode = OpenExclusiveReadWrite;
  platform::FileHandle h;
  int rc = platform::OpenFile(name, mode, h);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Memo file not found: " + name + " [USE]");
    return false;
  }
  // A table header starting with 0x8B selects the dBASE IV kind.
  MemoKind kind = wa->table.header[0] == 0x8B ? mkDbase4 : mkDbase3;
  uint8_t hdr[Dbase4HeaderSize] = {};
  size_t got = 0;
  platform::ReadAt(h, 0, hdr, sizeof hdr, got);
  uint32_t bs = Dbase3BlockSize;
  // The block size comes from header bytes 20–21 only if the read reached them, the table is dBASE
  // IV or bytes 18–19 hold the marker, and the value is nonzero. Otherwise Dbase3BlockSize is
  // used.
  if (got >= 22 && (kind == mkDbase4 || GetLe16(hdr + 18) == Dbase4Marker) && GetLe16(hdr + 20) != 0)
    bs = GetLe16(hdr + 20);
  if (bs < 64) {
    platform::CloseFile(h);
    SetError(1003, name + " Block size " + std::to_string(bs) + " [USE]");
    return false;
  }
  // The record is reset before filling, so no lock state from an earlier file survives.
  mf = MemoFileRecord();
  mf.file = h;
  mf.name = name;
  mf.kind = kind;
  mf.blockSize = bs;
  mf.openMode = mode;
  mf.serial = wa->serial;
  return true;
}

void CloseMemoFile() {
  WorkArea* wa = CurrentWorkArea();
  if (!wa) return;
  CloseMemoFileOf(wa->number);
}

bool CreateMemoFileAs(const std::string& memoFileName, MemoKind kind, uint32_t blockSize) {
  ClearErrorCode();
  std::string name = platform::ResolvePath(memoFileName);
  platform::FileHandle h;
  int rc = platform::CreateFile(name, platform::ShareExclusive, h);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Cannot create memo file " + name + " [CreateMemoFile]");
    return false;
  }
  std::vector<uint8_t> hdr;
  // The dBASE IV header holds next free block 1, up to 8 bytes of the base name at offset 8, the
  // marker at 18 and the block size at 20. Block sizes outside 64..65535 become 512.
  if (kind == mkDbase4) {
    hdr.assign(Dbase4HeaderSize, 0);
    PutLe32(hdr.data(), 1);
    std::string base = SplitFileName(name).name.substr(0, 8);
    std::memcpy(hdr.data() + 8, base.data(), base.size());
    PutLe16(hdr.data() + 18, static_cast<uint16_t>(Dbase4Marker));
    PutLe16(hdr.data() + 20, static_cast<uint16_t>(blockSize < 64 || blockSize > 0xFFFF ? 512 : blockSize));
  } else {
    // The dBASE III header is one block, with next free block 1, followed by an end mark as the
    // first byte of block 1.
    hdr.assign(Dbase3BlockSize + 1, 0);
    PutLe32(hdr.data(), 1);
    hdr[Dbase3BlockSize] = static_cast<uint8_t>(kEndMark);
  }
  size_t done = 0;
  rc = platform::WriteAt(h, 0, hdr.data(), hdr.size(), done);
  int rc2 = platform::CloseFile(h);
  // The handle is always closed. A write error takes precedence over a close error.
  if (rc == 0) rc = rc2;
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), name + " [CreateMemoFile]");
    return false;
  }
  return true;
}

bool CreateMemoFile(const std::string& tableFileName) {
  // The current area's open memo file, when there is one, overrides the kind and block size taken
  // from MemoVersion.
  MemoKind kind = MemoVersion == 0x8B ? mkDbase4 : mkDbase3;
  uint32_t bs = kind == mkDbase4 ? MemoBlockSize : Dbase3BlockSize;
  if (WorkArea* wa = CurrentWorkArea()) {
    if (MemoFileRecord* mf = MemoFileOf(*wa)) {
      kind = mf->kind;
      bs = mf->blockSize;
    }
  }
  return CreateMemoFileAs(ForceExtension(tableFileName, "DBT"), kind, bs);
}

}  // namespace qv
