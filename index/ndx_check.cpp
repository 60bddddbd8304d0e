// Checks of a table file and of its index files (see ndx_check.h).
//
// Everything is read from the engine's side: the table's header and records
// through the open work area, the index files block by block with the
// engine's layout, each record's key with the engine's own key function.
// The indexes are opened only as files, read-only, so that a damaged one is
// described rather than refused.
#include "index/ndx_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/dates.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "expr/parser.h"
#include "index/ndx_file.h"
#include "memo/memo_state.h"

namespace qv {

// Keeps only the base name after the last slash or backslash, so "data/a.ndx" becomes "a.ndx", and
// restarts the per-file count; total_ runs on across every file checked.
void CheckReport::Begin(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  file_ = slash == std::string::npos ? path : path.substr(slash + 1);
  fileCount_ = 0;
}

// Every problem counts toward both the per-file count and the total, but only the first kShown of
// a file get a line of their own.
void CheckReport::Add(const std::string& what) {
  ++fileCount_;
  ++total_;
  if (fileCount_ <= kShown) lines_.push_back(file_ + ": " + what);
}

// When a file had more than kShown problems, one closing line counts the rest: 130 problems give
// 100 lines and then "... and 30 more problems". Each check calls this once after its Begin.
void CheckReport::End() {
  if (fileCount_ > kShown)
    lines_.push_back(file_ + ": ... and " + std::to_string(fileCount_ - kShown) + " more problems");
  fileCount_ = 0;
}

namespace {

// Only the low eight bits are shown, always as two upper-case digits: 13 gives "0x0D", and 300
// gives "0x2C".
std::string Hex(unsigned v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  s += digits[(v >> 4) & 15];
  s += digits[v & 15];
  return s;
}

// Closes the index file on every return path of CheckIndexFile, early or late.
struct IndexFile {
  platform::FileHandle h = platform::InvalidHandle;
  ~IndexFile() {
    if (h != platform::InvalidHandle) platform::CloseFile(h);
  }
};

// Frees the compiled key expression when CheckIndexFile returns; the control block's own pointer
// to it is cleared first, so that only this guard frees it.
struct ExprGuard {
  ExprHandle* h = nullptr;
  ~ExprGuard() {
    if (h) FreeExpr(h);
  }
};

}  // namespace

// ---------------------------------------------------------------- table --

void CheckTableFile(WorkArea& wa, CheckReport& out) {
  // The table's header length, record length and field count are taken from the open work area,
  // and the bytes on disk are compared against them.
  DbfControlBlock& t = wa.table;
  out.Begin(t.fileName);
  uint64_t size = 0;
  // Every later test compares against the file's size, so a size that cannot be had ends this
  // check.
  if (platform::FileSize(t.file, size) != 0) {
    out.Add("cannot measure the file");
    out.End();
    return;
  }
  // The header is read at the length the table was opened with, so the descriptor scan below never
  // goes past that length.
  std::vector<uint8_t> header(t.headerLength);
  size_t got = 0;
  if (platform::ReadAt(t.file, 0, header.data(), header.size(), got) != 0 || got < header.size()) {
    out.Add("the header is cut short");
    out.End();
    return;
  }
  // A dBASE II header keeps a 16-bit record count at offset 1; the other layouts keep a 32-bit
  // count at offset 4.
  const int64_t count = t.dBase2 ? GetLe16(header.data() + 1) : static_cast<int64_t>(GetLe32(header.data() + 4));

  if (!t.dBase2) {
    // Field descriptors: 32 bytes each from offset 32, then 0x0D.
    size_t at = 32;
    // Starts at 1 for the deletion-mark byte at the front of each record: fields of widths 10 and
    // 8 add up to 19.
    uint32_t length = 1;
    int n = 0;
    bool terminated = false;
    // Stops at the 0x0D mark, at the header's end, or at a descriptor that does not fit whole;
    // only the first of these counts as an end mark.
    while (at + 1 <= header.size()) {
      if (header[at] == 0x0D) {
        terminated = true;
        break;
      }
      if (at + 32 > header.size()) break;
      const uint8_t* d = header.data() + at;
      ++n;
      std::string name;
      // A name is up to 11 bytes and ends at its first zero byte.
      for (int i = 0; i < 11 && d[i] != 0; ++i) name += static_cast<char>(d[i]);
      const std::string which = "field " + std::to_string(n) + " (" + name + ")";
      const char type = static_cast<char>(d[11]);
      // Each descriptor's width is at byte 16 and its decimal count at byte 17.
      const int len = d[16], dec = d[17];
      if (name.empty()) out.Add(which + ": no name");
      // Only the first out-of-range byte of a name is reported.
      for (char c : name)
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) {
          out.Add(which + ": a name byte " + Hex(static_cast<uint8_t>(c)));
          break;
        }
      if (!ValidFieldType(type)) out.Add(which + ": type byte " + Hex(static_cast<uint8_t>(type)));
      if (len == 0) out.Add(which + ": length 0");
      if (type == 'D' && len != 8) out.Add(which + ": a date of length " + std::to_string(len));
      if (type == 'L' && len != 1) out.Add(which + ": a logical of length " + std::to_string(len));
      if (type == 'M' && len != 10) out.Add(which + ": a memo of length " + std::to_string(len));
      // A numeric field of width 5 with 5 decimals is reported; a field with 0 decimals never is.
      if ((type == 'N' || type == 'F') && dec > 0 && dec >= len)
        out.Add(which + ": " + std::to_string(dec) + " decimals in a width of " + std::to_string(len));
      length += len;
      at += 32;
    }
    if (!terminated) out.Add("the field descriptors have no end mark (0x0D)");
    // The counted descriptors and their summed widths must match what the table was opened with;
    // otherwise records are read at the wrong offsets.
    if (n != t.fieldCount) out.Add(std::to_string(n) + " field descriptors, the table opened with " +
                                   std::to_string(t.fieldCount));
    if (length != t.recordLength)
      out.Add("record length " + std::to_string(t.recordLength) + ", the fields add up to " + std::to_string(length));
  }

