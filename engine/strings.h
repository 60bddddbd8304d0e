// String utilities over the engine's ANSI texts: case (Windows-1252, never
// the C locale), trimming, padding, searching and option words.
#pragma once

#include <string>

namespace qv {

std::string Upper(std::string s);
std::string Lower(std::string s);
std::string TrimRight(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string AllTrim(const std::string& s);
std::string PadRight(const std::string& s, int n);
std::string ProperCase(const std::string& s);
std::string Replicate(char ch, int n);
int OccursCount(const std::string& needle, const std::string& s);
int NthPos(int n, const std::string& needle, const std::string& s);
// Removes every standalone occurrence of an option word (given in capitals)
// from a command; the rest is upper-cased and trimmed.
bool TakeKeyword(const std::string& keyword, std::string& s);
// The same test and removal, but the rest keeps its letter case (used for
// file names, which are created in the caller's case).
bool TakeKeywordKeepCase(const std::string& keyword, std::string& s);
std::string IIfText(bool cond, const std::string& a, const std::string& b);
// Between the engine's ANSI form and code page 850.
std::string ToOem(const std::string& s);
std::string FromOem(const std::string& s);
}  // namespace qv
