// Every method of every channel, sent ill-typed and extreme arguments as the host could send them, in every state
// an editor can be in. Each call must be answered exactly once, with a defined success or an error a person can
// read; afterwards the editor still answers and the note saved before the sweep is still there.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include <zlib.h>

#include "core/archive/catalog/PageCatalog.h"
#include "core/store/AnnotationObject.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/store/snapshot/TextDraft.h"
#include "platform/plugin/editor/methods/EditorMethod.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"
#include "tests/core/archive/CatalogFixtures.h"
#include "tests/core/archive/SessionFixtures.h"
#include "tests/platform/plugin/editor/EditorChannelFixture.h"
#include "tests/platform/plugin/editor/EditorWorkerFixture.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf::macos::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t kHugeInteger = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMostNegative = std::numeric_limits<std::int64_t>::min();
constexpr double kLargestWhole = 9007199254740991.0;  // the largest integer the argument checks admit

FlutterValue list(std::initializer_list<FlutterValue> values) { return FlutterValue(FlutterValue::List(values)); }

FlutterValue nested(int depth) {
  FlutterValue value = FlutterValue(FlutterValue::List{});
  for (int i = 0; i < depth; ++i) value = FlutterValue(FlutterValue::List{value});
  return value;
}

/// A string of `units` UTF-16 code units that is longer still in UTF-8.
std::string longText(std::size_t units) {
  std::string text;
  for (std::size_t i = 0; i < units; ++i) text += "\xc3\xa9";  // é
  return text;
}

// Every key that a method body of some channel reads, besides those that the editor's argument prologue checks.
constexpr std::string_view kBodyKeys[] = {
    "accent",
    "allowComments",
    "allowCopy",
    "ancestor",
    "anchors",
    "annotationObjects",
    "applicationId",
    "asset",
    "assetId",
    "atUs",
    "background",
    "bounds",
    "byteLength",
    "bytes",
    "constrainShape",
    "document",
    "documentId",
    "durationUs",
    "eraserMode",
    "eraserRadius",
    "expectedDigest",
    "height",
    "id",
    "index",
    "initialObjectRoot",
    "initialPage",
    "initialSnapshot",
    "kind",
    "labels",
    "languages",
    "legacy",
    "legacyAdditions",
    "lifetimeSeconds",
    "limit",
    "line",
    "lineWidth",
    "local",
    "margin",
    "markerOpacity",
    "maxBytes",
    "maxDurationUs",
    "memberId",
    "metadata",
    "note",
    "noteBounds",
    "objectId",
    "pageId",
    "paper",
    "pdfTextSelection",
    "png",
    "positionUs",
    "progressiveOpening",
    "query",
    "recoveryBranch",
    "reference",
    "remote",
    "requestId",
    "requireLocalRecovery",
    "resultToken",
    "revision",
    "rightToLeft",
    "root",
    "scope",
    "scopeKey",
    "selectionMode",
    "sessionEpoch",
    "shapeHoldSeconds",
    "size",
    "source",
    "sourceRevision",
    "spacing",
    "storageKey",
    "strokePattern",
    "tapePattern",
    "text",
    "tool",
    "version",
    "watermarkLabel",
    "stickyNote",
};

/// The keys that the prologue checks, each at the far edge of what it admits, so that a call reaches its method.
FlutterValue::Map admittedExtremes() {
  FlutterValue::Map map;
  for (std::string_view key : {"readOnlyPreview", "requiresReauthorization", "screenCaptureAllowed", "enabled",
                               "revealed", "bold", "italic", "underline"})
    map.emplace_back(FlutterValue(key), FlutterValue(1));
  for (std::string_view key : {"page", "afterPage", "expectedRevision", "expectedEpoch"})
    map.emplace_back(FlutterValue(key), FlutterValue(kLargestWhole));
  map.emplace_back("point", list({1, 1}));
  map.emplace_back("color", list({0, 0, 0}));
  map.emplace_back("fill", FlutterValue::null());
  map.emplace_back("width", 96);
  map.emplace_back("opacity", 0.01);
  map.emplace_back("fontSize", 240);
  map.emplace_back("fontFamily", std::string(128, 'f'));
  map.emplace_back("action", "x");
  map.emplace_back("token", "x");
  return map;
}

