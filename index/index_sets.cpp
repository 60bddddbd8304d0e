// Opening and closing index sets, IndexInfo, and the engine's start and end.
#include "index/index_sets.h"

#include <algorithm>
#include <cstring>

#include "engine/hooks.h"
#include "engine/runtime.h"
#include "engine/scopes.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/expr_state.h"
#include "expr/parser.h"
#include "index/ndx_build.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "index/ndx_upkeep.h"
#include "index/semaphore.h"

namespace qv {


namespace {

// Suffix added after the file name in the open errors, so every report from OpenIndex ends by
// naming the routine.
const char* const kOpenWhere = " [OpenIndex/Set_Index_To]";

// Options read from the words after an index name. Soundex and descending take effect only when a
// key maker builds the keys (see OpenIndex); noCache applies to either kind.
struct OpenOptions {
  bool noCache = false;
  bool soundex = false;
  bool descending = false;
};

// Takes the option words out of a name (the rest keeps its letter case).
OpenOptions TakeOpenOptions(std::string& name) {
  OpenOptions o;
  // UNIQUE is stripped from the name but not recorded. The open ignores it, and Reindex takes
  // uniqueness from the anchor instead.
  TakeKeywordKeepCase(" UNIQUE", name);
  o.noCache = TakeKeywordKeepCase(" NOCACHE", name);
  o.soundex = TakeKeywordKeepCase(" SOUNDEX", name);
  o.descending = TakeKeywordKeepCase(" DESCENDING", name);
  return o;
}

// Trims the name and applies the NDX default extension. A name with no directory goes into the
// directory of the current work area's table, so "cust" opened beside "data/cust.dbf" becomes
// "data/cust.NDX" in that directory. An all-blank name stays empty, and callers take that as
// nothing to open.
std::string PlacedName(std::string name) {
  name = AllTrim(name);
  if (name.empty()) return name;
  name = DefaultExtension(name, "NDX");
  if (!HasDirectory(name))
    if (WorkArea* wa = CurrentWorkArea()) name = SplitFileName(wa->table.fileName).dir + name;
  return name;
}

bool SameIndexFile(const std::string& a, const std::string& b) {
  // An exact or case-blind match of the names is decided here; otherwise platform::SameFile
  // compares the files themselves.
  if (a == b || Upper(a) == Upper(b)) return true;
  return platform::SameFile(a, b);
}

bool AnySlotOpen(int area) {
  // Slots are 1-based, from 1 to NdxSlots; row index 0 is never inspected here.
  for (int s = 1; s <= NdxSlots; ++s)
    if (IndexSlots[area][s]) return true;
  return false;
}

// Takes an index out of its slot and frees it (no anchor write). Returns
// the platform code of closing the file.
int DiscardIndex(int area, int slot) {
  IndexControlBlock* icb = IndexSlots[area][slot];
  if (!icb) return 0;
  // Slot 1 owns the area's node cache, so the cache goes with it.
  if (slot == 1) RemoveNodeCache(area);
  IndexSlots[area][slot] = nullptr;
  // Every OpenedOrder entry that points at this block is cleared, so no pointer outlives the
  // delete below.
  for (int i = 1; i <= NdxSlots; ++i)
    if (OpenedOrder[area][i] == icb) OpenedOrder[area][i] = nullptr;
  // The shared descent path is counted by users; the last index to leave frees it.
  if (icb->path && SharedPath && icb->path == SharedPath.get()) {
    if (--SharedPath->users <= 0) SharedPath.reset();
  }
  icb->path = nullptr;
  if (icb->expr) {
    // CurrentKeyExpr is cleared first so it never refers to the handle FreeExpr releases.
    if (CurrentKeyExpr == icb->expr) CurrentKeyExpr = nullptr;
    FreeExpr(icb->expr);
  }
  int rc = 0;
  // The control block is deleted even when closing the file fails; only the close code is
  // returned.
  if (icb->file != platform::InvalidHandle) rc = platform::CloseFile(icb->file);
  delete icb;
  return rc;
}

// Holds the lock semaphore for the scope. The destructor swallows exceptions because it can run
// while another error is unwinding.
class LockSemaphoreScope {
 public:
  LockSemaphoreScope() { SetLockSemaphoreProc(true); }
  ~LockSemaphoreScope() {
    try {
      SetLockSemaphoreProc(false);
    } catch (...) {
    }
  }
  LockSemaphoreScope(const LockSemaphoreScope&) = delete;
  LockSemaphoreScope& operator=(const LockSemaphoreScope&) = delete;
};

// Closes a handle when an open fails before the control block owns it.
struct HandleGuard {
  // Owns the file handle until it is moved into the control block. Setting h to InvalidHandle
  // disarms the guard.
  platform::FileHandle h = platform::InvalidHandle;
  ~HandleGuard() {
    if (h != platform::InvalidHandle) platform::CloseFile(h);
  }
};

// Opens one index file into a slot of the current index area. It rejects a second open, opens the
// file, reads and checks the anchor, and either compiles the stored key expression or accepts a
// key maker. It then installs the control block, corrects the next free block and positions on the
// first key. It returns false with the error set, and any failure after installation is undone by
// SlotGuard.
bool OpenIndex(const std::string& name, const KeyMaker& keyMaker, int slot, const OpenOptions& options) {
  int area = IndexArea();
  WorkArea* wa = CurrentWorkArea();

  // 1. Not open already, except for another work area on the same table.
  for (int a = 1; a <= NdxAreas; ++a)
    for (int s = 1; s <= NdxSlots; ++s) {
      // A file may be open once only, except in another area whose table is the same file.
      // Example: areas 2 and 3 both have cust.dbf open, so area 3 may open cust.ndx held by area
      // 2; for orders.dbf it fails with 220.
      IndexControlBlock* other = IndexSlots[a][s];
      if (!other || !SameIndexFile(other->fileName, name)) continue;
      // Areas beyond WorkAreaSlots have no work area; their owner table name stays empty.
      WorkArea* owner = a <= WorkAreaSlots ? WorkAreas[a] : nullptr;
      std::string ownerTable = owner ? owner->table.fileName : std::string();
      if (a != area && owner && SameIndexFile(ownerTable, wa->table.fileName)) continue;
      SetError(220, "Index file already open: " + name + " for " + ownerTable + "\n" + "\r" +
                        "Attempting to set index of same name for " + wa->table.fileName + "." + kOpenWhere);
      return false;
    }
  // The caller must already have emptied the slot; SetIndexTo closes it first.
  if (IndexSlots[area][slot]) {
    SetError(254, std::string("Internal error: IND pointer already allocated") + kOpenWhere);
    return false;
  }

  // 3. The file.
  int mode = (SharedMode && !wa->exclusive) ? OpenSharedReadWrite : OpenCompatReadWrite;
  // A mode override other than -1 replaces the shared or compatible choice.
  if (OpenModeOverride != -1) mode = OpenModeOverride;
  HandleGuard file;
  int rc = platform::OpenFile(name, mode, file.h);
  if (rc != 0) {
    // The handle is reset so the guard does not close whatever a failed open left in it.
    file.h = platform::InvalidHandle;
    SetError(static_cast<uint16_t>(rc), "Unable to open index: " + name + kOpenWhere);
    return false;
  }
  // No other program changes an index of a table held exclusively (or used
  // without sharing): its nodes and anchor are rewritten without a system
  // call each.
  if (mode == OpenCompatReadWrite) platform::MapWrites(file.h);

  // 4. The anchor.
  auto refuse = [&](uint16_t code, const std::string& message) {
    SetError(code, message);
    return false;
  };
  uint64_t size = 0;
  // A file smaller than NdxMinFileSize cannot hold an anchor.
  if (platform::FileSize(file.h, size) != 0 || size < NdxMinFileSize)
    return refuse(222, "Unable to open index: " + name + kOpenWhere);
  uint8_t head[AnchorImageSize];
  char text[AnchorExprRead + 1] = {};
  size_t got1 = 0, got2 = 0;
  int rc1, rc2;
  {
    // Both reads run under the read semaphore, so the header and the expression text belong to the
    // same anchor.
    ReadSemaphoreScope reading;
    rc1 = platform::ReadAt(file.h, 0, head, sizeof head, got1);
    rc2 = platform::ReadAt(file.h, AnchorExpr, text, AnchorExprRead, got2);
    // Measured again with the anchor: a writer may have grown the file.
    if (platform::FileSize(file.h, size) != 0) rc1 = rc1 ? rc1 : 100;
  }
  // A short read of either part is refused like a read error, with 222.
  if (rc1 != 0 || rc2 != 0 || got1 < sizeof head || got2 < static_cast<size_t>(AnchorExprRead))
    return refuse(222, "Unable to open index: " + name + kOpenWhere);
  NdxAnchor anchor;
  DecodeAnchor(head, anchor);
  // The next free block is checked as it will be after the correction to
  // the file's size below.
  int32_t blocks = static_cast<int32_t>(std::min<uint64_t>(size / NdxBlockSize, INT32_MAX));
  NdxAnchor corrected = anchor;
  corrected.nextFree = blocks;
  // The shape is checked with nextFree replaced, so a stale stored nextFree alone does not refuse
  // the file; step 10 writes the correction.
  if (!AnchorShapeSound(corrected)) return refuse(222, "Unable to open index: " + name + kOpenWhere);
  // The text is bounded by NdxMaxExprLength even without a NUL. It is then converted from the
  // table's code page and normalized, so the comparisons with KeyMakerMarker see one form.
  std::string exprText(text, strnlen(text, NdxMaxExprLength));
  exprText = TextPage(wa->table).ToAnsi(exprText);
  exprText = NormalizeExpression(exprText);

  // 5, 6. The key function.
  std::unique_ptr<IndexControlBlock> icb = NewControlBlock();
  icb->anchor = anchor;
  icb->exprText = exprText;
  icb->fileName = name;
  icb->area = area;
  icb->noCache = options.noCache;
  // The low two bits of the mode give the access. A read-only open can only come from
  // OpenModeOverride.
  icb->readOnly = (mode & 3) == platform::ModeRead;
  if (!keyMaker) {
    // A file built by a key maker stores the marker as its expression and cannot be opened without
    // one.
    if (exprText == KeyMakerMarker())
      return refuse(223, "Key maker function required, \"" + name + "\" was created using KeyMaker function." +
                             kOpenWhere);
    std::string bad = "Invalid dBASE key expression or corrupted index file " + name + kOpenWhere;
    if (exprText.empty()) return refuse(222, bad);
    ExprHandle* h = nullptr;
    {
      // Compile errors are muted; a failed compile is reported as 222 with the file name instead.
      ReportErrorsOff quiet;
      h = AssignExpr(exprText);
    }
    if (!h) return refuse(222, bad);
    icb->expr = h;
    // F counts as numeric. Only C, N and D keys are accepted, so logical and memo expressions are
    // refused.
    char type = h->type == 'F' ? 'N' : h->type;
    if (type != 'C' && type != 'N' && type != 'D') {
      FreeExpr(icb->expr);
      return refuse(222, kOpenWhere);
    }
    // The keys in the file must be of the expression's kind.
    if (KeyClassFor(type) != anchor.keyClass) {
      FreeExpr(icb->expr);
      return refuse(222, bad);
    }
    icb->parserKey = true;
    icb->anchor.keyType = h->type;
    icb->exprType = h->type;
    icb->exprWidth = h->width;
    icb->exprDecimals = h->decimals;
  } else {
    // A key-maker open needs the marker and key class 0; its keys are always character.
    if (exprText != KeyMakerMarker())
      return refuse(223,
                    "Attempted use of Key Maker function with index file created with a dBASE key expression "
                    "[OpenIndex/Set_Index_ToCB(" +
                        name + ")]");
    if (anchor.keyClass != 0) return refuse(222, "Unable to open index: " + name + kOpenWhere);
    icb->parserKey = false;
    icb->keyMaker = keyMaker;
    icb->soundex = options.soundex;
    icb->descending = options.descending;
    icb->anchor.keyType = 'C';
    icb->exprType = 'C';
  }
  // Both branches have set the key type by now, so the key kind and the comparator follow it.
  icb->charKey = icb->anchor.keyType == 'C';
  icb->compare = CompareFor(icb->anchor.keyType);

  // 8. Slot 1: the cache. Every index shares the descent path.
  if (slot == 1 && NodeCaches[area]) {
    if (icb->expr) FreeExpr(icb->expr);
    return refuse(254, std::string("Internal error: Cache already allocated ") + kOpenWhere);
  }
  // Every open index uses the one IndexPath; users counts them for DiscardIndex.
  if (!SharedPath) SharedPath = std::make_unique<IndexPath>();
  ++SharedPath->users;
  icb->path = SharedPath.get();

  // 9. Into the slot.
  icb->file = file.h;
  // The control block now owns the handle; clearing it disarms HandleGuard.
  file.h = platform::InvalidHandle;
  // Holds keyLength bytes plus a terminating NUL.
  icb->currentKey.assign(static_cast<size_t>(icb->keyLength()) + 1, 0);
  icb->openedAt = slot;
  // From here on, the index sits in both slot tables and DiscardIndex is the way to undo it.
  IndexControlBlock* ix = icb.release();
  IndexSlots[area][slot] = ix;
  OpenedOrder[area][slot] = ix;
  // The cache is made only for slot 1, and only when neither this open nor NoCacheAll turns it
  // off.
  if (slot == 1 && !ix->noCache && !NoCacheAll) CreateNodeCache(area, IndexCacheSize);
  // Until the open is complete, any way out (a report that raises too)
  // takes the index out of the slot again.
  struct SlotGuard {
    int area, slot;
    bool armed = true;
    ~SlotGuard() {
      if (!armed) return;
      uint16_t code = ErrorCode;
      std::string message = ErrorMessage;
      try {
        DiscardIndex(area, slot);
      } catch (...) {
      }
      RecordError(code, message);
    }
  } guard{area, slot};

  // 10. The next free block follows the file.
  if (blocks != ix->anchor.nextFree) {
    // A writable open rewrites the anchor under the lock semaphore; a read-only open corrects only
    // its copy in memory.
    if (!ix->readOnly) {
      LockSemaphoreScope writing;
      ix->anchor.nextFree = blocks;
      if (!WriteAnchorNodeOf(*ix, wa)) return false;
    } else {
      ix->anchor.nextFree = blocks;
    }
  }

  // 11, 12. The first position.
  ActiveSlot = slot;
  int kl = ix->keyLength();
  if (wa->table.recordCount > 0) {
    // Only the controlling index moves the record. It goes to the first key and then skips forward
    // past records IsVisible rejects, stopping at the index end or on an error.
    if (slot == 1) {
      int32_t r = FindFirstRec();
      if (ErrorCode != 0) return false;
      if (r > 0) {
        Dbf4RawGo(r);
        while (ErrorCode == 0 && !ix->eof && !IsVisible()) {
          r = FindNextRec();
          if (ErrorCode != 0 || r <= 0) break;
          Dbf4RawGo(r);
        }
        if (ErrorCode != 0) return false;
      }
    }
    int len = 0;
    // Each slot builds the current record's key to seed currentKey.
    const uint8_t* key = BuildKey(slot, &len);
    if (!key) {
      if (ErrorCode == 0) SetError(222, "Invalid dBASE key expression or corrupted index file " + name + kOpenWhere);
      return false;
    }
    // A character key must fill the anchor's length exactly. An expression giving 25 characters
    // for a 20-byte key is refused with 266.
    if (ix->charKey && len != kl) {
      std::string message = KeyLengthMessage(kl, std::string(reinterpret_cast<const char*>(key), len), name,
                                             " [SetIndexTo/OpenIndex]");
      // The guard is disarmed and the index is discarded here, so the 266 set afterwards is the
      // error that is reported.
      guard.armed = false;
      DiscardIndex(area, slot);
      SetError(266, message);
      return false;
    }
    CopyCurrentKey(*ix, key);
  } else {
    // On an empty table the index stands at both ends, with a blank key: spaces for character
    // keys, zeros otherwise.
    ix->bof = ix->eof = true;
    std::memset(ix->currentKey.data(), ix->charKey ? ' ' : 0, static_cast<size_t>(kl));
    ix->currentKey[static_cast<size_t>(kl)] = 0;
    if (!GetNode(1, slot)) return false;
    if (slot == 1) {
      ResetPath(slot);
      add_path(1, slot);
    }
  }
  // Success: the slot keeps the index.
  guard.armed = false;
  return true;
}

}  // namespace

// Gives the path an index name would open, with the option words stripped.
std::string IndexFilePath(std::string name) {
  TakeOpenOptions(name);
  return PlacedName(name);
}

// Opens an index into one slot. It closes whatever the slot holds, checks the slot number, the
// table and the file, logs in through the semaphore and calls OpenIndex. On success it stores the
// keys and sets order 1. When the open fails and the area is left with no index, it logs out and
// keeps the error.
void SetIndexTo(const std::string& fileName, const KeyMaker& keyMaker, int slot) {
  if (RefusedWhileBusy("SetIndexTo")) return;
  ClearErrorCode();
  try {
    int area = IndexArea();
    // A failed close of the slot's current index stops the open.
    if (slot >= 1 && slot <= NdxSlots && area && IndexSlots[area][slot]) {
      CloseIndex(slot);
      if (ErrorCode != 0) return;
    }
    std::string name = fileName;
    OpenOptions options = TakeOpenOptions(name);
    name = PlacedName(name);
    if (name.empty()) return;
    std::string where = " [SetIndexTo(<>," + name + "," + std::to_string(slot) + ")]";
    WorkArea* wa = CurrentWorkArea();
    if (slot < 1 || slot > NdxSlots) {
      SetError(220, "Index Order parameter out of range" + where);
      return;
    }
    if (!wa || !area || !wa->table.isOpen()) {
      SetError(215, "Attempt to open " + name + " index file with no DBF file open." + where);
      return;
    }
    std::string full = ExpandPath(name);
    // The file is checked before the semaphore login, so a missing file never logs in.
    if (!FileExists(full)) {
      SetError(2, "Attempt to open " + name + " [SetIndexTo(...," + std::to_string(slot) + ")]");
      return;
    }
    ActiveSlot = slot;
    // Other programs may change the index of a shared table: no cache then.
    if (SharedMode && !wa->exclusive) options.noCache = true;
    // The login serves all indexes of the area; logout happens only once none is left open.
    HandleSemafore(saLogin);
    if (ErrorCode != 0) return;
    if (slot == 1) CurrentOrderNo[area] = 1;
    if (OpenIndex(full, keyMaker, slot, options)) {
      StoreCurrentKeys();
      Set_Order_To(1);
    } else if (!AnySlotOpen(area)) {
      // Code and message are saved because the logout may overwrite them.
      uint16_t code = ErrorCode;
      std::string message = ErrorMessage;
      HandleSemafore(saLogout);
      RecordError(code, message);
    }
  } catch (const EQuorvanError&) {
    // The error code stays set; a work area left without indexes is logged
    // out again.
    int area = IndexArea();
    // The same logout as after a failed open, for errors that raise; a raising logout is ignored
    // so the first error stays.
    if (area && !AnySlotOpen(area)) {
      uint16_t code = ErrorCode;
      std::string message = ErrorMessage;
      try {
        HandleSemafore(saLogout);
      } catch (const EQuorvanError&) {
      }
      RecordError(code, message);
    }
  }
  // Reached after the open or a caught error; ActiveSlot goes back to 1.
  ActiveSlot = 1;
}

void SetIndexToCB(const KeyMaker& keyMaker, const std::string& fileName, int slot) {
  // The arguments are in a different order than SetIndexTo's.
  SetIndexTo(fileName, keyMaker, slot);
  ActiveSlot = 1;
}

// Closes the area's indexes, then opens each name of a blank-separated list into slots 1, 2 and
// on. Blanks are normalized outside quotes, so "a  b " becomes "a b". Every name is tried; only
// the first error is kept and reported at the end.
void Set_Index_To(const std::string& list) {
  if (RefusedWhileBusy("Set_Index_To")) return;
  CloseIndexes();
  std::string s = TrimLeft(list);
  // The list is cut to 255 characters.
  if (s.size() > 255) s.resize(255);
  // Blanks: one separator between names; none before the end, a tab,
  // another blank, a quote or "=".
  std::string norm;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      norm += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      norm += c;
      continue;
    }
    if (c == ' ') {
      char next = i + 1 < s.size() ? s[i + 1] : '\0';
      if (next == '\0' || next == '\t' || next == ' ' || next == '"' || next == '\'' || next == '=') continue;
    }
    norm += c;
  }
  uint16_t firstCode = 0;
  std::string firstMessage;
  // Names are opened only once the expression unit is linked (InitExpressionUnit).
  if (!norm.empty() && ExprSlots.linked) {
    int slot = 0;
    size_t start = 0;
    // start passes the end after the last name, so the loop ends.
    while (start <= norm.size()) {
      size_t end = norm.find(' ', start);
      if (end == std::string::npos) end = norm.size();
      std::string item = norm.substr(start, end - start);
      if (!item.empty()) {
        // Empty items take no slot, and a failed open does not stop the later names.
        SetIndexTo(item, KeyMaker(), ++slot);
        if (ErrorCode != 0 && firstCode == 0) {
          firstCode = ErrorCode;
          firstMessage = ErrorMessage;
        }
      }
      start = end + 1;
    }
  }
  int area = IndexArea();
  // Order 1 is set whenever slot 1 ended up filled, even after errors.
  if (area && IndexSlots[area][1]) Set_Order_To(1);
  if (firstCode != 0) {
    try {
      // When reporting raises, ActiveSlot is reset before the exception goes on.
      SetError(firstCode, firstMessage + " [SetIndexTo]");
    } catch (const EQuorvanError&) {
      ActiveSlot = 1;
      throw;
    }
  }
  ActiveSlot = 1;
}

