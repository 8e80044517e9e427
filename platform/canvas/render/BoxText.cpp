/*
 * Lays out the rich text of a four-cornered box mark, draws it through the box's placement on the
 * page, and finds the links in it. Corners 0, 1 and 3 span a frame that may be turned or sheared;
 * its side lengths in page points give the width for line breaking and the bounds for drawing.
 * Drawing maps that flat frame to the view with one transform and takes its layout from a cache on
 * the main thread. The link functions build a layout of their own and convert between page and
 * frame coordinates by the same edges.
 */
#include "platform/canvas/render/BoxText.h"

#include <QPainterPath>
#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <utility>

#include "core/base/Error.h"
#include "platform/canvas/render/MarkParts.h"
#include "platform/canvas/render/Painting.h"
#include "platform/richtext/layout/NativeListMarkers.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

namespace {

// In unit page coordinates the determinant is the frame's signed area as a fraction of the page.
// Below this size the edges are nearly parallel or empty, and dividing by it would give
// meaningless positions.
constexpr double kMinDeterminant = 1e-15;
constexpr std::size_t kOnlyContainer = 0;

// The edges of the frame from corner 0, in unit page coordinates.
struct FrameEdges {
  Point origin;
  Point across;  ///< corner 1 - corner 0
  Point down;    ///< corner 3 - corner 0
};

FrameEdges frameEdges(const drawing::Mark& mark) {
  const Point p0 = mark.points[0];
  return {p0, {mark.points[1].x - p0.x, mark.points[1].y - p0.y}, {mark.points[3].x - p0.x, mark.points[3].y - p0.y}};
}

// Guards the reads of points 0, 1 and 3 and of the rich text, so it has to come before frameEdges
// and boxTextFrame.
bool usableTextBox(const drawing::Mark& mark) { return mark.richText != nullptr && mark.points.size() == 4; }

constexpr std::size_t kMaxCachedBoxLayouts = 256;
// Counts the bytes of the source texts, not the memory of their layouts. One text cached at two
// widths counts twice.
constexpr std::uint64_t kMaxCachedBoxTextBytes = 8388608;

/// The layouts of the text boxes drawn lately, by rich-text object and width. A mark's rich text is immutable and
/// shared by every copy of the mark, so the same object at the same width lays out the same: a repaint only draws.
/// The entries hold their text, so an address is never reused while it is a key. Main thread.
class BoxLayoutCache {
 public:
  // The width is compared exactly, so any change of it makes a new entry. It must not be NaN,
  // which would break the ordering of the map; boxTextFrame has ruled that out for the width used
  // in drawing.
  std::shared_ptr<const BoxTextLayout> layoutFor(const std::shared_ptr<const text::RichText>& text, double width) {
    const Key key{text.get(), width};
    if (auto found = index_.find(key); found != index_.end()) {
      // Splicing moves the list node without invalidating iterators, so the one stored in `index_`
      // stays correct.
      recent_.splice(recent_.begin(), recent_, found->second);
      return found->second->layout;
    }
    // Built before the list, the index or the byte count changes, so an exception from the layout
    // leaves the cache as it was.
    auto layout = std::make_shared<const BoxTextLayout>(*text, width);
    recent_.push_front({text, width, layout});
    index_.emplace(key, recent_.begin());
    bytes_ += text->textBytes();
    // The newest entry survives the byte limit even when it alone exceeds it. A 9 MiB text pushes
    // out all others and stays; the next insertion finds it at the back and drops it.
    while (recent_.size() > kMaxCachedBoxLayouts || (bytes_ > kMaxCachedBoxTextBytes && recent_.size() > 1)) {
      const Entry& last = recent_.back();
      bytes_ -= last.text->textBytes();
      // `last` refers into the list, so its key must leave the index before pop_back destroys the
      // entry.
      index_.erase(Key{last.text.get(), last.width});
      recent_.pop_back();
    }
    return layout;
  }

 private:
  using Key = std::pair<const text::RichText*, double>;
  struct Entry {
    std::shared_ptr<const text::RichText> text;
    double width = 0;
    std::shared_ptr<const BoxTextLayout> layout;
  };
  // Most recently used first. `index_` holds iterators into this list, so an entry has to be added
  // to and removed from both.
  std::list<Entry> recent_;
  std::map<Key, std::list<Entry>::iterator> index_;
  std::uint64_t bytes_ = 0;
};

// Kept for the program's life: its text layouts must not outlive the application object at exit.
std::shared_ptr<const BoxTextLayout> boxLayout(const drawing::Mark& mark, double width) {
  static BoxLayoutCache* const cache = new BoxLayoutCache;
  // The cache has no lock, so other threads get a fresh layout that is not stored.
  if (!isMainThread()) return std::make_shared<const BoxTextLayout>(*mark.richText, width);
  return cache->layoutFor(mark.richText, width);
}

}  // namespace

BoxTextLayout::BoxTextLayout(const text::RichText& text, double width)
    : native_(attributedRichText(text)), storage_(std::make_unique<TolvoPDFFlowTextStorage>()), width_(width) {
  layout_ = std::make_unique<FlowLayout>(*storage_);
  // With unbounded height all the text is laid out, even what runs past the frame; cutting it off
  // is left to drawing and to the link queries, which pass the frame's bounds.
  layout_->addContainer({width, std::numeric_limits<double>::infinity()});
  layout_->setTrailingAttributes(native_.trailing);
  storage_->setAttributedString(native_.attributed);
}

