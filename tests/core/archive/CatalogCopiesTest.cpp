// Copies of pages never share an identity and keep groups, sticky parents and stories.

#include <gtest/gtest.h>

#include <set>

#include "core/drawing/StickyNote.h"
#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::drawing::testing {
namespace {

// Three pages: a two-page story over pages 0 and 1, and on page 0 a group of two strokes and a sticky note that
// holds a third.
std::vector<CatalogPage> richPages() {
  auto pages = pdfPages(3);
  Mark first = penStroke(0.3), second = penStroke(0.4);
  // The catalog refuses a group that spans pages, so both grouped strokes go on page 0.
  first.groupId = second.groupId = newMarkId();
  Mark sticky =
      makeStickyNote(0, {0.5, 0.5, 0.9, 0.9},
                     {.paper = {.kind = 0, .spacing = 24, .margin = 0, .lineWidth = 1}, .width = 200, .height = 180});
  Mark held = penStroke(0.7);
  held.points = {{0.6, 0.7}, {0.8, 0.7}};
  held.stickyParent = sticky.id;
  // expectSameStructure reads this order by index: the group at 0 and 1, the sticky note at 2 and
  // the stroke it holds at 3.
  pages[0].marks = {first, second, sticky, held};
  auto story = PageTextStory::make(newMarkId(), plainText("flows on"),
                                   {{pages[0].id, middleRegion()}, {pages[1].id, {10, 10, 100, 100}}});
  // Both pages hold the same story object. A second object with the same identity would make the
  // catalog refuse the pages as divergent.
  pages[0].story = pages[1].story = story;
  return pages;
}

// Gathers page, story, mark and group identities as raw bytes in one set, so a clash between
// different kinds shows up too. An empty `only` takes in the whole catalog.
std::set<std::array<std::uint8_t, 16>> identities(const PageCatalog& catalog, const std::vector<PageId>& only = {}) {
  std::set<std::array<std::uint8_t, 16>> out;
  for (const auto& page : catalog.pages()) {
    if (!only.empty() && std::find(only.begin(), only.end(), page->id) == only.end()) continue;
    out.insert(page->id.bytes);
    if (page->story) out.insert(page->story->id.bytes);
    for (const Mark& m : page->marks) {
      out.insert(m.id.bytes);
      // A zero group id means the mark is ungrouped. Adding it would make two unrelated page sets
      // seem to share an identity.
      if (!m.groupId.isZero()) out.insert(m.groupId.bytes);
    }
  }
  return out;
}

// Needs a page with at least the four marks of richPages() in their order. Links are compared
// inside the copy, because the copied ids differ from the original ones.
void expectSameStructure(const CatalogPage& original, const CatalogPage& copy) {
  // A failed ASSERT leaves this function before the loop indexes past the shorter list, but the
  // calling test goes on.
  ASSERT_EQ(copy.marks.size(), original.marks.size());
  for (std::size_t i = 0; i < copy.marks.size(); ++i) {
    EXPECT_EQ(copy.marks[i].points.size(), original.marks[i].points.size());
    EXPECT_EQ(copy.marks[i].groupId.isZero(), original.marks[i].groupId.isZero());
    EXPECT_EQ(copy.marks[i].stickyParent.isZero(), original.marks[i].stickyParent.isZero());
  }
  EXPECT_EQ(copy.marks[0].groupId, copy.marks[1].groupId);
  EXPECT_EQ(copy.marks[3].stickyParent, copy.marks[2].id);
  EXPECT_EQ(copy.rotation, original.rotation);
  EXPECT_EQ(copy.bookmarked, original.bookmarked);
}

TEST(CatalogCopies, DuplicateGivesFreshIdentitiesAndOneNewStory) {
  auto pages = richPages();
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  auto originals = identities(catalog);
  // The ids are given as page 1, then page 0, yet the copies come out in catalog order. They land
  // before pages[2], at indexes 2 and 3.
  auto copies = catalog.duplicate({pages[1].id, pages[0].id}, pages[2].id);
  ASSERT_EQ(copies.size(), 2u);
  auto ids = idsOf(catalog);
  EXPECT_EQ(ids, (std::vector<PageId>{pages[0].id, pages[1].id, copies[0], copies[1], pages[2].id}));

  auto fresh = identities(catalog, copies);
  for (const auto& id : fresh) EXPECT_FALSE(originals.contains(id));
  expectSameStructure(catalog.page(0), catalog.page(2));
  const auto& story = catalog.page(2).story;
  ASSERT_TRUE(story);
  // Compares pointers: the two copies must share one story object, as the originals do.
  EXPECT_EQ(catalog.page(3).story, story);
  EXPECT_NE(story->id, catalog.page(0).story->id);
  EXPECT_EQ(story->text, catalog.page(0).story->text);
  ASSERT_EQ(story->regions.size(), 2u);
  // The regions must name the copied pages. Left on the old ids, the new story would claim pages
  // that it does not own.
  EXPECT_EQ(story->regions[0].page, copies[0]);
  EXPECT_EQ(story->regions[1].page, copies[1]);
  EXPECT_EQ(story->regions[1].bounds.width, 100);

  // Page 1 holds only half of the story, so copying it without page 0 is refused.
  EXPECT_EQ(errorOf([&] { catalog.duplicate({pages[1].id}, std::nullopt); }),
            "Partial flowing-text page copy/clear requires fragment editing; select all story pages");
}

TEST(CatalogCopies, InsertedPagesGetNewIdentitiesEachTime) {
  auto pages = richPages();
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  // Inserting before page 0 moves the originals to indexes 3 to 5, which is why page(3) is the
  // original of page(0) below.
  auto first = catalog.insertPages(pages, pages[0].id);
  auto second = catalog.insertPages(pages, std::nullopt);
  EXPECT_EQ(catalog.pageCount(), 9u);
  std::set<std::array<std::uint8_t, 16>> seen;
  std::size_t count = 0;
  for (auto list : {std::vector<PageId>{pages[0].id, pages[1].id, pages[2].id}, first, second}) {
    auto ids = identities(catalog, list);
    count += ids.size();
    seen.insert(ids.begin(), ids.end());
  }
  // The union is as large as the sum of the three sets only when they are disjoint. One identity
  // shared by two sets would leave `seen` one short of `count`.
  EXPECT_EQ(seen.size(), count);
  EXPECT_EQ(idsOf(catalog)[0], first[0]);
  expectSameStructure(catalog.page(3), catalog.page(0));
  EXPECT_EQ(catalog.page(0).story, catalog.page(1).story);
  EXPECT_EQ(catalog.page(0).story->regions[0].page, first[0]);

  // Two incoming pages with one identity are refused, even though inserted pages get new
  // identities.
  auto twice = pages;
  twice[1].id = twice[0].id;
  EXPECT_EQ(errorOf([&] { catalog.insertPages(twice, std::nullopt); }), "Duplicate catalog page identity");
}

TEST(CatalogCopies, WholeCatalogCloneHasNoHistory) {
  auto pages = richPages();
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  // These two edits give the source a history and a revision, so the zeros below show that the
  // clone starts afresh. They also make rotation and bookmark differ between pages for the loop to
  // compare.
  catalog.rotate({pages[2].id}, 1);
  catalog.setBookmark(pages[1].id, true);
  PageCatalog clone = catalog.copyWithFreshIdentities();
  EXPECT_EQ(clone.historySize(), 0u);
  EXPECT_EQ(clone.revision(), 0u);
  ASSERT_EQ(clone.pageCount(), 3u);
  auto original = identities(catalog);
  for (const auto& id : identities(clone)) EXPECT_FALSE(original.contains(id));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clone.page(i).rotation, catalog.page(i).rotation);
    EXPECT_EQ(clone.page(i).bookmarked, catalog.page(i).bookmarked);
  }
  expectSameStructure(catalog.page(0), clone.page(0));
  EXPECT_EQ(clone.page(0).story, clone.page(1).story);
}

TEST(CatalogCopies, PageLimitCountsTheCopies) {
  // 9998 pages and two copies make 10000, which still fits; one page more is refused. Complete
  // admission does not lift this limit.
  PageCatalog catalog(pdfPages(9998), kCatalogHistoryLimits, kComplete);
  EXPECT_EQ(catalog.duplicate({catalog.page(0).id, catalog.page(1).id}, std::nullopt).size(), 2u);
  EXPECT_EQ(errorOf([&] { catalog.duplicate({catalog.page(0).id}, std::nullopt); }), "Catalog page limit reached");
  EXPECT_EQ(errorOf([&] { catalog.insertPages({pdfPage(0)}, std::nullopt); }), "Catalog page limit reached");
  // The catalog is already full here, so this message shows that the target page is looked up
  // before the limit is checked.
  EXPECT_EQ(errorOf([&] { catalog.insertPaper(kLetter, ruled(), newPageId()); }), "Unknown catalog page");
  EXPECT_EQ(errorOf([&] { catalog.insertPaper(kLetter, ruled(), std::nullopt); }), "Catalog page limit reached");
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
