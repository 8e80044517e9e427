// Pages and stories are checked alone before a catalog takes them, and the catalog checks what spans pages.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/archive/catalog/CatalogRules.h"
#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::drawing::testing {
namespace {

TEST(PageTextStory, MakeChecksIdentityRegionsAndRectangles) {
  // Each call makes a new page id, so regions from here cannot clash by page and a refusal comes
  // from the rectangle or the count.
  auto region = [](double x, double y, double w, double h) { return PageTextRegion{newPageId(), {x, y, w, h}}; };
  std::vector<PageTextRegion> many;
  for (int i = 0; i < 10000; ++i) many.push_back(region(0, 0, 10, 10));
  // 10000 regions are the most a story takes; the next one is refused. Empty text is accepted.
  EXPECT_EQ(PageTextStory::make(newMarkId(), {}, many)->regions.size(), 10000u);
  many.push_back(region(0, 0, 10, 10));
  const char* count = "Invalid page text story identity or region count";
  EXPECT_EQ(errorOf([&] { PageTextStory::make(newMarkId(), {}, many); }), count);
  EXPECT_EQ(errorOf([&] { PageTextStory::make(newMarkId(), {}, {}); }), count);
  // A story without an identity fails with the same message as a wrong region count.
  EXPECT_EQ(errorOf([&] { PageTextStory::make(MarkId{}, {}, {region(0, 0, 1, 1)}); }), count);

  // The right edge may reach 65536. Below, the same width starting at x = 1 ends at 65537 and is
  // refused.
  EXPECT_NO_THROW(PageTextStory::make(newMarkId(), {}, {region(0, 0, 65536, 1)}));
  PageTextRegion a = region(0, 0, 1, 1);
  PageTextRegion b = region(5, 5, 9, 9);
  // Both rectangles are valid, so the shared page alone causes the refusal: a story has at most
  // one region per page.
  b.page = a.page;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto bad : {std::vector{a, b}, std::vector{region(0, 0, 0, 1)}, std::vector{region(-1, 0, 1, 1)},
                   std::vector{region(1, 0, 65536, 1)}, std::vector{region(0, 0, 1, nan)},
                   std::vector{PageTextRegion{PageId{}, {0, 0, 1, 1}}}})
    EXPECT_EQ(errorOf([&] { PageTextStory::make(newMarkId(), {}, bad); }), "Invalid page text region");
}

TEST(CatalogPage, ValidatePageRefusesBadGeometryKeysAndAnchors) {
  const char* geometry = "Invalid catalog page geometry or identity";
  const char* reference = "Invalid PDF page reference";
  const double inf = std::numeric_limits<double>::infinity();
  // Keeps the length of 64 but puts capital letters in, so the case below shows that keys must be
  // lower-case hex.
  std::string upper = assetKey("x");
  upper[3] = 'A';
  upper[0] = 'B';
  // One change to a valid PDF page and the message that validation must then give.
  struct Case {
    std::function<void(CatalogPage&)> change;
    std::string message;
  } cases[] = {
      {[](CatalogPage& p) {
         p.size = {65536, 65536};
       },
       ""},
      {[](CatalogPage& p) { p.size.width = 65536.5; }, geometry},
      {[](CatalogPage& p) { p.size.width = 0; }, geometry},
      {[](CatalogPage& p) { p.size.height = -3; }, geometry},
      {[&](CatalogPage& p) { p.size.height = inf; }, geometry},
      {[](CatalogPage& p) { p.size.height = std::nan(""); }, geometry},
      {[](CatalogPage& p) { p.rotation = 4; }, geometry},
      {[](CatalogPage& p) { p.id = PageId{}; }, geometry},
      {[&](CatalogPage& p) {
         p.backing = PDFPageSource{upper, 0};
       },
       reference},
      {[](CatalogPage& p) {
         // One character short; the next case is one too long. The key must have exactly 64.
         p.backing = PDFPageSource{assetKey("x").substr(1), 0};
       },
       reference},
      {[](CatalogPage& p) {
         p.backing = PDFPageSource{assetKey("x") + "0", 0};
       },
       reference},
      {[](CatalogPage& p) {
         p.backing = PDFPageSource{assetKey("x"), 9999};
       },
       ""},
      {[](CatalogPage& p) {
         // Page indexes in the PDF must stay below 10000.
         p.backing = PDFPageSource{assetKey("x"), 10000};
       },
       reference},
      {[](CatalogPage& p) { p.backing = PaperTemplate{}; }, "Invalid paper template"},
  };
  for (const Case& c : cases) {
    // Starts from a new page each time so that changes do not add up between cases.
    CatalogPage page = pdfPage(0);
    c.change(page);
    EXPECT_EQ(errorOf([&] { detail::validatePage(page); }), c.message);
  }

  Mark anchored;
  anchored.tool = Tool::note;
  anchored.points = {{0.1, 0.1}, {0.2, 0.2}};
  anchored.text = "note";
  // An anchor ties a mark to text in the PDF page. The same mark is tried on both backings below,
  // so the backing alone decides the outcome.
  anchored.sourceAnchor = PdfTextAnchor{0, 1, std::string(64, 'a')};
  CatalogPage paper = paperPage();
  paper.marks = {anchored};
  EXPECT_EQ(errorOf([&] { detail::validatePage(paper); }), "PDF text anchor requires a source PDF page");
  CatalogPage pdf = pdfPage(0);
  pdf.marks = {anchored};
  EXPECT_NO_THROW(detail::validatePage(pdf));
}

