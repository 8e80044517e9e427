// Page text stories created, rewritten with appended paper and erased, each one undo step.

#include <gtest/gtest.h>

#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::drawing::testing {
namespace {

// Drives a PageCatalog through page text stories: one text whose regions lie on several pages,
// with those pages sharing the story object. Stories are created, committed again with other
// regions or appended paper, given new text and erased. The tests read the effect back from page
// stories, page count, history size and revision. Each test builds its own catalog, but steps
// within a test build on one another, so their order matters. The refusal and limit tests look at
// which error wins and that a refused edit leaves the catalog as it was.
PageTextPaper paper() { return {kLetter, ruled(), middleRegion()}; }

TEST(CatalogPageText, CommitRewritesAppendsAndRecordsNothingWhenUnchanged) {
  PageCatalog catalog(pdfPages(3, 1), kCatalogHistoryLimits, kStandard);
  auto ids = idsOf(catalog);
  std::vector<PageTextRegion> regions{{ids[0], middleRegion()}, {ids[1], {0, 0, 100, 100}}};
  MarkId story = catalog.createPageText(plainText("one"), regions);
  // Equality here compares the shared story object, so both owner pages must point to one story
  // and not to equal copies.
  EXPECT_EQ(catalog.page(0).story, catalog.page(1).story);

  PageTextCommit same = catalog.commitPageText(story, plainText("one"), regions, {}, std::nullopt);
  EXPECT_FALSE(same.changed);
  EXPECT_EQ(same.story, story);
  // The single entry is the creation above; a commit with the same text and regions must not add a
  // second undo step.
  EXPECT_EQ(catalog.historySize(), 1u);
  // The order of regions is part of the story: the same two regions swapped count as a change.
  std::vector<PageTextRegion> reversed{regions[1], regions[0]};
  EXPECT_TRUE(catalog.commitPageText(story, plainText("one"), reversed, {}, std::nullopt).changed);

  // Page 1 leaves the story and keeps its marks; two papers go in front of the first page.
  PageTextCommit grown = catalog.commitPageText(story, plainText("one two"), {regions[0]}, {paper(), paper()}, ids[0]);
  ASSERT_EQ(grown.addedPages.size(), 2u);
  auto now = idsOf(catalog);
  // The order is now paper, paper, ids[0], ids[1], ids[2], so the old page 0 is read at index 2
  // and the old page 1 at index 3.
  EXPECT_EQ(now[0], grown.addedPages[0]);
  EXPECT_EQ(now[1], grown.addedPages[1]);
  EXPECT_FALSE(catalog.page(3).story);
  EXPECT_EQ(catalog.page(3).marks.size(), 1u);
  // One region was passed in and each of the two papers brings its own, which makes three.
  EXPECT_EQ(catalog.page(2).story->regions.size(), 3u);
  EXPECT_EQ(catalog.page(0).story, catalog.page(2).story);

  // One undo takes back text, regions and both papers together, from five pages to three.
  EXPECT_TRUE(catalog.undo());
  EXPECT_EQ(catalog.pageCount(), 3u);
  EXPECT_TRUE(catalog.redo());

  // The redo brought back "one two", so this text is equal and nothing changes; the next line
  // differs and keeps the story's id and regions.
  EXPECT_FALSE(catalog.replacePageText(story, plainText("one two")));
  EXPECT_TRUE(catalog.replacePageText(story, plainText("three")));
  EXPECT_EQ(catalog.page(0).story->id, story);
  EXPECT_EQ(catalog.page(0).story->regions.size(), 3u);

  EXPECT_TRUE(catalog.erasePageText(story));
  // Erasing a story removes it from its pages but leaves the appended paper in the catalog: 3 + 2
  // pages remain.
  EXPECT_EQ(catalog.pageCount(), 5u);
  for (const auto& page : catalog.pages()) EXPECT_FALSE(page->story);
  EXPECT_EQ(errorOf([&] { catalog.erasePageText(story); }), "Unknown page text story");
}

// Several cases carry more than one fault, and the expected message shows which check comes first.
// They share one catalog, so each case also relies on the earlier ones having changed nothing.
TEST(CatalogPageText, RefusalsComeInOrderAndChangeNothing) {
  PageCatalog catalog(pdfPages(3), kCatalogHistoryLimits, kStandard);
  auto ids = idsOf(catalog);
  MarkId story = catalog.createPageText(plainText("held"), {{ids[0], middleRegion()}});
  std::uint64_t revision = catalog.revision();
  struct Case {
    const char* message;
    std::function<void()> run;
  } cases[] = {
      {"Page text page limit reached",
       [&] {
         // Four regions in a three-page catalog also repeat one owner and name an unknown
         // insertion page, yet the page limit is reported.
         std::vector<PageTextRegion> four(4, {ids[1], middleRegion()});
         catalog.commitPageText(std::nullopt, {}, four, {}, newPageId());
       }},
      {"Unknown catalog page", [&] { catalog.commitPageText(std::nullopt, {}, {}, {}, newPageId()); }},
      {"Unknown page text story", [&] { catalog.commitPageText(newMarkId(), {}, {}, {}, std::nullopt); }},
      {"Unknown or duplicate page text owner",
       [&] {
         catalog.createPageText({}, {{ids[1], middleRegion()}, {ids[1], {1, 1, 2, 2}}});
       }},
      {"Unknown or duplicate page text owner",
       [&] {
         catalog.createPageText({}, {{newPageId(), middleRegion()}});
       }},
      {"Page already belongs to another text story",
       [&] {
         // This page already holds the story "held" created above; its region would be fine
         // otherwise.
         catalog.createPageText({}, {{ids[0], middleRegion()}});
       }},
      {"Invalid page text story identity or region count", [&] { catalog.createPageText({}, {}); }},
      {"Invalid page text story identity or region count",
       [&] { catalog.commitPageText(story, {}, {}, {}, std::nullopt); }},
      {"Page text region outside its owner page",
       [&] {
         // The owner is known and free, so the rectangle decides: it spans x 600 to 620.
         catalog.createPageText({}, {{ids[2], {600, 0, 20, 20}}});
       }},
      {"Unknown page text story", [&] { catalog.replacePageText(newMarkId(), {}); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.run), c.message);
    EXPECT_EQ(catalog.revision(), revision);
    EXPECT_EQ(catalog.pageCount(), 3u);
  }
  // Rewriting the story that holds the page is allowed.
  EXPECT_TRUE(catalog.commitPageText(story, plainText("moved"), {{ids[0], {0, 0, 50, 50}}}, {}, std::nullopt).changed);
}

TEST(CatalogPageText, ErasingPagesCutsStoriesAndClearingWantsWholeOnes) {
  auto pages = pdfPages(5);
  // The paper goes last, at index 5, behind five PDF pages.
  pages.push_back(paperPage());
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  auto ids = idsOf(catalog);
  MarkId story = catalog.createPageText(plainText("abc"),
                                        {{ids[0], middleRegion()}, {ids[1], middleRegion()}, {ids[2], middleRegion()}});
  const char* partial = "Partial flowing-text page copy/clear requires fragment editing; select all story pages";
  // The selection holds one of the story's three pages, and clearing is refused for a partial
  // selection.
  EXPECT_EQ(errorOf([&] { catalog.clearMarks({ids[1]}); }), partial);
  // Erasing a page, unlike clearing it, may split a story: the region on that page goes, while the
  // text and the other two regions stay.
  EXPECT_TRUE(catalog.erase({ids[1]}));
  const auto& cut = catalog.page(0).story;
  EXPECT_EQ(cut->id, story);
  EXPECT_EQ(cut->text, plainText("abc"));
  ASSERT_EQ(cut->regions.size(), 2u);
  EXPECT_EQ(cut->regions[1].page, ids[2]);
  EXPECT_EQ(catalog.page(1).story, cut);
  // These two pages are what is left of the story, so the selection is now complete and the story
  // goes with the marks.
  EXPECT_TRUE(catalog.clearMarks({ids[0], ids[2]}));
  EXPECT_FALSE(catalog.page(0).story);

  // Paper that holds a one-region story is removable with it; PDF pages never are.
  MarkId own = catalog.createPageText(plainText("p"), {{ids[5], middleRegion()}});
  // After ids[1] was erased the order is ids 0, 2, 3, 4, 5, so the paper has moved from index 5 to
  // 4.
  EXPECT_EQ(catalog.removablePaperIndices(), std::vector<std::size_t>{4});
  EXPECT_FALSE(catalog.canErasePaper(ids[0]));
  EXPECT_TRUE(catalog.erasePaper(ids[5]));
  EXPECT_EQ(errorOf([&] { catalog.erasePageText(own); }), "Unknown page text story");

  // The ids are given as 3 then 2 but land in catalog order, 2 before 3.
  EXPECT_TRUE(catalog.move({ids[3], ids[2]}, ids[0]));
  EXPECT_EQ(idsOf(catalog), (std::vector<PageId>{ids[2], ids[3], ids[0], ids[4]}));
  EXPECT_FALSE(catalog.move({ids[4]}, std::nullopt));
}

TEST(CatalogPageText, PaperLimitCountsThePages) {
  // One page short of the limit: two papers would make 10001 and are refused, one makes exactly
  // 10000 and passes.
  PageCatalog catalog(pdfPages(9999), kCatalogHistoryLimits, kComplete);
  EXPECT_EQ(errorOf([&] {
              catalog.commitPageText(std::nullopt, {}, {}, {paper(), paper()}, std::nullopt);
            }),
            "Page text page limit reached");
  auto made = catalog.commitPageText(std::nullopt, plainText("x"), {}, {paper()}, std::nullopt);
  EXPECT_EQ(catalog.pageCount(), 10000u);
  EXPECT_EQ(catalog.page(9999).id, made.addedPages[0]);
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
