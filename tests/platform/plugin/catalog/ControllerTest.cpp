// Construction, adoption of canvas drawings, admission and publication of page-list edits.

#include "CatalogFixture.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::PageCatalog;
using drawing::PageId;

// Drives one controller over a fresh three-page document in each fixture test, and checks what
// reaches the catalog, the canvas and the owner. Drawings go from canvas to catalog when
// recordCanvasChange() adopts them. Page edits go the other way: a call admits the edit, the
// worker runs it, and publication installs the result on controller and canvas, so the tests call
// settle() before they look at an outcome. Epoch, revision and change counts tell a real change
// from a call that found nothing to do.
class ControllerTest : public CatalogTest {
 protected:
  void SetUp() override {
    pdf = samplePdf(3);
    doc.open(catalogOf(pdfPages(pdf)), pdf);
  }
  // Reads the installed catalog anew on each call. An edit installs another catalog, so a
  // reference taken before settle() must not be used after it; a test that needs the earlier state
  // holds the shared pointer instead.
  const PageCatalog& catalog() const { return *doc.controller->catalog(); }
  PageId pageId(std::size_t index) const { return catalog().page(index).id; }

  Bytes pdf;
  OpenDocument doc;
};

TEST_F(ControllerTest, AStrokeIsAdoptedAsOneUndoableCatalogChangeAndTheCanvasForgetsItsOwnHistory) {
  // Later checks compare with this starting value, so they prove one step and do not depend on
  // where the count begins.
  const std::uint64_t epoch = doc.controller->stateEpoch();
  EXPECT_TRUE(doc.canvas->usesExternalHistory());
  doc.stroke(1);
  ASSERT_EQ(doc.canvas->drawingSnapshot().size(), 1u);
  doc.controller->recordCanvasChange();
  EXPECT_EQ(catalog().page(1).marks.size(), 1u);
  EXPECT_EQ(catalog().undoCount(), 1u);
  EXPECT_EQ(doc.controller->stateEpoch(), epoch + 1);
  // Equal revisions say that the catalog has taken what the canvas shows, which is why the
  // repeated call below finds nothing to adopt.
  EXPECT_EQ(doc.controller->recordedRevision(), doc.canvas->drawingRevision());
  // The canvas's own store must hold no undo step after adoption, or the same stroke could be
  // undone in two histories.
  EXPECT_FALSE(doc.canvas->drawing().store().undoCount());
  EXPECT_EQ(doc.changes, 1);
  // Nothing new: no second change.
  doc.controller->recordCanvasChange();
  EXPECT_EQ(doc.changes, 1);
  EXPECT_EQ(catalog().undoCount(), 1u);

  // The canvas's Undo reaches the catalog's history, as an edit.
  doc.canvas->undoDrawing();
  // Undo only starts here: the controller is busy at once, but the stroke leaves catalog and
  // canvas only when the edit is published.
  EXPECT_TRUE(doc.controller->busy());
  ASSERT_TRUE(doc.settle());
  EXPECT_TRUE(catalog().page(1).marks.empty());
  EXPECT_TRUE(doc.canvas->drawingSnapshot().empty());
  EXPECT_TRUE(doc.canvas->canRedoDrawing());
  doc.canvas->redoDrawing();
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(doc.canvas->drawingSnapshot().size(), 1u);
  // Redo must bring the stroke back on the page where it was drawn, not merely bring back one
  // stroke.
  EXPECT_EQ(doc.canvas->drawingSnapshot().front().page, 1);
}

// Captures the page id by value, because the edit runs on the worker after the caller has
// returned.
PageEdit insertPaperBefore(std::optional<PageId> before) {
  return [before](PageCatalog& catalog) { catalog.insertPaper(kPaperPage, ruledPaper(), before); };
}

