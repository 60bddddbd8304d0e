/*
 * Puts the Qt widgets behind the UiServices interface. Each request becomes a modal QMessageBox,
 * the message dialog or a progress window, and InstallQtUi registers one static QtUiServices
 * through SetUi. InstallHaltBox points the engine's HaltHandler at HaltThroughUi, which shows the
 * halt report through Ui() and then ends the program through the stored callback or std::exit.
 */
#include "controls/qt_ui_services.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cstdlib>

#include "controls/qv_application.h"
#include "controls/qvdialog.h"
#include "controls/qvmsg.h"
#include "engine/settings.h"

namespace qv {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString AppCaption() {
  QString caption = QApplication::applicationDisplayName();
  return caption.isEmpty() ? QStringLiteral("Quillery") : caption;
}

class QtProgress final : public ProgressWindow {
 public:
  // The progress window has no parent and is owned here; the QPointer turns null if the window is
  // destroyed elsewhere, so the destructor's delete and Step then do nothing.
  explicit QtProgress(const QString& caption) : window_(new TQvProgress100(nullptr, caption)) {}
  ~QtProgress() override { delete window_.data(); }
  void Step() override {
    if (window_) window_->Step();
  }

 private:
  QPointer<TQvProgress100> window_;
};

// Set by InstallHaltBox; null means HaltThroughUi ends the process with std::exit.
void (*g_endProgram)(int) = nullptr;

void HaltThroughUi(const std::string& text, int status) {
  std::string report;
  report.reserve(text.size());
  // Carriage returns are dropped, so CR LF line ends show as single line breaks in the box.
  for (char c : text)
    if (c != '\r') report += c;
  try {
    Ui().ShowHalt(ExceptionTextToUtf8(report));
  } catch (...) {
    // If showing the box throws, the report still reaches stderr before the program ends.
    std::fprintf(stderr, "Program halted.\n%s\n", ExceptionTextToUtf8(report).c_str());
  }
  // Flushes every open C output stream before the process ends.
  std::fflush(nullptr);
  if (g_endProgram)
    g_endProgram(status);
  else
    std::exit(status);
}

}  // namespace

void QtUiServices::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, AppCaption(), Q(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

bool QtUiServices::Confirm(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), Q(text),
                  QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Ok);
  // Any answer other than Cancel counts as consent, with Ok as the default button.
  return box.exec() != QMessageBox::Cancel;
}

char QtUiServices::MessageDialog(const std::string& caption, const std::string& icon,
                                 const std::string& message, const std::string& buttons) {
  return qv::MessageDialog(Q(caption), Q(icon), Q(message), Q(buttons));
}

void QtUiServices::HandleException(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, AppCaption(), Q(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

void QtUiServices::ShowHalt(const std::string& report) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Program halted."), Q(report),
                  QMessageBox::Ok, QWidget::mouseGrabber());
  box.exec();
}

std::unique_ptr<ProgressWindow> QtUiServices::OpenProgress(const std::string& caption) {
  return std::make_unique<QtProgress>(Q(caption));
}

void InstallQtUi() {
  // A function-local static, so the object SetUi receives lives until the program ends.
  static QtUiServices services;
  SetUi(&services);
  InstallHaltBox();
}

void InstallHaltBox(void (*endProgram)(int status)) {
  g_endProgram = endProgram;
  HaltHandler = &HaltThroughUi;
}

}  // namespace qv
