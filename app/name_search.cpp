/*
 * Finds a client by a typed name in two ways. SplitNameKeys builds padded keys to seek in the name
 * index. FoldedNameSearch::Find reads the table's records straight from its file, folds each name
 * byte through a per-code-page table and walks it against the folded text with NameMatcher. Find
 * keeps the table, record count, folded text and matching record numbers of its last call, so that
 * a longer text on the same table with the same count re-reads only those records. Forget clears
 * that state, and every early exit of Find goes through it.
 */
#include "app/name_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dataset/qv_dbf.h"
#include "engine/dbf_file.h"
#include "engine/platform.h"
#include "engine/strings.h"
#include "engine/workarea.h"

namespace qv {

namespace {

// Splits on blanks only, so runs of blanks and blanks at either end give no empty words: "  van
// minh " gives "van" and "minh".
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// The words in [from, to) joined by single blanks; an empty range gives an empty string.
std::string Joined(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// One character folded: letters without their accents, in lower case; a few letters that have
// no decomposition by their usual spelling in plain letters.
QString FoldChar(QChar c) {
  switch (c.unicode()) {
    case 0x00DF: return QStringLiteral("ss");  // ß
    case 0x00C6: case 0x00E6: return QStringLiteral("ae");
    case 0x0152: case 0x0153: return QStringLiteral("oe");
    case 0x00D8: case 0x00F8: return QStringLiteral("o");
    case 0x0110: case 0x0111: case 0x00D0: case 0x00F0: return QStringLiteral("d");
    case 0x0141: case 0x0142: return QStringLiteral("l");
    case 0x00DE: case 0x00FE: return QStringLiteral("th");
    default: break;
  }
  // Anything else is decomposed by NFKD, its combining marks are skipped and the rest is
  // case-folded, so Å gives a and ü gives u.
  QString out;
  for (QChar d : QString(c).normalized(QString::NormalizationForm_KD)) {
    if (d.category() == QChar::Mark_NonSpacing || d.category() == QChar::Mark_Enclosing ||
        d.category() == QChar::Mark_SpacingCombining)
      continue;
    out += d.toCaseFolded();
  }
  return out;
}

// The folded form of every byte of a code page.
struct FoldTable {
  std::array<std::u16string, 256> folded;
  // Each of the 256 bytes is converted on its own through the OEM or ANSI code page and then
  // folded. Blanks and control characters become a blank, which the matcher treats as a word
  // break. One byte may fold to several units, as ß does to ss.
  explicit FoldTable(bool oem) {
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      const QString text = QString::fromStdString(oem ? platform::OemToUtf8(one) : platform::AnsiToUtf8(one));
      QString f;
      for (QChar c : text) f += c.isSpace() || c.unicode() < 0x20 ? QString(QLatin1Char(' ')) : FoldChar(c);
      folded[static_cast<size_t>(b)] = f.toStdU16String();
    }
  }
};

const FoldTable& TableFor(bool oem) {
  // Function-local statics: both tables are built on the first call and shared by every later
  // search.
  static const FoldTable oemTable(true), ansiTable(false);
  return oem ? oemTable : ansiTable;
}

// Walks the folded name of one record against the folded text: true when the name starts with it.
class NameMatcher {
 public:
  NameMatcher(const std::u16string& text, const FoldTable& table) : text_(text), table_(table) {}

  // The surname is fed first, and if it already decides the result (text used up, or a mismatch
  // that reset the position) the first names are not read. For text "smith j", surname "Smith"
  // padded and given "John": the surname brings the position to 5, the pending blank meets the
  // text's blank, "j" matches, and at "o" the text is used up, so the name matches.
  bool Matches(const char* surname, size_t surnameLength, const char* given, size_t givenLength) {
    pos_ = 0;
    blankPending_ = false;
    if (!Feed(surname, surnameLength)) return pos_ >= text_.size();
    blankPending_ = pos_ > 0;
    Feed(given, givenLength);
    return pos_ >= text_.size();
  }

 private:
  // False as soon as the name leaves the text or the text is used up.
  bool Feed(const char* bytes, size_t length) {
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\0')) --length;
    // The field's trailing blanks and NULs are cut just above, so padding to the field width never
    // asks the text for a blank.
    for (size_t i = 0; i < length; ++i) {
      const std::u16string& f = table_.folded[static_cast<uint8_t>(bytes[i])];
      for (char16_t c : f) {
        // A blank in the name is only remembered, and only once something has matched, so leading
        // and repeated blanks count as none and one blank in the text is then required before the
        // next letter.
        if (c == u' ') {
          blankPending_ = pos_ > 0;
          continue;
        }
        if (blankPending_) {
          blankPending_ = false;
          // The text ended at a word break of the name, so the name starts with the text; Matches
          // sees this as the position at the text's end.
          if (pos_ >= text_.size()) return false;
          if (text_[pos_] != u' ') return Fail();
          ++pos_;
        }
        if (pos_ >= text_.size()) return false;
        if (text_[pos_] != c) return Fail();
        ++pos_;
      }
    }
    // True means the field ran out with text still to match, so the caller may go on with the next
    // field.
    return pos_ < text_.size();
  }
  // A mismatch: the position goes back to the start, which no non-empty text matches at.
  bool Fail() {
    pos_ = 0;
    return false;
  }