TEST_F(ControllerTest, ConstructionNeedsAnIdleCanvasAndKeepsAPresentationOfTheSamePageObjects) {
  // Has the same content as the catalog that the fixture opened, but is made of other page
  // objects.
  const PageCatalog source = catalogOf(pdfPages(pdf));
  EXPECT_ERROR(PDFCatalogController::create(nullptr, source, nullptr, "", doc.worker),
               "Catalog controller requires an idle canvas and queue");
  EXPECT_ERROR(PDFCatalogController::create(doc.canvas.get(), source, nullptr, "", nullptr),
               "Catalog controller requires an idle canvas and queue");

  // A second canvas in the middle of a stroke keeps its own history and gets no hooks.
  OpenDocument other;
  other.open(source, pdf);
  // Frees the canvas from its first controller, so the unfinished stroke is the one reason left
  // for the refusal below.
  other.controller->invalidate();
  other.canvas->setDrawingTool(drawing::Tool::pen);
  other.canvas->beginDrawingAt(other.at(0, {0.2, 0.2}), 1, 0, std::nullopt);
  EXPECT_ERROR(PDFCatalogController::create(other.canvas.get(), source, nullptr, "", other.worker),
               "Catalog controller requires an idle canvas and queue");
  // A refused construction must leave the canvas as it was: no external history and no page text
  // hook.
  EXPECT_FALSE(other.canvas->usesExternalHistory());
  EXPECT_FALSE(other.canvas->richText().commitPageText());
  other.canvas->endDrawing();

  // The presentation of exactly the catalog's page objects is kept; equal content is not enough.
  const auto shown = doc.canvas->pageTextPresentation();
  ASSERT_TRUE(shown);
  doc.controller->invalidate();
  // Passes the controller's own catalog, whose page objects are the ones the presentation was made
  // from, so the canvas keeps the same presentation pointer.
  auto again = PDFCatalogController::create(doc.canvas.get(), *doc.controller->catalog(), nullptr, "", doc.worker);
  EXPECT_EQ(doc.canvas->pageTextPresentation(), shown);
  again->invalidate();
  // Builds new page objects from the same bytes. The pages look equal, yet the presentation is
  // replaced, since object identity decides.
  auto copied = PDFCatalogController::create(doc.canvas.get(), catalogOf(pdfPages(pdf)), nullptr, "", doc.worker);
  EXPECT_NE(doc.canvas->pageTextPresentation(), shown);
  // A new controller starts level with the canvas, so drawings already shown are not taken for a
  // fresh change.
  EXPECT_EQ(copied->recordedRevision(), doc.canvas->drawingRevision());

  // A presentation of another page count is refused by the canvas, and nothing is installed.
  copied->invalidate();
  std::vector<drawing::CatalogPage> fewer = pdfPages(pdf);
  // Leaves two catalog pages against the three that the canvas shows.
  fewer.pop_back();
  EXPECT_ERROR(PDFCatalogController::create(doc.canvas.get(), catalogOf(fewer), nullptr, "", doc.worker),
               "Text catalog page count differs from canvas");
  EXPECT_FALSE(doc.canvas->usesExternalHistory());
}

TEST_F(ControllerTest, InvalidationRemovesTheHooksIsRepeatableAndLeavesTheStateReadable) {
  doc.stroke(0);
  doc.controller->recordCanvasChange();
  doc.controller->invalidate();
  doc.controller->invalidate();
  EXPECT_FALSE(doc.canvas->usesExternalHistory());
  EXPECT_FALSE(doc.canvas->richText().commitPageText());
  EXPECT_FALSE(doc.canvas->richText().commitPageTextContinuation());
  EXPECT_EQ(catalog().page(0).marks.size(), 1u);
  EXPECT_FALSE(doc.controller->busy());

  Completions completions;
  doc.controller->performEditWithCompletion(insertPaperBefore(std::nullopt), completions.block());
  // Checked without settle(): an invalidated controller answers through the completion during the
  // call itself.
  EXPECT_EQ(completions.calls, (std::vector<std::optional<std::string>>{"Document owner is unavailable or busy"}));
  doc.stroke(1);
  doc.controller->recordCanvasChange();
  // After invalidation a stroke still lands on the canvas, but recordCanvasChange() no longer
  // carries it into the catalog.
  EXPECT_TRUE(catalog().page(1).marks.empty());
  // The canvas goes first here, so a later invalidate() has to cope with a canvas that no longer
  // exists, and the catalog must still be readable.
  doc.canvas.reset();
  doc.controller->invalidate();
  EXPECT_EQ(catalog().pageCount(), 3u);
}

