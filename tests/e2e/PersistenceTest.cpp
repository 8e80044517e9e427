#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/EditorHost.h"
#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

class Persistence : public testing::TestWithParam<Mode> {
 protected:
  void SetUp() override { dataHome_ = HostProcess::makeDataHome(); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
  }
  std::string dataHome_;
};

// What "saved" promises holds when the process dies the moment after: no close, no exit handler, no flush.
TEST_P(Persistence, AStrokeSavedBeforeSigkillIsThereInTheNextProcess) {
  {
    OpenSample first(dataHome_, GetParam());
    ASSERT_EQ(first.state()["strokes"], 0) << "a fresh data home has no notes";
    first.drawStroke();
    ASSERT_TRUE(first.waitUntilSaved(1)) << first.state().dump();
    first.host().kill();
  }
  OpenSample second(dataHome_, GetParam());
  EXPECT_EQ(second.state()["strokes"], 1) << second.state().dump();
  EXPECT_NE(second.state()["restoredFrom"], "new") << second.state().dump();
  // The reopened stroke is a live one: it can be drawn over and closed cleanly.
  second.drawStroke();
  EXPECT_TRUE(second.waitUntilSaved(2)) << second.state().dump();
  EXPECT_TRUE(second.host().request(call("close")).contains("result"));
  EXPECT_EQ(second.host().finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Persistence, testing::Values(Mode::objects, Mode::legacy),
                         [](const testing::TestParamInfo<Mode>& param) {
                           return param.param == Mode::objects ? "Objects" : "Legacy";
                         });

}  // namespace
}  // namespace tolvo_pdf::e2e
