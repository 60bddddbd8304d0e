// Index work on a table of 1,000,000 records beside SQLite doing the same
// jobs in the same run: building an index, seeking random existing keys and
// reading the whole table in key order. Two keys: SURNAME + CRISNAME (a
// 60-character key, nearly all distinct) and the numeric AMOUNT.
//
//   index_bench [records] [folder] [seeks] [cache MiB]
//
// The engine side uses an exclusive table, Index_On, Find and GoTop/SKIP.
// Last, both append records to the table while its two indexes follow: the
// engine exclusive and shared, SQLite with each insert its own transaction
// (like the engine, every record and key is in the files when the call
// returns; the time ratio is taken against this) and, for comparison, all
// inserts in one transaction.
// The SQLite side keeps the same columns (text stored without trailing
// blanks), inserts in one transaction and indexes (SURNAME, CRISNAME) and
// (AMOUNT); seeks are prepared "first row with key >= ?" queries and the
// scan reads every column in key order. A cache size gives SQLite's page
// cache and the engine's node cache the same size (else both keep their
// defaults), so that the caches' share of a difference can be seen.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_support.h"
#include "composed/startup.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/runtime.h"
#include "engine/workarea.h"
#include "index/index_sets.h"
#include "index/ndx_build.h"
#include "index/ndx_file.h"
#include "index/ndx_search.h"
#include "index/ndx_state.h"

namespace {

using qvbench::Check;
using qvbench::Clock;
using qvbench::Seconds;

void SqlCheck(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s failed: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite \"%s\" failed: %s\n", sql, msg ? msg : "?");
    std::exit(1);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  SqlCheck(db, sqlite3_prepare_v2(db, sql, -1, &st, nullptr), sql);
  return st;
}

// ------------------------------------------------------------- the data --
// splitmix64: the same records on every run.
struct Random {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

const char* const kSyllables[] = {
    "AL",  "BER", "CAR", "DON", "EL",  "FRA", "GAR", "HAN", "IS",  "JO",  "KAR", "LIN", "MAR",
    "NOR", "OL",  "PE",  "QUI", "RO",  "SAN", "TER", "UL",  "VAL", "WIL", "XA",  "YO",  "ZIM",
    "BRA", "CHE", "DRE", "FEL", "GUS", "HEL", "IN",  "KLE", "LO",  "MI",  "NA",  "OS",  "PRI",
    "RA",  "STE", "TA",  "UN",  "VI",  "WE",  "BAU", "SCH", "MUL", "LER", "SON", "MAN", "TON",
    "BY",  "SEN", "RIC", "KOV", "SKI", "ETT", "ONI", "ARD", "INE", "ELL", "ANO", "EZ"};
constexpr uint32_t kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);

// A name of two to four syllables, first letter kept capital, the rest
// lower case now and then so that the keys are not all of one shape.
std::string MakeName(Random& rnd, uint32_t maxLen) {
  std::string s;
  uint32_t parts = 2 + rnd.Below(3);
  for (uint32_t i = 0; i < parts; ++i) s += kSyllables[rnd.Below(kSyllableCount)];
  if (s.size() > maxLen) s.resize(maxLen);
  return s;
}

struct Row {
  std::string ccode, surname, crisname;
  int64_t cents = 0;  // AMOUNT * 100
};

std::string AmountText(int64_t cents) {
  char buf[32];
  int64_t whole = cents / 100, frac = cents % 100;
  auto r = std::to_chars(buf, buf + sizeof buf, whole);
  *r.ptr++ = '.';
  *r.ptr++ = static_cast<char>('0' + frac / 10);
  *r.ptr++ = static_cast<char>('0' + frac % 10);
  return std::string(buf, r.ptr);
}

std::string Pad(const std::string& s, size_t n) {
  std::string r = s;
  r.resize(n, ' ');
  return r;
}

// ------------------------------------------------------------ reporting --
struct Times {
  double load = 0;
  double buildName = 0, buildAmount = 0;
  double seekName = 0, seekAmount = 0;
  double scanName = 0, scanAmount = 0;
};

double PreadRate = 0;  // records/s of the pread loop of this run

void Line(const char* job, double engine, double sqlite, double units, const char* unit) {
  std::printf("%-26s engine %8.3f s %12.0f %s/s %6.2f%% of pread | sqlite %8.3f s %12.0f %s/s | "
              "engine/sqlite time %5.2f\n",
              job, engine, units / engine, unit, qvbench::Share(units / engine, PreadRate), sqlite, units / sqlite,
              unit, engine / sqlite);
}

