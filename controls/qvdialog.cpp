/*
 * Builds and runs a hand-placed modal message box. The constructor normalises the message and
 * button texts, measures them with the bold form font, sizes the dialog and centres it on the
 * primary screen, then places a word-wrapping label, an optional standard icon and a row of
 * equal-width push buttons. Each button closes the dialog with its 1-based number as the result.
 * ResultLetter maps that number back to a hot-key letter through HotKeyOf, and keyPressEvent uses
 * the same HotKeyOf to press a button by letter. MessageDialog holds the arrow cursor, beeps, runs
 * the form and returns the letter.
 */
#include "controls/qvdialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <qdrawutil.h>
#include <algorithm>

#include "controls/form_fonts.h"

namespace qv {

namespace {

constexpr int kIconSize = 32;
const QColor kSilver(0xC0, 0xC0, 0xC0);

// Uses the full geometry of the primary screen, not its available area, and falls back to 640 ×
// 480 when there is no screen.
QRect WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 640, 480);
}

// Collapses runs of blanks to one and trims.
QString SingleBlanks(QString s) {
  while (s.contains(QLatin1String("  "))) s.replace(QLatin1String("  "), QLatin1String(" "));
  return s.trimmed();
}

// Only letters from "!?AHI" reach this, so '!' lands on the default warning icon. 'A' prefers the
// application's window icon and uses the computer icon only when none is set.
QPixmap StandardIcon(QChar letter, const QStyle* style) {
  QIcon icon;
  switch (letter.unicode()) {
    case '?': icon = style->standardIcon(QStyle::SP_MessageBoxQuestion); break;
    case 'A':
      icon = QApplication::windowIcon();
      if (icon.isNull()) icon = style->standardIcon(QStyle::SP_ComputerIcon);
      break;
    case 'H': icon = style->standardIcon(QStyle::SP_MessageBoxCritical); break;
    case 'I': icon = style->standardIcon(QStyle::SP_MessageBoxInformation); break;
    default: icon = style->standardIcon(QStyle::SP_MessageBoxWarning); break;
  }
  return icon.pixmap(kIconSize, kIconSize);
}

// Holds the arrow cursor for its lifetime; the destructor restores the previous cursor on every
// exit from the scope, exceptions included.
class CursorGuard {
 public:
  CursorGuard() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~CursorGuard() { QApplication::restoreOverrideCursor(); }
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;
};

}  // namespace

TDialogForm::TDialogForm(const QString& caption, const QString& icon, const QString& message,
                         const QString& buttons, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("DialogForm"));
  QString buttonText = buttons.trimmed();
  if (buttonText.isEmpty()) buttonText = QStringLiteral("&OK");
  const QString title = caption.trimmed();

  QString text = message;
  bool centred = false;
  // The search runs on an upper-cased copy, so " centertext" matches in any case. The 11
  // characters removed are " CENTERTEXT" with its leading blank, and only the first occurrence is
  // removed.
  const int marker = text.toUpper().indexOf(QLatin1String(" CENTERTEXT"));
  if (marker >= 0) {
    text.remove(marker, 11);
    centred = true;
  }
  // The two-character pairs go first, so "a\r\nb" becomes "a;b" and not "a;;b".
  text.replace(QLatin1String("\r\n"), QLatin1String(";"));
  text.replace(QLatin1String("\n\r"), QLatin1String(";"));
  text.replace(QLatin1Char('\n'), QLatin1Char(';'));
  text.replace(QLatin1Char('\r'), QLatin1Char(';'));

  framed_ = title.isEmpty();
  if (framed_)
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  else
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(title);
  QFont formFont = FormFont(QStringLiteral("System"));
  formFont.setPixelSize(11);
  formFont.setBold(true);
  setFont(formFont);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kSilver);
  pal.setColor(QPalette::Button, kSilver);
  pal.setColor(QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::ButtonText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);

  const QString upperIcon = icon.toUpper();
  // Only a single letter counts: "!!" or an empty string gives no icon, and iconSize is then 0 in
  // every sum below.
  const bool hasIcon = upperIcon.size() == 1 && QStringLiteral("!?AHI").contains(upperIcon[0]);
  const int iconSize = hasIcon ? kIconSize : 0;

  const QFontMetrics fm(formFont);
  const QRect work = WorkArea();

  // Width of the message: its widest line with two blanks either side.
  int textWidth = 0;
  // Only the first 254 characters are measured. For "Hi;there" the width is that of "  there  ",
  // the wider of the two padded lines.
  for (const QString& line : text.left(254).split(QLatin1Char(';')))
    textWidth = std::max(textWidth, fm.horizontalAdvance(QLatin1String("  ") + line + QLatin1String("  ")));
  // The horizontal room kept beside the text: 32 + 20 + 10 = 62 with an icon, 20 without.
  int margin = (hasIcon ? iconSize + 20 : 10) + 10;
  margin = std::min(margin, work.width());
  textWidth = std::min(textWidth, work.width() - margin);
  // One font line per line of text, e.g. "a;b;c" gives 3 × fm.height(); the wrapped height below
  // can only raise this.
  int textHeight = (static_cast<int>(text.count(QLatin1Char(';'))) + 1) * fm.height();

  // The label's text, fitted to the width with word breaks; a line too wide for the screen
  // wraps, and the dialog makes room for the extra lines.
  QString shown = text;
  shown.replace(QLatin1Char(';'), QLatin1Char('\n'));
  // The huge height keeps the wrap from clipping. max(…, 1) keeps the width positive when the text
  // width is 0.
  const QRect fitted =
      fm.boundingRect(QRect(0, 0, std::max(textWidth, 1), 1 << 20), Qt::TextWordWrap, shown);
  textHeight = std::max(textHeight, fitted.height());

  // Buttons: as wide as the widest caption with a "W" either side.
  QString plainButtons = buttonText;
  plainButtons.remove(QLatin1Char('&'));
  int buttonWidth = 0;
  // Every button gets the width of the widest caption, measured without "&" and padded with a "W"
  // on each side.
  for (const QString& word : plainButtons.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(QLatin1Char('W') + word + QLatin1Char('W')));
  const int buttonHeight = fm.height() + 10;
  const QString row = SingleBlanks(buttonText);
  // Buttons = blanks + 1 once the blanks are single; each button is followed by a 10-pixel gap
  // except the last. "&Yes &No" gives (w + 10) × 2 − 10.
  const int rowWidth = (buttonWidth + 10) * (static_cast<int>(row.count(QLatin1Char(' '))) + 1) - 10;

  int clientWidth = std::max(hasIcon ? iconSize + textWidth + 10 : textWidth,
                             fm.horizontalAdvance(title));
  clientWidth = std::max(clientWidth, rowWidth) + 20;
  clientWidth = std::min(clientWidth, work.width());
  // 10 pixels above the text, 10 between text and buttons, and 10 below the buttons make the 30.
  int clientHeight = std::max(textHeight, iconSize) + buttonHeight + 30;
  clientHeight = std::min(clientHeight, work.height());
  setFixedSize(clientWidth, clientHeight);
  move((work.width() - clientWidth) / 2 + work.left(), (work.height() - clientHeight) / 2 + work.top());

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("Message"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
  message_->setText(shown);
  // The text is centred in the dialog but never starts left of iconSize + 20, which is 20 without
  // an icon.
  message_->setGeometry(std::max(iconSize + 20, (clientWidth - textWidth) / 2), 10, textWidth,
                        textHeight);

  if (hasIcon) {
    iconLetter_ = upperIcon;
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("Image"));
    icon_->setPixmap(StandardIcon(upperIcon[0], style()));
    icon_->setGeometry(10, message_->y(), iconSize, iconSize);
  }

  // The button row is centred, with its bottom edge 10 pixels above the dialog's bottom.
  int x = (clientWidth - rowWidth) / 2;
  const int y = clientHeight - buttonHeight - 10;
  int number = 0;
  for (const QString& word : row.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    ++number;
    auto* button = new QPushButton(word, this);
    button->setObjectName(QStringLiteral("button%1").arg(number));
    button->setGeometry(x, y, buttonWidth, buttonHeight);
    button->setAutoDefault(true);
    // number is captured by value, so each button ends exec with its own 1-based number. Any other
    // close leaves the result at 0, which ResultLetter turns into '\0'.
    connect(button, &QPushButton::clicked, this, [this, number] { done(number); });
    buttons_.append(button);
    x += buttonWidth + 10;
  }
  // With autoDefault set, the focused button is the one Enter presses.
  if (!buttons_.isEmpty()) buttons_.first()->setFocus();
}

