// Finding a client by the name a clerk types into the search box.
//
// The client list's name order is the index on SURNAME + CRISNAME, whose keys hold the surname
// padded with blanks to the field's width. A typed "smith j" is therefore tried, after the plain
// key search of the proper-cased text, as "Smith" padded to that width followed by "J", once for
// each way of splitting the words into a surname and first names (surnames have blanks too);
// then as typed. When no key starts with any of these, the table is read from start to end and
// the first client in name order whose name starts with the text, ignoring case and accents (Å as
// A, ü as u, ß as ss), is taken.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class TQvDbf;

// The keys to seek in the name index for a typed text (table form, trimmed), best first: for
// each way of splitting its words into a surname of the first k words and first names of the
// rest, the surname padded to `surnameWidth` followed by the rest. Empty for a text of one word;
// a split whose surname is wider than the field gives no key.
std::vector<std::string> SplitNameKeys(const std::string& text, int surnameWidth);

// `text` in the form the folded search compares: lower case, accents dropped, ß as ss, runs of
// blanks as one blank.
QString FoldName(const QString& text);

// The search of the name order that ignores case and accents. Find gives the record number of
// the first client in name order (the order of SURNAME + CRISNAME, record number among equal
// names) whose surname, and after it the first names, start with the typed text compared
// folded: "angstrom" finds Ångström, "van minh t" the surname "Van Minh" with first names
// starting "T", "smith j" Smith John; 0 when there is none. It reads the table's file without
// moving its record pointer or taking a lock: from start to end, or, when the text only adds
// to the one sought before on the same table with the same record count, just the records that
// matched then (a clerk typing a name letter by letter pays for one reading of the table).
class FoldedNameSearch {
 public:
  explicit FoldedNameSearch(std::string surnameField = "SURNAME", std::string givenField = "CRISNAME")
      : surnameField_(std::move(surnameField)), givenField_(std::move(givenField)) {}
  int32_t Find(TQvDbf& table, const QString& typed);
  // Forgets the last search: the next one reads the whole table.
  int32_t Forget();

 private:
  // More matches than this are not kept for the next letter (reading them one by one would
  // cost more than reading the table).
  static constexpr size_t kMostCandidates = 100000;
  std::string surnameField_, givenField_;
  const TQvDbf* table_ = nullptr;
  int32_t count_ = 0;
  QString lastText_;
  std::vector<int32_t> candidates_;
};

}  // namespace qv
