// The navigator bar over a real table, driven by mouse and key events; its repeat runs on a
// test clock.
#include <algorithm>

#include "browse_fixture.h"
#include "composed/startup.h"
#include "gui_harness.h"
#include "scripted_ui.h"

using qv::TQvNavigator;
using qvtest::Browse;
using qvtest::UiCall;

namespace {

// A repeat timer on a test clock: Advance moves the clock and fires the ticks that fall due.
class TestTimer : public qv::RepeatTimer {
 public:
  void Start(int ms) override {
    active_ = true;
    interval_ = ms;
    elapsed_ = 0;
  }
  void SetInterval(int ms) override { interval_ = ms; }
  void Stop() override { active_ = false; }
  bool Active() const override { return active_; }
  void Advance(int ms) {
    while (ms > 0 && active_) {
      const int step = std::min(ms, interval_ - elapsed_);
      elapsed_ += step;
      ms -= step;
      if (elapsed_ >= interval_) {
        elapsed_ = 0;
        if (onTick) onTick();
      }
    }
  }

 private:
  bool active_ = false;
  int interval_ = 0;
  int elapsed_ = 0;
};

// Which buttons are enabled, as a set.
qv::TButtonSet Enabled(TQvNavigator* n) {
  qv::TButtonSet set = 0;
  for (int i = 0; i < qv::kNavButtonCount; ++i) {
    if (n->Button(static_cast<qv::TNavigateBtn>(i))->isEnabled()) set |= 1u << i;
  }
  return set;
}

constexpr qv::TButtonSet B(std::initializer_list<qv::TNavigateBtn> buttons) {
  qv::TButtonSet set = 0;
  for (auto b : buttons) set |= qv::NavBit(b);
  return set;
}

void Press(TQvNavigator* n, qv::TNavigateBtn button) { QTest::mouseClick(n->Button(button), Qt::LeftButton); }

}  // namespace

class NavigatorTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qv::StartEngine();
    qv::DatasetStartup();
  }
  void enablingFollowsTheDataset();
  void deleteAndRestoreToggle();
  void hintsLayoutAndKeys();
  void priorAndNextRepeatWhileHeld();
};

void NavigatorTest::enablingFollowsTheDataset() {
  using namespace qv;
  {
    Browse b;
    TQvNavigator* n = b.navigator;
    const TButtonSet always = B({nbInsert, nbRefresh});
    QCOMPARE(Enabled(n), always | B({nbNext, nbLast, nbDelete, nbEdit}));
    qvtest::SavePicture(n, QStringLiteral("navigator_first"));
    Press(n, nbNext);
    QCOMPARE(b.table.RecNo(), 2);
    QCOMPARE(Enabled(n), always | B({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbEdit}));
    Press(n, nbLast);
    QCOMPARE(b.table.RecNo(), 40);
    QCOMPARE(Enabled(n), always | B({nbFirst, nbPrior, nbDelete, nbEdit}));
    qvtest::SavePicture(n, QStringLiteral("navigator_last"));
    Press(n, nbEdit);
    QCOMPARE(b.table.State(), db::dsEdit);
    QCOMPARE(Enabled(n), always | B({nbFirst, nbPrior, nbDelete, nbPost, nbCancel}));
    qvtest::SavePicture(n, QStringLiteral("navigator_editing"));
    // Editing in the grid enables post and cancel too; cancel ends it.
    Press(n, nbCancel);
    b.Type(QStringLiteral("X"));
    QVERIFY(Enabled(n) & NavBit(nbPost));
    Press(n, nbCancel);
    QCOMPARE(b.table.State(), db::dsBrowse);
    QCOMPARE(Enabled(n) & B({nbPost, nbCancel}), 0u);
    Press(n, nbFirst);
    QCOMPARE(b.table.RecNo(), 1);
    Press(n, nbInsert);
    QCOMPARE(b.table.State(), db::dsInsert);
    Press(n, nbCancel);
    // A disabled bar or no dataset: nothing enabled.
    const TButtonSet before = Enabled(n);
    n->setEnabled(false);
    QCOMPARE(Enabled(n), 0u);
    n->setEnabled(true);
    QCOMPARE(Enabled(n), before);
    n->SetDataSource(nullptr);
    QCOMPARE(Enabled(n), 0u);
    qvtest::SavePicture(n, QStringLiteral("navigator_inactive"));
  }
  {
    Browse b(0);
    QCOMPARE(Enabled(b.navigator), B({nbInsert, nbEdit, nbRefresh}));
    qvtest::SavePicture(b.navigator, QStringLiteral("navigator_empty"));
  }
}