  // Header against the file's size and the end byte.
  const uint64_t data = t.headerLength;
  const uint64_t rl = t.recordLength;
  // Whole records the file can hold after the header: a size of 1000, a header of 98 and records
  // of 50 give 902 / 50 = 18.
  const uint64_t records = size >= data && rl > 0 ? (size - data) / rl : 0;
  // The offset where the header's record count says the data ends and the end byte belongs.
  const uint64_t end = data + static_cast<uint64_t>(count) * rl;
  // Exactly one case is reported: the file ends inside the header, ends before the counted
  // records, has no byte after them, or has one or more.
  if (size < data) {
    out.Add("the file ends inside the header");
  } else if (size < end) {
    out.Add("the header says " + std::to_string(count) + " records, the file holds " + std::to_string(records));
  } else if (size == end) {
    out.Add("no end byte after the last record");
  } else {
    uint8_t b = 0;
    platform::ReadAt(t.file, end, &b, 1, got);
    // When the file holds more whole records than the header counts, the count mismatch is
    // reported instead of the end byte.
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
    // Only each record's first byte is read; a failed read stops the scan.
    if (platform::ReadAt(t.file, data + static_cast<uint64_t>(r - 1) * rl, buf.data(), 1, got) != 0 || got < 1)
      break;
    // A blank marks a live record and an asterisk a deleted one; any other byte is reported.
    if (buf[0] != ' ' && buf[0] != '*')
      out.Add("record " + std::to_string(r) + ": deletion mark " + Hex(static_cast<uint8_t>(buf[0])));
  }
  out.End();
}

// ---------------------------------------------------------------- index --

