// qvdb demo: the tables of a small law office (clients, their matters and
// the deeds held for them) filled with made-up but realistic records, for
// trying the window and for its tests and benchmarks. The same count of
// clients always gives the same files.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/dates.h"
#include "engine/dbf_file.h"
#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "index/ndx_build.h"
#include "memo/memo.h"
#include "tools/qvdb.h"

namespace qvdb {

namespace {

// ----------------------------------------------------------- the tables --

// Each table holds the fields the window's grids show, in their order. The
// client table adds to its stored list CLIENTCODE, OCCUPAT, DEEDSIN,
// DEEDSOUT, COMMENTS, NOTIFIED, FEB92LET, NTFY_DATE, ADDR_TRUE and NEWCODE;
// the matters table OSOLCODE, TRURDATE and OPOFFBAL (it keeps TRURRDATE of
// its stored list as well).
const std::vector<qv::FieldDef> kClientFields = {
    {"ccode", 'C', 7, 0},      {"surname", 'C', 25, 0},    {"crisname", 'C', 35, 0},  {"streetno", 'C', 62, 0},
    {"suburb", 'C', 25, 0},    {"state", 'C', 20, 0},      {"postcd", 'C', 4, 0},     {"clientcode", 'C', 7, 0},
    {"occupat", 'C', 30, 0},   {"salutat", 'C', 4, 0},     {"nextkin", 'C', 65, 0},   {"lastwill", 'C', 10, 0},
    {"date_birth", 'C', 10, 0}, {"phone_work", 'N', 12, 0}, {"phone_home", 'N', 12, 0}, {"deedsin", 'N', 4, 0},
    {"deedsout", 'N', 4, 0},   {"comments", 'M', 10, 0},   {"notified", 'L', 1, 0},   {"feb92let", 'L', 1, 0},
    {"ntfy_date", 'D', 8, 0},  {"addr_true", 'L', 1, 0},   {"newcode", 'C', 7, 0}};

// The money fields carry two decimals. DATE_CLOSE is a numeric field holding a date as YYYYMMDD,
// filled by WriteMatter.
const std::vector<qv::FieldDef> kMatterFields = {
    {"ccode", 'C', 7, 0},      {"fileno", 'C', 10, 0},    {"solr", 'C', 3, 0},       {"nature", 'C', 50, 0},
    {"osollij", 'C', 4, 0},    {"osolcode", 'C', 4, 0},   {"osolref", 'C', 50, 0},   {"otrubal", 'N', 19, 2},
    {"trubal", 'N', 19, 2},    {"trurrdate", 'C', 10, 0}, {"trurdate", 'D', 8, 0},   {"trupdate", 'C', 10, 0},
    {"opoffbal", 'N', 19, 2},  {"offbal", 'N', 19, 2},    {"disbal", 'N', 19, 2},    {"accdate", 'C', 10, 0},
    {"date_open", 'C', 10, 0}, {"date_close", 'N', 10, 0}, {"clientcode", 'C', 7, 0}};

// The widths of SHORTDESCR (96) and LONGDESCR (134) match the lengths WriteDeed cuts its texts to.
const std::vector<qv::FieldDef> kDeedFields = {
    {"ccode", 'C', 7, 0},       {"pktno", 'C', 5, 0},       {"pktsuffix", 'C', 1, 0},
    {"category", 'C', 1, 0},    {"shortdescr", 'C', 96, 0}, {"longdescr", 'C', 134, 0},
    {"date_in", 'C', 10, 0},    {"date_out", 'C', 10, 0},   {"out_to", 'C', 35, 0}};

// ---------------------------------------------------------- the words --
// UTF-8 here; every character is in code page 850 and Windows-1252.

struct GivenName {
  const char* name;
  // This decides the salutation and the relation list for next of kin, and a second given name is
  // kept only when it matches.
  bool female;
};

// Indexed directly with Below(givenCount), because Pick only takes arrays of const char*.
const GivenName kGivenNames[] = {
    {"John", false},     {"Mary", true},        {"Peter", false},    {"Margaret", true},  {"David", false},
    {"Elizabeth", true}, {"Michael", false},    {"Patricia", true},  {"Robert", false},   {"Jennifer", true},
    {"James", false},    {"Susan", true},       {"William", false},  {"Helen", true},     {"Thomas", false},
    {"Anne", true},      {"Christopher", false}, {"Catherine", true}, {"Andrew", false},   {"Jane", true},
    {"Stephen", false},  {"Louise", true},      {"Mark", false},     {"Sarah", true},     {"Paul", false},
    {"Karen", true},     {"Giuseppe", false},   {"Maria", true},     {"François", false}, {"Hélène", true},
    {"José", false},     {"Begoña", true},      {"Jürgen", false},   {"Renée", true},     {"Noël", false},
    {"Zoë", true},       {"Søren", false},      {"Åsa", true},       {"Van Minh", false}, {"Thi Lan", true},
    {"Wei", false},      {"Mei", true},         {"Raj", false},      {"Priya", true},     {"Dimitrios", false},
    {"Eleni", true},     {"Ian", false},        {"Fiona", true},     {"Seán", false},     {"Siobhán", true}};

// The first two code letters of a client come from the surname through CodeLetters; the apostrophe
// in O'Brien is dropped.
const char* const kSurnames[] = {
    "Smith",      "Jones",     "Williams",    "Brown",      "Wilson",   "Taylor",    "Nguyen",  "Anderson",
    "Thompson",   "Martin",    "White",       "Walker",     "Harris",   "Lee",       "Ryan",    "Robinson",
    "Kelly",      "King",      "Davis",       "Wright",     "Evans",    "Roberts",   "Green",   "Hall",
    "Wood",       "Jackson",   "Clarke",      "Patel",      "Murphy",   "O'Brien",   "O'Connor", "McDonald",
    "MacKenzie",  "Papadopoulos", "Nikolaidis", "Rossi",    "Russo",    "Bianchi",   "Romano",  "Esposito",
    "Costa",      "Fernández", "García",      "Pérez",      "Núñez",    "Muñoz",     "Sánchez", "Müller",
    "Schröder",   "Weiß",      "Köhler",      "Jäger",      "Böhm",     "Lefèvre",   "Dubois",  "Bérubé",
    "Gagné",      "Ødegaard",  "Søndergaard", "Ångström",   "Björk",    "Håkansson", "Çelik",   "Tran",
    "Pham",       "Chen",      "Wang",        "Li",         "Zhang",    "Kaur",      "Singh",   "Ahmed",
    "Hassan",     "Byrne",     "Doyle",       "Fitzgerald", "Campbell", "Stewart",   "Morrison", "Hughes"};

struct Place {
  const char* suburb;
  const char* state;
  const char* postcode;
  // One digit; WriteClient turns it into the leading digit of eight-digit phone numbers.
  const char* area;  // telephone area digit
};

const Place kPlaces[] = {
    {"Parramatta", "NSW", "2150", "9"},  {"Chatswood", "NSW", "2067", "9"},   {"Bondi", "NSW", "2026", "9"},
    {"Newtown", "NSW", "2042", "9"},     {"Penrith", "NSW", "2750", "4"},     {"Manly", "NSW", "2095", "9"},
    {"Hornsby", "NSW", "2077", "9"},     {"Liverpool", "NSW", "2170", "9"},   {"Wollongong", "NSW", "2500", "4"},
    {"Newcastle", "NSW", "2300", "4"},   {"Fitzroy", "VIC", "3065", "9"},     {"St Kilda", "VIC", "3182", "9"},
    {"Geelong", "VIC", "3220", "5"},     {"Ballarat", "VIC", "3350", "5"},    {"Toorak", "VIC", "3142", "9"},
    {"Fortitude Valley", "QLD", "4006", "3"}, {"Toowong", "QLD", "4066", "3"}, {"Southport", "QLD", "4215", "5"},
    {"Glenelg", "SA", "5045", "8"},      {"Norwood", "SA", "5067", "8"},      {"Fremantle", "WA", "6160", "9"},
    {"Subiaco", "WA", "6008", "9"},      {"Sandy Bay", "TAS", "7005", "6"},   {"Launceston", "TAS", "7250", "6"},
    {"Braddon", "ACT", "2612", "6"},     {"Darwin", "NT", "0800", "8"}};

const char* const kStreets[] = {"George",   "King",    "Church",  "High",      "Victoria", "Station", "Park",
                                "Railway",  "Bridge",  "Albert",  "Elizabeth", "Market",   "William", "Queen",
                                "Pitt",     "Macquarie", "Hunter", "Oxford",   "Military", "Pacific", "Darling",
                                "Bay",      "Beach",   "Forest",  "Kurrajong", "Wattle",   "Banksia", "Ocean"};
// Used with kStreets, e.g. "12 George Street".
const char* const kStreetKinds[] = {"Street", "Road", "Avenue", "Parade", "Lane", "Crescent", "Drive", "Place"};

const char* const kOccupations[] = {
    "Accountant",   "Nurse",       "Teacher",         "Retired",         "Builder",     "Electrician",
    "Farmer",       "Engineer",    "Pharmacist",      "Shopkeeper",      "Public servant", "Plumber",
    "Doctor",       "Company director", "Student",    "Home duties",     "Architect",   "Chef",
    "Mechanic",     "Real estate agent", "Café owner", "Pâtissier",       "Grazier",     "Journalist"};

// Chosen when the next of kin's given name is male; kFemaleRelations otherwise.
const char* const kMaleRelations[] = {"husband", "son", "brother", "nephew"};
const char* const kFemaleRelations[] = {"wife", "daughter", "sister", "niece"};

// A memo takes one of these, or two joined by CR LF.
const char* const kComments[] = {
    "Prefers contact by mail.",
    "Referred by the Westpac branch manager.",
    "Interpreter needed for signings (Spanish).",
    "Deeds held in strongroom B.",
    "Executor of her late mother's estate.",
    "Do not call at work.",
    "Old file notes in archive box 1992/14.",
    "Pays accounts promptly.",
    "Moved interstate; check address before writing.",
    "Client speaks Français and English.",
    "Power of attorney held for père (see deeds).",
    "Appointment reminders by telephone only."};

// Three characters each, the width of SOLR.
const char* const kSolicitors[] = {"JRB", "MKT", "PDS", "AHL", "SEW", "GRN"};

// The first three code letters of a firm fill OSOLLIJ, e.g. "Gadens" gives "GAD".
const char* const kFirms[] = {"Baker & Partners",     "Holding Redlich",    "Maddocks Lawyers",
                              "Carroll & O'Dea",      "Slater and Gordon",  "Gadens",
                              "Hunt & Hunt",          "Colin Biggers & Paisley", "Müller Legal",
                              "Pérez Dominguez & Co", "Kell Moore",         "Marsdens Law Group"};

const char* const kBanks[] = {"Westpac", "Commonwealth Bank", "ANZ", "NAB", "St George", "Bendigo Bank"};

// ------------------------------------------------------------ helpers --

// A small deterministic generator (splitmix64): the same seed gives the same
// numbers on every machine.
class Random {
 public:
  // The seed is the starting state; equal seeds give equal sequences.
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed step and mixes the result, so the output depends only
  // on the seed and the number of calls.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // n must be nonzero. Values fall in 0..n-1, as int.
  int Below(size_t n) { return static_cast<int>(Next() % n); }
  // True for 0..percent-1 out of 0..99, e.g. Chance(25) holds for 25 of the 100 values.
  bool Chance(int percent) { return Below(100) < percent; }
  // Both ends are included: Between(1, 28) adds 1 to Below(28), which is 0..27.
  int Between(int low, int high) { return low + Below(static_cast<size_t>(high - low + 1)); }

