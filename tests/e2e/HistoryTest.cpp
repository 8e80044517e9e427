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

/// What a host acts on in a state: the counts, the catalog revision and the history flags, all of one moment.
Json momentOf(const Json& state) {
  Json moment;
  for (const char* key : {"pages", "strokes", "revision", "canUndo", "canRedo", "removablePages"}) {
    moment[key] = state[key];
  }
  return moment;
}

/// The moment of the first published state, not in flight, that differs from `before`; null when none comes.
Json firstChangeFrom(OpenSample& open, const Json& before) {
  const bool heard =
      open.waitUntil([&](const Json& state) { return state["selectionBusy"] == false && momentOf(state) != before; });
  return heard ? momentOf(open.state()) : Json();
}

Json withChanges(Json moment, const Json& changes) {
  moment.update(changes);
  return moment;
}

// A host may act on any state it is sent: the first to show a step must show all of it, the catalog's revision and
// history together with the canvas's pages and marks, never a mixture of the step and the history before it.
class HistorySteps : public EachMode {};

TEST_P(HistorySteps, TheFirstStateToShowAStepShowsAllOfIt) {
  OpenSample open(dataHome_, GetParam());
  const Json opened = momentOf(open.state());
  ASSERT_EQ(opened["revision"], 0) << opened.dump();
  // What the host heard before the document was open is not a step.
  ASSERT_TRUE(open.waitUntil([&](const Json& state) { return momentOf(state) == opened; }));

  ASSERT_TRUE(open.answersState("insertPage", {{"afterPage", 1}, {"expectedRevision", 0}, {"paper", paper()}}))
      << open.state().dump();
  const Json inserted = withChanges(
      opened, {{"pages", opened["pages"].get<int>() + 1}, {"revision", 1}, {"canUndo", true}, {"removablePages", {2}}});
  EXPECT_EQ(momentOf(open.state()), inserted);
  EXPECT_EQ(firstChangeFrom(open, opened), inserted);

  ASSERT_TRUE(open.answersState("undo")) << open.state().dump();
  const Json undone = withChanges(opened, {{"revision", 2}, {"canRedo", true}});
  EXPECT_EQ(firstChangeFrom(open, inserted), undone);
  // The revision that state shows is the one a page edit must name.
  ASSERT_TRUE(open.answersState("redo")) << open.state().dump();
  const Json redone = withChanges(inserted, {{"revision", 3}});
  EXPECT_EQ(firstChangeFrom(open, undone), redone);

  // A sticky note is taken into the catalog as the canvas makes it: its marks come with the revision that holds them.
  ASSERT_TRUE(open.answersState("stickyNote", {{"color", {1.0, 0.9, 0.4}}})) << open.state().dump();
  const Json noted = momentOf(open.state());
  ASSERT_GT(noted["strokes"].get<int>(), 0) << noted.dump();
  EXPECT_EQ(noted, withChanges(redone, {{"strokes", noted["strokes"]}, {"revision", 4}}));
  EXPECT_EQ(firstChangeFrom(open, redone), noted);
  ASSERT_TRUE(open.answersState("undo")) << open.state().dump();
  EXPECT_EQ(firstChangeFrom(open, noted), withChanges(redone, {{"revision", 5}, {"canRedo", true}}));

  ASSERT_TRUE(open.answersState("insertPage", {{"afterPage", 1}, {"expectedRevision", 5}, {"paper", paper()}}))
      << open.state().dump();
  EXPECT_TRUE(open.host().request(call("close")).contains("result"));
  EXPECT_EQ(open.host().finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HistorySteps, eachMode(), modeParameterName);

}  // namespace
}  // namespace tolvo_pdf::e2e
