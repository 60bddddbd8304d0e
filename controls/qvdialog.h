// The message dialog: a modal box with an optional icon, a message of one or more lines and a
// row of buttons built from one text such as "&Yes &No"; it answers the hot-key letter of the
// button that was pressed.
//
// TDialogForm plays the GUI framework's run-time-built modal form on top of QDialog: its label,
// icon image and buttons are created and placed by hand with the sizing rules below (no layout
// manager), the buttons' modal results are their numbers, the form has no border icons, and
// without a caption it is a frameless pop-up that draws its own dialog frame. A plain letter
// key presses the button with that hot key, as in the window system's dialogs; Enter presses
// the focused button (the first at start). The dialog closes only through its buttons; closed
// any other way, MessageDialog answers '\0'.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;

namespace qv {

class TDialogForm : public QDialog {
  Q_OBJECT
 public:
  // Builds the whole dialog. buttons: blank-separated captions with "&" before the hot key
  // (empty: "&OK"); message: ";", CR LF, LF CR, CR and LF all break lines; icon: "!", "?", "A",
  // "H" or "I" show the matching standard icon, anything else none.
  TDialogForm(const QString& caption, const QString& icon, const QString& message,
              const QString& buttons, QWidget* parent = nullptr);

  // The hot-key letter of a button caption: the upper-cased character after the first "&",
  // else the first character.
  static char HotKeyOf(const QString& caption);
  // The letter of the button whose number is the dialog's result; '\0' for none.
  char ResultLetter() const;

  QLabel* MessageLabel() const { return message_; }
  QLabel* IconImage() const { return icon_; }  // nullptr without an icon
  const QList<QPushButton*>& Buttons() const { return buttons_; }
  // The icon letter as placed (upper-cased); empty without an icon.
  const QString& IconLetter() const { return iconLetter_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* message_ = nullptr;
  QLabel* icon_ = nullptr;
  QList<QPushButton*> buttons_;
  QString iconLetter_;
  bool framed_ = false;  // no title bar: the dialog frame is drawn here
};

// Shows the message dialog modally (arrow cursor while it shows, a beep as it opens) and
// answers the hot-key letter of the pressed button. The cursor is restored on every way out.
char MessageDialog(const QString& caption, const QString& icon, const QString& message,
                   const QString& buttons);

}  // namespace qv
