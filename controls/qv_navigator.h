// TQvNavigator: a bar of ten buttons that moves through and edits the dataset of its data
// source (first, prior, next, last, insert, delete/restore, edit, post, cancel, refresh). With a
// TQvDataSet the delete button toggles: on a record marked deleted it restores the record.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "controls/repeat_timer.h"
#include "dataset/db.h"

namespace qv {

class TNavDataLink;
class TQvNavigator;

enum TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh,
};
constexpr int kNavButtonCount = 10;
// A set of buttons: bit i for button i.
using TButtonSet = unsigned;
constexpr TButtonSet kAllNavButtons = 1023;
constexpr TButtonSet NavBit(TNavigateBtn button) { return 1u << static_cast<unsigned>(button); }

// One button of the bar: a flat button with a two-state glyph (enabled, disabled).
class TNavButton : public QAbstractButton {
  Q_OBJECT
 public:
  TNavButton(TQvNavigator* navigator, TNavigateBtn index);
  TNavigateBtn Index() const { return index_; }
  bool Repeats() const { return repeats_; }
  void SetRepeats(bool on) { repeats_ = on; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TQvNavigator* navigator_;
  TNavigateBtn index_;
  bool repeats_ = false;
};

class TQvNavigator : public QFrame {
  Q_OBJECT
 public:
  explicit TQvNavigator(QWidget* parent = nullptr);
  ~TQvNavigator() override;

  db::DataSource* DataSource() const;
  void SetDataSource(db::DataSource* source);

  TButtonSet VisibleButtons() const { return visible_; }
  void SetVisibleButtons(TButtonSet buttons);
  // Line i, when not empty, replaces the default hint of button i.
  QStringList Hints() const { return hints_; }
  void SetHints(const QStringList& hints);
  static QString DefaultHint(TNavigateBtn button);
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool on) { confirmDelete_ = on; }
  bool ConfirmRestore() const { return confirmRestore_; }
  void SetConfirmRestore(bool on) { confirmRestore_ = on; }
  // Aligned to its parent (a layout decides the width): the width is not rounded to the buttons.
  bool Aligned() const { return aligned_; }
  void SetAligned(bool on);
  bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
  void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }

  TNavButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  int ButtonWidth() const { return buttonWidth_; }
  int FocusedButton() const { return focused_; }
  // The press of a button: its action on the dataset, then OnClick.
  void BtnClick(TNavigateBtn button);
  // Replaces the repeat timer (tests use a test clock).
  void SetRepeatTimer(std::unique_ptr<RepeatTimer> timer);
  RepeatTimer& Timer() { return *timer_; }

  // Fired after a button's action.
  std::function<void(TQvNavigator* sender, TNavigateBtn button)> OnClick;
  std::function<void(TQvNavigator* sender)> OnResize;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The data link's reports.
  void DataChanged();
  void EditingChanged();
  void ActiveChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class TNavButton;
  void ButtonPressed(TNavButton* button);
  void ButtonReleased(TNavButton* button);
  void ButtonClicked(TNavButton* button);
  void TimerTick();
  void Layout();
  void ApplyHints();
  void SetFocusedButton(int index);
  int MinWidth() const;

  std::array<TNavButton*, kNavButtonCount> buttons_{};
  std::unique_ptr<TNavDataLink> link_;
  std::unique_ptr<RepeatTimer> timer_;
  TNavButton* repeating_ = nullptr;
  TButtonSet visible_ = kAllNavButtons;
  QStringList hints_;
  bool confirmDelete_ = true;
  bool confirmRestore_ = true;
  bool aligned_ = false;
  bool layingOut_ = false;
  int buttonWidth_ = 0;
  int focused_ = 0;
};

}  // namespace qv
