// Random editing (strokes, paper pages, bookmarks, page text, undo and redo), killed at a random moment, many times
// over: every reopening must hold at least what the editor last reported "saved". TOLVO_SOAK_ROUNDS sets the number of
// kills (5 when unset), TOLVO_SOAK_SEED the seed (random when unset). The seed is printed before the first round, and
// a failure names it too, so that any run can be repeated.
// scripts/soak runs the long version.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/EditorHost.h"
#include "tests/e2e/HostProcess.h"

namespace tolvo_pdf::e2e {
namespace {

constexpr int kDefaultRounds = 5;
constexpr int kMaxActions = 12;
constexpr int kMaxKillDelayMs = 700;
// Paper pages added beyond the sample's own before the soak prefers removing them.
constexpr std::int64_t kMaxAddedPages = 12;
constexpr int kHistoryWaits = 100;
constexpr int kHistoryWaitMs = 20;

/// What the channel lists besides the state: the bookmarked pages and the page texts.
struct Listed {
  std::vector<std::int64_t> bookmarks;
  std::vector<std::string> texts;

  bool operator==(const Listed&) const = default;
};

/// A listing and the state of the revision it belongs to.
struct Reading {
  Listed listed;
  Json state;
};

/// What a reopened document must bring back: the page list, the marks, the bookmarks and the page text.
struct Content {
  std::int64_t pages = 0;
  std::int64_t strokes = 0;
  Listed listed;
  // The catalog revision that the running host reported with it; it names the content inside one process only.
  std::uint64_t revision = 0;

  bool operator==(const Content& other) const {
    return pages == other.pages && strokes == other.strokes && listed == other.listed;
  }
  bool sameReport(const Json& state) const {
    return state["revision"] == revision && state["pages"] == pages && state["strokes"] == strokes;
  }

  std::string describe() const {
    std::ostringstream text;
    text << "{pages " << pages << ", strokes " << strokes << ", bookmarks [";
    for (std::size_t i = 0; i < listed.bookmarks.size(); ++i) text << (i ? " " : "") << listed.bookmarks[i];
    text << "], texts [";
    for (std::size_t i = 0; i < listed.texts.size(); ++i) text << (i ? " | " : "") << listed.texts[i];
    text << "]}";
    return text.str();
  }
};

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

/// One data home and what the editors on it reported. `history` holds every content that the running host
/// reported, in order; `saved` is the index of the newest one it reported saved. Whatever the host wrote before
/// it died lies at or after that index.
struct Document {
  Mode mode;
  testing::ScratchDirectory dataHome;
  std::vector<Content> history;
  std::size_t saved = 0;
};

class Soak {
 public:
  explicit Soak(std::uint64_t seed) : random_(seed) {}

  /// One round: open (checking the last kill's outcome), edit at random, kill at a random moment.
  void round(Document& document) {
    OpenSample editor(document.dataHome, document.mode);
    ASSERT_EQ(editor.state()["isOpen"], true) << "the document did not reopen";
    judgeReopening(document, editor);
    if (::testing::Test::HasFailure()) return;
    HostProcess& host = editor.host();
    state_ = editor.state();
    // A kill between typing and its commit may leave a draft saved with the page text still open: it comes back
    // open, and holds every edit until it is finished. The soak commits it, as the user would press Done.
    if (state_["textEditing"] == true) {
      heardReply(document, host, host.request(call("textAction", "commit")), true);
      if (::testing::Test::HasFailure()) return;
    }
    const int actions = std::uniform_int_distribution<int>(0, kMaxActions)(random_);
    for (int i = 0; i < actions && !::testing::Test::HasFailure(); ++i) act(document, host);
    if (::testing::Test::HasFailure()) return;
    if (chance(0.2)) beginStroke(host);
    killSoon(host);
  }

  /// The reopened document against what the killed host reported.
  void judgeReopening(Document& document, OpenSample& editor) {
    // Nothing the reopened host publishes before the judgement is heard: it belongs to the next history.
    Reading now = reading(nullptr, editor.host());
    Content reopened = contentOf(now.state, std::move(now.listed));
    if (!document.history.empty()) {
      auto from = document.history.begin() + static_cast<std::ptrdiff_t>(document.saved);
      if (std::find(from, document.history.end(), reopened) == document.history.end()) {
        std::ostringstream text;
        text << "reopened " << reopened.describe() << "; reported saved " << document.history[document.saved].describe()
             << "; reported since:";
        for (auto it = from + 1; it != document.history.end(); ++it) text << " " << it->describe();
        ADD_FAILURE() << text.str();
      }
    }
    EXPECT_EQ(editor.state()["error"], "") << editor.state().dump();
    // What came back is on disk: the next kill may fall back to it, never behind it.
    document.history = {reopened};
    document.saved = 0;
  }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  static Content contentOf(const Json& state, Listed listed) {
    return {state["pages"].get<std::int64_t>(), state["strokes"].get<std::int64_t>(), std::move(listed),
            state["revision"].get<std::uint64_t>()};
  }

