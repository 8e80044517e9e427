// Page-list edits disturbed at each of their stages, drawing transactions, and the callbacks of publication.

#include "CatalogFixture.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::PageCatalog;
using drawing::PageId;

// Disturbs page edits between admission and publication, and checks that each ends in one answer
// with catalog and canvas in agreement. An edit is admitted on the test thread, run on the worker,
// and published when the event loop turns, so holding the worker or withholding the loop opens a
// gap at either stage. A changed document makes the prepared result stale, while a closed owner
// drops it. Further tests follow the callbacks of drawing transactions and the adopted step of
// state edits.
constexpr const char* kStale = "Document changed while preparing the page action. Try again.";
// Expected when the controller is invalidated or released, or when its canvas is gone: there is
// nothing left to publish to.
constexpr const char* kClosed = "Document owner was closed while preparing text";

// At the first stage the edit is admitted but has not run; at the second the worker is done and
// the result waits for the event loop.
enum class Stage : std::uint8_t { beforeWorker, beforePublication };

struct Disturbance {
  const char* name;
  std::function<void(OpenDocument&)> act;
  /// The completion's message; none when the edit is still published.
  std::optional<std::string> message;
  // True where a closed controller can still be asked: the dropped edit never clears its busy
  // state. A released controller cannot be asked, so its row keeps the default.
  bool stillBusy = false;
};

std::vector<Disturbance> disturbances() {
  return {
      {"stroke adopted",
       [](OpenDocument& doc) {
         doc.stroke(0);
         doc.controller->recordCanvasChange();
       },
       kStale},
      {"stroke not yet adopted", [](OpenDocument& doc) { doc.stroke(0); }, kStale},
      {"stroke in progress",
       [](OpenDocument& doc) {
         doc.canvas->setDrawingTool(drawing::Tool::pen);
         // Leaves the stroke open on purpose; the test ends it after its checks.
         doc.canvas->beginDrawingAt(doc.at(0, {0.3, 0.3}), 1, 0, std::nullopt);
       },
       kStale},
      {"document shown again",
       [](OpenDocument& doc) {
         // Shows the same background with the same sizes and marks. Showing it again is enough to
         // make the pending edit stale, though no content differs.
         const drawing::CatalogProjection projection = doc.controller->catalog()->project();
         doc.canvas->showDocument(doc.background, projection.sizes, projection.marks);
       },
       kStale},
      {"controller invalidated", [](OpenDocument& doc) { doc.controller->invalidate(); }, kClosed, true},
      {"controller released", [](OpenDocument& doc) { doc.controller.reset(); }, kClosed},
      {"canvas released", [](OpenDocument& doc) { doc.canvas.reset(); }, kClosed, true},
      {"page text refused while busy",
       [](OpenDocument& doc) {
         const PageCatalog& catalog = *doc.controller->catalog();
         // The refusal must not harm the edit under way, so this row expects a normal publication.
         EXPECT_ERROR(doc.canvas->richText().commitPageText()(std::nullopt, text::RichText(),
                                                              {{catalog.page(0).id, {20, 20, 200, 200}}}),
                      "Page text owner is unavailable or busy; retry after the current action");
       },
       std::nullopt},
      {"undo unavailable while busy",
       [](OpenDocument& doc) {
         // The stroke made before the edit would otherwise be undoable, so this shows that being
         // busy blocks Undo, and that calling it anyway does not spoil the pending edit.
         EXPECT_FALSE(doc.canvas->canUndoDrawing());
         doc.canvas->undoDrawing();
       },
       std::nullopt},
  };
}

class EditStagesTest : public CatalogTest {};

