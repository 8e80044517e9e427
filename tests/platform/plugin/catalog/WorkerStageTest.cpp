// The worker stage alone: what counts as a change, what rebuilds the background, and how failures come back.

#include "CatalogFixture.h"
#include "core/archive/catalog/PDFAssets.h"
#include "core/base/Sha256.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::CatalogPage;
using drawing::PageCatalog;

/// Two PDF pages, then two blank paper pages of the same size and template.
PageCatalog mixedCatalog(const Bytes& pdf) {
  std::vector<CatalogPage> pages = pdfPages(pdf);
  for (int i = 0; i < 2; ++i) {
    // Positions 0 and 1 are PDF pages, 2 and 3 these papers, and the cases below address them by
    // position. The papers differ only in id, which is why swapping them needs no new background.
    pages.push_back({.id = drawing::newPageId(), .size = kPaperPage, .backing = ruledPaper(0)});
  }
  return catalogOf(std::move(pages));
}

CatalogEditRequest requestFor(const EditorState& state, StateEdit edit, std::shared_ptr<const Bytes> source,
                              std::shared_ptr<SerialQueue> queue) {
  CatalogEditRequest request;
  request.queue = std::move(queue);
  // The edit works on a copy, while the pages and revision below are taken from the unedited state
  // as the baseline. One const state can therefore serve many requests without one edit leaking
  // into the next.
  request.workingState = std::make_shared<EditorState>(state);
  request.pagesBefore = state.catalog().pages();
  request.catalogRevision = state.catalog().revision();
  // Primary and assets are read only from an owned state; for a bare catalog the request keeps its
  // defaults.
  if (state.owned()) {
    request.ownedPrimary = state.ownedDocument().primary();
    request.ownedAssets = state.ownedDocument().assets();
  }
  request.source = std::move(source);
  request.edit = std::move(edit);
  return request;
}

// Wraps a catalog edit as a state edit by way of the state's own edit method. Edits that replace
// the whole owned document are written as a StateEdit directly instead.
StateEdit pageEdit(std::function<void(PageCatalog&)> edit) {
  return [edit = std::move(edit)](EditorState& state) { state.edit(edit); };
}

drawing::Mark penMark() {
  drawing::Mark mark;
  mark.tool = drawing::Tool::pen;
  mark.id = drawing::newMarkId();
  mark.points = {{0.1, 0.1}, {0.3, 0.2}, {0.5, 0.4}};
  return mark;
}

// Rows are filled by position and omitted trailing flags stay false: "mark without source" ends in
// false, false, true, meaning not rebuilt, no transaction, no source. When a message is expected,
// the changed and rebuilt flags are not looked at.
struct Case {
  const char* name;
  std::function<void(PageCatalog&)> edit;
  std::optional<std::string> message;
  bool changed = false;
  bool rebuilt = false;
  bool transaction = false;
  bool withoutSource = false;
};

class WorkerStageTest : public ::testing::Test {
 protected:
  Bytes pdf = samplePdf(2);
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("worker.stage.test");
};