void CheckIndexFile(WorkArea& wa, const std::string& path, CheckReport& out, const std::function<void()>& step) {
  out.Begin(path);
  IndexFile file;
  // Opened as a plain read-only file, not through the index machinery, so a damaged anchor is
  // still described here.
  int rc = platform::OpenFile(path, OpenReadOnly, file.h);
  if (rc != 0) {
    // The handle is reset so that the IndexFile destructor does not close whatever the failed open
    // left in it.
    file.h = platform::InvalidHandle;
    out.Add("cannot open: " + CodeText(static_cast<uint16_t>(rc)));
    out.End();
    return;
  }
  uint64_t size = 0;
  platform::FileSize(file.h, size);
  // Files shorter than NdxMinFileSize cannot hold an anchor and a node, so nothing else is
  // checked.
  if (size < NdxMinFileSize) {
    out.Add("shorter than an anchor and one node (" + std::to_string(size) + " bytes)");
    out.End();
    return;
  }
  // A trailing partial block is reported, but the check goes on with the whole blocks only.
  if (size % NdxBlockSize != 0) out.Add("the size " + std::to_string(size) + " is not a whole number of blocks");
  const int64_t blocks = static_cast<int64_t>(size / NdxBlockSize);
  // The whole file is read into memory at once; block(b) then points at block b's image in that
  // copy.
  std::vector<uint8_t> image(static_cast<size_t>(blocks) * NdxBlockSize);
  size_t got = 0;
  if (platform::ReadAt(file.h, 0, image.data(), image.size(), got) != 0 || got < image.size()) {
    out.Add("cannot be read");
    out.End();
    return;
  }
  auto block = [&](int64_t b) { return image.data() + b * NdxBlockSize; };

  // The anchor.
  NdxAnchor a;
  DecodeAnchor(image.data(), a);
  // Any anchor fault stops the check before the tree, because the walk depends on the anchor's key
  // length, entry size and block numbers.
  bool shapeOk = true;
  auto bad = [&](const std::string& what) {
    out.Add("anchor: " + what);
    shapeOk = false;
  };
  if (a.keyType != 'C' && a.keyType != 'N' && a.keyType != 'F' && a.keyType != 'D')
    bad("key type byte " + Hex(static_cast<uint8_t>(a.keyType)));
  // Keys of types other than C are always 8 bytes long.
  if (a.keyLength < 1 || a.keyLength > NdxMaxKeyLength) bad("key length " + std::to_string(a.keyLength));
  else if (a.keyType != 'C' && a.keyLength != 8) bad("a numeric key of length " + std::to_string(a.keyLength));
  if (a.keyClass != KeyClassFor(a.keyType)) bad("key class " + std::to_string(a.keyClass));
  if (a.entrySize != EntrySizeFor(a.keyLength)) bad("entry size " + std::to_string(a.entrySize));
  if (a.keysPerNode < 2 || a.keysPerNode > KeysPerNodeFor(a.entrySize))
    bad(std::to_string(a.keysPerNode) + " keys per node");
  // Block 0 is the anchor, so the next free block is at least 2, and at most the file's block
  // count.
  if (a.nextFree < 2 || a.nextFree > blocks)
    bad("next free block " + std::to_string(a.nextFree) + " in a file of " + std::to_string(blocks) + " blocks");
  // The root must be a block inside the file other than the anchor.
  if (a.root < 1 || a.root >= blocks) bad("root block " + std::to_string(a.root));
  if (!shapeOk) {
    out.End();
    return;
  }
  const int kl = a.keyLength, es = a.entrySize;
  // Chosen by key type, and used for every key comparison that follows.
  const KeyCompare cmp = CompareFor(a.keyType);
  const uint8_t* text = image.data() + AnchorExpr;
  // The scan stops after 101 bytes; a text longer than NdxMaxExprLength is reported as having no
  // end.
  std::string exprText(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), 101));
  if (exprText.size() > NdxMaxExprLength) out.Add("anchor: the key expression has no end");

  // The key function, as an open index has it.
  std::unique_ptr<IndexControlBlock> icb = NewControlBlock();
  ExprGuard expr;
  bool keys = false;
  // The stored text is in the table's code page; it is turned into ANSI before it is compared or
  // compiled.
  std::string ansiText = TextPage(wa.table).ToAnsi(exprText);
  // An index built with a program's own key function matches the marker; keys then stays false and
  // only the tree and the record numbers are checked.
  if (NormalizeExpression(ansiText) == KeyMakerMarker()) {
    // Built with a program's own key function: the keys cannot be made here.
  } else if (ansiText.empty()) {
    out.Add("anchor: no key expression");
  } else {
    {
      // Error reporting is off only while the expression compiles; the code and message are
      // cleared afterwards so that a failed compile leaves no error behind.
      ReportErrorsOff quiet;
      expr.h = AssignExpr(ansiText);
    }
    ClearErrorCode();
    TakeErrorMessage();
    if (!expr.h) {
      out.Add("the key expression " + ansiText + " does not compile for this table");
    } else {
      // An F result counts as N when its key class is compared with the anchor's.
      char type = expr.h->type == 'F' ? 'N' : expr.h->type;
      if (type != 'C' && type != 'N' && type != 'D') {
        out.Add("the key expression " + ansiText + " is of type " + std::string(1, type));
      } else if (KeyClassFor(type) != a.keyClass) {
        out.Add("the key expression " + ansiText + " is of type " + std::string(1, type) + ", the keys of type " +
                std::string(1, a.keyType));
      } else {
        // The anchor and the compiled expression are attached so that ComputeKey evaluates the
        // expression; charKey selects character handling of the result.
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
  // One flag per block, so that a block reached a second time, through a loop or a shared child,
  // is caught.
  std::vector<uint8_t> seen(static_cast<size_t>(blocks), 0);
  // One pending node: its depth, and the branch keys on its path from the root, none of which a
  // key below may exceed.
  struct Visit {
    int32_t block;
    int depth;
    std::vector<const uint8_t*> bounds;
  };
  // A depth-first walk with an explicit stack, starting at the root at depth 1.
  std::vector<Visit> stack{{a.root, 1, {}}};
  // The previous leaf key met; because leaves come off in key order, each key must not be lower
  // than this one.
  const uint8_t* lastKey = nullptr;
  // Set false on the first fault that makes the walk unreliable; the walk then stops, and the
  // checks that need every entry are skipped.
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
    if (v.depth > NdxMaxDepth) {
      out.Add(where + ": deeper than " + std::to_string(NdxMaxDepth) + " levels");
      treeOk = false;
      break;
    }
    const uint8_t* node = block(v.block);
    const int count = NodeKeyCount(node);
    // A modified mark stored in the file is reported, but the walk goes on.
    if (NodeModified(node)) out.Add(where + ": modified mark set in the file");
    if (count > a.keysPerNode) {
      out.Add(where + ": " + std::to_string(count) + " keys, more than a node holds");
      treeOk = false;
      break;
    }
    if (NodeIsLeaf(node)) {
      // Only the root may be an empty leaf.
      if (count == 0 && v.depth > 1) out.Add(where + ": an empty leaf below the root");
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = NodeEntry(node, i, es);
        const uint8_t* key = EntryKeyOf(e);
        int32_t record = EntryRecordOf(e);
        // Every leaf entry must name a record of 1 or more.
        if (record < 1) out.Add(where + ": entry " + std::to_string(i + 1) + " with record " + std::to_string(record));
        if (lastKey && cmp(lastKey, key, kl) > 0) out.Add(where + ": keys out of order");
        // Only the first branch key that a key exceeds is reported.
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
    // A branch node with count keys has count + 1 children; its keys are checked for order among
    // themselves.
    for (int i = 1; i < count; ++i)
      if (cmp(EntryKeyOf(NodeEntry(node, i - 1, es)), EntryKeyOf(NodeEntry(node, i, es)), kl) > 0) {
        out.Add(where + ": branch keys out of order");
        break;
      }
    // Children pushed right to left, so that leaves come off in key order.
    for (int i = count; i >= 0; --i) {
      // Child i below key i inherits the parent's bounds and adds that key; the last child, i ==
      // count, inherits the bounds alone.
      Visit child{NodeChildAt(node, i, es), v.depth + 1, v.bounds};
      if (i < count) {
        // Branch entries must carry record number 0.
        if (EntryRecordOf(NodeEntry(node, i, es)) != 0)
          out.Add(where + ": branch entry " + std::to_string(i + 1) + " with a record number");
        child.bounds.push_back(EntryKeyOf(NodeEntry(node, i, es)));
      }
      stack.push_back(std::move(child));
    }
  }

  // One entry per record, each with its record's key.
  const int32_t count = RecCount();
  // One counter per record number from 1 to count; position 0 is unused.
  std::vector<uint8_t> has(static_cast<size_t>(count) + 1, 0);
  size_t beyond = 0;
  for (const Entry& e : entries) {
    // Record numbers below 1 were already reported during the walk.
    if (e.record < 1) continue;
    if (e.record > count) {
      // All records beyond the table are counted, but only the first 10 are reported.
      if (++beyond <= 10) out.Add("record " + std::to_string(e.record) + " is not in the table");
      continue;
    }
    // Reported once, when a second entry appears; any third entry for the same record adds no
    // line.
    if (has[static_cast<size_t>(e.record)]++ == 1) out.Add("record " + std::to_string(e.record) + " has two entries");
  }
  // Entries are in key order, so equal keys are adjacent. Missing records are reported only for
  // indexes that are not UNIQUE, and only when the tree was walked whole.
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
      // Called for every record number from 1 to count, including records that have no entry.
      if (step) step();
      const Entry* e = byRecord[static_cast<size_t>(r)];
      if (!e) continue;
      // Makes record r current so that the key function reads its fields; the work area is left
      // positioned on the last record read.
      Dbf4RawGo(r);
      if (ErrorCode != 0) {
        out.Add("record " + std::to_string(r) + " cannot be read");
        ClearErrorCode();
        TakeErrorMessage();
        continue;
      }
      // Builds the key into icb->builtKey; a negative length means the key could not be made.
      int len = ComputeKey(*icb, wa);
      ClearErrorCode();
      if (len < 0) {
        out.Add("record " + std::to_string(r) + ": its key cannot be made");
        continue;
      }
      // A character key must be exactly as long as the index's key length.
      if (icb->charKey && len != kl) {
        out.Add("record " + std::to_string(r) + ": a key of " + std::to_string(len) + " characters, the index has " +
                std::to_string(kl));
        continue;
      }
      if (cmp(icb->builtKey, e->key.data(), kl) != 0) {
        // A character key is stored in the table's code page.
        std::string shown =
            icb->charKey ? TextPage(wa.table).ToAnsi(TrimRight(std::string(reinterpret_cast<const char*>(e->key.data()), kl)))
                         : FormatDouble(DecodeNumberKey(e->key.data()));
        out.Add("record " + std::to_string(r) + ": the entry's key \"" + shown +
                "\" is not the record's key");
      }
    }
  }
  // Cleared before the control block is destroyed, so that only ExprGuard frees the expression.
  icb->expr = nullptr;  // the guard frees it
  out.End();
}