TEST_F(EditStagesTest, ADisturbanceAtEachStageGivesExactlyOneCompletionAndNoHalfInstalledState) {
  const Bytes pdf = samplePdf(2);
  for (const Stage stage : {Stage::beforeWorker, Stage::beforePublication}) {
    for (const Disturbance& disturbance : disturbances()) {
      SCOPED_TRACE(std::string(disturbance.name) + (stage == Stage::beforeWorker ? ", worker held" : ", published"));
      // Each combination gets its own document, because some disturbances destroy the canvas or
      // the controller.
      OpenDocument doc;
      doc.open(catalogOf(pdfPages(pdf)), pdf);
      // An earlier stroke gives Undo something to do.
      doc.stroke(1);
      doc.controller->recordCanvasChange();
      std::shared_ptr<PDFCatalogController> controller = doc.controller;
      const std::weak_ptr<PDFCatalogController> watched = controller;
      Completions completions;
      {
        // Stops the worker until the end of this block, so a disturbance inside it comes before
        // the edit has run.
        QueueHold hold(*doc.worker);
        controller->performEditWithCompletion(
            [](PageCatalog& held) { held.insertPaper(kPaperPage, ruledPaper(), std::nullopt); }, completions.block());
        if (stage == Stage::beforeWorker) disturbance.act(doc);
      }
      if (stage == Stage::beforePublication) {
        // Waits for the worker without running the event loop, so the result is ready but not yet
        // installed.
        drain(*doc.worker);
        disturbance.act(doc);
      }
      // When the owner lets go, the test's own reference goes too: only the edit's weak references remain.
      if (!doc.controller) controller.reset();
      // Taken after the reset above, so it is null in the released case and does not keep that
      // controller alive.
      const std::shared_ptr<PDFCatalogController> kept = controller;
      // Waits for the completion and not for an idle controller, since some rows leave the
      // controller busy or gone.
      ASSERT_TRUE(runUntil([&] { return !completions.calls.empty(); }));
      // Nothing further arrives.
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      ASSERT_EQ(completions.calls.size(), 1u);
      EXPECT_EQ(completions.calls.front(), disturbance.message);
      if (!kept) {
        // The pending edit must not have kept the controller alive.
        EXPECT_TRUE(watched.expired());
        continue;
      }
      EXPECT_EQ(kept->busy(), disturbance.stillBusy);
      // Two sample pages, plus the inserted one only if the edit was published; any message means
      // that the list stayed at 2.
      EXPECT_EQ(kept->catalog()->pageCount(), disturbance.message ? 2u : 3u);
      if (doc.canvas && !disturbance.stillBusy) {
        EXPECT_EQ(static_cast<std::size_t>(doc.canvas->pageCount()), kept->catalog()->pageCount());
        EXPECT_FALSE(kept->adopting());
      }
      if (doc.canvas && doc.canvas->hasActiveDrawing()) doc.canvas->endDrawing();
    }
  }
}

