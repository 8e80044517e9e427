/*
 * Checks the pasteboard against a live Qt clipboard. The fixture creates a fresh application for
 * each test, because the clipboard belongs to it, and the tests write both through the pasteboard
 * and straight through Qt to see that the change count and the contents follow either writer.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <optional>

#include "platform/system/pasteboard/Pasteboard.h"

namespace tolvo_pdf::macos {
namespace {

class PasteboardTest : public ::testing::Test {
 protected:
  PasteboardTest() {
    // Qt reads this variable while the application is constructed, so it must be set before the
    // emplace. A platform already chosen in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_.emplace(argc_, argv_);
  }

  // QGuiApplication keeps references to argc and argv, so these members are declared before
  // application_ and are therefore destroyed after it.
  int argc_ = 1;
  char name_[12] = "test_system";
  char* argv_[2] = {name_, nullptr};
  std::optional<QGuiApplication> application_;
};

TEST_F(PasteboardTest, TypedBytesGoRoundAndEveryChangeByAnyoneIsCounted) {
  const std::shared_ptr<Pasteboard> pasteboard = Pasteboard::general();
  EXPECT_EQ(Pasteboard::general(), pasteboard);
  const Bytes bytes{0, 1, 2, 0xff, 0};
  const std::int64_t before = pasteboard->changeCount();
  ASSERT_TRUE(pasteboard->writeItem({{"tolvo-pdf.pages.v1", bytes}}));
  EXPECT_GT(pasteboard->changeCount(), before);
  EXPECT_EQ(pasteboard->dataForType("tolvo-pdf.pages.v1"), bytes);
  EXPECT_FALSE(pasteboard->dataForType("other"));

  // Another writer, straight through the clipboard, also moves the count and replaces the item.
  const std::int64_t mine = pasteboard->changeCount();
  QGuiApplication::clipboard()->setText("someone else");
  EXPECT_GT(pasteboard->changeCount(), mine);
  EXPECT_FALSE(pasteboard->dataForType("tolvo-pdf.pages.v1"));

  pasteboard->writeItem({{"tolvo-pdf.pages.v1", bytes}});
  pasteboard->clearContents();
  EXPECT_FALSE(pasteboard->dataForType("tolvo-pdf.pages.v1"));
}

TEST_F(PasteboardTest, ANewApplicationObjectGetsAPasteboardOfItsOwnClipboard) {
  const std::shared_ptr<Pasteboard> first = Pasteboard::general();
  // Qt allows one application object at a time, so the old one goes first. `first` still owns its
  // pasteboard here, so the inequality below cannot be upset by a reused address.
  application_.reset();
  application_.emplace(argc_, argv_);
  const std::shared_ptr<Pasteboard> second = Pasteboard::general();
  EXPECT_NE(first, second);
  EXPECT_TRUE(second->writeItem({{"x", Bytes{1}}}));
  EXPECT_EQ(second->dataForType("x"), Bytes{1});
}

}  // namespace
}  // namespace tolvo_pdf::macos
