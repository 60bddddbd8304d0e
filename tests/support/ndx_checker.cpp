// An independent reader of .ndx files (see ndx_checker.h).
#include "ndx_checker.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

namespace qvtest {

namespace {

// The file is read in blocks of this size; block 0 is the anchor and every node fills one whole
// block.
constexpr int kBlock = 512;

// Reads a little-endian unsigned 32-bit value; U16 does the same for two bytes.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
int U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Reads a numeric key as the native double stored in its first 8 bytes; a shorter key gives 0.
double AsDouble(const std::string& key) {
  double v = 0;
  if (key.size() >= 8) std::memcpy(&v, key.data(), 8);
  return v;
}

// Character keys keep printable ASCII as it is and show other bytes as \xHH, so a byte such as
// 0x07 appears as \x07 in messages.
std::string Printable(const std::string& key, bool numeric) {
  if (numeric) return std::to_string(AsDouble(key));
  std::string out;
  for (unsigned char c : key) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Walks the tree depth first from the root, checking each node and appending leaf entries to the
// result in the order met, so a correct tree yields entries in key order.
class Walker {
 public:
  Walker(const std::vector<uint8_t>& file, NdxCheckResult& r, const NdxCheckOptions& o)
      : file_(file), r_(r), o_(o), numeric_(r.keyType != 'C') {}

  // Character keys compare as unsigned bytes, with a shorter key that is a prefix of a longer one
  // sorting first; 'N', 'F' and 'D' keys compare as doubles.
  int Compare(const std::string& a, const std::string& b) const {
    if (!numeric_) {
      int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
      if (c != 0) return c < 0 ? -1 : 1;
      return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    double x = AsDouble(a), y = AsDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }

  // Only the first fault is kept; it always answers false so a check can end with return
  // Fail(...).
  bool Fail(const std::string& why) {
    if (r_.error.empty()) r_.error = why;
    return false;
  }

  // Visits a node; `bounds` are the keys of the branch entries above it
  // whose subtrees hold this node; `rightmost` tells whether the node lies
  // on the path of rightmost children from the root.
  bool Visit(uint32_t block, int depth, std::vector<const std::string*>& bounds, bool rightmost,
             uint32_t parent) {
    const std::string where = "block " + std::to_string(block);
    // Block 0 is the anchor and nextFree is one past the last block in use, so a child pointer
    // must lie between them.
    if (block == 0 || block >= r_.nextFree) return Fail(where + ": child outside the file's blocks");
    // The product is taken in 64 bits so that a huge block number cannot wrap around and pass the
    // size check.
    if (static_cast<uint64_t>(block + 1) * kBlock > file_.size()) return Fail(where + ": beyond the end of file");
    if (seen_.size() <= block) seen_.resize(block + 1, 0);
    // The seen_ marks stop a cycle or a node shared by two parents from being walked twice.
    if (seen_[block]) return Fail(where + ": reached twice (cycle or shared node)");
    seen_[block] = 1;
    ++seenCount_;
    // The depth cap bounds the recursion on a damaged file.
    if (depth > 64) return Fail(where + ": tree deeper than 64 levels");
    // A bulk build writes children before their parent, so each child's block number is lower than
    // its parent's; parent 0 marks the root and skips this.
    if (o_.freshBuild && parent != 0 && block >= parent)
      return Fail(where + ": a child written after its parent " + std::to_string(parent));
    ++r_.nodes;
    r_.depth = std::max(r_.depth, depth);
    const uint8_t* node = file_.data() + static_cast<size_t>(block) * kBlock;
    const int count = U16(node);
    if (U16(node + 2) != 0) return Fail(where + ": modified mark set in the file");
    if (count > r_.keysPerNode) return Fail(where + ": " + std::to_string(count) + " keys, more than a node holds");
    const int es = r_.entrySize;
    // A node counts as a leaf when its first child pointer is zero; with no entries this reads the
    // rightmost-child slot.
    const bool leaf = U32(node + 4) == 0;
    // Bytes used are the 4-byte header, the entries and, for a branch, the rightmost child: 25
    // entries of 20 bytes in a branch use 4 + 500 + 4 = 508.
    const int used = 4 + count * es + (leaf ? 0 : 4);
    if (used > kBlock) return Fail(where + ": entries overrun the block");
    if (o_.freshBuild) {
      // Only nodes on the rightmost path may be partly filled after a bulk build.
      if (!rightmost && count != r_.keysPerNode)
        return Fail(where + ": a node off the rightmost path is not full (" + std::to_string(count) + " keys)");
      for (int i = used; i < kBlock; ++i)
        if (node[i] != 0) return Fail(where + ": unused byte " + std::to_string(i) + " is not zero");
      // The bytes from the end of the key up to the entry size, the rounding to a multiple of 4,
      // must be zero.
      for (int e = 0; e < count; ++e)
        for (int i = 8 + r_.keyLength; i < es; ++i)
          if (node[4 + e * es + i] != 0) return Fail(where + ": key padding is not zero");
    }
    if (leaf) {
      // Only the root may be an empty leaf, which is how an empty index looks.
      if (count == 0 && depth != 1) return Fail(where + ": empty leaf below the root");
      for (int e = 0; e < count; ++e) {
        const uint8_t* p = node + 4 + e * es;
        if (U32(p) != 0) return Fail(where + ": leaf entry with a child");
        NdxEntry entry;
        entry.record = U32(p + 4);
        entry.key.assign(reinterpret_cast<const char*>(p + 8), static_cast<size_t>(r_.keyLength));
        if (entry.record == 0) return Fail(where + ": leaf entry with record 0");
        // A branch key bounds the keys of the subtree to its left from above, so every leaf key
        // must be no higher than each bound collected on the way down.
        for (const std::string* b : bounds)
          if (Compare(entry.key, *b) > 0)
            return Fail(where + ": key " + Printable(entry.key, numeric_) + " above its branch key " +
                        Printable(*b, numeric_));
        if (!r_.entries.empty()) {
          const NdxEntry& prev = r_.entries.back();
          int c = Compare(prev.key, entry.key);
          if (c > 0)
            return Fail(where + ": keys out of order: " + Printable(prev.key, numeric_) + " before " +
                        Printable(entry.key, numeric_));
          // With recordOrder, equal keys must list strictly rising record numbers, which also
          // rejects the same record twice under one key.
          if (c == 0 && o_.recordOrder && prev.record >= entry.record)
            return Fail(where + ": equal keys with records " + std::to_string(prev.record) + " before " +
                        std::to_string(entry.record));
        }
        r_.entries.push_back(std::move(entry));
      }
      return true;
    }
    // Branch: count entries and a rightmost child.
    std::vector<std::string> keys(static_cast<size_t>(count));
    for (int e = 0; e < count; ++e) {
      const uint8_t* p = node + 4 + e * es;
      if (U32(p + 4) != 0) return Fail(where + ": branch entry with a record number");
      keys[e].assign(reinterpret_cast<const char*>(p + 8), static_cast<size_t>(r_.keyLength));
      if (e > 0 && Compare(keys[e - 1], keys[e]) > 0) return Fail(where + ": branch keys out of order");
    }
    // The loop runs to count inclusive: at e == count the offset points past the last entry, where
    // the rightmost child is stored.
    for (int e = 0; e <= count; ++e) {
      uint32_t child = U32(node + 4 + e * es);
      if (child == 0) return Fail(where + ": branch with a missing child");
      // The pointer into keys stays valid because keys is not resized while the subtree below is
      // visited.
      if (e < count) bounds.push_back(&keys[e]);
      // A child stays on the rightmost path only when its parent is on it and it is the last
      // child.
      bool ok = Visit(child, depth + 1, bounds, rightmost && e == count, block);
      if (e < count) bounds.pop_back();
      if (!ok) return false;
    }
    return true;
  }

  size_t Seen() const { return seenCount_; }

 private:
  const std::vector<uint8_t>& file_;
  NdxCheckResult& r_;
  const NdxCheckOptions& o_;
  bool numeric_;
  std::vector<uint8_t> seen_;
  size_t seenCount_ = 0;
};

// Reads the anchor fields into the result and checks that they agree with each other; every error
// is prefixed "anchor: ".
bool CheckAnchor(const std::vector<uint8_t>& file, NdxCheckResult& r) {
  auto fail = [&](const std::string& why) {
    r.error = "anchor: " + why;
    return false;
  };
  // Two blocks are the least a file can have: the anchor and one node.
  if (file.size() < 2 * kBlock) return fail("file shorter than 1024 bytes");
  if (file.size() % kBlock != 0) return fail("file size not a multiple of 512");
  const uint8_t* a = file.data();
  r.root = U32(a);
  r.nextFree = U32(a + 4);
  r.keyType = static_cast<char>(a[9]);
  r.keyLength = U16(a + 12);
  r.keysPerNode = U16(a + 14);
  r.keyClass = U16(a + 16);
  r.entrySize = U16(a + 18);
  r.unique = a[23] != 0;
  if (a[8] != 0 || a[10] != 0 || a[11] != 0 || a[20] != 0 || a[21] != 0 || a[22] != 0)
    return fail("reserved bytes not zero");
  if (a[23] > 1) return fail("unique flag not 0 or 1");
  if (r.keyType != 'C' && r.keyType != 'N' && r.keyType != 'F' && r.keyType != 'D')
    return fail(std::string("key type '") + r.keyType + "'");
  if (r.keyLength < 1 || r.keyLength > 100) return fail("key length " + std::to_string(r.keyLength));
  if (r.keyType != 'C' && r.keyLength != 8) return fail("numeric key of length " + std::to_string(r.keyLength));
  if (r.keyClass != (r.keyType == 'C' ? 0 : 1)) return fail("key class does not match the type");
  // An entry is the key rounded up to 4 bytes plus 8 bytes of child and record: key length 10
  // gives 12 + 8 = 20.
  if (r.entrySize != ((r.keyLength + 3) / 4) * 4 + 8) return fail("entry size " + std::to_string(r.entrySize));
  // 504 is the block less the 4-byte header and the 4-byte rightmost child, so 20-byte entries
  // give 25 keys and 16-byte numeric entries give 31.
  if (r.keysPerNode != 504 / r.entrySize) return fail("keys per node " + std::to_string(r.keysPerNode));
  // nextFree must be at least 2, since the anchor and one node are the least a file holds, and it
  // must not point past the file.
  if (r.nextFree < 2 || static_cast<uint64_t>(r.nextFree) * kBlock > file.size())
    return fail("next free block " + std::to_string(r.nextFree) + " for a file of " +
                std::to_string(file.size()) + " bytes");
  if (r.root < 1 || r.root >= r.nextFree) return fail("root " + std::to_string(r.root));
  const uint8_t* text = a + 24;
  // The expression holds at most 100 characters and a NUL, so at most 101 bytes are scanned.
  size_t n = 0;
  while (n < 101 && text[n] != 0) ++n;
  if (n > 100) return fail("expression text not terminated within 101 bytes");
  r.expression.assign(reinterpret_cast<const char*>(text), n);
  // Everything from the expression's terminator up to byte 487 must be zero.
  for (size_t i = 24 + n; i < 488; ++i)
    if (a[i] != 0) return fail("byte " + std::to_string(i) + " after the expression is not zero");
  uint32_t check = U32(a + 488), count = U32(a + 492);
  // The stamp counts as valid when the first word is the bitwise complement of the second: a count
  // of 12 needs 0xFFFFFFF3.
  r.stampValid = check == ~count;
  if (r.stampValid) {
    r.stampCount = static_cast<int32_t>(count);
    size_t m = 0;
    while (m < 13 && a[496 + m] != 0) ++m;
    // The table name may hold up to 12 characters plus a NUL, within bytes 496 to 508.
    if (m > 12) return fail("table name not terminated within 13 bytes");
    r.tableName.assign(reinterpret_cast<const char*>(a + 496), m);
    for (size_t i = 496 + m; i < 512; ++i)
      if (a[i] != 0) return fail("byte " + std::to_string(i) + " after the table name is not zero");
  }
  return true;
}

// Compares the leaf entries with the expected key of every record: each
// entry's key is its record's expected key, no record appears twice, and
// every expected record is there (UNIQUE: its key is there, held by a record
// no higher than it, so the lowest record of each key is the one kept).
bool CheckExpected(NdxCheckResult& r, const NdxCheckOptions& o, const Walker& w) {
  const bool numeric = r.keyType != 'C';
  auto equal = [&](const std::string& a, const std::string& b) {
    return numeric ? AsDouble(a) == AsDouble(b) : a == b;
  };
  // A wrong-sized expected key is reported as a test error before any entry is judged.
  for (size_t i = 0; i < o.expected.size(); ++i)
    if (o.expected[i] && o.expected[i]->size() != static_cast<size_t>(r.keyLength)) {
      r.error = "test error: expected key of record " + std::to_string(i + 1) + " has " +
                std::to_string(o.expected[i]->size()) + " bytes, the index " + std::to_string(r.keyLength);
      return false;
    }
  // The seen flags are indexed by record number, so slot 0 stays unused.
  std::vector<uint8_t> seen(o.expected.size() + 1, 0);
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const NdxEntry& e = r.entries[i];
    // Visit has already rejected record 0, so subtracting one cannot underflow here.
    if (e.record > o.expected.size() || !o.expected[e.record - 1]) {
      r.error = "record " + std::to_string(e.record) + " should not be in the index";
      return false;
    }
    if (seen[e.record]) {
      r.error = "record " + std::to_string(e.record) + " is in the index twice";
      return false;
    }
    seen[e.record] = 1;
    if (!equal(e.key, *o.expected[e.record - 1])) {
      r.error = "record " + std::to_string(e.record) + " has key " + Printable(e.key, numeric) + ", expected " +
                Printable(*o.expected[e.record - 1], numeric);
      return false;
    }
    // Entries are in key order, so any duplicate in a UNIQUE index sits next to its twin.
    if (r.unique && i > 0 && w.Compare(r.entries[i - 1].key, e.key) == 0) {
      r.error = "UNIQUE index holds key " + Printable(e.key, numeric) + " twice";
      return false;
    }
  }
  for (size_t rec = 1; rec <= o.expected.size(); ++rec) {
    if (!o.expected[rec - 1] || seen[rec]) continue;
    const std::string& key = *o.expected[rec - 1];
    if (!r.unique) {
      r.error = "record " + std::to_string(rec) + " is missing from the index";
      return false;
    }
    // Binary search works because Visit has proved the entries are sorted by the same Compare.
    auto it = std::lower_bound(r.entries.begin(), r.entries.end(), key,
                               [&](const NdxEntry& e, const std::string& k) { return w.Compare(e.key, k) < 0; });
    if (it == r.entries.end() || w.Compare(it->key, key) != 0) {
      r.error = "key " + Printable(key, numeric) + " of record " + std::to_string(rec) + " is missing";
      return false;
    }
    // When the entry holding the key belongs to a higher record than this one, the index kept the
    // wrong record for that key.
    if (it->record > rec) {
      r.error = "key " + Printable(key, numeric) + " is held by record " + std::to_string(it->record) +
                ", not by the lower record " + std::to_string(rec);
      return false;
    }
  }
  return true;
}

}  // namespace

NdxCheckResult CheckNdx(const std::string& path, const NdxCheckOptions& options) {
  NdxCheckResult r;
  std::vector<uint8_t> file;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    r.error = "cannot open " + path;
    return r;
  }
  // A 64 KiB buffer on the stack; the whole file is read into memory before any check.
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.insert(file.end(), buf, buf + n);
  std::fclose(f);
  r.fileSize = file.size();
  if (!CheckAnchor(file, r)) return r;
  if (options.freshBuild) {
    // A bulk build writes the root last, so it must be block nextFree - 1.
    if (r.root != r.nextFree - 1) {
      r.error = "anchor: the root of a fresh build is not the last block";
      return r;
    }
    if (file.size() != static_cast<uint64_t>(r.nextFree) * kBlock) {
      r.error = "anchor: next free block does not match the file size";
      return r;
    }
  }
  Walker w(file, r, options);
  std::vector<const std::string*> bounds;
  // The root is visited at depth 1, on the rightmost path, with parent 0 meaning it has none.
  if (!w.Visit(r.root, 1, bounds, true, 0)) return r;
  // Every block except the anchor must be reached; with nextFree 10 and 7 nodes seen, 2 blocks are
  // reported unreached.
  if (options.freshBuild && w.Seen() != r.nextFree - 1) {
    r.error = std::to_string(r.nextFree - 1 - w.Seen()) + " blocks not reached from the root";
    return r;
  }
  // Keys are compared only once the tree is sound, since CheckExpected relies on the entries
  // collected in key order.
  if (options.checkExpected && !CheckExpected(r, options, w)) return r;
  r.ok = true;
  return r;
}

// Copies the native bytes of the double, the form AsDouble reads back.
std::string NumberKey(double v) {
  std::string k(8, '\0');
  std::memcpy(k.data(), &v, 8);
  return k;
}

// Cuts or pads with spaces to the key length: "AB" with length 4 gives "AB  ".
std::string CharKey(const std::string& text, int keyLength) {
  std::string k = text.substr(0, static_cast<size_t>(keyLength));
  k.resize(static_cast<size_t>(keyLength), ' ');
  return k;
}

}  // namespace qvtest
