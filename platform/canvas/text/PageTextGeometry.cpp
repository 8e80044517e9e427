/*
 * Computes where page text may flow and how its extra papers are laid out and painted, and builds
 * the mark for a text-box gesture. regionsOfOtherStories supplies the count that newStoryRegions
 * subtracts from the shared limit. continuationPaperAfter describes one extra paper,
 * projectContinuationPapers places copies of it among the pages, and drawContinuationPaper paints
 * one into its box. Results depend only on the arguments; region sizes are in points, gesture
 * positions in page fractions and drawing boxes in view coordinates.
 */
#include "platform/canvas/text/PageTextGeometry.h"

#include <QColor>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

namespace {

constexpr double kMarginFraction = 0.1;
constexpr double kMaxMargin = 24;
constexpr double kMinLineGap = 2;  // view points between neighbouring lines of ruled paper
constexpr double kStickyClickLowA = 0.7, kStickyClickLowB = 0.8, kStickyClickInset = 0.04, kStickyClickHigh = 0.96;
// The two add up to 1, so a box that starts at the highest permitted low edge still has its
// minimum extent inside the note.
constexpr double kStickyLowMax = 0.9, kStickyMinExtent = 0.1;

// A kind not named here, such as 1, is drawn with horizontal lines only.
enum PaperKind : std::uint8_t { plainPaper = 0, gridPaper = 2, dottedPaper = 3 };

// Plain white paper with faint blue lines, for text continued from a PDF page.
PaperTemplate defaultContinuationTemplate() {
  PaperTemplate paper;
  paper.kind = plainPaper;
  paper.spacing = 24;
  paper.margin = 24;
  paper.lineWidth = 0.5;
  paper.background = {1, 1, 1};
  paper.line = {0.75, 0.8, 0.9};
  return paper;
}

QColor colorOf(const PaperColor& c) { return QColor::fromRgbF(c.red, c.green, c.blue, 1); }

}  // namespace

// A page 200 wide and 150 high gets min(15, 20, 24) = 15, while one of 600 by 800 is held at 24.
double pageTextMargin(PageSize size) {
  return std::min({size.height * kMarginFraction, size.width * kMarginFraction, kMaxMargin});
}

std::size_t regionsOfOtherStories(const drawing::CatalogPageList& pages, std::optional<drawing::MarkId> story) {
  std::set<drawing::MarkId> seen;
  std::size_t regions = 0;
  for (const drawing::CatalogPagePtr& page : pages) {
    if (!page->story || (story && page->story->id == *story)) continue;
    // A story appears on each page it covers, so its id is counted at first sight only: three
    // regions on three pages add 3, not 9.
    if (seen.insert(page->story->id).second) regions += page->story->regions.size();
  }
  return regions;
}

std::vector<drawing::PageTextRegion> newStoryRegions(const drawing::CatalogPageList& pages, std::size_t clicked,
                                                     Point point, std::size_t otherRegions) {
  // Each region is a text container of its own beside those of every other story: a story that took more would
  // push another one out of the presentation once committed.
  require(otherRegions < kMaxCanvasPageTextRegions, kPageRegionLimitMessage);
  // At least 1 after the check above, so the clicked page's region always fits.
  const std::size_t budget = kMaxCanvasPageTextRegions - otherRegions;
  std::vector<drawing::PageTextRegion> regions;
  const drawing::CatalogPage& first = *pages.at(clicked);
  if (!first.story) {
    const PageSize s = first.size;
    const double m = pageTextMargin(s);
    // On a page 800 high with margin 24, a click at 790 is pulled up to 752, which leaves 24
    // points of text height, and a click at 5 is moved down to 24. The inner max keeps the upper
    // bound from falling below the lower one on very short pages, as std::clamp requires.
    const double top = std::clamp(point.y, m, std::max(s.height - m - kMinNewStoryHeight, m));
    regions.push_back({first.id, {m, top, s.width - 2 * m, s.height - m - top}});
  }
  // Stops at the first page that has a story instead of skipping it, so the new story's regions
  // cover consecutive pages.
  for (std::size_t i = clicked + 1; i < pages.size() && regions.size() < budget; ++i) {
    const drawing::CatalogPage& page = *pages[i];
    if (page.story) break;
    const PageSize s = page.size;
    const double m = pageTextMargin(s);
    regions.push_back({page.id, {m, m, s.width - 2 * m, s.height - 2 * m}});
  }
  return regions;
}

drawing::PageTextPaper continuationPaperAfter(const drawing::CatalogPage& last) {
  drawing::PageTextPaper paper;
  paper.size = last.size;
  if (const auto* own = std::get_if<PaperTemplate>(&last.backing)) {
    paper.paper = *own;
  } else {
    paper.paper = defaultContinuationTemplate();
  }
  const double m = pageTextMargin(paper.size);
  paper.bounds = {m, m, paper.size.width - 2 * m, paper.size.height - 2 * m};
  return paper;
}