/// A map whose body keys all hold `value`, past a prologue that admits it.
FlutterValue bodyMap(const FlutterValue& value) {
  FlutterValue::Map map = admittedExtremes();
  for (std::string_view key : kBodyKeys) map.emplace_back(FlutterValue(key), value);
  return FlutterValue(std::move(map));
}

struct Shape {
  std::string label;
  FlutterValue value;
};

std::vector<Shape> argumentShapes() {
  FlutterValue::Map everyKeyWrong;
  for (std::string_view key : kBodyKeys) everyKeyWrong.emplace_back(FlutterValue(key), "x");
  for (auto& [key, value] : admittedExtremes()) everyKeyWrong.emplace_back(key, FlutterValue::bytes(Bytes{1}));
  FlutterValue::Map innerWrong;
  for (std::string_view key : kBodyKeys) innerWrong.emplace_back(FlutterValue(key), kNaN);
  std::vector<Shape> shapes = {
      {"nothing", FlutterValue()},
      {"null", FlutterValue::null()},
      {"true", true},
      {"zero", 0},
      {"minus one", -1},
      {"ten thousand", 10000},
      {"ten thousand and one", 10001},
      {"largest integer", kHugeInteger},
      {"most negative integer", kMostNegative},
      {"fraction", 2.5},
      {"NaN", kNaN},
      {"infinity", kInfinity},
      {"minus infinity", -kInfinity},
      {"empty string", ""},
      {"string", "x"},
      {"huge string", longText(70000)},
      {"bytes", FlutterValue::bytes(Bytes(16, 0xff))},
      {"empty bytes", FlutterValue::bytes(Bytes{})},
      {"float64 list",
       FlutterValue::typedData(FlutterValue::Kind::float64s, std::make_shared<const Bytes>(Bytes(16, 0xff)))},
      {"empty list", list({})},
      {"mixed list", list({1, "a", FlutterValue::null(), kNaN})},
      {"deep nesting", nested(500)},
      {"empty map", FlutterValue(FlutterValue::Map{})},
      {"map with integer keys", FlutterValue(FlutterValue::Map{{1, 2}, {FlutterValue::null(), "x"}})},
      {"every key of the wrong type", FlutterValue(std::move(everyKeyWrong))},
      {"keys holding null", bodyMap(FlutterValue::null())},
      {"keys holding strings", bodyMap("x")},
      {"keys holding long strings", bodyMap(longText(600))},
      {"keys holding integers", bodyMap(7)},
      {"keys holding minus one", bodyMap(-1)},
      {"keys holding huge integers", bodyMap(kHugeInteger)},
      {"keys holding NaN", bodyMap(kNaN)},
      {"keys holding minus infinity", bodyMap(-kInfinity)},
      {"keys holding bytes", bodyMap(FlutterValue::bytes(Bytes(8, 0)))},
      {"keys holding lists", bodyMap(list({kNaN, kNaN, kNaN, kNaN}))},
      {"keys holding maps", bodyMap(FlutterValue(std::move(innerWrong)))},
      {"keys holding nesting", bodyMap(nested(100))},
  };
  return shapes;
}

/// What the host may be told: a value, or an error with a code and a message meant for it. A reply the channel
/// produced because the call went unanswered, or a message of the C++ library, is a fault.
std::string faultOf(const FlutterReply& reply) {
  const auto* error = std::get_if<FlutterError>(&reply);
  if (error == nullptr) return "";
  if (error->code.empty() || error->code == kReplyDroppedCode) return "unanswered (" + error->code + ")";
  if (error->code == kTolvoErrorCode && !error->details.isMap()) return "details that are no dictionary";
  const std::string& message = error->message;
  if (message.empty() || !std::isupper(static_cast<unsigned char>(message.front())))
    return "unclear message \"" + message + "\"";
  for (std::string_view internal : {"Invalid channel value", "Unexpected native failure", "std::", "basic_string",
                                    "vector", "_M_", "bad_", "stoi", "stod", "map::at", "future", "Promise"}) {
    if (message.find(internal) != std::string::npos) return "internal message \"" + message + "\"";
  }
  return "";
}