void NavigatorTest::deleteAndRestoreToggle() {
  qvtest::ScriptedUi ui;
  Browse b;
  TQvNavigator* n = b.navigator;
  std::vector<std::pair<qv::TNavigateBtn, bool>> clicks;  // button, deleted when OnClick came
  n->OnClick = [&](TQvNavigator*, qv::TNavigateBtn button) { clicks.emplace_back(button, b.table.Deleted()); };
  Press(n, qv::nbDelete);
  QCOMPARE(ui.Last(UiCall::Confirm).text, std::string("Delete Record ?"));
  QVERIFY(b.table.Deleted());
  QCOMPARE(clicks.back(), std::make_pair(qv::nbDelete, true));
  Press(n, qv::nbDelete);
  QCOMPARE(ui.Last(UiCall::Confirm).text, std::string("Restore Record ?"));
  QVERIFY(!b.table.Deleted());
  // Cancel leaves the record and still reports the click.
  ui.answers.push_back(false);
  Press(n, qv::nbDelete);
  QVERIFY(!b.table.Deleted());
  QCOMPARE(clicks.size(), size_t{3});
  // Without ConfirmRestore a deleted record comes back without a question.
  n->SetConfirmRestore(false);
  Press(n, qv::nbDelete);
  QVERIFY(b.table.Deleted());
  const int asked = ui.Count(UiCall::Confirm);
  Press(n, qv::nbDelete);
  QVERIFY(!b.table.Deleted());
  QCOMPARE(ui.Count(UiCall::Confirm), asked);
  // A read-only table is left alone.
  b.table.Close();
  b.table.SetReadOnly(true);
  b.table.Open();
  Press(n, qv::nbDelete);
  QVERIFY(!b.table.Deleted());
  QCOMPARE(ui.Count(UiCall::Confirm), asked);
}