TEST(CatalogPage, NormalizeWantsPageLocalMarksBeforeTheStoreSeesThem) {
  CatalogPage page = pdfPage(0);
  Mark stroke = penStroke();
  // The mark is wrong in two ways, its page index and its point. The expected message shows that
  // the index is checked first.
  stroke.page = 1;
  stroke.points = {{2, 2}};  // the store would refuse it too, later
  page.marks = {stroke};
  EXPECT_EQ(errorOf([&] { detail::normalize(page, kStandard); }), "Catalog marks must use page-local index zero");
  page.marks = {penStroke()};
  // A mark may arrive without an identity; normalising gives it one.
  page.marks[0].id = MarkId{};
  auto normalized = detail::normalize(page, kStandard);
  ASSERT_EQ(normalized->marks.size(), 1u);
  EXPECT_FALSE(normalized->marks[0].id.isZero());
  // Bounds are worked out from the points. The stroke's last x is 0.1 + 0.8 * 2 / 3, about 0.633,
  // so the right edge must pass 0.5.
  EXPECT_GT(normalized->marks[0].bounds.right, 0.5);
}

// Builds a catalog of `pages` and returns its failure, or "".
std::string stateError(std::vector<CatalogPage> pages, DrawingAdmission admission = kStandard) {
  // Takes the pages by value, so a test can alter its list and call this again.
  return errorOf([&] { PageCatalog(std::move(pages), kCatalogHistoryLimits, admission); });
}

TEST(PageCatalog, StateCheckEnforcesIdentitiesStoriesAndGroups) {
  auto pages = pdfPages(3);
  // The story runs over pages 0 and 2 and skips page 1. Its pages need not be neighbours.
  auto story = PageTextStory::make(newMarkId(), plainText("flow"),
                                   {{pages[0].id, middleRegion()}, {pages[2].id, middleRegion()}});
  pages[0].story = story;
  pages[2].story = story;
  EXPECT_EQ(stateError(pages), "");

  auto twin = pages;
  // Identity, text and regions all match, but this is a second object. Every owner must hold the
  // same one.
  twin[2].story = PageTextStory::make(story->id, plainText("flow"), story->regions);
  EXPECT_EQ(stateError(twin), "Divergent page text story identity");
  auto unowned = pages;
  // The story still has a region on page 2, but that page no longer refers to it.
  unowned[2].story.reset();
  EXPECT_EQ(stateError(unowned), "Missing page text story owner");
  auto missing = pages;
  // Drops page 2 while the story on page 0 keeps a region there.
  missing.pop_back();
  EXPECT_EQ(stateError(missing), "Missing page text story page");
  auto outside = pages;
  // One point wider than the 612 of a letter page. The story cannot see page sizes when it is
  // made, so this waits for the catalog's check.
  auto wide = PageTextStory::make(newMarkId(), {}, {{pages[1].id, {0, 0, 613, 10}}});
  outside[1].story = wide;
  EXPECT_EQ(stateError(outside), "Page text region outside its owner page");

  auto colliding = pages;
  colliding[1].marks = {penStroke()};
  // Stories and marks draw their ids from the same space, so a mark may not reuse a story's id.
  colliding[1].marks[0].id = story->id;
  EXPECT_EQ(stateError(colliding), "Story identity collides with a drawing");
  auto grouped = pdfPages(2, 1);
  // Each page is valid alone; the group breaks the rule only once the two pages are seen together.
  grouped[0].marks[0].groupId = grouped[1].marks[0].groupId = newMarkId();
  EXPECT_EQ(stateError(grouped), "Drawing group spans catalog pages");
  auto duplicate = pdfPages(2, 1);
  duplicate[1].id = duplicate[0].id;
  EXPECT_EQ(stateError(duplicate), "Duplicate catalog page identity");
  auto sameMark = pdfPages(2, 1);
  // Mark ids must be unique over the whole catalog, not just within their page.
  sameMark[1].marks[0].id = sameMark[0].marks[0].id;
  EXPECT_EQ(stateError(sameMark), "Duplicate or missing catalog drawing identity");
  EXPECT_EQ(stateError({}), "Invalid catalog page count");
}

TEST(PageCatalog, MarkBudgetsHoldUnderStandardAdmissionOnly) {
  // 10000 marks over 100 pages pass; one more fails, before any page is normalised.
  auto pages = pdfPages(100, 100);
  EXPECT_EQ(stateError(pages), "");
  // The count covers all pages together: this page holds just 101 marks, but the total is 10001.
  pages[7].marks.push_back(penStroke());
  EXPECT_EQ(stateError(pages), "Catalog drawing count exceeded");
  EXPECT_EQ(stateError(pages, kComplete), "");

  // One image shared by 200 marks counts once.
  auto image = smallImage();
  auto imagePages = pdfPages(2);
  // Puts 100 marks on each page, so the image is shared both within a page and across the two.
  for (int i = 0; i < 200; ++i) imagePages[static_cast<std::size_t>(i % 2)].marks.push_back(imageMark(image));
  EXPECT_EQ(stateError(imagePages), "");
}

TEST(PageCatalog, DisplayedSizeTurnsWithOddRotations) {
  auto pages = pdfPages(1);
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  PageId id = pages[0].id;
  for (int turn = 0; turn < 4; ++turn) {
    // Rotation counts quarter turns: 0 and 2 show 612 by 792, 1 and 3 show 792 by 612.
    PageSize shown = catalog.displayedSize(id);
    EXPECT_EQ(shown.width, turn % 2 ? 792 : 612);
    EXPECT_EQ(shown.height, turn % 2 ? 612 : 792);
    // The last pass turns a page already at 3. The rotation has to wrap to 0, because a page with
    // rotation 4 is invalid.
    catalog.rotate({id}, 1);
  }
  EXPECT_EQ(errorOf([&] { catalog.displayedSize(newPageId()); }), "Unknown catalog page");
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