/// A PDF of two letter pages with a line of text each.
Bytes samplePdf() {
  std::vector<tolvo_pdf::testing::PageSpec> pages(2);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pages[i].width = 612;
    pages[i].height = 792;
    pages[i].content = tolvo_pdf::testing::textContent("Page " + std::to_string(i + 1), 72, 700, 18);
  }
  return tolvo_pdf::testing::simpleDocument(pages);
}

class ChannelSweepTest : public EditorChannelTest {
 protected:
  static constexpr std::int64_t kView = 1;

  struct Sent {
    std::string method;
    std::string shape;
    std::shared_ptr<Pending> pending;
  };

  /// Waits for every call in `sent`, then expects each answered exactly once, by a method in the table and with
  /// no fault.
  void expectEachAnsweredOnce(const std::vector<Sent>& sent) {
    for (const Sent& call : sent) await(call.pending);
    spin(std::chrono::milliseconds(50));
    for (const Sent& call : sent) {
      ASSERT_EQ(call.pending->answers, 1) << call.method << " with " << call.shape;
      EXPECT_EQ(faultOf(*call.pending->reply), "") << call.method << " with " << call.shape;
      EXPECT_FALSE(std::holds_alternative<FlutterMethodNotImplementedTag>(*call.pending->reply))
          << call.method << " with " << call.shape << " is in the table";
    }
  }

  /// An editor state: how to reach it from an idle editor, and whether the editor is still in it.
  struct State {
    std::function<void()> enter;
    std::function<bool()> holds;
  };

  /// `map` with `keys` in place of its own entries of those names.
  static FlutterValue replacing(const FlutterValue& map, const FlutterValue::Map& keys) {
    FlutterValue::Map entries;
    for (const auto& [key, value] : map.map()) {
      if (std::ranges::none_of(keys, [&](const auto& entry) { return entry.first == key; }))
        entries.emplace_back(key, value);
    }
    entries.insert(entries.end(), keys.begin(), keys.end());
    return FlutterValue(std::move(entries));
  }

  /// What is sent for `shape`. A map of keys names the prepared session by its token and scope, so that the
  /// storage operations judge its other keys instead of refusing a session they do not know; with a document open
  /// it goes once more with the document's current page, revision, epochs and selection token, so that methods
  /// that first compare those judge the rest.
  std::vector<FlutterValue> variants(const Shape& shape) const {
    if (!shape.value.isMap() || !shape.label.starts_with("keys holding")) return {shape.value};
    FlutterValue value = shape.value;
    if (session_.isPresent()) value = replacing(value, {{"token", session_["token"]}, {"scope", session_["scope"]}});
    if (document().owner == nullptr) return {value};
    const FlutterValue state = view_->state();
    const FlutterValue epoch = state["pageRemovalEpoch"];
    return {value, replacing(value, {{"page", 1},
                                     {"afterPage", 1},
                                     {"expectedRevision", state["revision"]},
                                     {"expectedEpoch", epoch},
                                     {"sessionEpoch", epoch},
                                     {"token", state["selectionStyle"]["token"]}})};
  }

  ChannelSweepTest() { view_ = &createView(kView); }

  std::string channel() const { return editorChannelName(kView); }