TEST_F(EditStagesTest, ADrawingTransactionCommitsAsTheCanvasTakesTheMarksAndMayNotChangeBackgrounds) {
  const Bytes pdf = samplePdf(2);
  OpenDocument doc;
  doc.open(catalogOf(pdfPages(pdf)), pdf);
  const PageId first = doc.controller->catalog()->page(0).id;
  std::vector<std::string> order;
  Completions completions;
  const auto document = doc.canvas->document();
  const std::uint64_t epoch = doc.controller->stateEpoch();
  doc.controller->performDrawingEdit(
      [first](PageCatalog& held) {
        drawing::Mark mark;
        mark.tool = drawing::Tool::pen;
        mark.id = drawing::newMarkId();
        mark.points = {{0.1, 0.1}, {0.3, 0.2}, {0.5, 0.4}};
        held.replaceMarks(first, {mark});
      },
      [&] { order.push_back("admission"); },
      [&] {
        // Recorded in order with the other callbacks: admission may still refuse, the commit step
        // runs once the state is in place, and the completion comes last.
        order.push_back("committed");
        // The state is installed before the transaction's own step runs.
        EXPECT_EQ(doc.controller->catalog()->page(0).marks.size(), 1u);
      },
      [&](const std::optional<std::string>& message) {
        order.push_back("finished");
        completions.calls.push_back(message);
      });
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(order, (std::vector<std::string>{"admission", "committed", "finished"}));
  EXPECT_EQ(completions.calls.back(), std::nullopt);
  EXPECT_EQ(doc.canvas->drawingSnapshot().size(), 1u);
  // Only marks changed, so the canvas must keep the same document object.
  EXPECT_EQ(doc.canvas->document(), document);
  EXPECT_EQ(doc.controller->stateEpoch(), epoch + 1);
  EXPECT_EQ(doc.controller->recordedRevision(), doc.canvas->drawingRevision());
  // The canvas's drawings now come from the catalog: nothing to adopt.
  doc.controller->recordCanvasChange();
  // Still one step: the marks that publication put on the canvas must not come back as a canvas
  // change.
  EXPECT_EQ(doc.controller->stateEpoch(), epoch + 1);

  int committed = 0;
  const auto count = [&] { ++committed; };
  // Erasing a page would need another background, so the transaction is refused: its commit step
  // does not run and both pages stay.
  doc.controller->performDrawingEdit([first](PageCatalog& held) { held.erase({first}); }, [] {}, count,
                                     completions.block());
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(completions.calls.back(), "Drawing transaction cannot change page backgrounds");
  EXPECT_EQ(committed, 0);
  EXPECT_EQ(doc.controller->catalog()->pageCount(), 2u);

  // A transaction that changes nothing still commits its step, and answers success.
  doc.controller->performDrawingEdit([](PageCatalog&) {}, [] {}, count, completions.block());
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(committed, 1);
  EXPECT_EQ(completions.calls.back(), std::nullopt);

  // An admission that throws refuses the result.
  doc.controller->performDrawingEdit([first](PageCatalog& held) { held.replaceMarks(first, {}); },
                                     [] { throw Error("Reviewed note authorization changed"); }, count,
                                     completions.block());
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(completions.calls.back(), "Reviewed note authorization changed");
  // The edit would have emptied this page. The mark is still there because the admission threw
  // before the result was installed.
  EXPECT_EQ(doc.controller->catalog()->page(0).marks.size(), 1u);
  EXPECT_EQ(committed, 1);
}

TEST_F(EditStagesTest, AdoptedRunsOnlyWhenNothingMovedAfterInstallation) {
  const Bytes pdf = samplePdf(2);
  OpenDocument doc;
  doc.open(catalogOf(pdfPages(pdf)), pdf);
  // Flips the bookmark, so that each run is a real change whatever the earlier runs left behind.
  const auto bookmark = [](EditorState& state) {
    state.edit([](PageCatalog& held) { held.setBookmark(held.page(0).id, !held.page(0).bookmarked); });
  };
  int adopted = 0;
  doc.controller->performStateEdit(bookmark, {}, [&] { ++adopted; });
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(adopted, 1);

  // The completion starts the next edit: the first one's adopted step no longer applies.
  Completions next;
  doc.controller->performStateEdit(
      bookmark, {}, [&] { ++adopted; }, nullptr,
      [&](const std::optional<std::string>&) {
        // Starts inside the first edit's completion, so the state is already moving when the first
        // adopted step would be due, and that step is skipped.
        doc.controller->performStateEdit(bookmark, {}, {}, nullptr, next.block());
      });
  // Waits for the second edit's own answer, which shows that the chained edit was admitted and
  // finished.
  ASSERT_TRUE(runUntil([&] { return !next.calls.empty(); }));
  EXPECT_EQ(adopted, 1);
  EXPECT_EQ(next.calls.front(), std::nullopt);

  // An edit that changes nothing is not adopted either.
  doc.controller->performStateEdit([](EditorState&) {}, {}, [&] { ++adopted; });
  ASSERT_TRUE(doc.settle());
  // The count stays at 1: without a change there is no new state to adopt, even though the edit
  // ends without trouble.
  EXPECT_EQ(adopted, 1);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
