/*
 * Converts text between UTF-8 and a table's single-byte code page through the platform layer; when
 * a conversion fails, it finds the first character that does not fit so that UnstorableTextMessage
 * can name it.
 */
#include "dataset/qv_text.h"

#include "engine/platform.h"

namespace qv {

std::string DataTextToUtf8(const std::string& ansi) { return platform::AnsiToUtf8(ansi); }

namespace {

// The UTF-8 sequences of a text, one by one.
size_t SequenceLength(unsigned char lead) {
  // A continuation byte or an invalid lead byte counts as one byte, so the scan below always moves
  // forward.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string DataTextToUtf8(const std::string& ansi, const platform::CodePage& page) {
  return platform::PageTextToUtf8(page, ansi);
}

bool Utf8ToDataText(const std::string& utf8, bool oemTable, std::string& ansi, std::string& bad) {
  return Utf8ToDataText(utf8, oemTable ? platform::OemPage() : platform::AnsiPage(), ansi, bad);
}

bool Utf8ToDataText(const std::string& utf8, const platform::CodePage& page, std::string& ansi, std::string& bad) {
  bad.clear();
  if (platform::Utf8ToPageText(page, utf8, ansi)) return true;
  // Find the first character that does not fit, for the message.
  std::string a;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    // A sequence cut short by the end of the text is clipped to the bytes left: a lone 0xE2 as the
    // last byte gives n of 1.
    if (i + n > utf8.size()) n = utf8.size() - i;
    const std::string ch = utf8.substr(i, n);
    if (!platform::Utf8ToPageText(page, ch, a)) {
      bad = ch;
      break;
    }
    i += n;
  }
  // On failure, ansi is emptied; bad stays empty if every character converts on its own.
  ansi.clear();
  return false;
}

std::string UnstorableTextMessage(const std::string& bad, const std::string& fieldName) {
  return "The character \"" + bad + "\" cannot be stored in field " + fieldName +
         ": the table's code page has no place for it.";
}

}  // namespace qv