  /// An annotation archive of `pdf_` with one pen stroke, and with a text draft when asked.
  Bytes annotations(bool withDraft) const {
    const std::string hash = TPHash(ByteSpan(pdf_));
    const std::vector<PageSize> sizes(2, PageSize{612, 792});
    drawing::Session session;
    session.source = hash;
    session.pageSizes = sizes;
    session.marks = {drawing::testing::pen(0)};
    drawing::AnnotationSnapshot snapshot{drawing::PageCatalog::fromSession(session, {128, 67108864}), std::nullopt, {}};
    if (withDraft) {
      const drawing::PageCatalog& catalog = snapshot.catalog;
      snapshot.draft =
          drawing::TextDraft{drawing::textDraftCatalogDigest(catalog),
                             drawing::PageTextDraft{std::nullopt,
                                                    drawing::testing::plainText("Unfinished"),
                                                    {{catalog.page(0).id, drawing::testing::middleRegion()}}},
                             {0, 1}};
    }
    std::vector<std::uint8_t> bytes = drawing::encodeAnnotationSnapshot(snapshot, hash, sizes, !withDraft);
    return Bytes(bytes.begin(), bytes.end());
  }

  FlutterValue::Map openArguments(const std::string& document) const {
    return {{"bytes", FlutterValue::bytes(pdf_)}, {"memberId", "member-sweep"}, {"documentId", document}};
  }
  drawing::AnnotationNamespace scope() const {
    return {std::string(64, '1'), TPHash(ByteSpan(pdf_)), std::string(64, '2')};
  }

  FlutterReply open(const std::string& document, FlutterValue::Map extra = {}) {
    FlutterValue::Map arguments = openArguments(document);
    for (auto& entry : extra) arguments.push_back(entry);
    return editor(kView, "open", FlutterValue(std::move(arguments)));
  }
  /// Prepares the object store of the object-mode document; answers the reply of "prepareAnnotationObjects".
  FlutterReply prepare() {
    FlutterValue::Map arguments = openArguments(kObjectDocument);
    arguments.emplace_back("scope", annotationScopeValue(scope()));
    FlutterReply prepared = editor(kView, "prepareAnnotationObjects", FlutterValue(std::move(arguments)));
    if (const auto* value = std::get_if<FlutterValue>(&prepared))
      session_ = mapOf({{"token", (*value)["token"]}, {"scope", (*value)["scope"]}});
    return prepared;
  }
  FlutterReply openObjects(FlutterValue::Map extra = {}) {
    valueOf(prepare());
    extra.emplace_back("annotationObjects", session_);
    return open(kObjectDocument, std::move(extra));
  }

  /// Brings the editor back to idle from wherever the sweep left it: the worker runs again, an open document is
  /// closed (its final checkpoint saves it) and a prepared session is retired.
  void settle() {
    hold_.reset();
    for (const auto& pending : entering_) await(pending);
    entering_.clear();
    const EditorDocument& document = view_->document();
    ASSERT_TRUE(spinUntil([&] { return !document.opening; }));
    if (document.owner != nullptr || document.objectsSession != nullptr) {
      ASSERT_TRUE(spinUntil([&] { return !document.closing; }));
      // A page edit that the sweep started keeps the controller busy until it has run, and the final save, and
      // with it the close, is refused meanwhile.
      FlutterReply closed = editor(kView, "close");
      for (int attempt = 0; attempt < 100 && messageOf(closed) == "Editor busy or read-only"; ++attempt) {
        spin(std::chrono::milliseconds(20));
        closed = editor(kView, "close");
      }
      ASSERT_TRUE(std::holds_alternative<FlutterValue>(closed)) << messageOf(closed);
    }
    ASSERT_TRUE(spinUntil([&] { return !document.closing && document.owner == nullptr; }));
  }

  /// Opens `document` again, legacy or from objects, and answers the state it opened with.
  FlutterValue reopen(const std::string& document) {
    FlutterReply reopened = document == kObjectDocument ? openObjects() : open(document);
    FlutterValue state = valueOf(reopened);
    draftKept_ = view_->document().preservedDraft.has_value();
    settle();
    return state;
  }
  FlutterValue strokesAfterReopening(const std::string& document) { return reopen(document)["strokes"]; }

