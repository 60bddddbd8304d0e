// The external sort of an index build: (key, record number) items sorted
// in memory up to a budget, sorted runs spilled to one temporary file, and a
// k-way merge of the runs that hands the items on in order. Equal keys stay
// in record-number order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/state.h"

namespace qv::ndxsort {

// Bytes of nodes or items written at once. Larger writes let the kernel
// keep the file in large pages, which makes every later 512-byte node write
// into it dearer.
constexpr size_t kWriteChunk = size_t{64} << 10;
constexpr size_t kMergeBudgetMin = size_t{64} << 10;  // least input buffer of a run

// A failure inside the build: code and message, reported once at the end.
struct BuildError {
  uint16_t code = 0;
  std::string message;
  bool reported = false;  // already reported by the routine that failed
};

// ---------------------------------------------------------- key order --
// Items are (key, record number), ordered by key with the index's compare
// function and then by record number. Character keys compare as unsigned
// bytes; numeric keys as doubles, which the sort handles as 64-bit integers
// of the same order (-0 folded onto +0 so that the two compare equal).
inline uint64_t NumberOrderBits(const uint8_t* key) {
  double d;
  std::memcpy(&d, key, 8);
  if (d == 0) d = 0;  // -0 == +0
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return (u >> 63) ? ~u : (u | (uint64_t{1} << 63));
}

// Eight key bytes from an offset as a big-endian number (zero past the key).
inline uint64_t CharChunk(const uint8_t* key, int off, int keyLen) {
  uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int n = keyLen - off;
  if (n >= 8) {
    std::memcpy(b, key + off, 8);
  } else if (n > 0) {
    std::memcpy(b, key + off, static_cast<size_t>(n));
  }
  uint64_t v;
  std::memcpy(&v, b, 8);
  return __builtin_bswap64(v);
}

struct KeyOrder {
  int keyLen = 0;
  bool numeric = false;
  // <0, 0, >0 by key alone.
  int CompareKey(const uint8_t* a, const uint8_t* b) const {
    if (!numeric) return std::memcmp(a, b, static_cast<size_t>(keyLen));
    uint64_t x = NumberOrderBits(a), y = NumberOrderBits(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  bool Less(const uint8_t* ka, uint32_t ra, const uint8_t* kb, uint32_t rb) const {
    int c = CompareKey(ka, kb);
    return c < 0 || (c == 0 && ra < rb);
  }
};

// ---------------------------------------------------------- the sorter --
// Holds up to `capacity` items of the current run and sorts them. The sort
// works on 16-byte entries (eight key bytes as a number, item position):
// character keys are sorted on their first eight bytes, then every group of
// equal entries on the next eight, and so on, so that nearly all the work
// touches only the entries. Positions are in record order and every sort
// step is stable, so equal keys stay in record order.
class RunSorter {
 public:
  RunSorter(const KeyOrder& order, size_t capacity) : order_(order), capacity_(capacity) {}

  // Room for n items (more are taken as they come, up to the capacity).
  void Reserve(size_t n) { Grow(std::min(std::max<size_t>(n, 1), capacity_)); }
  bool Full() const { return count_ >= capacity_; }
  size_t Count() const { return count_; }
  // The key bytes of the next item.
  uint8_t* Add(uint32_t rec) {
    if (count_ == room_) Grow(std::min(capacity_, std::max<size_t>(room_ * 2, 1024)));
    recs_[count_] = rec;
    return keys_.get() + count_++ * static_cast<size_t>(order_.keyLen);
  }
  void Sort() {
    const size_t n = count_;
    ents_.resize(n);
    if (n == 0) return;
    if (order_.numeric) {
      for (size_t i = 0; i < n; ++i) ents_[i] = {NumberOrderBits(Key(i)), static_cast<uint32_t>(i), 0};
      SortEntries(ents_.data(), ents_.data() + n);
      return;
    }
    for (size_t i = 0; i < n; ++i) ents_[i] = {CharChunk(Key(i), 0, order_.keyLen), static_cast<uint32_t>(i), 0};
    SortChars(ents_.data(), ents_.data() + n, 0);
  }
  // The i-th item in sorted order.
  const uint8_t* SortedKey(size_t i) const { return Key(ents_[i].pos); }
  // Asks the cache for the i-th item ahead of its use (the items are read
  // in sorted order, which is scattered in memory).
  void Prefetch(size_t i) const {
    if (i >= ents_.size()) return;
    const uint8_t* k = Key(ents_[i].pos);
    __builtin_prefetch(k);
    __builtin_prefetch(k + order_.keyLen - 1);
    __builtin_prefetch(&recs_[ents_[i].pos]);
  }
  uint32_t SortedRec(size_t i) const { return recs_[ents_[i].pos]; }
  void Clear() {
    count_ = 0;
    ents_.clear();
  }
  void Release() {
    keys_.reset();
    recs_.reset();
    room_ = count_ = 0;
    std::vector<Entry>().swap(ents_);
    std::vector<Entry>().swap(scratch_);
  }

 private:
  struct Entry {
    uint64_t k;
    uint32_t pos;
    uint32_t spare;
  };
  static constexpr ptrdiff_t kAhead = 16;    // entries prefetched ahead
  static constexpr size_t kRadixMin = 4096;   // smaller groups go to std::sort
  static constexpr int kDigitBits = 11;
  static constexpr size_t kBuckets = size_t{1} << kDigitBits;

  void Grow(size_t room) {
    if (room <= room_) return;
    const size_t kl = static_cast<size_t>(order_.keyLen);
    std::unique_ptr<uint8_t[]> keys(new uint8_t[room * kl]);
    std::unique_ptr<uint32_t[]> recs(new uint32_t[room]);
    if (count_) {
      std::memcpy(keys.get(), keys_.get(), count_ * kl);
      std::memcpy(recs.get(), recs_.get(), count_ * sizeof(uint32_t));
    }
    keys_ = std::move(keys);
    recs_ = std::move(recs);
    room_ = room;
  }
  const uint8_t* Key(size_t pos) const { return keys_.get() + pos * static_cast<size_t>(order_.keyLen); }

  // Sorts entries that are in position order among equal k by (k, pos).
  void SortEntries(Entry* b, Entry* e) {
    const size_t n = static_cast<size_t>(e - b);
    if (n < 2) return;
    auto less = [](const Entry& x, const Entry& y) { return x.k < y.k || (x.k == y.k && x.pos < y.pos); };
    if (std::is_sorted(b, e, less)) return;
    if (n < kRadixMin) {
      std::sort(b, e, less);
      return;
    }
    RadixSort(b, n);
  }

  // A stable least-significant-digit radix sort on k; digits on which all
  // entries agree are skipped.
  void RadixSort(Entry* b, size_t n) {
    constexpr int passes = (64 + kDigitBits - 1) / kDigitBits;
    std::vector<uint32_t> counts(passes * kBuckets, 0);
    for (size_t i = 0; i < n; ++i) {
      uint64_t k = b[i].k;
      for (int p = 0; p < passes; ++p) ++counts[p * kBuckets + ((k >> (p * kDigitBits)) & (kBuckets - 1))];
    }
    if (scratch_.size() < n) scratch_.resize(n);
    Entry* from = b;
    Entry* to = scratch_.data();
    for (int p = 0; p < passes; ++p) {
      uint32_t* c = counts.data() + p * kBuckets;
      const int shift = p * kDigitBits;
      if (c[(from[0].k >> shift) & (kBuckets - 1)] == n) continue;  // one digit value only
      uint32_t sum = 0;
      for (size_t d = 0; d < kBuckets; ++d) {
        uint32_t t = c[d];
        c[d] = sum;
        sum += t;
      }
      for (size_t i = 0; i < n; ++i) to[c[(from[i].k >> shift) & (kBuckets - 1)]++] = from[i];
      std::swap(from, to);
    }
    if (from != b) std::memcpy(static_cast<void*>(b), from, n * sizeof(Entry));
  }

  void SortChars(Entry* b, Entry* e, int off) {
    SortEntries(b, e);
    if (off + 8 >= order_.keyLen) return;
    const int next = off + 8;
    for (Entry* p = b; p < e;) {
      Entry* q = p + 1;
      while (q < e && q->k == p->k) ++q;
      if (q - p > 1) {
        for (Entry* r = p; r < q; ++r) {
          if (r + kAhead < q) __builtin_prefetch(Key(r[kAhead].pos) + next);
          r->k = CharChunk(Key(r->pos), next, order_.keyLen);
        }
        SortChars(p, q, next);
      }
      p = q;
    }
  }

  const KeyOrder& order_;
  size_t capacity_;
  size_t room_ = 0;
  size_t count_ = 0;
  std::unique_ptr<uint8_t[]> keys_;
  std::unique_ptr<uint32_t[]> recs_;
  std::vector<Entry> ents_;
  std::vector<Entry> scratch_;
};

// ------------------------------------------------------------ the runs --
// The temporary file of sorted runs; each item is stored as its key bytes
// followed by the record number (4 bytes).
class RunFile {
 public:
  struct Run {
    uint64_t offset = 0;
    uint64_t count = 0;
  };

  ~RunFile() { Discard(); }

  bool Open(BuildError& err) {
    path_ = UniqueFilename();
    if (path_.empty()) {
      err.code = ErrorCode ? ErrorCode : 5;
      err.message = "Error requesting unique file name [UniqueFilename]";
      return false;
    }
    int rc = platform::OpenFile(path_, OpenExclusiveReadWrite, file_);
    if (rc != 0) {
      err.code = static_cast<uint16_t>(rc);
      err.message = "File not open" + path_ + " [MakeIndex]";
      return false;
    }
    return true;
  }
  bool IsOpen() const { return file_ != platform::InvalidHandle; }

  // Writes the sorter's items in sorted order as the next run.
  bool WriteRun(const RunSorter& sorter, int keyLen, BuildError& err) {
    const size_t item = static_cast<size_t>(keyLen) + 4;
    Run run;
    run.offset = end_;
    run.count = sorter.Count();
    buffer_.resize(std::max(item, kWriteChunk / item * item));
    size_t fill = 0;
    for (size_t i = 0; i < run.count; ++i) {
      if (fill + item > buffer_.size()) {
        if (!Write(fill, err)) return false;
        fill = 0;
      }
      std::memcpy(buffer_.data() + fill, sorter.SortedKey(i), static_cast<size_t>(keyLen));
      PutLe32(buffer_.data() + fill + keyLen, sorter.SortedRec(i));
      fill += item;
    }
    if (fill > 0 && !Write(fill, err)) return false;
    runs_.push_back(run);
    return true;
  }
  bool Read(uint64_t offset, uint8_t* into, size_t n, BuildError& err) {
    size_t got = 0;
    int rc = platform::ReadAt(file_, offset, into, n, got);
    if (rc == 0 && got < n) rc = 100;
    if (rc != 0) {
      err.code = static_cast<uint16_t>(rc);
      err.message = " [MakeIndex]";
      return false;
    }
    return true;
  }
  const std::vector<Run>& Runs() const { return runs_; }
  void Discard() {
    if (file_ != platform::InvalidHandle) platform::CloseFile(file_);
    if (!path_.empty()) platform::DeleteFile(path_);
    path_.clear();
    std::vector<uint8_t>().swap(buffer_);
  }

 private:
  bool Write(size_t n, BuildError& err) {
    size_t done = 0;
    int rc = platform::WriteAt(file_, end_, buffer_.data(), n, done);
    if (rc == 0 && done < n) rc = 101;
    if (rc != 0) {
      err.code = static_cast<uint16_t>(rc);
      err.message = " [MakeIndex]";
      return false;
    }
    end_ += n;
    return true;
  }

  std::string path_;
  platform::FileHandle file_ = platform::InvalidHandle;
  uint64_t end_ = 0;
  std::vector<Run> runs_;
  std::vector<uint8_t> buffer_;
};

// ------------------------------------------------------------ the merge --
// One input of the merge: a run in the temporary file read through its own
// buffer, or the last run still in memory.
struct MergeInput {
  // File run.
  uint64_t nextOffset = 0;
  uint64_t leftInFile = 0;   // items not yet read into the buffer
  std::vector<uint8_t> buffer;
  size_t inBuffer = 0;
  size_t at = 0;
  // Memory run.
  const RunSorter* memory = nullptr;
  size_t memoryCount = 0;
  // The current item.
  const uint8_t* key = nullptr;
  uint32_t rec = 0;
};

class Merger {
 public:
  Merger(RunFile& runs, const RunSorter* last, const KeyOrder& order, size_t budget)
      : runs_(runs), last_(last), order_(order), budget_(budget) {}

  // Feeds every item in order to `put` (key, record, error), which answers
  // false to stop (with the error set).
  template <class Put>
  bool Run(Put&& put, BuildError& err) {
    const size_t item = static_cast<size_t>(order_.keyLen) + 4;
    size_t fileRuns = runs_.Runs().size();
    size_t perRun = std::max(kMergeBudgetMin, budget_ / std::max<size_t>(fileRuns, 1));
    size_t perRunItems = std::max<size_t>(1, perRun / item);
    inputs_.resize(fileRuns + (last_ && last_->Count() > 0 ? 1 : 0));
    for (size_t i = 0; i < fileRuns; ++i) {
      MergeInput& in = inputs_[i];
      const RunFile::Run& r = runs_.Runs()[i];
      in.nextOffset = r.offset;
      in.leftInFile = r.count;
      in.buffer.resize(std::min<uint64_t>(perRunItems, std::max<uint64_t>(r.count, 1)) * item);
      if (!Refill(in, err)) return false;
    }
    if (inputs_.size() > fileRuns) {
      MergeInput& in = inputs_.back();
      in.memory = last_;
      in.memoryCount = last_->Count();
      in.at = 0;
      in.key = last_->SortedKey(0);
      in.rec = last_->SortedRec(0);
    }
    auto greater = [this](size_t a, size_t b) {
      const MergeInput& x = inputs_[a];
      const MergeInput& y = inputs_[b];
      return order_.Less(y.key, y.rec, x.key, x.rec);
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(greater)> heap(greater);
    for (size_t i = 0; i < inputs_.size(); ++i)
      if (inputs_[i].key) heap.push(i);
    while (!heap.empty()) {
      size_t i = heap.top();
      heap.pop();
      MergeInput& in = inputs_[i];
      if (!put(in.key, in.rec, err)) return false;
      if (!Advance(in, err)) return false;
      if (in.key) heap.push(i);
    }
    return true;
  }

 private:
  bool Refill(MergeInput& in, BuildError& err) {
    const size_t item = static_cast<size_t>(order_.keyLen) + 4;
    in.at = 0;
    in.inBuffer = 0;
    in.key = nullptr;
    if (in.leftInFile == 0) return true;
    size_t n = static_cast<size_t>(std::min<uint64_t>(in.leftInFile, in.buffer.size() / item));
    if (!runs_.Read(in.nextOffset, in.buffer.data(), n * item, err)) return false;
    in.nextOffset += n * item;
    in.leftInFile -= n;
    in.inBuffer = n;
    Point(in);
    return true;
  }
  void Point(MergeInput& in) {
    const size_t item = static_cast<size_t>(order_.keyLen) + 4;
    const uint8_t* p = in.buffer.data() + in.at * item;
    in.key = p;
    in.rec = GetLe32(p + order_.keyLen);
  }
  bool Advance(MergeInput& in, BuildError& err) {
    ++in.at;
    if (in.memory) {
      if (in.at >= in.memoryCount) {
        in.key = nullptr;
      } else {
        in.key = in.memory->SortedKey(in.at);
        in.rec = in.memory->SortedRec(in.at);
      }
      return true;
    }
    if (in.at < in.inBuffer) {
      Point(in);
      return true;
    }
    return Refill(in, err);
  }

  RunFile& runs_;
  const RunSorter* last_;
  const KeyOrder& order_;
  size_t budget_;
  std::vector<MergeInput> inputs_;
};

}  // namespace qv::ndxsort