// Writes a modified anchor back, then frees the slot; the last index of the area logs out of the
// semaphore.
void CloseIndex(int slot) {
  if (RefusedWhileBusy("CloseIndex")) return;
  int area = IndexArea();
  IndexControlBlock* icb = SlotIndex(area, slot);
  if (!icb) return;
  WorkArea* wa = CurrentWorkArea();
  if (icb->anchorModified && !icb->readOnly) {
    // On a non-exclusive area, byte 0 is locked around the write. The lock is retried up to 200
    // times at 5 ms, about one second, while it returns 33.
    bool lock = wa && !wa->exclusive;
    if (lock) {
      // Another program holds the byte only while it reads or writes its
      // anchor: wait for it a little before giving up.
      int rc = platform::LockRegion(icb->file, 0, 1);
      for (int tries = 0; rc == 33 && tries < 200; ++tries) {
        platform::SleepMs(5);
        rc = platform::LockRegion(icb->file, 0, 1);
      }
      if (rc != 0) {
        SetError(static_cast<uint16_t>(rc), "Could not lock index for writing anchor node " + icb->fileName);
        return;
      }
    }
    bool ok = false;
    try {
      ok = WriteAnchorNodeOf(*icb, wa);
    } catch (...) {
      // The byte is unlocked before the exception goes on.
      if (lock) platform::UnlockRegion(icb->file, 0, 1);
      throw;
    }
    if (lock) {
      int rc = platform::UnlockRegion(icb->file, 0, 1);
      // An unlock error is reported only when the write succeeded, so a write error is not
      // overwritten.
      if (rc != 0 && ok) {
        SetError(static_cast<uint16_t>(rc), "Could not unlock index after writing anchor node " + icb->fileName);
        return;
      }
    }
    // After a failed anchor write the index stays open.
    if (!ok) return;
  }
  // Copied because DiscardIndex deletes the block.
  std::string name = icb->fileName;
  int rc = DiscardIndex(area, slot);
  if (rc != 0) SetError(static_cast<uint16_t>(rc), "Error closing index file: " + name);
  if (!AnySlotOpen(area)) HandleSemafore(saLogout);
}

