#include <gtest/gtest.h>

#include "core/store/snapshot/TextDraft.h"
#include "platform/plugin/editor/save/TextDraftCatalogDigestCache.h"
#include "tests/core/archive/SessionFixtures.h"

namespace tolvo_pdf::drawing {
namespace {

PageCatalog catalogOf(std::vector<Mark> marks) {
  Session session;
  session.source = std::string(64, 'a');
  session.pageSizes = {{200, 100}, {300, 150}};
  session.marks = std::move(marks);
  return PageCatalog::fromSession(session, {128, 67108864});
}

TEST(TextDraftCatalogDigestCache, ReusesTheDigestExactlyWhileThePageObjectsStayTheSame) {
  TextDraftCatalogDigestCache cache;
  PageCatalog catalog = catalogOf({testing::pen(0)});
  auto first = cache.prepare(catalog);
  EXPECT_FALSE(first.reused);
  EXPECT_EQ(first.digest, textDraftCatalogDigest(catalog));

  // A copy shares its pages, so it digests the same without recomputing.
  PageCatalog copy = catalog.withoutHistory();
  EXPECT_TRUE(cache.prepare(copy).reused);

  // A catalog with equal content but other page objects is recomputed, and agrees.
  PageCatalog rebuilt = catalogOf({testing::pen(0)});
  auto again = cache.prepare(rebuilt);
  EXPECT_FALSE(again.reused);
  EXPECT_EQ(again.digest, first.digest);

  // A page replaced by an edit changes the digest; undoing the edit brings back the very pages of before.
  PageCatalog edited = rebuilt;
  edited.rotate({edited.pages()[1]->id}, 1);
  auto changed = cache.prepare(edited);
  EXPECT_FALSE(changed.reused);
  EXPECT_NE(changed.digest, first.digest);
  EXPECT_EQ(changed.digest, textDraftCatalogDigest(edited));
  EXPECT_TRUE(cache.prepare(edited).reused);
  edited.undo();
  EXPECT_EQ(cache.prepare(edited).digest, first.digest);
  EXPECT_TRUE(cache.prepare(rebuilt).reused);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
