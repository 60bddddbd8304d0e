/*
 * A record navigation bar: a row of buttons indexed by TNavigateBtn, each of which sends its
 * action through a TNavDataLink in BtnClick and then fires OnClick. Presses come from the mouse,
 * where TNavButton calls back ButtonPressed, ButtonReleased and ButtonClicked, or from Space on
 * the button the bar holds as keyboard-focused. Prior and Next repeat on a RepeatTimer while held
 * down. Enabled states follow the link: ActiveChanged disables every button when the bar or link
 * is inactive, otherwise DataChanged and EditingChanged set them from BOF/EOF and editing state.
 * Layout recomputes the button geometry after any change of visibility, alignment or size.
 */
#include "controls/qv_navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "controls/glyphs.h"
#include "controls/nav_link.h"

namespace qv {
namespace {

// Indexed by TNavigateBtn; each name also forms the glyph key "qvn_<name>".
const char* const kNames[kNavButtonCount] = {"First", "Prior", "Next", "Last", "Insert",
                                             "Delete", "Edit", "Post", "Cancel", "Refresh"};
const char* const kHints[kNavButtonCount] = {
    "Go to first record", "Go to prior record", "Go to next record", "Go to last record",
    "Insert a record",    "Delete/Restore record", "Edit record",    "Save changes",
    "Cancel edit",        "Refresh record"};

constexpr int kMinButtonWidth = 20;
constexpr int kMinButtonHeight = 18;
// Milliseconds: the first repeat comes after 400, later ones every 100.
constexpr int kInitialPause = 400;
constexpr int kRepeatPause = 100;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The buttons

TNavButton::TNavButton(TQvNavigator* navigator, TNavigateBtn index)
    : QAbstractButton(navigator), navigator_(navigator), index_(index) {
  // The buttons never take focus; the bar tracks keyboard focus itself in focused_.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, false);
}

QSize TNavButton::sizeHint() const { return {kMinButtonWidth + 4, 25}; }

void TNavButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const QPalette& pal = palette();
  const bool down = isDown();
  p.fillRect(r, pal.color(QPalette::Button));
  // A speed button's frame: black outline, then a light and a dark edge (swapped when down).
  p.setPen(QColor(Qt::black));
  p.drawRect(r.adjusted(0, 0, -1, -1));
  const QRect inner = r.adjusted(1, 1, -2, -2);
  const QColor light = pal.color(QPalette::Light);
  const QColor dark = pal.color(QPalette::Dark);
  p.setPen(down ? dark : light);
  p.drawLine(inner.topLeft(), inner.topRight());
  p.drawLine(inner.topLeft(), inner.bottomLeft());
  p.setPen(down ? light : dark);
  p.drawLine(inner.bottomLeft(), inner.bottomRight());
  p.drawLine(inner.topRight(), inner.bottomRight());

  // Each glyph pixmap holds the enabled image at x 0 and the disabled one at x gw; a pressed
  // button shifts the glyph and focus rect by 1 px.
  const QPixmap& glyph = NavigatorGlyph(QStringLiteral("qvn_%1").arg(QLatin1String(kNames[index_])));
  const int gw = NavigatorGlyphWidth();
  const int shift = down ? 1 : 0;
  const QRect source(isEnabled() ? 0 : gw, 0, gw, glyph.height());
  const QPoint at((r.width() - gw) / 2 + shift, (r.height() - glyph.height()) / 2 + shift);
  p.drawPixmap(at, glyph, source);

  // The focus rect is drawn only on the bar's focused_ button, and only while the bar has focus.
  if (navigator_->hasFocus() && navigator_->FocusedButton() == index_) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = r.adjusted(3, 3, -3, -3).translated(shift, shift);
    option.backgroundColor = pal.color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

void TNavButton::mousePressEvent(QMouseEvent* event) {
  // With TabStop on, a left click moves the bar's keyboard focus to this button. ButtonPressed
  // runs only after the base class has really set the down state.
  if (event->button() == Qt::LeftButton && navigator_->TabStop()) {
    navigator_->SetFocusedButton(index_);
    if (!navigator_->hasFocus()) navigator_->setFocus(Qt::MouseFocusReason);
  }
  QAbstractButton::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && isDown()) navigator_->ButtonPressed(this);
}

void TNavButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasDown = isDown();
  // ButtonReleased runs on every left release so repeating stops. A click needs a press and a
  // release inside the button, on a non-repeating button.
  const bool inside = hitButton(event->position().toPoint());
  if (event->button() == Qt::LeftButton) navigator_->ButtonReleased(this);
  // The click itself: a repeating button acted on the press already.
  setDown(false);
  if (event->button() == Qt::LeftButton && wasDown && inside && !repeats_) navigator_->ButtonClicked(this);
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// The bar

TQvNavigator::TQvNavigator(QWidget* parent) : QFrame(parent), link_(std::make_unique<TNavDataLink>(this)) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  for (int i = 0; i < kNavButtonCount; ++i) {
    buttons_[static_cast<size_t>(i)] = new TNavButton(this, static_cast<TNavigateBtn>(i));
  }
  // Only Prior and Next repeat.
  buttons_[nbPrior]->SetRepeats(true);
  buttons_[nbNext]->SetRepeats(true);
  // The timer is installed before ActiveChanged, which may stop it.
  SetRepeatTimer(std::make_unique<QtRepeatTimer>());
  ApplyHints();
  resize(241, 25);
  Layout();
  ActiveChanged();
}

