#include "platform/canvas/paint/LiveInk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "platform/canvas/render/MarkParts.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/canvas/render/Painting.h"
#include "platform/canvas/render/PencilRenderer.h"
#include "platform/canvas/render/VariableInk.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::Tool;

// View units around a stroke's rectangle before culling, beyond its half width, as the mark renderer culls.
constexpr double kCullMargin = 3;
// Device pixels around a piece's outline that its antialiased edge may touch.
constexpr int kEdgePixels = 2;
constexpr const char* kNoRaster = "Cannot allocate transparency layer";
constexpr std::uint64_t kDotBatch = 1024;
// The side in device pixels of the blocks a Pencil's graphite is laid in.
constexpr int kGraphiteBlock = 64;

bool sameStyle(const StrokeStyle& a, const StrokeStyle& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.width == b.width && a.opacity == b.opacity &&
         a.pattern == b.pattern && a.dashPhase == b.dashPhase && a.cap == b.cap && a.join == b.join;
}

bool samePlacement(const LiveInkPlacement& a, const LiveInkPlacement& b) {
  return a.box.x == b.box.x && a.box.y == b.box.y && a.box.width == b.box.width && a.box.height == b.box.height &&
         a.page.width == b.page.width && a.page.height == b.page.height && a.rotation == b.rotation && a.zoom == b.zoom;
}

bool sameTexture(const drawing::PencilStrokeData& a, const drawing::PencilStrokeData& b) {
  const PencilTextureSettings& t = a.appearance.texture;
  const PencilTextureSettings& u = b.appearance.texture;
  auto same = [](Point p, Point q) { return p.x == q.x && p.y == q.y; };
  return t.version == u.version && t.seed == u.seed && t.scale == u.scale && t.baseOpacity == u.baseOpacity &&
         t.grainOpacity == u.grainOpacity && a.appearance.edgeSoftness == b.appearance.edgeSoftness &&
         same(a.frame.origin, b.frame.origin) && same(a.frame.xAxis, b.frame.xAxis) &&
         same(a.frame.yAxis, b.frame.yAxis);
}

template <typename T>
bool beginsWith(const std::vector<T>& kept, std::span<const T> values) {
  return kept.size() <= values.size() &&
         (kept.empty() || std::memcmp(kept.data(), values.data(), kept.size() * sizeof(T)) == 0);
}

/// The length of `path` as Qt's dasher measures it: along the polygon it flattens each curve to.
double dashedLength(const QPainterPath& path) {
  double length = 0;
  for (const QPolygonF& polygon : path.toSubpathPolygons()) {
    for (qsizetype i = 1; i < polygon.size(); ++i) length += QLineF(polygon[i - 1], polygon[i]).length();
  }
  return length;
}

/// Twice the signed area of a polygon: its sign tells which way the polygon turns.
double turning(std::span<const QPointF> corners) {
  double sum = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const QPointF& a = corners[i];
    const QPointF& b = corners[(i + 1) % corners.size()];
    sum += a.x() * b.y() - b.x() * a.y();
  }
  return sum;
}

/// Whether Qt's ellipses turn the way a polygon of positive `turning` does.
bool ellipsesTurnPositively() {
  static const bool positive = [] {
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 1, 1);
    const QPolygonF polygon = circle.toFillPolygon();
    return turning(std::span<const QPointF>(polygon.constData(), static_cast<std::size_t>(polygon.size()))) > 0;
  }();
  return positive;
}

QImage transparentRaster(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  require(!image.isNull(), kNoRaster);
  image.fill(Qt::transparent);
  return image;
}

/// Copies the pixels of `from` (covering device rectangle `fromArea`) that lie in `toArea` into `to`.
void copyPixels(const QImage& from, const QRect& fromArea, QImage& to, const QRect& toArea) {
  const QRect common = fromArea & toArea;
  if (common.isEmpty()) return;
  const std::size_t bytes = static_cast<std::size_t>(common.width()) * 4;
  for (int y = common.top(); y <= common.bottom(); ++y) {
    const uchar* source = from.constScanLine(y - fromArea.top()) + (common.left() - fromArea.left()) * 4;
    uchar* target = to.scanLine(y - toArea.top()) + (common.left() - toArea.left()) * 4;
    std::memcpy(target, source, bytes);
  }
}

}  // namespace