  /// The bookmarks and page texts with the state they were read at. The index answers only while no page edit
  /// runs, so it waits for one that does, hearing what the host publishes meanwhile. An undo or redo is answered
  /// before it runs and lands on the worker's schedule, so the page list may move between the two reads, or
  /// before the first: a state asked for before and after brackets them, and a listing whose revision moved
  /// meanwhile is read again. Credited to any other state, it would stand for a content that never existed.
  Reading reading(Document* document, HostProcess& host) {
    for (int attempt = 0; attempt < kHistoryWaits; ++attempt) {
      const Json before = currentState(host);
      Reading read{listedNow(document, host), currentState(host)};
      if (::testing::Test::HasFailure() || before["revision"] == read.state["revision"]) return read;
    }
    ADD_FAILURE() << "the page list never held still long enough to be read";
    return {};
  }

  /// The state now, from a call that answers with it and changes nothing in the soak (it has no tape preview).
  static Json currentState(HostProcess& host) {
    Json answer = host.request(call("clearTapePreview"));
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return answer.value("result", Json::object());
  }

  Listed listedNow(Document* document, HostProcess& host) {
    Listed listed;
    Json marked = host.request(call("bookmarks"));
    EXPECT_TRUE(marked.contains("result")) << marked.dump();
    for (const Json& page : marked.value("result", Json::array())) listed.bookmarks.push_back(page.get<std::int64_t>());
    const std::string query = call("annotationQuery", {{"query", ""}, {"limit", 2000}, {"kind", "text"}});
    Json found = host.request(query);
    for (int round = 0; round < kHistoryWaits && found.contains("error"); ++round) {
      if (found["error"]["message"] != "Annotation index busy") break;
      Json answer = host.request(Json{{"wait", kHistoryWaitMs}}.dump());
      for (const Json& called : answer["calls"]) {
        if (document != nullptr && called.value("method", "") == "state") heard(*document, called["args"]);
      }
      found = host.request(query);
    }
    EXPECT_TRUE(found.contains("result")) << found.dump();
    for (const Json& entry : found.value("result", Json::object()).value("entries", Json::array())) {
      listed.texts.push_back(std::to_string(entry["page"].get<std::int64_t>()) + ": " +
                             entry["excerpt"].get<std::string>());
    }
    std::sort(listed.texts.begin(), listed.texts.end());
    return listed;
  }

  /// A state the editor reported, as a reply or published. Published states may come late, after the reply of a
  /// later change, so a state is placed by its revision: one already heard is found again, a newer one joins the
  /// history, an older one tells nothing new. A saved one moves the saved index to its content.
  void heard(Document& document, const Json& state, std::optional<Listed> marks = {}) {
    std::vector<Content>& history = document.history;
    std::size_t index = history.size();
    while (index > 0 && !history[index - 1].sameReport(state)) --index;
    if (index == 0) {
      if (state["revision"].get<std::uint64_t>() < history.back().revision) return;
      history.push_back(contentOf(state, marks ? *marks : history.back().listed));
      index = history.size();
    } else if (marks) {
      history[index - 1].listed = std::move(*marks);
    }
    if (state["revision"].get<std::uint64_t>() >= history.back().revision) state_ = state;
    if (state["saveState"] == "saved") document.saved = std::max(document.saved, index - 1);
  }

  void heardReply(Document& document, HostProcess& host, const Json& answer, bool pagesChanged) {
    if (!answer.contains("result")) {
      ADD_FAILURE() << "an edit was refused: " << answer.dump();
      return;
    }
    heard(document, answer["result"]);
    if (pagesChanged) {
      Reading now = reading(&document, host);
      heard(document, now.state, std::move(now.listed));
    }
  }

  void act(Document& document, HostProcess& host) {
    const std::int64_t pages = state_["pages"].get<std::int64_t>();
    const Json& removable = state_["removablePages"];
    const int choice = between(0, 99);
    if (choice < 26) {
      stroke(host);
      // The tool reply carries the state with the finished stroke.
      heardReply(document, host, host.request(call("tool", penTool())), false);
    } else if (choice < 36 && removable.size() < kMaxAddedPages) {
      Json arguments{{"afterPage", between(0, static_cast<int>(pages))},
                     {"expectedRevision", state_["revision"]},
                     {"paper", paper()}};
      heardReply(document, host, host.request(call("insertPage", arguments)), true);
    } else if (choice < 44 && !removable.empty()) {
      Json arguments{{"expectedEpoch", state_["pageRemovalEpoch"]},
                     {"page", removable[static_cast<std::size_t>(between(0, static_cast<int>(removable.size()) - 1))]},
                     {"expectedRevision", state_["revision"]}};
      heardReply(document, host, host.request(call("removePage", arguments)), true);
    } else if (choice < 54) {
      Json arguments{{"page", between(1, static_cast<int>(pages))}, {"enabled", between(0, 1)}};
      heardReply(document, host, host.request(call("setBookmark", arguments)), true);
    } else if (choice < 64) {
      writePageText(document, host, pages);
    } else if (choice < 82) {
      stepHistory(document, host, choice < 74 ? "undo" : "redo");
    } else {
      listen(document, host, between(0, 500));
    }
  }

