// A small window that shows a long text whole, read-only: the text can be selected and copied
// (mouse, Shift with the arrow keys, Ctrl+A, Ctrl+C) and Esc closes the window. It is not modal:
// the window it belongs to stays usable, and it deletes itself when closed.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace qv {

class TextViewer : public QDialog {
  Q_OBJECT
 public:
  TextViewer(QWidget* parent, const QString& title, const QString& text);
  QPlainTextEdit* Text() const { return text_; }

 private:
  QPlainTextEdit* text_;
};

// Opens a viewer over `parent` and returns it.
TextViewer* ShowTextViewer(QWidget* parent, const QString& title, const QString& text);

}  // namespace qv
