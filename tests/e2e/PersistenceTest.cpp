#include <gtest/gtest.h>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

class Persistence : public EachMode {};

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

// Page text is written on the page itself and reaches storage through the catalog, not as a stroke: committed and
// reported saved, it comes back after a crash, laid out in full.
TEST_P(Persistence, CommittedPageTextSavedBeforeSigkillIsThereInTheNextProcess) {
  {
    OpenSample first(dataHome_, GetParam());
    ASSERT_TRUE(first.answersState("textInputMode", "page")) << first.state().dump();
    ASSERT_TRUE(first.answersState("pageText", {{"page", 1}, {"point", {0.15, 0.2}}})) << first.state().dump();
    ASSERT_EQ(first.state()["textEditing"], true) << first.state().dump();
    // Typed as a user types, key by key into the focused editor.
    first.host().request(R"({"type":"Words that stay","view":1})");
    ASSERT_TRUE(first.answersState("textAction", "commit")) << first.state().dump();
    EXPECT_EQ(first.state()["textEditing"], false);
    const auto revision = first.state()["revision"].get<std::uint64_t>();
    ASSERT_TRUE(first.waitUntilSavedAt(revision)) << first.state().dump();
    first.host().kill();
  }
  OpenSample second(dataHome_, GetParam());
  Json found = second.host().request(call("annotationQuery", {{"query", "stay"}, {"limit", 10}, {"kind", "text"}}));
  ASSERT_TRUE(found.contains("result")) << found.dump();
  ASSERT_EQ(found["result"]["entries"].size(), 1u) << found.dump();
  EXPECT_EQ(found["result"]["entries"][0]["excerpt"], "Words that stay") << found.dump();
  EXPECT_EQ(second.state()["presentationIssues"], Json::array()) << second.state().dump();
}

// Page text still being written when the process dies is kept as a draft by the autosave and opens again for
// editing; committed, it is page text like any other.
TEST_P(Persistence, AnOpenPageTextDraftSavedBeforeSigkillOpensAgainForEditing) {
  {
    OpenSample first(dataHome_, GetParam());
    ASSERT_TRUE(first.answersState("textInputMode", "page")) << first.state().dump();
    ASSERT_TRUE(first.answersState("pageText", {{"page", 1}, {"point", {0.15, 0.6}}})) << first.state().dump();
    first.host().request(R"({"type":"Draft words","view":1})");
    ASSERT_TRUE(first.waitUntilSavedWhileEditing()) << first.state().dump();
    first.host().kill();
  }
  OpenSample second(dataHome_, GetParam());
  EXPECT_EQ(second.state()["textEditing"], true) << second.state().dump();
  EXPECT_EQ(second.state()["textMode"], "page") << second.state().dump();
  ASSERT_TRUE(second.answersState("textAction", "commit")) << second.state().dump();
  Json found = second.host().request(call("annotationQuery", {{"query", "Draft"}, {"limit", 10}, {"kind", "text"}}));
  ASSERT_EQ(found["result"]["entries"].size(), 1u) << found.dump();
  EXPECT_EQ(found["result"]["entries"][0]["excerpt"], "Draft words") << found.dump();
}

// A text box still being written when the process dies comes back open, with its words, once it was saved.
TEST_P(Persistence, AnOpenTextDraftSavedBeforeSigkillIsOpenInTheNextProcess) {
  {
    OpenSample first(dataHome_, GetParam());
    ASSERT_TRUE(first.answersState("textBox", {{"page", 1}, {"point", {0.2, 0.2}}})) << first.state().dump();
    ASSERT_EQ(first.state()["textEditing"], true) << first.state().dump();
    first.host().request(R"({"type":"Unfinished words","view":1})");
    // The typing arms the autosave; once it has fallen due, "saved" with the box still open means that the words
    // are in a checkpoint.
    ASSERT_TRUE(first.waitUntilSavedWhileEditing()) << first.state().dump();
    first.host().kill();
  }
  OpenSample second(dataHome_, GetParam());
  EXPECT_EQ(second.state()["textEditing"], true) << second.state().dump();
  EXPECT_EQ(second.state()["textMode"], "box") << second.state().dump();
  EXPECT_EQ(second.state()["readOnlyPreview"], false) << second.state().dump();
  // The restored edit is a live one: committed, it becomes a text box that is saved.
  EXPECT_TRUE(second.answersState("textAction", "commit")) << second.state().dump();
  EXPECT_EQ(second.state()["textEditing"], false) << second.state().dump();
  EXPECT_TRUE(second.waitUntilSaved(1)) << second.state().dump();
  EXPECT_TRUE(second.host().request(call("close")).contains("result"));
  EXPECT_EQ(second.host().finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Persistence, eachMode(), modeParameterName);

}  // namespace
}  // namespace tolvo_pdf::e2e
