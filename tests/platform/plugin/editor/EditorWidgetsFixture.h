#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace tolvo_pdf::macos::testing {

/// A widget application on the offscreen platform for the length of one test.
class EditorWidgetsTest : public ::testing::Test {
 protected:
  // Objects released with deleteLater (stopped timers among them) go before their application, which would
  // otherwise drop them undeleted.
  ~EditorWidgetsTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  static int& argc() {
    static int count = 1;
    return count;
  }
  static char** argv() {
    static char name[] = "test_plugin";
    static char* values[] = {name, nullptr};
    return values;
  }
  static bool offscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
  }

  bool offscreen_ = offscreen();
  QApplication application_{argc(), argv()};
};

}  // namespace tolvo_pdf::macos::testing
