/*
 * Drives editors through their encoded message channels, as the host does, and checks the replies
 * where no document is open. A call first passes a prologue that validates known argument keys;
 * methods that need a document then stop at a gate, while others are answered without one. Further
 * tests hold the worker queue to fix the order of close, disposal and reply, and follow the ids of
 * headless annotation cache editors. Replies come through the event loop, so a test awaits them,
 * or spins for a while before asserting that nothing more arrived.
 */
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/plugin/editor/chrome/TPDesktopChromeInputLease.h"
#include "platform/system/channel/ChannelError.h"
#include "tests/platform/plugin/editor/EditorChannelFixture.h"

namespace tolvo_pdf::macos::testing {
namespace {

FlutterValue list(std::initializer_list<FlutterValue> values) { return FlutterValue(FlutterValue::List(values)); }

TEST_F(EditorChannelTest, AFreshEditorPublishesItsDefaults) {
  createView(3);
  createView(-4);
  // viewportInsets is answered with the whole state even without a document, so it serves to read
  // the defaults; a call to the method named state would stop at the gate.
  FlutterValue state = valueOf(editor(3, "viewportInsets", list({0, 0})));
  EXPECT_EQ(state["isOpen"], FlutterValue(false));
  EXPECT_EQ(state["saveState"], FlutterValue("loading"));
  EXPECT_EQ(state["error"], FlutterValue(""));
  EXPECT_EQ(state["restoredFrom"], FlutterValue("new"));
  EXPECT_EQ(state["revision"], FlutterValue(0));
  EXPECT_EQ(state["page"], FlutterValue(1));
  EXPECT_EQ(state["pages"], FlutterValue(0));
  EXPECT_EQ(state["supportsAnnotationIndex"], FlutterValue(false));
  EXPECT_EQ(state["supportsSearch"], FlutterValue(true));
  EXPECT_EQ(state["reviewedNoteEpoch"], FlutterValue(""));
  EXPECT_EQ(state["removablePages"], list({}));
  EXPECT_EQ(state["writingCapabilities"], mapOf({{"straightLineHold", true}, {"shapeHoldRecognition", false}}));
  EXPECT_EQ(state["selectionStyle"]["token"], FlutterValue("0:0"));
  EXPECT_FALSE(state["reviewedNoteTransition"].isPresent());
  // Each editor listens on its own channel, a negative identifier with its sign.
  EXPECT_EQ(valueOf(editor(-4, "viewportInsets", list({0, 4096})))["isOpen"], FlutterValue(false));
}

TEST_F(EditorChannelTest, ThePrologueChecksEveryKnownKeyOfEveryMethod) {
  createView(1);
  // One character over the longest accepted name: the family of 128 characters further down
  // passes.
  const FlutterValue longName(std::string(129, 'a'));
  struct Case {
    const char* method;
    FlutterValue arguments;
    const char* message;
  };
  // A key is checked by its name, so fit can carry widths, colors and tokens alike. Several rows
  // sit at a limit: 9007199254740992, which is 2 to the 53rd, is refused while one less passes;
  // width 96.5 is refused while 96 passes. The color array depends on the method as well: four
  // numbers fail for tool and pass for textStyle. The gate's message in the later rows proves that
  // the prologue let the arguments through.
  const Case cases[] = {
      {"open", list({1}), "Expected command object"},
      {"tool", FlutterValue(), "Expected command object"},
      {"page", 0, "Invalid page"},
      {"page", 10001, "Invalid page"},
      {"page", 2.5, "Invalid page"},
      {"page", std::nan(""), "Invalid page"},
      {"page", "1", "Invalid page"},
      {"accessSuspended", 2, "Invalid policy"},
      {"textAction", 1, "Invalid action"},
      {"fit", mapOf({{"enabled", 2}}), "Invalid boolean option"},
      {"close", mapOf({{"bold", FlutterValue::null()}}), "Invalid boolean option"},
      {"fit", mapOf({{"expectedRevision", 9007199254740992.0}}), "Invalid integer option"},
      {"fit", mapOf({{"afterPage", -1}}), "Invalid integer option"},
      {"tool", mapOf({{"color", list({0, 0, 0, 1})}}), "Invalid numeric array"},
      {"fit", mapOf({{"color", list({0, 1.5, 0})}}), "Invalid numeric array value"},
      {"fit", mapOf({{"fill", list({1, 0})}}), "Invalid numeric array"},
      {"fit", mapOf({{"point", list({0.5})}}), "Invalid numeric array"},
      {"fit", mapOf({{"width", 0.2}}), "Invalid stroke width"},
      {"fit", mapOf({{"width", 96.5}}), "Invalid stroke width"},
      {"fit", mapOf({{"opacity", 0}}), "Invalid opacity"},
      {"fit", mapOf({{"fontSize", 241}}), "Invalid text size"},
      {"fit", mapOf({{"fontFamily", ""}}), "Invalid font family"},
      {"fit", mapOf({{"fontFamily", longName}}), "Invalid font family"},
      {"fit", mapOf({{"action", 5}}), "Invalid action"},
      {"fit", mapOf({{"token", 5}}), "Invalid selection token"},
      // Values the prologue admits reach the gate: no document is open.
      {"fit", list({1}), "Document access unavailable"},
      {"page", 1, "Document access unavailable"},
      // A boolean is the number 0 or 1 to every check.
      {"page", true, "Document access unavailable"},
      {"fit",
       mapOf({{"page", true}, {"width", true}, {"opacity", true}, {"point", list({true, false})}, {"revealed", false}}),
       "Document access unavailable"},
      {"fit",
       mapOf({{"enabled", true},
              {"expectedRevision", 9007199254740991.0},
              {"fill", FlutterValue::null()},
              {"width", 96},
              {"fontSize", 6},
              {"fontFamily", std::string(128, 'a')}}),
       "Document access unavailable"},
      {"textStyle", mapOf({{"color", list({0, 0, 0, 1})}}), "Document access unavailable"},
      {"state", FlutterValue(), "Document access unavailable"},
      {"noSuchMethod", FlutterValue(), "Document access unavailable"},
  };
  for (const Case& c : cases) {
    FlutterReply reply = editor(1, c.method, c.arguments);
    EXPECT_EQ(messageOf(reply), c.message) << c.method << " " << c.arguments;
    // The guard avoids reading a missing error when the message check above has already failed.
    // Details must be an empty map, not null.
    if (const auto* error = std::get_if<FlutterError>(&reply)) {
      EXPECT_EQ(error->code, kTolvoErrorCode);
      EXPECT_EQ(error->details, FlutterValue(FlutterValue::Map{}));
    }
  }
}

TEST_F(EditorChannelTest, MethodsWithoutADocument) {
  TPDesktopEditor& view = createView(1);
  struct Case {
    const char* method;
    FlutterValue arguments;
    const char* message;  // null: answered with a value
  };
  // Rows run in order on one editor and leave state behind: the first sets a keyboard token, which
  // the null row clears after the refused ones. Here accent needs four numbers: with rightToLeft
  // given, a list of three fails as a numeric array, while four without rightToLeft fail as a
  // presentation.
  const Case cases[] = {
      {"workspaceKeyboardRouting", FlutterValue(std::string(32, 'k')), nullptr},
      {"workspaceKeyboardRouting", FlutterValue(std::string(33, 'k')), "Invalid workspace keyboard policy"},
      {"workspaceKeyboardRouting", "", "Invalid workspace keyboard policy"},
      {"workspaceKeyboardRouting", 7, "Invalid workspace keyboard policy"},
      {"workspaceKeyboardRouting", FlutterValue::null(), nullptr},
      {"chromeInputBlocked", 0, nullptr},
      {"chromeInputBlocked", 2, "Invalid chrome input policy"},
      {"chromeInputBlocked", 1, "Cannot focus editor controls"},  // not in a window, no Flutter view
      {"focusChrome", FlutterValue(), "Cannot focus editor controls"},
      {"renderCacheBudget", 16777216, "Render cache configuration unavailable or invalid"},
      {"viewportInsets", list({0, 4096}), nullptr},
      {"viewportInsets", list({0, 4096.5}), "Invalid viewport insets"},
      {"viewportInsets", list({10}), "Invalid viewport insets"},
      {"viewportInsets", mapOf({{"top", 1}}), "Invalid viewport insets"},
      {"screenCaptureAllowed", 1, nullptr},
      {"noteEditorPresentation", mapOf({{"accent", list({0, 0, 1, 1})}}), "Invalid note presentation"},
      {"noteEditorPresentation", mapOf({{"rightToLeft", 0}, {"accent", list({0, 0, 1})}}), "Invalid numeric array"},
      {"noteEditorPresentation",
       mapOf({{"rightToLeft", 1}, {"accent", list({0, 0, 1, 1})}, {"labels", mapOf({{"nonsense", "x"}})}}),
       "Invalid note presentation label"},
      {"noteEditorPresentation", mapOf({{"rightToLeft", 1}, {"accent", list({0, 0, 1, 1})}}), nullptr},
      {"prepareLegacyInk", mapOf({{"bytes", FlutterValue::bytes(Bytes{})}, {"strokes", list({})}}),
       "Invalid migration input"},
      {"prepareLegacyInk",
       mapOf({{"bytes", FlutterValue::bytes(Bytes{1})}, {"strokes", FlutterValue(FlutterValue::List(2001, 0))}}),
       "Invalid migration input"},
      {"noteEditorPresentation", mapOf({{"rightToLeft", 0}, {"accent", list({0, 0, 1, 1})}, {"labels", 3}}),
       "Invalid note presentation"},
  };
  for (const Case& c : cases) {
    FlutterReply reply = editor(1, c.method, c.arguments);
    if (c.message == nullptr) {
      EXPECT_TRUE(std::holds_alternative<FlutterValue>(reply)) << c.method << ": " << messageOf(reply);
    } else {
      EXPECT_EQ(messageOf(reply), c.message) << c.method << " " << c.arguments;
    }
  }
  // The refused request to block must not leave the lease active, and the null row must have
  // dropped the token.
  EXPECT_FALSE(view.chromeInput().active());
  EXPECT_FALSE(view.chrome().workspaceKeyboardToken.has_value());
  EXPECT_TRUE(view.document().captureAllowed);
}

TEST_F(EditorChannelTest, CloseWithoutADocumentAnswersTheStateAfterTheWorkerDrains) {
  TPDesktopEditor& view = createView(1);
  bool drained = false;
  // The sleep keeps the worker busy while close arrives. If close answered without queueing behind
  // this job, drained would still be false at the check.
  view.worker()->async([&drained] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    drained = true;
  });
  FlutterReply reply = editor(1, "close");
  EXPECT_TRUE(drained);
  EXPECT_EQ(valueOf(reply)["isOpen"], FlutterValue(false));
  EXPECT_FALSE(view.document().closing);
}

TEST_F(EditorChannelTest, ADisposedEditorStillAnswersEveryCall) {
  TPDesktopEditor& view = createView(1);
  // A close waits behind a held worker; the view is dropped meanwhile.
  std::atomic<bool> release = false;
  // The job reads a local by reference, so release has to be set before the test returns, or the
  // worker would loop on a dead variable.
  view.worker()->async([&release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  auto close = send(editorChannelName(1), "close");
  // Gives the close time to reach the editor and queue behind the held job before the view is
  // dropped.
  spin(std::chrono::milliseconds(20));
  dropViews();
  release = true;
  EXPECT_EQ(messageOf(await(close)), "Editor disposed");
  // The channel name still has an answer once its editor is gone, so a late host call is not left
  // waiting. The spin after it gives a second reply to the first close time to show up in the
  // count.
  EXPECT_EQ(messageOf(editor(1, "close")), "Editor disposed");
  spin(std::chrono::milliseconds(20));
  EXPECT_EQ(close->answers, 1);
}

TEST_F(EditorChannelTest, AvailabilityAndTheEditorViewType) {
  EXPECT_EQ(valueOf(call("tolvo_pdf/availability", "isAvailable", list({1}))), FlutterValue(true));
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(call("tolvo_pdf/availability", "IsAvailable")));
  EXPECT_NE(registrar_->viewFactory("tolvo_pdf/editor"), nullptr);
  // The factory ignores creation arguments and has no Flutter view to give here.
  auto view = registrar_->viewFactory("tolvo_pdf/editor")->create(9, mapOf({{"anything", 1}}));
  // Made straight from the factory, so the fixture holds no pointer to this view and its teardown
  // does not wait for it.
  auto& made = dynamic_cast<TPDesktopEditor&>(*view);
  EXPECT_EQ(made.flutterView(), nullptr);
  EXPECT_EQ(made.width(), TPDesktopEditor::kInitialWidth);
  EXPECT_EQ(made.height(), TPDesktopEditor::kInitialHeight);
  EXPECT_EQ(made.channel().name(), "tolvo_pdf/editor/9");
}

TEST_F(EditorChannelTest, AnnotationCacheEditorsAreHeadlessAndNeverReused) {
  const std::string cache = "tolvo_pdf/annotation_cache";
  // Ids count down from -1. With -1 and -2 both held, the third create is refused, and it uses up
  // no id: the next success gives -3.
  EXPECT_EQ(valueOf(call(cache, "create")), FlutterValue(std::int64_t{-1}));
  EXPECT_EQ(valueOf(call(cache, "create", mapOf({{"ignored", 1}}))), FlutterValue(std::int64_t{-2}));
  EXPECT_EQ(messageOf(call(cache, "create")), "Annotation download storage is busy");
  // A headless editor answers its own channel.
  EXPECT_EQ(valueOf(editor(-2, "viewportInsets", list({0, 0})))["isOpen"], FlutterValue(false));
  // -1.0 is accepted as a whole number. Releasing frees a place but not the id, so a stale -1
  // cannot reach the editor created next.
  EXPECT_TRUE(valueOf(call(cache, "release", mapOf({{"id", -1.0}}))).isAbsent());
  EXPECT_EQ(valueOf(call(cache, "create")), FlutterValue(std::int64_t{-3}));
  EXPECT_TRUE(valueOf(call(cache, "release", mapOf({{"id", -1}}))).isAbsent());  // already released
  // An id has to be a negative whole number that fits 32 bits: 5 is not negative, -2147483649 lies
  // one below the smallest such value, and -1.5 has a fraction. A missing map or a list fails with
  // the same message.
  for (const FlutterValue& bad :
       {mapOf({{"id", 5}}), mapOf({{"id", -2147483649.0}}), mapOf({{"id", -1.5}}), FlutterValue(), list({-2})}) {
    EXPECT_EQ(messageOf(call(cache, "release", bad)), "Invalid annotation cache identity") << bad;
  }
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(call(cache, "open")));
  // A released editor is gone: its channel answers for it.
  EXPECT_EQ(messageOf(editor(-1, "close")), "Editor disposed");
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
