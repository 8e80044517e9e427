/*
 * Paints one annotation mark onto a QPainter. drawVectorMark makes a MarkPainter for a single
 * call, and its draw() clips to the page box, fills a closed shape, then lays the stroke, dots,
 * highlight or note icon over it. Mark points are fractions of the page, while widths and dash
 * lengths are in page units that the zoom turns into view units. Solid and dashed stroke outlines
 * come from a shared cache; shape fills, dots and revealed Tape are built again at each draw. A
 * covered Tape with a pattern gets its motifs last, clipped to its footprint, through the free
 * functions at the end.
 */
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/NoteIcon.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/geometry/TapeMotif.h"
#include "platform/canvas/render/MarkParts.h"
#include "platform/canvas/render/OutlineCache.h"
#include "platform/canvas/render/Painting.h"
#include "platform/canvas/render/TransparencyLayer.h"

namespace tolvo_pdf::macos::render {

namespace {

using drawing::isClosedShapeTool;
using drawing::Mark;
using drawing::Tool;

// Passed along for both the shaft and the arrow head in drawDots; the callback gathers the pieces
// into one path, so the batches leave no trace in the result.
constexpr std::uint64_t kDotBatch = 1024;
// A revealed Tape shows only its outline, at most this wide.
constexpr double kRevealedTapeLine = 1.5;
constexpr double kNoteLineRatio = 0.04;
// Alpha is 1, so the lines of a note icon stay fully opaque even when the sheet beneath them takes
// a lower opacity from the mark.
const QColor kNoteInk = rgba(0.25, 0.22, 0.12, 1);

// Tools for which a dotted style is drawn as separate dots. For any other tool draw() ignores the
// dotted pattern here and goes on to that tool's own branch.
bool drawsDots(Tool tool) {
  switch (tool) {
    case Tool::pen:
    case Tool::rectangle:
    case Tool::ellipse:
    case Tool::line:
    case Tool::arrow:
    case Tool::marker:
    case Tool::tape:
    case Tool::polygon: return true;
    default: return false;
  }
}

// What a pen on paper would do with the style: the cap, join and dashes of the stroke.
struct Stroke {
  double width = 0;  ///< view units
  Qt::PenCapStyle cap = Qt::RoundCap;
  Qt::PenJoinStyle join = Qt::RoundJoin;
  QList<qreal> dashes;  ///< in stroke widths
  double dashOffset = 0;
};

// Translates the page style into pen terms. Qt measures dashes in pen widths, hence the divisions:
// with width 2, dash 6, gap 4 and phase 13, the dashes become {3, 2} and the offset is fmod(13,
// 10) / 2 = 1.5. Only the width depends on the zoom.
Stroke strokeFor(const StrokeStyle& style, double zoom) {
  Stroke stroke;
  stroke.width = zoom * style.width;
  stroke.cap = style.cap == static_cast<std::int32_t>(StrokeCap::butt) ? Qt::FlatCap : Qt::RoundCap;
  stroke.join = style.join == static_cast<std::int32_t>(StrokeJoin::miter) ? Qt::SvgMiterJoin : Qt::RoundJoin;
  if (style.pattern != static_cast<std::int32_t>(StrokePatternKind::solid)) {
    const auto [dash, gap] = strokeDashes(style);
    // Dash lengths scale with the zoom as the width does, so in widths they are the page's ratios.
    stroke.dashes = {dash / style.width, gap / style.width};
    stroke.dashOffset = std::fmod(style.dashPhase, dash + gap) / style.width;
  }
  return stroke;
}

// Holds references to the painter, the mark and the placement without owning them, so it must not
// outlive the call that made it. The colour already includes the mark's opacity.
class MarkPainter {
 public:
  MarkPainter(QPainter& painter, const Mark& mark, const MarkPlacement& at)
      : painter_(painter),
        mark_(mark),
        at_(at),
        colour_(rgba(mark.style.red, mark.style.green, mark.style.blue, mark.style.opacity)) {}