  /// Every method of the editor's table with every shape, in `state`. A call that moved the editor out of the
  /// state is followed by a return to it, so that every call meets the state it is meant for.
  void sweep(const State& state, const std::string& document) {
    state.enter();
    ASSERT_TRUE(state.holds()) << "the state was not reached";
    const std::vector<Shape> shapes = argumentShapes();
    std::vector<Sent> sent;
    int returns = 0;
    for (const EditorMethod& method : editorMethods()) {
      for (const Shape& shape : shapes) {
        for (std::size_t variant = 0;; ++variant) {
          if (!state.holds()) {
            settle();
            state.enter();
            ASSERT_TRUE(state.holds()) << "the state was not reached again after " << sent.back().method << " with "
                                       << sent.back().shape;
            ++returns;
          }
          std::vector<FlutterValue> values = variants(shape);
          if (variant >= values.size()) break;
          sent.push_back(
              {std::string(method.name), shape.label, send(channel(), std::string(method.name), values[variant])});
          // A held worker keeps replies that wait for it; the others come at once.
          if (hold_ == nullptr) {
            await(sent.back().pending);
          } else {
            QCoreApplication::processEvents();
          }
        }
      }
    }
    settle();
    expectEachAnsweredOnce(sent);
    RecordProperty("calls", static_cast<int>(sent.size()));
    RecordProperty("returns", returns);
    // The editor still answers, and the note saved before the sweep is still there.
    EXPECT_EQ(valueOf(editor(kView, "viewportInsets", list({0, 0})))["isOpen"], FlutterValue(false));
    EXPECT_EQ(strokesAfterReopening(document), FlutterValue(1));
  }

  /// Saves one stroke for `document` before a sweep: opened from the host's archive, it is written back on close.
  void saveNote(const std::string& document, bool withDraft = false) {
    FlutterValue::Map seed{{"initialSnapshot", FlutterValue::bytes(annotations(withDraft))}};
    FlutterValue state = valueOf(document == kObjectDocument ? openObjects(seed) : open(document, seed));
    ASSERT_EQ(state["strokes"], FlutterValue(1));
    settle();
  }

  /// Holds the worker, then sends `method`: the call stays in flight until `settle`.
  void holdAndSend(const std::string& method, FlutterValue arguments) {
    hold_ = std::make_unique<QueueHold>(*view_->worker());
    entering_.push_back(send(channel(), method, std::move(arguments)));
    QCoreApplication::processEvents();
  }

  const EditorDocument& document() const { return view_->document(); }
  bool isOpen() const { return document().owner != nullptr && !document().closing; }

  static constexpr char kLegacyDocument[] = "doc-sweep";
  static constexpr char kDraftDocument[] = "doc-draft";
  static constexpr char kObjectDocument[] = "doc-objects";

  TPDesktopEditor* view_ = nullptr;
  /// Whether the document opened last came back with its text draft.
  bool draftKept_ = false;
  Bytes pdf_ = samplePdf();
  std::unique_ptr<QueueHold> hold_;
  /// The token and scope of the session prepared last; absent before any.
  FlutterValue session_;
  std::vector<std::shared_ptr<Pending>> entering_;
};

TEST_F(ChannelSweepTest, Empty) {
  saveNote(kLegacyDocument);
  sweep({[] {},
         [&] {
           return document().owner == nullptr && !document().opening && !document().closing &&
                  document().objectsSession == nullptr;
         }},
        kLegacyDocument);
}

TEST_F(ChannelSweepTest, Prepared) {
  saveNote(kObjectDocument);
  sweep({[&] { valueOf(prepare()); },
         [&] { return document().objectsSession != nullptr && document().owner == nullptr && !document().opening; }},
        kObjectDocument);
}

TEST_F(ChannelSweepTest, Opening) {
  saveNote(kLegacyDocument);
  sweep({[&] { holdAndSend("open", FlutterValue(openArguments(kLegacyDocument))); },
         [&] { return document().opening && !document().closing; }},
        kLegacyDocument);
}

TEST_F(ChannelSweepTest, Open) {
  saveNote(kLegacyDocument);
  sweep({[&] { valueOf(open(kLegacyDocument)); },
         [&] { return isOpen() && !document().suspended && !document().preview && !document().preservedDraft; }},
        kLegacyDocument);
}

