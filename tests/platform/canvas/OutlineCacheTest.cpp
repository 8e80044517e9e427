#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "CanvasFixture.h"
#include "MarkGallery.h"
#include "core/drawing/Identity.h"
#include "core/drawing/geometry/InkPath.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/canvas/render/OutlineCache.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Mark;
using drawing::Tool;
using testing::inkStyle;
using testing::strokeMark;

// A page that need not lie on whole pixels, as a centred page does not.
struct Placement {
  PageSize size{400, 300};
  double zoom = 1;
  int rotation = 0;
  QPointF origin{20.375, 13.625};

  viewer::Box box() const {
    const bool turned = rotation % 2 == 1;
    return {origin.x(), origin.y(), zoom * (turned ? size.height : size.width),
            zoom * (turned ? size.width : size.height)};
  }
  QImage render(const std::vector<Mark>& marks) const {
    const viewer::Box b = box();
    QImage image(static_cast<int>(std::ceil(b.x + b.width + 20)), static_cast<int>(std::ceil(b.y + b.height + 20)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF dirty(QPointF(), QSizeF(image.size()));
    for (const Mark& mark : marks) drawMark(painter, mark, b, size, rotation, zoom, dirty);
    return image;
  }
};

// Restores the shared cache's budget after a test that changes it.
class OutlineCaching : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::application();
    sharedOutlineCache().clear();
  }
  void TearDown() override {
    sharedOutlineCache().setBudget(kOutlineCacheBudget);
    sharedOutlineCache().clear();
  }

  // The picture without any cache, as every mark used to be drawn: stroked where it is drawn.
  static QImage uncached(const Placement& at, const std::vector<Mark>& marks) {
    sharedOutlineCache().setBudget(0);
    QImage image = at.render(marks);
    sharedOutlineCache().setBudget(kOutlineCacheBudget);
    return image;
  }
  static int difference(const QImage& a, const QImage& b) {
    return testing::largestDifference(a, b, QRect(QPoint(), a.size()));
  }
};

std::vector<Mark> strokeVariants() {
  std::vector<Mark> marks = testing::everyTool({400, 300});
  StrokeStyle miter = inkStyle(0.2, 0.4, 0.1, 6);
  miter.join = 1;
  miter.cap = 1;
  Mark zigzag = strokeMark(Tool::pen, {{0.1, 0.85}, {0.2, 0.7}, {0.3, 0.85}, {0.4, 0.7}}, miter);
  zigzag.smoothing = InkSmoothing::straight;
  marks.push_back(zigzag);
  StrokeStyle dotted = inkStyle(0.7, 0.3, 0.1, 4);
  dotted.pattern = 2;
  marks.push_back(strokeMark(Tool::pen, {{0.5, 0.8}, {0.6, 0.7}, {0.7, 0.9}}, dotted));
  StrokeStyle dashed = inkStyle(0.1, 0.1, 0.6, 3);
  dashed.pattern = 1;
  dashed.dashPhase = 2.5;
  Mark box = strokeMark(Tool::rectangle, {{0.75, 0.65}, {0.95, 0.9}}, dashed);
  marks.push_back(box);
  marks.push_back(strokeMark(Tool::pen, {{0.45, 0.95}}, inkStyle(0.3, 0.3, 0.3, 7)));
  return marks;
}

// Stroked once and then only filled, every mark kind keeps the pixels it had when every paint stroked it.
TEST_F(OutlineCaching, CachedOutlinesDrawTheUncachedPicture) {
  const std::vector<Mark> marks = strokeVariants();
  for (double zoom : {0.5, 1.0, 1.5, 3.25}) {
    for (int rotation = 0; rotation < 4; ++rotation) {
      const Placement at{{400, 300}, zoom, rotation};
      const QImage before = uncached(at, marks);
      const QImage cold = at.render(marks);
      const QImage warm = at.render(marks);
      EXPECT_GT(sharedOutlineCache().size(), 0u);
      const std::string name = "zoom " + std::to_string(zoom) + " rotation " + std::to_string(rotation);
      EXPECT_EQ(difference(before, cold), 0) << name;
      EXPECT_EQ(difference(before, warm), 0) << name;
      // A page that moves (a page inserted above it, a wider window) shows its marks where it now lies.
      Placement moved = at;
      moved.origin = {41.125, 7.5};
      EXPECT_EQ(difference(uncached(moved, marks), moved.render(marks)), 0) << name;
      if (zoom == 1.5) testing::saveScreenshot(warm, "outline-cache-rotation-" + std::to_string(rotation));
    }
  }
}