  // The order matters: clip and composition mode come first because all later painting depends on
  // them, the fill goes under the stroke, and the motifs go over the finished Tape.
  void draw() {
    PainterState state(painter_);
    painter_.setClipRect(toRect(at_.box), Qt::IntersectClip);
    painter_.setRenderHint(QPainter::Antialiasing);
    if (mark_.tool == Tool::marker || mark_.tool == Tool::textHighlight) {
      // Multiplying can only darken what is below, so dark text under a marker or highlight stays
      // legible instead of being covered by the colour.
      painter_.setCompositionMode(QPainter::CompositionMode_Multiply);
    }
    fillShape();
    if (mark_.style.pattern == static_cast<std::int32_t>(StrokePatternKind::dotted) && drawsDots(mark_.tool)) {
      drawDots();
      return;
    }
    const Stroke stroke = strokeFor(mark_.style, at_.zoom);
    switch (mark_.tool) {
      case Tool::pen:
      case Tool::marker:
      case Tool::tape: drawCurve(stroke); break;
      case Tool::rectangle:
      case Tool::ellipse:
      case Tool::polygon:
        // A plain rectangle or ellipse given by two corners can use Qt's own shape. A patterned
        // one goes through drawCurve, where its outline is a cubic path with a defined start for
        // the dashes to run from.
        if (mark_.smoothing == InkSmoothing::cubic || mark_.style.pattern != 0) {
          drawCurve(stroke);
        } else {
          drawTwoPoint(stroke);
        }
        break;
      case Tool::textHighlight: drawHighlight(); break;
      case Tool::note: drawNoteIcon(); break;
      default: drawTwoPoint(stroke); break;
    }
    if (mark_.tool == Tool::tape && !mark_.tapeRevealed && mark_.tapePattern != TapePattern::none) {
      drawTapeMotifs(stroke);
    }
  }

 private:
  QPointF view(Point unit) const { return toPoint(viewer::pageUnitToView(at_.box, at_.rotation, unit)); }
  // Lengths and angles must be worked out in page units, because unit coordinates are stretched:
  // on a 600 by 800 page a step of 0.01 is 6 across but 8 down.
  Point toPage(Point unit) const { return {unit.x * at_.page.width, unit.y * at_.page.height}; }
  Point toUnit(Point page) const { return {page.x / at_.page.width, page.y / at_.page.height}; }

  // The points of the path to draw and their smoothing: a shape kept as two corners becomes its outline.
  std::pair<std::vector<Point>, InkSmoothing> outlinePoints() const {
    if (isClosedShapeTool(mark_.tool) && mark_.smoothing != InkSmoothing::cubic && !mark_.points.empty()) {
      const PathKind kind = mark_.tool == Tool::rectangle ? PathKind::rectangle : PathKind::ellipse;
      // The smoothing has to change together with the points: these are cubic control points, and
      // reading them with the mark's own smoothing would give a different curve.
      return {shapeCubicPath(kind, mark_.points.front(), mark_.points.back()), InkSmoothing::cubic};
    }
    return {mark_.points, mark_.smoothing};
  }

  // Maps the control points of each segment rather than sampled points, so curves reach Qt as
  // curves and stay smooth at any zoom.
  QPainterPath viewPath(std::span<const Point> points, InkSmoothing smoothing) const {
    std::vector<CubicSegment> segments = inkSegments(points, smoothing);
    for (CubicSegment& s : segments) {
      s = {fromView(view(s.start)), fromView(view(s.control1)), fromView(view(s.control2)), fromView(view(s.end))};
    }
    return cubicPath(segments);
  }

