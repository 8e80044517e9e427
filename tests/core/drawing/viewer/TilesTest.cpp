/*
 * Checks how the visible part of a layout is cut into raster tiles, and how finished tiles and
 * pending requests are kept. visibleTiles lists requests for tiles of up to 512 pixels a side,
 * nearest the centre of the view first, and visibleTilesWithinBudget lowers the scale when they
 * would need too many bytes. TileCache keeps images under a byte budget by recent use, and
 * RequestQueue hands out the latest list in order.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/base/Error.h"
#include "core/drawing/viewer/Tiles.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::viewer {
namespace {

using testing_support::errorOf;

// Gives the image four bytes a pixel, so a 10 by 10 image costs the cache 400 bytes. Widening the
// width first keeps the multiplication out of int.
std::shared_ptr<const Image> imageOf(int width, int height) {
  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  image->pixels.resize(std::size_t(width) * height * 4);
  return image;
}

TEST(Tiles, CoverTheRasterWithEdgeTiles) {
  // A page of 1025 x 600 points at scale 1, seen whole.
  Layout layout = layoutPages({{1025, 600}}, 1, 1200, 0, 0);
  // The raster splits into columns of 512, 512 and 1 and rows of 512 and 88. The single-pixel
  // column must get its own tile, or the right edge of the page would be lost.
  auto tiles = visibleTiles(layout, {0, 0, 1200, 700}, 1, 9, 0);
  std::set<std::pair<int, int>> seen;
  std::int64_t area = 0;
  for (const Request& r : tiles) {
    EXPECT_EQ(r.key.generation, 9u);
    EXPECT_EQ(r.key.rasterWidth, 1025);
    EXPECT_EQ(r.key.width, r.key.x == 1024 ? 1 : 512);
    EXPECT_EQ(r.key.height, r.key.y == 512 ? 88 : 512);
    EXPECT_TRUE(seen.insert({r.key.x, r.key.y}).second) << "each tile once";
    area += std::int64_t(r.key.width) * r.key.height;
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(area, 1025 * 600) << "the tiles cover the raster exactly once";
}

TEST(Tiles, NearestTheCentreFirstAndStableOnTies) {
  Layout layout = layoutPages({{1024, 1024}}, 1, 1072, 0, 0);
  const Box& page = layout.pages[0];
  // The visible centre is the page centre: all four tiles are equally far; production order is kept.
  auto tiles = visibleTiles(layout, {page.x, page.y, 1024, 1024}, 1, 1, 0);
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[0].key.x, 0);
  EXPECT_EQ(tiles[0].key.y, 0);
  EXPECT_EQ(tiles[1].key.x, 512);
  EXPECT_EQ(tiles[2].key.y, 512);
  // Off-centre: the nearest tile comes first.
  auto shifted = visibleTiles(layout, {page.x + 600, page.y + 600, 100, 100}, 1, 1, 0);
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_EQ(shifted[0].key.x, 512);
}

TEST(Tiles, ChecksInputsAndBudgets) {
  Layout layout = layoutPages({{600, 800}, {600, 800}}, 1, 700, 0, 0);
  Box visible{0, 0, 700, 900};
  EXPECT_EQ(errorOf([&] { visibleTiles(layout, visible, 4.5, 1, 0); }), "Invalid display backing scale");
  EXPECT_EQ(errorOf([&] { visibleTiles(layout, visible, 0, 1, 0); }), "Invalid display backing scale");
  EXPECT_NO_THROW(visibleTiles(layout, visible, 4, 1, 0));
  EXPECT_EQ(errorOf([&] { visibleTiles(layout, {0, 0, 0, 1}, 1, 1, 0); }), "Invalid visible rectangle");
  EXPECT_EQ(errorOf([&] { visibleTiles(layout, visible, 1, 1, std::vector<int>{0}); }), "Invalid page rotations");
  EXPECT_EQ(errorOf([&] { visibleTiles(layout, visible, 1, 1, 7); }), "Invalid display rotation");
  EXPECT_EQ(errorOf([&] {
              visibleTilesWithinBudget(layout, visible, 1, 1, {0, 0}, 0);
            }),
            "Invalid visible pixel budget");
  // Both pages end before y 1700, so nothing is visible here, and even a budget of one byte is
  // enough.
  EXPECT_TRUE(visibleTilesWithinBudget(layout, {0, 5000, 10, 10}, 2, 1, {0, 0}, 1).empty());

  auto full = visibleTiles(layout, visible, 2, 1, 0);
  std::uint64_t bytes = 0;
  for (auto& r : full) bytes += std::uint64_t(r.key.width) * r.key.height * 4;
  // One byte short of the full cost forces the scale from 2 down to 1, which needs about a quarter
  // of the pixels. A budget of 1 can't hold even one pixel, so lowering the scale ends in an
  // error.
  auto halved = visibleTilesWithinBudget(layout, visible, 2, 1, {0, 0}, bytes - 1);
  ASSERT_FALSE(halved.empty());
  EXPECT_DOUBLE_EQ(halved[0].scale, 1);
  EXPECT_EQ(errorOf([&] {
              visibleTilesWithinBudget(layout, visible, 2, 1, {0, 0}, 1);
            }),
            "Visible pixels exceed the render budget");
}

TEST(TileCache, EvictsLeastRecentlyUsedWithinBudget) {
  TileKey p{1, 0}, q{1, 1}, r{1, 2};
  // Room for exactly three 400-byte images, so a fourth must evict one.
  TileCache cache(3 * 100 * 4);
  cache.put(p, imageOf(10, 10));
  cache.put(q, imageOf(10, 10));
  cache.put(r, imageOf(10, 10));
  EXPECT_EQ(cache.bytes(), 1200u);
  EXPECT_TRUE(cache.get(p));  // p is now the most recent; q is the oldest
  cache.put({1, 3}, imageOf(10, 10));
  EXPECT_FALSE(cache.get(q));
  EXPECT_TRUE(cache.get(p));
  EXPECT_EQ(cache.bytes(), 1200u);

  // The new image costs 800. With the old 400 released, the total would be 1600, so one older
  // entry of 400 has to go to get back to 1200.
  cache.put(p, imageOf(10, 20));  // replaces and charges only the new image
  EXPECT_LE(cache.bytes(), cache.budget());
  EXPECT_EQ(cache.get(p)->height, 20);
  // Holding the pointer allows a check that refused puts keep the very same image, and later that
  // eviction only drops the cache's own share.
  auto kept = cache.get(p);
  cache.put(p, imageOf(100, 100));  // larger than the budget: nothing changes
  EXPECT_EQ(cache.get(p), kept);
  cache.put(p, nullptr);
  EXPECT_EQ(cache.get(p), kept);

  cache.setBudget(0);
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_TRUE(kept) << "a returned tile outlives its eviction";
  cache.setBudget(1000);
  cache.put(p, imageOf(5, 5));
  cache.clear();
  EXPECT_EQ(cache.bytes(), 0u);
  // Clearing drops the images but keeps the budget for later puts.
  EXPECT_EQ(cache.budget(), 1000u);
}

TEST(RequestQueue, ReplacesAndPops) {
  RequestQueue queue;
  EXPECT_FALSE(queue.pop());
  // An empty list still counts as a replacement, so the returned number rises with each call.
  EXPECT_EQ(queue.replace({}), 1u);
  Request a, b;
  a.key.page = 1;
  b.key.page = 2;
  EXPECT_EQ(queue.replace({a, b}), 2u);
  EXPECT_EQ(queue.pop()->key.page, 1);
  EXPECT_EQ(queue.pop()->key.page, 2);
  EXPECT_FALSE(queue.pop());
}

}  // namespace
}  // namespace tolvo_pdf::viewer
