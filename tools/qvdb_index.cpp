// qvdb commands that repair: check (is the table whole, do its indexes hold
// exactly its keys) and reindex (rebuild indexes from their own key
// expressions).
//
// check reads everything itself from the engine's side: the table's header
// and records through the open work area, the index files block by block
// with the engine's layout, each record's key with the engine's own key
// function. It opens the indexes only as files, read-only, so that a damaged
// one is described rather than refused.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/parser.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_file.h"
#include "index/ndx_state.h"
#include "index/semaphore.h"
#include "tools/qvdb.h"

namespace qvdb {

namespace {

// Problems of one file, one a line, each starting with the file's name.
class Problems {
 public:
  static constexpr size_t kShown = 100;

  void Begin(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    file_ = slash == std::string::npos ? path : path.substr(slash + 1);
    fileCount_ = 0;
  }
  void Add(const std::string& what) {
    ++fileCount_;
    ++total_;
    if (fileCount_ <= kShown) lines_.push_back(file_ + ": " + what);
  }
  void End() {
    if (fileCount_ > kShown)
      lines_.push_back(file_ + ": ... and " + std::to_string(fileCount_ - kShown) + " more problems");
  }
  size_t total() const { return total_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string file_;
  size_t fileCount_ = 0, total_ = 0;
  std::vector<std::string> lines_;
};

std::string Hex(unsigned v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  s += digits[(v >> 4) & 15];
  s += digits[v & 15];
  return s;
}

uint32_t Le32(const uint8_t* p) { return qv::GetLe32(p); }
uint16_t Le16(const uint8_t* p) { return qv::GetLe16(p); }

// ---------------------------------------------------------------- table --

void CheckTable(qv::WorkArea& wa, Problems& out) {
  qv::DbfControlBlock& t = wa.table;
  out.Begin(t.fileName);
  uint64_t size = 0;
  if (qv::platform::FileSize(t.file, size) != 0) {
    out.Add("cannot measure the file");
    out.End();
    return;
  }
  std::vector<uint8_t> header(t.headerLength);
  size_t got = 0;
  if (qv::platform::ReadAt(t.file, 0, header.data(), header.size(), got) != 0 || got < header.size()) {
    out.Add("the header is cut short");
    out.End();
    return;
  }
  const int64_t count = t.dBase2 ? Le16(header.data() + 1) : static_cast<int64_t>(Le32(header.data() + 4));

  if (!t.dBase2) {
    // Field descriptors: 32 bytes each from offset 32, then 0x0D.
    size_t at = 32;
    uint32_t length = 1;
    int n = 0;
    bool terminated = false;
    while (at + 1 <= header.size()) {
      if (header[at] == 0x0D) {
        terminated = true;
        break;
      }
      if (at + 32 > header.size()) break;
      const uint8_t* d = header.data() + at;
      ++n;
      std::string name;
      for (int i = 0; i < 11 && d[i] != 0; ++i) name += static_cast<char>(d[i]);
      const std::string which = "field " + std::to_string(n) + " (" + name + ")";
      const char type = static_cast<char>(d[11]);
      const int len = d[16], dec = d[17];
      if (name.empty()) out.Add(which + ": no name");
      for (char c : name)
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) {
          out.Add(which + ": a name byte " + Hex(static_cast<uint8_t>(c)));
          break;
        }
      if (!qv::ValidFieldType(type)) out.Add(which + ": type byte " + Hex(static_cast<uint8_t>(type)));
      if (len == 0) out.Add(which + ": length 0");
      if (type == 'D' && len != 8) out.Add(which + ": a date of length " + std::to_string(len));
      if (type == 'L' && len != 1) out.Add(which + ": a logical of length " + std::to_string(len));
      if (type == 'M' && len != 10) out.Add(which + ": a memo of length " + std::to_string(len));
      if ((type == 'N' || type == 'F') && dec > 0 && dec >= len)
        out.Add(which + ": " + std::to_string(dec) + " decimals in a width of " + std::to_string(len));
      length += len;
      at += 32;
    }
    if (!terminated) out.Add("the field descriptors have no end mark (0x0D)");
    if (n != t.fieldCount) out.Add(std::to_string(n) + " field descriptors, the table opened with " +
                                   std::to_string(t.fieldCount));
    if (length != t.recordLength)
      out.Add("record length " + std::to_string(t.recordLength) + ", the fields add up to " + std::to_string(length));
  }

