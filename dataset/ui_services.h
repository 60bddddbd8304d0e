// The window services that the layers without widgets need: the plain message box, the
// OK/Cancel confirmation, the message dialog, the progress window, the application's exception
// handler and the error reporter's halt box. The program installs the Qt implementation at
// start-up; tests install their own that answer at once, so that nothing ever blocks on a modal
// dialog. A process that installs none (qvdb, engine tests) gets quiet defaults: messages go to
// standard error and every confirmation is answered OK. All texts are UTF-8.
#pragma once

#include <memory>
#include <string>

namespace qv {

// A progress window: shown while it lives, one step per call.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void Step() = 0;
};

class UiServices {
 public:
  virtual ~UiServices() = default;
  // A plain message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The confirmation dialog with OK and Cancel: true unless the answer is Cancel.
  virtual bool Confirm(const std::string& text) = 0;
  // The message dialog: caption, icon letter ("!", "I", "?", "H", ... or empty), message with
  // ";" or CR LF as line breaks, buttons as "&Yes &No" (empty: "&OK"). Returns the hot-key
  // letter of the pressed button.
  virtual char MessageDialog(const std::string& caption, const std::string& icon,
                             const std::string& message, const std::string& buttons) = 0;
  // The application's exception handler: an error that reached the event loop is shown and the
  // program goes on.
  virtual void HandleException(const std::string& text) = 0;
  // The error reporter's halt: the report is shown in the "Program halted." box before the
  // program ends.
  virtual void ShowHalt(const std::string& report) = 0;
  // A progress window with the given caption ("Indexing mastcomb.ndx...").
  virtual std::unique_ptr<ProgressWindow> OpenProgress(const std::string& caption) = 0;
};

// The installed services; the quiet defaults while none are installed.
UiServices& Ui();
// Installs services (not owned); nullptr brings back the defaults. Returns the previous ones
// (nullptr for the defaults), so that a test can restore them.
UiServices* SetUi(UiServices* services);

}  // namespace qv
