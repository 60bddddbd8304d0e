// The About box, opened by the main window's About button.
//
// TAboutDialogBox plays the GUI framework's stored dialog form on top of QDialog: fixed client
// size 395 × 293, aqua, no border icons, centred on the screen, with the product and version
// labels, a read-only rich text view of the program's description (a QTextEdit in the role of
// the rich-edit control) and an "&Ok" button that closes it with the OK result.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

namespace qv {

class TAboutDialogBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutDialogBox(QWidget* parent = nullptr);

  // Fills in the caption ("About " + product name) and the two labels.
  void Prepare(const QString& productName, const QString& version);
  // Prepare, then show modally; answers the dialog's result.
  int Execute(const QString& productName, const QString& version);

  // The program's description, as rich text.
  static QString DescriptionText();

  QLabel* ProductName;
  QLabel* Version;
  QTextEdit* RichEdit981;
  QPushButton* Ok;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace qv
