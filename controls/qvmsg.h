// The status window and the progress window that the engine and the table component show
// while they work.
//
// TQvMsg plays the GUI framework's form roles on top of a top-level QWidget: a borderless,
// always-on-top yellow box (its outer bevelled panel and its bordered text panel are a QFrame
// and a QLabel) that takes a dialog border and a title bar while it has a caption, sizes itself
// to its text, only ever growing, and centres itself on the window that was active when it was
// created. Showing text repaints at once and lets pending window-system events run (but no user
// input, so the caller's work is never re-entered), so the text is seen while the caller works.
//
// TQvProgress100 adds a bar of 100 "|" marks that loses one mark per Step.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;

namespace qv {

class TQvMsg : public QWidget {
  Q_OBJECT
 public:
  // Invisible, empty and sized 0 × 0 until the first ShowText. The owner, when given, owns the
  // window (it stays a window of its own).
  explicit TQvMsg(QWidget* owner = nullptr);

  // Shows a text; an empty one shows the current text again.
  void ShowText(const QString& text = QString());

  const QString& CurrentText() const { return current_; }
  // The blank space around the text, both ways (30 pixels at first).
  int TextMargin() const { return margin_; }
  void SetTextMargin(int margin) { margin_ = margin; }
  // The window the status window centres on (the active window at creation), or none.
  QWidget* AnchorForm() const { return anchor_; }
  // True while the window has a dialog border and title bar (it has a caption).
  bool HasDialogBorder() const { return dialogBorder_; }
  // The window's size with its border and title bar, as the sizing rules count it.
  QSize OuterSize() const { return outer_; }
  QLabel* TextPanel() const { return textPanel_; }

 protected:
  // Shows exactly this text, an empty one included.
  void ShowExactly(const QString& text);

 private:
  void Present();
  void ApplyBorder(bool dialog);

  QFrame* outerPanel_;
  QLabel* textPanel_;
  QString current_;
  QPointer<QWidget> anchor_;
  bool dialogBorder_ = false;
  int margin_ = 30;
  QSize outer_{0, 0};
};

class TQvProgress100 : public TQvMsg {
  Q_OBJECT
 public:
  // Shows the window at once with the caption in its title bar and a full bar.
  explicit TQvProgress100(QWidget* owner = nullptr, const QString& caption = QStringLiteral("Progress"));

  // One mark less (none less once the bar is empty), shown at once.
  void Step();
  const QString& Bar() const { return bar_; }

 private:
  QString bar_;
};

}  // namespace qv
