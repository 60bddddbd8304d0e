// Building .ndx index files (see ndx_build.h).
#include "index/ndx_build.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <queue>
#include <vector>

#include "engine/dbf_file.h"
#include "engine/platform.h"
#include "engine/record_image.h"
#include "engine/runtime.h"
#include "engine/scopes.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"
#include "expr/parser.h"
#include "index/index_sets.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_sort.h"
#include "index/ndx_state.h"

namespace qv {

namespace {

using namespace ndxsort;

constexpr size_t kTableChunk = size_t{4} << 20;   // bytes of records read at once

// ------------------------------------------------------------ progress --
// The callback is copied: it may be replaced (or refused) while it runs.
class Progress {
 public:
  Progress(IndexProgressProc proc, int steps, int32_t recordCount) : proc_(std::move(proc)), steps_(steps) {
    if (!proc_ || steps_ <= 0) {
      steps_ = 0;
      return;
    }
    int64_t iv = static_cast<int64_t>(recordCount) / steps_ * 2;
    interval_ = iv < 2 ? 2 : iv;
  }
  // A record read or an item placed: calls at every multiple of the
  // interval while calls remain. False once the callback cancelled.
  bool Tick(int64_t n) {
    if (steps_ > 0 && n % interval_ == 0 && calls_ < steps_) return Call();
    return true;
  }
  bool Finish() {
    while (calls_ < steps_)
      if (!Call()) return false;
    return true;
  }

 private:
  bool Call() {
    ++calls_;
    ProgressReply reply;
    {
      EngineCallout out("index build");
      reply = proc_(calls_, steps_);
    }
    if (reply == ProgressReply::Cancel) {
      steps_ = 0;
      return false;
    }
    return true;
  }
  IndexProgressProc proc_;
  int steps_;
  int64_t interval_ = 2;
  int calls_ = 0;
};

// The build stops at the callback's answer.
bool Cancelled(BuildError& err) {
  LastIndexBuild.cancelled = true;
  err.code = 1103;
  err.message = "Index build cancelled";
  return false;
}

// ------------------------------------------------------- the tree fill --
// Receives the items in order and writes full nodes bottom-up: a full leaf
// is written as soon as another item arrives, and its block goes to the
// level above together with its largest key; a full branch that receives
// another child takes it as its rightmost child, is written, and passes its
// block up in turn.
class TreeFiller {
 public:
  TreeFiller(platform::FileHandle file, const KeyOrder& order, int entrySize, int keysPerNode, bool unique)
      : file_(file), order_(order), entrySize_(entrySize), maxKeys_(keysPerNode), unique_(unique) {
    out_.resize(kWriteChunk);
    AddLevel();
    lastKey_.resize(static_cast<size_t>(order_.keyLen));
    prevKey_.resize(static_cast<size_t>(order_.keyLen));
  }

  bool Put(const uint8_t* key, uint32_t rec, BuildError& err) {
    if (unique_) {
      if (havePrev_ && order_.CompareKey(key, prevKey_.data()) == 0) return true;
      std::memcpy(prevKey_.data(), key, prevKey_.size());
      havePrev_ = true;
    }
    if (counts_[0] == maxKeys_ && !LeafFull(err)) return false;
    uint8_t* e = NodeEntry(levels_[0].data(), counts_[0], entrySize_);
    PutLe32(e + EntryChild, 0);
    PutLe32(e + EntryRecord, rec);
    std::memcpy(e + EntryKey, key, static_cast<size_t>(order_.keyLen));
    ++counts_[0];
    return true;
  }

  // Writes the leaf and every level that holds keys; the last node written
  // is the root.
  bool Finish(int32_t& root, BuildError& err) {
    int32_t block = 0;
    if (!WriteLevel(0, block, err)) return false;
    for (size_t l = 1; l < levels_.size(); ++l) {
      if (counts_[l] == 0) continue;
      PutLe32(NodeEntry(levels_[l].data(), counts_[l], entrySize_) + EntryChild, static_cast<uint32_t>(block));
      if (!WriteLevel(l, block, err)) return false;
    }
    if (!FlushOut(err)) return false;
    root = block;
    return true;
  }

