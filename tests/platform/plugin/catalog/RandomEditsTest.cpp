// Seeded random strokes, page insertions and removals, bookmarks, undo and redo, well past the 128 steps that the
// history keeps, against a plain model: at rest the canvas, the catalog and the shown background agree with it.

#include <random>

#include "CatalogFixture.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::MarkId;
using drawing::PageCatalog;
using drawing::PageId;

// The defaulted equality covers id, kind, bookmark and the marks in their order, so two pages
// holding the same marks in a different order count as different.
struct ModelPage {
  PageId id;
  bool paper = false;
  bool bookmarked = false;
  std::vector<MarkId> marks;
  friend bool operator==(const ModelPage&, const ModelPage&) = default;
};
using ModelPages = std::vector<ModelPage>;

/// The document as a list of states with a cursor; at most 128 steps back, as the catalog keeps.
class Model {
 public:
  explicit Model(ModelPages pages) : states_{std::move(pages)} {}
  const ModelPages& pages() const { return states_[cursor_]; }
  // A commit after undo drops the redo states first. At the 128-step limit the list holds 129
  // states with the cursor at 128; pushing makes 130 and 129, then erasing the oldest brings both
  // back to 129 and 128, so the cursor still names the new state.
  void commit(ModelPages next) {
    states_.resize(cursor_ + 1);
    states_.push_back(std::move(next));
    ++cursor_;
    while (states_.size() > drawing::kCatalogHistoryLimits.entries + 1) {
      states_.erase(states_.begin());
      --cursor_;
    }
  }
  bool canUndo() const { return cursor_ > 0; }
  bool canRedo() const { return cursor_ + 1 < states_.size(); }
  // Neither move checks its bounds, and the unsigned cursor would wrap below zero, so a caller has
  // to know first that the step exists.
  void undo() { --cursor_; }
  void redo() { ++cursor_; }

 private:
  std::vector<ModelPages> states_;
  std::size_t cursor_ = 0;
};

ModelPages pagesOf(const PageCatalog& catalog) {
  ModelPages pages;
  for (const auto& page : catalog.pages()) {
    ModelPage model{page->id, std::holds_alternative<PaperTemplate>(page->backing), page->bookmarked, {}};
    for (const drawing::Mark& mark : page->marks) model.marks.push_back(mark.id);
    pages.push_back(std::move(model));
  }
  return pages;
}

// The size assertions come before the loops because the later indexing relies on them. A failed
// ASSERT leaves only this helper, so a caller that must stop has to check for fatal failures
// itself.
void expectAgreement(const Model& model, const OpenDocument& doc) {
  const ModelPages& expected = model.pages();
  const PageCatalog& catalog = *doc.controller->catalog();
  ASSERT_EQ(pagesOf(catalog), expected);

  // The canvas: its pages and, page by page, its marks.
  ASSERT_EQ(static_cast<std::size_t>(doc.canvas->pageCount()), expected.size());
  std::vector<std::vector<MarkId>> shownMarks(expected.size());
  // The snapshot is one flat list over all pages; regrouping it by page keeps the order within a
  // page, which the comparison with the model needs.
  for (const drawing::Mark& mark : doc.canvas->drawingSnapshot()) {
    ASSERT_LT(static_cast<std::size_t>(mark.page), expected.size());
    shownMarks[static_cast<std::size_t>(mark.page)].push_back(mark.id);
  }
  // The background it renders: a page a catalog page, paper and PDF pages told apart by their shape.
  const std::shared_ptr<const Document>& background = doc.canvas->document();
  ASSERT_TRUE(background);
  ASSERT_EQ(static_cast<std::size_t>(background->pageCount()), expected.size());
  // This compares pointers: the canvas has to show the very background object the fixture holds,
  // not just an equal one.
  EXPECT_EQ(background, doc.background);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shownMarks[i], expected[i].marks) << "page " << i;
    const PageSize size = expected[i].paper ? kPaperPage : kPdfPage;
    EXPECT_EQ(doc.canvas->pageSizes()[i].width, size.width) << "page " << i;
    EXPECT_EQ(background->pageSize(static_cast<int>(i)).width, size.width) << "page " << i;
  }
  EXPECT_EQ(doc.canvas->canUndoDrawing(), model.canUndo());
  EXPECT_EQ(doc.canvas->canRedoDrawing(), model.canRedo());
}

class RandomEditsTest : public CatalogTest {};