  const std::u16string& text_;
  const FoldTable& table_;
  size_t pos_ = 0;
  bool blankPending_ = false;
};

// Names are compared upper-cased on both sides, so "surname" finds SURNAME.
const FieldDescriptor* FieldNamed(const DbfControlBlock& cb, const std::string& name) {
  for (const FieldDescriptor& f : cb.fields)
    if (Upper(f.name) == Upper(name)) return &f;
  return nullptr;
}

}  // namespace

// With a surname width of 20, "van minh t" gives "van" padded to 20 then "minh t", and then "van
// minh" padded to 20 then "t". A larger k only widens the surname, so the first one too wide ends
// the loop.
std::vector<std::string> SplitNameKeys(const std::string& text, int surnameWidth) {
  const std::vector<std::string> words = Words(text);
  std::vector<std::string> keys;
  for (size_t k = 1; k < words.size(); ++k) {
    const std::string surname = Joined(words, 0, k);
    if (static_cast<int>(surname.size()) > surnameWidth) break;
    keys.push_back(PadRight(surname, surnameWidth) + Joined(words, k, words.size()));
  }
  return keys;
}

// Whitespace of any kind collapses to one blank and leading ones are dropped, so "  Ångström "
// gives "angstrom".
QString FoldName(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c.isSpace()) {
      if (!out.isEmpty() && !out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
      continue;
    }
    out += FoldChar(c);
  }
  return out.trimmed();
}

int32_t FoldedNameSearch::Find(TQvDbf& table, const QString& typed) {
  const QString folded = FoldName(typed);
  const std::u16string text = folded.toStdU16String();
  if (text.empty() || !table.Active() || table.WorkArea() == 0) return Forget();
  const int32_t count = table.RecCount();  // the count as the file has it now
  WorkArea* wa = WorkAreaAt(table.WorkArea());
  if (!wa || !wa->table.isOpen()) return Forget();
  DbfControlBlock& cb = wa->table;
  const FieldDescriptor* surname = FieldNamed(cb, surnameField_);
  if (!surname) return Forget();
  const FieldDescriptor* given = FieldNamed(cb, givenField_);
  const size_t recordLength = cb.recordLength;
  if (recordLength == 0 || count <= 0) return Forget();

  NameMatcher matcher(text, TableFor(cb.oemText));
  const bool hideDeleted = table.HideDeletedRecs();
  // The name key in the engine's form, as the index compares it.
  auto keyOf = [&](const char* record) {
    std::string key(record + surname->offset, surname->length);
    if (given) key.append(record + given->offset, given->length);
    if (cb.oemText) platform::OemToAnsiBuf(key.data(), key.size());
    return key;
  };
  std::string bestKey;
  int32_t best = 0;
  std::vector<int32_t> matches;
  // One record read: whether it matches, and the best so far.
  auto look = [&](char* record, int32_t r) {
    // Records flagged deleted are skipped only when the table hides them. The table's read hook
    // gets the bytes after the flag before the name is compared.
    if (hideDeleted && record[0] == '*') return;
    if (cb.readHook) cb.readHook(record + 1, recordLength - 1);
    if (!matcher.Matches(record + surname->offset, surname->length, given ? record + given->offset : nullptr,
                         given ? given->length : 0))
      return;
    matches.push_back(r);
    std::string key = keyOf(record);
    // The smallest key wins. Both readings go in ascending record order, and an equal key never
    // replaces the best, so among equal names the lowest record number is kept.
    if (best == 0 || key < bestKey) {
      bestKey = std::move(key);
      best = r;
    }
  };

  // A name that starts with the longer text also starts with the shorter one, so the earlier
  // matches hold every possible match. That holds only for the same table object and the same
  // record count.
  const bool narrowing = &table == table_ && count == count_ && !lastText_.isEmpty() &&
                         folded.startsWith(lastText_) && candidates_.size() <= kMostCandidates;
  if (narrowing) {
    // A letter more: only the clients the shorter text matched can match, each read again.
    std::vector<char> record(recordLength);
    // Each candidate is read again from the file, as its record may have changed; one that cannot
    // be read in full is dropped.
    for (int32_t r : candidates_) {
      size_t done = 0;
      if (platform::ReadAt(cb.file, RecordOffset(cb, r), record.data(), recordLength, done) != 0 ||
          done != recordLength)
        continue;
      look(record.data(), r);
    }
  } else {
    // About one MiB per read and at least one record: with 200-byte records that is 1048576 / 200
    // = 5242 records a read.
    const size_t perRead = std::max<size_t>(1, (size_t{1} << 20) / recordLength);
    std::vector<char> buffer(perRead * recordLength);
    for (int32_t r = 1; r <= count;) {
      const size_t want = std::min<size_t>(perRead, static_cast<size_t>(count - r + 1));
      size_t done = 0;
      if (platform::ReadAt(cb.file, RecordOffset(cb, r), buffer.data(), want * recordLength, done) != 0) break;
      // A partial record at the end of the read is not looked at.
      const size_t got = done / recordLength;
      for (size_t i = 0; i < got; ++i, ++r) look(buffer.data() + i * recordLength, r);
      if (got < want) break;  // the file ends before its count
    }
  }
  // Remembered even when nothing matched: the empty candidate list then lets the next longer text
  // finish without reading.
  table_ = &table;
  count_ = count;
  lastText_ = folded;
  candidates_ = std::move(matches);
  return best;
}

int32_t FoldedNameSearch::Forget() {
  // With table_ null the next call cannot narrow; count_ is only compared when table_ matches, so
  // it is left as it is.
  table_ = nullptr;
  lastText_.clear();
  candidates_.clear();
  return 0;
}

}  // namespace qv
