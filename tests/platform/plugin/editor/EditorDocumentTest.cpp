/*
 * Runs an editor with an open document through its channel and checks edits, saving, access and
 * shutdown. Opening loads generated PDF bytes and, except for a preview, claims the document's
 * identity; tools and mouse events then change the canvas, and the change reaches storage through
 * the worker and the host as published states. Page edits carry the revision they are based on, so
 * a test takes it from the latest reply. Close saves, gives up the claim and then answers. Tests
 * that drop the view early check that a call under way is still answered.
 */
#include <QTest>
#include <atomic>
#include <thread>

#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/text/TextCommit.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/OpenArchives.h"
#include "tests/platform/plugin/editor/EditorChannelFixture.h"
#include "tests/support/AllocatorProbe.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos::testing {
namespace {

FlutterValue list(std::initializer_list<FlutterValue> values) { return FlutterValue(FlutterValue::List(values)); }

// Each page carries its own number as text, so the pages differ in content.
Bytes samplePdf(int pages) {
  std::vector<tolvo_pdf::testing::PageSpec> specs;
  for (int i = 0; i < pages; ++i) {
    tolvo_pdf::testing::PageSpec page;
    page.width = 300;
    page.height = 400;
    page.content = tolvo_pdf::testing::textContent("Page " + std::to_string(i + 1), 30, 350, 18);
    specs.push_back(page);
  }
  return tolvo_pdf::testing::simpleDocument(specs);
}

FlutterValue openArguments(const Bytes& pdf, const std::string& document = "doc-1") {
  return mapOf({{"bytes", FlutterValue::bytes(pdf)}, {"memberId", "member-1"}, {"documentId", document}});
}

// A complete paper description that page insertion accepts. The refused insertions further down
// use shorter or altered ones, with parts missing or a lineWidth of 30.
FlutterValue paper() {
  return mapOf({{"kind", 1},
                {"spacing", 24},
                {"margin", 20},
                {"lineWidth", 0.5},
                {"background", list({1, 1, 1})},
                {"line", list({0.6, 0.7, 0.9})}});
}

// Holds the full set of keys that the tool method wants and takes other tool names too, so a
// refused case built from it fails for its name or width and not for a missing key.
FlutterValue penTool(const char* name = "pen", double width = 2) {
  return mapOf({{"tool", name},
                {"color", list({0.1, 0.2, 0.3})},
                {"width", width},
                {"strokePattern", 0},
                {"tapePattern", 0},
                {"eraserRadius", 8}});
}

// Adds a document to the channel fixture. Call open() first: stroke() and holdWorker() go through
// view, which is null until then.
class EditorDocumentTest : public EditorChannelTest {
 protected:
  /// Opens a fresh legacy document of `pages` pages in editor 1 and answers its state.
  FlutterValue open(int pages = 2) {
    view = &createView(1);
    // stroke() uses pixels from 100 to 200, which have to lie inside the view; 600 by 800 also has
    // the shape of the 300 by 400 pages.
    view->resize(600, 800);
    // Kept so that a test can open the very same bytes again.
    pdf = samplePdf(pages);
    FlutterValue state = valueOf(editor(1, "open", openArguments(pdf)));
    EXPECT_EQ(state["isOpen"], FlutterValue(true));
    return state;
  }
  // Draws with mouse events as a user would, so a drawing tool has to be picked first. Saving and
  // publishing follow later through the event loop: wait for a published state, or close the
  // editor, before checking them.
  void stroke() {
    TPGuardedCanvas& canvas = view->canvas();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&canvas, QPoint(150, 140));
    QTest::mouseMove(&canvas, QPoint(200, 180));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(200, 180));
  }
  /// Holds the editor's worker queue until `release`.
  void holdWorker() {
    // The loop reads a member of this class, which is destroyed before the base destructor waits
    // for the editors to finish. A test that holds the worker must therefore set released itself
    // before it ends.
    view->worker()->async([this] {
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  // Points at the view that views_ owns; do not use it after dropViews().
  TPDesktopEditor* view = nullptr;
  Bytes pdf;
  std::atomic<bool> released = false;
};

TEST_F(EditorDocumentTest, AStrokeIsRecordedSavedAndPublished) {
  open();
  ASSERT_EQ(valueOf(editor(1, "tool", penTool()))["isOpen"], FlutterValue(true));
  stroke();
  // Saving runs on the worker, so the test polls until the newest published state shows both the
  // stroke and the finished save. The empty check is needed here; the later polls can call back()
  // directly because a state has been recorded by then.
  ASSERT_TRUE(spinUntil([&] {
    auto states = published(editorChannelName(1));
    return !states.empty() && states.back()["strokes"] == FlutterValue(1) &&
           states.back()["saveState"] == FlutterValue("saved");
  })) << "no saved state after the stroke";
  // The catalog owns the history: a step is answered at once and published when it has run.
  valueOf(editor(1, "undo"));
  EXPECT_TRUE(spinUntil([&] {
    FlutterValue state = published(editorChannelName(1)).back();
    return state["strokes"] == FlutterValue(0) && state["canRedo"] == FlutterValue(true);
  }));
  valueOf(editor(1, "redo"));
  EXPECT_TRUE(spinUntil([&] { return published(editorChannelName(1)).back()["strokes"] == FlutterValue(1); }));
}

TEST_F(EditorDocumentTest, ToolArgumentsAreCheckedBeforeTheCanvasChanges) {
  open();
  struct Case {
    FlutterValue arguments;
    const char* message;
  };
  FlutterValue noRadius =
      mapOf({{"tool", "pen"}, {"color", list({0, 0, 0})}, {"width", 2}, {"strokePattern", 0}, {"tapePattern", 0}});
  // Width limits depend on the tool: a marker of 9 is refused while 8 passes below, and a pen of
  // 0.3 is too thin. The eraser radius is required even for a pen, as noRadius shows.
  const Case cases[] = {
      {penTool("marker", 9), "Invalid tool width"},
      {penTool("pen", 0.3), "Invalid tool width"},
      {noRadius, "Invalid tool options"},
      {penTool("crayon"), "Unsupported tool"},
      {mapOf({{"tool", 3}, {"color", list({0, 0, 0})}, {"width", 2}}), "Invalid tool style"},
  };
  // Compared again after the last refused call, so validation has to finish before the tool is
  // set.
  const drawing::Tool before = view->canvas().drawing().tool();
  for (const Case& c : cases) EXPECT_EQ(messageOf(editor(1, "tool", c.arguments)), c.message) << c.arguments;
  EXPECT_EQ(view->canvas().drawing().tool(), before);

  ASSERT_TRUE(std::holds_alternative<FlutterValue>(editor(1, "tool", penTool("marker", 8))));
  EXPECT_EQ(view->canvas().drawing().tool(), drawing::Tool::marker);
  // The marker's width is scaled: 8 in the call becomes 40 in the style, five times as much, and
  // the stroke is translucent at 0.45.
  EXPECT_EQ(view->canvas().drawing().style().width, 40);
  EXPECT_EQ(view->canvas().drawing().style().opacity, 0.45);
  // hand puts the canvas into navigation mode. Choosing tape has to switch that off again and give
  // an opacity of 1, with nothing left of the marker's 0.45.
  ASSERT_TRUE(std::holds_alternative<FlutterValue>(editor(1, "tool", penTool("hand"))));
  EXPECT_TRUE(view->canvas().navigationMode());
  ASSERT_TRUE(std::holds_alternative<FlutterValue>(editor(1, "tool", penTool("tape", 8))));
  EXPECT_FALSE(view->canvas().navigationMode());
  EXPECT_EQ(view->canvas().drawing().style().opacity, 1.0);

  EXPECT_EQ(messageOf(editor(1, "writingConfiguration", mapOf({{"shapeHoldSeconds", 5.01}}))),
            "Invalid writing configuration");
  EXPECT_TRUE(
      std::holds_alternative<FlutterValue>(editor(1, "writingConfiguration", mapOf({{"shapeHoldSeconds", 0}}))));
  // With a document the gate passes, and names the table does not hold are not implemented.
  EXPECT_TRUE(std::holds_alternative<FlutterMethodNotImplementedTag>(editor(1, "state")));
}

TEST_F(EditorDocumentTest, PageEditsAnswerOnlyFromTheirOwnCompletion) {
  FlutterValue state = open(2);
  const FlutterValue revision = state["revision"];
  // A second edit while the first is in flight is refused, and the first is still answered once.
  auto first = send(editorChannelName(1), "insertPage",
                    mapOf({{"afterPage", 2}, {"expectedRevision", revision}, {"paper", paper()}}));
  // Sent before the first is awaited: awaiting would run the event loop until the first edit was
  // done, and this one would no longer meet an edit in flight.
  auto second = send(editorChannelName(1), "insertPage",
                     mapOf({{"afterPage", 2}, {"expectedRevision", revision}, {"paper", paper()}}));
  EXPECT_EQ(messageOf(await(second)), "Finish the active document edit before changing pages");
  FlutterValue inserted = valueOf(await(first));
  EXPECT_EQ(first->answers, 1);
  EXPECT_EQ(inserted["pages"], FlutterValue(3));
  EXPECT_EQ(inserted["page"], FlutterValue(3));  // the new last page is shown
  EXPECT_EQ(inserted["removablePages"], list({3}));
  // The finished insertion must clear its pending page. The same 0 is checked after each refusal
  // below, so a refused edit cannot pass for one in progress.
  EXPECT_EQ(view->pendingEdit().insertedPage, 0);

  struct Case {
    const char* method;
    FlutterValue arguments;
    const char* message;
  };
  // Revision and epoch come from the latest reply because page edits compare them with the
  // document; the removal cases below show other values refused.
  const FlutterValue now = inserted["revision"];
  const FlutterValue epoch = inserted["pageRemovalEpoch"];
  // The document has 3 pages here, so anchor 4 and bookmark page 4 are out of range. Page 3 is the
  // added paper, while page 1 came with the PDF and cannot be removed. A missing revision is
  // refused like a changed anchor.
  const Case cases[] = {
      {"insertPage", mapOf({{"afterPage", 4}, {"expectedRevision", now}, {"paper", paper()}}),
       "Page insertion anchor changed"},
      {"insertPage", mapOf({{"afterPage", 1}, {"paper", paper()}}), "Page insertion anchor changed"},
      {"insertPage", mapOf({{"afterPage", 1}, {"expectedRevision", now}, {"paper", mapOf({{"kind", 1}})}}),
       "Invalid page paper"},
      {"insertPage",
       mapOf({{"afterPage", 1},
              {"expectedRevision", now},
              {"paper", mapOf({{"kind", 1}, {"spacing", 24}, {"margin", 20}, {"lineWidth", 0.5}})}}),
       "Invalid paper color"},
      {"insertPage", mapOf({{"afterPage", 1}, {"expectedRevision", now}, {"paper", paper()}, {"size", list({0, 10})}}),
       "Invalid paper size"},
      {"insertPage",
       mapOf({{"afterPage", 1},
              {"expectedRevision", now},
              {"paper", mapOf({{"kind", 1},
                               {"spacing", 24},
                               {"margin", 20},
                               {"lineWidth", 30},
                               {"background", list({1, 1, 1})},
                               {"line", list({0, 0, 0})}})}}),
       "Invalid paper template"},
      {"removePage", mapOf({{"expectedEpoch", 99}, {"page", 3}, {"expectedRevision", now}}),
       "Page removal document changed"},
      {"removePage", mapOf({{"expectedEpoch", epoch}, {"page", 3}, {"expectedRevision", 0}}),
       "Page removal target changed"},
      {"removePage", mapOf({{"expectedEpoch", epoch}, {"page", 1}, {"expectedRevision", now}}),
       "Only removable added paper can be deleted"},
      {"setBookmark", mapOf({{"page", 4}}), "Invalid bookmark page"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageOf(editor(1, c.method, c.arguments)), c.message) << c.method << " " << c.arguments;
    EXPECT_EQ(view->pendingEdit().insertedPage, 0) << "set by a refused edit";
  }

  // The same revision and epoch still work, which shows that the refused edits changed neither.
  FlutterValue removed =
      valueOf(editor(1, "removePage", mapOf({{"expectedEpoch", epoch}, {"page", 3}, {"expectedRevision", now}})));
  EXPECT_EQ(removed["pages"], FlutterValue(2));
  EXPECT_TRUE(std::holds_alternative<FlutterValue>(editor(1, "setBookmark", mapOf({{"page", 1}, {"enabled", 1}}))));
}

TEST_F(EditorDocumentTest, SuspensionHidesTheDocumentAndTheGateRefusesIt) {
  open();
  // Read before the first suspension, so that two suspensions in a row can be shown to add 1 and
  // not 2.
  const std::uint64_t access = view->checkpoints().admission.access();
  FlutterValue suspended = valueOf(editor(1, "accessSuspended", 1));
  EXPECT_EQ(suspended["accessSuspended"], FlutterValue(true));
  EXPECT_EQ(suspended["supportsAnnotationIndex"], FlutterValue(false));
  // Suspension acts in two places: the canvas blocks local input, and the gate refuses channel
  // calls such as tool. Resuming has to lift both.
  EXPECT_TRUE(view->canvas().interactionBlocked());
  EXPECT_EQ(messageOf(editor(1, "tool", penTool())), "Document access unavailable");
  valueOf(editor(1, "accessSuspended", true));                    // a policy takes a boolean as well as 0 or 1
  EXPECT_EQ(view->checkpoints().admission.access(), access + 1);  // twice suspended, one step
  FlutterValue resumed = valueOf(editor(1, "accessSuspended", false));
  EXPECT_EQ(resumed["accessSuspended"], FlutterValue(false));
  EXPECT_FALSE(view->canvas().interactionBlocked());
  EXPECT_TRUE(std::holds_alternative<FlutterValue>(editor(1, "tool", penTool())));
}

#if defined(TOLVO_GLIBC_ALLOCATOR)
// Allocator thresholds are shared by the whole process, so a change made while opening a document
// would reach the host's own allocations too. The probe therefore runs after open().
TEST_F(EditorDocumentTest, AnOpeningLeavesTheAllocatorsThresholdsToTheHost) {
  open();
  EXPECT_TRUE(test::freedLargeBlockIsReused());
}
#endif

TEST_F(EditorDocumentTest, CloseSavesReleasesTheIdentityAndAnswersOnce) {
  open();
  // Opening claims the document's identity. The claim must be gone when close answers, because a
  // host may open the same document again right then.
  EXPECT_EQ(TPOpenArchives().size(), 1u);
  valueOf(editor(1, "tool", penTool()));
  // There is no wait for the autosave: close follows the stroke directly and has to save it
  // itself.
  stroke();
  FlutterValue closed = valueOf(editor(1, "close"));
  EXPECT_EQ(closed["isOpen"], FlutterValue(false));
  EXPECT_TRUE(TPOpenArchives().empty());
  EXPECT_FALSE(view->document().closing);
  // The same document opens again at once, with its stroke.
  FlutterValue reopened = valueOf(editor(1, "open", openArguments(pdf)));
  EXPECT_EQ(reopened["isOpen"], FlutterValue(true));
  // The PDF bytes hold no stroke, so this one comes from what close stored.
  EXPECT_EQ(reopened["strokes"], FlutterValue(1));
  EXPECT_EQ(messageOf(editor(1, "open", openArguments(pdf))), "Close the current document before opening another");
}

TEST_F(EditorDocumentTest, CloseWithAZeroWidthViewportStillAnswers) {
  open();
  // The width drops to 0 after the document is loaded and claimed, so the close has to complete,
  // and give up the claim, with no width to lay pages out in.
  view->resize(0, 800);
  EXPECT_EQ(valueOf(editor(1, "close"))["isOpen"], FlutterValue(false));
  EXPECT_TRUE(TPOpenArchives().empty());
}

TEST_F(EditorDocumentTest, EveryCallIsAnsweredOnceWhenTheEditorGoesAwayWithTheWorkerHeld) {
  FlutterValue state = open(2);
  // Held before the calls are sent, so that work they need from the worker is unfinished when the
  // view goes.
  holdWorker();
  const std::string channel = editorChannelName(1);
  auto edit = send(channel, "insertPage",
                   mapOf({{"afterPage", 0}, {"expectedRevision", state["revision"]}, {"paper", paper()}}));
  auto close = send(channel, "close");
  auto suspended = send(channel, "accessSuspended", 1);
  spin(std::chrono::milliseconds(30));
  // Dropped before the worker is released, so the completions run for an editor that is already
  // gone.
  dropViews();
  released = true;
  for (const auto& pending : {edit, close, suspended}) await(pending);
  // Extra time for a duplicate reply to arrive before the counts are read.
  spin(std::chrono::milliseconds(100));
  EXPECT_EQ(edit->answers, 1);
  EXPECT_EQ(close->answers, 1);
  EXPECT_EQ(suspended->answers, 1);
  // The message is checked for the edit alone; for close and the suspension the rule is just one
  // reply.
  EXPECT_EQ(messageOf(*edit->reply), "Editor disposed");
  EXPECT_TRUE(TPOpenArchives().empty());
}

TEST_F(EditorDocumentTest, ControlTabInTheCanvasSwitchesWorkspacesOnlyWithAToken) {
  open();
  view->show();
  view->canvas().setFocus();
  // Counts the calls that the fixture recorded from the library to the host.
  auto switches = [&] {
    return std::ranges::count_if(calls_, [](const HostCall& c) { return c.call.method == "workspaceSwitch"; });
  };
  QTest::keyClick(&view->canvas(), Qt::Key_Tab, Qt::ControlModifier);
  // An absence cannot be awaited, so the loop gets 20 ms in which an unwanted call would show up.
  spin(std::chrono::milliseconds(20));
  EXPECT_EQ(switches(), 0);  // no token: the shortcut is off

  valueOf(editor(1, "workspaceKeyboardRouting", "token-7"));
  QTest::keyClick(&view->canvas(), Qt::Key_Tab, Qt::ControlModifier);
  ASSERT_TRUE(spinUntil([&] { return switches() == 1; }));
  auto sent = std::ranges::find_if(calls_, [](const HostCall& c) { return c.call.method == "workspaceSwitch"; });
  EXPECT_EQ(sent->call.arguments, FlutterValue("token-7"));
  EXPECT_EQ(sent->channel, editorChannelName(1));

  // Nothing clears the token here, so it is the suspension that turns the shortcut off.
  valueOf(editor(1, "accessSuspended", 1));
  QTest::keyClick(&view->canvas(), Qt::Key_Tab, Qt::ControlModifier);
  spin(std::chrono::milliseconds(20));
  EXPECT_EQ(switches(), 1);  // suspended: not consumed
}

TEST_F(EditorDocumentTest, AChangeBeyondTheLegacyBudgetIsRevertedWithItsReason) {
  open(1);
  drawing::Mark mark;
  mark.tool = drawing::Tool::pen;
  mark.points = {{0.2, 0.2}, {0.3, 0.3}};
  mark.bounds = {0.2, 0.2, 0.3, 0.3};
  std::vector<drawing::Mark> marks(2001, mark);
  // Gives the copies distinct ids, since 2001 values do not fit one byte: the first byte counts up
  // and wraps, the second holds the block of 256. Index 0 gives 1 and 0, index 256 gives 1 and 1,
  // and index 2000 gives 209 and 7.
  for (std::size_t i = 0; i < marks.size(); ++i)
    marks[i].id.bytes[0] = static_cast<std::uint8_t>(i + 1), marks[i].id.bytes[1] = static_cast<std::uint8_t>(i >> 8);
  view->canvas().replaceDrawings(marks);
  view->acceptCanvasChange();
  // Read without running the event loop: the refusal is published by the time acceptCanvasChange()
  // returns. The canvas goes back to the last accepted drawings, here none.
  FlutterValue state = published(editorChannelName(1)).back();
  EXPECT_EQ(state["error"], FlutterValue("Annotation stroke budget exceeded"));
  EXPECT_EQ(state["strokes"], FlutterValue(0));
  EXPECT_EQ(view->canvas().drawingCount(), 0u);
  // A host that only asks to save hears of it too, until a change is accepted.
  FlutterValue saved = valueOf(editor(1, "save"));
  EXPECT_EQ(saved["saveState"], FlutterValue("saved"));
  EXPECT_EQ(saved["error"], FlutterValue("Annotation stroke budget exceeded"));
  view->canvas().replaceDrawings({marks.front()});
  view->acceptCanvasChange();
  saved = valueOf(editor(1, "save"));
  EXPECT_EQ(saved["strokes"], FlutterValue(1));
  EXPECT_EQ(saved["error"], FlutterValue(""));
}

TEST_F(EditorDocumentTest, ATextCommitAnswersOnceWhateverItsOutcome) {
  open();
  FlutterReply accepted, refused, gone;
  // The completion is called directly with its outcome, so the test needs no open text field.
  textCommitCompletion(*view, FlutterResult([&](FlutterReply reply) { accepted = std::move(reply); }))(true);
  textCommitCompletion(*view, FlutterResult([&](FlutterReply reply) { refused = std::move(reply); }))(false);
  // Built while the editor lives but called after it has gone: it has to notice that and answer,
  // rather than use the view.
  auto late = textCommitCompletion(*view, FlutterResult([&](FlutterReply reply) { gone = std::move(reply); }));
  EXPECT_EQ(valueOf(accepted)["isOpen"], FlutterValue(true));
  EXPECT_EQ(view->document().saveState, "pending");  // the autosave is armed
  EXPECT_EQ(messageOf(refused), "Text commit rejected");
  dropViews();
  spin(std::chrono::milliseconds(20));
  late(true);
  EXPECT_EQ(messageOf(gone), "Editor disposed");
}

TEST_F(EditorDocumentTest, AReadOnlyPreviewRefusesWritesAndClaimsNothing) {
  // open() is not used here because it opens an ordinary document, which takes a claim; the
  // preview needs its own flag in the arguments.
  view = &createView(2);
  FlutterValue arguments = mapOf({{"bytes", FlutterValue::bytes(samplePdf(1))},
                                  {"memberId", "member-1"},
                                  {"documentId", "doc-2"},
                                  {"readOnlyPreview", 1}});
  FlutterValue state = valueOf(editor(2, "open", arguments));
  EXPECT_EQ(state["readOnlyPreview"], FlutterValue(true));
  EXPECT_EQ(state["canUndo"], FlutterValue(false));
  EXPECT_EQ(state["supportsAnnotationEditing"], FlutterValue(false));
  EXPECT_EQ(state["supportsRenderCacheBudget"], FlutterValue(true));
  EXPECT_TRUE(TPOpenArchives().empty());
  EXPECT_EQ(messageOf(editor(2, "tool", penTool())), "Revision preview is read-only");
  // The read-only refusal comes before the method lookup: an unknown name gets it too, and not the
  // not-implemented reply it would get with an ordinary document. close is exempt, so a preview
  // can still be ended.
  EXPECT_EQ(messageOf(editor(2, "noSuchMethod")), "Revision preview is read-only");
  EXPECT_EQ(valueOf(editor(2, "close"))["isOpen"], FlutterValue(false));
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
