// The program's application object: QApplication in the role of the GUI framework's
// application with its exception handler. No C++ exception crosses Qt's event dispatch: an
// exception that leaves an event handler, slot or timer is caught in notify and shown through
// Ui().HandleException (a message box in the program), and the event loop goes on.
#pragma once

#include <QApplication>

namespace qv {

class QvApplication : public QApplication {
  Q_OBJECT
 public:
  QvApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the exception being handled (call only inside a catch block) through
// Ui().HandleException. Engine texts in the ANSI code page are turned into UTF-8 first.
void HandleCurrentException() noexcept;

// The text of an exception message as UTF-8: kept when it already is valid UTF-8, else read
// as Windows-1252 (the engine's own texts).
std::string ExceptionTextToUtf8(const std::string& text);

}  // namespace qv