TEST_F(ControllerTest, ACatalogHandedOutStaysAliveAndUnchangedAfterTheStateIsReplaced) {
  // Owns the old catalog, so that it outlives the replacement. Afterwards it still counts 3 pages
  // while the installed one counts 4.
  const std::shared_ptr<const PageCatalog> before = doc.controller->catalog();
  doc.controller->performEdit(insertPaperBefore(std::nullopt));
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(before->pageCount(), 3u);
  EXPECT_EQ(catalog().pageCount(), 4u);
  EXPECT_TRUE(catalog().trimsHistory());
}

TEST_F(ControllerTest, MissingCallablesAreRefusedBeforeAnythingHappens) {
  const auto nothing = [] {};
  const CatalogFinished finished = [](const std::optional<std::string>&) {};
  EXPECT_ERROR(doc.controller->performEdit(PageEdit{}), "Missing page edit");
  EXPECT_ERROR(doc.controller->performEditWithCompletion(PageEdit{}, finished), "Missing page edit");
  EXPECT_ERROR(doc.controller->performEdit(insertPaperBefore(std::nullopt), CatalogCallback{}),
               "Missing admitted page edit");
  // Each of the next three calls leaves out one callable: first the completion, then the
  // admission, then the commit step.
  const PageEdit edit = insertPaperBefore(std::nullopt);
  EXPECT_ERROR(doc.controller->performDrawingEdit(edit, nothing, nothing, {}), "Missing drawing transaction callback");
  EXPECT_ERROR(doc.controller->performDrawingEdit(edit, {}, nothing, finished), "Missing drawing transaction callback");
  EXPECT_ERROR(doc.controller->performDrawingEdit(edit, nothing, {}, finished), "Missing drawing transaction callback");
  // The refusals throw before admission, so the controller is not left busy and the owner hears of
  // no change.
  EXPECT_FALSE(doc.controller->busy());
  EXPECT_EQ(doc.changes, 0);
}