TQvNavigator::~TQvNavigator() {
  // Stops the timer so no tick reaches TimerTick while the bar is being destroyed.
  if (timer_) timer_->Stop();
}

db::DataSource* TQvNavigator::DataSource() const { return link_->GetDataSource(); }

void TQvNavigator::SetDataSource(db::DataSource* source) {
  link_->SetDataSource(source);
  ActiveChanged();
}

QString TQvNavigator::DefaultHint(TNavigateBtn button) { return QString::fromLatin1(kHints[button]); }

void TQvNavigator::ApplyHints() {
  for (int i = 0; i < kNavButtonCount; ++i) {
    QString hint = DefaultHint(static_cast<TNavigateBtn>(i));
    // A non-empty hint at the same index replaces the default; a short or partly empty list leaves
    // the rest at their defaults.
    if (i < hints_.size() && !hints_[i].isEmpty()) hint = hints_[i];
    buttons_[static_cast<size_t>(i)]->setToolTip(hint);
    buttons_[static_cast<size_t>(i)]->setAccessibleName(hint);  // a screen reader's name for it
  }
}

void TQvNavigator::SetHints(const QStringList& hints) {
  hints_ = hints;
  ApplyHints();
}

void TQvNavigator::SetVisibleButtons(TButtonSet buttons) {
  // Bits beyond the buttons are masked off. If the focused button is hidden, focus moves to the
  // first visible one; with none visible, focused_ stays as it was.
  visible_ = buttons & kAllNavButtons;
  for (int i = 0; i < kNavButtonCount; ++i) buttons_[static_cast<size_t>(i)]->setVisible(visible_ & (1u << i));
  if (!(visible_ & (1u << focused_))) {
    for (int i = 0; i < kNavButtonCount; ++i) {
      if (visible_ & (1u << i)) {
        focused_ = i;
        break;
      }
    }
  }
  Layout();
  update();
}

void TQvNavigator::SetAligned(bool on) {
  aligned_ = on;
  Layout();
}

void TQvNavigator::SetRepeatTimer(std::unique_ptr<RepeatTimer> timer) {
  if (timer_) timer_->Stop();
  timer_ = std::move(timer);
  // A new timer's ticks go to TimerTick; the old timer is stopped before it is replaced.
  timer_->onTick = [this] { TimerTick(); };
}

int TQvNavigator::MinWidth() const {
  int count = std::max(static_cast<int>(std::popcount(visible_)), 1);
  // Neighbours share one pixel, so 10 buttons need at least 10 × 19 + 1 = 191 px.
  return count * (kMinButtonWidth - 1) + 1;
}

QSize TQvNavigator::sizeHint() const { return {std::max(width(), MinWidth()), std::max(height(), kMinButtonHeight)}; }
QSize TQvNavigator::minimumSizeHint() const { return {MinWidth(), kMinButtonHeight}; }

void TQvNavigator::Layout() {
  // The resize below triggers resizeEvent and so Layout again; layingOut_ stops that reentry.
  if (layingOut_) return;
  layingOut_ = true;
  const int count = std::max(static_cast<int>(std::popcount(visible_)), 1);
  int w = std::max(width(), count * (kMinButtonWidth - 1) + 1);
  int h = std::max(height(), kMinButtonHeight);
  // With w 245 and 10 buttons, the button width is 244 / 10 + 1 = 25. Unaligned, the width is
  // trimmed to 241; aligned, remain is 4. With running starting at 5, the extra pixels go to the
  // 2nd, 4th, 7th and 9th buttons.
  buttonWidth_ = (w - 1) / count + 1;
  if (!aligned_) w = count * ((w - 1) / count) + 1;
  if (w != width() || h != height()) resize(w, h);
  // Neighbours overlap by one pixel; what is left over is spread one pixel at a time.
  int remain = w - (count * (buttonWidth_ - 1) + 1);
  int running = count / 2;
  int x = 0;
  for (int i = 0; i < kNavButtonCount; ++i) {
    TNavButton* button = buttons_[static_cast<size_t>(i)];
    if (visible_ & (1u << i)) {
      int space = 0;
      if (remain != 0) {
        running -= remain;
        if (running < 0) {
          running += count;
          space = 1;
        }
      }
      button->setGeometry(x, 0, buttonWidth_ + space, h);
      x += buttonWidth_ + space - 1;
    } else {
      // Hidden buttons are parked just past the right edge.
      button->setGeometry(w + 1, 0, buttonWidth_, h);
    }
  }
  layingOut_ = false;
}

