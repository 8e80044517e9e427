// The editor's opening and saving driven as the host drives it: encoded calls on the editor channel, real files,
// the real keyring, and the editor's own worker queue held where a test needs a stage to last.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <memory>

#include "core/store/AnnotationObject.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/open/EditorDataDirectory.h"
#include "platform/plugin/editor/save/EditorCheckpoints.h"
#include "platform/plugin/editor/save/SavesInFlight.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/OpenArchives.h"
#include "platform/system/channel/StandardCodec.h"
#include "tests/core/archive/SessionFixtures.h"
#include "tests/platform/plugin/editor/EditorWorkerFixture.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {
namespace {

using testing::PendingReply;
using testing::QueueHold;
namespace codec = standard_codec;

class EditorSaving : public ::testing::Test {
 protected:
  EditorSaving() {
    application_ = std::make_unique<QApplication>(argc_, argv_);
    adoptEditorDataDirectory(directory_.path().string());
  }
  ~EditorSaving() override {
    editors_.clear();
    // A released editor gives its document up once its worker has saved and retired it: the next test may open the
    // same one.
    waitFor([] { return TPOpenArchives().empty(); });
    settle();
    messenger_->close();
    // Objects released with deleteLater (stopped timers among them) go before their application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    application_.reset();
  }

  std::shared_ptr<TPDesktopEditor> makeEditor() {
    auto editor = TPDesktopEditor::create(static_cast<std::int64_t>(editors_.size() + 1), messenger_);
    editors_.push_back(editor);
    return editor;
  }

  PendingReply send(const TPDesktopEditor& editor, const std::string& method, FlutterValue arguments = {}) {
    return testing::deliverCall(*messenger_, editorChannelName(editor.identifier()), method, std::move(arguments));
  }

  FlutterReply await(const PendingReply& pending) { return testing::awaitReply(pending); }

  FlutterReply call(const TPDesktopEditor& editor, const std::string& method, FlutterValue arguments = {}) {
    return await(send(editor, method, std::move(arguments)));
  }

