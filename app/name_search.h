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

// The record number of the first client in name order (the order of SURNAME + CRISNAME, record
// number among equal names) whose surname, and after it the first names, start with `typed`
// compared folded: "angstrom" finds Ångström, "van minh t" the surname "Van Minh" with first
// names starting "T", "smith j" Smith John. 0 when there is none. Reads the table's file from
// start to end without moving its record pointer or taking a lock.
int32_t FindFoldedName(TQvDbf& table, const QString& typed, const std::string& surnameField = "SURNAME",
                       const std::string& givenField = "CRISNAME");

}  // namespace qv