TEST_F(WorkerStageTest, ChangesAndBackgroundRebuildsAreToldApartAndFailuresBecomeTheMessage) {
  // Page ids are new in each run, so the table stores positions and looks the id up in the catalog
  // being edited, when the edit runs.
  const auto page = [](std::size_t index) { return [index](const PageCatalog& held) { return held.page(index).id; }; };
  const std::vector<Case> cases{
      {"bookmark", [&](PageCatalog& c) { c.setBookmark(page(0)(c), true); }, std::nullopt, true, false},
      {"mark", [&](PageCatalog& c) { c.replaceMarks(page(1)(c), {penMark()}); }, std::nullopt, true, false},
      {"undo of nothing", [](PageCatalog& c) { c.undo(); }, std::nullopt, false, false},
      {"paper inserted", [](PageCatalog& c) { c.insertPaper(kPaperPage, ruledPaper(), std::nullopt); }, std::nullopt,
       true, true},
      {"page rotated", [&](PageCatalog& c) { c.rotate({page(0)(c)}, 1); }, std::nullopt, true, true},
      {"paper template changed", [&](PageCatalog& c) { c.setPaper(page(2)(c), ruledPaper(2)); }, std::nullopt, true,
       true},
      {"equal papers swapped", [&](PageCatalog& c) { c.move({page(3)(c)}, page(2)(c)); }, std::nullopt, true, false},
      {"PDF page and paper swapped", [&](PageCatalog& c) { c.move({page(2)(c)}, page(1)(c)); }, std::nullopt, true,
       true},
      {"every page removed",
       [&](PageCatalog& c) {
         // All four ids are looked up before erase is called, so the removal cannot shift the
         // positions they are read from.
         c.erase({page(0)(c), page(1)(c), page(2)(c), page(3)(c)});
       },
       "Cannot remove the last catalog page"},
      {"page removed in a transaction", [&](PageCatalog& c) { c.erase({page(3)(c)}); },
       "Drawing transaction cannot change page backgrounds", false, false, true},
      {"mark in a transaction", [&](PageCatalog& c) { c.replaceMarks(page(0)(c), {penMark()}); }, std::nullopt, true,
       false, true},
      {"mark without source", [&](PageCatalog& c) { c.replaceMarks(page(0)(c), {penMark()}); }, std::nullopt, true,
       false, false, true},
      {"paper without source", [](PageCatalog& c) { c.insertPaper(kPaperPage, ruledPaper(), std::nullopt); },
       "Create an autosaved document before editing pages", false, false, false, true},
      {"foreign failure", [](PageCatalog&) { throw 7; }, "Unable to prepare the page action."},
  };
  const EditorState state{mixedCatalog(pdf)};
  const auto source = std::make_shared<const Bytes>(pdf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogEditRequest request = requestFor(state, pageEdit(c.edit), c.withoutSource ? nullptr : source, queue);
    // Having a callback at all is what makes the request a transaction here; its body can stay
    // empty.
    if (c.transaction) request.committing = [] {};
    // The stage is called directly and returns its result, with no controller involved. What the
    // edit throws comes back as the message, even an int, which carries no text and gets the
    // general wording.
    const CatalogEditResult result = runCatalogEdit(std::move(request));
    EXPECT_EQ(result.message, c.message);
    if (c.message) {
      EXPECT_FALSE(result.background);
      continue;
    }
    EXPECT_EQ(result.changed, c.changed);
    EXPECT_EQ(result.backgroundRebuilt, c.rebuilt);
    // A background is present exactly when it was rebuilt; for a bookmark or a mark the result
    // carries none. The projection, in contrast, must list an id for each page in both cases.
    EXPECT_EQ(static_cast<bool>(result.background), c.rebuilt);
    EXPECT_EQ(result.omissions, PageTransferOmissions{});
    const PageCatalog& edited = result.workingState->catalog();
    EXPECT_EQ(result.projection.pageIds.size(), edited.pageCount());
    if (result.background) {
      ASSERT_EQ(static_cast<std::size_t>(result.background->pageCount()), edited.pageCount());
      for (std::size_t i = 0; i < edited.pageCount(); ++i) {
        const PageSize size = result.background->pageSize(static_cast<int>(i));
        EXPECT_FLOAT_EQ(static_cast<float>(size.width), static_cast<float>(edited.page(i).size.width));
      }
    }
  }
}

// The other PDF also has two pages, so the page count cannot give it away. The edit inserts paper
// because that needs a rebuild and so the source; a mark alone succeeds even with no source, as
// the table above shows.
TEST_F(WorkerStageTest, TheSourceMustBeThePdfThePagesName) {
  const EditorState state{mixedCatalog(pdf)};
  CatalogEditRequest request =
      requestFor(state, pageEdit([](PageCatalog& c) { c.insertPaper(kPaperPage, ruledPaper(), std::nullopt); }),
                 std::make_shared<const Bytes>(samplePdf(2, "Other")), queue);
  EXPECT_EQ(runCatalogEdit(std::move(request)).message, "Catalog PDF source changed or is missing");
}

TEST_F(WorkerStageTest, InAnOwnedStateThePrimaryAssetRebuildsAndAnUnusedAssetOnlyChanges) {
  const drawing::PDFAssetPtr asset = drawing::PDFAsset::load(pdf, "");
  const drawing::PDFAssetPtr spare = drawing::PDFAsset::load(samplePdf(1, "Spare"), "");
  const EditorState state{drawing::OwnedPageDocument(mixedCatalog(pdf), drawing::PDFAssets({asset}), std::nullopt)};

  const StateEdit primary = [&](EditorState& s) {
    // The new document is built in full from the held one before the assignment replaces the
    // content it was read from.
    const drawing::OwnedPageDocument& held = s.ownedDocument();
    s.content = drawing::OwnedPageDocument(held.catalog(), held.assets(), asset->key());
  };
  // No source is passed, since an owned state brings its PDF in its assets. The pages stay as they
  // were, two PDF and two paper; naming a primary is enough to rebuild all four.
  CatalogEditResult result = runCatalogEdit(requestFor(state, primary, nullptr, queue));
  ASSERT_EQ(result.message, std::nullopt);
  EXPECT_TRUE(result.changed);
  EXPECT_TRUE(result.backgroundRebuilt);
  EXPECT_EQ(result.background->pageCount(), 4);

  const StateEdit unused = [&](EditorState& s) {
    const drawing::OwnedPageDocument& held = s.ownedDocument();
    s.content =
        drawing::OwnedPageDocument(held.catalog(), held.assets().adding(drawing::PDFAssets({spare})), held.primary());
  };
  // The first edit changed only its request's copy, so this one starts again without a primary. No
  // page uses the spare asset, so adding it counts as a change but leaves the background alone.
  result = runCatalogEdit(requestFor(state, unused, nullptr, queue));
  ASSERT_EQ(result.message, std::nullopt);
  EXPECT_TRUE(result.changed);
  EXPECT_FALSE(result.backgroundRebuilt);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
