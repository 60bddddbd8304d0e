// A tiny independent writer of .ndx files for the index tests, and a fixture
// with a small table of people.
//
// The writer knows only the file layout (512-byte blocks, the anchor in
// block 0, nodes of child/record/key entries with the rightmost child after
// a branch's last entry) and shares no code with the engine. It fills nodes
// with at most `perNode` keys, so that a handful of records already makes a
// tree of several levels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/workarea.h"
#include "expr/parser.h"
#include "index/index_sets.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"
#include "support/table_fixture.h"
#include "support/test_support.h"

namespace qvtest {

struct NdxItem {
  std::string key;  // key-length bytes
  uint32_t record = 0;
};

struct NdxLayout {
  char type = 'C';
  int keyLength = 10;
  std::string expression;   // stored as given
  bool unique = false;
  int perNode = 0;          // keys per node while filling (0: the maximum)
  int32_t stampCount = 0;
  std::string tableName;
};

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::string DoubleKey(double v) {
  std::string k(8, '\0');
  std::memcpy(k.data(), &v, 8);
  return k;
}

inline std::string PadKey(const std::string& s, int n) {
  std::string k = s.substr(0, static_cast<size_t>(n));
  k.resize(static_cast<size_t>(n), ' ');
  return k;
}

// Julian day number of a Gregorian date.
inline double JulianDay(int y, int m, int d) {
  int a = (14 - m) / 12;
  int y2 = y + 4800 - a;
  int m2 = m + 12 * a - 3;
  return d + (153 * m2 + 2) / 5 + 365.0 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045;
}

// The bytes of an index over items already in key order.
inline std::vector<uint8_t> NdxBytes(const NdxLayout& lay, const std::vector<NdxItem>& items) {
  const int entry = ((lay.keyLength + 3) / 4) * 4 + 8;
  const int maxKeys = 504 / entry;
  const int per = lay.perNode > 0 ? std::min(lay.perNode, maxKeys) : maxKeys;
  std::vector<uint8_t> file(512, 0);
  struct Made {
    uint32_t block;
    std::string maxKey;
  };
  auto newBlock = [&]() {
    uint32_t n = static_cast<uint32_t>(file.size() / 512);
    file.resize(file.size() + 512, 0);
    return n;
  };
  auto putEntry = [&](uint32_t block, int i, uint32_t child, uint32_t rec, const std::string& key) {
    size_t at = block * 512 + 4 + static_cast<size_t>(i) * entry;
    Put32(file, at, child);
    Put32(file, at + 4, rec);
    std::memcpy(&file[at + 8], key.data(), std::min<size_t>(key.size(), lay.keyLength));
  };
  std::vector<Made> level;
  if (items.empty()) {
    level.push_back({newBlock(), ""});
  }
  for (size_t i = 0; i < items.size(); i += per) {
    size_t n = std::min<size_t>(per, items.size() - i);
    uint32_t b = newBlock();
    Put32(file, b * 512, static_cast<uint32_t>(n));
    for (size_t j = 0; j < n; ++j) putEntry(b, static_cast<int>(j), 0, items[i + j].record, items[i + j].key);
    level.push_back({b, items[i + n - 1].key});
  }
  while (level.size() > 1) {
    // Groups of up to per + 1 children; never a group of one.
    std::vector<size_t> sizes;
    size_t left = level.size();
    while (left > 0) {
      size_t g = std::min<size_t>(per + 1, left);
      sizes.push_back(g);
      left -= g;
    }
    if (sizes.size() > 1 && sizes.back() == 1) {
      --sizes[sizes.size() - 2];
      ++sizes.back();
    }
    std::vector<Made> up;
    size_t at = 0;
    for (size_t g : sizes) {
      uint32_t b = newBlock();
      Put32(file, b * 512, static_cast<uint32_t>(g - 1));
      for (size_t j = 0; j + 1 < g; ++j)
        putEntry(b, static_cast<int>(j), level[at + j].block, 0, level[at + j].maxKey);
      Put32(file, b * 512 + 4 + (g - 1) * entry, level[at + g - 1].block);
      up.push_back({b, level[at + g - 1].maxKey});
      at += g;
    }
    level = up;
  }
  uint32_t blocks = static_cast<uint32_t>(file.size() / 512);
  Put32(file, 0, level[0].block);
  Put32(file, 4, blocks);
  file[9] = static_cast<uint8_t>(lay.type);
  Put16(file, 12, static_cast<uint16_t>(lay.keyLength));
  Put16(file, 14, static_cast<uint16_t>(maxKeys));
  Put16(file, 16, lay.type == 'C' ? 0 : 1);
  Put16(file, 18, static_cast<uint16_t>(entry));
  file[23] = lay.unique ? 1 : 0;
  std::memcpy(&file[24], lay.expression.data(), std::min<size_t>(lay.expression.size(), 100));
  Put32(file, 488, ~static_cast<uint32_t>(lay.stampCount));
  Put32(file, 492, static_cast<uint32_t>(lay.stampCount));
  std::memcpy(&file[496], lay.tableName.data(), std::min<size_t>(lay.tableName.size(), 12));
  return file;
}

// Sorts items by key bytes (or by number for numeric layouts), equal keys by
// record number.
inline void SortItems(std::vector<NdxItem>& items, char type) {
  std::stable_sort(items.begin(), items.end(), [type](const NdxItem& a, const NdxItem& b) {
    if (type == 'C') {
      if (a.key != b.key) return std::memcmp(a.key.data(), b.key.data(), a.key.size()) < 0;
      return a.record < b.record;
    }
    double x, y;
    std::memcpy(&x, a.key.data(), 8);
    std::memcpy(&y, b.key.data(), 8);
    if (x != y) return x < y;
    return a.record < b.record;
  });
}

// A table of people: NAME C(10), AMT N(8,2), BORN D.
struct Person {
  std::string name;
  double amount;
  int y, m, d;
  bool deleted = false;
};

class NdxTest : public TableTest {
 protected:
  void SetUp() override {
    qv::InitExpressionUnit();
    qv::IndexInit();
    savedCache_ = qv::IndexCacheSize;
    savedNoCache_ = qv::NoCacheAll;
  }
  void TearDown() override {
    qv::IndexDone();
    qv::IndexCacheSize = savedCache_;
    qv::NoCacheAll = savedNoCache_;
    qv::ExactSearch = false;
    TableTest::TearDown();
  }