bool LiveInk::draws(const Mark& mark) {
  const bool curve =
      (mark.smoothing == InkSmoothing::straight || mark.smoothing == InkSmoothing::smoothed) && !mark.points.empty();
  if (mark.tool == Tool::pencil) {
    return mark.pencil && mark.widthFactors.empty() && !mark.pen && !mark.fill && !mark.image && curve &&
           mark.style.pattern == static_cast<std::int32_t>(StrokePatternKind::solid);
  }
  const bool plainTool =
      mark.tool == Tool::pen || mark.tool == Tool::marker || (mark.tool == Tool::tape && !mark.tapeRevealed);
  const StrokeStyle& style = mark.style;
  // A variable-width stroke is drawn from the ribbon of its midpoint chain, as the mark renderer draws it, and
  // only where the mark renderer would not refuse it.
  const bool variable = !mark.widthFactors.empty();
  const bool solid = style.pattern == static_cast<std::int32_t>(StrokePatternKind::solid);
  const bool widths = !variable || (mark.tool == Tool::pen && mark.smoothing == InkSmoothing::smoothed &&
                                    mark.widthFactors.size() == mark.points.size() && style.opacity >= 0.05 &&
                                    style.opacity <= 1 && solid);
  const bool pattern = solid || style.pattern == static_cast<std::int32_t>(StrokePatternKind::dashed) ||
                       style.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted);
  return plainTool && widths && pattern && validStrokePattern(style) && !mark.pen && !mark.pencil && !mark.fill &&
         !mark.image && style.cap == 0 && style.join == 0 && curve;
}

void LiveInk::clear() {
  pixels_ = QImage();
  area_ = QRect();
  points_.clear();
  factors_.clear();
  settled_ = 0;
  reach_ = {};
  place_ = {};
  pagePoints_.clear();
  pencil_.reset();
  layers_.clear();
  masks_.clear();
  page_ = -1;
}

bool LiveInk::holds(const Mark& mark, const LiveInkPlacement& at, const QTransform& device, const QRect& bound) const {
  return page_ == mark.page && tool_ == mark.tool && id_ == mark.id && smoothing_ == mark.smoothing &&
         tapePattern_ == mark.tapePattern && sameStyle(style_, mark.style) && samePlacement(at_, at) &&
         device_ == device && bound_ == bound &&
         beginsWith(points_, std::span<const Point>(mark.points.data(), mark.points.size())) &&
         beginsWith(factors_, std::span<const double>(mark.widthFactors)) &&
         pencil_.has_value() == mark.pencil.has_value() && (!pencil_ || sameTexture(*pencil_, *mark.pencil));
}

QPainterPath LiveInk::outline(const Mark& mark, std::size_t first, std::size_t last, PatternPlace& place,
                              QRectF& bounds, double widthScale) const {
  const double width = at_.zoom * style_.width * widthScale;
  auto view = [&](Point unit) {
    const Point v = viewer::pageUnitToView(at_.box, at_.rotation, unit);
    return QPointF(v.x, v.y);
  };
  QPainterPath shape;
  if (!mark.widthFactors.empty()) {
    // A stroke of one point is the one disk of its only piece.
    shape = ribbon(mark, first, mark.points.size() == 1 ? 1 : last);
  } else if (mark.points.size() == 1) {
    shape = render::circlePath(view(mark.points.front()), width);
  } else if (first < last && style_.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted)) {
    shape = dots(mark, first, last, place);
  } else if (first < last) {
    // The path the mark renderer strokes for these segments, cut from the same curve.
    QPainterPath path;
    for (std::size_t k = first; k < last; ++k) {
      const CubicSegment s = inkSegment(mark.points, mark.smoothing, k);
      if (k == first) path.moveTo(view(s.start));
      path.cubicTo(view(s.control1), view(s.control2), view(s.end));
    }
    if (style_.pattern == static_cast<std::int32_t>(StrokePatternKind::solid)) {
      shape = render::strokeShape(path, width, Qt::RoundCap, Qt::RoundJoin);
    } else {
      shape = dashes(path, place);
    }
  }
  bounds = shape.controlPointRect();
  return shape;
}