std::vector<std::string> OpenIndexFiles(int area) {
  std::vector<std::string> files;
  // Out of range, the result is an empty list; otherwise names are listed in slot order.
  if (area < 1 || area > NdxAreas) return files;
  for (int slot = 1; slot <= NdxSlots; ++slot)
    if (const IndexControlBlock* icb = IndexSlots[area][slot]) files.push_back(icb->fileName);
  return files;
}

void CloseIndexes() {
  if (RefusedWhileBusy("CloseIndexes")) return;
  int area = IndexArea();
  if (!area) return;
  // Closes every slot with reports muted, then resets the area to natural order off and order
  // number 1.
  NaturalOrder[area] = false;
  {
    ReportErrorsOff quiet;
    ClearErrorCode();
    for (int slot = 1; slot <= NdxSlots; ++slot) CloseIndex(slot);
  }
  // Logged in without an index left (an open that failed half-way): out.
  if (!AnySlotOpen(area)) HandleSemafore(saLogout);
  CurrentOrderNo[area] = 1;
}

// Reads the first block of an index without opening it into a slot. It fills LastIndexInfo and
// returns the stored record count, or -1. The count and table name are trusted only when the check
// word is the bitwise complement of the count: a count of 10 needs 0xFFFFFFF5.
int32_t IndexInfo(const std::string& fileName, IndexInfoRecord* out) {
  // Reset first, so a failure returns and copies a blank record.
  LastIndexInfo = IndexInfoRecord();
  std::string name = AllTrim(fileName);
  auto failed = [&](uint16_t code) {
    SetError(code, "Error reading index file: \n\r[IndexInfo(<>," + name + ")]");
    if (out) *out = LastIndexInfo;
    return int32_t{-1};
  };
  if (name.empty()) return failed(220);
  name = ExpandPath(IndexFilePath(name));
  platform::FileHandle h = platform::InvalidHandle;
  int rc = platform::OpenFile(name, OpenReadOnly, h);
  if (rc != 0) return failed(static_cast<uint16_t>(rc));
  uint8_t block[NdxBlockSize] = {};
  size_t got = 0;
  rc = platform::ReadAt(h, 0, block, sizeof block, got);
  platform::CloseFile(h);
  // A block read short is reported with code 100.
  if (rc == 0 && got < sizeof block) rc = 100;
  if (rc != 0) return failed(static_cast<uint16_t>(rc));
  IndexInfoRecord& r = LastIndexInfo;
  const char* text = reinterpret_cast<const char*>(block + AnchorExpr);
  r.expression.assign(text, strnlen(text, NdxMaxExprLength));
  r.keyMaker = NormalizeExpression(r.expression) == KeyMakerMarker();
  r.keyLength = GetLe16(block + AnchorKeyLength);
  r.keyType = static_cast<char>(block[AnchorKeyType]);
  r.unique = block[AnchorUnique] != 0;
  uint32_t check = GetLe32(block + AnchorStampCheck), count = GetLe32(block + AnchorStampCount);
  if (check == ~count) {
    r.recordCount = static_cast<int32_t>(count);
    const char* t = reinterpret_cast<const char*>(block + AnchorTableName);
    r.tableName.assign(t, strnlen(t, AnchorTableNameMax));
  } else {
    r.recordCount = -1;
  }
  if (out) *out = r;
  return r.recordCount;
}