  // Header against the file's size and the end byte.
  const uint64_t data = t.headerLength;
  const uint64_t rl = t.recordLength;
  const uint64_t records = size >= data && rl > 0 ? (size - data) / rl : 0;
  const uint64_t end = data + static_cast<uint64_t>(count) * rl;
  if (size < data) {
    out.Add("the file ends inside the header");
  } else if (size < end) {
    out.Add("the header says " + std::to_string(count) + " records, the file holds " + std::to_string(records));
  } else if (size == end) {
    out.Add("no end byte after the last record");
  } else {
    uint8_t b = 0;
    qv::platform::ReadAt(t.file, end, &b, 1, got);
    if (size > end + 1 && records > static_cast<uint64_t>(count))
      out.Add("the header says " + std::to_string(count) + " records, the file holds " + std::to_string(records));
    else if (b != 0x1A)
      out.Add("the end byte is " + Hex(b) + ", not 0x1A");
    else if (size > end + 1)
      out.Add(std::to_string(size - end - 1) + " bytes after the end byte");
  }

  // Deletion marks.
  const int64_t whole = std::min<int64_t>(count, static_cast<int64_t>(records));
  std::vector<char> buf(static_cast<size_t>(rl));
  for (int64_t r = 1; r <= whole; ++r) {
    if (qv::platform::ReadAt(t.file, data + static_cast<uint64_t>(r - 1) * rl, buf.data(), 1, got) != 0 || got < 1)
      break;
    if (buf[0] != ' ' && buf[0] != '*')
      out.Add("record " + std::to_string(r) + ": deletion mark " + Hex(static_cast<uint8_t>(buf[0])));
  }
  out.End();
}

// ---------------------------------------------------------------- index --

struct IndexFile {
  qv::platform::FileHandle h = qv::platform::InvalidHandle;
  ~IndexFile() {
    if (h != qv::platform::InvalidHandle) qv::platform::CloseFile(h);
  }
};

struct ExprGuard {
  qv::ExprHandle* h = nullptr;
  ~ExprGuard() {
    if (h) qv::FreeExpr(h);
  }
};

void CheckIndex(qv::WorkArea& wa, const std::string& path, Problems& out, Progress& progress, size_t& done) {
  out.Begin(path);
  IndexFile file;
  int rc = qv::platform::OpenFile(path, qv::platform::ModeRead | qv::platform::ShareDenyNone, file.h);
  if (rc != 0) {
    file.h = qv::platform::InvalidHandle;
    out.Add("cannot open: " + qv::CodeText(static_cast<uint16_t>(rc)));
    out.End();
    return;
  }
  uint64_t size = 0;
  qv::platform::FileSize(file.h, size);
  if (size < qv::NdxMinFileSize) {
    out.Add("shorter than an anchor and one node (" + std::to_string(size) + " bytes)");
    out.End();
    return;
  }
  if (size % qv::NdxBlockSize != 0) out.Add("the size " + std::to_string(size) + " is not a whole number of blocks");
  const int64_t blocks = static_cast<int64_t>(size / qv::NdxBlockSize);
  std::vector<uint8_t> image(static_cast<size_t>(blocks) * qv::NdxBlockSize);
  size_t got = 0;
  if (qv::platform::ReadAt(file.h, 0, image.data(), image.size(), got) != 0 || got < image.size()) {
    out.Add("cannot be read");
    out.End();
    return;
  }
  auto block = [&](int64_t b) { return image.data() + b * qv::NdxBlockSize; };

  // The anchor.
  qv::NdxAnchor a;
  qv::DecodeAnchor(image.data(), a);
  bool shapeOk = true;
  auto bad = [&](const std::string& what) {
    out.Add("anchor: " + what);
    shapeOk = false;
  };
  if (a.keyType != 'C' && a.keyType != 'N' && a.keyType != 'F' && a.keyType != 'D')
    bad("key type byte " + Hex(static_cast<uint8_t>(a.keyType)));
  if (a.keyLength < 1 || a.keyLength > qv::NdxMaxKeyLength) bad("key length " + std::to_string(a.keyLength));
  else if (a.keyType != 'C' && a.keyLength != 8) bad("a numeric key of length " + std::to_string(a.keyLength));
  if (a.keyClass != qv::KeyClassFor(a.keyType)) bad("key class " + std::to_string(a.keyClass));
  if (a.entrySize != qv::EntrySizeFor(a.keyLength)) bad("entry size " + std::to_string(a.entrySize));
  if (a.keysPerNode < 2 || a.keysPerNode > qv::KeysPerNodeFor(a.entrySize))
    bad(std::to_string(a.keysPerNode) + " keys per node");
  if (a.nextFree < 2 || a.nextFree > blocks)
    bad("next free block " + std::to_string(a.nextFree) + " in a file of " + std::to_string(blocks) + " blocks");
  if (a.root < 1 || a.root >= blocks) bad("root block " + std::to_string(a.root));
  if (!shapeOk) {
    out.End();
    return;
  }
  const int kl = a.keyLength, es = a.entrySize;
  const qv::KeyCompare cmp = qv::CompareFor(a.keyType);
  const uint8_t* text = image.data() + qv::AnchorExpr;
  std::string exprText(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), 101));
  if (exprText.size() > qv::NdxMaxExprLength) out.Add("anchor: the key expression has no end");