TEST_F(ChannelSweepTest, OpenFromObjects) {
  saveNote(kObjectDocument);
  sweep({[&] { valueOf(openObjects()); },
         [&] { return isOpen() && document().objectsSession != nullptr && !document().suspended; }},
        kObjectDocument);
}

// Work that needs the worker waits behind it: saves, searches, renders and edits pile up, and each is still
// answered once when it runs.
TEST_F(ChannelSweepTest, OpenWithTheWorkerHeld) {
  saveNote(kLegacyDocument);
  sweep({[&] {
           valueOf(open(kLegacyDocument));
           hold_ = std::make_unique<QueueHold>(*view_->worker());
         },
         [&] { return isOpen() && !document().suspended; }},
        kLegacyDocument);
}

TEST_F(ChannelSweepTest, Preview) {
  saveNote(kLegacyDocument);
  sweep({[&] {
           valueOf(open(kLegacyDocument, {{"readOnlyPreview", 1}}));
         },
         [&] { return isOpen() && document().preview; }},
        kLegacyDocument);
}

TEST_F(ChannelSweepTest, Suspended) {
  saveNote(kLegacyDocument);
  sweep({[&] {
           valueOf(open(kLegacyDocument));
           valueOf(editor(kView, "accessSuspended", 1));
         },
         [&] { return isOpen() && document().suspended; }},
        kLegacyDocument);
}

TEST_F(ChannelSweepTest, Draft) {
  saveNote(kDraftDocument, true);
  sweep({[&] { valueOf(open(kDraftDocument)); }, [&] { return isOpen() && document().preservedDraft.has_value(); }},
        kDraftDocument);
  EXPECT_TRUE(draftKept_) << "the draft was lost";
}

TEST_F(ChannelSweepTest, Closing) {
  saveNote(kLegacyDocument);
  sweep({[&] {
           valueOf(open(kLegacyDocument));
           holdAndSend("close", FlutterValue());
         },
         [&] { return document().closing; }},
        kLegacyDocument);
}

// The channels beside the editor's, with the methods their handlers answer.
const std::map<std::string, std::vector<std::string>> kServiceChannels = {
    {"tolvo_pdf/availability", {"isAvailable"}},
    {"tolvo_pdf/annotation_cache", {"create", "release"}},
    {"tolvo_pdf/ocr", {"capabilities", "recognize", "cancel"}},
    {"tolvo_pdf/source-cache", {"capabilities", "read", "prepare", "commit", "cancel", "discard"}},
    {"tolvo_pdf/audio", {"capabilities", "permission", "start", "status", "stop", "cancel"}},
    {"tolvo_pdf/audio-store", {"capabilities", "load", "commit", "drain"}},
    {"tolvo_pdf/audio-playback", {"capabilities", "start", "status", "pause", "resume", "seek", "cancel"}},
};

TEST_F(ChannelSweepTest, EveryServiceChannelAnswersEveryShapeOnce) {
  const std::vector<Shape> shapes = argumentShapes();
  std::vector<Sent> sent;
  for (const auto& [name, methods] : kServiceChannels) {
    for (const std::string& method : methods) {
      for (const Shape& shape : shapes)
        sent.push_back({name + " " + method, shape.label, send(name, method, shape.value)});
    }
  }
  expectEachAnsweredOnce(sent);
  // Headless editors that a "create" made are released again.
  for (std::int64_t id : {-1, -2}) valueOf(call("tolvo_pdf/annotation_cache", "release", mapOf({{"id", id}})));
}