// The hook table is filled on every call. The slot tables, caches and orders, row 0 included, are
// cleared only on the first start, so a repeated init keeps open indexes.
void IndexInit() {
  ActiveSlot = 1;
  ExactSearch = false;
  IndexFound = false;
  IndexHooks.IndexActive = HookIndexActive;
  IndexHooks.Top = HookTop;
  IndexHooks.Bottom = HookBottom;
  IndexHooks.Next = HookNext;
  IndexHooks.Prior = HookPrior;
  IndexHooks.Bof = HookBof;
  IndexHooks.Eof = HookEof;
  IndexHooks.SetBof = HookSetBof;
  IndexHooks.SetEof = HookSetEof;
  IndexHooks.Find = HookFind;
  IndexHooks.Found = &IndexFound;
  IndexHooks.Sync = SyncIndex;
  IndexHooks.SyncAll = HookSyncAll;
  IndexHooks.StoreKeys = HookStoreKeys;
  IndexHooks.CompareKeys = HookCompareKeys;
  IndexHooks.CheckNewKeys = HookCheckNewKeys;
  IndexHooks.AppendNewKey = HookAppendNewKey;
  IndexHooks.Reindex = Reindex;
  IndexHooks.CloseIndexes = CloseIndexes;
  IndexHooks.ReadSemaphore = SetReadSemaphoreProc;
  IndexHooks.LockSemaphore = SetLockSemaphoreProc;
  FlushAfterAnchor = false;
  if (!IndexEngineStarted) {
    for (int a = 0; a <= NdxAreas; ++a) {
      for (int s = 0; s <= NdxSlots; ++s) {
        IndexSlots[a][s] = nullptr;
        OpenedOrder[a][s] = nullptr;
      }
      NodeCaches[a].reset();
      CurrentOrderNo[a] = 1;
      NaturalOrder[a] = false;
    }
  }
  KeyMakerMarker();
  IndexEngineStarted = true;
}

