// UI services for tests: every request is recorded and answered at once from scripted answers,
// so no test ever blocks on a dialog. Installing is scoped: the constructor installs, the
// destructor brings back the services that were installed before.
//
//   qvtest::ScriptedUi ui;
//   ui.answers.push_back('N');          // the next MessageDialog returns 'N'
//   ui.answers.push_back(false);        // the next Confirm answers Cancel
//   ... code under test ...
//   QCOMPARE(ui.Count(qvtest::UiCall::Exception), 1);
//   QVERIFY(ui.Last(qvtest::UiCall::Exception).text.find("Lock failed") != std::string::npos);
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dataset/ui_services.h"

namespace qvtest {

struct UiCall {
  enum Kind { Message, Confirm, Dialog, Exception, Halt, Progress };
  Kind kind;
  std::string text;     // message, question, dialog message, exception or halt report
  std::string caption;  // dialog or progress caption
  std::string icon;     // dialog icon letter
  std::string buttons;  // dialog buttons
};

// One progress window that was opened: its caption, the steps it received and whether it is
// still open.
struct ProgressRecord {
  std::string caption;
  int steps = 0;
  bool open = true;
};

class ScriptedUi : public qv::UiServices {
 public:
  ScriptedUi();
  ~ScriptedUi() override;
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  // Answers, taken from the front in order of the requests that need one: a bool answers the
  // next Confirm, a char the next MessageDialog. A request whose kind of answer is not at the
  // front takes the default (Confirm: OK; MessageDialog: the hot key of the first button, 'O'
  // for no buttons) and leaves the queue as it is.
  std::deque<std::variant<bool, char>> answers;

  std::vector<UiCall> calls;
  // Progress windows in the order they were opened (shared, so that a window outliving these
  // services still counts safely).
  std::vector<std::shared_ptr<ProgressRecord>> progress;

  int Count(UiCall::Kind kind) const;
  // The latest call of a kind; an empty record when there is none.
  UiCall Last(UiCall::Kind kind) const;

  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  char MessageDialog(const std::string& caption, const std::string& icon,
                     const std::string& message, const std::string& buttons) override;
  void HandleException(const std::string& text) override;
  void ShowHalt(const std::string& report) override;
  std::unique_ptr<qv::ProgressWindow> OpenProgress(const std::string& caption) override;

 private:
  qv::UiServices* previous_;
};

}  // namespace qvtest