TEST_F(ChannelSweepTest, AMessageThatCannotBeDecodedIsAnsweredOnceOnEveryChannel) {
  Bytes call = standard_codec::encodeMethodCall({"open", mapOf({{"bytes", FlutterValue::bytes(Bytes(32, 1))}})});
  const Bytes messages[] = {
      {},
      {0xff},
      Bytes(call.begin(), call.begin() + static_cast<std::ptrdiff_t>(call.size() / 2)),  // cut inside the arguments
      [&] {
        Bytes trailing = call;
        trailing.push_back(0x07);  // a value begun after the arguments
        return trailing;
      }(),
      {0x07, 0xff, 0xff, 0xff, 0xff, 0x7f},  // a name that claims more bytes than the message holds
  };
  std::vector<std::string> channels{channel()};
  for (const auto& [name, methods] : kServiceChannels) channels.push_back(name);
  for (const std::string& name : channels) {
    for (const Bytes& message : messages) {
      auto pending = std::make_shared<Pending>();
      messenger_->deliver(name, message, [pending](std::optional<Bytes> reply) {
        ++pending->answers;
        pending->reply =
            reply ? standard_codec::decodeReply(ByteSpan(*reply)) : standard_codec::decodeReply(std::nullopt);
      });
      FlutterReply reply = await(pending);
      const auto* error = std::get_if<FlutterError>(&reply);
      ASSERT_NE(error, nullptr) << name << " " << message.size() << " bytes";
      EXPECT_EQ(error->code, kMalformedMessageCode) << name;
      EXPECT_EQ(pending->answers, 1) << name;
    }
  }
  // The editor is untouched.
  EXPECT_EQ(valueOf(editor(kView, "viewportInsets", list({0, 0})))["isOpen"], FlutterValue(false));
}

