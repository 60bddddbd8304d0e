// The search box: a one-line text box on a multi-line edit. Enter puts no line break into it, and
// a pasted or dropped text keeps only its first line, so that the text sought is always the one
// the clerk sees. With the focus it is framed in the highlight colour, as the grids are.
#pragma once

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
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
  bool event(QEvent* event) override {
    const bool done = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint && hasFocus()) {
      QPainter painter(this);
      QPen pen(palette().color(QPalette::Highlight));
      pen.setWidth(2);
      painter.setPen(pen);
      painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return done;
  }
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