void CheckMemoReferences(WorkArea& wa, CheckReport& out) {
  DbfControlBlock& t = wa.table;
  // A table without memo fields gets no lines at all, not even a Begin.
  if (!t.hasMemo) return;
  out.Begin(t.fileName);
  // The memo file is found by the work area's number; a number outside 1..WorkAreaSlots counts as
  // no memo file open.
  const MemoFileRecord* mf = wa.number >= 1 && wa.number <= WorkAreaSlots ? &MemoFiles[wa.number] : nullptr;
  if (!mf || !mf->isOpen()) {
    out.Add("the memo file is not open");
    out.End();
    return;
  }
  uint8_t hdr[4] = {};
  size_t got = 0;
  uint64_t size = 0;
  if (platform::ReadAt(mf->file, 0, hdr, 4, got) != 0 || got < 4 || platform::FileSize(mf->file, size) != 0) {
    out.Add("the memo file's header cannot be read");
    out.End();
    return;
  }
  // The first four bytes of the memo file hold, little-endian, its next free block.
  const uint64_t nextFree = GetLe32(hdr);
  uint64_t fileSize = 0;
  platform::FileSize(t.file, fileSize);
  // Whole records in the file, capped by the header's count: a size of 1098 with a header of 98
  // and records of 100 gives 10.
  const int64_t whole = fileSize > t.headerLength ? static_cast<int64_t>((fileSize - t.headerLength) / t.recordLength) : 0;
  const int64_t count = std::min<int64_t>(whole, t.recordCount);
  std::vector<char> rec(t.recordLength);
  for (int64_t r = 1; r <= count; ++r) {
    if (platform::ReadAt(t.file, RecordOffset(t, static_cast<int32_t>(r)), rec.data(), rec.size(), got) != 0 ||
        got < rec.size())
      break;
    for (const FieldDescriptor& f : t.fields) {
      if (f.type != 'M') continue;
      // A blank memo field holds no reference.
      std::string text = AllTrim(std::string(rec.data() + f.offset, f.length));
      if (text.empty()) continue;
      int64_t ref = 0;
      bool digits = true;
      // A '-' is skipped only while nothing but zeros has been read; digits build the number,
      // which stops growing once it passes 0x7FFFFFFF. "  12" gives 12, and "1a" is not a number.
      for (char c : text) {
        if (c == '-' && ref == 0) continue;
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        ref = ref * 10 + (c - '0');
        if (ref > 0x7FFFFFFF) break;
      }
      const std::string where = "record " + std::to_string(r) + " field " + f.name + ": ";
      if (!digits) {
        out.Add(where + "memo reference \"" + text + "\" is not a number");
        continue;
      }
      // A reference of 0 means no memo.
      if (ref == 0) continue;
      // A dBASE III file grows at its next free block; in a dBASE IV file
      // that is the head of the chain of free runs, and memos reach up to
      // the file's end.
      const uint64_t at = static_cast<uint64_t>(ref) * mf->blockSize;
      // For the dBASE IV kind the limit is the file's size in blocks, rounded up: 1100 bytes in
      // 512-byte blocks give 3.
      const uint64_t end = mf->kind == mkDbase4 ? (size + mf->blockSize - 1) / mf->blockSize : nextFree;
      if (static_cast<uint64_t>(ref) >= end || at >= size) {
        out.Add(where + "memo reference " + std::to_string(ref) + " beyond the memo file's end (block " +
                std::to_string(end) + ")");
        continue;
      }
      // A dBASE IV memo must start with the four bytes tested here; any other start is reported.
      if (mf->kind == mkDbase4) {
        uint8_t head[4] = {};
        if (platform::ReadAt(mf->file, at, head, 4, got) != 0 || got < 4 || head[0] != 0xFF || head[1] != 0xFF ||
            head[2] != 8 || head[3] != 0)
          out.Add(where + "memo reference " + std::to_string(ref) + " is not the start of a memo");
      }
    }
  }
  out.End();
}