  // Outline `part` of the mark, which `make` builds: from the shared cache when it is kept there.
  template <typename Make>
  QPainterPath cachedOutline(OutlinePart part, Make make) const {
    OutlineCache& cache = sharedOutlineCache();
    // With no budget the cache is bypassed altogether, without building a key.
    if (cache.budget() == 0) return make();
    // The outline is stored in view units, so the box, rotation and zoom belong to the key along
    // with the mark; leaving one out could return a path made for another placement. If `make`
    // throws, nothing is inserted.
    const OutlineKey key = outlineKey(mark_, part, at_.box, at_.rotation, at_.zoom);
    if (std::optional<QPainterPath> kept = cache.find(key)) return *kept;
    const QPainterPath made = make();
    cache.insert(key, made);
    return made;
  }

  // Fills outline `part` of the mark with `brush`.
  template <typename Make>
  void fillOutline(OutlinePart part, const QBrush& brush, Make make) {
    const QPainterPath outline = cachedOutline(part, make);
    if (!outline.isEmpty()) painter_.fillPath(outline, brush);
  }

  static Point fromView(QPointF p) { return {p.x(), p.y()}; }

  void fillShape() {
    // A mark without a fill, an open tool or fewer than two points has no interior to paint, and
    // front() and back() below need points to exist.
    if (!mark_.fill || !isClosedShapeTool(mark_.tool) || mark_.points.size() < 2) return;
    const TextBox& b = mark_.bounds;
    // Written as a negation so that bounds with NaN are turned away together with empty or
    // inverted ones.
    if (!(b.left < b.right && b.top < b.bottom)) return;
    std::vector<Point> outline =
        mark_.smoothing == InkSmoothing::cubic
            ? mark_.points.vector()
            : shapeCubicPath(mark_.tool == Tool::rectangle ? PathKind::rectangle : PathKind::ellipse,
                             mark_.points.front(), mark_.points.back());
    QPainterPath path = viewPath(outline, InkSmoothing::cubic);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    // The fill brings only its colour; its opacity is that of the stroke style, so both fade
    // together.
    painter_.fillPath(path, rgba(mark_.fill->red, mark_.fill->green, mark_.fill->blue, mark_.style.opacity));
  }

  void drawDots() {
    const double diameter = at_.zoom * mark_.style.width;
    QPainterPath dots;
    // All dots are filled as one path, so overlapping dots do not darken each other. Qt's default
    // odd-even rule would instead punch holes where two of them overlap.
    dots.setFillRule(Qt::WindingFill);
    auto addDots = [&](std::span<const StrokePatternPiece> pieces) {
      for (const StrokePatternPiece& piece : pieces) {
        dots.addEllipse(view(toUnit(piece.start)), diameter / 2, diameter / 2);
      }
    };
    auto [points, smoothing] = outlinePoints();
    std::vector<Point> page;
    page.reserve(points.size());
    // Spacing is measured along the path in page units, so it stays even on a page that is not
    // square; addDots converts each piece back for the view.
    for (Point p : points) page.push_back(toPage(p));
    visitStrokePatternPieces(page, smoothing, mark_.style, addDots, kDotBatch);
    // A head needs a direction: an arrow whose ends coincide shows its dots alone, as its solid form does.
    if (mark_.tool == Tool::arrow && page.size() >= 2 &&
        (page.front().x != page.back().x || page.front().y != page.back().y)) {
      // The head runs from barb to tip to barb as a path of its own, with its size taken from the
      // stroke width.
      const auto [barb1, barb2] = arrowHead(page.front(), page.back(), mark_.style.width);
      const std::vector<Point> head{barb1, page.back(), barb2};
      visitStrokePatternPieces(head, InkSmoothing::straight, mark_.style, addDots, kDotBatch);
    }
    painter_.fillPath(dots, colour_);
  }