 private:
  void AddLevel() {
    levels_.emplace_back(NdxBlockSize, uint8_t{0});
    counts_.push_back(0);
  }

  bool LeafFull(BuildError& err) {
    std::memcpy(lastKey_.data(), NodeEntry(levels_[0].data(), counts_[0] - 1, entrySize_) + EntryKey,
                lastKey_.size());
    int32_t block = 0;
    if (!WriteLevel(0, block, err)) return false;
    for (size_t l = 1;; ++l) {
      if (l == levels_.size()) AddLevel();
      uint8_t* node = levels_[l].data();
      uint8_t* e = NodeEntry(node, counts_[l], entrySize_);
      PutLe32(e + EntryChild, static_cast<uint32_t>(block));
      if (counts_[l] == maxKeys_) {
        if (!WriteLevel(l, block, err)) return false;
        continue;
      }
      PutLe32(e + EntryRecord, 0);
      std::memcpy(e + EntryKey, lastKey_.data(), lastKey_.size());
      ++counts_[l];
      return true;
    }
  }

  // Writes a level's node as the next block and clears the level.
  bool WriteLevel(size_t l, int32_t& block, BuildError& err) {
    uint8_t* node = levels_[l].data();
    PutLe32(node, static_cast<uint32_t>(counts_[l]));
    if (outFill_ + NdxBlockSize > out_.size() && !FlushOut(err)) return false;
    std::memcpy(out_.data() + outFill_, node, NdxBlockSize);
    outFill_ += NdxBlockSize;
    block = nextBlock_++;
    std::memset(node, 0, NdxBlockSize);
    counts_[l] = 0;
    return true;
  }

  bool FlushOut(BuildError& err) {
    if (outFill_ == 0) return true;
    size_t done = 0;
    int rc = platform::WriteAt(file_, outOffset_, out_.data(), outFill_, done);
    if (rc == 0 && done < outFill_) rc = 101;
    if (rc != 0) {
      err.code = static_cast<uint16_t>(rc);
      err.message = " [MakeIndex]";
      return false;
    }
    outOffset_ += outFill_;
    outFill_ = 0;
    return true;
  }

  platform::FileHandle file_;
  const KeyOrder& order_;
  int entrySize_;
  int maxKeys_;
  bool unique_;
  std::vector<std::vector<uint8_t>> levels_;
  std::vector<int> counts_;
  std::vector<uint8_t> lastKey_;
  std::vector<uint8_t> prevKey_;
  bool havePrev_ = false;
  std::vector<uint8_t> out_;
  size_t outFill_ = 0;
  uint64_t outOffset_ = NdxBlockSize;
  int32_t nextBlock_ = 1;
};

// ------------------------------------------------------------ the build --

// True when an open index of any work area is this file.
bool IndexFileOpen(const std::string& fullName) {
  for (int a = 1; a <= NdxAreas; ++a)
    for (int s = 1; s <= NdxSlots; ++s) {
      const IndexControlBlock* icb = IndexSlots[a][s];
      if (!icb) continue;
      if (icb->fileName == fullName || Upper(icb->fileName) == Upper(fullName)) return true;
      if (platform::FileExists(fullName) && platform::FileExists(icb->fileName) &&
          platform::SameFile(icb->fileName, fullName))
        return true;
    }
  return false;
}

// The work area's current record, restored when the build is done: the
// build moves the record buffer (and, for a KeyMaker, the image) through
// every record.
class RecordKeeper {
 public:
  explicit RecordKeeper(WorkArea& wa)
      : wa_(wa),
        buffer_(wa.table.recordBuffer),
        current_(wa.table.currentRecord),
        atEnd_(wa.table.atEnd),
        atBeginning_(wa.table.atBeginning),
        readRecord_(wa.readRecord),
        readImage_(wa.readImage) {
    if (wa.image && wa.imageSize) image_.assign(wa.image, wa.image + wa.imageSize);
  }
  ~RecordKeeper() {
    DbfControlBlock& t = wa_.table;
    t.recordBuffer = buffer_;
    t.currentRecord = current_;
    t.atEnd = atEnd_;
    t.atBeginning = atBeginning_;
    wa_.readRecord = readRecord_;
    wa_.readImage = readImage_;
    if (wa_.image && image_.size() == wa_.imageSize) std::memcpy(wa_.image, image_.data(), image_.size());
  }
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;