  // The key function, as an open index has it.
  std::unique_ptr<qv::IndexControlBlock> icb = qv::NewControlBlock();
  ExprGuard expr;
  bool keys = false;
  std::string ansiText = wa.table.oemText ? qv::platform::OemToAnsi(exprText) : exprText;
  if (qv::NormalizeExpression(ansiText) == qv::KeyMakerMarker()) {
    // Built with a program's own key function: the keys cannot be made here.
  } else if (ansiText.empty()) {
    out.Add("anchor: no key expression");
  } else {
    {
      qv::ReportErrorsOff quiet;
      expr.h = qv::AssignExpr(ansiText);
    }
    qv::ErrorCode = 0;
    qv::TakeErrorMessage();
    if (!expr.h) {
      out.Add("the key expression " + ansiText + " does not compile for this table");
    } else {
      char type = expr.h->type == 'F' ? 'N' : expr.h->type;
      if (type != 'C' && type != 'N' && type != 'D') {
        out.Add("the key expression " + ansiText + " is of type " + std::string(1, type));
      } else if (qv::KeyClassFor(type) != a.keyClass) {
        out.Add("the key expression " + ansiText + " is of type " + std::string(1, type) + ", the keys of type " +
                std::string(1, a.keyType));
      } else {
        icb->anchor = a;
        icb->parserKey = true;
        icb->expr = expr.h;
        icb->exprType = expr.h->type;
        icb->charKey = type == 'C';
        keys = true;
      }
    }
  }

  // The tree: every node reached once, keys in order, each key no higher
  // than the branch keys above it.
  struct Entry {
    std::vector<uint8_t> key;
    int32_t record;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> seen(static_cast<size_t>(blocks), 0);
  struct Visit {
    int32_t block;
    int depth;
    std::vector<const uint8_t*> bounds;
  };
  std::vector<Visit> stack{{a.root, 1, {}}};
  const uint8_t* lastKey = nullptr;
  bool treeOk = true;
  while (!stack.empty() && treeOk) {
    Visit v = std::move(stack.back());
    stack.pop_back();
    const std::string where = "block " + std::to_string(v.block);
    if (v.block < 1 || v.block >= blocks) {
      out.Add(where + ": a child outside the file");
      treeOk = false;
      break;
    }
    if (seen[static_cast<size_t>(v.block)]) {
      out.Add(where + ": reached twice");
      treeOk = false;
      break;
    }
    seen[static_cast<size_t>(v.block)] = 1;
    if (v.depth > qv::NdxMaxDepth) {
      out.Add(where + ": deeper than " + std::to_string(qv::NdxMaxDepth) + " levels");
      treeOk = false;
      break;
    }
    const uint8_t* node = block(v.block);
    const int count = qv::NodeKeyCount(node);
    if (qv::NodeModified(node)) out.Add(where + ": modified mark set in the file");
    if (count > a.keysPerNode) {
      out.Add(where + ": " + std::to_string(count) + " keys, more than a node holds");
      treeOk = false;
      break;
    }
    if (qv::NodeIsLeaf(node)) {
      if (count == 0 && v.depth > 1) out.Add(where + ": an empty leaf below the root");
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = qv::NodeEntry(node, i, es);
        const uint8_t* key = qv::EntryKeyOf(e);
        int32_t record = qv::EntryRecordOf(e);
        if (record < 1) out.Add(where + ": entry " + std::to_string(i + 1) + " with record " + std::to_string(record));
        if (lastKey && cmp(lastKey, key, kl) > 0) out.Add(where + ": keys out of order");
        for (const uint8_t* b : v.bounds)
          if (cmp(key, b, kl) > 0) {
            out.Add(where + ": a key above its branch key");
            break;
          }
        lastKey = key;
        entries.push_back({std::vector<uint8_t>(key, key + kl), record});
      }
      continue;
    }
    for (int i = 1; i < count; ++i)
      if (cmp(qv::EntryKeyOf(qv::NodeEntry(node, i - 1, es)), qv::EntryKeyOf(qv::NodeEntry(node, i, es)), kl) > 0) {
        out.Add(where + ": branch keys out of order");
        break;
      }
    // Children pushed right to left, so that leaves come off in key order.
    for (int i = count; i >= 0; --i) {
      Visit child{qv::NodeChildAt(node, i, es), v.depth + 1, v.bounds};
      if (i < count) {
        if (qv::EntryRecordOf(qv::NodeEntry(node, i, es)) != 0)
          out.Add(where + ": branch entry " + std::to_string(i + 1) + " with a record number");
        child.bounds.push_back(qv::EntryKeyOf(qv::NodeEntry(node, i, es)));
      }
      stack.push_back(std::move(child));
    }
  }