// The dense page: 2,000 strokes of 50 points, as a reader's busiest page.
TEST_F(OutlineCaching, TheDensePageKeepsItsPixels) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.05, 0.9);
  std::vector<Mark> marks;
  for (int s = 0; s < 2000; ++s) {
    const Point start{unit(random), unit(random)};
    std::vector<Point> points;
    for (int i = 0; i < 50; ++i) points.push_back({start.x + 0.0012 * i, start.y + 0.01 * std::sin(i / 5.0 + s)});
    marks.push_back(strokeMark(Tool::pen, points, inkStyle(0.1, 0.1, 0.1 + 0.4 * (s % 2), 1 + s % 3)));
  }
  const Placement at{{612, 792}, 1.5, 0, {0.5, 0.5}};
  const QImage before = uncached(at, marks);
  at.render(marks);
  const QImage after = at.render(marks);
  testing::saveScreenshot(after, "outline-cache-dense-page");
  EXPECT_EQ(difference(before, after), 0);
  // A page of more marks than the cache holds keeps what fits from paint to paint: the cache stays full instead of
  // each paint evicting what the same paint needs next.
  const std::size_t kept = sharedOutlineCache().size();
  EXPECT_LT(kept, marks.size());
  EXPECT_GT(sharedOutlineCache().bytes(), sharedOutlineCache().budget() / 10 * 9);
  EXPECT_EQ(difference(before, at.render(marks)), 0);
  // The cache is the process's: a content worker of an earlier case may still be finishing a cell, at most a run
  // of strokes before it sees the cell is stale, and adds or pushes out that many outlines meanwhile.
  const std::size_t worker = 64;
  EXPECT_LE(sharedOutlineCache().size(), kept + worker);
  EXPECT_GE(sharedOutlineCache().size() + worker, kept);
}

// Whatever changes a mark's outline finds another entry: the picture is always that of the mark as it now is.
TEST_F(OutlineCaching, ChangesNeverShowAStaleOutline) {
  const Mark original = strokeMark(Tool::pen, {{0.1, 0.2}, {0.3, 0.5}, {0.5, 0.3}, {0.7, 0.6}}, inkStyle(0, 0, 0, 5));
  struct Change {
    const char* name;
    std::function<void(Mark&, Placement&)> apply;
  };
  const std::vector<Change> changes{
      {"points moved", [](Mark& m, Placement&) { m.points.edit()[2].y += 0.1; }},
      {"one point dragged a hair", [](Mark& m, Placement&) { m.points.edit()[1].x += 1e-9; }},
      {"a point added",
       [](Mark& m, Placement&) {
         m.points.push_back({0.9, 0.4});
       }},
      {"wider", [](Mark& m, Placement&) { m.style.width = 9; }},
      {"butt caps and miter joins", [](Mark& m, Placement&) { m.style.cap = m.style.join = 1; }},
      {"dashed", [](Mark& m, Placement&) { m.style.pattern = 1; }},
      {"dash phase", [](Mark& m, Placement&) { m.style.pattern = 1, m.style.dashPhase = 4; }},
      {"straight", [](Mark& m, Placement&) { m.smoothing = InkSmoothing::straight; }},
      {"a marker", [](Mark& m, Placement&) { m.tool = Tool::marker; }},
      {"zoomed", [](Mark&, Placement& at) { at.zoom = 1.25; }},
      {"turned", [](Mark&, Placement& at) { at.rotation = 1; }},
      {"another page size",
       [](Mark&, Placement& at) {
         at.size = {300, 400};
       }},
  };
  for (const Change& change : changes) {
    sharedOutlineCache().clear();
    Placement at;
    Mark mark = original;
    mark.bounds = inkBounds(mark.points, mark.smoothing);
    const QImage first = at.render({mark});
    change.apply(mark, at);
    mark.bounds = inkBounds(mark.points, mark.smoothing);
    const QImage changed = at.render({mark});
    EXPECT_EQ(difference(uncached(at, {mark}), changed), 0) << change.name;
    // Undone, the mark shows its first outline again.
    Placement back;
    Mark undone = original;
    undone.bounds = inkBounds(undone.points, undone.smoothing);
    EXPECT_EQ(difference(first, back.render({undone})), 0) << change.name;
  }
}

TEST_F(OutlineCaching, StaysWithinItsBudget) {
  QPainterPath outline;
  outline.addEllipse(QRectF(0, 0, 10, 10));
  const std::uint64_t each = OutlineCache::bytesOf(outline);
  auto keyOf = [](int i) {
    OutlineKey key;
    key.geometry = static_cast<std::uint64_t>(i);
    return key;
  };
  // Without protection of recent use, the least recently used go first.
  OutlineCache lru(64 * 1024, std::chrono::milliseconds(0));
  // With it, outlines in use stay and newer ones are left out.
  OutlineCache protecting(64 * 1024, std::chrono::hours(1));
  for (OutlineCache* cache : {&lru, &protecting}) {
    for (int i = 0; i < 1000; ++i) {
      cache->insert(keyOf(i), outline);
      ASSERT_LE(cache->bytes(), cache->budget());
      // The first is used again and again, so it outlives the rest.
      ASSERT_TRUE(cache->find(keyOf(0)));
    }
    EXPECT_EQ(cache->size(), cache->budget() / each);
    EXPECT_TRUE(cache->find(keyOf(0)));
  }
  EXPECT_TRUE(lru.find(keyOf(999)));
  EXPECT_FALSE(lru.find(keyOf(1)));
  EXPECT_FALSE(protecting.find(keyOf(999)));
  EXPECT_TRUE(protecting.find(keyOf(1)));
  QPainterPath huge;
  for (int i = 0; i < 10000; ++i) huge.lineTo(i, i % 7);
  lru.insert(keyOf(1 << 30), huge);
  EXPECT_FALSE(lru.find(keyOf(1 << 30)));
  lru.setBudget(0);
  EXPECT_EQ(lru.size(), 0u);
}

}  // namespace
}  // namespace tolvo_pdf::macos