// ----------------------------------------------------------- the engine --
void AppendRow(const Row& r) {
  qv::ClearRecord();
  qv::SetString(1, r.ccode);
  qv::SetString(2, r.surname);
  qv::SetString(3, r.crisname);
  qv::SetNumber(4, static_cast<double>(r.cents) / 100.0);
  qv::Append();
}

void EngineLoad(const std::string& path, const std::vector<Row>& rows, Times& t) {
  qv::DbfControlBlock cb;
  qv::CreateDBF(cb, path, {{"CCODE", 'C', 7, 0}, {"SURNAME", 'C', 30, 0}, {"CRISNAME", 'C', 30, 0},
                           {"AMOUNT", 'N', 12, 2}});
  Check("create");
  qv::Select(1);
  qv::USE(path + " EXCLUSIVE");
  Check("use");
  auto t0 = Clock::now();
  for (const Row& r : rows) {
    AppendRow(r);
  }
  Check("append");
  t.load = Seconds(t0);
}

// Builds and opens the index; a cache size other than 0 replaces the
// controlling index's node cache (outside the timing).
double EngineBuild(const std::string& expression, const std::string& ndx, int cacheMiB) {
  auto t0 = Clock::now();
  qv::Index_On(expression, ndx);
  double s = Seconds(t0);
  Check("index");
  if (cacheMiB > 0) qv::SetCacheSize(static_cast<int32_t>(cacheMiB) << 20);
  return s;
}

// Finds every key; each must be found on a record that holds it.
double EngineSeeks(const std::vector<std::string>& keys, const std::vector<uint32_t>& recs,
                   const std::vector<Row>& rows, bool byName) {
  int32_t found = 0, right = 0;
  auto t0 = Clock::now();
  for (const std::string& k : keys) found += qv::Find(k) ? 1 : 0;
  double s = Seconds(t0);
  Check("find");
  // Checked apart from the timing: a second pass over a sample.
  for (size_t i = 0; i < keys.size(); i += 97) {
    if (!qv::Find(keys[i])) continue;
    const Row& want = rows[recs[i] - 1];
    const Row& got = rows[static_cast<size_t>(qv::RecNo()) - 1];
    bool same = byName ? (got.surname == want.surname && got.crisname == want.crisname) : got.cents == want.cents;
    right += same ? 1 : 0;
  }
  if (found != static_cast<int32_t>(keys.size()) || right != static_cast<int32_t>((keys.size() + 96) / 97)) {
    std::fprintf(stderr, "engine seeks: %d of %zu found, %d of sample right\n", found, keys.size(), right);
    std::exit(1);
  }
  return s;
}

// Reads every record in key order, every field; checks the count and the
// order of the key.
double EngineScan(int32_t n, bool byName) {
  int32_t seen = 0, disorder = 0;
  double sum = 0, prevAmount = -1;
  std::string prevName;
  size_t chars = 0;
  auto t0 = Clock::now();
  for (qv::GoTop(); !qv::dEOF(); qv::SKIP(1)) {
    ++seen;
    std::string code = qv::GetString(1);
    std::string sur = qv::GetString(2);
    std::string cris = qv::GetString(3);
    double amount = qv::GetNumber(4);
    chars += code.size() + sur.size() + cris.size();
    sum += amount;
    if (byName) {
      std::string key = sur + cris;
      if (key < prevName) ++disorder;
      prevName.swap(key);
    } else {
      if (amount < prevAmount) ++disorder;
      prevAmount = amount;
    }
  }
  double s = Seconds(t0);
  Check("scan");
  if (seen != n || disorder != 0 || chars == 0 || sum < 0) {
    std::fprintf(stderr, "engine scan: %d of %d records, %d out of order\n", seen, n, disorder);
    std::exit(1);
  }
  return s;
}