// "&Yes" gives 'Y' and "No" gives 'N'. A trailing "&", as in "Save&", falls back to the first
// character 'S'. An empty caption yields QChar() and so '\0', and any non-ASCII letter also gives
// '\0'.
char TDialogForm::HotKeyOf(const QString& caption) {
  const QString upper = caption.toUpper();
  const int amp = upper.indexOf(QLatin1Char('&'));
  QChar c;
  if (amp >= 0 && amp + 1 < upper.size())
    c = upper[amp + 1];
  else if (!upper.isEmpty())
    c = upper[0];
  return c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\0';
}

char TDialogForm::ResultLetter() const {
  const int n = result();
  // The range check also covers result 0, which a close other than by a button leaves.
  if (n < 1 || n > buttons_.size()) return '\0';
  return HotKeyOf(buttons_[n - 1]->text());
}

void TDialogForm::keyPressEvent(QKeyEvent* event) {
  // Shift and Keypad are masked out so shifted letters and keypad digits still match; any other
  // modifier except Alt disables the letter search.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // the dialog closes only through its buttons
    return;
  }
  const QString typed = event->text().toUpper();
  // The typed text is upper-cased to compare with HotKeyOf's upper-cased letter. The buttons are
  // searched in order, so with two equal hot keys the first button wins.
  if ((mods == Qt::NoModifier || mods == Qt::AltModifier) && typed.size() == 1 && typed[0].isPrint()) {
    for (QPushButton* button : buttons_) {
      if (HotKeyOf(button->text()) == static_cast<char>(typed[0].unicode()) &&
          typed[0].unicode() < 0x80) {
        button->click();
        event->accept();
        return;
      }
    }
  }
  // Enter, Tab and arrows fall through to QDialog; Enter there presses the focused auto-default
  // button.
  QDialog::keyPressEvent(event);
}

void TDialogForm::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Only the frameless form draws its frame; a titled window gets its frame from the window
  // system.
  if (!framed_) return;
  QPainter p(this);
  qDrawWinPanel(&p, rect(), palette(), false);
}

void TDialogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus goes to the first button again on each show, so Enter starts on it every time the dialog
  // opens.
  if (!buttons_.isEmpty()) buttons_.first()->setFocus();
}

char MessageDialog(const QString& caption, const QString& icon, const QString& message,
                   const QString& buttons) {
  // The guard is built before the form, so it is destroyed after it and the cursor returns only
  // once the form is gone.
  CursorGuard cursor;
  TDialogForm form(caption, icon, message, buttons, QApplication::activeWindow());
  QApplication::beep();
  form.exec();
  return form.ResultLetter();
}

}  // namespace qv
