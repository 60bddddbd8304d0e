// Index semaphore files (see semaphore.h).
//
// Waiting: every retry pauses for real time (1 ms at first, then 10 ms), so
// that "10 second" waits last about ten seconds whatever the machine. On
// this platform locks do not stop reads, so where a locked region must keep
// a reader out, the reader tests the region first.
#include "index/semaphore.h"

#include <cstring>
#include <utility>

#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/ndx_file.h"
#include "index/ndx_state.h"

namespace qv {

namespace {

const char* const kWords[] = {"LOGIN", "LOGOUT", "INCREAD", "DECREAD", "LOCKSEMAPHORE", "UNLOCKSEMAPHORE"};

// Lock attempts before a wait gives up, and the least time they take.
constexpr int kLockTries = 1001;
constexpr uint32_t kLockWaitTicks = 182;  // 10 seconds

// I/O results that mean "the file exists or another program holds it".
bool ExistsOrHeld(int rc) { return rc == 3 || rc == 5 || rc == 32 || rc == 150 || rc == 162 || rc == 163; }

std::string Num(int64_t v) { return std::to_string(v); }

struct Report {
  uint16_t code = 0;
  std::string message;
};

[[noreturn]] void Raise(const Report& r) {
  SetError(r.code, r.message);
  RaiseEngineError(ErrorCodeText(r.code) + "\r\n" + r.message);
}

[[noreturn]] void Raise(uint16_t code, const std::string& message) { Raise(Report{code, message}); }

void Pause(int attempt) { platform::SleepMs(attempt < 100 ? 1 : 10); }

// Tries until `attempt` succeeds; false after kLockTries tries and at least
// kLockWaitTicks.
template <typename F>
bool Retry(F attempt) {
  const uint32_t start = Ticks();
  for (int n = 1;; ++n) {
    if (attempt()) return true;
    if (n >= kLockTries && Ticks() - start >= kLockWaitTicks) return false;
    Pause(n);
  }
}

// ------------------------------------------------------------ record --

uint8_t& Users(SemaphoreControl& sc) { return sc.record[0]; }
uint8_t& Readers(SemaphoreControl& sc) { return sc.record[1]; }
uint16_t Counter(const SemaphoreControl& sc) {
  return static_cast<uint16_t>(sc.record[2] | (sc.record[3] << 8));
}
void SetCounter(SemaphoreControl& sc, uint16_t v) {
  sc.record[2] = static_cast<uint8_t>(v);
  sc.record[3] = static_cast<uint8_t>(v >> 8);
}

Report FileReport(int rc, const char* what, const SemaphoreControl& sc, const char* word) {
  return Report{static_cast<uint16_t>(rc),
                std::string(what) + sc.fileName + " Action=" + word + " [Database Semaphore]"};
}

// Reads the record; `checked` gives 33 while another program holds the
// region (its writer is in).
bool ReadRecord(SemaphoreControl& sc, const char* word, Report& r, bool checked = false) {
  uint8_t buf[4];
  size_t got = 0;
  int rc = checked ? platform::ReadAtChecked(sc.file, 0, buf, 4, got) : platform::ReadAt(sc.file, 0, buf, 4, got);
  if (rc == 0 && got < 4) rc = 100;
  if (rc != 0) {
    r = FileReport(rc, "Cannot read: ", sc, word);
    return false;
  }
  std::memcpy(sc.record, buf, 4);
  return true;
}

bool WriteRecord(SemaphoreControl& sc, const char* word, Report& r) {
  size_t done = 0;
  int rc = platform::WriteAt(sc.file, 0, sc.record, 4, done);
  if (rc == 0 && done < 4) rc = 101;
  if (rc != 0) {
    r = FileReport(rc, "Cannot write to: ", sc, word);
    return false;
  }
  return true;
}

bool LockSemaphoreRegion(SemaphoreControl& sc, const char* word, Report& r) {
  int rc = 0;
  bool ok = Retry([&] {
    rc = platform::LockRegion(sc.file, SemaphoreRegionOffset, SemaphoreRegionLength);
    return rc == 0;
  });
  if (!ok) {
    r = Report{1202, "10 second timeout: Cannot lock index semaphore file: " + sc.fileName + " " + word +
                         "\r\nPossible cause: Network lock limit exceeded\r\n" + " Lock result code: " + Num(rc)};
    return false;
  }
  sc.regionLocked = true;
  return true;
}

bool UnlockSemaphoreRegion(SemaphoreControl& sc, const char* word, Report& r) {
  if (!sc.regionLocked) return true;
  int rc = platform::UnlockRegion(sc.file, SemaphoreRegionOffset, SemaphoreRegionLength);
  sc.regionLocked = false;
  if (rc != 0) {
    r = Report{static_cast<uint16_t>(rc), "Cannot unlock index semaphore file: " + sc.fileName + " " + word +
                                              " Reason code: " + Num(rc)};
    return false;
  }
  return true;
}

// Releases the region on the way out of a failure (its own failure is not
// reported over the first one).
void DropRegion(SemaphoreControl& sc) {
  Report ignored;
  UnlockSemaphoreRegion(sc, "", ignored);
}

Report TimeoutReport(const SemaphoreControl& sc) {
  const std::string& n = sc.fileName;
  return Report{1202, Num(SemaphoreTimeoutTicks / 18) + " second timeout, cannot read: " + n + "\r\n" +
                          "Possible cause: Other user's program has terminated abnormally." + "\r\n" +
                          "Cure: Log all users of this application off the network," + "\r\n" + "then delete " + n};
}

// ----------------------------------------------------------- table lock --

bool TakeTableLock() {
  // The tries here are the semaphore's own wait: the program's retry
  // handler (a dialog, say) is not asked after each of them.
  struct HandlerAside {
    LockRetryProc saved = std::exchange(LockRetryHandler, nullptr);
    ~HandlerAside() { LockRetryHandler = std::move(saved); }
  } aside;
  return Retry([] {
    ReportErrorsOff quiet;
    return LockDatabase();
  });
}

void ReleaseTableLock() {
  uint16_t code = ErrorCode;
  std::string message = ErrorMessage;
  {
    ReportErrorsOff quiet;
    UnlockDatabase();
  }
  RecordError(code, message);
}

Report TableLockReport(const std::string& name, const char* word) {
  return Report{1202, "Cannot lock database for: " + name + " Action=" + word + " [Database Semaphore]"};
}

// ------------------------------------------------------------- actions --

void Login(int area, WorkArea& wa) {
  const char* word = kWords[saLogin];
  if (SemaphoreBlocks[area]) return;
  if (MemAvail() < 350) Raise(217, "Memory needed=349 [Set_Index_To]");
  auto sc = std::make_unique<SemaphoreControl>();
  sc->fileName = SemaphoreFileNameOf(wa.table.fileName);
  if (!TakeTableLock()) Raise(TableLockReport(sc->fileName, word));
  auto fail = [&](const Report& r) {
    DropRegion(*sc);
    if (sc->file != platform::InvalidHandle) platform::CloseFile(sc->file);
    ReleaseTableLock();
    Raise(r);
  };
  Report r;
  platform::FileHandle created = platform::InvalidHandle;
  // Nobody else holds a file that can be created for sole use: whatever
  // counts it holds were left by a program that ended abnormally.
  int rc = platform::CreateFile(sc->fileName, platform::ShareExclusive, created);
  if (rc == 0) {
    uint8_t zero[4] = {};
    size_t done = 0;
    int wrc = platform::WriteAt(created, 0, zero, 4, done);
    if (wrc == 0 && done < 4) wrc = 101;
    platform::CloseFile(created);
    if (wrc != 0) fail(FileReport(wrc, "Cannot write to: ", *sc, word));
    rc = platform::OpenFile(sc->fileName, OpenSharedReadWrite, sc->file);
    if (rc != 0) {
      sc->file = platform::InvalidHandle;
      fail(FileReport(rc, "Cannot open: ", *sc, word));
    }
    if (!LockSemaphoreRegion(*sc, word, r)) fail(r);
    std::memset(sc->record, 0, 4);
  } else if (ExistsOrHeld(rc)) {
    rc = platform::OpenFile(sc->fileName, OpenSharedReadWrite, sc->file);
    if (rc != 0) {
      sc->file = platform::InvalidHandle;
      fail(FileReport(rc, "Cannot open: ", *sc, word));
    }
    if (!LockSemaphoreRegion(*sc, word, r)) fail(r);
    if (!ReadRecord(*sc, word, r)) fail(r);
  } else {
    fail(FileReport(rc, "Cannot open/create: ", *sc, word));
  }
  ++Users(*sc);
  if (!WriteRecord(*sc, word, r)) fail(r);
  if (!UnlockSemaphoreRegion(*sc, word, r)) fail(r);
  sc->lastSeenCounter = Counter(*sc);
  ReadProcCount[area] = 0;
  LockProcCount[area] = 0;
  SemaphoreBlocks[area] = std::move(sc);
  ReleaseTableLock();
}

void Logout(int area) {
  const char* word = kWords[saLogout];
  SemaphoreControl& sc = *SemaphoreBlocks[area];
  // Whatever happens, the work area is logged out afterwards.
  auto finish = [&] {
    DropRegion(sc);
    if (sc.file != platform::InvalidHandle) platform::CloseFile(sc.file);
    SemaphoreBlocks[area].reset();
    ReadProcCount[area] = 0;
    LockProcCount[area] = 0;
  };
  const std::string name = sc.fileName;
  if (!TakeTableLock()) {
    finish();
    Raise(TableLockReport(name, word));
  }
  auto fail = [&](const Report& r) {
    finish();
    ReleaseTableLock();
    Raise(r);
  };
  Report r;
  const bool wasWriter = sc.regionLocked;
  if (!LockSemaphoreRegion(sc, word, r)) fail(r);
  if (!ReadRecord(sc, word, r)) fail(r);
  if (wasWriter) {
    // Logged out in the middle of an update: the update ends here.
    SetCounter(sc, static_cast<uint16_t>(Counter(sc) + 1));
    Readers(sc) = sc.readFlag ? 1 : 0;
  }
  if (sc.readFlag && Readers(sc) > 0) --Readers(sc);
  if (Users(sc) > 0) --Users(sc);
  const bool last = Users(sc) == 0;
  if (!WriteRecord(sc, word, r)) fail(r);
  if (!UnlockSemaphoreRegion(sc, word, r)) fail(r);
  platform::CloseFile(sc.file);
  // The file goes with its last user, and also when nobody else holds it
  // (counts left by a program that ended abnormally). A file another
  // program holds is never deleted.
  if (last || !platform::FileInUse(name)) platform::DeleteFile(name);
  finish();
  ReleaseTableLock();
}

void ChangeReaders(SemaphoreControl& sc, int action) {
  const bool inc = action == saIncRead;
  const char* word = kWords[action];
  if (inc) {
    if (++sc.readNesting != 1) return;
  } else {
    if (--sc.readNesting < 0) {
      sc.readNesting = 0;
      Raise(254, "Unbalanced IncRead/DecRead for semaphore file: " + sc.fileName + " " + word);
    }
    if (sc.readNesting != 0) return;
  }
  // The writer holds the region: its own reads are its business.
  if (sc.regionLocked || sc.readFlag == inc) return;
  Report r;
  auto fail = [&](const Report& report) {
    DropRegion(sc);
    if (inc) {
      sc.readNesting = 0;
      sc.readFlag = false;
    }
    Raise(report);
  };
  if (!LockSemaphoreRegion(sc, word, r)) fail(r);
  if (!ReadRecord(sc, word, r)) fail(r);
  if (inc) {
    if (Readers(sc) != 127) ++Readers(sc);
  } else {
    if (Readers(sc) != 0) --Readers(sc);
  }
  if (!WriteRecord(sc, word, r)) fail(r);
  sc.readFlag = inc;
  if (!UnlockSemaphoreRegion(sc, word, r)) Raise(r);
}

void LockWriter(SemaphoreControl& sc) {
  const char* word = kWords[saLockSemaphore];
  if (++sc.writeNesting != 1 || sc.regionLocked) return;
  auto fail = [&](const Report& r) {
    DropRegion(sc);
    --sc.writeNesting;
    Raise(r);
  };
  const uint32_t limit = SemaphoreTimeoutTicks;
  const uint32_t start = Ticks();
  Report r;
  // Mostly no other writer is in and no reader: the region is taken at
  // the first try and the record read under it says so. Otherwise the
  // rounds below wait as they always do.
  if (platform::LockRegion(sc.file, SemaphoreRegionOffset, SemaphoreRegionLength) == 0) {
    sc.regionLocked = true;
    if (!ReadRecord(sc, word, r)) fail(r);
    if (Readers(sc) <= (sc.readFlag ? 1 : 0)) {
      if (Readers(sc) != 127) ++Readers(sc);
      if (!WriteRecord(sc, word, r)) fail(r);
      return;
    }
    if (!UnlockSemaphoreRegion(sc, word, r)) fail(r);
  }
  for (int round = 1;; ++round) {
    const uint32_t roundStart = Ticks();
    // While another writer is in, its region refuses the read.
    for (int n = 1;; ++n) {
      if (ReadRecord(sc, word, r, true)) break;
      if (r.code != 33) fail(r);
      if (limit != 0 && Ticks() - roundStart > limit) fail(TimeoutReport(sc));
      Pause(n);
    }
    if (!LockSemaphoreRegion(sc, word, r)) fail(r);
    if (!ReadRecord(sc, word, r)) fail(r);
    // This program's own read, if it is reading, does not keep it out.
    const int own = sc.readFlag ? 1 : 0;
    if (Readers(sc) <= own) break;
    if (!UnlockSemaphoreRegion(sc, word, r)) fail(r);
    if (limit != 0 && Ticks() - start > limit) fail(TimeoutReport(sc));
    Pause(round);
  }
  if (Readers(sc) != 127) ++Readers(sc);
  if (!WriteRecord(sc, word, r)) fail(r);
  // The region stays locked until UNLOCKSEMAPHORE.
}

void UnlockWriter(SemaphoreControl& sc) {
  const char* word = kWords[saUnlockSemaphore];
  if (--sc.writeNesting < 0) {
    sc.writeNesting = 0;
    DropRegion(sc);
    Raise(254, "Unbalanced Lock/Unlock for semaphore file: " + sc.fileName + " " + word);
  }
  if (sc.writeNesting != 0 || !sc.regionLocked) return;
  Report r;
  auto fail = [&](const Report& report) {
    DropRegion(sc);
    Raise(report);
  };
  // The record is as this program wrote it when it took the region: every
  // program changes it only while holding the region.
  // This program's copies of nodes and anchors are as current as before
  // its own update only when they were current when it began (a write that
  // never looked at the counter must not hide another program's change).
  const bool wasCurrent = Counter(sc) == sc.lastSeenCounter;
  SetCounter(sc, static_cast<uint16_t>(Counter(sc) + 1));
  // Reads that began or ended while we were the writer did not touch the
  // file: after the write this program counts as a reader exactly when it
  // is still inside a read.
  sc.readFlag = sc.readNesting > 0;
  Readers(sc) = sc.readFlag ? 1 : 0;
  if (!WriteRecord(sc, word, r)) fail(r);
  if (!UnlockSemaphoreRegion(sc, word, r)) Raise(r);
  if (wasCurrent) sc.lastSeenCounter = Counter(sc);
}

}  // namespace

std::string SemaphoreFileNameOf(const std::string& tableFileName) {
  size_t slash = tableFileName.find_last_of("/\\");
  std::string dir = slash == std::string::npos ? std::string() : tableFileName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? tableFileName : tableFileName.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".@S@";
  if (SemaphoreDirectory.empty()) return dir + name;
  std::string d = SemaphoreDirectory;
  if (d.back() != '/' && d.back() != '\\') d += '/';
  return d + name;
}

bool SemaphoreLoggedIn() {
  const int area = CurrentArea;
  return area >= 1 && area <= NdxAreas + 1 && SemaphoreBlocks[area] != nullptr;
}

std::string SemaphoreFileName() {
  WorkArea* wa = CurrentWorkArea();
  return wa ? SemaphoreFileNameOf(wa->table.fileName) : std::string();
}

void HandleSemafore(int action) {
  const int area = CurrentArea;
  if (area > NdxAreas) Raise(254, "Work area [" + Num(area) + " ] out of range. [HandleSemafore]");
  WorkArea* wa = CurrentWorkArea();
  if (!wa || !wa->table.isOpen() || wa->exclusive) return;
  if (action < saLogin || action > saUnlockSemaphore) return;
  SemaphoreControl* sc = SemaphoreBlocks[area].get();
  if (!sc && action != saLogin) return;
  switch (action) {
    case saLogin:
      Login(area, *wa);
      break;
    case saLogout:
      Logout(area);
      break;
    case saIncRead:
    case saDecRead:
      ChangeReaders(*sc, action);
      break;
    case saLockSemaphore:
      LockWriter(*sc);
      break;
    case saUnlockSemaphore:
      UnlockWriter(*sc);
      break;
  }
}

namespace {

// The outer counter of a procedure: the action runs at the first begin and
// at the last end.
void Procedure(int* counters, bool begin, int first, int last, const char* routine) {
  const int area = CurrentArea;
  const int at = area >= 0 && area <= NdxAreas + 1 ? area : NdxAreas + 1;
  if (begin) {
    if (counters[at] == 0) HandleSemafore(first);
    ++counters[at];
    return;
  }
  if (--counters[at] < 0) {
    counters[at] = 0;
    SetError(254, std::string("Non-symmetrical Lock-Unlock [") + routine + "]");
    return;
  }
  if (counters[at] == 0) HandleSemafore(last);
}

}  // namespace

void SetReadSemaphoreProc(bool begin) {
  Procedure(ReadProcCount, begin, saIncRead, saDecRead, "SetReadSemaphoreProc");
}

void SetLockSemaphoreProc(bool begin) {
  Procedure(LockProcCount, begin, saLockSemaphore, saUnlockSemaphore, "SetLockSemaphoreProc");
}

bool RefreshAnchors() {
  const int area = IndexArea();
  if (!area) return false;
  SemaphoreControl* sc = SemaphoreBlocks[area].get();
  if (!sc) return false;
  const uint16_t counter = Counter(*sc);
  if (counter == sc->lastSeenCounter) return false;
  for (int slot = 1; slot <= NdxSlots; ++slot)
    if (IndexSlots[area][slot] && !ReadAnchor(area, slot)) break;
  sc->lastSeenCounter = counter;
  return true;
}

}  // namespace qv