  void drawCurve(const Stroke& stroke) {
    const bool revealed = mark_.tool == Tool::tape && mark_.tapeRevealed;
    // One point gives no direction to stroke along, so a tap becomes a disk, or a ring for a
    // revealed Tape.
    if (mark_.points.size() == 1) {
      const QPainterPath dot = circlePath(view(mark_.points.front()), stroke.width);
      if (revealed) {
        strokePath(painter_, dot, std::min(kRevealedTapeLine, stroke.width), Qt::RoundCap, Qt::RoundJoin, colour_);
      } else {
        painter_.fillPath(dot, colour_);
      }
      return;
    }
    // A revealed Tape returns before fillOutline, so its outline is neither looked up in the cache
    // nor stored there.
    if (revealed) {
      auto [points, smoothing] = outlinePoints();
      drawTapeOutline(viewPath(points, smoothing), stroke.width);
      return;
    }
    fillOutline(OutlinePart::stroke, colour_, [&] {
      auto [points, smoothing] = outlinePoints();
      QPainterPath path = viewPath(points, smoothing);
      // A miter join is taken as the sign of a closed outline. Closing the path gives the corner
      // at the start a join like the others; otherwise two caps would meet there.
      if (stroke.join == Qt::SvgMiterJoin) path.closeSubpath();
      return strokeShape(path, stroke.width, stroke.cap, stroke.join, stroke.dashes, stroke.dashOffset);
    });
  }

  // The outline of the Tape's footprint, `line` wide and centred on its edge: a band as wide as the footprint
  // plus `line`, less the footprint narrowed by `line`, made in a layer so that it keeps one tone.
  void drawTapeOutline(const QPainterPath& path, double width) {
    const QPainterPath footprint = strokeOutline(path, width, Qt::RoundCap, Qt::RoundJoin);
    // A path of no length may yield an empty footprint, and a circle replaces it below. For any
    // longer path an empty result is an error, raised before the layer is opened.
    require(!footprint.isEmpty() || path.length() == 0, "Cannot construct Tape footprint");
    // With width 10 the line is 1.5: the outer shape is 11.5 wide and the cut 8.5, leaving a band
    // from 4.25 to 5.75 off the centre line, centred on the edge at 5. With width 1 the line is
    // also 1, so nothing is cut and the strip is solid.
    const double line = std::min(kRevealedTapeLine, width);
    const QPainterPath outer = path.length() == 0 ? circlePath(path.elementAt(0), width + line)
                                                  : strokeOutline(path, width + line, Qt::RoundCap, Qt::RoundJoin);
    const QRectF bounds = outer.boundingRect().adjusted(-1, -1, 1, 1);
    TransparencyLayer layer(painter_, bounds, colour_.alphaF(), true, "Cannot construct Tape outline");
    QPainter& ink = layer.painter();
    QColor opaque = colour_;
    // The ink in the layer is opaque because the layer itself carries the mark's alpha; using the
    // translucent colour here would apply the opacity twice.
    opaque.setAlphaF(1);
    ink.setCompositionMode(QPainter::CompositionMode_SourceOver);
    ink.fillPath(outer, opaque);
    if (width - line > 0) {
      // DestinationOut erases what is already in the layer wherever the new stroke is opaque, so
      // black serves only for its alpha. Without the layer it would erase the page too.
      ink.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      strokePath(ink, path, width - line, Qt::RoundCap, Qt::RoundJoin, Qt::black);
    }
    layer.end();
  }

  void drawTwoPoint(const Stroke& stroke) {
    if (mark_.points.size() != 2) return;
    fillOutline(OutlinePart::stroke, colour_, [&] {
      const QPointF a = view(mark_.points[0]);
      const QPointF b = view(mark_.points[1]);
      // The two corners may come in any order, and page rotation can swap them as well, so the
      // rectangle is normalized to a positive width and height.
      const QRectF frame = QRectF(a, b).normalized();
      QPainterPath path;
      if (mark_.tool == Tool::ellipse) {
        path.addEllipse(frame);
      } else if (mark_.tool == Tool::rectangle) {
        path.addRect(frame);
      } else {
        path.moveTo(a);
        path.lineTo(b);
        // The head is skipped when both ends meet in the view, since it would have no direction.
        if (mark_.tool == Tool::arrow && std::hypot(b.x() - a.x(), b.y() - a.y()) > 0) {
          // The barbs are computed in page units and then mapped, so the head keeps its
          // proportions under zoom and rotation. Drawing both barbs through `b` in one run gives
          // the tip a proper join.
          const auto [barb1, barb2] = arrowHead(toPage(mark_.points[0]), toPage(mark_.points[1]), mark_.style.width);
          path.moveTo(view(toUnit(barb1)));
          path.lineTo(b);
          path.lineTo(view(toUnit(barb2)));
        }
      }
      return strokeShape(path, stroke.width, stroke.cap, stroke.join, stroke.dashes, stroke.dashOffset);
    });
  }