QPainterPath LiveInk::dashes(const QPainterPath& path, PatternPlace& place) const {
  const double length = dashedLength(path);
  QPainterPath shape;
  // A piece that goes nowhere shows nothing of a stroke that goes somewhere; of one that does not, a dot.
  if (length > 0 || place.length == 0) {
    // The piece's dashes begin where the whole stroke's stand at its first point, as far along the pattern
    // (counted in widths) as the pieces before it reach.
    const auto [dash, gap] = strokeDashes(style_);
    const double period = (dash + gap) / style_.width;
    const double offset = std::fmod(
        std::fmod(style_.dashPhase, dash + gap) / style_.width + place.length / (at_.zoom * style_.width), period);
    shape = render::strokeShape(path, at_.zoom * style_.width, Qt::RoundCap, Qt::RoundJoin,
                                {dash / style_.width, gap / style_.width}, offset);
  }
  place.length += length;
  return shape;
}

QPainterPath LiveInk::dots(const Mark& mark, std::size_t first, std::size_t last, PatternPlace& place) const {
  // The dots are walked in points, as the mark renderer walks them, and drawn where it draws them.
  const double radius = at_.zoom * style_.width / 2;
  QPainterPath shape;
  shape.setFillRule(Qt::WindingFill);
  visitStrokePatternSegments(
      pagePoints_, mark.smoothing, style_, first, last, place.dots,
      [&](std::span<const StrokePatternPiece> pieces) {
        for (const StrokePatternPiece& piece : pieces) {
          const Point unit{piece.start.x / at_.page.width, piece.start.y / at_.page.height};
          const Point v = viewer::pageUnitToView(at_.box, at_.rotation, unit);
          shape.addEllipse(QPointF(v.x, v.y), radius, radius);
        }
      },
      kDotBatch);
  return shape;
}

QPainterPath LiveInk::ribbon(const Mark& mark, std::size_t first, std::size_t last) const {
  auto view = [&](Point page) {
    const Point v = viewer::pageUnitToView(at_.box, at_.rotation, {page.x / at_.page.width, page.y / at_.page.height});
    return QPointF(v.x, v.y);
  };
  // Every part turns the way Qt's ellipses do, so that the winding rule fills wherever any of them lies.
  const bool positive = ellipsesTurnPositively();
  QPainterPath shape;
  shape.setFillRule(Qt::WindingFill);
  for (std::size_t index = first; index < last; ++index) {
    // The ribbon of each segment opens on the disk that closed the one before; that disk is drawn once.
    bool opening = index > 0;
    visitMidpointInkRibbonCurve(
        mark.points, mark.widthFactors, style_.width, index,
        [&](const InkRibbon& batch) {
          for (const std::array<Point, 4>& quad : batch.quads) {
            std::array<QPointF, 4> corners{view(quad[0]), view(quad[1]), view(quad[2]), view(quad[3])};
            const double turn = turning(corners);
            if (turn == 0) continue;
            if ((turn > 0) != positive) std::swap(corners[1], corners[3]);
            shape.moveTo(corners[0]);
            shape.lineTo(corners[1]);
            shape.lineTo(corners[2]);
            shape.lineTo(corners[3]);
            shape.closeSubpath();
          }
          for (const InkDisk& disk : batch.disks) {
            if (opening) {
              opening = false;
              continue;
            }
            const double radius = at_.zoom * disk.radius;
            shape.addEllipse(view(disk.center), radius, radius);
          }
        },
        kVariableInkTolerance, kVariableInkBatch, at_.page);
  }
  return shape;
}

QColor LiveInk::colour() const { return render::rgba(style_.red, style_.green, style_.blue, style_.opacity); }