 private:
  WorkArea& wa_;
  std::vector<char> buffer_;
  int32_t current_;
  bool atEnd_, atBeginning_;
  std::vector<char> readRecord_;
  std::vector<uint8_t> readImage_;
  std::vector<uint8_t> image_;
};

struct BuildJob {
  WorkArea* wa = nullptr;
  std::string path;                // the index file
  IndexControlBlock keys;          // stand-alone block: key function and shape
  NdxAnchor anchor;
  std::string anchorText;          // expression text or KeyMaker marker
  platform::FileHandle file = platform::InvalidHandle;
  std::string temp;                // where the tree is built
  BuildError err;
};

// The key of the current record into `out`: cut or padded with blanks to
// the key length (complemented blanks in a DESCENDING index, as if the text
// had been padded before it was turned around). An expression key is made
// here as ComputeKey makes it; a KeyMaker key by ComputeKey itself.
inline bool RecordKey(BuildJob& job, uint8_t* out) {
  const int len = job.anchor.keyLength;
  if (job.keys.parserKey) {
    const void* r = Evaluate(job.keys.expr);
    if (!r) return false;
    if (job.keys.exprType != 'C') {
      EncodeNumberKey(*static_cast<const double*>(r), out);
      return true;
    }
    const char* s = static_cast<const char*>(r);
    size_t n = strnlen(s, static_cast<size_t>(len));
    std::memcpy(out, s, n);
    TextPage(job.wa->table).FromAnsi(reinterpret_cast<char*>(out), n);
    if (n < static_cast<size_t>(len)) std::memset(out + n, ' ', static_cast<size_t>(len) - n);
    return true;
  }
  int n = ComputeKey(job.keys, *job.wa);
  if (n < 0) return false;
  if (n >= len) {
    std::memcpy(out, job.keys.builtKey, static_cast<size_t>(len));
  } else {
    std::memcpy(out, job.keys.builtKey, static_cast<size_t>(n));
    const bool turned = job.keys.descending;
    std::memset(out + n, turned ? static_cast<uint8_t>(~' ') : ' ', static_cast<size_t>(len - n));
  }
  return true;
}

bool KeyFailure(BuildJob& job) {
  if (ErrorCode != 0) {
    job.err.code = ErrorCode;
    job.err.reported = true;
  } else {
    job.err.code = 254;
    job.err.message = "Key could not be computed [MakeIndex]";
  }
  return false;
}

// Reads the table, sorts the items and fills the tree; the anchor last.
bool BuildTree(BuildJob& job) {
  DbfControlBlock& t = job.wa->table;
  const int32_t count = t.recordCount > 0 ? t.recordCount : 0;
  const size_t recLen = t.recordLength;
  KeyOrder order;
  order.keyLen = job.anchor.keyLength;
  order.numeric = job.anchor.keyType != 'C';
  const size_t item = static_cast<size_t>(order.keyLen) + 4;
  const size_t capacity = std::max<size_t>(1, IndexConfig.SortBudget / item);
  Progress progress(IndexConfig.BuildProgress, IndexConfig.BuildProgressSteps, count);

  RunSorter sorter(order, capacity);
  sorter.Reserve(static_cast<size_t>(count));
  RunFile runs;
  LastIndexBuild.runs = 0;

  if (count > 0 && recLen > 0) {
    RecordKeeper keeper(*job.wa);
    const bool keyMaker = !job.keys.parserKey;
    const size_t chunkRecords = std::max<size_t>(1, kTableChunk / recLen);
    std::vector<char> chunk(std::min<size_t>(chunkRecords, static_cast<size_t>(count)) * recLen);
    t.recordBuffer.resize(recLen);
    t.atEnd = t.atBeginning = false;
    char* rec = t.recordBuffer.data();
    for (int32_t first = 1; first <= count;) {
      size_t n = std::min<size_t>(chunkRecords, static_cast<size_t>(count - first + 1));
      size_t got = 0;
      int rc = platform::ReadAt(t.file, RecordOffset(t, first), chunk.data(), n * recLen, got);
      if (rc == 0 && got < n * recLen) rc = 100;
      if (rc != 0) {
        job.err.code = static_cast<uint16_t>(rc);
        job.err.message = "File:  " + t.fileName + " [MakeIndex]";
        return false;
      }
      for (size_t i = 0; i < n; ++i) {
        const int32_t r = first + static_cast<int32_t>(i);
        std::memcpy(rec, chunk.data() + i * recLen, recLen);
        RecordToEngineForm(t, rec);
        t.currentRecord = r;
        if (keyMaker) BufferToImage(*job.wa);
        if (sorter.Full()) {
          if (!runs.IsOpen() && !runs.Open(job.err)) return false;
          sorter.Sort();
          if (!runs.WriteRun(sorter, order.keyLen, job.err)) return false;
          sorter.Clear();
        }
        if (!RecordKey(job, sorter.Add(static_cast<uint32_t>(r)))) return KeyFailure(job);
        if (!progress.Tick(r)) return Cancelled(job.err);
      }
      first += static_cast<int32_t>(n);
    }
  }

  sorter.Sort();
  TreeFiller filler(job.file, order, job.anchor.entrySize, job.anchor.keysPerNode, job.anchor.unique != 0);
  if (runs.IsOpen()) {
    LastIndexBuild.runs = static_cast<int>(runs.Runs().size());
    Merger merger(runs, &sorter, order, IndexConfig.SortBudget);
    int64_t placed = 0;
    auto put = [&](const uint8_t* key, uint32_t rec, BuildError& err) {
      if (!filler.Put(key, rec, err)) return false;
      if (!progress.Tick(++placed)) return Cancelled(err);
      return true;
    };
    if (!merger.Run(put, job.err)) return false;
  } else {
    for (size_t i = 0, n = sorter.Count(); i < n; ++i) {
      sorter.Prefetch(i + 16);
      if (!filler.Put(sorter.SortedKey(i), sorter.SortedRec(i), job.err)) return false;
      if (!progress.Tick(static_cast<int64_t>(i) + 1)) return Cancelled(job.err);
    }
  }
  sorter.Release();
  runs.Discard();
  int32_t root = 0;
  if (!filler.Finish(root, job.err)) return false;

  job.anchor.root = root;
  job.anchor.nextFree = root + 1;
  uint8_t block[NdxBlockSize];
  SplitName table = SplitFileName(t.fileName);
  BuildAnchorBlock(job.anchor, job.anchorText, count, table.name + table.ext, block);
  size_t done = 0;
  int rc = platform::WriteAt(job.file, 0, block, NdxBlockSize, done);
  if (rc == 0 && done < static_cast<size_t>(NdxBlockSize)) rc = 101;
  if (rc != 0) {
    job.err.code = static_cast<uint16_t>(rc);
    job.err.message = " [MakeIndex]";
    return false;
  }
  if (!progress.Finish()) return Cancelled(job.err);
  return true;
}

// Free space on the index's drive against what the build writes; skipped
// when the space cannot be measured.
bool EnoughDiskSpace(BuildJob& job) {
  const int64_t count = job.wa->table.recordCount > 0 ? job.wa->table.recordCount : 0;
  const int64_t item = job.anchor.keyLength + 4;
  int64_t needed = item * count;
  const int levels = [&] {
    int l = 2;
    for (int64_t n = count / job.anchor.keysPerNode; n > 0; n /= job.anchor.keysPerNode) ++l;
    return l;
  }();
  int64_t n = count;
  for (int l = 0; l < levels; ++l) {
    n /= job.anchor.keysPerNode;
    needed += n * NdxBlockSize;
  }
  needed += NdxBlockSize;
  const int64_t freeKB = DiskFreeKB(job.path);
  if (freeKB < 0) return true;
  if (freeKB < needed / 1024) {
    job.err.code = 227;
    job.err.message = "Available disk space: " + std::to_string(freeKB) + " KBytes;" + "needed: " +
                      std::to_string(needed / 1024) + " KBytes [MakeIndex]";
    return false;
  }
  return true;
}

// Steps 7 on of the build: the file, the key shape, the tree.
bool CreateAndBuild(BuildJob& job) {
  // The tree is built in a file of its own beside the index and takes the
  // index's place only when it is complete: a failed build leaves the old
  // index (or none) as it was.
  int rc = platform::CreateTempFileBeside(job.path, job.temp, job.file);
  if (rc != 0) {
    job.err.code = static_cast<uint16_t>(rc);
    job.err.message = "File not open" + job.path;
    return false;
  }
  char type = 'C';
  if (job.keys.parserKey) {
    type = job.keys.expr->type;
    if (type != 'C' && type != 'D' && type != 'F' && type != 'N') {
      job.err.code = 254;
      job.err.message = "Wrong parser return type";
      return false;
    }
  }
  job.keys.exprType = type;
  job.keys.charKey = type == 'C';
  int keyLength = 8;
  if (type == 'C') {
    if (!job.keys.parserKey && job.keys.soundex) {
      keyLength = SoundexLength;
    } else {
      RecordKeeper keeper(*job.wa);
      keyLength = ComputeKey(job.keys, *job.wa);
      if (keyLength < 0) return KeyFailure(job);
    }
  }
  if (keyLength < 1 || keyLength > NdxMaxKeyLength) {
    job.err.code = 266;
    job.err.message = "Incorrect key length: Must be 1 to 100.";
    return false;
  }
  SetKeyShape(job.anchor, type, keyLength);
  job.keys.anchor = job.anchor;
  job.keys.compare = CompareFor(type);
  if (!EnoughDiskSpace(job)) return false;
  return BuildTree(job);
}

}  // namespace

void MakeIndex(const std::string& fileName, const KeyMaker& keyMaker, const std::string& expression,
               bool unique, bool soundex, bool descending) {
  if (RefusedWhileBusy("MakeIndex")) return;
  ClearErrorCode();
  LastIndexBuild.cancelled = false;
  std::string name = AllTrim(fileName);
  if (name.empty()) {
    SetError(220, "index filename not specified [MakeIndex()]");
    return;
  }
  BuildJob job;
  auto fail = [&](uint16_t code, const std::string& message) {
    SetError(code, message + " [MakeIndex(<...>," + name + ")]");
  };
  job.wa = CurrentWorkArea();
  if (!job.wa || !job.wa->table.isOpen()) {
    fail(215, "database not open attempting to index to" + name + ".");
    return;
  }
  name = IndexFilePath(name);
  if (name.empty()) {
    SetError(220, "index filename not specified [MakeIndex()]");
    return;
  }
  job.path = ExpandPath(name);

  // The key function.
  job.keys.parserKey = !keyMaker;
  struct ExprOwner {
    ExprHandle* h = nullptr;
    ~ExprOwner() {
      if (h) FreeExpr(h);
    }
  } expr;
  if (keyMaker) {
    job.keys.keyMaker = keyMaker;
    job.keys.soundex = soundex;
    job.keys.descending = descending;
    job.anchorText = KeyMakerMarker();
  } else {
    std::string text = AllTrim(expression);
    if (text.empty()) {
      fail(254, "Neither Expression nor KeyMaker defined");
      return;
    }
    if (text.size() > NdxMaxExprLength) {
      fail(300, "Expression length exceeds 100 bytes");
      return;
    }
    expr.h = AssignExpr(text);
    if (!expr.h) return;  // the compiler reported
    job.keys.expr = expr.h;
    job.anchorText = NormalizeExpression(text);
    job.anchorText = TextPage(job.wa->table).FromAnsi(job.anchorText);
  }
  job.anchor.unique = unique ? 1 : 0;

  if (IndexFileOpen(job.path)) {
    fail(214, name);
    return;
  }

  // Another program may hold the old index: then the table is taken for
  // sole use while the index is rebuilt. A program that still has the old
  // file open would go on writing to it after it was replaced: the build
  // is refused then.
  auto inUse = [&] { return platform::FileExists(job.path) && platform::FileInUse(job.path); };
  bool reopened = false;
  if (inUse()) {
    if (!IsExclusive()) {
      if (ReopenTable(true) != 0) {
        ClearErrorCode();
        fail(225, job.wa->table.fileName);
        return;
      }
      reopened = true;
    }
    if (inUse()) {
      if (reopened) ReopenTable(false);
      fail(32, "File not open" + job.path);
      return;
    }
  }

  bool ok = false;
  auto discard = [&] {
    if (job.file != platform::InvalidHandle) platform::CloseFile(job.file);
    if (!job.temp.empty()) platform::DeleteFile(job.temp);
  };
  try {
    ok = CreateAndBuild(job);
  } catch (...) {
    // A KeyMaker or the reporter raised: the file is discarded and the
    // table given back before the exception goes on.
    discard();
    if (reopened) ReopenTable(false);
    throw;
  }
  if (ok) {
    int rc = platform::CloseFile(job.file);
    if (rc == 0 && inUse()) rc = 32;
    if (rc == 0) rc = platform::RenameFile(job.temp, job.path);
    if (rc != 0) {
      ok = false;
      job.err = BuildError();
      job.err.code = static_cast<uint16_t>(rc);
      job.err.message = "File not open" + job.path;
    }
  }
  if (!ok) discard();
  if (!ok) {
    if (job.err.reported) {
      if (ErrorCode == 0) SetErrorCode(job.err.code);
    } else {
      fail(job.err.code, job.err.message);
    }
  }
  if (reopened) {
    int rc = ReopenTable(false);
    if (rc != 0 && ok) fail(static_cast<uint16_t>(rc), job.wa->table.fileName);
  }
}

namespace {

struct BuildOptions {
  bool unique = false, soundex = false, descending = false;
};

BuildOptions TakeBuildOptions(std::string& name) {
  BuildOptions o;
  o.unique = TakeKeywordKeepCase(" UNIQUE", name) || UniqueDefault;
  o.soundex = TakeKeywordKeepCase(" SOUNDEX", name);
  o.descending = TakeKeywordKeepCase(" DESCENDING", name);
  TakeKeywordKeepCase(" NOCACHE", name);
  return o;
}

}  // namespace

void MakeIndexExpr(const std::string& fileName, const std::string& expression) {
  std::string name = fileName;
  BuildOptions o = TakeBuildOptions(name);
  MakeIndex(name, KeyMaker(), expression, o.unique, false, false);
}

void MakeIndexCB(const KeyMaker& keyMaker, const std::string& fileName) {
  std::string name = fileName;
  BuildOptions o = TakeBuildOptions(name);
  MakeIndex(name, keyMaker, "", o.unique, o.soundex, o.descending);
}

// ------------------------------------------------------------ settings --

void SetIndexProgress(IndexProgressProc callback, int steps) {
  if (RefusedWhileBusy("SetIndexProgress")) return;
  if (steps <= 0 || !callback) {
    IndexConfig.BuildProgress = nullptr;
    IndexConfig.BuildProgressSteps = 0;
    return;
  }
  IndexConfig.BuildProgress = std::move(callback);
  IndexConfig.BuildProgressSteps = steps;
}

void SetIndexProgress(std::function<void()> callback, int steps) {
  if (!callback) {
    SetIndexProgress(nullptr, steps);
    return;
  }
  SetIndexProgress(IndexProgressProc([step = std::move(callback)](int, int) {
                     step();
                     return ProgressReply::Continue;
                   }),
                   steps);
}

void SetIndexProgress(std::nullptr_t, int steps) { SetIndexProgress(IndexProgressProc(), steps); }

bool LastIndexBuildCancelled() { return LastIndexBuild.cancelled; }

void SetIndexSortBudget(size_t bytes) { IndexConfig.SortBudget = bytes == 0 ? DefaultIndexSortBudget : bytes; }
size_t IndexSortBudget() { return IndexConfig.SortBudget; }
int LastIndexBuildRuns() { return LastIndexBuild.runs; }

}  // namespace qv