  /// Runs the event loop until `done` holds (or a guard passes: then the test fails).
  template <class Done>
  void waitFor(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "condition never held";
        return;
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

  void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  static std::string errorOf(const FlutterReply& reply) {
    const auto* error = std::get_if<FlutterError>(&reply);
    return error ? error->message : "no error";
  }
  static FlutterValue valueOf(const FlutterReply& reply) {
    const auto* value = std::get_if<FlutterValue>(&reply);
    EXPECT_TRUE(value != nullptr) << (std::holds_alternative<FlutterError>(reply) ? errorOf(reply) : "");
    return value ? *value : FlutterValue();
  }

  /// An annotation archive of the test PDF with one pen stroke on its first page.
  Bytes strokeArchive() const {
    std::string hash = TPHash(ByteSpan(pdf_));
    std::vector<PageSize> sizes{{200, 100}, {300, 150}};
    drawing::Session session;
    session.source = hash;
    session.pageSizes = sizes;
    session.marks = {drawing::testing::pen(0)};
    drawing::AnnotationSnapshot snapshot{drawing::PageCatalog::fromSession(session, {128, 67108864}), std::nullopt, {}};
    std::vector<std::uint8_t> bytes = drawing::encodeAnnotationSnapshot(snapshot, hash, sizes, true);
    return Bytes(bytes.begin(), bytes.end());
  }

  FlutterValue::Map openArguments(FlutterValue::Map extra = {}) const {
    FlutterValue::Map map{{"bytes", FlutterValue::bytes(pdf_)}, {"memberId", "member-a"}, {"documentId", "doc-a"}};
    for (auto& entry : extra) map.push_back(entry);
    return map;
  }

  FlutterValue preparationArguments() const {
    return mapOf({{"bytes", FlutterValue::bytes(pdf_)},
                  {"memberId", "member-a"},
                  {"documentId", "doc-a"},
                  {"scope", annotationScopeValue(scope())}});
  }
  drawing::AnnotationNamespace scope() const {
    return {std::string(64, '1'), TPHash(ByteSpan(pdf_)), std::string(64, '2')};
  }

  /// Prepares the object store and opens the document from it.
  FlutterValue openFromObjects(const TPDesktopEditor& editor, FlutterValue::Map extra = {}) {
    FlutterValue prepared = valueOf(call(editor, "prepareAnnotationObjects", preparationArguments()));
    FlutterValue named = mapOf({{"token", prepared["token"]}, {"scope", prepared["scope"]}});
    extra.emplace_back("annotationObjects", named);
    return valueOf(call(editor, "open", FlutterValue(openArguments(std::move(extra)))));
  }

  // One application a test, as in the suite's other fixtures: a second one alive at once would take over Qt's
  // globals from the first.
  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
  testing::TempDirectory directory_;
  Bytes pdf_ = tolvo_pdf::testing::simpleDocument({{200, 100}, {300, 150}});
  /// Sees every "state" the editors publish, as it is sent.
  std::function<void(const FlutterValue& state)> published_;
  std::shared_ptr<EngineMessenger> messenger_ =
      EngineMessenger::create([this](const std::string&, ByteSpan message, EngineMessenger::ReplyToken) {
        FlutterMethodCall call = codec::decodeMethodCall(message);
        if (call.method == "state" && published_) published_(call.arguments);
      });
  std::vector<std::shared_ptr<TPDesktopEditor>> editors_;
};

TEST_F(EditorSaving, AHostsArchiveIsWrittenBackAndFoundAgainByTheNextEditor) {
  auto first = makeEditor();
  FlutterValue state = valueOf(
      call(*first, "open", FlutterValue(openArguments({{"initialSnapshot", FlutterValue::bytes(strokeArchive())}}))));
  EXPECT_EQ(state["isOpen"], FlutterValue(true));
  EXPECT_EQ(state["restoredFrom"], FlutterValue("remote"));
  EXPECT_EQ(state["strokes"].integerValue(), 1);
  // Annotations adopted from elsewhere are saved without being asked.
  waitFor(
      [&] { return first->state()["saveState"] == FlutterValue("saved") && !first->checkpoints().admission.dirty(); });

  // The same document in a second editor of the process is refused while the first holds it.
  auto second = makeEditor();
  EXPECT_EQ(errorOf(call(*second, "open", FlutterValue(openArguments()))), "Document already open in another editor");
  EXPECT_EQ(second->state()["isOpen"], FlutterValue(false));
  // The refusal is answered while the failed opening still closes; another "open" is refused until its session
  // has been retired on the worker.
  waitFor([&] { return !second->document().closing; });
  // A read-only preview claims nothing, so it opens beside the writer; it reads no local recovery.
  FlutterValue preview = valueOf(call(*second, "open", FlutterValue(openArguments({{"readOnlyPreview", 1}}))));
  EXPECT_EQ(preview["readOnlyPreview"], FlutterValue(true));
  EXPECT_EQ(preview["restoredFrom"], FlutterValue("new"));
  EXPECT_EQ(errorOf(call(*second, "save")), "Revision preview is read-only");

  EXPECT_TRUE(std::holds_alternative<FlutterValue>(call(*first, "close")));
  auto third = makeEditor();
  FlutterValue reopened = valueOf(call(*third, "open", FlutterValue(openArguments())));
  EXPECT_EQ(reopened["restoredFrom"], FlutterValue("local"));
  EXPECT_EQ(reopened["strokes"].integerValue(), 1);
}

// An editor that goes with changes its autosave has yet to save writes them on its way out, behind the work its
// worker still has, and keeps the document claimed until they are on disk. The engine's end can wait for that
// write, and stops waiting at its bound when the write is held up (a hung disk, a keyring that never answers).
TEST_F(EditorSaving, ChangesNotYetSavedWhenTheEditorGoesAreWrittenBeforeTheDocumentIsFree) {
  auto first = makeEditor();
  valueOf(
      call(*first, "open", FlutterValue(openArguments({{"initialSnapshot", FlutterValue::bytes(strokeArchive())}}))));
  ASSERT_TRUE(first->checkpoints().admission.dirty());
  ASSERT_EQ(first->state()["saveState"], FlutterValue("pending"));
  QueueHold hold(*first->worker());
  first.reset();
  editors_.clear();
  EXPECT_EQ(finishSaves(std::chrono::milliseconds(50)), 1u);
  EXPECT_EQ(TPOpenArchives().size(), 1u);
  hold.release();
  EXPECT_EQ(finishSaves(std::chrono::seconds(20)), 0u);
  waitFor([] { return TPOpenArchives().empty(); });

  auto second = makeEditor();
  FlutterValue reopened = valueOf(call(*second, "open", FlutterValue(openArguments())));
  EXPECT_EQ(reopened["restoredFrom"], FlutterValue("local"));
  EXPECT_EQ(reopened["strokes"].integerValue(), 1);
}

TEST_F(EditorSaving, AnAutosaveThatFellDueWhileTheControllerWasBusyIsArmedAgain) {
  auto editor = makeEditor();
  // Annotations from the host's archive are dirty at once, and their autosave is armed.
  valueOf(
      call(*editor, "open", FlutterValue(openArguments({{"initialSnapshot", FlutterValue::bytes(strokeArchive())}}))));
  ASSERT_TRUE(editor->checkpoints().admission.dirty());
  std::uint64_t revision = editor->document().owner->catalog()->revision();
  PendingReply edit;
  {
    QueueHold hold(*editor->worker());
    // An edit that changes nothing keeps the controller busy while the autosave falls due.
    edit = send(*editor, "setBookmark", mapOf({{"page", 1}, {"enabled", 0}}));
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    waitFor([&] { return std::chrono::steady_clock::now() > due; });
    EXPECT_TRUE(editor->checkpoints().admission.dirty());
    hold.release();
  }
  EXPECT_TRUE(std::holds_alternative<FlutterValue>(await(edit)));
  EXPECT_EQ(editor->document().owner->catalog()->revision(), revision);  // no change to schedule a save by itself
  waitFor([&] { return !editor->checkpoints().admission.dirty(); });
  EXPECT_EQ(editor->state()["saveState"], FlutterValue("saved"));
}

// The reply of a page-list edit shows that edit as waiting to be saved: a host that takes "saved" at its word may
// quit on it.
TEST_F(EditorSaving, APageEditIsRepliedAsPendingUntilItsCheckpointRuns) {
  auto editor = makeEditor();
  valueOf(call(*editor, "open", FlutterValue(openArguments())));
  const FlutterValue paper = mapOf({{"kind", 1},
                                    {"spacing", 24},
                                    {"margin", 20},
                                    {"lineWidth", 0.5},
                                    {"background", FlutterValue(FlutterValue::List{1, 1, 1})},
                                    {"line", FlutterValue(FlutterValue::List{0.6, 0.7, 0.9})}});
  const std::pair<const char*, std::function<FlutterValue(const FlutterValue&)>> edits[] = {
      {"setBookmark",
       [](const FlutterValue&) {
         return mapOf({{"page", 1}, {"enabled", 1}});
       }},
      {"insertPage",
       [&](const FlutterValue& state) {
         return mapOf({{"afterPage", 1}, {"expectedRevision", state["revision"]}, {"paper", paper}});
       }},
      {"removePage", [](const FlutterValue& state) {
         return mapOf({{"expectedEpoch", state["pageRemovalEpoch"]},
                       {"page", state["removablePages"].list().at(0)},
                       {"expectedRevision", state["revision"]}});
       }}};
  for (const auto& [method, arguments] : edits) {
    FlutterValue saved = valueOf(call(*editor, "save"));
    ASSERT_EQ(saved["saveState"], FlutterValue("saved")) << method;
    FlutterValue edited = valueOf(call(*editor, method, arguments(saved)));
    EXPECT_EQ(edited["saveState"], FlutterValue("pending")) << method;
    EXPECT_TRUE(editor->checkpoints().admission.dirty()) << method;
  }
  waitFor([&] { return !editor->checkpoints().admission.dirty(); });
  EXPECT_EQ(editor->state()["saveState"], FlutterValue("saved"));
}

TEST_F(EditorSaving, ObjectCheckpointsAreFoundAgainThroughANewPreparation) {
  auto editor = makeEditor();
  FlutterValue state = openFromObjects(*editor, {{"initialSnapshot", FlutterValue::bytes(strokeArchive())}});
  EXPECT_EQ(state["strokes"].integerValue(), 1);
  FlutterValue checkpoint = valueOf(call(*editor, "checkpoint"));
  EXPECT_TRUE(checkpoint["bytes"].isTypedData());
  EXPECT_TRUE(checkpoint["revision"].isInteger());
  EXPECT_EQ(valueOf(call(*editor, "save"))["saveState"], FlutterValue("saved"));
  EXPECT_TRUE(std::holds_alternative<FlutterValue>(call(*editor, "close")));

  FlutterValue again = openFromObjects(*editor);
  EXPECT_EQ(again["strokes"].integerValue(), 1);
  EXPECT_EQ(again["restoredFrom"], FlutterValue("local"));
}

TEST_F(EditorSaving, TheWatermarkCoversTheOpeningPreviewByTheRuleOfTheOpenDocument) {
  auto editor = makeEditor();
  openFromObjects(*editor, {{"initialSnapshot", FlutterValue::bytes(strokeArchive())}});
  valueOf(call(*editor, "checkpoint"));
  EXPECT_TRUE(std::holds_alternative<FlutterValue>(call(*editor, "close")));

  for (bool captureAllowed : {false, true}) {
    SCOPED_TRACE(captureAllowed ? "capture allowed" : "capture blocked");
    int previews = 0;
    published_ = [&](const FlutterValue& state) {
      if (!(state["openingPageReady"] == FlutterValue(true))) return;
      ++previews;
      TPDesktopOpeningPreview* preview = editor->openingPagePreview();
      ASSERT_NE(preview, nullptr);
      EXPECT_TRUE(preview->isVisible() || !editor->isVisible());
      EXPECT_EQ(editor->watermark().isVisibleTo(editor.get()), !captureAllowed);
      EXPECT_EQ(editor->watermark().label(), "Reviewer");
      // Stacked under the watermark: later children are drawn over earlier ones.
      const QObjectList& children = editor->children();
      EXPECT_LT(children.indexOf(preview), children.indexOf(&editor->watermark()));
    };
    FlutterValue state = openFromObjects(
        *editor,
        {{"progressiveOpening", 1}, {"watermarkLabel", "Reviewer"}, {"screenCaptureAllowed", captureAllowed ? 1 : 0}});
    published_ = nullptr;
    EXPECT_GE(previews, 1);  // the preview was shown before the document
    EXPECT_EQ(state["strokes"].integerValue(), 1);
    EXPECT_EQ(state["openingPageReady"], FlutterValue(false));
    EXPECT_EQ(editor->openingPagePreview(), nullptr);
    EXPECT_EQ(editor->watermark().isVisibleTo(editor.get()), !captureAllowed);
    EXPECT_TRUE(std::holds_alternative<FlutterValue>(call(*editor, "close")));
  }
}

TEST_F(EditorSaving, TwoDataHomesExchangeObjectsAndReconcileThroughTheChannelAlone) {
  testing::TempDirectory homeB;
  auto a = makeEditor();
  openFromObjects(*a, {{"initialSnapshot", FlutterValue::bytes(strokeArchive())}});
  valueOf(call(*a, "checkpoint"));
  EXPECT_TRUE(std::holds_alternative<FlutterValue>(call(*a, "close")));
  FlutterValue preparedA = valueOf(call(*a, "prepareAnnotationObjects", preparationArguments()));
  FlutterValue root = preparedA["root"];
  ASSERT_TRUE(root.isMap());

  // The second home starts empty and learns the first one's objects only through the storage calls.
  adoptEditorDataDirectory(homeB.path().string());
  auto b = makeEditor();
  FlutterValue preparedB = valueOf(call(*b, "prepareAnnotationObjects", preparationArguments()));
  EXPECT_TRUE(preparedB["root"].isNull() || preparedB["root"].isAbsent());
  auto on = [&](const FlutterValue& prepared, FlutterValue::Map extra) {
    extra.emplace_back("token", prepared["token"]);
    extra.emplace_back("scope", prepared["scope"]);
    return FlutterValue(std::move(extra));
  };
  std::vector<FlutterValue> visited;
  std::function<void(const FlutterValue&)> copy = [&](const FlutterValue& reference) {
    if (std::find(visited.begin(), visited.end(), reference) != visited.end()) return;
    visited.push_back(reference);
    FlutterValue bytes = valueOf(call(*a, "readAnnotationObject", on(preparedA, {{"reference", reference}})));
    drawing::AnnotationObject object =
        drawing::decodeAnnotationObject(ByteSpan(bytes.data()), annotationReference(reference), scope());
    for (const drawing::AnnotationObjectRef& child : object.children) copy(annotationReferenceValue(child));
    EXPECT_FALSE(valueOf(call(*b, "containsAnnotationObject", on(preparedB, {{"reference", reference}}))).boolValue());
    valueOf(call(*b, "importAnnotationObject", on(preparedB, {{"reference", reference}, {"bytes", bytes}})));
  };
  copy(root);
  EXPECT_GT(visited.size(), 1u);
  valueOf(call(*b, "pinAnnotationCandidate", on(preparedB, {{"reference", root}})));
  valueOf(call(*b, "validateAnnotationCandidate", on(preparedB, {{"reference", root}})));
  FlutterValue merged = valueOf(call(*b, "reconcileAnnotationCandidates", on(preparedB, {{"remote", root}})));
  ASSERT_TRUE(merged.isMap());

  FlutterValue opened =
      valueOf(call(*b, "open",
                   FlutterValue(openArguments(
                       {{"annotationObjects", mapOf({{"token", preparedB["token"]}, {"scope", preparedB["scope"]}})},
                        {"initialObjectRoot", merged}}))));
  EXPECT_EQ(opened["strokes"].integerValue(), 1);
  EXPECT_EQ(opened["restoredFrom"], FlutterValue("remote"));
  adoptEditorDataDirectory(directory_.path().string());
}

TEST_F(EditorSaving, CheckpointRequestsWaitOneDeepAndAFailedFinalSaveKeepsTheDocumentOpen) {
  auto editor = makeEditor();
  valueOf(call(*editor, "open", FlutterValue(openArguments())));
  PendingReply running;
  PendingReply waiting;
  {
    QueueHold hold(*editor->worker());
    running = send(*editor, "checkpoint");
    waiting = send(*editor, "checkpoint");
    EXPECT_EQ(errorOf(call(*editor, "checkpoint")), "Checkpoint is busy");
    // "close" saves first; its save cannot start, so the document stays open and editable.
    EXPECT_EQ(errorOf(call(*editor, "close")), "Checkpoint is busy");
    EXPECT_EQ(editor->state()["isOpen"], FlutterValue(true));
    EXPECT_FALSE(editor->document().closing);
    hold.release();
    EXPECT_TRUE(valueOf(await(running))["bytes"].isTypedData());
    EXPECT_TRUE(valueOf(await(waiting))["bytes"].isTypedData());
  }
  // A close while a flight runs waits for it, saves, and then closes. The flight's snapshot is not handed out
  // to a document that is closing, although it was written.
  {
    QueueHold hold(*editor->worker());
    running = send(*editor, "checkpoint");
    PendingReply closed = send(*editor, "close");
    settle();
    hold.release();
    EXPECT_EQ(errorOf(await(running)), "Checkpoint access changed; saved edits were preserved");
    EXPECT_EQ(valueOf(await(closed))["isOpen"], FlutterValue(false));
  }
}

TEST_F(EditorSaving, StorageMethodsAnswerBusyAndStaleOncePerCall) {
  auto editor = makeEditor();
  FlutterValue state = valueOf(call(*editor, "open", FlutterValue(openArguments())));
  std::string hash = TPHash(ByteSpan(pdf_));
  auto generation = static_cast<std::int64_t>(editor->document().generation);
  FlutterValue links = mapOf({{"scope", FlutterValue::List{"member-a", "doc-a", hash}},
                              {"sessionEpoch", generation},
                              {"scopeKey", "[\"member-a\",\"doc-a\",\"" + hash + "\"]"}});
  FlutterValue review = mapOf({{"scope", FlutterValue::List{"member-a", "doc-a", "part"}},
                               {"sessionEpoch", generation},
                               {"scopeKey", "[1,\"member-a\",\"doc-a\",\"part\"]"}});
  FlutterReply unread = call(*editor, "readWorkspaceLinks", links);
  EXPECT_FALSE(valueOf(unread).isPresent()) << errorOf(unread);  // null, as the host reads it
  EXPECT_EQ(valueOf(call(*editor, "readSyncJournal")),
            mapOf({{"bytes", FlutterValue::null()}, {"digest", FlutterValue::null()}}));
  {
    QueueHold hold(*editor->worker());
    PendingReply first = send(*editor, "readWorkspaceLinks", links);
    EXPECT_EQ(errorOf(call(*editor, "readReviewProgress", review)), "Review storage is busy");
    PendingReply journal = send(*editor, "writeSyncJournal", mapOf({{"bytes", FlutterValue::bytes(Bytes{1, 2, 3})}}));
    EXPECT_EQ(errorOf(call(*editor, "readSyncJournal")), "Sync journal is busy");
    PendingReply closed = send(*editor, "close");
    settle();
    hold.release();
    EXPECT_EQ(errorOf(await(first)), "Workspace session changed");
    // The write reached the disk although its answer is that access changed.
    EXPECT_EQ(errorOf(await(journal)), "Sync journal access changed");
    await(closed);
  }
  EXPECT_FALSE(editor->jobs().reviewStorageBusy);
  EXPECT_FALSE(editor->checkpoints().journalBusy);
  valueOf(call(*editor, "open", FlutterValue(openArguments())));
  EXPECT_TRUE(valueOf(call(*editor, "readSyncJournal"))["bytes"].isTypedData());
}

TEST_F(EditorSaving, AnOpeningCancelledByACloseNeverReachesTheCanvas) {
  auto editor = makeEditor();
  PendingReply opening;
  PendingReply closed;
  {
    QueueHold hold(*editor->worker());
    opening =
        send(*editor, "open", FlutterValue(openArguments({{"initialSnapshot", FlutterValue::bytes(strokeArchive())}})));
    settle();
    EXPECT_EQ(errorOf(call(*editor, "open", FlutterValue(openArguments()))),
              "Close the current document before opening another");
    closed = send(*editor, "close");
    settle();
    hold.release();
  }
  EXPECT_EQ(errorOf(await(opening)), "Opening cancelled");
  await(closed);
  EXPECT_EQ(editor->state()["strokes"].integerValue(), 0);
  // The identity it never claimed is free: the document opens at once.
  EXPECT_EQ(valueOf(call(*editor, "open", FlutterValue(openArguments())))["isOpen"], FlutterValue(true));
}

TEST_F(EditorSaving, ADisposedEditorAnswersItsJobsInFlight) {
  auto editor = makeEditor();
  valueOf(call(*editor, "open", FlutterValue(openArguments())));
  PendingReply journal;
  PendingReply checkpoint;
  {
    QueueHold hold(*editor->worker());
    journal = send(*editor, "readSyncJournal");
    checkpoint = send(*editor, "checkpoint");
    settle();
    editors_.clear();
    editor.reset();
    settle();
    hold.release();
  }
  EXPECT_EQ(errorOf(await(journal)), "Editor disposed");
  EXPECT_EQ(errorOf(await(checkpoint)), "Editor disposed");
}

}  // namespace
}  // namespace tolvo_pdf::macos