/// A Flate stream of `size` zero bytes.
std::string deflatedZeros(std::size_t size) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
  std::vector<unsigned char> zeros(1 << 20, 0);
  std::string out;
  std::vector<unsigned char> chunk(1 << 16);
  for (std::size_t written = 0; written < size; written += zeros.size()) {
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(std::min(zeros.size(), size - written));
    int flush = written + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      deflate(&stream, flush);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

/// A one-page document under a page tree of `root`'s making; `root` gets the tree's number and the page's.
template <typename Tree>
Bytes treeDocument(Tree tree) {
  tolvo_pdf::testing::PdfBuilder pdf;
  int catalog = pdf.reserve();
  int root = pdf.reserve();
  int page = pdf.reserve();
  tree(pdf, root, page);
  pdf.set(catalog, "<< /Type /Catalog /Pages " + tolvo_pdf::testing::PdfBuilder::ref(root) + " >>");
  return pdf.finish(catalog);
}

std::string pageObject(int root, const std::string& entries) {
  return "<< /Type /Page /Parent " + tolvo_pdf::testing::PdfBuilder::ref(root) + " " + entries + " >>";
}

struct HostilePdf {
  const char* label;
  Bytes bytes;
};

std::vector<HostilePdf> hostilePdfs(const Bytes& good) {
  using tolvo_pdf::testing::PdfBuilder;
  Bytes wrongXref = good;
  std::string text(wrongXref.begin(), wrongXref.end());
  std::size_t table = text.find("xref");
  for (std::size_t at = text.find("0000", table); at != std::string::npos && at < text.find("trailer");
       at = text.find("0000", at + 20))
    wrongXref[at] = '9';  // every offset points far past the end
  return {
      {"junk", Bytes(4096, 'x')},
      {"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3))},
      {"wrong cross-reference table", wrongXref},
      {"encrypted", tolvo_pdf::testing::encrypted(good, "secret")},
      {"no pages", treeDocument([](PdfBuilder& pdf, int root, int page) {
         pdf.set(page, "<< >>");
         pdf.set(root, "<< /Type /Pages /Kids [] /Count 0 >>");
       })},
      {"page tree loop", treeDocument([](PdfBuilder& pdf, int root, int page) {
         pdf.set(page, pageObject(root, "/MediaBox [0 0 200 100]"));
         pdf.set(root,
                 "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + " " + PdfBuilder::ref(root) + "] /Count 2 >>");
       })},
      {"page that is its own parent", treeDocument([](PdfBuilder& pdf, int root, int page) {
         pdf.set(page, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 /Parent " +
                           PdfBuilder::ref(root) + " >>");
         pdf.set(root, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
       })},
      {"enormous page", treeDocument([](PdfBuilder& pdf, int root, int page) {
         pdf.set(page, pageObject(root, "/MediaBox [0 0 1e30 1e30]"));
         pdf.set(root, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
       })},
      {"flat page", treeDocument([](PdfBuilder& pdf, int root, int page) {
         pdf.set(page, pageObject(root, "/MediaBox [0 0 200 0]"));
         pdf.set(root, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
       })},
      {"decompression bomb", treeDocument([](PdfBuilder& pdf, int root, int page) {
         int content = pdf.stream("/Filter /FlateDecode", deflatedZeros(std::size_t{64} << 20));
         pdf.set(page, pageObject(root, "/MediaBox [0 0 200 100] /Contents " + PdfBuilder::ref(content)));
         pdf.set(root, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
       })},
  };
}

TEST_F(ChannelSweepTest, DamagedAndHostilePdfsLeaveTheEditorUsable) {
  saveNote(kLegacyDocument);
  for (const HostilePdf& hostile : hostilePdfs(pdf_)) {
    for (bool objects : {false, true}) {
      SCOPED_TRACE(std::string(hostile.label) + (objects ? " from objects" : " in legacy mode"));
      FlutterValue::Map arguments{
          {"bytes", FlutterValue::bytes(hostile.bytes)}, {"memberId", "member-sweep"}, {"documentId", "hostile"}};
      std::shared_ptr<Pending> opened;
      if (objects) {
        FlutterValue::Map preparation = arguments;
        preparation.emplace_back("scope", annotationScopeValue({std::string(64, '1'), TPHash(ByteSpan(hostile.bytes)),
                                                                std::string(64, '2')}));
        FlutterReply prepared = editor(kView, "prepareAnnotationObjects", FlutterValue(std::move(preparation)));
        EXPECT_EQ(faultOf(prepared), "");
        if (const auto* value = std::get_if<FlutterValue>(&prepared)) {
          arguments.emplace_back("annotationObjects",
                                 mapOf({{"token", (*value)["token"]}, {"scope", (*value)["scope"]}}));
          opened = send(channel(), "open", FlutterValue(std::move(arguments)));
        }
      } else {
        opened = send(channel(), "open", FlutterValue(std::move(arguments)));
      }
      if (opened != nullptr) {
        FlutterReply reply = await(opened);
        EXPECT_EQ(faultOf(reply), "");
        if (std::holds_alternative<FlutterValue>(reply)) {
          // What opens is shown: its first page renders, or fails in words.
          EXPECT_EQ(faultOf(editor(kView, "thumbnail", 1)), "");
          EXPECT_EQ(faultOf(editor(kView, "page", 1)), "");
        }
        spin(std::chrono::milliseconds(20));
        EXPECT_EQ(opened->answers, 1);
      }
      settle();
    }
  }
  // A good document opens afterwards, with its note.
  EXPECT_EQ(strokesAfterReopening(kLegacyDocument), FlutterValue(1));
}

TEST_F(ChannelSweepTest, DamagedAnnotationArchivesAreRefusedAndTheSavedNoteStays) {
  saveNote(kLegacyDocument);
  const Bytes good = annotations(false);
  const Bytes draft = annotations(true);
  Bytes flipped = good;
  flipped[flipped.size() / 2] ^= 0x5a;
  const Bytes archives[] = {
      Bytes(1, 0),
      Bytes(4096, 0xff),
      Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
      Bytes(draft.begin(), draft.end() - 1),
      flipped,
  };
  int document = 0;
  for (const Bytes& archive : archives) {
    for (const char* key : {"initialSnapshot", "legacyAdditions"}) {
      SCOPED_TRACE(std::string(key) + " of " + std::to_string(archive.size()) + " bytes");
      // Into a document with no notes of its own, and into the one with the saved note.
      for (const std::string& name : {"damaged-" + std::to_string(++document), std::string(kLegacyDocument)}) {
        FlutterReply reply = open(name, {{key, FlutterValue::bytes(archive)}});
        EXPECT_EQ(faultOf(reply), "");
        settle();
      }
    }
  }
  EXPECT_EQ(strokesAfterReopening(kLegacyDocument), FlutterValue(1));
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