 private:
  uint64_t state_;
};

constexpr uint64_t kSeed = 0x51ED1E5;

// A generator of its own for each record of each table, so that a record
// does not depend on the order in which the others are made.
Random For(uint64_t table, uint64_t a, uint64_t b = 0) {
  // The seed folds in the table number, a shifted left by 20 bits, and b. One output is drawn
  // before the generator is returned.
  Random r(kSeed ^ (table * 0x100000001B3ULL) ^ (a << 20) ^ b);
  r.Next();
  return r;
}

template <size_t N>
const char* Pick(Random& r, const char* const (&list)[N]) {
  // N comes from the array type, so only true arrays can be passed, and the index stays in range.
  return list[r.Below(N)];
}

// Pads to two digits: Two(7) is "07", Two(12) is "12".
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

struct Day {
  int y = 0, m = 0, d = 0;
};

Day RandomDay(Random& r, int fromYear, int toYear) {
  Day day;
  day.y = r.Between(fromYear, toYear);
  day.m = r.Between(1, 12);
  // Days stop at 28, so every month and year gives a valid date without a length check.
  day.d = r.Between(1, 28);
  return day;
}

// As the office types dates into text fields: DD/MM/YYYY.
std::string Text(const Day& day) { return Two(day.d) + "/" + Two(day.m) + "/" + std::to_string(day.y); }

// Money between 0 and `high` dollars, cents included.
double Money(Random& r, int high) { return static_cast<double>(r.Between(0, high * 100)) / 100.0; }

// The engine's form of a UTF-8 text (checked once for the code page).
std::string Ansi(const std::string& utf8) { return FromUtf8(utf8, "the demo text \"" + utf8 + "\""); }

// Puts values into the record image of the current work area by field name.
class Record {
 public:
  explicit Record(const std::vector<qv::FieldDef>& defs) {
    // Field numbers are looked up by name in the current work area, so a Record must be made after
    // its table is opened.
    for (const qv::FieldDef& f : defs) numbers_[f.name] = qv::FieldNo(f.name);
  }
  // Fields that are not set before Append stay blank, so optional values are simply skipped.
  void Clear() { qv::ClearRecord(); }
  void Text(const char* field, const std::string& ansi) { qv::SetString(No(field), ansi); }
  void Number(const char* field, double value) { qv::SetNumber(No(field), value); }
  void Logical(const char* field, bool value) { qv::SetLogical(No(field), value); }
  // The engine's date text with four year digits stores exactly that date.
  void Date(const char* field, const Day& day) {
    // The date text carries four year digits only because RunDemo keeps CenturyOn set until all
    // three tables are written.
    qv::SetString(No(field), qv::DayNumberToText(qv::DayNumber(day.y, day.m, day.d)));
  }
  // Written as the tables are, without a flush of its own each time.
  void Memo(const char* field, const std::string& ansi) {
    // The engine error is checked before the returned reference is stored in the field.
    int32_t reference = qv::ReplaceMemoText(0, ansi);
    CheckEngine();
    qv::SetMemoRef(No(field), reference);
  }
  // Byte 0 of the record image is set from deleted just before the record is appended.
  void Append(bool deleted) {
    *qv::FieldAddress(0) = deleted ? 1 : 0;
    qv::Append();
    CheckEngine();
  }