  // One entry per record, each with its record's key.
  const int32_t count = qv::RecCount();
  std::vector<uint8_t> has(static_cast<size_t>(count) + 1, 0);
  size_t beyond = 0;
  for (const Entry& e : entries) {
    if (e.record < 1) continue;
    if (e.record > count) {
      if (++beyond <= 10) out.Add("record " + std::to_string(e.record) + " is not in the table");
      continue;
    }
    if (has[static_cast<size_t>(e.record)]++ == 1) out.Add("record " + std::to_string(e.record) + " has two entries");
  }
  if (a.unique) {
    for (size_t i = 1; i < entries.size(); ++i)
      if (cmp(entries[i - 1].key.data(), entries[i].key.data(), kl) == 0)
        out.Add("a UNIQUE index holds a key twice (records " + std::to_string(entries[i - 1].record) + " and " +
                std::to_string(entries[i].record) + ")");
  } else if (treeOk) {
    for (int32_t r = 1; r <= count; ++r)
      if (!has[static_cast<size_t>(r)]) out.Add("record " + std::to_string(r) + " has no entry");
  }
  if (keys && treeOk) {
    // In record order, each record read once.
    std::vector<const Entry*> byRecord(static_cast<size_t>(count) + 1, nullptr);
    for (const Entry& e : entries)
      if (e.record >= 1 && e.record <= count && !byRecord[static_cast<size_t>(e.record)])
        byRecord[static_cast<size_t>(e.record)] = &e;
    for (int32_t r = 1; r <= count; ++r) {
      progress.step(++done);
      const Entry* e = byRecord[static_cast<size_t>(r)];
      if (!e) continue;
      qv::Dbf4RawGo(r);
      if (qv::ErrorCode != 0) {
        out.Add("record " + std::to_string(r) + " cannot be read");
        qv::ErrorCode = 0;
        qv::TakeErrorMessage();
        continue;
      }
      int len = qv::ComputeKey(*icb, wa);
      qv::ErrorCode = 0;
      if (len < 0) {
        out.Add("record " + std::to_string(r) + ": its key cannot be made");
        continue;
      }
      if (icb->charKey && len != kl) {
        out.Add("record " + std::to_string(r) + ": a key of " + std::to_string(len) + " characters, the index has " +
                std::to_string(kl));
        continue;
      }
      if (cmp(icb->builtKey, e->key.data(), kl) != 0) {
        std::string shown = icb->charKey ? qv::TrimRight(std::string(reinterpret_cast<const char*>(e->key.data()), kl))
                                         : qv::FormatDouble(qv::DecodeNumberKey(e->key.data()));
        out.Add("record " + std::to_string(r) + ": the entry's key \"" + ToUtf8(shown) +
                "\" is not the record's key");
      }
    }
  }
  icb->expr = nullptr;  // the guard frees it
  out.End();
}

// ------------------------------------------------------------- commands --

struct CheckArgs {
  std::string table;
};