  static std::string Digits(int v, int width) {
    std::string t = std::to_string(v);
    if (static_cast<int>(t.size()) < width) t.insert(0, static_cast<size_t>(width) - t.size(), '0');
    return t;
  }

  static std::string PersonRecord(const Person& p) {
    std::string r = p.deleted ? "*" : " ";
    r += PadKey(p.name, 10);
    std::string amt = qv::FloatToText(p.amount, 8, 2);
    r += amt;
    r += Digits(p.y, 4) + Digits(p.m, 2) + Digits(p.d, 2);
    return r;
  }

  std::string MakePeople(const std::string& name, const std::vector<Person>& people) {
    std::string path = Create(name, {{"NAME", 'C', 10, 0}, {"AMT", 'N', 8, 2}, {"BORN", 'D', 8, 0}});
    std::vector<std::string> recs;
    for (const Person& p : people) recs.push_back(PersonRecord(p));
    AddRaw(path, recs);
    return path;
  }

  // Index items for the people by NAME, AMT or BORN.
  static std::vector<NdxItem> Items(const std::vector<Person>& people, char which) {
    std::vector<NdxItem> items;
    for (size_t i = 0; i < people.size(); ++i) {
      const Person& p = people[i];
      std::string key = which == 'C'   ? PadKey(p.name, 10)
                        : which == 'N' ? DoubleKey(p.amount)
                                       : DoubleKey(JulianDay(p.y, p.m, p.d));
      items.push_back({key, static_cast<uint32_t>(i + 1)});
    }
    SortItems(items, which == 'C' ? 'C' : 'N');
    return items;
  }

  // Writes an index of the people: 'C' on NAME, 'N' on AMT, 'D' on BORN.
  std::string WritePeopleIndex(const std::string& file, const std::vector<Person>& people, char which,
                               int perNode = 0) {
    NdxLayout lay;
    lay.type = which;
    lay.keyLength = which == 'C' ? 10 : 8;
    lay.expression = which == 'C' ? "NAME" : which == 'N' ? "AMT" : "BORN";
    lay.perNode = perNode;
    lay.stampCount = static_cast<int32_t>(people.size());
    std::string path = dir.file(file);
    WriteFileBytes(path, NdxBytes(lay, Items(people, which)));
    return path;
  }

  static std::vector<Person> SomePeople() {
    return {{"SMITH", 10.5, 1980, 5, 1},  {"JONES", 3, 1975, 1, 31},   {"BROWN", 99.25, 2000, 1, 1},
            {"SMITHERS", 7, 1990, 12, 24}, {"ADAMS", -4, 1960, 2, 29},  {"YOUNG", 42, 2010, 6, 15},
            {"JONES", 8, 1985, 3, 3},      {"MILLER", 0, 1999, 12, 31}, {"DAVIS", 15.75, 1970, 7, 4},
            {"CLARK", 1, 1950, 10, 10},    {"SMALL", 2, 1965, 4, 4},    {"ZANE", 1000, 2020, 2, 2}};
  }

  // Record numbers in key order.
  static std::vector<int32_t> KeyOrder(const std::vector<Person>& people, char which) {
    std::vector<int32_t> r;
    for (const NdxItem& it : Items(people, which)) r.push_back(static_cast<int32_t>(it.record));
    return r;
  }

  // Every record number met by GoTop and SKIP until the end.
  std::vector<int32_t> ScanForward(size_t limit = 100000) {
    std::vector<int32_t> r;
    qv::GoTop();
    while (!qv::dEOF() && r.size() < limit) {
      r.push_back(qv::RecNo());
      qv::SKIP(1);
      if (qv::ErrorCode != 0) break;
    }
    return r;
  }
  std::vector<int32_t> ScanBackward(size_t limit = 100000) {
    std::vector<int32_t> r;
    qv::GoBottom();
    while (!qv::dBOF() && r.size() < limit) {
      r.push_back(qv::RecNo());
      qv::SKIP(-1);
      if (qv::ErrorCode != 0) break;
    }
    return r;
  }

  int32_t savedCache_ = 4096;
  bool savedNoCache_ = false;
};

}  // namespace qvtest
