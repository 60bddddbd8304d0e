/*
 * Keeps a process-wide pointer to the installed UiServices. Ui() returns it or, while it is null,
 * a quiet implementation that writes messages to standard error, confirms everything and hands out
 * progress windows that do nothing.
 */
#include "dataset/ui_services.h"

#include <cstdio>

namespace qv {
namespace {

class NullProgress final : public ProgressWindow {
 public:
  void Step() override {}
};

class QuietUi final : public UiServices {
 public:
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool Confirm(const std::string&) override { return true; }
  char MessageDialog(const std::string&, const std::string&, const std::string& message,
                     const std::string& buttons) override {
    std::fprintf(stderr, "%s\n", message.c_str());
    // The answer is the letter after the first '&', upper-cased, so "&Yes &No" gives 'Y'; without
    // such a letter it is the first character, or 'O' for empty buttons.
    auto amp = buttons.find('&');
    if (amp != std::string::npos && amp + 1 < buttons.size()) {
      char c = buttons[amp + 1];
      return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return buttons.empty() ? 'O' : buttons[0];
  }
  void HandleException(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void ShowHalt(const std::string& report) override {
    std::fprintf(stderr, "Program halted.\n%s\n", report.c_str());
  }
  std::unique_ptr<ProgressWindow> OpenProgress(const std::string&) override {
    return std::make_unique<NullProgress>();
  }
};

QuietUi g_quiet;
UiServices* g_installed = nullptr;

}  // namespace

UiServices& Ui() { return g_installed ? *g_installed : g_quiet; }

UiServices* SetUi(UiServices* services) {
  UiServices* previous = g_installed;
  g_installed = services;
  return previous;
}

}  // namespace qv
