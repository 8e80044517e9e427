// The system pasteboard in a process that makes one application after another, as this suite does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <memory>

#include "platform/system/clipboard/Pasteboard.h"

namespace tolvo_pdf::macos::testing {
namespace {

TEST(SystemPasteboardTest, TheChangeCountFollowsTheClipboardOfEachApplication) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int argc = 1;
  char name[] = "test_plugin";
  char* argv[] = {name, nullptr};
  std::uint64_t count = 0;
  for (int round = 0; round < 2; ++round) {
    auto application = std::make_unique<QApplication>(argc, argv);
    Pasteboard& board = Pasteboard::general();
    board.writeString("ours");
    EXPECT_GT(board.changeCount(), count) << "round " << round;
    count = board.changeCount();
    // Another program's copy counts as well.
    QGuiApplication::clipboard()->setText(QStringLiteral("theirs"));
    EXPECT_GT(board.changeCount(), count) << "round " << round;
    count = board.changeCount();
    EXPECT_EQ(board.data("text/plain", 16), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
