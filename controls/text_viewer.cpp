/*
 * Builds a non-modal, read-only, selectable text window. The constructor puts a QPlainTextEdit in
 * a vertical layout and sizes the dialog from the font. ShowTextViewer creates it, shows it,
 * activates it and focuses the text.
 */
#include "controls/text_viewer.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qv {

TextViewer::TextViewer(QWidget* parent, const QString& title, const QString& text) : QDialog(parent) {
  setObjectName(QStringLiteral("TextViewer"));
  // The dialog deletes itself on close, so the pointer ShowTextViewer returns is dangling
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("TextViewerText"));
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setPlainText(text);
  text_->setAccessibleName(title);
  layout->addWidget(text_);
  // Wide enough for about 60 characters, high enough for a few lines.
  const QFontMetrics m(text_->font());
  resize(m.averageCharWidth() * 64 + 24, m.lineSpacing() * 8 + 24);
}

TextViewer* ShowTextViewer(QWidget* parent, const QString& title, const QString& text) {
  auto* viewer = new TextViewer(parent, title, text);
  viewer->setModal(false);
  viewer->show();
  viewer->activateWindow();
  // Focusing the text lets keyboard selection and Ctrl+A work at once.
  viewer->Text()->setFocus();
  return viewer;
}

}  // namespace qv