TEST_F(ControllerTest, AnAdmittedEditIsBusyAtOnceRefusesASecondAndAnswersOnceWithItsOutcome) {
  Completions first;
  Completions second;
  doc.controller->performEditWithCompletion(insertPaperBefore(pageId(0)), first.block());
  EXPECT_TRUE(doc.controller->busy());
  EXPECT_FALSE(doc.controller->error());
  // Admission is itself reported to the owner, and publication adds the second report, hence 2
  // after settle().
  EXPECT_EQ(doc.changes, 1);
  doc.controller->performEditWithCompletion(insertPaperBefore(std::nullopt), second.block());
  // The second edit is answered at once and not queued. The count of 4 pages below confirms it: 3
  // plus one inserted page, where a queued second edit would have made 5.
  EXPECT_EQ(second.calls, (std::vector<std::optional<std::string>>{"Document owner is unavailable or busy"}));
  // While an edit is pending the canvas must not offer Undo from the external history, since a
  // second edit could not be admitted.
  EXPECT_FALSE(doc.canvas->usesExternalHistory() && doc.canvas->canUndoDrawing());
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(first.calls, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(catalog().pageCount(), 4u);
  EXPECT_EQ(doc.canvas->pageCount(), 4);
  EXPECT_EQ(doc.background->pageCount(), 4);
  EXPECT_EQ(doc.canvas->document(), doc.background);
  // The paper went in before page 0, so the first size on the canvas must now be that of the
  // paper.
  EXPECT_EQ(doc.canvas->pageSizes().front().width, kPaperPage.width);
  EXPECT_EQ(doc.changes, 2);

  // A failure of the edit itself reaches the completion and the error, and changes nothing.
  Completions failing;
  doc.controller->performEditWithCompletion(
      [](PageCatalog& held) {
        // Collects the ids first and erases them in one call, so the catalog sees a request that
        // would leave it without pages.
        std::vector<PageId> all;
        for (const auto& page : held.pages()) all.push_back(page->id);
        held.erase(all);
      },
      failing.block());
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(failing.calls, (std::vector<std::optional<std::string>>{"Cannot remove the last catalog page"}));
  EXPECT_EQ(doc.controller->error(), "Cannot remove the last catalog page");
  EXPECT_EQ(catalog().pageCount(), 4u);

  // An empty state edit is admitted and fails on the worker.
  Completions empty;
  // Unlike an empty page edit, this is not refused at the call. Invoking the empty function on the
  // worker throws, and the message comes back through the completion.
  doc.controller->performStateEdit(StateEdit{}, {}, {}, nullptr, empty.block());
  ASSERT_TRUE(doc.settle());
  ASSERT_EQ(empty.calls.size(), 1u);
  // The text of this exception differs between standard libraries, so it is compared with what()
  // and not with a literal.
  EXPECT_EQ(empty.calls.front(), std::string(std::bad_function_call().what()));
}

TEST_F(ControllerTest, PublicationKeepsTheUsersPlaceAndTheSurvivingSelection) {
  // A mark-only edit on page 0 while page 2 is shown keeps the page, the zoom and the rotation.
  doc.canvas->setZoomValue(1.5);
  doc.canvas->rotateClockwise();
  doc.canvas->goToPage(2);
  // Kept to tell a reused background from a rebuilt one: the bookmark edit must leave this pointer
  // in place, the insertion must replace it.
  const auto document = doc.canvas->document();
  doc.controller->performEdit([](PageCatalog& held) { held.setBookmark(held.page(0).id, true); });
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(doc.canvas->document(), document);
  EXPECT_EQ(doc.canvas->currentPage(), 2);
  EXPECT_EQ(doc.canvas->displayRotation(), 1);
  EXPECT_DOUBLE_EQ(doc.canvas->zoom(), 1.5);
  EXPECT_TRUE(catalog().page(0).bookmarked);

  // A page inserted before the current page: the same page, now one further down, at the same zoom and rotation.
  const PageId current = pageId(2);
  doc.controller->performEdit(insertPaperBefore(pageId(0)));
  ASSERT_TRUE(doc.settle());
  EXPECT_NE(doc.canvas->document(), document);
  EXPECT_EQ(doc.canvas->currentPage(), 3);
  EXPECT_EQ(pageId(3), current);
  EXPECT_EQ(doc.canvas->displayRotation(), 1);
  EXPECT_DOUBLE_EQ(doc.canvas->zoom(), 1.5);

  // The current page removed, and it was the last: the canvas goes to the new last page.
  doc.controller->performEdit([current](PageCatalog& held) { held.erase({current}); });
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(doc.canvas->pageCount(), 3);
  // Index 3 was removed from four pages, leaving 0 to 2, so the view falls back to 2.
  EXPECT_EQ(doc.canvas->currentPage(), 2);

  // Selected marks that an edit removes leave the selection; the others stay selected.
  doc.stroke(1, 0.2);
  doc.stroke(1, 0.6);
  // One call adopts both strokes, so the catalog knows the ids that the edit below filters.
  doc.controller->recordCanvasChange();
  const std::vector<drawing::Mark> marks = doc.canvas->drawingSnapshot();
  ASSERT_EQ(marks.size(), 2u);
  doc.canvas->drawingSelection().selectDrawingIds(std::vector<drawing::MarkId>{marks[0].id, marks[1].id});
  const drawing::MarkId gone = marks[0].id;
  // Rebuilds the projected mark list without one id. The id is captured by value, as the edit runs
  // later on the worker.
  doc.controller->performEdit([gone](PageCatalog& held) {
    std::vector<drawing::Mark> kept;
    for (const drawing::Mark& mark : held.project().marks) {
      if (mark.id != gone) kept.push_back(mark);
    }
    held.replaceProjectedMarks(kept);
  });
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(doc.canvas->drawingSelection().selectedDrawingIds(), std::vector<drawing::MarkId>{marks[1].id});
}

TEST_F(ControllerTest, ARebuiltBackgroundReachesTheOwnerOnceAndIsReleasedOnTheWorker) {
  int calls = 0;
  std::shared_ptr<const Document> handed;
  doc.controller->setBackgroundChanged(
      [&](std::shared_ptr<const Document> background, const drawing::CatalogProjection& projection) {
        ++calls;
        handed = background;
        // The projection handed over already describes the new list: 3 sample pages and the
        // inserted one.
        EXPECT_EQ(projection.pageIds.size(), 4u);
      });
  doc.controller->performEdit(insertPaperBefore(std::nullopt));
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed, doc.canvas->document());
  // A deleter of this type shows that the last owner, on whatever thread it lets go, leaves the
  // destruction to the queue.
  EXPECT_TRUE(std::get_deleter<ReleaseOnQueue<Document>>(handed));
  // A mark-only edit composes nothing.
  doc.controller->performEdit([](PageCatalog& held) { held.setBookmark(held.page(1).id, true); });
  ASSERT_TRUE(doc.settle());
  EXPECT_EQ(calls, 1);
}

