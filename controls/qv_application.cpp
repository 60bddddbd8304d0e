/*
 * Keeps exceptions out of Qt's event dispatch: notify wraps each delivery and hands any exception
 * to HandleCurrentException. That function turns the text into UTF-8 when needed and passes it to
 * Ui().HandleException, swallowing whatever that handler throws.
 */
#include "controls/qv_application.h"

#include <exception>
#include <string>

#include "dataset/ui_services.h"
#include "engine/platform.h"

namespace qv {

namespace {

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    // The lead byte gives the number of continuation bytes; 0x80 to 0xC1 and 0xF5 and above are
    // never valid lead bytes.
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    // A sequence whose continuation bytes would run past the end makes the whole text invalid.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string ExceptionTextToUtf8(const std::string& text) {
  // Valid UTF-8 is passed through unchanged; anything else is converted from the ANSI code page.
  return IsValidUtf8(text) ? text : platform::AnsiToUtf8(text);
}

void HandleCurrentException() noexcept {
  std::string text;
  try {
    // Rethrows the exception being handled so its type can be matched; outside a catch block this
    // would call std::terminate.
    throw;
  } catch (const std::exception& e) {
    text = ExceptionTextToUtf8(e.what());
  } catch (...) {
    text = "Unknown error";
  }
  try {
    Ui().HandleException(text);
  } catch (...) {
    // The handler itself failed; there is nobody left to tell.
  }
}

QvApplication::QvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleCurrentException();
    // After the exception is shown the event counts as unhandled, and the event loop goes on.
    return false;
  }
}

}  // namespace qv