void NavigatorTest::hintsLayoutAndKeys() {
  TQvNavigator n;
  n.show();
  QCOMPARE(n.size(), QSize(241, 25));
  QCOMPARE(n.ButtonWidth(), 25);
  for (int i = 0; i < qv::kNavButtonCount; ++i) {
    // Each button overlaps its left neighbour by one pixel.
    QCOMPARE(n.Button(static_cast<qv::TNavigateBtn>(i))->geometry(), QRect(i * 24, 0, 25, 25));
  }
  QCOMPARE(n.Button(qv::nbFirst)->toolTip(), QStringLiteral("Go to first record"));
  QCOMPARE(n.Button(qv::nbRefresh)->toolTip(), QStringLiteral("Refresh record"));
  QStringList hints{QString(), QStringLiteral("Back one")};
  for (int i = 0; i < 10; ++i) hints << QStringLiteral("extra");
  n.SetHints(hints);
  QCOMPARE(n.Button(qv::nbFirst)->toolTip(), QStringLiteral("Go to first record"));
  QCOMPARE(n.Button(qv::nbPrior)->toolTip(), QStringLiteral("Back one"));

  // Two buttons: the bar keeps at least two minimum buttons, less one overlap.
  n.SetVisibleButtons(qv::NavBit(qv::nbFirst) | qv::NavBit(qv::nbLast));
  n.resize(10, 10);
  QCOMPARE(n.size(), QSize(39, 18));
  QCOMPARE(n.Button(qv::nbFirst)->geometry(), QRect(0, 0, 20, 18));
  QCOMPARE(n.Button(qv::nbLast)->geometry(), QRect(19, 0, 20, 18));
  QVERIFY(n.Button(qv::nbNext)->x() > n.width());
  // The width rounds to whole buttons; aligned to its parent it does not.
  n.resize(100, 25);
  QCOMPARE(n.width(), 99);
  n.SetAligned(true);
  n.resize(100, 25);
  QCOMPARE(n.width(), 100);
  QCOMPARE(n.Button(qv::nbFirst)->width() + n.Button(qv::nbLast)->width() - 1, 100);

  // Keys move the focused button among the visible ones; Space presses it.
  Browse b;
  TQvNavigator* bar = b.navigator;
  bar->SetTabStop(true);
  bar->SetVisibleButtons(qv::kAllNavButtons & ~qv::NavBit(qv::nbPrior));
  bar->setFocus();
  QCOMPARE(bar->FocusedButton(), 0);
  QTest::keyClick(bar, Qt::Key_Right);
  QCOMPARE(bar->FocusedButton(), int(qv::nbNext));
  QTest::keyClick(bar, Qt::Key_Space);
  QCOMPARE(b.table.RecNo(), 2);
  qvtest::SavePicture(bar, QStringLiteral("navigator_focused"));
  QTest::keyClick(bar, Qt::Key_Left);
  QCOMPARE(bar->FocusedButton(), 0);
  QTest::keyClick(bar, Qt::Key_Space);
  QCOMPARE(b.table.RecNo(), 1);
  QTest::keyClick(bar, Qt::Key_Space);  // disabled now: nothing
  QCOMPARE(b.table.RecNo(), 1);
}

void NavigatorTest::priorAndNextRepeatWhileHeld() {
  Browse b;
  TQvNavigator* n = b.navigator;
  auto timer = std::make_unique<TestTimer>();
  TestTimer* clock = timer.get();
  n->SetRepeatTimer(std::move(timer));
  int clicks = 0;
  n->OnClick = [&](TQvNavigator*, qv::TNavigateBtn) { ++clicks; };
  QWidget* next = n->Button(qv::nbNext);
  QTest::mousePress(next, Qt::LeftButton);
  QCOMPARE(b.table.RecNo(), 2);  // at once
  clock->Advance(399);
  QCOMPARE(b.table.RecNo(), 2);
  clock->Advance(1);  // 400 ms
  QCOMPARE(b.table.RecNo(), 3);
  clock->Advance(99);
  QCOMPARE(b.table.RecNo(), 3);
  clock->Advance(1);  // 500 ms
  QCOMPARE(b.table.RecNo(), 4);
  clock->Advance(300);  // 600, 700, 800 ms
  QCOMPARE(b.table.RecNo(), 7);
  QTest::mouseRelease(next, Qt::LeftButton);
  QCOMPARE(b.table.RecNo(), 7);
  QVERIFY(!clock->Active());
  clock->Advance(1000);
  QCOMPARE(b.table.RecNo(), 7);
  QCOMPARE(clicks, 6);
  // Prior repeats the same way; other buttons act once, when released.
  QTest::mousePress(n->Button(qv::nbPrior), Qt::LeftButton);
  clock->Advance(400);
  QTest::mouseRelease(n->Button(qv::nbPrior), Qt::LeftButton);
  QCOMPARE(b.table.RecNo(), 5);
  QTest::mousePress(n->Button(qv::nbLast), Qt::LeftButton);
  QCOMPARE(b.table.RecNo(), 5);
  QVERIFY(!clock->Active());
  QTest::mouseRelease(n->Button(qv::nbLast), Qt::LeftButton);
  QCOMPARE(b.table.RecNo(), 40);
}

QV_GUI_TEST_MAIN(NavigatorTest)
#include "navigator_test.moc"