TEST(ReleaseOnQueue, TheLastReferenceIsDroppedOnTheQueue) {
  struct Probe {
    // The results live outside the probe, since it is gone when they are read, and are atomic
    // because the queue writes them while the test thread reads them.
    std::atomic<bool>* onQueue;
    SerialQueue* queue;
    std::atomic<bool>* destroyed;
    ~Probe() {
      *onQueue = queue->isCurrent();
      *destroyed = true;
    }
  };
  std::atomic<bool> onQueue = false;
  std::atomic<bool> destroyed = false;
  const auto queue = SerialQueue::create("release.test");
  {
    auto object = std::make_shared<Probe>(Probe{&onQueue, queue.get(), &destroyed});
    std::shared_ptr<const Probe> held = releasedOnQueue(std::move(object), queue);
    // A second owner, so that the queue is involved only when both references are gone and not
    // when the first one ends.
    std::shared_ptr<const Probe> copy = held;
  }
  drain(*queue);
  drain(*queue);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(onQueue);
}

TEST_F(CatalogTest, AnAdoptionTheCatalogRefusesPutsTheCatalogsDrawingsBackOnTheCanvas) {
  // A canvas that admits more than the catalog: its drawings pass the catalog's limit.
  const Bytes pdf = samplePdf(1);
  OpenDocument doc;
  // Has to be set before open(), which sets up the canvas.
  doc.canvasAdmission = 1;
  doc.open(catalogOf(pdfPages(pdf)), pdf);
  doc.stroke(0);
  doc.controller->recordCanvasChange();
  ASSERT_EQ(doc.controller->catalog()->page(0).marks.size(), 1u);
  const std::uint64_t epoch = doc.controller->stateEpoch();
  const int changes = doc.changes;

  drawing::Mark dot;
  dot.tool = drawing::Tool::pen;
  dot.points = {{0.5, 0.5}, {0.51, 0.5}};
  std::vector<drawing::Mark> many(10001, dot);
  // Filling the vector copied one mark with one id, so each copy needs an id of its own.
  for (drawing::Mark& mark : many) mark.id = drawing::newMarkId();
  doc.canvas->replaceDrawings(many);
  doc.controller->recordCanvasChange();
  EXPECT_EQ(doc.controller->error(), "Catalog drawing count exceeded");
  // The refused adoption must be no state change: the epoch stands still and the page keeps its
  // one earlier mark.
  EXPECT_EQ(doc.controller->stateEpoch(), epoch);
  EXPECT_EQ(doc.controller->catalog()->page(0).marks.size(), 1u);
  ASSERT_EQ(doc.canvas->drawingSnapshot().size(), 1u);
  // Putting the drawings back moves the canvas revision too. The recorded one has to follow, or
  // the restored drawings would look like a new edit.
  EXPECT_EQ(doc.controller->recordedRevision(), doc.canvas->drawingRevision());
  EXPECT_FALSE(doc.controller->adopting());
  // The owner is told once, because the error is new even though the catalog is not.
  EXPECT_EQ(doc.changes, changes + 1);

  // The next adoption that the catalog takes clears the error.
  doc.stroke(0, 0.6);
  doc.controller->recordCanvasChange();
  EXPECT_FALSE(doc.controller->error());
  EXPECT_EQ(doc.controller->catalog()->page(0).marks.size(), 2u);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