// Opens the table without opening --index files (check and reindex treat
// them as files).
std::vector<std::string> OpenTableAlone(const std::string& table, bool readOnly) {
  std::vector<std::string> indexes = Options().indexes;
  Options().indexes.clear();
  try {
    OpenTable(table, readOnly);
  } catch (...) {
    Options().indexes = indexes;
    throw;
  }
  Options().indexes = indexes;
  return indexes;
}

void RunCheck(const CheckArgs& a) {
  std::vector<std::string> indexes = OpenTableAlone(a.table, true);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  std::vector<std::string> paths;
  for (const std::string& name : indexes) paths.push_back(qv::ExpandPath(qv::IndexFilePath(FromUtf8(name, "--index"))));

  // Other programs may be changing the indexes: no writer gets in while
  // they are read (a read-only place without a semaphore file just goes on).
  bool reading = false, loggedIn = false;
  if (!paths.empty() && !wa->exclusive) {
    try {
      qv::ReportErrorsOff quiet;
      qv::HandleSemafore(qv::saLogin);
      loggedIn = qv::SemaphoreBlocks[qv::CurrentArea] != nullptr;
      if (loggedIn) {
        qv::SetReadSemaphoreProc(true);
        reading = true;
      }
    } catch (const qv::EQuorvanError&) {
    }
    qv::ErrorCode = 0;
    qv::TakeErrorMessage();
  }

  Problems problems;
  const int32_t records = qv::RecCount();
  Progress progress("check", static_cast<size_t>(records) * paths.size());
  size_t done = 0;
  CheckTable(*wa, problems);
  for (const std::string& p : paths) CheckIndex(*wa, p, problems, progress, done);

  try {
    qv::ReportErrorsOff quiet;
    if (reading) qv::SetReadSemaphoreProc(false);
    if (loggedIn) qv::HandleSemafore(qv::saLogout);
  } catch (const qv::EQuorvanError&) {
  }
  qv::ErrorCode = 0;
  qv::TakeErrorMessage();
  CloseTable();
  if (problems.total() == 0) {
    std::cout << "ok\n";
    return;
  }
  for (const std::string& line : problems.lines()) std::cout << ToUtf8(line) << "\n";
  throw Exit{kNegative};
}

struct ReindexArgs {
  std::string table;
};

void RunReindex(const ReindexArgs& a) {
  if (Options().indexes.empty()) UsageFailure("reindex: name the indexes to rebuild with --index FILE");
  std::vector<std::string> indexes = OpenTableAlone(a.table, false);
  qv::WorkArea* wa = qv::CurrentWorkArea();
  for (const std::string& name : indexes) {
    std::string path = qv::ExpandPath(qv::IndexFilePath(FromUtf8(name, "--index")));
    qv::IndexInfoRecord info;
    qv::IndexInfo(path, &info);
    CheckEngine();
    std::string expression = wa->table.oemText ? qv::platform::OemToAnsi(info.expression) : info.expression;
    if (qv::NormalizeExpression(expression) == qv::KeyMakerMarker()) {
      qv::SetError(223, "Key maker function required, \"" + path + "\" was created using KeyMaker function. [reindex]");
      EngineFailure();
    }
    if (qv::AllTrim(expression).empty()) {
      qv::SetError(222, "Invalid dBASE key expression or corrupted index file " + path + " [reindex]");
      EngineFailure();
    }
    auto bar = std::make_shared<Progress>("reindex", 100);
    auto calls = std::make_shared<size_t>(0);
    qv::SetIndexProgress([bar, calls] { bar->step(++*calls); }, 100);
    qv::MakeIndex(path, qv::KeyMaker(), expression, info.unique, false, false);
    qv::SetIndexProgress(nullptr, 0);
    CheckEngine();
  }
  CloseTable();
}

}  // namespace

void AddIndexRepairCommands(CLI::App& app) {
  static CheckArgs check;
  CLI::App* c = app.add_subcommand(
      "check", "check the table and each --index: header, fields, keys in order, one entry per record, keys of records");
  c->add_option("table", check.table, "the .dbf file")->required();
  Register(c, [] { RunCheck(check); });

  static ReindexArgs reindex;
  CLI::App* r = app.add_subcommand("reindex", "rebuild each --index from its stored key expression");
  r->add_option("table", reindex.table, "the .dbf file")->required();
  Register(r, [] { RunReindex(reindex); });
}

}  // namespace qvdb