void TQvNavigator::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Layout();
  // OnResize sees the new button layout.
  if (OnResize) OnResize(this);
}

void TQvNavigator::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) ActiveChanged();
}

void TQvNavigator::SetFocusedButton(int index) {
  if (index == focused_) return;
  int old = focused_;
  focused_ = index;
  // Repainting both buttons moves the focus rect.
  buttons_[static_cast<size_t>(old)]->update();
  buttons_[static_cast<size_t>(index)]->update();
}

void TQvNavigator::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  buttons_[static_cast<size_t>(focused_)]->update();
}

void TQvNavigator::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  buttons_[static_cast<size_t>(focused_)]->update();
}

void TQvNavigator::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      // Space acts like a click only on an enabled button. The arrows move to the nearest visible
      // button and stop at either end.
      if (buttons_[static_cast<size_t>(focused_)]->isEnabled()) BtnClick(static_cast<TNavigateBtn>(focused_));
      break;
    case Qt::Key_Left:
      for (int i = focused_ - 1; i >= 0; --i) {
        if (visible_ & (1u << i)) {
          SetFocusedButton(i);
          break;
        }
      }
      break;
    case Qt::Key_Right:
      for (int i = focused_ + 1; i < kNavButtonCount; ++i) {
        if (visible_ & (1u << i)) {
          SetFocusedButton(i);
          break;
        }
      }
      break;
    default:
      QFrame::keyPressEvent(event);
      return;
  }
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// Pressing and repeating

void TQvNavigator::ButtonPressed(TNavButton* button) {
  // Non-repeating buttons act on release instead. The timer starts before the first action; if
  // that throws, repeating is cancelled.
  if (!button->Repeats()) return;
  // A repeating button moves at once, again after the first pause, then at the short pause.
  repeating_ = button;
  timer_->Start(kInitialPause);
  try {
    BtnClick(button->Index());
  } catch (...) {
    timer_->Stop();
    repeating_ = nullptr;
    throw;
  }
}

void TQvNavigator::ButtonReleased(TNavButton*) {
  timer_->Stop();
  repeating_ = nullptr;
}

void TQvNavigator::ButtonClicked(TNavButton* button) { BtnClick(button->Index()); }

void TQvNavigator::TimerTick() {
  // The first tick switches to the short pause. Ticks do nothing once the button is released or
  // disabled, so Next stops repeating when DataChanged disables it at EOF.
  timer_->SetInterval(kRepeatPause);
  TNavButton* button = repeating_;
  if (!button || !button->isDown() || !button->isEnabled()) return;
  try {
    BtnClick(button->Index());
  } catch (...) {
    timer_->Stop();
    repeating_ = nullptr;
    throw;
  }
}

void TQvNavigator::BtnClick(TNavigateBtn button) {
  // The confirmation flags decide what the link asks before a delete or a restore.
  link_->DoAction(button, confirmDelete_, confirmRestore_);
  if (OnClick) OnClick(this, button);
}

// ---------------------------------------------------------------------------------------------
// Enabling

void TQvNavigator::DataChanged() {
  // This does nothing while the bar is disabled or the link is inactive; ActiveChanged has then
  // disabled every button. Delete is disabled only when BOF and EOF hold together.
  if (!isEnabled() || !link_->Active()) return;
  const bool bof = link_->Bof();
  const bool eof = link_->Eof();
  buttons_[nbFirst]->setEnabled(!bof);
  buttons_[nbPrior]->setEnabled(!bof);
  buttons_[nbNext]->setEnabled(!eof);
  buttons_[nbLast]->setEnabled(!eof);
  buttons_[nbDelete]->setEnabled(!(bof && eof));
}

void TQvNavigator::EditingChanged() {
  if (!isEnabled() || !link_->Active()) return;
  const bool editing = link_->Editing();
  // On an active link, Insert and Refresh are always enabled.
  buttons_[nbInsert]->setEnabled(true);
  buttons_[nbEdit]->setEnabled(!editing);
  buttons_[nbPost]->setEnabled(editing);
  buttons_[nbCancel]->setEnabled(editing);
  buttons_[nbRefresh]->setEnabled(true);
}

void TQvNavigator::ActiveChanged() {
  if (!isEnabled() || !link_->Active()) {
    for (TNavButton* b : buttons_) b->setEnabled(false);
    // Deactivation also ends any repeat in progress.
    if (timer_) timer_->Stop();
    return;
  }
  DataChanged();
  EditingChanged();
}

}  // namespace qv
