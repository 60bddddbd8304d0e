/*
 * Shows status text in a top-level tool window that stays on top and takes no focus. ShowText and
 * ShowExactly store the text and call Present. Present measures the text plus margin and switches
 * between a frameless bevelled box and a titled window as the caption appears or disappears. It
 * resizes and re-centres only when the text needs more room or the border changed, then paints at
 * once. TQvProgress100 drives ShowExactly with a bar that shrinks by one mark per step.
 */
#include "controls/qvmsg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "controls/form_fonts.h"

namespace qv {

namespace {

// The frame of a window with a dialog border, each side (the window system's usual value).
constexpr int kDialogFrame = 3;
// The offset of the text panel in the borderless window, inside the outer panel's bevel.
constexpr int kBareFrame = 4;

Qt::WindowFlags FlagsFor(bool dialog) {
  // CustomizeWindowHint with only a title hint gives a title bar without system buttons.
  Qt::WindowFlags f = Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
  if (dialog)
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  else
    f |= Qt::FramelessWindowHint;
  return f;
}

}  // namespace

TQvMsg::TQvMsg(QWidget* owner) : QWidget(owner, FlagsFor(false)) {
  QWidget* active = QApplication::activeWindow();
  // The QPointer turns null if that window is deleted; Present then centres on the screen instead.
  if (active && active != this) anchor_ = active;
  setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x00));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);

  outerPanel_ = new QFrame(this);
  outerPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  outerPanel_->setLineWidth(2);

  textPanel_ = new QLabel(this);
  textPanel_->setFrameStyle(QFrame::Box | QFrame::Plain);
  textPanel_->setLineWidth(1);
  textPanel_->setAlignment(Qt::AlignCenter);
  textPanel_->setTextFormat(Qt::PlainText);
  textPanel_->raise();
  resize(0, 0);
}

void TQvMsg::ShowText(const QString& text) {
  if (!text.isEmpty()) current_ = text;
  Present();
}

void TQvMsg::ShowExactly(const QString& text) {
  current_ = text;
  Present();
}

void TQvMsg::ApplyBorder(bool dialog) {
  dialogBorder_ = dialog;
  // Changing the flags hides the widget, so Present treats this as a style change and always
  // reaches show().
  setWindowFlags(FlagsFor(dialog));  // hides the window; Present shows it again
}

void TQvMsg::Present() {
  QFontMetrics fm(font());
  // With margin 30, a text 100 pixels wide and a 16-pixel font, the text needs 130 × 46 before any
  // caption.
  const int textHeight = fm.height() + margin_;
  const int textWidth = fm.horizontalAdvance(current_) + margin_;

  bool styleChanged = false;
  // The caption is checked on every show, so a title set or cleared later takes effect on the next
  // text.
  const bool wantDialog = !windowTitle().isEmpty();
  if (wantDialog != dialogBorder_) {
    ApplyBorder(wantDialog);
    styleChanged = true;
  }

  int captionHeight, captionWidth, frameW, frameH;
  if (dialogBorder_) {
    captionHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    frameW = frameH = kDialogFrame;
    QFont system = FormFont(QStringLiteral("System"));
    system.setBold(true);
    captionWidth = QFontMetrics(system).horizontalAdvance(windowTitle());
    outerPanel_->hide();
  } else {
    captionHeight = 0;
    captionWidth = 0;
    frameW = frameH = kBareFrame;
    outerPanel_->show();
  }

  const int requiredWidth = std::max(textWidth, captionWidth);
  const int requiredHeight = textHeight + captionHeight;
  // A shorter text keeps the old size and place. Only a border change recomputes the size and may
  // shrink it.
  if (outer_.width() < requiredWidth || outer_.height() < requiredHeight || styleChanged) {
    outer_ = QSize(requiredWidth, requiredHeight);
    QRect around = anchor_ ? anchor_->frameGeometry()
                           : (screen() ? screen()->geometry() : QRect(0, 0, 640, 480));
    const int left = around.left() + (around.width() - outer_.width()) / 2;
    const int top = around.top() + (around.height() - outer_.height()) / 2;
    const int panelWidth = outer_.width() - 2 * frameW;
    const int panelHeight = outer_.height() - captionHeight - 2 * frameH;
    if (dialogBorder_) {
      // The window system draws border and title bar around the client area.
      resize(panelWidth, panelHeight);
      textPanel_->setGeometry(0, 0, panelWidth, panelHeight);
    } else {
      resize(outer_);
      outerPanel_->setGeometry(0, 0, outer_.width(), outer_.height());
      // The text panel sits 4 pixels inside the bevel on each side, e.g. 122 × 38 inside 130 × 46.
      textPanel_->setGeometry(frameW, frameH, panelWidth, panelHeight);
    }
    move(left, top);
    show();
  }

  textPanel_->setText(current_);
  textPanel_->repaint();
  // Paint and window events run, but clicks and keys wait, so the caller's code is not re-entered.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TQvProgress100::TQvProgress100(QWidget* owner, const QString& caption)
    : TQvMsg(owner), bar_(100, QLatin1Char('|')) {
  setWindowTitle(caption);
  // ShowExactly is used rather than ShowText so that an empty bar is shown as empty and not
  // replaced by the previous text.
  ShowExactly(bar_);
}

void TQvProgress100::Step() {
  if (!bar_.isEmpty()) bar_.remove(0, 1);
  ShowExactly(bar_);
}

}  // namespace qv
