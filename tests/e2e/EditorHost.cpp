/*
 * Drives a host process with JSON lines: opens the sample in view 1, draws on it, and reads the
 * states that the host publishes. Object mode takes two requests, since the open carries the token
 * and scope that the preparation answered; legacy mode opens directly. `state_` is replaced by
 * each state heard and survives a wait that fails, so a test can print it.
 */
#include "tests/e2e/EditorHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/base/Sha256.h"

namespace tolvo_pdf::e2e {

namespace {

constexpr char kEditor[] = "tolvo_pdf/editor/1";
// The longest the host may take to publish a save state after a change; the autosave falls due well inside it.
constexpr int kSaveWaits = 100;
// Milliseconds asked for in one round: 100 rounds of 100 ms ask for 10 s in all before a wait
// gives up.
constexpr int kWaitMs = 100;
// Longer than the editor's autosave delay after the last change.
constexpr int kAutosaveWaitMs = 800;

// Hashes the sample's bytes, so each host started on an unchanged sample gives the same ID and
// finds the notes of the one before.
std::string documentId() {
  std::ifstream file(samplePdf(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return sha256Hex(asBytes(bytes));
}

}  // namespace

const char* modeName(Mode mode) { return mode == Mode::objects ? "Objects" : "Legacy"; }

std::string modeParameterName(const ::testing::TestParamInfo<Mode>& info) { return modeName(info.param); }

std::string call(const char* method, Json arguments) {
  Json request{{"call", kEditor}, {"method", method}};
  // Null leaves "args" out of the line; an empty object is still sent.
  if (!arguments.is_null()) request["args"] = std::move(arguments);
  return request.dump();
}

std::string samplePdf() { return std::string(TOLVO_BINARY_DIR) + "/sample.pdf"; }

Json sampleOpenArguments() {
  return {{"bytes", {{"$file", samplePdf()}}},
          {"memberId", "e2e"},
          {"documentId", documentId()},
          {"screenCaptureAllowed", true}};
}

Json paper() {
  return {{"kind", 1},        {"spacing", 24},           {"margin", 20},
          {"lineWidth", 0.5}, {"background", {1, 1, 1}}, {"line", {0.6, 0.7, 0.9}}};
}

Json openSampleIn(HostProcess& host, Mode mode, Json* root) {
  EXPECT_EQ(host.request(R"({"create":1,"size":[800,1000]})"), Json::object());
  std::string id = documentId();
  Json open = sampleOpenArguments();
  if (mode == Mode::objects) {
    Json scope{{"document", sha256Hex(asBytes("document:" + id))},
               {"source", id},
               {"legacy", sha256Hex(asBytes("legacy:" + id))}};
    Json prepared = host.request(
        call("prepareAnnotationObjects",
             {{"bytes", {{"$file", samplePdf()}}}, {"memberId", "e2e"}, {"documentId", id}, {"scope", scope}}));
    // The refusal itself goes back to the caller, and no open is sent.
    if (!prepared.contains("result")) return prepared;
    const Json& result = prepared["result"];
    open["annotationObjects"] = {{"token", result["token"]}, {"scope", result["scope"]}};
    // A reported root wins and overwrites the caller's. The caller's is used only when none is
    // reported; if that is null too, the open names no root.
    if (result.contains("root") && result["root"].is_object()) {
      open["initialObjectRoot"] = result["root"];
      if (root != nullptr) *root = result["root"];
    } else if (root != nullptr && root->is_object()) {
      open["initialObjectRoot"] = *root;
    }
  }
  return host.request(call("open", open));
}

OpenSample::OpenSample(const testing::ScratchDirectory& dataHome, Mode mode, std::vector<std::string> environment)
    : host_(dataHome.path().string(), {"--script"}, std::move(environment)) {
  Json opened = openSampleIn(host_, mode);
  // A refused open has no "result"; indexing then gives null instead of throwing, and the check
  // below fails with the reply.
  state_ = opened["result"];
  EXPECT_EQ(state_["isOpen"], true) << opened.dump();
}

void OpenSample::drawStroke() {
  ASSERT_EQ(host_.request(call("tool", {{"tool", "pen"},
                                        {"color", {0.8, 0.1, 0.1}},
                                        {"width", 4.0},
                                        {"strokePattern", 0},
                                        {"tapePattern", 0},
                                        {"eraserRadius", 12.0}}))["result"]["isOpen"],
            true);
  host_.request(R"({"pointer":"down","view":1,"at":[200,300]})");
  // Twenty moves, x from 210 to 495, in a zigzag: x = 225 gives y = 315, x = 240 gives y = 270.
  for (int x = 210; x <= 500; x += 15) {
    host_.request(Json{{"pointer", "move"}, {"view", 1}, {"at", {x, 300 + (x % 60) - 30}}}.dump());
  }
  host_.request(R"({"pointer":"up","view":1,"at":[500,300]})");
}

bool OpenSample::waitUntil(const std::function<bool(const Json&)>& done) {
  for (int round = 0; round < kSaveWaits; ++round) {
    Json heard = host_.request(Json{{"wait", kWaitMs}}.dump());
    for (const Json& called : heard["calls"]) {
      if (called.value("method", "") != "state") continue;
      state_ = called["args"];
      // Stops at the first match, so later states in the same answer are not looked at.
      if (done(state_)) return true;
    }
  }
  return false;
}

bool OpenSample::waitUntilSaved(std::int64_t strokes) {
  return waitUntil(
      [strokes](const Json& state) { return state["saveState"] == "saved" && state["strokes"] == strokes; });
}

bool OpenSample::waitUntilSavedAt(std::uint64_t revision) {
  return waitUntil([revision](const Json& state) {
    // At or past the revision, as a later save may be the first one heard.
    return state["saveState"] == "saved" && state["revision"].get<std::uint64_t>() >= revision;
  });
}

bool OpenSample::waitUntilSaveState(const std::string& saveState) {
  return waitUntil([&saveState](const Json& state) { return state["saveState"] == saveState; });
}

bool OpenSample::waitUntilSavedWhileEditing() {
  for (int round = 0; round < kSaveWaits; ++round) {
    // The first round outlasts the autosave delay; the others are short.
    Json heard = host_.request(Json{{"wait", round == 0 ? kAutosaveWaitMs : kWaitMs}}.dump());
    for (const Json& called : heard["calls"]) {
      if (called.value("method", "") == "state") state_ = called["args"];
    }
    // Tested after the whole answer is read, so that an older saved state in it cannot match.
    if (state_["saveState"] == "saved" && state_["textEditing"] == true) return true;
  }
  return false;
}

bool OpenSample::answersState(const char* method, Json arguments) {
  Json reply = host_.request(call(method, std::move(arguments)));
  if (!reply.contains("result") || !reply["result"].is_object()) {
    // Keeps the whole reply, so that a failed test prints the error in it.
    state_ = reply;
    return false;
  }
  state_ = reply["result"];
  return true;
}

}  // namespace tolvo_pdf::e2e
