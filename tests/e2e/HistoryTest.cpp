// The drawing history of an open document is its page catalog's: a step lands after the reply to "undo" or "redo",
// and the state published then carries it.
#include <gtest/gtest.h>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

TEST(History, UndoAndRedoLandInThePublishedStateAfterTheirReply) {
  testing::ScratchDirectory dataHome;
  OpenSample open(dataHome, Mode::objects);
  ASSERT_TRUE(open.answersState("stickyNote", {{"color", {1.0, 0.9, 0.4}}})) << open.state().dump();
  ASSERT_TRUE(open.waitUntil([](const Json& state) { return state["strokes"] == 1 && state["canUndo"] == true; }))
      << open.state().dump();

  // The reply is the state as the call leaves it: the step is still being applied.
  ASSERT_TRUE(open.answersState("undo")) << open.state().dump();
  EXPECT_EQ(open.state()["strokes"], 1) << open.state().dump();
  EXPECT_EQ(open.state()["canUndo"], false) << open.state().dump();
  EXPECT_EQ(open.state()["canRedo"], false) << open.state().dump();
  EXPECT_TRUE(open.waitUntil([](const Json& state) {
    return state["strokes"] == 0 && state["canUndo"] == false && state["canRedo"] == true;
  })) << open.state().dump();

  ASSERT_TRUE(open.answersState("redo")) << open.state().dump();
  EXPECT_TRUE(open.waitUntil([](const Json& state) {
    return state["strokes"] == 1 && state["canUndo"] == true && state["canRedo"] == false;
  })) << open.state().dump();
  EXPECT_TRUE(open.host().request(call("close")).contains("result"));
  EXPECT_EQ(open.host().finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
