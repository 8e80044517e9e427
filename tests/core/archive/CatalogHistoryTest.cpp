// Commits, undo and redo within the history limits, and the history's memory estimate.

#include <gtest/gtest.h>

#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::drawing::testing {
namespace {

const char* const kFull = "Catalog undo history limit reached — save and reload before continuing";

PageCatalog smallCatalog(DrawingAdmission admission, CatalogHistoryLimits limits = kCatalogHistoryLimits) {
  return PageCatalog(pdfPages(2), limits, admission);
}

// One bookmark flip of the first page: the smallest edit.
void flip(PageCatalog& catalog) { catalog.setBookmark(catalog.page(0).id, !catalog.page(0).bookmarked); }

TEST(CatalogHistory, LimitsAreChecked) {
  // Each pair breaks one bound: the command count must lie in 1 to 4096 and the byte budget in 1
  // to 536870912.
  for (CatalogHistoryLimits bad : {CatalogHistoryLimits{0, 5}, {4097, 5}, {5, 0}, {5, 536870913}})
    EXPECT_EQ(errorOf([&] { smallCatalog(kStandard, bad); }), "Invalid catalog history limits");
  EXPECT_NO_THROW(smallCatalog(kStandard, {4096, 536870912}));
  // A one-byte budget is a valid limit, but no command fits in it. Under standard admission the
  // edit itself then fails, and the revision stays at 0.
  PageCatalog tiny = smallCatalog(kStandard, {1, 1});
  EXPECT_EQ(errorOf([&] { flip(tiny); }), "Catalog undo history byte limit reached");
  EXPECT_EQ(tiny.revision(), 0u);
}

TEST(CatalogHistory, StandardAdmissionRefusesTheCommandPastTheLimit) {
  PageCatalog catalog = smallCatalog(kStandard);
  // 128 flips fill the default command limit. The next one must throw and leave both revision and
  // page as they were.
  for (int i = 0; i < 128; ++i) flip(catalog);
  EXPECT_EQ(catalog.undoCount(), 128u);
  bool before = catalog.page(0).bookmarked;
  EXPECT_EQ(errorOf([&] { flip(catalog); }), kFull);
  EXPECT_EQ(catalog.revision(), 128u);
  EXPECT_EQ(catalog.page(0).bookmarked, before);

  // The undo leaves 127 applied commands and one to redo. The new flip replaces the redo entry, so
  // the count returns to 128 without a refusal.
  EXPECT_TRUE(catalog.undo());
  flip(catalog);
  EXPECT_EQ(catalog.undoCount(), 128u);
  EXPECT_FALSE(catalog.canRedo());

  // An owner may let the history trim instead.
  catalog.setTrimsHistory(true);
  flip(catalog);
  EXPECT_EQ(catalog.historySize(), 128u);
}

TEST(CatalogHistory, CompleteAdmissionDropsTheOldestCommands) {
  PageCatalog catalog = smallCatalog(kComplete);
  for (int i = 0; i < 128; ++i) flip(catalog);
  // Taken before the 129th flip: once the oldest command is dropped, the one at index 1 must have
  // moved to index 0.
  CatalogPageList second = catalog.command(1).before;
  flip(catalog);
  EXPECT_EQ(catalog.historySize(), 128u);
  EXPECT_EQ(catalog.command(0).before, second);

  // No command fits the budget here either, but complete admission keeps the edit and gives up its
  // history. Three flips leave the bookmark set with nothing to undo.
  PageCatalog tiny = smallCatalog(kComplete, {1, 1});
  for (int i = 0; i < 3; ++i) flip(tiny);
  EXPECT_EQ(tiny.revision(), 3u);
  EXPECT_EQ(tiny.historySize(), 0u);
  EXPECT_TRUE(tiny.page(0).bookmarked);
  EXPECT_FALSE(tiny.undo());
}

TEST(CatalogHistory, UndoAndRedoStepThroughCommittedLists) {
  PageCatalog catalog = smallCatalog(kStandard);
  EXPECT_FALSE(catalog.undo());
  EXPECT_FALSE(catalog.redo());
  EXPECT_EQ(catalog.revision(), 0u);
  CatalogPageList first = catalog.pages();
  flip(catalog);
  CatalogPageList second = catalog.pages();
  EXPECT_TRUE(catalog.undo());
  // The lists hold pointers, so equality means that undo brings back the very same page objects,
  // not rebuilt ones.
  EXPECT_EQ(catalog.pages(), first);
  EXPECT_TRUE(catalog.redo());
  EXPECT_EQ(catalog.pages(), second);
  // The flip, the undo and the redo each raise the revision; the failed calls at the start did
  // not.
  EXPECT_EQ(catalog.revision(), 3u);
  catalog.undo();
  // A commit after an undo discards the undone flip, so the rotation is the one command left.
  catalog.rotate({catalog.page(1).id}, 1);
  EXPECT_FALSE(catalog.redo());
  EXPECT_EQ(catalog.historySize(), 1u);

  PageCatalog fresh = catalog.withoutHistory();
  EXPECT_EQ(fresh.historySize(), 0u);
  EXPECT_EQ(fresh.revision(), 0u);
  EXPECT_EQ(fresh.pages(), catalog.pages());
}

// The estimate that the commit keeps by tally equals the one walked over every list, through commits that share,
// replace and drop pages, stories, rich text and images, with undo, redo and trimming.
TEST(CatalogHistory, EstimateMatchesTheWalkOverEveryList) {
  // Six commands are fewer than the twelve rounds commit, so the oldest are trimmed along the way.
  PageCatalog catalog(pdfPages(4, 2), {6, 67108864}, kComplete);
  auto image = smallImage();
  std::size_t slots = 0;
  auto check = [&](const char* step) {
    std::vector<PageCatalog::Command> commands;
    for (std::size_t i = 0; i < catalog.historySize(); ++i) commands.push_back(catalog.command(i));
    EXPECT_EQ(catalog.historyBytes(), referenceEstimate(catalog.pages(), commands, slots)) << step;
  };
  // The command array as it grows by one from the applied commands, or as re-created by trimming.
  std::size_t applied = 0;
  // Predicts the slots after a commit: with 4 applied commands the array doubles to 8, while with
  // 6 applied a seventh would pass the limit and trimming rebuilds it at 6. Undo and redo leave
  // the slots alone.
  auto committed = [&] { slots = applied + 1 > 6 ? 6 : std::max<std::size_t>(2 * applied, 1); };
  check("fresh");
  for (int round = 0; round < 12; ++round) {
    auto projection = catalog.project();
    // Every round adds a new mark with the same image, whose bytes must still be charged once.
    Mark picture = imageMark(image);
    picture.page = round % 4;
    projection.marks.push_back(picture);
    // Must be read before the commit, because the prediction starts from the commands applied up
    // to then.
    applied = catalog.undoCount();
    catalog.replaceProjectedMarks(projection.marks);
    committed();
    check("marks");
    if (round % 3 == 0) {
      applied = catalog.undoCount();
      // Rounds 0, 3, 6 and 9 pick pages 0, 3, 2 and 1, so no page is asked to take a second story.
      catalog.createPageText(plainText("story " + std::to_string(round)),
                             {{catalog.page(static_cast<std::size_t>(round % 4)).id, middleRegion()}});
      committed();
      check("text");
    }
    if (round % 4 == 1) {
      catalog.undo();
      check("undo");
      catalog.redo();
      check("redo");
      // Undoes again so that the next commit has a redo entry to discard, which must also leave
      // the tally.
      catalog.undo();
      applied = catalog.undoCount();
      catalog.insertPaper(kLetter, ruled(), std::nullopt);
      committed();
      check("commit after undo");
    }
  }
}

TEST(CatalogHistory, CopiesKeepTheirOwnHistory) {
  PageCatalog catalog = smallCatalog(kStandard);
  flip(catalog);
  PageCatalog copy = catalog;
  flip(copy);
  EXPECT_EQ(catalog.historySize(), 1u);
  EXPECT_EQ(copy.historySize(), 2u);
  EXPECT_TRUE(catalog.undo());
  // Copying the catalog once more must not change its byte count.
  EXPECT_EQ(copy.historyBytes(), PageCatalog(copy).historyBytes());
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