void LiveInk::fill(QImage& image, QPoint origin, const QPainterPath& shape, const QColor& colour) const {
  if (shape.isEmpty()) return;
  QPainter ink(&image);
  ink.setRenderHint(QPainter::Antialiasing);
  ink.setTransform(device_ * QTransform::fromTranslate(-origin.x(), -origin.y()));
  ink.setClipRect(render::toRect(at_.box), Qt::IntersectClip);
  // The colour replaces what the raster holds in proportion to the coverage: where pieces overlap it stays the
  // colour, never twice as dense.
  ink.setCompositionMode(QPainter::CompositionMode_Source);
  ink.fillPath(shape, colour);
}

void LiveInk::cover(const QRect& needed) {
  if (area_.contains(needed)) return;
  QRect grown = area_.isEmpty() ? needed : area_ | needed;
  // Half as large again on every side, so that a stroke that spreads out is copied a few times, not at every piece.
  const int dx = grown.width() / 2, dy = grown.height() / 2;
  grown = grown.adjusted(-dx, -dy, dx, dy) & bound_;
  auto grow = [&](QImage& image) {
    QImage pixels = transparentRaster(grown.size());
    if (!image.isNull()) copyPixels(image, area_, pixels, grown);
    image = std::move(pixels);
  };
  if (pencil_) {
    for (QImage& mask : masks_) grow(mask);
  } else {
    grow(pixels_);
  }
  area_ = grown;
}

void LiveInk::settle(const Mark& mark, std::size_t count) {
  // A segment depends on the points up to the one after its own; of a smoothed path the last segment runs on to
  // the last point and bends once another arrives, so it is never complete.
  const std::size_t complete = mark.smoothing == InkSmoothing::smoothed && count > 0 ? count - 1 : count;
  const std::size_t settled = complete / kLiveInkPieceSegments * kLiveInkPieceSegments;
  while (settled_ < settled) {
    const std::size_t last = settled_ + kLiveInkPieceSegments;
    if (pencil_) {
      reach_ = inkReach(mark, last);
      // The widest layer comes first and bounds the others.
      for (std::size_t i = 0; i < layers_.size(); ++i) {
        QRectF bounds;
        PatternPlace place;
        const QPainterPath shape = outline(mark, settled_, last, place, bounds, layers_[i].widthScale);
        const QRect needed =
            device_.mapRect(bounds).toAlignedRect().adjusted(-kEdgePixels, -kEdgePixels, kEdgePixels, kEdgePixels) &
            bound_;
        if (needed.isEmpty()) break;
        cover(needed);
        fill(masks_[i], area_.topLeft(), shape, Qt::white);
      }
    } else {
      QRectF bounds;
      const QPainterPath shape = outline(mark, settled_, last, place_, bounds);
      const QRect needed =
          device_.mapRect(bounds).toAlignedRect().adjusted(-kEdgePixels, -kEdgePixels, kEdgePixels, kEdgePixels) &
          bound_;
      if (!needed.isEmpty()) {
        cover(needed);
        fill(pixels_, area_.topLeft(), shape, colour());
      }
    }
    settled_ = last;
    ++piecesFilled_;
  }
  const std::size_t needed = settled_ == 0 ? 0 : settled_ + 1;
  if (points_.size() < needed) {
    points_.insert(points_.end(), mark.points.begin() + static_cast<std::ptrdiff_t>(points_.size()),
                   mark.points.begin() + static_cast<std::ptrdiff_t>(needed));
  }
  if (!mark.widthFactors.empty() && factors_.size() < needed) {
    factors_.insert(factors_.end(), mark.widthFactors.begin() + static_cast<std::ptrdiff_t>(factors_.size()),
                    mark.widthFactors.begin() + static_cast<std::ptrdiff_t>(needed));
  }
}

