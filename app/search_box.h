// The search box: a one-line text box on a multi-line edit. Enter puts no line break into it, and
// a pasted or dropped text keeps only its first line, so that the text sought is always the one
// the clerk sees.
#pragma once

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace qv {

class SearchBox : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

  // The first line of a text.
  static QString FirstLine(QString text) {
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")));
    if (end >= 0) text.truncate(end);
    return text;
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (source && source->hasText()) insertPlainText(FirstLine(source->text()));
  }
};

}  // namespace qv