// -------------------------------------------------------------- SQLite --
void SqliteLoad(sqlite3* db, const std::vector<Row>& rows, int cacheMiB, Times& t) {
  Exec(db, "PRAGMA synchronous=OFF");
  if (cacheMiB > 0) Exec(db, ("PRAGMA cache_size=-" + std::to_string(cacheMiB * 1024)).c_str());
  Exec(db, "CREATE TABLE t(ccode TEXT, surname TEXT, crisname TEXT, amount REAL)");
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO t(rowid, ccode, surname, crisname, amount) VALUES(?,?,?,?,?)");
  auto t0 = Clock::now();
  Exec(db, "BEGIN");
  int64_t id = 0;
  for (const Row& r : rows) {
    sqlite3_bind_int64(ins, 1, ++id);
    sqlite3_bind_text(ins, 2, r.ccode.data(), static_cast<int>(r.ccode.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, r.surname.data(), static_cast<int>(r.surname.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, r.crisname.data(), static_cast<int>(r.crisname.size()), SQLITE_STATIC);
    sqlite3_bind_double(ins, 5, static_cast<double>(r.cents) / 100.0);
    SqlCheck(db, sqlite3_step(ins), "insert");
    sqlite3_reset(ins);
  }
  Exec(db, "COMMIT");
  t.load = Seconds(t0);
  sqlite3_finalize(ins);
}

double SqliteBuild(sqlite3* db, const char* sql) {
  auto t0 = Clock::now();
  Exec(db, sql);
  return Seconds(t0);
}

void ShowPlan(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = Prepare(db, ("EXPLAIN QUERY PLAN " + sql).c_str());
  std::string plan;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (!plan.empty()) plan += "; ";
    plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
  }
  sqlite3_finalize(st);
  std::printf("  sqlite plan: %s -> %s\n", sql.c_str(), plan.c_str());
}

double SqliteSeeks(sqlite3* db, const std::vector<uint32_t>& recs, const std::vector<Row>& rows, bool byName) {
  const char* sql = byName ? "SELECT rowid FROM t WHERE (surname, crisname) >= (?, ?) "
                             "ORDER BY surname, crisname LIMIT 1"
                           : "SELECT rowid FROM t WHERE amount >= ? ORDER BY amount LIMIT 1";
  ShowPlan(db, sql);
  sqlite3_stmt* st = Prepare(db, sql);
  int32_t found = 0, right = 0;
  auto t0 = Clock::now();
  for (uint32_t rec : recs) {
    const Row& r = rows[rec - 1];
    if (byName) {
      sqlite3_bind_text(st, 1, r.surname.data(), static_cast<int>(r.surname.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 2, r.crisname.data(), static_cast<int>(r.crisname.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_double(st, 1, static_cast<double>(r.cents) / 100.0);
    }
    if (sqlite3_step(st) == SQLITE_ROW) {
      ++found;
      const Row& got = rows[static_cast<size_t>(sqlite3_column_int64(st, 0)) - 1];
      right += byName ? (got.surname == r.surname && got.crisname == r.crisname) : got.cents == r.cents;
    }
    sqlite3_reset(st);
  }
  double s = Seconds(t0);
  sqlite3_finalize(st);
  if (found != static_cast<int32_t>(recs.size()) || right != found) {
    std::fprintf(stderr, "sqlite seeks: %d of %zu found, %d right\n", found, recs.size(), right);
    std::exit(1);
  }
  return s;
}

double SqliteScan(sqlite3* db, int32_t n, bool byName) {
  const char* sql = byName ? "SELECT * FROM t ORDER BY surname, crisname" : "SELECT * FROM t ORDER BY amount";
  ShowPlan(db, sql);
  sqlite3_stmt* st = Prepare(db, sql);
  int32_t seen = 0, disorder = 0;
  double sum = 0, prevAmount = -1;
  std::string prevName;
  size_t chars = 0;
  auto t0 = Clock::now();
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++seen;
    std::string code(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
    std::string sur(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1));
    std::string cris(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), sqlite3_column_bytes(st, 2));
    double amount = sqlite3_column_double(st, 3);
    chars += code.size() + sur.size() + cris.size();
    sum += amount;
    if (byName) {
      // The same order as the engine's padded key.
      std::string key = Pad(sur, 30) + cris;
      if (key < prevName) ++disorder;
      prevName.swap(key);
    } else {
      if (amount < prevAmount) ++disorder;
      prevAmount = amount;
    }
  }
  double s = Seconds(t0);
  sqlite3_finalize(st);
  if (seen != n || disorder != 0 || chars == 0 || sum < 0) {
    std::fprintf(stderr, "sqlite scan: %d of %d records, %d out of order\n", seen, n, disorder);
    std::exit(1);
  }
  return s;
}

// Inserts the first m rows again (new row ids) into the table with both
// indexes: each insert its own transaction, or all in one.
double SqliteAppends(sqlite3* db, const std::vector<Row>& rows, int32_t m, bool oneTransaction) {
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO t(ccode, surname, crisname, amount) VALUES(?,?,?,?)");
  auto t0 = Clock::now();
  if (oneTransaction) Exec(db, "BEGIN");
  for (int32_t i = 0; i < m; ++i) {
    const Row& r = rows[static_cast<size_t>(i)];
    sqlite3_bind_text(ins, 1, r.ccode.data(), static_cast<int>(r.ccode.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, r.surname.data(), static_cast<int>(r.surname.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, r.crisname.data(), static_cast<int>(r.crisname.size()), SQLITE_STATIC);
    sqlite3_bind_double(ins, 4, static_cast<double>(r.cents) / 100.0);
    SqlCheck(db, sqlite3_step(ins), "insert");
    sqlite3_reset(ins);
  }
  if (oneTransaction) Exec(db, "COMMIT");
  double s = Seconds(t0);
  sqlite3_finalize(ins);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const qvbench::BenchArgs args(argc, argv,
                                "usage: index_bench [records] [folder] [seeks] [cache MiB]   "
                                "(defaults: 1000000, /tmp, 100000, 0)",
                                4);
  const int32_t n = args.Number(0, 1000000, 1, INT32_MAX, "records");
  const std::string dir = args.Folder(1, "/tmp");
  const int32_t seeks = args.Number(2, 100000, 1, INT32_MAX, "seeks");
  // 0: the default caches (SQLite's 2 MiB page cache, the engine's node
  // cache of IndexCacheSize bytes); else both get this many MiB.
  const int cacheMiB = args.Number(3, 0, 0, 1024, "cache MiB");
  qv::ReportErrors = false;
  qv::StartEngine();

  const std::string dbf = dir + "/bench_index.dbf";
  const std::string ndxName = dir + "/bench_index_name.ndx";
  const std::string ndxAmount = dir + "/bench_index_amount.ndx";
  const std::string sqlitePath = dir + "/bench_index.sqlite";
  std::remove(sqlitePath.c_str());

  // The records, and the records whose keys are sought.
  Random rnd{20240615};
  std::vector<Row> rows(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    Row& r = rows[static_cast<size_t>(i)];
    char code[16] = {'C'};
    r.ccode.assign(code, std::to_chars(code + 1, code + sizeof code, i % 1000000).ptr);
    r.surname = MakeName(rnd, 30);
    r.crisname = MakeName(rnd, 30);
    r.cents = static_cast<int64_t>(rnd.Next() % 1000000000ull);  // up to 9,999,999.99
  }
  std::vector<uint32_t> recs(static_cast<size_t>(seeks));
  for (uint32_t& r : recs) r = 1 + rnd.Below(static_cast<uint32_t>(n));
  std::vector<std::string> nameKeys, amountKeys;
  for (uint32_t r : recs) {
    const Row& row = rows[r - 1];
    nameKeys.push_back(qv::TrimRight(Pad(row.surname, 30) + row.crisname));
    amountKeys.push_back(AmountText(row.cents));
  }
  {
    std::vector<std::string> names(rows.size());
    std::vector<int64_t> amounts(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      names[i] = rows[i].surname + "|" + rows[i].crisname;
      amounts[i] = rows[i].cents;
    }
    std::sort(names.begin(), names.end());
    std::sort(amounts.begin(), amounts.end());
    size_t dn = std::unique(names.begin(), names.end()) - names.begin();
    size_t da = std::unique(amounts.begin(), amounts.end()) - amounts.begin();
    std::printf("records: %d, seeks: %d, distinct names: %zu, distinct amounts: %zu\n", n, seeks, dn, da);
  }

  Times e, q;
  EngineLoad(dbf, rows, e);
  {
    int32_t seen = 0;
    double cpu = 0;
    PreadRate = qvbench::PreadLoop(dbf, seen, &cpu);
    std::printf("pread loop: %.0f records/s (%d records; %.0f/s of CPU time)\n", PreadRate, seen, cpu);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(sqlitePath.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite open failed\n");
    return 1;
  }
  SqliteLoad(db, rows, cacheMiB, q);

  // SURNAME + CRISNAME.
  e.buildName = EngineBuild("SURNAME + CRISNAME", ndxName, cacheMiB);
  double cpu0 = qvbench::CpuSeconds();
  e.seekName = EngineSeeks(nameKeys, recs, rows, true);
  const double seekNameCpu = qvbench::CpuSeconds() - cpu0;
  e.scanName = EngineScan(n, true);
  q.buildName = SqliteBuild(db, "CREATE INDEX t_name ON t(surname, crisname)");
  q.seekName = SqliteSeeks(db, recs, rows, true);
  q.scanName = SqliteScan(db, n, true);

  // AMOUNT.
  e.buildAmount = EngineBuild("AMOUNT", ndxAmount, cacheMiB);
  e.seekAmount = EngineSeeks(amountKeys, recs, rows, false);
  e.scanAmount = EngineScan(n, false);
  q.buildAmount = SqliteBuild(db, "CREATE INDEX t_amount ON t(amount)");
  q.seekAmount = SqliteSeeks(db, recs, rows, false);
  q.scanAmount = SqliteScan(db, n, false);

  std::printf("sqlite %s, synchronous=OFF; %s\n", sqlite3_libversion(),
              cacheMiB > 0 ? ("sqlite page cache and engine node cache " + std::to_string(cacheMiB) + " MiB").c_str()
                           : ("default caches (sqlite 2 MiB, engine " + std::to_string(qv::IndexCacheSize) +
                              " bytes)").c_str());
  Line("load (append / insert)", e.load, q.load, n, "rec");
  Line("build SURNAME+CRISNAME", e.buildName, q.buildName, n, "key");
  Line("seek SURNAME+CRISNAME", e.seekName, q.seekName, seeks, "seek");
  std::printf("%-26s engine %12.0f seek/s (goal 130000); %.0f seek/s of CPU time\n", "", seeks / e.seekName,
              seeks / seekNameCpu);
  Line("scan SURNAME+CRISNAME", e.scanName, q.scanName, n, "rec");
  Line("build AMOUNT", e.buildAmount, q.buildAmount, n, "key");
  Line("seek AMOUNT", e.seekAmount, q.seekAmount, seeks, "seek");
  Line("scan AMOUNT", e.scanAmount, q.scanAmount, n, "rec");

  // Appends that both open indexes follow, exclusive and then shared.
  const int32_t m = std::min<int32_t>(n, 100000);
  double exclusiveSecs = 0;
  for (bool exclusive : {true, false}) {
    qv::CloseAllAreas();
    qv::Select(1);
    qv::USE(dbf + (exclusive ? " EXCLUSIVE" : ""));
    qv::Set_Index_To(ndxName + " " + ndxAmount);
    Check("open indexes");
    if (!exclusive && !qv::ALock()) Check("append lock");
    auto t0 = Clock::now();
    const double c0 = qvbench::CpuSeconds();
    for (int32_t i = 0; i < m; ++i) {
      const Row& r = rows[static_cast<size_t>(i)];
      AppendRow(r);
    }
    Check("append with indexes");
    double secs = Seconds(t0);
    const double cpu = qvbench::CpuSeconds() - c0;
    qv::Unlock();
    if (exclusive) exclusiveSecs = secs;
    // Goals as shares of the pread loop: onto 200,000 records and onto
    // 1,000,000.
    const double goal = n >= 1000000 ? (exclusive ? 2.0 : 1.7) : (exclusive ? 3.1 : 1.9);
    std::printf("append with two open indexes, %-9s %8.3f s %12.0f rec/s %6.2f%% of pread (goal >= %.1f%%) "
                "(%d records; %.0f rec/s of CPU time)\n",
                exclusive ? "exclusive" : "shared", secs, m / secs, qvbench::Share(m / secs, PreadRate), goal, m,
                m / cpu);
  }
  const double eachSecs = SqliteAppends(db, rows, m, false);
  const double oneSecs = SqliteAppends(db, rows, m, true);
  std::printf("sqlite insert, two indexes, %-11s %8.3f s %12.0f rec/s (%d records)\n", "each alone", eachSecs,
              m / eachSecs, m);
  std::printf("sqlite insert, two indexes, %-11s %8.3f s %12.0f rec/s (%d records)\n", "one txn", oneSecs,
              m / oneSecs, m);
  std::printf("append with two open indexes: engine exclusive / sqlite (each insert alone) time %5.2f (goal <= 1); "
              "/ sqlite (one transaction) %5.2f\n",
              exclusiveSecs / eachSecs, exclusiveSecs / oneSecs);

  sqlite3_close(db);
  qv::CloseAllAreas();
  std::remove(dbf.c_str());
  std::remove(ndxName.c_str());
  std::remove(ndxAmount.c_str());
  std::remove(sqlitePath.c_str());
  return 0;
}