namespace {

// A number as dBASE stores it: blanks, an optional sign, digits with at
// most one decimal point (at least one digit), blanks.
bool NumberText(const std::string& text) {
  // The text is already trimmed, so no blanks are accepted here. "-12.5" passes; ".", "+" and
  // "1.2.3" fail.
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

void CheckFieldData(WorkArea& wa, CheckReport& out) {
  DbfControlBlock& t = wa.table;
  out.Begin(t.fileName);
  uint64_t fileSize = 0;
  platform::FileSize(t.file, fileSize);
  // The same record count as in CheckMemoReferences: whole records, capped by the header's count.
  const int64_t whole = fileSize > t.headerLength ? static_cast<int64_t>((fileSize - t.headerLength) / t.recordLength) : 0;
  const int64_t count = std::min<int64_t>(whole, t.recordCount);
  std::vector<char> rec(t.recordLength);
  size_t got = 0;
  for (int64_t r = 1; r <= count; ++r) {
    // The first record that cannot be read is reported, and the scan ends there.
    if (platform::ReadAt(t.file, RecordOffset(t, static_cast<int32_t>(r)), rec.data(), rec.size(), got) != 0 ||
        got < rec.size()) {
      out.Add("record " + std::to_string(r) + " cannot be read");
      break;
    }
    for (const FieldDescriptor& f : t.fields) {
      const std::string raw(rec.data() + f.offset, f.length);
      const std::string text = AllTrim(raw);
      // Blank fields of any type hold no value and are never reported.
      if (text.empty()) continue;  // blank: no value
      const std::string where = "record " + std::to_string(r) + " field " + f.name + ": ";
      switch (f.type) {
        case 'D': {
          // A date must be exactly eight digits that StoredToDayNumber turns into a non-zero day
          // number.
          const bool digits = text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos;
          if (!digits || StoredToDayNumber(text) == 0) out.Add(where + "\"" + TextPage(t).ToAnsi(raw) + "\" is not a date");
          break;
        }
        case 'N':
        case 'F':
          // A field of asterisks only, written when a value was too wide, passes: "****" passes
          // and "12a" fails.
          if (text.find_first_not_of('*') != std::string::npos && !NumberText(text))
            out.Add(where + "\"" + TextPage(t).ToAnsi(text) + "\" is not a number");
          break;
        case 'L':
          // The untrimmed text is tested, so it must be exactly one byte wide and that byte one of
          // those listed.
          if (raw.size() != 1 || std::string("TtFfYyNn?").find(raw[0]) == std::string::npos)
            out.Add(where + "\"" + TextPage(t).ToAnsi(raw) + "\" is not a logical value");
          break;
        default: break;
      }
    }
  }
  out.End();
}

}  // namespace qv
