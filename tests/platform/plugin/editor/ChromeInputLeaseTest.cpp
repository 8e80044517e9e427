/*
 * Tests how a lease blocks editor input in the window that holds its root widget, where keyboard
 * focus goes when focusFlutterView runs, and which key events switch workspaces. The fixture puts
 * two lease roots in one window and a third in another, with a counter per lease that its callback
 * raises. Activating one lease then shows, through the counters and isBlockedInWindow, how far the
 * effect reaches.
 */
#include <QKeyEvent>
#include <QLineEdit>
#include <memory>

#include "platform/plugin/editor/chrome/TPDesktopChromeInputLease.h"
#include "tests/platform/plugin/editor/EditorWidgetsFixture.h"

namespace tolvo_pdf::macos::testing {
namespace {

class ChromeInputLease : public EditorWidgetsTest {
 protected:
  // Members are built in this order and destroyed in reverse: roots need their windows, and leases
  // need roots and counters, so the leases go before the widgets they were given.
  QWidget window;
  QWidget* first = new QWidget(&window);
  QWidget* second = new QWidget(&window);
  QWidget otherWindow;
  QWidget* third = new QWidget(&otherWindow);
  int retired[3] = {0, 0, 0};
  std::unique_ptr<TPDesktopChromeInputLease> a = lease(first, 0);
  std::unique_ptr<TPDesktopChromeInputLease> b = lease(second, 1);
  std::unique_ptr<TPDesktopChromeInputLease> c = lease(third, 2);

  std::unique_ptr<TPDesktopChromeInputLease> lease(QWidget* root, int index) {
    return std::make_unique<TPDesktopChromeInputLease>(root, [this, index] { ++retired[index]; });
  }
};

TEST_F(ChromeInputLease, ActivatingRetiresEveryEditorOfTheWindowOnce) {
  a->setActive(true);
  EXPECT_EQ(retired[0], 1);
  EXPECT_EQ(retired[1], 1);
  EXPECT_EQ(retired[2], 0);
  EXPECT_TRUE(TPDesktopChromeInputLease::isBlockedInWindow(&window));
  EXPECT_FALSE(TPDesktopChromeInputLease::isBlockedInWindow(&otherWindow));
  EXPECT_FALSE(TPDesktopChromeInputLease::isBlockedInWindow(nullptr));

  a->setActive(true);  // already active: nothing runs again
  EXPECT_EQ(retired[0], 1);
  a->setActive(false);
  EXPECT_FALSE(TPDesktopChromeInputLease::isBlockedInWindow(&window));
  // Still 1: ending the block runs no callback on the sibling.
  EXPECT_EQ(retired[1], 1);
}

TEST_F(ChromeInputLease, AReleasedLeaseNoLongerBlocks) {
  b->setActive(true);
  ASSERT_TRUE(TPDesktopChromeInputLease::isBlockedInWindow(&window));
  b.reset();
  EXPECT_FALSE(TPDesktopChromeInputLease::isBlockedInWindow(&window));
}

TEST_F(ChromeInputLease, AViewOutsideAWindowBlocksNothing) {
  // A widget without a parent is its own top level, yet the lease treats it as having no window:
  // it turns active, but not even its own callback runs.
  QWidget alone;
  int runs = 0;
  TPDesktopChromeInputLease lonely(&alone, [&] { ++runs; });
  lonely.setActive(true);
  EXPECT_TRUE(lonely.active());
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(TPDesktopChromeInputLease::isBlockedInWindow(&alone));
}

TEST_F(ChromeInputLease, FocusGoesToTheFlutterViewUnlessAChromeFieldHasIt) {
  QWidget* chrome = new QWidget(&window);
  QWidget* flutter = new QWidget(chrome);
  flutter->setFocusPolicy(Qt::StrongFocus);
  QLineEdit* chromeField = new QLineEdit(chrome);
  QLineEdit* editorField = new QLineEdit(first);
  window.show();

  chromeField->setFocus();
  ASSERT_EQ(window.focusWidget(), chromeField);
  // True means the request was settled, not that focus moved: chromeField shares the Flutter
  // view's parent, so it keeps the focus.
  EXPECT_TRUE(TPDesktopChromeInputLease::focusFlutterView(flutter, &window));
  EXPECT_EQ(window.focusWidget(), chromeField);

  editorField->setFocus();
  EXPECT_TRUE(TPDesktopChromeInputLease::focusFlutterView(flutter, &window));
  EXPECT_EQ(window.focusWidget(), flutter);

  // Refused because the view is not inside the window asked about.
  EXPECT_FALSE(TPDesktopChromeInputLease::focusFlutterView(flutter, &otherWindow));
  EXPECT_FALSE(TPDesktopChromeInputLease::focusFlutterView(nullptr, &window));
}

TEST_F(EditorWidgetsTest, WorkspaceSwitchIsOnlyControlTab) {
  struct Case {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool repeat;
    bool expected;
  };
  // Shift with Tab arrives as Key_Backtab, so both keys are listed. Shift and the keypad flag are
  // tolerated, Alt is not, and an auto-repeated press is refused so that holding the keys switches
  // once.
  const Case cases[] = {
      {QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier, false, true},
      {QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false, true},
      {QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier | Qt::KeypadModifier, false, true},
      {QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier, false, false},
      {QEvent::KeyPress, Qt::Key_Tab, Qt::MetaModifier, false, false},
      {QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, false, false},
      {QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier, true, false},
      {QEvent::KeyRelease, Qt::Key_Tab, Qt::ControlModifier, false, false},
      {QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, false, false},
  };
  for (const Case& c : cases) {
    QKeyEvent event(c.type, c.key, c.modifiers, QString(), c.repeat);
    EXPECT_EQ(TPIsWorkspaceSwitchEvent(&event), c.expected) << c.key << " " << c.modifiers.toInt();
  }
  EXPECT_FALSE(TPIsWorkspaceSwitchEvent(nullptr));
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
