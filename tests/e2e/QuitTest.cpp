#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "tests/e2e/EditorHost.h"

namespace tolvo_pdf::e2e {
namespace {

/// How the host ends right after the change, with nothing in between to let the autosave fall due.
enum class Ending : std::uint8_t {
  endOfInput,          // the script ends: the host disposes its views and destroys the engine
  disposeThenDestroy,  // the view is disposed first, then the script ends
  windowClosed,        // the view's window is closed: the host quits, and the engine goes with the view in it
  closeNotAwaited,     // "close" is sent, and the script ends before its reply
};

/// A change the editor answers at once, each reaching storage another way: a drawing made by a method, one made by
/// pointer events on the canvas, and a page-list edit that the catalog applies on the worker queue.
enum class Change : std::uint8_t { stickyNote, stroke, insertedPage };

using QuitCase = std::tuple<Mode, Ending, Change>;

const char* endingName(Ending ending) {
  switch (ending) {
    case Ending::endOfInput: return "EndOfInput";
    case Ending::disposeThenDestroy: return "DisposeThenDestroy";
    case Ending::windowClosed: return "WindowClosed";
    case Ending::closeNotAwaited: return "CloseNotAwaited";
  }
  return "";
}

const char* changeName(Change change) {
  switch (change) {
    case Change::stickyNote: return "StickyNote";
    case Change::stroke: return "Stroke";
    case Change::insertedPage: return "InsertedPage";
  }
  return "";
}

std::string quitCaseName(const ::testing::TestParamInfo<QuitCase>& info) {
  const auto& [mode, ending, change] = info.param;
  return std::string(modeName(mode)) + "_" + endingName(ending) + "_" + changeName(change);
}

void make(Change change, OpenSample& editor) {
  switch (change) {
    case Change::stickyNote:
      ASSERT_TRUE(editor.answersState("stickyNote", {{"color", {1.0, 0.9, 0.4}}})) << editor.state().dump();
      break;
    case Change::stroke: editor.drawStroke(); break;
    case Change::insertedPage:
      ASSERT_TRUE(editor.answersState("insertPage", {{"afterPage", editor.state()["pages"]},
                                                     {"expectedRevision", editor.state()["revision"]},
                                                     {"paper", paper()}}))
          << editor.state().dump();
      break;
  }
}

void end(Ending ending, HostProcess& host) {
  switch (ending) {
    case Ending::endOfInput: break;
    case Ending::disposeThenDestroy: EXPECT_EQ(host.request(R"({"dispose":1})"), Json::object()); break;
    case Ending::windowClosed: EXPECT_EQ(host.request(R"({"closeWindow":1})"), Json::object()); break;
    case Ending::closeNotAwaited: {
      Json close = Json::parse(call("close"));
      close["id"] = 1;
      EXPECT_EQ(host.request(close.dump()), Json::object());
      break;
    }
  }
  EXPECT_EQ(host.finish(), 0);
}

class Quit : public ::testing::TestWithParam<QuitCase> {
 protected:
  testing::ScratchDirectory dataHome_;
};

// What the editor answered is kept however the host ends, even when it ends the moment after: the quit finishes
// the saves that were under way or still due.
TEST_P(Quit, AChangeAnsweredJustBeforeTheHostEndsIsThereInTheNextProcess) {
  const auto& [mode, ending, change] = GetParam();
  Json before;
  {
    OpenSample first(dataHome_, mode);
    before = first.state();
    ASSERT_EQ(before["strokes"], 0) << "a fresh data home has no notes";
    make(change, first);
    if (HasFatalFailure()) return;
    end(ending, first.host());
  }
  OpenSample second(dataHome_, mode);
  const Json& state = second.state();
  EXPECT_NE(state["restoredFrom"], "new") << state.dump();
  if (change == Change::insertedPage) {
    EXPECT_EQ(state["pages"], before["pages"].get<std::int64_t>() + 1) << state.dump();
  } else {
    EXPECT_EQ(state["strokes"], 1) << state.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, Quit,
                         ::testing::Combine(eachMode(),
                                            ::testing::Values(Ending::endOfInput, Ending::disposeThenDestroy,
                                                              Ending::windowClosed, Ending::closeNotAwaited),
                                            ::testing::Values(Change::stickyNote, Change::stroke,
                                                              Change::insertedPage)),
                         quitCaseName);

std::string signalName(const ::testing::TestParamInfo<int>& info) { return sigabbrev_np(info.param); }

class QuitBySignal : public ::testing::TestWithParam<int> {
 protected:
  testing::ScratchDirectory dataHome_;
};

// A logout or a shutdown ends the host with a signal: it ends as its quit does, and a stroke drawn the moment
// before, long before the autosave falls due, is saved first.
TEST_P(QuitBySignal, AStrokeDrawnJustBeforeTheSignalIsThereInTheNextProcess) {
  {
    OpenSample first(dataHome_, Mode::objects);
    first.drawStroke();
    EXPECT_EQ(first.host().signal(GetParam()), 0);
  }
  OpenSample second(dataHome_, Mode::objects);
  EXPECT_EQ(second.state()["strokes"], 1) << second.state().dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP), signalName);

// A headless editor of the annotation cache is never in a window; the engine's end saves its changes all the same.
TEST(HeadlessQuit, AChangeOfAHeadlessEditorAnsweredJustBeforeTheHostEndsIsKept) {
  testing::ScratchDirectory dataHome;
  {
    HostProcess host(dataHome.path().string(), {"--script"});
    Json created = host.request(R"({"call":"tolvo_pdf/annotation_cache","method":"create"})");
    ASSERT_EQ(created["result"], -1) << created.dump();
    auto headless = [](const char* method, Json arguments) {
      return Json{{"call", "tolvo_pdf/editor/-1"}, {"method", method}, {"args", std::move(arguments)}}.dump();
    };
    ASSERT_EQ(host.request(headless("open", sampleOpenArguments()))["result"]["isOpen"], true);
    Json sticky = host.request(headless("stickyNote", {{"color", {1.0, 0.9, 0.4}}}));
    ASSERT_EQ(sticky["result"]["strokes"], 1) << sticky.dump();
    EXPECT_EQ(host.finish(), 0);
  }
  OpenSample again(dataHome, Mode::legacy);
  EXPECT_EQ(again.state()["strokes"], 1) << again.state().dump();
}

// The sheet of "chooseImage" is open when the view goes: its call is answered as every other pending one is.
TEST(Dispose, AChooseImagePendingAtDisposeIsAnsweredEditorDisposed) {
  testing::ScratchDirectory dataHome;
  OpenSample editor(dataHome, Mode::objects);
  Json chosen = Json::parse(call("chooseImage"));
  chosen["id"] = 7;
  ASSERT_EQ(editor.host().request(chosen.dump()), Json::object());
  // The call reaches the editor, which opens its sheet and waits for the user.
  editor.host().request(R"({"wait":200})");
  ASSERT_EQ(editor.host().request(R"({"dispose":1})"), Json::object());
  Json reply = editor.host().request(R"({"await":7})");
  ASSERT_TRUE(reply.contains("error")) << reply.dump();
  EXPECT_EQ(reply["error"]["code"], "tolvo_pdf_error") << reply.dump();
  EXPECT_EQ(reply["error"]["message"], "Editor disposed") << reply.dump();
  EXPECT_EQ(editor.host().finish(), 0);
}

}  // namespace
}  // namespace tolvo_pdf::e2e