  /// A few words of page text at a random place, typed key by key and committed.
  void writePageText(Document& document, HostProcess& host, std::int64_t pages) {
    host.request(call("textInputMode", "page"));
    Json target{{"page", between(1, static_cast<int>(pages))},
                {"point", {between(10, 60) / 100.0, between(10, 90) / 100.0}}};
    Json begun = host.request(call("pageText", target));
    if (!begun.contains("result")) {
      ADD_FAILURE() << "page text was refused at " << target.dump() << ": " << begun.dump() << "; " << state_.dump();
      return;
    }
    host.request(Json{{"type", "note " + std::to_string(between(1, 999))}, {"view", 1}}.dump());
    heardReply(document, host, host.request(call("textAction", "commit")), true);
  }

  /// Runs the host's event loop for `ms`, hearing what it publishes; true when a newer revision came.
  bool listen(Document& document, HostProcess& host, int ms) {
    const std::uint64_t revision = document.history.back().revision;
    Json answer = host.request(Json{{"wait", ms}}.dump());
    for (const Json& called : answer["calls"]) {
      if (called.value("method", "") == "state") heard(document, called["args"]);
    }
    return document.history.back().revision > revision;
  }

  /// Undo and redo of the page list run on the catalog's worker and are answered at once; the step's own state
  /// comes published after it. The soak waits for it, so that it knows every content the editor may save.
  void stepHistory(Document& document, HostProcess& host, const char* method) {
    const bool possible = state_[method == std::string("undo") ? "canUndo" : "canRedo"] == true;
    const std::uint64_t before = document.history.back().revision;
    heardReply(document, host, host.request(call(method)), true);
    if (!possible || document.history.back().revision > before) return;
    for (int round = 0; round < kHistoryWaits; ++round) {
      if (listen(document, host, kHistoryWaitMs)) {
        // Bookmarks follow the page list: read them with the state the step published.
        Reading now = reading(&document, host);
        heard(document, now.state, std::move(now.listed));
        return;
      }
    }
    ADD_FAILURE() << method << " never took effect: " << state_.dump();
  }

  static Json penTool() {
    return {{"tool", "pen"},      {"color", {0.1, 0.3, 0.8}}, {"width", 3.0},
            {"strokePattern", 0}, {"tapePattern", 0},         {"eraserRadius", 12.0}};
  }

  void beginStroke(HostProcess& host) {
    host.request(call("tool", penTool()));
    const int x = between(120, 600);
    const int y = between(150, 800);
    host.request(Json{{"pointer", "down"}, {"view", 1}, {"at", {x, y}}}.dump());
    for (int step = 1; step <= 8; ++step) {
      host.request(Json{{"pointer", "move"}, {"view", 1}, {"at", {x + step * 12, y + (step % 3) * 5}}}.dump());
    }
  }

  void stroke(HostProcess& host) {
    beginStroke(host);
    host.request(Json{{"pointer", "up"}, {"view", 1}, {"at", {between(120, 700), between(150, 800)}}}.dump());
  }

  /// Leaves the host running its event loop (autosaves, checkpoints on the worker) and kills it part way.
  void killSoon(HostProcess& host) {
    const int delay = between(0, kMaxKillDelayMs);
    host.send(Json{{"wait", kMaxKillDelayMs + 100}}.dump());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    host.kill();
  }

  std::mt19937_64 random_;
  Json state_;
};

TEST(Soak, EveryKillReopensWithAtLeastWhatWasReportedSaved) {
  const std::uint64_t seed = environmentNumber("TOLVO_SOAK_SEED", std::random_device()());
  const std::uint64_t rounds = environmentNumber("TOLVO_SOAK_ROUNDS", kDefaultRounds);
  std::cout << "Soak of " << rounds << " rounds with TOLVO_SOAK_SEED=" << seed << "; scripts/soak " << rounds << ' '
            << seed << " repeats it" << std::endl;
  SCOPED_TRACE("TOLVO_SOAK_SEED=" + std::to_string(seed));
  Document documents[] = {{Mode::objects}, {Mode::legacy}};
  Soak soak(seed);
  std::mt19937_64 modes(seed ^ 0x9e3779b97f4a7c15ULL);
  for (std::uint64_t round = 0; round < rounds && !HasFailure(); ++round) {
    Document& document = documents[modes() % 2];
    SCOPED_TRACE("round " + std::to_string(round) + ", " + modeName(document.mode));
    soak.round(document);
  }
  // The last kill of each document is judged by one more opening.
  for (Document& document : documents) {
    if (HasFailure() || document.history.empty()) continue;
    SCOPED_TRACE(std::string("last reopening, ") + modeName(document.mode));
    OpenSample editor(document.dataHome, document.mode);
    if (editor.state()["isOpen"] == true) soak.judgeReopening(document, editor);
  }
}

}  // namespace
}  // namespace tolvo_pdf::e2e