TEST_F(RandomEditsTest, CanvasCatalogAndBackgroundAgreeWithAPlainModelAtRest) {
  const Bytes pdf = samplePdf(2);
  OpenDocument doc;
  doc.open(catalogOf(pdfPages(pdf)), pdf);
  // The editor adopts every drawing change the canvas reports.
  doc.canvas->callbacks().drawingChanged = [&] {
    // Strokes reach the catalog only through this call; the stroke case below never records them
    // itself.
    if (doc.controller) doc.controller->recordCanvasChange();
  };
  Model model(pagesOf(*doc.controller->catalog()));
  std::mt19937 random(20261228);
  // Draws from 0 to count - 1, so count must be at least 1: zero would wrap the upper bound.
  const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
  int structural = 0;
  for (int step = 0; step < 220; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const ModelPages current = model.pages();
    const std::size_t page = pick(current.size());
    switch (pick(6)) {
      case 0:
      case 1: {
        doc.stroke(static_cast<int>(page), 0.1 + 0.05 * static_cast<double>(pick(12)));
        // The mark's id is created while drawing, so the model has to read it back. The page check
        // that follows confirms that the last mark is the one just drawn.
        const drawing::Mark drawn = doc.canvas->drawingSnapshot().back();
        ASSERT_EQ(static_cast<std::size_t>(drawn.page), page);
        ModelPages next = current;
        next[page].marks.push_back(drawn.id);
        model.commit(std::move(next));
        break;
      }
      case 2: {
        // The paper goes right after the picked page. With three pages, picking page 1 names page
        // 2 as the successor and the paper lands at index 2; picking page 2 leaves no successor,
        // and it lands at the end.
        const std::optional<PageId> before =
            page + 1 < current.size() ? std::optional<PageId>(current[page + 1].id) : std::nullopt;
        doc.controller->performEdit(
            [before](PageCatalog& held) { held.insertPaper(kPaperPage, ruledPaper(), before); });
        ASSERT_TRUE(doc.settle());
        ModelPages next = current;
        const ModelPages after = pagesOf(*doc.controller->catalog());
        ASSERT_EQ(after.size(), current.size() + 1);
        // Only the new page is taken from the catalog, because its id is made inside the edit. The
        // other pages stay the model's own, so the agreement check can still catch an unwanted
        // change to them.
        next.insert(next.begin() + static_cast<std::ptrdiff_t>(page + 1), after[page + 1]);
        ASSERT_TRUE(next[page + 1].paper);
        model.commit(std::move(next));
        ++structural;
        break;
      }
      case 3: {
        const PageCatalog& catalog = *doc.controller->catalog();
        if (!catalog.canErasePaper(current[page].id)) continue;
        const PageId id = current[page].id;
        doc.controller->performEdit([id](PageCatalog& held) { held.erasePaper(id); });
        ASSERT_TRUE(doc.settle());
        ModelPages next = current;
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(page));
        model.commit(std::move(next));
        ++structural;
        break;
      }
      case 4: {
        const PageId id = current[page].id;
        const bool on = !current[page].bookmarked;
        doc.controller->performEdit([id, on](PageCatalog& held) { held.setBookmark(id, on); });
        ASSERT_TRUE(doc.settle());
        ModelPages next = current;
        next[page].bookmarked = on;
        model.commit(std::move(next));
        break;
      }
      case 5: {
        const bool redo = pick(3) == 0;
        // The model decides whether the step exists; the preceding agreement check has tied its
        // answer to the canvas's. A skipped step changes nothing, so it also skips the checks
        // below.
        if (redo ? !model.canRedo() : !model.canUndo()) continue;
        redo ? doc.canvas->redoDrawing() : doc.canvas->undoDrawing();
        ASSERT_TRUE(doc.settle());
        redo ? model.redo() : model.undo();
        break;
      }
    }
    ASSERT_FALSE(doc.controller->error()) << *doc.controller->error();
    ASSERT_NO_FATAL_FAILURE(expectAgreement(model, doc));
  }
  EXPECT_GT(structural, 10);
  // Far more steps than the history keeps: the oldest ones are gone, and undo stops after 128.
  int undone = 0;
  while (doc.canvas->canUndoDrawing()) {
    doc.canvas->undoDrawing();
    ASSERT_TRUE(doc.settle());
    model.undo();
    ++undone;
  }
  // The random steps may end some undos below the newest state, so fewer than 128 can remain. The
  // model must run out at the same moment as the canvas.
  EXPECT_LE(undone, 128);
  EXPECT_FALSE(model.canUndo());
  expectAgreement(model, doc);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