ProjectedLayout projectContinuationPapers(const std::vector<PageSize>& sizes, const std::vector<int>& rotations,
                                          std::size_t after, std::size_t papers, PageSize paper, int paperRotation,
                                          double zoom, double viewportWidth, double topInset) {
  require(after < sizes.size() && rotations.size() == sizes.size(), "Invalid continuation paper page");
  // Sizes and rotations are spliced identically, so entry i of both describes the same page or
  // paper. With 5 pages, after = 1 and 2 papers, the order is 0, 1, paper, paper, 2, 3, 4.
  std::vector<PageSize> extended(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(after + 1));
  std::vector<int> turns(rotations.begin(), rotations.begin() + static_cast<std::ptrdiff_t>(after + 1));
  extended.insert(extended.end(), papers, paper);
  turns.insert(turns.end(), papers, paperRotation);
  extended.insert(extended.end(), sizes.begin() + static_cast<std::ptrdiff_t>(after + 1), sizes.end());
  turns.insert(turns.end(), rotations.begin() + static_cast<std::ptrdiff_t>(after + 1), rotations.end());

  ProjectedLayout out;
  out.expanded = viewer::layoutPages(extended, zoom, viewportWidth, turns, topInset);
  const auto firstPaper = out.expanded.pages.begin() + static_cast<std::ptrdiff_t>(after + 1);
  out.paperRects.assign(firstPaper, firstPaper + static_cast<std::ptrdiff_t>(papers));
  out.shown = out.expanded;
  // Erasing the paper boxes from a finished layout, rather than laying out again, is what leaves
  // the later pages below the gap. In the example, page 2 returns to index 2 but keeps its lower
  // position. sourceSizes is reset so that it matches the remaining pages.
  out.shown.pages.erase(out.shown.pages.begin() + static_cast<std::ptrdiff_t>(after + 1),
                        out.shown.pages.begin() + static_cast<std::ptrdiff_t>(after + 1 + papers));
  out.shown.sourceSizes = sizes;
  return out;
}

void carryAnchorAcrossPapers(viewer::ZoomAnchor& anchor, std::size_t after, std::size_t before, std::size_t now) {
  if (before == now) return;
  const std::uint64_t lastPaperBefore = after + before, lastPaperNow = after + now;
  // Take after = 1 with papers going from 3 to 1: page index 5 becomes 3, paper index 4 becomes
  // the bottom of index 2, and index 2 stays. Subtracting before adding cannot drop below zero,
  // because the index is greater than after + before.
  if (anchor.page > lastPaperBefore) {
    anchor.page = anchor.page - before + now;
  } else if (anchor.page > lastPaperNow) {
    anchor.page = lastPaperNow;
    anchor.pageFraction.y = 1;
  }
}

void drawContinuationPaper(QPainter& painter, const drawing::PageTextPaper& paper, const viewer::Box& box, int rotation,
                           double zoom, const QRectF& dirty) {
  const QRectF frame(box.x, box.y, box.width, box.height);
  const QRectF clip = frame.intersected(dirty);
  if (clip.isEmpty()) return;
  const double w = paper.size.width, h = paper.size.height;
  // The view positions of three page corners define the matrix, so quarter turns need no separate
  // case: from here on, drawing uses the paper's own points.
  const Point o = viewer::pageUnitToView(box, rotation, {0, 0});
  const Point ex = viewer::pageUnitToView(box, rotation, {1, 0});
  const Point ey = viewer::pageUnitToView(box, rotation, {0, 1});
  painter.save();
  // Set before the transform, since the clip rectangle is in view coordinates. The transform is
  // then combined with the painter's current one rather than replacing it.
  painter.setClipRect(clip, Qt::IntersectClip);
  painter.setTransform(QTransform((ex.x - o.x) / w, (ex.y - o.y) / w, (ey.x - o.x) / h, (ey.y - o.y) / h, o.x, o.y),
                       true);
  painter.fillRect(QRectF(0, 0, w, h), colorOf(paper.paper.background));
  const PaperTemplate& t = paper.paper;
  if (t.kind != plainPaper && t.spacing > 0 && zoom > 0) {
    // Spacing grows by whole multiples, so the remaining lines stay on the original grid. Spacing
    // 24 at zoom 0.05 is 1.2 view points; ceil(2 / 1.2) = 2 makes the step 48, or 2.4 view points.
    const double step = t.spacing * std::max(std::ceil(kMinLineGap / (t.spacing * zoom)), 1.0);
    const double margin = t.margin, bottom = h - margin;
    painter.setRenderHint(QPainter::Antialiasing);
    if (t.kind == dottedPaper) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(colorOf(t.line));
      for (double y = margin; y <= bottom; y += step) {
        for (double x = margin; x <= w - margin; x += step) {
          painter.drawEllipse(QPointF(x, y), t.lineWidth / 2, t.lineWidth / 2);
        }
      }
    } else {
      QPen pen(colorOf(t.line), t.lineWidth);
      painter.setPen(pen);
      for (double y = margin; y <= bottom; y += step) painter.drawLine(QPointF(margin, y), QPointF(w - margin, y));
      if (t.kind == gridPaper) {
        for (double x = margin; x <= w - margin; x += step) painter.drawLine(QPointF(x, margin), QPointF(x, bottom));
      }
    }
  }
  painter.restore();
}