// Makes each area with an open slot current, because CloseIndexes acts on the current index area.
// A raised error abandons the remaining areas, but CurrentArea is restored.
void IndexDone() {
  if (IndexEngineStarted) {
    uint8_t saved = CurrentArea;
    try {
      for (int a = 1; a <= NdxAreas; ++a) {
        if (!AnySlotOpen(a)) continue;
        CurrentArea = static_cast<uint8_t>(a);
        CloseIndexes();
      }
    } catch (const EQuorvanError&) {
    }
    CurrentArea = saved;
  }
  IndexEngineStarted = false;
  KeyTextBuffer.clear();
}

// ------------------------------------------------- building and opening --

namespace {

// Closes the work area's indexes before a build that opens its result as
// the controlling index; false (reported) when slot 1 stays occupied.
bool ClearSlotsFor(const char* routine) {
  if (RefusedWhileBusy(routine)) return false;
  ClearErrorCode();
  CloseIndexes();
  int area = IndexArea();
  // CloseIndexes mutes its errors, so a slot 1 still occupied is reported here.
  if (area && IndexSlots[area][1]) {
    SetError(254, std::string("Internal error: IND pointer already allocated [") + routine + "]");
    return false;
  }
  return true;
}

}  // namespace

void Index_On(const std::string& expression, const std::string& fileName) {
  if (!ClearSlotsFor("Index_On")) return;
  // After the close, a blank file name, or an unlinked expression unit, ends the call without
  // building.
  if (AllTrim(fileName).empty() || !ExprSlots.linked) return;
  MakeIndexExpr(fileName, expression);
  // The built file opens into slot 1 only if the build left no error.
  if (ErrorCode == 0) SetIndexTo(fileName, KeyMaker(), 1);
}

