// The flat view of a catalog and the marks, bookmarks, backings and Tape states taken back from it.

#include <gtest/gtest.h>

#include "core/archive/catalog/CatalogRules.h"
#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::drawing::testing {
namespace {

// Checks the flat projection of a catalog, which lists page ids, backings, rotations, bookmarks,
// marks with their page index, and stories. The replace calls take such lists back, and the tests
// look at what counts as a change, which page objects survive it and which input is refused. The
// usual path is to project, alter the copied list, hand it back and read the catalog again. The
// remaining tests cover backings, Tape states and the mark comparison itself.
TEST(CatalogProjection, ListsPagesMarksAndEachStoryOnce) {
  auto pages = pdfPages(6);
  pages[1].marks = {penStroke(0.2), penStroke(0.4)};
  pages[4].marks = {penStroke(0.6)};
  pages[3].bookmarked = true;
  pages[5].rotation = 3;
  // This story lies on page 0 and the other on pages 5 and 2, so the expected order follows the
  // catalog's pages, although the second story names page 5 first.
  auto late = PageTextStory::make(newMarkId(), plainText("a"), {{pages[0].id, middleRegion()}});
  auto spread =
      PageTextStory::make(newMarkId(), plainText("b"), {{pages[5].id, middleRegion()}, {pages[2].id, middleRegion()}});
  pages[0].story = late;
  // Two pages point to one story object, which the view must list once.
  pages[2].story = pages[5].story = spread;
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  CatalogProjection view = catalog.project();
  EXPECT_EQ(view.pageIds.size(), 6u);
  EXPECT_EQ(view.bookmarks, std::vector<PageId>{pages[3].id});
  EXPECT_EQ(view.rotations[5], 3u);
  ASSERT_EQ(view.marks.size(), 3u);
  // Projected marks carry the catalog index of their page: page 1 gives entries 0 and 1, page 4
  // gives entry 2.
  EXPECT_EQ(view.marks[0].page, 1);
  EXPECT_EQ(view.marks[2].page, 4);
  EXPECT_EQ(view.stories, (std::vector<std::shared_ptr<const PageTextStory>>{late, spread}));

  PageCatalog bare(pdfPages(1), kCatalogHistoryLimits, kStandard);
  CatalogProjection one = bare.project();
  EXPECT_EQ(one.pageIds.size(), 1u);
  EXPECT_EQ(one.backings.size(), 1u);
  EXPECT_TRUE(one.bookmarks.empty() && one.marks.empty() && one.stories.empty());
}

TEST(CatalogProjection, ReplaceProjectedMarksChangesOnlyTheChangedPage) {
  PageCatalog catalog(pdfPages(3, 2), kCatalogHistoryLimits, kStandard);
  // The list holds pointers to pages, so comparing its entries later tells whether a page object
  // was kept or replaced.
  CatalogPageList before = catalog.pages();
  auto marks = catalog.project().marks;
  EXPECT_FALSE(catalog.replaceProjectedMarks(marks));
  for (Mark& m : marks) m.bounds = {};  // bounds do not count
  EXPECT_FALSE(catalog.replaceProjectedMarks(marks));
  // With two marks per page, index 3 is the second mark of page 1, so pages 0 and 2 must keep
  // their objects.
  marks[3].points.edit()[1].x += 0.01;
  EXPECT_TRUE(catalog.replaceProjectedMarks(marks));
  EXPECT_EQ(catalog.pages()[0], before[0]);
  EXPECT_NE(catalog.pages()[1], before[1]);
  EXPECT_EQ(catalog.pages()[2], before[2]);
  EXPECT_EQ(catalog.historySize(), 1u);

  marks = catalog.project().marks;
  // Both marks belong to page 2; swapping them changes nothing but their order within that page.
  std::swap(marks[4], marks[5]);  // order counts
  EXPECT_TRUE(catalog.replaceProjectedMarks(marks));
  // An index of -1 belongs to no page, so the whole list is refused.
  marks[0].page = -1;
  EXPECT_EQ(errorOf([&] { catalog.replaceProjectedMarks(marks); }), "Projected drawing page out of range");
}

TEST(CatalogProjection, BudgetsOfTheProjectedList) {
  PageCatalog standard(pdfPages(2), kCatalogHistoryLimits, kStandard);
  PageCatalog complete(pdfPages(2), kCatalogHistoryLimits, kComplete);
  // One stroke is copied 10001 times, so the copies share an id as well as being one too many for
  // the standard count.
  std::vector<Mark> many(10001, penStroke());
  EXPECT_EQ(errorOf([&] { standard.replaceProjectedMarks(many); }), "Catalog drawing count exceeded");
  // Under complete admission the count passes here and the duplicate identities are found later.
  EXPECT_NE(errorOf([&] { complete.replaceProjectedMarks(many); }), "Catalog drawing count exceeded");

  std::vector<Mark> heavy;
  // 62 strokes of 8064 points are 499968, and the last one adds 32 to reach 500000, which still
  // fits the budget.
  for (int i = 0; i < 62; ++i) heavy.push_back(penStroke(0.5, 8064));
  heavy.push_back(penStroke(0.5, 32));  // 500000 points in all
  EXPECT_NE(errorOf([&] { standard.replaceProjectedMarks(heavy); }), "Catalog drawing budget exceeded");
  // Point 500001 is the first one over the budget.
  heavy.back().points.push_back({0.9, 0.9});
  EXPECT_EQ(errorOf([&] { standard.replaceProjectedMarks(heavy); }), "Catalog drawing budget exceeded");
  // Complete admission has no budget of points, but each mark's legacy metadata is still checked.
  EXPECT_TRUE(complete.replaceProjectedMarks(heavy));
  std::vector<Mark> marked = complete.project().marks;
  // Six unknown keys on a single mark are too many, even under complete admission.
  for (int i = 0; i < 6; ++i) marked[0].legacyMetadata["unknown" + std::to_string(i)] = "x";
  EXPECT_EQ(errorOf([&] { complete.replaceProjectedMarks(marked); }), "Too many legacy metadata fields");
}

TEST(CatalogProjection, ContentReplacesTheBookmarkSet) {
  auto pages = pdfPages(3, 1);
  pages[1].bookmarked = true;
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  auto view = catalog.project();
  EXPECT_FALSE(catalog.replaceProjectedContent(view.marks, view.bookmarks));
  // The list is the complete new set, not an addition: an empty one removes the bookmark of page 1
  // while the marks stay equal.
  EXPECT_TRUE(catalog.replaceProjectedContent(view.marks, {}));
  EXPECT_TRUE(catalog.project().bookmarks.empty());
  EXPECT_EQ(errorOf([&] {
              catalog.replaceProjectedContent(view.marks, {pages[0].id, pages[0].id});
            }),
            "Duplicate selected page");
}

TEST(CatalogProjection, ReplaceMarksComparesAfterNormalising) {
  PageCatalog catalog(pdfPages(2, 1), kCatalogHistoryLimits, kStandard);
  PageId id = catalog.page(0).id;
  std::vector<Mark> marks = catalog.page(0).marks;
  EXPECT_FALSE(catalog.replaceMarks(id, marks));
  marks[0].points.push_back(marks[0].points.back());  // a repeated point is dropped by the store
  EXPECT_FALSE(catalog.replaceMarks(id, marks));
  // Marks given for a single page are local to it, so their index must be 0 even when the target
  // is another page of the catalog.
  marks[0].page = 1;
  EXPECT_EQ(errorOf([&] { catalog.replaceMarks(id, marks); }), "Catalog marks must use page-local index zero");
}

TEST(CatalogProjection, NewBackingsDropTextAnchors) {
  auto pages = pdfPages(2);
  Mark note;
  note.tool = Tool::note;
  note.id = newMarkId();
  note.points = {{0.1, 0.1}, {0.2, 0.2}};
  note.text = "see";
  note.style = noteStyle();
  note.smoothing = InkSmoothing::straight;
  // The anchor refers to text of the PDF page, so it loses its meaning once that page gets another
  // backing.
  note.sourceAnchor = PdfTextAnchor{0, 1, std::string(64, 'a')};
  pages[0].marks = {note};
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  PageBacking other = PDFPageSource{assetKey("other"), 3};
  // Setting the backing a page already has is no change.
  EXPECT_FALSE(catalog.setBackings({{pages[0].id, catalog.page(0).backing}}));
  EXPECT_EQ(errorOf([&] {
              catalog.setBackings({{pages[1].id, other}, {pages[1].id, other}});
            }),
            "Duplicate background target");
  // An empty string from errorOf means that nothing was thrown.
  EXPECT_EQ(errorOf([&] { catalog.setBackings({{pages[0].id, ruled()}}); }), "");
  EXPECT_FALSE(catalog.page(0).marks[0].sourceAnchor);
  EXPECT_TRUE(std::holds_alternative<PaperTemplate>(catalog.page(0).backing));
}

TEST(CatalogProjection, TapeRevealsOnlyUnlockedTape) {
  auto pages = pdfPages(2);
  // The tape starts hidden: hiding it further down reports no change, revealing it does.
  Mark tape;
  tape.tool = Tool::tape;
  tape.id = newMarkId();
  tape.style.width = 12;
  tape.points = {{0.2, 0.5}, {0.8, 0.5}};
  pages[1].marks = {tape};
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  EXPECT_EQ(errorOf([&] { setCatalogTapeRevealed(catalog, true, -1); }), "Invalid Tape page");
  // Two pages give the valid indices 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(errorOf([&] { setCatalogTapeRevealed(catalog, true, 2); }), "Invalid Tape page");
  // Page 0 holds no tape, so there is nothing to reveal.
  EXPECT_FALSE(setCatalogTapeRevealed(catalog, true, 0));
  // Without a page index the call covers the whole catalog, whose one tape is hidden already.
  EXPECT_FALSE(setCatalogTapeRevealed(catalog, false, std::nullopt));
  EXPECT_TRUE(setCatalogTapeRevealed(catalog, true, 1));
  EXPECT_TRUE(catalog.page(1).marks[0].tapeRevealed);
  EXPECT_EQ(catalog.historySize(), 1u);
}

TEST(CatalogProjection, SameMarksComparesEveryFieldButBounds) {
  Mark a = penStroke();
  // The copy shares the id, so bounds are the one difference in the first comparison.
  Mark b = a;
  b.bounds = {1, 2, 3, 4};
  EXPECT_TRUE(detail::sameMarks({a}, {b}));
  b.image = smallImage();
  Mark c = a;
  c.image = smallImage();
  EXPECT_FALSE(detail::sameMarks({b}, {c}));  // equal pixels in two objects differ
  c.image = b.image;
  EXPECT_TRUE(detail::sameMarks({b}, {c}));
  // Rich text is compared by content: two separate objects with equal text match, where two equal
  // images above do not.
  c.richText = std::make_shared<const text::RichText>(plainText("x"));
  b.richText = std::make_shared<const text::RichText>(plainText("x"));
  EXPECT_TRUE(detail::sameMarks({b}, {c}));
  c.legacyMetadata["title"] = "t";
  EXPECT_FALSE(detail::sameMarks({b}, {c}));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