  void drawHighlight() {
    // One fill for all runs, so that runs that touch do not darken where their edges meet.
    QPainterPath runs;
    // Under the odd-even rule the overlap of two runs would be left unpainted.
    runs.setFillRule(Qt::WindingFill);
    // Points come in pairs of opposite corners. Testing i + 1 keeps the unsigned arithmetic from
    // wrapping on an empty list and leaves out an unpaired last point: five points give two runs.
    for (std::size_t i = 0; i + 1 < mark_.points.size(); i += 2) {
      const Point lt = mark_.points[i];
      const Point rb = mark_.points[i + 1];
      runs.addRect(toRect(viewer::textBoxToView(at_.box, at_.rotation, {lt.x, lt.y, rb.x, rb.y})));
    }
    painter_.fillPath(runs, colour_);
  }

  // The icon is laid out in a unit square and stretched onto markRect without using the page
  // rotation, so it stays upright in the view. The line follows the shorter side: a 24 by 20
  // rectangle gives 0.04 * 20 = 0.8.
  void drawNoteIcon() {
    const QRectF& r = at_.markRect;
    const NoteIcon icon = noteIcon({0, 0, 1, 1});
    auto place = [&](Point u) { return QPointF(r.x() + u.x * r.width(), r.y() + u.y * r.height()); };
    const double line = kNoteLineRatio * std::min(r.width(), r.height());
    QPainterPath sheet;
    sheet.moveTo(place(icon.outline.front()));
    for (std::size_t i = 1; i < icon.outline.size(); ++i) sheet.lineTo(place(icon.outline[i]));
    sheet.closeSubpath();
    sheet.setFillRule(Qt::WindingFill);
    painter_.fillPath(sheet, colour_);
    strokePath(painter_, sheet, line, Qt::RoundCap, Qt::RoundJoin, kNoteInk);

    QPainterPath marks;
    marks.moveTo(place(icon.fold.front()));
    for (std::size_t i = 1; i < icon.fold.size(); ++i) marks.lineTo(place(icon.fold[i]));
    // Each pair of points is a separate text line, with its own moveTo so that the lines are not
    // joined to each other or to the fold.
    for (std::size_t i = 0; i + 1 < icon.lines.size(); i += 2) {
      marks.moveTo(place(icon.lines[i]));
      marks.lineTo(place(icon.lines[i + 1]));
    }
    strokePath(painter_, marks, line, Qt::RoundCap, Qt::RoundJoin, kNoteInk);
  }

  // The footprint is built without dashes and cached as a part separate from the stroke. It serves
  // as the clip, so motifs that reach past the strip are cut off at its edge.
  void drawTapeMotifs(const Stroke& stroke) {
    const QPainterPath footprint = cachedOutline(OutlinePart::tapeFootprint, [&] {
      if (mark_.points.size() == 1) return circlePath(view(mark_.points.front()), stroke.width);
      return strokeOutline(viewPath(mark_.points, mark_.smoothing), stroke.width, Qt::RoundCap, Qt::RoundJoin);
    });
    if (footprint.isEmpty()) return;
    PainterState state(painter_);
    painter_.setClipPath(footprint, Qt::IntersectClip);
    // Limiting the motifs to the dirty region keeps the work for a long Tape in step with what is
    // repainted, not with its length.
    const std::optional<TextBox> area = tapeMotifArea(mark_, at_.box, at_.page, at_.rotation, at_.zoom, at_.dirty);
    if (!area) return;
    fillTapeMotifs(painter_, tapePatternMotifs(mark_.tapePattern, at_.page, *area, mark_.style.width),
                   tapeMotifInk(mark_.style), at_.box, at_.rotation, at_.zoom);
  }

