#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/base/Sha256.h"
#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

constexpr char kEditor[] = "tolvo_pdf/editor/1";
// The longest the host may take to publish "saved" after pen-up; the autosave falls due well inside it.
constexpr int kSaveWaits = 100;
constexpr int kWaitMs = 100;
// Longer than the editor's autosave delay after the last change.
constexpr int kAutosaveWaitMs = 800;

std::string samplePdf() { return std::string(TOLVO_BINARY_DIR) + "/sample.pdf"; }

std::string documentId() {
  std::ifstream file(samplePdf(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return sha256Hex(asBytes(bytes));
}

std::string call(const char* method, Json arguments = nullptr) {
  Json request{{"call", kEditor}, {"method", method}};
  if (!arguments.is_null()) request["args"] = std::move(arguments);
  return request.dump();
}

enum class Mode : std::uint8_t { objects, legacy };

// One host on the shared data home with the sample open in editor view 1.
class OpenSample {
 public:
  OpenSample(const std::string& dataHome, Mode mode) : host_(dataHome, {"--script"}) {
    EXPECT_EQ(host_.request(R"({"create":1,"size":[800,1000]})"), Json::object());
    std::string id = documentId();
    Json open{
        {"bytes", {{"$file", samplePdf()}}}, {"memberId", "e2e"}, {"documentId", id}, {"screenCaptureAllowed", true}};
    if (mode == Mode::objects) {
      Json scope{{"document", sha256Hex(asBytes("document:" + id))},
                 {"source", id},
                 {"legacy", sha256Hex(asBytes("legacy:" + id))}};
      Json prepared = host_.request(
          call("prepareAnnotationObjects",
               {{"bytes", {{"$file", samplePdf()}}}, {"memberId", "e2e"}, {"documentId", id}, {"scope", scope}}));
      EXPECT_TRUE(prepared.contains("result")) << prepared.dump();
      const Json& result = prepared["result"];
      open["annotationObjects"] = {{"token", result["token"]}, {"scope", result["scope"]}};
      if (result.contains("root") && result["root"].is_object()) open["initialObjectRoot"] = result["root"];
    }
    state_ = host_.request(call("open", open))["result"];
    EXPECT_EQ(state_["isOpen"], true) << state_.dump();
  }

  HostProcess& host() { return host_; }
  const Json& state() const { return state_; }

  void drawStroke() {
    ASSERT_EQ(host_.request(call("tool", {{"tool", "pen"},
                                          {"color", {0.8, 0.1, 0.1}},
                                          {"width", 4.0},
                                          {"strokePattern", 0},
                                          {"tapePattern", 0},
                                          {"eraserRadius", 12.0}}))["result"]["isOpen"],
              true);
    host_.request(R"({"pointer":"down","view":1,"at":[200,300]})");
    for (int x = 210; x <= 500; x += 15) {
      host_.request(Json{{"pointer", "move"}, {"view", 1}, {"at", {x, 300 + (x % 60) - 30}}}.dump());
    }
    host_.request(R"({"pointer":"up","view":1,"at":[500,300]})");
  }

  // Runs the event loop until a published "state" says saved with the given strokes; false if it never does.
  bool waitUntilSaved(std::int64_t strokes) {
    for (int round = 0; round < kSaveWaits; ++round) {
      Json heard = host_.request(Json{{"wait", kWaitMs}}.dump());
      for (const Json& called : heard["calls"]) {
        if (called.value("method", "") != "state") continue;
        state_ = called["args"];
        if (state_["saveState"] == "saved" && state_["strokes"] == strokes) return true;
      }
    }
    return false;
  }

  // Runs the event loop past the autosave delay, then until the latest published "state" is saved with the box
  // still open; false if it never is.
  bool waitUntilSavedWhileEditing() {
    for (int round = 0; round < kSaveWaits; ++round) {
      Json heard = host_.request(Json{{"wait", round == 0 ? kAutosaveWaitMs : kWaitMs}}.dump());
      for (const Json& called : heard["calls"]) {
        if (called.value("method", "") == "state") state_ = called["args"];
      }
      if (state_["saveState"] == "saved" && state_["textEditing"] == true) return true;
    }
    return false;
  }

  // Calls an editor method and keeps the state it answers; false when it answers anything else.
  bool answersState(const char* method, Json arguments = nullptr) {
    Json reply = host_.request(call(method, std::move(arguments)));
    if (!reply.contains("result") || !reply["result"].is_object()) {
      state_ = reply;
      return false;
    }
    state_ = reply["result"];
    return true;
  }

 private:
  HostProcess host_;
  Json state_;
};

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

INSTANTIATE_TEST_SUITE_P(Modes, Persistence, testing::Values(Mode::objects, Mode::legacy),
                         [](const testing::TestParamInfo<Mode>& param) {
                           return param.param == Mode::objects ? "Objects" : "Legacy";
                         });

}  // namespace
}  // namespace tolvo_pdf::e2e