 private:
  // at throws std::out_of_range for a name not in the table's definitions.
  int No(const char* field) { return numbers_.at(field); }
  std::map<std::string, int> numbers_;
};

// ------------------------------------------------------------ clients --

struct Client {
  std::string code;      // ANSI
  std::string surname;   // ANSI
  std::string given;     // ANSI
  bool female = false;
  int placeIndex = 0;
  // 1 to 5 in MakeClients; RunDemo may set it to 0 or raise it to 3.
  int matters = 0;
  // 1 to 3 in MakeClients; RunDemo may set it to 0 or raise it to 3.
  int deeds = 0;
  // Counted with the same per-deed generator WriteDeed uses to mark a deed out, so DEEDSIN and
  // DEEDSOUT agree with the deed records.
  int deedsOut = 0;
  // The client's position plus one; WriteDeed turns it into the packet number.
  int packet = 0;
  bool deleted = false;
};

// Letters A to Z of a name, in upper case, accents dropped (É is E).
std::string CodeLetters(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // ASCII letters are kept in upper case and other ASCII is dropped, so "O'Brien" gives
    // "OBRIEN".
    if (c < 0x80) {
      if (std::isalpha(c)) out += static_cast<char>(std::toupper(c));
      continue;
    }
    // Two-byte Latin-1 letters: their base letter.
    if ((c == 0xC3) && i + 1 < utf8.size()) {
      static const char base[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTSaaaaaaaceeeeiiiidnooooo/ouuuuyty";
      unsigned char d = static_cast<unsigned char>(utf8[++i]);
      // The second byte minus 0x80 indexes base. Entries that are not letters, such as '*' and
      // '/', add nothing. i has already moved past the second byte either way.
      if (d >= 0x80 && d <= 0xBF) {
        char b = base[d - 0x80];
        if (std::isalpha(static_cast<unsigned char>(b))) out += static_cast<char>(std::toupper(b));
      }
    }
  }
  return out;
}

// Client codes: two letters of the surname, the first of the given name and
// a number (SMJ7, MUF42): seven characters at the most, CCODE's width. The
// client at position 0 gets a three-character code.
constexpr int kLetters = 26;
// 26 × 26 × 26 = 17576 three-letter prefixes.
constexpr int kPrefixes = kLetters * kLetters * kLetters;
constexpr int kPerPrefix = 9999;  // four digits after three letters
}  // namespace

// Every client has a code of its own: 9999 for each of the 26 x 26 x 26
// three-letter prefixes.
const int64_t kDemoMaxClients = int64_t{kPrefixes} * kPerPrefix;

namespace {

int PrefixIndex(const std::string& p) {
  // p must start with three letters A to Z. The prefix is read as a base-26 number, e.g. "SMJ" is
  // (18 × 26 + 12) × 26 + 9 = 12489.
  return ((p[0] - 'A') * kLetters + (p[1] - 'A')) * kLetters + (p[2] - 'A');
}

std::string PrefixText(int index) {
  // Reverses PrefixIndex: 12489 gives "SMJ".
  std::string p(3, 'A');
  p[2] = static_cast<char>('A' + index % kLetters);
  p[1] = static_cast<char>('A' + index / kLetters % kLetters);
  p[0] = static_cast<char>('A' + index / (kLetters * kLetters));
  return p;
}

// The prefixes in order with the third letter first, wrapping: a full prefix
// passes its clients to the next one that has room. Each full prefix is
// stepped over in one jump (the next free one is remembered and shortened as
// it is used), so that making the codes takes time in proportion to the
// number of clients however the names fall.
class PrefixPool {
 public:
  // Each prefix starts out pointing at itself, which marks it as having room.
  PrefixPool() : used_(kPrefixes, 0), next_(kPrefixes) {
    for (int i = 0; i < kPrefixes; ++i) next_[static_cast<size_t>(i)] = i;
  }
  // The number the next client with this wished-for prefix gets, and the
  // prefix it is under; false when every prefix is full.
  bool Take(int wished, int& prefix, int& number) {
    // The cap is 17576 × 9999 codes in all.
    if (taken_ >= kDemoMaxClients) return false;
    prefix = Free(wished);
    // Numbers under a prefix start at 1. The uint16_t count holds the largest, 9999.
    number = ++used_[static_cast<size_t>(prefix)];
    // A prefix that reaches 9999 is linked to the next index, wrapping from ZZZ back to AAA, so
    // Free steps over it.
    if (number == kPerPrefix) next_[static_cast<size_t>(prefix)] = (prefix + 1) % kPrefixes;
    ++taken_;
    return true;
  }