drawing::Mark textBoxFromGesture(std::int32_t page, Point start, Point end, PageSize size, double zoom,
                                 const drawing::Mark* sticky) {
  // Only the release point is clamped, as a drag may end off the page. The start is expected to
  // lie on it already, which RichTextGesture::begin checks.
  end = {std::clamp(end.x, 0.0, 1.0), std::clamp(end.y, 0.0, 1.0)};
  // Measured in view points, so the same movement of the hand counts alike at any zoom: 0.01 of a
  // page 600 wide is 6 at zoom 1, a drag, but 3 at zoom 0.5, a click.
  const double distance =
      std::hypot(size.width * std::abs(start.x - end.x), size.height * std::abs(start.y - end.y)) * zoom;
  const bool dragged = distance >= kTextDragThreshold;
  std::vector<Point> corners;
  if (sticky && sticky->points.size() >= 4) {
    const Point c0 = sticky->points[0], c1 = sticky->points[1], c3 = sticky->points[3];
    const Point e1{c1.x - c0.x, c1.y - c0.y}, e2{c3.x - c0.x, c3.y - c0.y};
    const double det = e1.x * e2.y - e2.x * e1.y;
    // Solves q = c0 + u·e1 + v·e2 for u and v, giving 0 to 1 across the note even when it is
    // rotated.
    const auto frame = [&](Point q) {
      const Point d{q.x - c0.x, q.y - c0.y};
      return Point{(d.x * e2.y - e2.x * d.y) / det, (e1.x * d.y - d.x * e1.y) / det};
    };
    Point a = frame(start), b = frame(end);
    if (!dragged) {
      // A click fixes the far corner at 0.96 and limits the near one, so a click at (0.9, 0.5)
      // gives a box from (0.7, 0.5) to (0.96, 0.96).
      a = {std::clamp(a.x, kStickyClickInset, kStickyClickLowA), std::clamp(a.y, kStickyClickInset, kStickyClickLowB)};
      b = {kStickyClickHigh, kStickyClickHigh};
    }
    // The low edge is settled first and the high edge follows from it. A drag from 0.95 to 1.2
    // becomes 0.9 to 1.0.
    const double lowA = std::clamp(std::min(a.x, b.x), 0.0, kStickyLowMax);
    const double lowB = std::clamp(std::min(a.y, b.y), 0.0, kStickyLowMax);
    const double highA = std::max(std::min(std::max(a.x, b.x), 1.0), lowA + kStickyMinExtent);
    const double highB = std::max(std::min(std::max(a.y, b.y), 1.0), lowB + kStickyMinExtent);
    const auto at = [&](double u, double v) { return Point{c0.x + e1.x * u + e2.x * v, c0.y + e1.y * u + e2.y * v}; };
    // Corners keep the order in which the note's were read above: origin, end of the first edge,
    // opposite corner, end of the second edge.
    corners = {at(lowA, lowB), at(highA, lowB), at(highA, highB), at(lowA, highB)};
  } else {
    double left = start.x, top = start.y, w = kClickBoxWidth, h = kClickBoxHeight;
    if (dragged) {
      left = std::min(start.x, end.x);
      top = std::min(start.y, end.y);
      w = std::abs(start.x - end.x);
      h = std::abs(start.y - end.y);
    }
    // Minimums in points become page fractions, capped at the whole page: 40 points on a page 600
    // wide is about 0.067. Position is corrected after size, so a click at 0.8 with width 0.45
    // moves left to 0.55.
    w = std::max(w, std::min(kMinBoxWidthPoints / size.width, 1.0));
    h = std::max(h, std::min(kMinBoxHeightPoints / size.height, 1.0));
    left = std::min(left, 1 - w);
    top = std::min(top, 1 - h);
    corners = {{left, top}, {left + w, top}, {left + w, top + h}, {left, top + h}};
  }
  drawing::Mark mark;
  mark.tool = drawing::Tool::textBox;
  mark.page = page;
  mark.style.red = mark.style.green = mark.style.blue = 0;
  mark.style.width = 1;
  mark.style.opacity = 1;
  mark.style.pattern = 0;
  mark.smoothing = InkSmoothing::straight;  // a framed record, as images are
  mark.points = corners;
  // Grown from the first corner to enclose all four, because a box in a rotated note is not
  // aligned with the page.
  mark.bounds = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point& c : corners) {
    mark.bounds.left = std::min(mark.bounds.left, c.x);
    mark.bounds.top = std::min(mark.bounds.top, c.y);
    mark.bounds.right = std::max(mark.bounds.right, c.x);
    mark.bounds.bottom = std::max(mark.bounds.bottom, c.y);
  }
  mark.textMode = 0;
  if (sticky) mark.stickyParent = sticky->id;
  // One empty paragraph gives the mark rich text from the start, which is what
  // RichTextGesture::begin tests before reopening a mark for editing.
  mark.richText = std::make_shared<const text::RichText>(text::RichText::fromParagraphs({text::Paragraph()}));
  return mark;
}

}  // namespace tolvo_pdf::macos