BoxTextFrame boxTextFrame(const drawing::Mark& mark, PageSize page) {
  const FrameEdges e = frameEdges(mark);
  // Each component is scaled to points before the length is taken, because unit coordinates
  // stretch differently along the two page sides. On a 600 by 800 page an edge of (0.3, 0.3)
  // becomes (180, 240) and is 300 points long.
  const double width = std::hypot(e.across.x * page.width, e.across.y * page.height);
  const double height = std::hypot(e.down.x * page.width, e.down.y * page.height);
  require(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0, "Invalid rich text frame");
  return {width, height};
}

std::optional<QString> richTextLinkAtPoint(const drawing::Mark& mark, PageSize pageSize, Point point) {
  if (!usableTextBox(mark)) return std::nullopt;
  const FrameEdges e = frameEdges(mark);
  const double det = e.across.x * e.down.y - e.down.x * e.across.y;
  if (!std::isfinite(det) || std::fabs(det) < kMinDeterminant) return std::nullopt;
  const Point d{point.x - e.origin.x, point.y - e.origin.y};
  // Solves d = u * across + v * down by Cramer's rule. With origin (0.1, 0.2), across (0.5, 0),
  // down (0, 0.25) and point (0.35, 0.3), d is (0.25, 0.1) and det 0.125, so u = 0.5 and v = 0.4.
  // On a 600 by 800 page the frame is 300 by 200 and the point lies at (150, 80) in it.
  const double u = (e.down.y * d.x - e.down.x * d.y) / det;
  const double v = (e.across.x * d.y - e.across.y * d.x) / det;
  // Stated as what must hold and then negated, so that a NaN is rejected too.
  if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) return std::nullopt;
  // The same lengths as in boxTextFrame, but a bad frame gives no link here instead of an
  // exception.
  const double width = std::hypot(e.across.x * pageSize.width, e.across.y * pageSize.height);
  const double height = std::hypot(e.down.x * pageSize.width, e.down.y * pageSize.height);
  if (!(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0)) return std::nullopt;
  const BoxTextLayout text(*mark.richText, width);
  return nativeTextLinkAtPoint(text.layout(), kOnlyContainer, QPointF(u * width, v * height),
                               QRectF(0, 0, width, height));
}

std::vector<TextPDFLink> richTextLinkRegions(const drawing::Mark& mark, PageSize pageSize) {
  if (!usableTextBox(mark)) return {};
  const BoxTextFrame frame = boxTextFrame(mark, pageSize);
  const FrameEdges e = frameEdges(mark);
  const BoxTextLayout text(*mark.richText, frame.width);
  // The reverse of the mapping in richTextLinkAtPoint: frame points become fractions of the two
  // edges, then a position on the page. The result is in page points, not unit coordinates.
  auto toPage = [&](double s, double t) {
    const double u = s / frame.width;
    const double v = t / frame.height;
    return Point{(e.origin.x + u * e.across.x + v * e.down.x) * pageSize.width,
                 (e.origin.y + u * e.across.y + v * e.down.y) * pageSize.height};
  };
  std::vector<TextPDFLink> links;
  for (const NativeTextLink& link :
       nativeTextLinkRegions(text.layout(), kOnlyContainer, QRectF(0, 0, frame.width, frame.height))) {
    const QRectF& r = link.rect;
    // All four corners are mapped one by one, so a link in a turned frame stays a turned
    // quadrilateral instead of growing to an upright bounding box.
    links.push_back({link.target.toStdString(),
                     {toPage(r.left(), r.top()), toPage(r.right(), r.top()), toPage(r.right(), r.bottom()),
                      toPage(r.left(), r.bottom())}});
  }
  return links;
}

namespace render {

void drawTextBoxMark(QPainter& painter, const drawing::Mark& mark, const MarkPlacement& at) {
  require(usableTextBox(mark), "Invalid rich text drawing");
  const BoxTextFrame frame = boxTextFrame(mark, at.page);
  const std::shared_ptr<const BoxTextLayout> laidOut = boxLayout(mark, frame.width);
  const BoxTextLayout& text = *laidOut;
  const Point v0 = viewer::pageUnitToView(at.box, at.rotation, mark.points[0]);
  const Point v1 = viewer::pageUnitToView(at.box, at.rotation, mark.points[1]);
  const Point v3 = viewer::pageUnitToView(at.box, at.rotation, mark.points[3]);
  const double w = frame.width;
  const double h = frame.height;

  PainterState state(painter);
  // The page box and the dirty rectangle are in view coordinates, so this clip has to be set
  // before the transform below.
  painter.setClipRect(toRect(at.box) & at.dirty, Qt::IntersectClip);
  // Sends (0, 0) to v0, (w, 0) to v1 and (0, h) to v3. If w is 300 and v1 lies 600 view units to
  // the right of v0, the horizontal scale is 2: zoom stretches the drawn text and never changes
  // its line breaks.
  painter.setTransform(
      QTransform((v1.x - v0.x) / w, (v1.y - v0.y) / w, (v3.x - v0.x) / h, (v3.y - v0.y) / h, v0.x, v0.y), true);
  painter.setOpacity(mark.style.opacity);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF bounds(0, 0, w, h);
  painter.setClipRect(bounds, Qt::IntersectClip);
  // Lines that start below the frame are not drawn; one that starts inside and runs past it is cut by the clip.
  text.layout().draw(painter, kOnlyContainer, bounds);
  drawNativeListMarkers(painter, nativeListMarkers(text.layout(), kOnlyContainer, QPointF(0, 0), bounds), bounds);
}

}  // namespace render

}  // namespace tolvo_pdf::macos
