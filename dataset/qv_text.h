// The one edge where the window's Unicode text meets the tables' single-byte
// text. Character data reaches the dataset in Windows-1252 whatever the
// table's language (the engine converts code page 850 tables on every read
// and write); the window shows and takes UTF-8.
#pragma once

#include <string>

namespace qv {

namespace platform {
struct CodePage;
}

// Windows-1252 as UTF-8.
std::string DataTextToUtf8(const std::string& ansi);
// The engine's form of a table's text as UTF-8, by the table's code page.
std::string DataTextToUtf8(const std::string& ansi, const platform::CodePage& page);
// UTF-8 as the engine's form of text for a table of the code page; false,
// with `bad` set as below, when a character has no place in the page.
bool Utf8ToDataText(const std::string& utf8, const platform::CodePage& page, std::string& ansi, std::string& bad);
// UTF-8 as Windows-1252 for a table storing ANSI (oemTable false) or code
// page 850 text. False, with `bad` set to the first character that has no
// place in the table's code page, when the text cannot be stored as typed.
bool Utf8ToDataText(const std::string& utf8, bool oemTable, std::string& ansi, std::string& bad);
// The refusal message for such a character.
std::string UnstorableTextMessage(const std::string& bad, const std::string& fieldName);

}  // namespace qv