void IndexOnCB(const KeyMaker& keyMaker, const std::string& fileName) {
  if (!ClearSlotsFor("IndexOnCB")) return;
  // A blank file name ends the call after the close, without building.
  if (AllTrim(fileName).empty()) return;
  MakeIndexCB(keyMaker, fileName);
  if (ErrorCode == 0) SetIndexToCB(keyMaker, fileName, 1);
}

// Rebuilds each open index in slot order. It captures the options, the expression or key maker and
// the name, closes the slot, rebuilds and reopens into the same slot. The first error stops the
// loop, leaving earlier slots rebuilt and later ones untouched. Order 1 is used during the loop,
// and the previous order is restored only on success.
void Reindex() {
  if (RefusedWhileBusy("Reindex")) return;
  WorkArea* wa = CurrentWorkArea();
  int area = IndexArea();
  if (!wa || !wa->table.isOpen()) {
    SetError(215, "No database open in current work area [Reindex]");
    return;
  }
  if (!area || !IndexSlots[area][1]) {
    SetError(221, "No open indexes with " + wa->table.fileName + " [Reindex]");
    return;
  }
  const int order = CurrentOrder();
  Set_Order_To(1);
  ClearErrorCode();
  for (int slot = 1; slot <= NdxSlots; ++slot) {
    IndexControlBlock* icb = IndexSlots[area][slot];
    if (!icb) continue;
    // Read before CloseIndex deletes the control block.
    const bool usesCache = !icb->noCache;
    const bool soundex = icb->soundex, descending = icb->descending, unique = icb->anchor.unique != 0;
    const bool parserKey = icb->parserKey;
    const KeyMaker keyMaker = icb->keyMaker;
    std::string expression;
    if (parserKey) {
      char text[NdxMaxExprLength + 1] = {};
      size_t got = 0;
      // The expression is read again from the file and converted, not taken from exprText, which
      // was normalized.
      int rc = platform::ReadAt(icb->file, AnchorExpr, text, NdxMaxExprLength, got);
      if (rc != 0) {
        SetError(static_cast<uint16_t>(rc), "Error reading index file:  [Reindex]");
        return;
      }
      expression.assign(text, strnlen(text, got));
      expression = TextPage(wa->table).ToAnsi(expression);
    }
    std::string name = icb->fileName;
    CloseIndex(slot);
    if (ErrorCode != 0) return;
    // The options go back on the name as words so the build and the reopen recover them; NOCACHE
    // is added only for the reopen.
    if (soundex) name += " SOUNDEX";
    if (descending) name += " DESCENDING";
    if (unique) name += " UNIQUE";
    if (parserKey) {
      MakeIndexExpr(name, expression);
    } else {
      MakeIndexCB(keyMaker, name);
    }
    if (ErrorCode != 0) return;
    if (!usesCache) name += " NOCACHE";
    if (parserKey) {
      SetIndexTo(name, KeyMaker(), slot);
    } else {
      SetIndexToCB(keyMaker, name, slot);
    }
    if (ErrorCode != 0) return;
  }
  Set_Order_To(order);
}

}  // namespace qv
