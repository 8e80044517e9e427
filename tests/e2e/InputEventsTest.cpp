/*
 * Sends pointer, key and text input to a top-level widget and checks what arrives at a child
 * inside it. The child stores each event it handles as a plain value, and the test compares those
 * in order of arrival. The pointer part depends on the child's place in the view, the keyboard
 * part on the child having the focus, so both are set up before any input is sent.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "host/InputEvents.h"

namespace tolvo_pdf::host {
namespace {

// A copy of what the test compares, as the event itself does not outlast its handler. Key events
// leave the position and buttons empty; mouse events leave key at 0 and the text empty.
struct Seen {
  QEvent::Type type;
  QPointF at;
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;
  int key = 0;
  QString text;
};

// A child of the view that records the input reaching it.
class Recorder : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<Seen> seen;

 protected:
  void mousePressEvent(QMouseEvent* event) override { record(event); }
  void mouseMoveEvent(QMouseEvent* event) override { record(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { record(event); }
  void keyPressEvent(QKeyEvent* event) override {
    seen.push_back({event->type(), {}, {}, event->modifiers(), event->key(), event->text()});
  }

 private:
  void record(QMouseEvent* event) {
    seen.push_back({event->type(), event->position(), event->buttons(), event->modifiers()});
  }
};

// The host's input enters through the window, so Qt routes it: hit testing, the grab of a pressed button, focus.
TEST(InputEvents, ReachTheWidgetUnderThePointerAndTheFocusAsRealInputDoes) {
  // Has to be set before the QApplication is made, which picks its platform plugin then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QWidget view;
  view.resize(300, 200);
  Recorder* child = new Recorder(&view);
  child->setGeometry(50, 50, 100, 100);
  child->setFocusPolicy(Qt::StrongFocus);
  view.show();
  child->setFocus();
  QApplication::processEvents();

  InputEvents input;
  input.pointer(&view, PointerPhase::down, {60, 70}, Qt::NoModifier);
  // This point is outside the child, which covers 50 to 149 both ways, but still inside the 300 by
  // 200 view.
  input.pointer(&view, PointerPhase::move, {250, 180}, Qt::NoModifier);
  input.pointer(&view, PointerPhase::up, {250, 180}, Qt::ShiftModifier);
  ASSERT_EQ(child->seen.size(), 3u);
  EXPECT_EQ(child->seen[0].type, QEvent::MouseButtonPress);
  // The child starts at (50, 50), so (60, 70) in the view is (10, 20) in the child.
  EXPECT_EQ(child->seen[0].at, QPointF(10, 20)) << "in the child's coordinates";
  EXPECT_EQ(child->seen[1].type, QEvent::MouseMove);
  EXPECT_EQ(child->seen[1].at, QPointF(200, 130)) << "the pressed button keeps the pointer on the child";
  EXPECT_EQ(child->seen[1].buttons, Qt::LeftButton);
  EXPECT_EQ(child->seen[2].type, QEvent::MouseButtonRelease);
  // On a release, buttons() holds what is still pressed, no longer the button let go.
  EXPECT_EQ(child->seen[2].buttons, Qt::NoButton);
  EXPECT_EQ(child->seen[2].modifiers, Qt::ShiftModifier);

  child->seen.clear();
  EXPECT_TRUE(input.key(&view, "Ctrl+Z"));
  EXPECT_FALSE(input.key(&view, "Ctrl+Z, Ctrl+Y")) << "one key combination at a time";
  input.type(&view, "aB");
  // One press from Ctrl+Z and one for each of the two typed characters; the refused combination
  // must add none.
  ASSERT_EQ(child->seen.size(), 3u);
  EXPECT_EQ(child->seen[0].key, Qt::Key_Z);
  EXPECT_EQ(child->seen[0].modifiers, Qt::ControlModifier);
  EXPECT_EQ(child->seen[1].text, "a");
  EXPECT_EQ(child->seen[1].key, Qt::Key_A);
  EXPECT_EQ(child->seen[2].text, "B");
  EXPECT_EQ(child->seen[2].modifiers, Qt::ShiftModifier);
}

}  // namespace
}  // namespace tolvo_pdf::host
