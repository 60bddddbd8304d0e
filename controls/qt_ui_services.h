// The window program's UI services: the layers without widgets reach the user through
// Ui(), and the program installs these at start-up:
//
//   qv::QvApplication app(argc, argv);
//   qv::InstallQtUi();            // message boxes, the message dialog, progress windows,
//                                 // the exception handler and the "Program halted." box
//
// QtUiServices plays the GUI framework's ShowMessage, confirmation box, application exception
// handler and the engine reporter's halt message box on top of QMessageBox, and opens the
// message dialog (TDialogForm) and the progress window (TQvProgress100).
#pragma once

#include "dataset/ui_services.h"

namespace qv {

class QtUiServices final : public UiServices {
 public:
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  char MessageDialog(const std::string& caption, const std::string& icon,
                     const std::string& message, const std::string& buttons) override;
  void HandleException(const std::string& text) override;
  void ShowHalt(const std::string& report) override;
  std::unique_ptr<ProgressWindow> OpenProgress(const std::string& caption) override;
};

// Installs one QtUiServices for the rest of the program, and the halt box.
void InstallQtUi();

// Makes the engine's reporter halt through Ui().ShowHalt: the report (the engine's text, in
// the ANSI code page) is shown as UTF-8, then endProgram receives the exit status. Without an
// endProgram the process ends with that status.
void InstallHaltBox(void (*endProgram)(int status) = nullptr);

}  // namespace qv
