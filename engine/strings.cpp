// String utilities: case, trimming, padding, searching and option words.
#include "engine/strings.h"

#include <algorithm>
#include <vector>

#include "engine/platform.h"

namespace qv {

std::string Upper(std::string s) { return platform::UpperStr(std::move(s)); }
std::string Lower(std::string s) { return platform::LowerStr(std::move(s)); }

std::string TrimRight(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && static_cast<uint8_t>(s[n - 1]) <= 32) --n;
  return s.substr(0, n);
}

std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<uint8_t>(s[i]) <= 32) ++i;
  return s.substr(i);
}

std::string AllTrim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string PadRight(const std::string& s, int n) {
  // The width is capped at 255, and a string already that long comes back uncut. For example,
  // PadRight("ab", 5) gives "ab   ".
  if (n > 255) n = 255;
  if (static_cast<int>(s.size()) >= n) return s;
  return s + std::string(n - s.size(), ' ');
}

std::string ProperCase(const std::string& s) {
  static const std::string breaks = " \"$()*,-./:[\\]";
  std::string r = Lower(s);
  bool capNext = true;
  for (char& c : r) {
    if (capNext) c = static_cast<char>(platform::UpperChar(static_cast<uint8_t>(c)));
    // A character is capitalized when it is first or follows a break character. For example,
    // "o'neil-smith" becomes "O'neil-Smith", because the apostrophe is not a break and '-' is.
    capNext = breaks.find(c) != std::string::npos;
  }
  return r;
}

std::string Replicate(char ch, int n) { return n <= 0 ? std::string() : std::string(n, ch); }

int OccursCount(const std::string& needle, const std::string& s) {
  if (needle.empty() || s.empty()) return 0;
  if (needle.size() == 1) return static_cast<int>(std::count(s.begin(), s.end(), needle[0]));
  int count = 0;
  // The search resumes after each match, so overlaps are not counted. For example, "aa" in "aaaa"
  // counts 2.
  for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + needle.size()))
    ++count;
  return count;
}

int NthPos(int n, const std::string& needle, const std::string& s) {
  // Returns the 1-based position of the n-th non-overlapping match, counting from the end when n
  // is negative, or 0 when there is no such match. For example, NthPos(-1, "ab", "abxab") collects
  // hits 0 and 3 and returns 4.
  if (n == 0 || needle.empty() || s.size() < needle.size()) return 0;
  std::vector<size_t> hits;
  for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + needle.size())) {
    hits.push_back(p);
    // A positive n returns as soon as its match is found, without scanning the rest.
    if (n > 0 && static_cast<int>(hits.size()) == n) return static_cast<int>(p) + 1;
  }
  if (n > 0) return 0;
  int k = -n;
  if (k > static_cast<int>(hits.size())) return 0;
  return static_cast<int>(hits[hits.size() - k]) + 1;
}

namespace {

// The keyword search of TakeKeyword, on an upper-cased copy; the removal is
// applied to `s` (which may keep its case) at the same places.
bool TakeKeywordImpl(const std::string& keyword, std::string& s, bool keepCase) {
  std::string up = Upper(s);
  if (!keepCase) s = up;
  bool found = false;
  int n = 1;
  for (;;) {
    // After a removal n is not increased, because the next match has moved into the removed one's
    // place.
    int p = NthPos(n, keyword, up);
    if (p < 1) break;
    size_t after = static_cast<size_t>(p - 1) + keyword.size();
    // Only the side after the keyword is tested; the keyword carries its own leading space (USE
    // passes " EXCLUSIVE"). A match followed by a letter, digit, '\' or '_' is part of a longer
    // word and is skipped.
    if (after < up.size()) {
      uint8_t c = static_cast<uint8_t>(up[after]);
      if ((c >= '0' && c <= '9') || c == '\\' || c == '_' || platform::IsAlphaChar(c)) {
        ++n;
        continue;
      }
    }
    up.erase(static_cast<size_t>(p - 1), keyword.size());
    // Erasing at the same offset in `s` relies on the upper-cased copy having the same length as
    // `s`.
    s.erase(static_cast<size_t>(p - 1), keyword.size());
    found = true;
  }
  s = AllTrim(s);
  return found;
}

}  // namespace

bool TakeKeyword(const std::string& keyword, std::string& s) {
  return TakeKeywordImpl(keyword, s, false);
}

bool TakeKeywordKeepCase(const std::string& keyword, std::string& s) {
  return TakeKeywordImpl(keyword, s, true);
}

std::string IIfText(bool cond, const std::string& a, const std::string& b) { return cond ? a : b; }

// ------------------------------------------------------------ code pages --

std::string ToOem(const std::string& s) { return platform::AnsiToOem(s); }
std::string FromOem(const std::string& s) { return platform::OemToAnsi(s); }

}  // namespace qv