 private:
  int Free(int p) {
    // Follows the links to a prefix that still points at itself, then points every prefix passed
    // on the way straight at it. Example: SMJ is full and linked to SMK, and SMK to SML; Free(SMJ)
    // returns SML and relinks SMJ to SML.
    int root = p;
    while (next_[static_cast<size_t>(root)] != root) root = next_[static_cast<size_t>(root)];
    while (next_[static_cast<size_t>(p)] != root) {
      const int up = next_[static_cast<size_t>(p)];
      next_[static_cast<size_t>(p)] = root;
      p = up;
    }
    return root;
  }
  std::vector<uint16_t> used_;
  std::vector<int> next_;
  int64_t taken_ = 0;
};

std::vector<Client> MakeClients(int count) {
  // Each client draws from its own generator For(1, i), but the shared pool makes a code depend on
  // the clients before it.
  std::vector<Client> clients(static_cast<size_t>(count));
  PrefixPool pool;
  const size_t givenCount = sizeof kGivenNames / sizeof kGivenNames[0];
  for (int i = 0; i < count; ++i) {
    Random r = For(1, static_cast<uint64_t>(i));
    Client& c = clients[static_cast<size_t>(i)];
    const char* surname = Pick(r, kSurnames);
    const GivenName& g = kGivenNames[r.Below(givenCount)];
    std::string given = g.name;
    // A second given name is drawn 45% of the time and kept only when it has the same sex and a
    // different name.
    if (r.Chance(45)) {
      const GivenName& second = kGivenNames[r.Below(givenCount)];
      if (second.female == g.female && std::string(second.name) != given) given += std::string(" ") + second.name;
    }
    c.surname = Ansi(surname);
    c.given = Ansi(given);
    c.female = g.female;
    c.placeIndex = r.Below(sizeof kPlaces / sizeof kPlaces[0]);
    int prefix = 0, number = 0;
    // The wished prefix is two letters of the surname and one of the first given name, e.g. Smith
    // and John give "SMJ". Take cannot fail here, because RunDemo allows at most kDemoMaxClients
    // clients.
    pool.Take(PrefixIndex(CodeLetters(surname).substr(0, 2) + CodeLetters(g.name).substr(0, 1)), prefix, number);
    const std::string letters = PrefixText(prefix);
    // Three letters and at most four digits, e.g. "SMJ7", so the code fits CCODE's 7 characters.
    c.code = letters + std::to_string(number);
    // Two letters and a digit cannot be any other client's code.
    if (i == 0) c.code = letters.substr(0, 2) + "1";
    c.matters = 1 + r.Below(5);
    c.deeds = 1 + r.Below(3);
    c.packet = i + 1;
    // The same generator For(3, i, j) decides in WriteDeed whether deed j is out.
    for (int j = 0; j < c.deeds; ++j)
      if (For(3, static_cast<uint64_t>(i), static_cast<uint64_t>(j)).Chance(25)) ++c.deedsOut;
  }
  return clients;
}

// --------------------------------------------------------------- work --

struct DemoArgs {
  std::string folder;
  int clients = 200;
  bool force = false;
};

std::string Join(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, and a trailing slash is not doubled: "demo/" and "a" give
  // "demo/a".
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void CreateTable(const std::string& path, const std::vector<qv::FieldDef>& defs) {
  qv::DbfControlBlock cb;
  // Set before the table is created, so the new table's mark follows --ansi.
  qv::AnsiTables = Options().ansi;
  qv::CreateDBF(cb, path, defs);
  CheckEngine();
}

void Open(const std::string& path) {
  qv::Select(1);
  // Opened for sole use in work area 1, which OpenTable also uses.
  qv::USE(path + " EXCLUSIVE");
  CheckEngine();
}

void BuildIndex(const std::string& path, const std::string& expression) {
  // Built from the table open in the current work area, after all its records are written.
  qv::MakeIndexExpr(path, expression);
  CheckEngine();
}

void WriteClient(Record& rec, const Client& c, size_t index) {
  // The generator depends only on the client's position, so the shuffled write order does not
  // change a record's contents.
  Random r = For(2, index);
  const Place& place = kPlaces[c.placeIndex];
  rec.Clear();
  rec.Text("ccode", c.code);
  rec.Text("surname", c.surname);
  rec.Text("crisname", c.given);
  std::string street = std::to_string(r.Between(1, 240)) + " " + Pick(r, kStreets) + " " + Pick(r, kStreetKinds);
  if (r.Chance(20)) street = "Unit " + std::to_string(r.Between(1, 40)) + ", " + street;
  rec.Text("streetno", Ansi(street));
  rec.Text("suburb", Ansi(place.suburb));
  // The state and postcode are plain ASCII and are stored without conversion.
  rec.Text("state", place.state);
  rec.Text("postcd", place.postcode);
  rec.Text("clientcode", c.code);
  rec.Text("occupat", Ansi(Pick(r, kOccupations)));
  // A woman is Mrs half the time, otherwise Ms with 70% and Miss with 30%. Any client may then
  // become Dr with 6%.
  const char* salutation = c.female ? (r.Chance(50) ? "Mrs" : (r.Chance(70) ? "Ms" : "Miss")) : "Mr";
  if (r.Chance(6)) salutation = "Dr";
  rec.Text("salutat", salutation);
  const GivenName& kin = kGivenNames[r.Below(sizeof kGivenNames / sizeof kGivenNames[0])];
  const char* relation = kin.female ? Pick(r, kFemaleRelations) : Pick(r, kMaleRelations);
  // The kin's given name is converted; the surname is already in ANSI form and the relation is
  // ASCII.
  rec.Text("nextkin", Ansi(std::string(kin.name) + " ") + c.surname + " (" + relation + ")");
  const Day born = RandomDay(r, 1920, 2004);
  rec.Text("date_birth", Text(born));
  // A will is dated from age 20, but not before 1975, up to 2024; e.g. born 1960 gives 1980 to
  // 2024.
  if (born.y + 20 <= 2024 && r.Chance(60)) rec.Text("lastwill", Text(RandomDay(r, std::max(born.y + 20, 1975), 2024)));
  const int area = place.area[0] - '0';
  // With area 9 the number falls in 90000000 to 99999999, well inside the 12-digit field.
  if (r.Chance(70)) rec.Number("phone_work", area * 10000000 + r.Between(0, 9999999));
  if (r.Chance(85)) rec.Number("phone_home", area * 10000000 + r.Between(0, 9999999));
  // Deeds still held are the deeds minus those out.
  rec.Number("deedsin", c.deeds - c.deedsOut);
  rec.Number("deedsout", c.deedsOut);
  if (r.Chance(40)) {
    std::string text = Pick(r, kComments);
    const char* more = Pick(r, kComments);
    // The two comments are joined by CR LF only when they differ.
    if (r.Chance(50) && text != more) text += std::string("\r\n") + more;
    rec.Memo("comments", Ansi(text));
  }
  const bool notified = r.Chance(50);
  rec.Logical("notified", notified);
  // NTFY_DATE stays blank when the client was not notified.
  if (notified) rec.Date("ntfy_date", RandomDay(r, 1990, 2024));
  rec.Logical("feb92let", r.Chance(30));
  rec.Logical("addr_true", r.Chance(90));
  // NEWCODE is filled only when the code is shorter than 7, so the added "N" still fits.
  if (r.Chance(4) && c.code.size() < 7) rec.Text("newcode", c.code + "N");
  rec.Append(c.deleted);
}

void WriteMatter(Record& rec, const Client& c, size_t client, int j, int serial, bool deleted) {
  // The generator depends on the client and the matter number, not on the write order.
  Random r = For(4, client, static_cast<uint64_t>(j));
  const Place& place = kPlaces[c.placeIndex];
  Day opened = RandomDay(r, 1985, 2024);
  rec.Clear();
  rec.Text("ccode", c.code);
  // E.g. opened in 1997 with serial 1042 gives "97/1042".
  rec.Text("fileno", Two(opened.y % 100) + "/" + std::to_string(serial));
  rec.Text("solr", Pick(r, kSolicitors));
  std::string address = std::to_string(r.Between(1, 240)) + " " + Pick(r, kStreets) + " " + Pick(r, kStreetKinds) +
                        ", " + place.suburb;
  std::string nature;
  switch (r.Below(10)) {
    case 0: nature = "Purchase of " + address; break;
    case 1: nature = "Sale of " + address; break;
    case 2: nature = "Will and powers of attorney"; break;
    case 3: nature = "Estate of the late " + std::string(Pick(r, kSurnames)); break;
    case 4: nature = "Lease of shop " + std::to_string(r.Between(1, 20)) + ", " + place.suburb; break;
    case 5: nature = "Family law property settlement"; break;
    case 6: nature = std::string("Mortgage refinance with ") + Pick(r, kBanks); break;
    case 7: nature = "Subdivision of lot " + std::to_string(r.Between(1, 99)); break;
    case 8: nature = "Personal injury claim"; break;
    default: nature = "Debt recovery v. " + std::string(Pick(r, kSurnames)) + " Pty Ltd"; break;
  }
  // The cut is made after conversion to the single-byte engine form, so 50 bytes are 50
  // characters, the width of NATURE.
  rec.Text("nature", Ansi(nature).substr(0, 50));
  if (r.Chance(60)) {
    const char* firm = Pick(r, kFirms);
    rec.Text("osollij", CodeLetters(firm).substr(0, 3));
    rec.Text("osolcode", "S" + std::to_string(r.Between(100, 999)));
    // E.g. "Gadens ref SM:1234".
    rec.Text("osolref", Ansi(std::string(firm) + " ref " + CodeLetters(Pick(r, kSurnames)).substr(0, 2) + ":" +
                             std::to_string(r.Between(1000, 9999))));
  }
  // A closed matter gets zero trust and office balances and a close date.
  const bool closed = r.Chance(55);
  if (r.Chance(50)) {
    // The receipt falls within two years of opening, but not after 2025.
    Day received = RandomDay(r, opened.y, std::min(opened.y + 2, 2025));
    rec.Number("otrubal", Money(r, 20000));
    rec.Number("trubal", closed ? 0.0 : Money(r, 250000));
    rec.Text("trurrdate", Text(received));
    // The same receipt date is stored twice, as text in TRURRDATE and as a D field.
    rec.Date("trurdate", received);
    rec.Text("trupdate", Text(RandomDay(r, received.y, std::min(received.y + 1, 2025))));
  }
  rec.Number("opoffbal", Money(r, 5000));
  rec.Number("offbal", closed ? 0.0 : Money(r, 15000));
  rec.Number("disbal", r.Chance(40) ? Money(r, 2000) : 0.0);
  rec.Text("accdate", Text(RandomDay(r, opened.y, std::min(opened.y + 3, 2025))));
  rec.Text("date_open", Text(opened));
  if (closed) {
    Day shut = RandomDay(r, opened.y, std::min(opened.y + 4, 2025));
    // Stored as the number YYYYMMDD, e.g. 3 May 2001 gives 20010503.
    rec.Number("date_close", shut.y * 10000 + shut.m * 100 + shut.d);
  }
  rec.Text("clientcode", c.code);
  rec.Append(deleted);
}

void WriteDeed(Record& rec, const Client& c, size_t client, int j, bool deleted) {
  Random r = For(5, client, static_cast<uint64_t>(j));
  // Drawn from For(3, ...), the generator MakeClients used to count deedsOut, so the deed records
  // and the client's counts match.
  const bool out = For(3, client, static_cast<uint64_t>(j)).Chance(25);
  const Place& place = kPlaces[c.placeIndex];
  Day in = RandomDay(r, 1980, 2024);
  // Kept to five digits and zero-padded to PKTNO's width: packet 42 gives "00042".
  std::string pkt = std::to_string(c.packet % 100000);
  rec.Clear();
  rec.Text("ccode", c.code);
  rec.Text("pktno", std::string(5 - pkt.size(), '0') + pkt);
  // Deeds of one client get suffixes A, B, C by their number.
  rec.Text("pktsuffix", std::string(1, static_cast<char>('A' + j % 26)));
  std::string shortText, longText;
  char category = 'T';
  switch (r.Below(6)) {
    case 0:
      category = 'W';
      shortText = "Will dated " + Text(in);
      longText = "Original will, signed and witnessed in this office; copy on the client's file";
      break;
    case 1:
      category = 'T';
      shortText = "Certificate of title Vol " + std::to_string(r.Between(1000, 9999)) + " Fol " +
                  std::to_string(r.Between(1, 250));
      longText = "Title to " + std::to_string(r.Between(1, 240)) + " " + Pick(r, kStreets) + " " +
                 Pick(r, kStreetKinds) + ", " + place.suburb + " " + place.state;
      break;
    case 2:
      category = 'P';
      shortText = "Enduring power of attorney";
      longText = "Enduring power of attorney in favour of the client's " +
                 std::string(r.Chance(50) ? Pick(r, kFemaleRelations) : Pick(r, kMaleRelations));
      break;
    case 3:
      category = 'L';
      shortText = "Lease, shop " + std::to_string(r.Between(1, 20)) + ", " + place.suburb;
      longText = "Registered lease, five years with option of five; stamped copy and plan attached";
      break;
    case 4:
      category = 'M';
      shortText = std::string("Discharge of mortgage, ") + Pick(r, kBanks);
      longText = "Discharge of mortgage over the client's home, registered; original mortgage returned";
      break;
    default:
      category = 'C';
      shortText = "Marriage certificate";
      longText = "Certified copy of marriage certificate, held for the estate file";
      break;
  }
  rec.Text("category", std::string(1, category));
  // Cut to the field widths after conversion to the single-byte form.
  rec.Text("shortdescr", Ansi(shortText).substr(0, 96));
  rec.Text("longdescr", Ansi(longText).substr(0, 134));
  rec.Text("date_in", Text(in));
  if (out) {
    // A deed that is out gets a date out within five years of coming in, not after 2025, and a
    // bank or firm it went to.
    rec.Text("date_out", Text(RandomDay(r, in.y, std::min(in.y + 5, 2025))));
    std::string to = r.Chance(50) ? std::string(Pick(r, kBanks)) : std::string(Pick(r, kFirms));
    rec.Text("out_to", Ansi(to).substr(0, 35));
  }
  rec.Append(deleted);
}

// A fixed shuffle of 0..n-1.
std::vector<uint32_t> Shuffled(size_t n, uint64_t table) {
  // A Fisher-Yates shuffle with a fixed generator for each table number, so the same n and table
  // always give the same order.
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  Random r = For(table, 0x5EED);
  // r.Next() % i picks a position in 0..i-1 to swap into place i-1.
  for (size_t i = n; i > 1; --i) std::swap(order[i - 1], order[static_cast<size_t>(r.Next() % i)]);
  return order;
}

// The bytes of a table of `records` records of these fields.
uint64_t TableBytes(const std::vector<qv::FieldDef>& defs, uint64_t records) {
  // One byte of each record is the deletion flag, then the field widths.
  uint64_t length = 1;
  for (const qv::FieldDef& f : defs) length += f.length;
  // The header is 32 bytes plus 32 for each field, then a terminator byte, the records and an
  // end-of-file byte. E.g. fields of width 7, 5 and 1 and 10 records: 32 × 4 + 1 + 10 × 14 + 1 =
  // 270.
  return 32u * (defs.size() + 1) + 1 + records * length + 1;
}

// A table must end before the offset where the record locks of the
// programs sharing it begin: beyond it a lock would cover another record's
// bytes.
void CheckTableSize(const char* table, const std::vector<qv::FieldDef>& defs, uint64_t records, int clients) {
  const uint64_t bytes = TableBytes(defs, records);
  // Only a table that reaches LockBase is refused; one byte short is accepted.
  if (bytes < qv::LockBase) return;
  UsageFailure("--clients " + std::to_string(clients) + " would make " + table + " " + std::to_string(bytes) +
               " bytes long, past the " + std::to_string(qv::LockBase) +
               " bytes where record locks begin; nothing was written");
}

void RunDemo(const DemoArgs& a) {
  // CLI11 checks the same range when parsing; this repeats it for any caller.
  if (a.clients < 4 || a.clients > kDemoMaxClients)
    UsageFailure("--clients " + std::to_string(a.clients) + ": between 4 and " + std::to_string(kDemoMaxClients) +
                 " clients (the codes a CCODE of 7 characters holds); nothing was written");
  // At least one matter for each client: a count far too large is refused before the clients
  // are made.
  CheckTableSize("mastrans.dbf", kMatterFields, static_cast<uint64_t>(a.clients), a.clients);
  std::vector<Client> clients = MakeClients(a.clients);
  {
    uint64_t matters = 0, deeds = 0;
    for (const Client& c : clients) matters += static_cast<uint64_t>(c.matters), deeds += static_cast<uint64_t>(c.deeds);
    CheckTableSize("mastcomb.dbf", kClientFields, clients.size(), a.clients);
    // Plus 3 for matters and deeds: RunDemo may raise the first client's counts to 3 after this
    // check.
    CheckTableSize("mastrans.dbf", kMatterFields, matters + 3, a.clients);
    CheckTableSize("deeds.dbf", kDeedFields, deeds + 3, a.clients);
  }
  const std::string clientsPath = Join(a.folder, "mastcomb.dbf");
  const std::string mattersPath = Join(a.folder, "mastrans.dbf");
  const std::string deedsPath = Join(a.folder, "deeds.dbf");
  // Every file the demo writes, the memo file included, is checked before anything is written.
  const std::vector<std::string> files = {clientsPath,
                                          Join(a.folder, "mastcomb.dbt"),
                                          mattersPath,
                                          deedsPath,
                                          Join(a.folder, "mastcomb.ndx"),
                                          Join(a.folder, "byname.ndx"),
                                          Join(a.folder, "mastrans.ndx"),
                                          Join(a.folder, "deed.ndx")};
  if (!a.force)
    for (const std::string& f : files)
      if (qv::platform::FileExists(f)) {
        // Error 5 goes through EngineFailure and ends the run with status 3.
        qv::SetError(5, f + " already exists; nothing was written (give --force to replace the demo office) "
                            "[qvdb demo]");
        EngineFailure();
      }
  if (!a.folder.empty()) {
    // A nonzero result from MakeFolder becomes the reported error code.
    if (int rc = qv::platform::MakeFolder(a.folder); rc != 0) {
      qv::SetError(static_cast<uint16_t>(rc), "Cannot make the folder " + a.folder + " [qvdb demo]");
      EngineFailure();
    }
  }

  // In code order the second client has no matters, the third no deeds
  // and the fourth is deleted; the first has a deleted matter and deed
  // beside live ones.
  std::vector<uint32_t> byCode(clients.size());
  for (size_t i = 0; i < byCode.size(); ++i) byCode[i] = static_cast<uint32_t>(i);
  // Positions are sorted by code in ANSI byte order; codes are unique, so the order is fixed.
  std::sort(byCode.begin(), byCode.end(), [&](uint32_t x, uint32_t y) { return clients[x].code < clients[y].code; });
  clients[byCode[1]].matters = 0;
  clients[byCode[2]].deeds = 0;
  clients[byCode[2]].deedsOut = 0;
  clients[byCode[3]].deleted = true;
  const uint32_t first = byCode[0];
  // The first client's deleted matter and deed stand among live ones.
  clients[first].matters = std::max(clients[first].matters, 3);
  // Deeds added for the first client draw their out chance from the same generator WriteDeed uses,
  // keeping deedsOut in step.
  for (int j = clients[first].deeds; j < 3; ++j)
    if (For(3, first, static_cast<uint64_t>(j)).Chance(25)) ++clients[first].deedsOut;
  clients[first].deeds = std::max(clients[first].deeds, 3);

  // Counted after the changes above, so the progress total is exact.
  size_t matterCount = 0, deedCount = 0;
  for (const Client& c : clients) {
    matterCount += static_cast<size_t>(c.matters);
    deedCount += static_cast<size_t>(c.deeds);
  }
  // One step for each record written in the three tables.
  Progress progress("demo", clients.size() + matterCount + deedCount);
  size_t done = 0;

  // Dates go into the record image with four year digits, which stores
  // exactly the date meant; memos in a dBASE III memo file, which every
  // other dBASE program reads.
  const bool century = qv::CenturyOn;
  const uint8_t memoVersion = qv::MemoVersion;
  qv::CenturyOn = true;
  qv::MemoVersion = 0x83;
  CreateTable(clientsPath, kClientFields);
  CreateTable(mattersPath, kMatterFields);
  CreateTable(deedsPath, kDeedFields);
  qv::MemoVersion = memoVersion;

  // Records go in out of code order, indexes are built once at the end.
  Open(clientsPath);
  {
    Record rec(kClientFields);
    // i is the client's position, which WriteClient uses as its seed, so only the file order is
    // shuffled.
    for (uint32_t i : Shuffled(clients.size(), 10)) {
      WriteClient(rec, clients[i], i);
      progress.step(++done);
    }
  }
  BuildIndex(Join(a.folder, "mastcomb.ndx"), "CCODE");
  // The name index keys on the surname followed by the given names.
  BuildIndex(Join(a.folder, "byname.ndx"), "SURNAME + CRISNAME");
  // CloseTable closes every work area, so each table is reopened alone.
  CloseTable();

  struct Item {
    uint32_t client;
    // Matters and deeds per client are at most 5, well inside 16 bits.
    uint16_t j;
  };
  // All (client, number) pairs in client order, for matters or for deeds.
  auto items = [&](bool matters) {
    std::vector<Item> list;
    list.reserve(matters ? matterCount : deedCount);
    for (size_t i = 0; i < clients.size(); ++i) {
      const int n = matters ? clients[i].matters : clients[i].deeds;
      for (int j = 0; j < n; ++j) list.push_back({static_cast<uint32_t>(i), static_cast<uint16_t>(j)});
    }
    return list;
  };

  Open(mattersPath);
  {
    Record rec(kMatterFields);
    std::vector<Item> list = items(true);
    // Serials count in write order, so file numbers rise with record order: 1001, 1002 and so on.
    int serial = 0;
    for (uint32_t k : Shuffled(list.size(), 11)) {
      const Item& it = list[k];
      // Only matter 0 of the first client in code order is written as deleted.
      WriteMatter(rec, clients[it.client], it.client, it.j, 1000 + ++serial, it.client == first && it.j == 0);
      progress.step(++done);
    }
  }
  BuildIndex(Join(a.folder, "mastrans.ndx"), "CCODE");
  CloseTable();

  Open(deedsPath);
  {
    Record rec(kDeedFields);
    std::vector<Item> list = items(false);
    for (uint32_t k : Shuffled(list.size(), 12)) {
      const Item& it = list[k];
      // Only deed 0 of the first client in code order is written as deleted.
      WriteDeed(rec, clients[it.client], it.client, it.j, it.client == first && it.j == 0);
      progress.step(++done);
    }
  }
  BuildIndex(Join(a.folder, "deed.ndx"), "CCODE");
  CloseTable();
  // CenturyOn is restored only after the last record is written.
  qv::CenturyOn = century;
}

}  // namespace

void AddDemoCommands(CLI::App& app) {
  // Static, so the values CLI11 fills outlive this call and the action can read them after
  // parsing.
  static DemoArgs demo;
  CLI::App* d = app.add_subcommand(
      "demo", "write a demo law office: mastcomb.dbf, mastrans.dbf, deeds.dbf and their indexes");
  // A positional argument that must be given.
  d->add_option("folder", demo.folder, "the folder (made when missing)")->required();
  d->add_option("--clients", demo.clients, "how many clients (about 3 matters and 2 deeds each)")
      ->check(CLI::Range(int64_t{4}, kDemoMaxClients));
  d->add_flag("--force", demo.force, "replace the demo tables when they are there");
  // The action captures nothing and reads the static arguments when run.
  Register(d, [] { RunDemo(demo); });
}

}  // namespace qvdb