  QPainter& painter_;
  const Mark& mark_;
  const MarkPlacement& at_;
  QColor colour_;
};

}  // namespace

// Intersects the strip's bounds, grown by half its width, with the shown region, in unit page
// coordinates. Returns nullopt when the two do not meet; an area of zero width or height still
// counts.
std::optional<TextBox> tapeMotifArea(const Mark& mark, const viewer::Box& box, PageSize page, int rotation, double zoom,
                                     const QRectF& shown) {
  const double halfWidth = mark.style.width / 2;
  const TextBox& b = mark.bounds;
  // A motif reaches less than the strip's width (and a point) beyond its place; a device pixel more for its edge.
  const double reach = 2 + zoom * std::max(mark.style.width, 1.0);
  // At zoom 2 and width 12 the reach is 2 + 2 * 12 = 26 view units, so a motif placed just outside
  // the region still paints the part that extends into it.
  const QRectF around = shown.adjusted(-reach, -reach, reach, reach);
  // On a rotated page the view's top left need not be the page's, hence the min and max over both
  // corners below.
  const Point p = viewer::viewToPageUnit(box, rotation, {around.left(), around.top()});
  const Point q = viewer::viewToPageUnit(box, rotation, {around.right(), around.bottom()});
  const TextBox area{std::max(b.left - halfWidth / page.width, std::min(p.x, q.x)),
                     std::max(b.top - halfWidth / page.height, std::min(p.y, q.y)),
                     std::min(b.right + halfWidth / page.width, std::max(p.x, q.x)),
                     std::min(b.bottom + halfWidth / page.height, std::max(p.y, q.y))};
  if (!(area.left <= area.right && area.top <= area.bottom)) return std::nullopt;
  return area;
}

// Alpha is fixed at 1, so the motifs stay opaque whatever the opacity of the Tape beneath.
QColor tapeMotifInk(const StrokeStyle& style) {
  const StrokeStyle motif = tapePatternStyle(style);
  return rgba(motif.red, motif.green, motif.blue, 1);
}

// A motif with points is a closed polygon; one without is a round-capped segment from start to
// end, whose width scales with the zoom. Each is filled on its own.
void fillTapeMotifs(QPainter& painter, std::span<const TapeMotif> motifs, const QColor& ink, const viewer::Box& box,
                    int rotation, double zoom) {
  auto view = [&](Point unit) { return toPoint(viewer::pageUnitToView(box, rotation, unit)); };
  for (const TapeMotif& m : motifs) {
    if (!m.points.empty()) {
      QPainterPath shape;
      shape.moveTo(view(m.points.front()));
      for (std::size_t i = 1; i < m.points.size(); ++i) shape.lineTo(view(m.points[i]));
      shape.closeSubpath();
      shape.setFillRule(Qt::WindingFill);
      painter.fillPath(shape, ink);
      continue;
    }
    const QPointF start = view(m.start);
    const QPointF end = view(m.end);
    const double width = zoom * m.width;
    // A segment of no length has nothing to stroke, so it is drawn as the disk its round caps
    // would form.
    if (start == end) {
      painter.fillPath(circlePath(start, width), ink);
    } else {
      QPainterPath segment;
      segment.moveTo(start);
      segment.lineTo(end);
      strokePath(painter, segment, width, Qt::RoundCap, Qt::RoundJoin, ink);
    }
  }
}

void drawVectorMark(QPainter& painter, const Mark& mark, const MarkPlacement& at) {
  MarkPainter(painter, mark, at).draw();
}

}  // namespace tolvo_pdf::macos::render