void LiveInk::draw(QPainter& painter, const Mark& mark, const LiveInkPlacement& at, const QRectF& dirty) {
  const QRectF box = render::toRect(at.box);
  if (!render::meets(box, dirty)) return;
  const double grow = kCullMargin + markPaintReach(mark, at.zoom);
  const QRectF reach =
      render::toRect(viewer::textBoxToView(at.box, at.rotation, mark.bounds)).adjusted(-grow, -grow, grow, grow);
  if (!render::meets(reach, dirty)) return;

  const QTransform device = painter.deviceTransform();
  const QRect bound = device.mapRect(at.visible & box).toAlignedRect();
  if (!holds(mark, at, device, bound)) {
    clear();
    tool_ = mark.tool;
    page_ = mark.page;
    id_ = mark.id;
    style_ = mark.style;
    smoothing_ = mark.smoothing;
    tapePattern_ = mark.tapePattern;
    at_ = at;
    device_ = device;
    bound_ = bound;
    if (mark.pencil) {
      pencil_ = *mark.pencil;
      layers_ = pencilEdgeLayers(pencil_->appearance.edgeSoftness);
      masks_.assign(layers_.size(), QImage());
    }
    if (style_.pattern != static_cast<std::int32_t>(StrokePatternKind::solid)) {
      place_.dots = strokePatternStart(style_);
    }
  }
  if (style_.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted)) {
    // The points the kept pieces depend on are as they were; only those after them are taken afresh.
    pagePoints_.resize(std::min(pagePoints_.size(), points_.size()));
    for (std::size_t i = pagePoints_.size(); i < mark.points.size(); ++i) {
      pagePoints_.push_back({mark.points[i].x * at.page.width, mark.points[i].y * at.page.height});
    }
  }
  const std::size_t count = inkSegmentCount(mark.points.size(), mark.smoothing);
  if (pencil_) {
    // The checks of the finished stroke, its bounds taken from those of the settled segments and the rest.
    PencilRenderer::check(inkReach(mark, count), style_, pencil_->appearance, pencil_->frame, at_.box, at_.page,
                          at_.rotation, at_.zoom);
  }
  settle(mark, count);

  // The frame: the kept pixels under the rectangle with the growing piece over them, composited once.
  QRectF shown = device.mapRect(dirty & box);
  if (painter.hasClipping()) shown &= device.mapRect(painter.clipBoundingRect());
  const QRect frame = shown.toAlignedRect();
  if (frame.isEmpty()) return;
  if (pencil_) {
    drawPencil(painter, mark, count, frame);
    return;
  }
  QImage pixels = transparentRaster(frame.size());
  copyPixels(pixels_, area_, pixels, frame);
  QRectF bounds;
  PatternPlace place = place_;
  fill(pixels, frame.topLeft(), outline(mark, settled_, count, place, bounds), colour());
  if (tapePattern_ != TapePattern::none) layMotifs(pixels, frame, mark);

  const qreal ratio = painter.device()->devicePixelRatioF();
  pixels.setDevicePixelRatio(ratio);
  render::PainterState state(painter);
  painter.setWorldTransform(QTransform());
  // A marker darkens what lies beneath it, once for the whole stroke.
  painter.setCompositionMode(mark.tool == Tool::marker ? QPainter::CompositionMode_Multiply
                                                       : QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPointF(frame.x() / ratio, frame.y() / ratio), pixels);
}

void LiveInk::layMotifs(QImage& pixels, const QRect& frame, const Mark& mark) const {
  // The motifs that may show in the frame, whatever the strip's length.
  const std::optional<TextBox> area =
      render::tapeMotifArea(mark, at_.box, at_.page, at_.rotation, at_.zoom, device_.inverted().mapRect(QRectF(frame)));
  if (!area) return;
  const std::vector<TapeMotif> motifs = tapePatternMotifs(tapePattern_, at_.page, *area, style_.width);
  if (motifs.empty()) return;
  QImage layer = transparentRaster(frame.size());
  QPainter ink(&layer);
  require(ink.isActive(), kNoRaster);
  ink.setRenderHint(QPainter::Antialiasing);
  ink.setTransform(device_ * QTransform::fromTranslate(-frame.x(), -frame.y()));
  ink.setClipRect(render::toRect(at_.box), Qt::IntersectClip);
  render::fillTapeMotifs(ink, motifs, render::tapeMotifInk(style_), at_.box, at_.rotation, at_.zoom);
  // Through the band's coverage, then over the band: where the band covers a pixel in part, the motif covers it in
  // the same part over it, as a motif clipped to the footprint does.
  ink.resetTransform();
  ink.setClipping(false);
  ink.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  ink.drawImage(0, 0, pixels);
  ink.end();
  QPainter onto(&pixels);
  require(onto.isActive(), kNoRaster);
  onto.drawImage(0, 0, layer);
}

TextBox LiveInk::inkReach(const Mark& mark, std::size_t segments) const {
  // The bounds of the whole path are those of its first point and of each of its segments.
  const Point first = mark.points.front();
  TextBox reach = settled_ > 0 ? reach_ : TextBox{first.x, first.y, first.x, first.y};
  for (std::size_t k = settled_; k < segments; ++k) {
    const TextBox b = normalizedSegmentBounds(inkSegment(mark.points, mark.smoothing, k));
    reach = {std::min(reach.left, b.left), std::min(reach.top, b.top), std::max(reach.right, b.right),
             std::max(reach.bottom, b.bottom)};
  }
  return reach;
}

void LiveInk::drawPencil(QPainter& painter, const Mark& mark, std::size_t segments, const QRect& frame) {
  // The graphite under the rectangle, pinned to the page as the finished stroke's. It is laid in blocks of a
  // fixed grid of device pixels, so that a pixel takes the same sample of it whatever rectangle it is drawn for.
  const QBrush graphite =
      threadPencilRenderer().graphite(device_, style_, pencil_->appearance, pencil_->frame, at_.box, at_.rotation);
  QImage texture = transparentRaster(frame.size());
  QImage block = transparentRaster({kGraphiteBlock, kGraphiteBlock});
  auto down = [](int v) {
    return v >= 0 ? v / kGraphiteBlock * kGraphiteBlock
                  : -((-v + kGraphiteBlock - 1) / kGraphiteBlock) * kGraphiteBlock;
  };
  for (int y = down(frame.top()); y <= frame.bottom(); y += kGraphiteBlock) {
    for (int x = down(frame.left()); x <= frame.right(); x += kGraphiteBlock) {
      block.fill(Qt::transparent);
      QBrush laid = graphite;
      laid.setTransform(graphite.transform() * device_ * QTransform::fromTranslate(-x, -y));
      QPainter brush(&block);
      require(brush.isActive(), kNoRaster);
      brush.setRenderHint(QPainter::SmoothPixmapTransform);
      brush.fillRect(block.rect(), laid);
      brush.end();
      copyPixels(block, QRect(x, y, kGraphiteBlock, kGraphiteBlock), texture, frame);
    }
  }
  // Each layer's coverage, the growing piece over the kept ones, takes the graphite it lets through onto the
  // frame at the layer's opacity.
  QImage pixels = transparentRaster(frame.size());
  QImage mask = transparentRaster(frame.size());
  QImage layer = transparentRaster(frame.size());
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    mask.fill(Qt::transparent);
    copyPixels(masks_[i], area_, mask, frame);
    QRectF bounds;
    PatternPlace place;
    fill(mask, frame.topLeft(), outline(mark, settled_, segments, place, bounds, layers_[i].widthScale), Qt::white);
    std::memcpy(layer.bits(), texture.constBits(), static_cast<std::size_t>(texture.sizeInBytes()));
    QPainter through(&layer);
    require(through.isActive(), kNoRaster);
    through.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    through.drawImage(0, 0, mask);
    through.end();
    QPainter onto(&pixels);
    require(onto.isActive(), kNoRaster);
    onto.setOpacity(layers_[i].opacity);
    onto.drawImage(0, 0, layer);
  }

  const qreal ratio = painter.device()->devicePixelRatioF();
  pixels.setDevicePixelRatio(ratio);
  render::PainterState state(painter);
  painter.setWorldTransform(QTransform());
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(painter.opacity() * style_.opacity);
  painter.drawImage(QPointF(frame.x() / ratio, frame.y() / ratio), pixels);
}

}  // namespace tolvo_pdf::macos
