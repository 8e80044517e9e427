/*
 * Turns drawings into PDF annotations. Arguments are checked first, then `buildPath` or
 * `buildVariableInk` maps the points to page space and produces a record with its rectangle, ink
 * list and appearance commands. Records are queued per page in `impl_->pending`, which is touched
 * under the engine lock, in the order of the drawings. Markers instead go into PDFium at once,
 * after the page's queued records have been flushed, so the stacking order holds. `addPaths`
 * builds the drawings between two markers on several threads and then queues them in order.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "core/drawing/geometry/Polygon.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/geometry/TapeMotif.h"
#include "core/pdf/AnnotationWriting.h"
#include "core/pdf/DocumentImpl.h"
#include "core/pdf/PageGeometry.h"
#include "core/pdf/Runtime.h"

namespace tolvo_pdf {
namespace {

// 4/3 · (√2 − 1), the handle length with which one cubic approximates a quarter of a unit circle.
constexpr double kCircleHandle = 0.5522847498307936;
constexpr double kFlatness = 0.05;
constexpr double kRibbonFlatness = 0.02;
// Tied to the `10 M` that `buildPath` writes; a higher limit there needs a larger margin here, or
// sharp corners leave the annotation's rectangle.
constexpr double kMiterMargin = 5;  // half the width times the miter limit 10
// One start point and three points for each of four cubic segments.
constexpr std::size_t kOutlinePoints = 13;

bool unit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
// Expects a value already checked to lie within 0..1; 0.5 gives 127.5, which rounds to 128.
unsigned channel(double v) { return static_cast<unsigned>(std::lround(v * 255)); }
double length(Point p) { return std::hypot(p.x, p.y); }

/// The drawing as the adder sees it once its arguments are checked.
struct CheckedPath {
  PathKind kind;
  std::vector<Point> points;  ///< working points, normalised
  InkSmoothing smoothing;
  bool cornerGiven = false;  ///< a rectangle or ellipse given by two corners
  bool outline = false;      ///< an outline-given rectangle or ellipse, or a polygon
  bool patterned = false;    ///< dashed or dotted
  bool dotted = false;
};

// Throws on the first bad argument and touches neither the document nor PDFium, so callers run it
// before taking the lock.
CheckedPath checkPath(PathKind kind, const std::vector<Point>& points, const StrokeStyle& style, InkSmoothing smoothing,
                      TapePattern tape, const std::optional<ShapeFill>& fill) {
  require(static_cast<std::uint32_t>(smoothing) <= 2, "Invalid ink smoothing");
  CheckedPath d{kind, points, smoothing};
  bool shape = kind == PathKind::rectangle || kind == PathKind::ellipse;
  // A dashed or dotted shape given by two corners is rewritten as its cubic boundary, so that the
  // pattern has a path to follow. From here on it counts as an outline, and it ends up as an ink
  // annotation instead of a square or circle.
  if (style.pattern != 0 && shape && smoothing != InkSmoothing{2}) {
    require(points.size() == 2, "Patterned shape requires two corners");
    d.points = shapeCubicPath(kind, points[0], points[1]);
    d.smoothing = InkSmoothing{2};
  }
  // Read after the rewrite above, so that a rewritten shape is checked as a cubic one.
  bool cubic = d.smoothing == InkSmoothing{2};
  require(validStrokePattern(style), "Invalid stroke pattern");
  auto tapeValue = static_cast<std::uint8_t>(tape);
  // A tape pattern is accepted only on fully opaque ink with a plain stroke.
  require(tapeValue <= kMaxTapePattern, "Invalid patterned ink");
  if (tapeValue != 0)
    require(kind == PathKind::ink && style.opacity == 1 && style.pattern == 0, "Invalid patterned ink");
  else
    require(static_cast<std::uint32_t>(kind) <= 6, "Unknown annotation path kind");
  if (kind == PathKind::polygon) {
    require(cubic, "Polygon requires explicit cubic boundary");
    (void)polygonVertices(d.points);
  }
  bool counted = !d.points.empty() && validInkPointCount(d.points.size(), d.smoothing);
  // An outline must have 13 points and end exactly where it began, with no tolerance; corner-given
  // shapes, lines and arrows need exactly two points.
  if (shape && cubic)
    counted = counted && d.points.size() == kOutlinePoints && d.points.front().x == d.points.back().x &&
              d.points.front().y == d.points.back().y;
  else if (shape || kind == PathKind::line || kind == PathKind::arrow)
    counted = counted && !cubic && d.points.size() == 2;
  require(counted, "Invalid annotation point count or mode");
  bool styled = unit(style.red) && unit(style.green) && unit(style.blue) && std::isfinite(style.opacity) &&
                style.opacity >= 0.05 && style.opacity <= 1 && std::isfinite(style.width) && style.width >= 0.25 &&
                style.width <= 40;
  require(styled, "Invalid annotation style");
  if (fill)
    require((shape || kind == PathKind::polygon) && unit(fill->red) && unit(fill->green) && unit(fill->blue),
            "Invalid shape fill");
  (void)normalizedInkBounds(d.points, d.smoothing);
  // At most one of these two flags is set. Corner-given shapes are drawn from their bounding box,
  // outlines from their points.
  d.cornerGiven = shape && !cubic;
  d.outline = (shape && cubic) || kind == PathKind::polygon;
  d.patterned = style.pattern != 0;
  d.dotted = style.pattern == 2;
  return d;
}

// Appends a closed ellipse, counterclockwise from its rightmost point, without a paint operator.
// Callers can thus gather several into one path and fill or clip them together.
void ellipsePath(pdfium::Commands& out, const Rect& r) {
  double cx = (r.left + r.right) / 2, cy = (r.bottom + r.top) / 2, rx = (r.right - r.left) / 2,
         ry = (r.top - r.bottom) / 2, k = kCircleHandle;
  out << cx + rx << " " << cy << " m\n";
  out << cx + rx << " " << cy + k * ry << " " << cx + k * rx << " " << cy + ry << " " << cx << " " << cy + ry << " c\n";
  out << cx - k * rx << " " << cy + ry << " " << cx - rx << " " << cy + k * ry << " " << cx - rx << " " << cy << " c\n";
  out << cx - rx << " " << cy - k * ry << " " << cx - k * rx << " " << cy - ry << " " << cx << " " << cy - ry << " c\n";
  out << cx + k * rx << " " << cy - ry << " " << cx + rx << " " << cy - k * ry << " " << cx + rx << " " << cy
      << " c h\n";
}

Rect around(Point c, double diameter) {
  return {c.x - diameter / 2, c.y - diameter / 2, c.x + diameter / 2, c.y + diameter / 2};
}

// Appends the path only, leaving closing and painting to the caller. `points` must not be empty.
void curves(pdfium::Commands& out, const std::vector<Point>& points, const std::vector<CubicSegment>& segments) {
  out << points.front().x << " " << points.front().y << " m\n";
  for (const CubicSegment& s : segments)
    out << s.control1.x << " " << s.control1.y << " " << s.control2.x << " " << s.control2.y << " " << s.end.x << " "
        << s.end.y << " c\n";
}

std::vector<pdfium::FS_POINTF> inkList(const std::vector<Point>& points, const std::vector<CubicSegment>& segments) {
  // An InkList holds plain points, so curves are flattened to a polyline first.
  std::vector<Point> flat = flattenInk(points.front(), segments, kFlatness);
  std::vector<pdfium::FS_POINTF> list;
  list.reserve(flat.size() + 1);
  for (Point p : flat) list.push_back({float(p.x), float(p.y)});
  // A dot flattens to one point, which is repeated so that the stroke has two ends.
  if (list.size() == 1) list.push_back(list.front());
  return list;
}

/// The Tape's decoration over its stroke: clipped to the round-capped strip, the motifs in the pattern's colour.
void tapeDecoration(pdfium::Commands& out, const CheckedPath& d, const std::vector<Point>& mapped,
                    const pdfium::PageTransform& t, const StrokeStyle& style, TapePattern tape) {
  double w = style.width;
  std::vector<Point> flat = flattenInk(mapped, d.smoothing, kFlatness);
  // The clip is the union of a disc at each flattened point and a rectangle along each segment,
  // which gives round caps and joins.
  for (Point p : flat) ellipsePath(out, around(p, w));
  for (std::size_t i = 0; i + 1 < flat.size(); ++i) {
    Point p = flat[i], q = flat[i + 1];
    double dist = std::hypot(q.x - p.x, q.y - p.y);
    // A segment without length has no normal, and dividing by it would put invalid numbers into
    // the commands.
    if (dist == 0) continue;
    // n points to the left of the direction of travel, so the corners run counterclockwise like
    // the discs and overlaps add up under the nonzero winding rule instead of cancelling. From (0,
    // 0) to (10, 0) with width 4, n is (0, 2) and the corners are (0, 2), (0, −2), (10, −2), (10,
    // 2).
    Point n{(w / 2) * (-(q.y - p.y) / dist), (w / 2) * ((q.x - p.x) / dist)};
    out << p.x + n.x << " " << p.y + n.y << " m " << p.x - n.x << " " << p.y - n.y << " l " << q.x - n.x << " "
        << q.y - n.y << " l " << q.x + n.x << " " << q.y + n.y << " l h\n";
  }
  // Makes the path the clip without painting it. The clip lasts until the `Q` that `buildPath`
  // writes after this call.
  out << "W n\n";
  StrokeStyle ink = tapePatternStyle(style);
  out << ink.red << " " << ink.green << " " << ink.blue << " RG " << ink.red << " " << ink.green << " " << ink.blue
      << " rg\n";
  // Motifs are laid out in normalised space, so half the stroke width is divided by the page's
  // sides in points: width 12 on a page 600 wide adds 0.01 left and right.
  TextBox nb = normalizedInkBounds(d.points, d.smoothing);
  double sx = length(t.unitX), sy = length(t.unitY);
  TextBox box{nb.left - (w / 2) / sx, nb.top - (w / 2) / sy, nb.right + (w / 2) / sx, nb.bottom + (w / 2) / sy};
  for (const TapeMotif& motif : tapePatternMotifs(tape, PageSize{sx, sy}, box, w)) {
    if (motif.points.empty()) {
      Point a = t.toPage(motif.start), e = t.toPage(motif.end);
      // A motif whose ends coincide is a dot and is filled as a disc of the motif's width.
      if (a.x == e.x && a.y == e.y) {
        ellipsePath(out, around(a, motif.width));
        out << "f\n";
      } else {
        out << motif.width << " w " << a.x << " " << a.y << " m " << e.x << " " << e.y << " l S\n";
      }
      continue;
    }
    for (std::size_t i = 0; i < motif.points.size(); ++i) {
      Point p = t.toPage(motif.points[i]);
      out << p.x << " " << p.y << (i == 0 ? " m\n" : " l\n");
    }
    out << "h f\n";
  }
}

/// A marker's appearance is built by PDFium from one path object drawn with multiply.
void markerAppearance(const pdfium::Api& api, pdfium::Annotation& annotation, const std::vector<Point>& P,
                      const StrokeStyle& style, InkSmoothing smoothing) {
  // Here k is the handle already scaled to the stroke's radius.
  double r = style.width / 2, k = kCircleHandle * r;
  bool single = P.size() == 1;
  // PDFium fixes a path's first point at creation. For a single dot it has to be the circle's
  // rightmost point, where `circle` begins.
  Point start = single ? Point{P[0].x + r, P[0].y} : P[0];
  pdfium::PageObject path(api, api.FPDFPageObj_CreateNewPath(float(start.x), float(start.y)));
  require(static_cast<bool>(path), "Cannot create marker path");
  pdfium::FPDF_PAGEOBJECT o = path.get();
  // Expects the current point to be at (c.x + r, c.y); it adds four curves and closes them.
  auto circle = [&](Point c) {
    bool drawn = api.FPDFPath_BezierTo(o, float(c.x + r), float(c.y + k), float(c.x + k), float(c.y + r), float(c.x),
                                       float(c.y + r)) &&
                 api.FPDFPath_BezierTo(o, float(c.x - k), float(c.y + r), float(c.x - r), float(c.y + k),
                                       float(c.x - r), float(c.y)) &&
                 api.FPDFPath_BezierTo(o, float(c.x - r), float(c.y - k), float(c.x - k), float(c.y - r), float(c.x),
                                       float(c.y - r)) &&
                 api.FPDFPath_BezierTo(o, float(c.x + k), float(c.y - r), float(c.x + r), float(c.y - k),
                                       float(c.x + r), float(c.y));
    require(drawn, "Cannot append marker curve");
    require(api.FPDFPath_Close(o) != 0, "Cannot close marker dot");
  };
  bool dotted = style.pattern == 2;
  if (dotted) {
    for (Point c : strokeDotCenters(P, smoothing, style)) {
      require(api.FPDFPath_MoveTo(o, float(c.x + r), float(c.y)) != 0, "Cannot start marker dot");
      circle(c);
    }
  } else if (single) {
    circle(P[0]);
  } else {
    for (const CubicSegment& s : inkSegments(P, smoothing))
      require(api.FPDFPath_BezierTo(o, float(s.control1.x), float(s.control1.y), float(s.control2.x),
                                    float(s.control2.y), float(s.end.x), float(s.end.y)) != 0,
              "Cannot append marker curve");
  }
  unsigned red = channel(style.red), green = channel(style.green), blue = channel(style.blue),
           alpha = channel(style.opacity);
  require(api.FPDFPageObj_SetStrokeColor(o, red, green, blue, alpha) &&
              api.FPDFPageObj_SetFillColor(o, red, green, blue, alpha),
          "Cannot set marker color");
  // A style value of 1 selects PDF's code 0, a butt cap or a miter join; other values select 1,
  // round.
  bool stroke = api.FPDFPageObj_SetStrokeWidth(o, float(style.width)) &&
                api.FPDFPageObj_SetLineCap(o, style.cap == 1 ? 0 : 1) &&
                api.FPDFPageObj_SetLineJoin(o, style.join == 1 ? 0 : 1);
  require(stroke, "Cannot set marker stroke");
  if (style.pattern != 0) {
    // The phase is reduced to one period: with dash 6 and gap 4, a phase of 17 becomes 7.
    auto [dash, gap] = strokeDashes(style);
    float dashes[2] = {float(dash), float(gap)};
    require(api.FPDFPageObj_SetDashArray(o, dashes, 2, float(std::fmod(style.dashPhase, dash + gap))) != 0,
            "Cannot set marker pattern");
  }
  // Multiply darkens what lies beneath instead of covering it, so marked text stays readable.
  api.FPDFPageObj_SetBlendMode(o, "Multiply");
  // Dots are discs and are filled without a stroke; a line is stroked without a fill.
  bool filled = single || dotted;
  require(api.FPDFPath_SetDrawMode(o, filled ? pdfium::kFillWinding : pdfium::kFillNone, filled ? 0 : 1) != 0,
          "Cannot set marker paint mode");
  require(api.FPDFAnnot_SetFlags(annotation.get(), pdfium::kFlagPrint) != 0, "Cannot set marker flags");
  // A successful append hands the page object to the annotation, so `path` must let go of it
  // afterwards, or it would be freed twice. If an earlier step throws, `path` still owns it. The
  // commit comes last, once nothing more can fail.
  require(api.FPDFAnnot_AppendObject(annotation.get(), o) != 0, "Cannot create marker appearance");
  path.release();
  annotation.commit();
}

/// A drawing's annotation worked out from its checked arguments and its page's transform: what a pending record
/// holds, and the drawing's points on the page. Needs neither PDFium nor the engine lock.
struct BuiltPath {
  std::vector<Point> P;
  pdfium::PendingAnnotation record;
};

// Works from its arguments and locals alone, which lets `addPaths` run it on several threads at
// once.
BuiltPath buildPath(const CheckedPath& d, const StrokeStyle& style, TapePattern tape,
                    const std::optional<ShapeFill>& fill, const pdfium::PageTransform& t) {
  PathKind kind = d.kind;
  double width = style.width;
  BuiltPath built;
  std::vector<Point>& P = built.P;
  P.reserve(d.points.size());
  for (Point p : d.points) P.push_back(t.toPage(p));
  // The path's segments serve its appearance and its ink list alike; worked out where first needed.
  std::optional<std::vector<CubicSegment>> segmentsOfP;
  auto segments = [&]() -> const std::vector<CubicSegment>& {
    if (!segmentsOfP) segmentsOfP = inkSegments(P, d.smoothing);
    return *segmentsOfP;
  };

  // Starting from the first point relies on `checkPath` having refused an empty list.
  Rect B{P[0].x, P[0].y, P[0].x, P[0].y};
  if (d.smoothing == InkSmoothing{2}) {
    // Control points may lie well outside a cubic curve, so its extent is measured instead of the
    // box of its points. The extent's `top` is the smaller y, which is the bottom in page space,
    // where y points up.
    TextBox extent = inkBounds(P, d.smoothing);
    B = {extent.left, extent.top, extent.right, extent.bottom};
  } else {
    for (Point p : P)
      B = {std::min(B.left, p.x), std::min(B.bottom, p.y), std::max(B.right, p.x), std::max(B.top, p.y)};
  }
  if (d.cornerGiven || d.outline) {
    // Checked before the margin is added, since the margin would give even a flat shape some
    // height.
    if (kind == PathKind::rectangle || kind == PathKind::ellipse) pdfium::validateRect(B);
  }
  bool line = kind == PathKind::line || kind == PathKind::arrow;
  Point a = P.front(), b = P.back(), h1, h2;
  if (line) {
    require(std::hypot(b.x - a.x, b.y - a.y) != 0, "Empty line");
    if (kind == PathKind::arrow) {
      // A patterned arrow's head is worked out in normalised space stretched to points, then
      // divided by the page's sides and mapped back. A plain arrow's head comes straight from its
      // page points.
      if (d.patterned) {
        double sx = length(t.unitX), sy = length(t.unitY);
        Point f = d.points.front(), l = d.points.back();
        auto [g1, g2] = arrowHead({sx * f.x, sy * f.y}, {sx * l.x, sy * l.y}, width);
        h1 = t.toPage({g1.x / sx, g1.y / sy});
        h2 = t.toPage({g2.x / sx, g2.y / sy});
      } else {
        std::tie(h1, h2) = arrowHead(a, b, width);
      }
      // The tips of the head can stick out beyond the box of the shaft.
      for (Point h : {h1, h2})
        B = {std::min(B.left, h.x), std::min(B.bottom, h.y), std::max(B.right, h.x), std::max(B.top, h.y)};
    }
  }
  // Mitred corners of an outline may reach five widths out, other strokes half a width: a width of
  // 2 gives a margin of 10 or of 1.
  double margin = d.outline && style.join == 1 ? kMiterMargin * width : width / 2;
  Rect R{B.left - margin, B.bottom - margin, B.right + margin, B.top + margin};
  pdfium::validateRect(R);

  pdfium::Commands out = pdfium::commands();
  out.reserve(256 + 64 * P.size());  // a cubic segment a point, six numbers each
  // The colour is set for stroking and for filling, because dots are painted as filled discs.
  out << "q " << style.red << " " << style.green << " " << style.blue << " RG " << style.red << " " << style.green
      << " " << style.blue << " rg " << width << " w " << (style.cap == 1 ? 0 : 1) << " J " << (style.join == 1 ? 0 : 1)
      << " j 10 M\n";
  if (d.patterned) {
    auto [dash, gap] = strokeDashes(style);
    out << "[" << dash << " " << gap << "] " << std::fmod(style.dashPhase, dash + gap) << " d\n";
  }
  // `GS` is a resource name, so the appearance's resources have to define it for the opacity to
  // apply. It is set before the fill and therefore covers fill and stroke.
  if (style.opacity < 1) out << "/GS gs\n";
  auto rectangle = [&](const char* paint) {
    out << B.left << " " << B.bottom << " " << B.right - B.left << " " << B.top - B.bottom << " re" << paint << "\n";
  };
  // The fill goes first so that the stroke lies on top, and its own `q`/`Q` keeps the fill colour
  // from reaching the dots painted later.
  if (fill) {
    out << "q " << fill->red << " " << fill->green << " " << fill->blue << " rg\n";
    if (d.cornerGiven && kind == PathKind::rectangle)
      rectangle("");
    else if (d.cornerGiven)
      ellipsePath(out, B);
    else
      curves(out, P, segments());
    out << "h f Q\n";
  }
  if (d.dotted) {
    std::vector<Point> dots = strokeDotCenters(P, d.smoothing, style);
    if (kind == PathKind::arrow) {
      std::vector<Point> head = strokeDotCenters(std::vector<Point>{h1, b, h2}, InkSmoothing{0}, style);
      dots.insert(dots.end(), head.begin(), head.end());
    }
    for (Point c : dots) ellipsePath(out, around(c, width));
    // One `f` paints the dots of shaft and head together, so overlapping dots do not darken each
    // other at partial opacity.
    out << "f\n";
  } else if (d.cornerGiven && kind == PathKind::rectangle) {
    rectangle(" S");
  } else if (d.cornerGiven) {
    ellipsePath(out, B);
    out << "S\n";
  } else if (P.size() == 1) {
    // For a single point, R extends half a width to each side, so this is a disc as wide as the
    // stroke.
    ellipsePath(out, R);
    out << "f\n";
  } else {
    curves(out, P, segments());
    if (style.join == 1) out << "h\n";
    out << "S\n";
  }
  // A dotted arrow already has its head among the dots above.
  if (kind == PathKind::arrow && !d.dotted)
    out << h1.x << " " << h1.y << " m " << b.x << " " << b.y << " l " << h2.x << " " << h2.y << " l S\n";
  // Drawn after the stroke it decorates and before `Q`, which also ends the tape's clip.
  if (tape != TapePattern::none) tapeDecoration(out, d, P, t, style, tape);
  out << "Q\n";

  pdfium::PendingAnnotation& record = built.record;
  // Only corner-given shapes become square or circle annotations; outlines and patterned shapes
  // are stored as ink.
  record.subtype = !d.cornerGiven                ? pdfium::Subtype::ink
                   : kind == PathKind::rectangle ? pdfium::Subtype::square
                                                 : pdfium::Subtype::circle;
  record.rect = R;
  record.border = width;
  record.color = {channel(style.red), channel(style.green), channel(style.blue), channel(style.opacity)};
  record.colorFailure = "Cannot set drawing color";
  if (record.subtype == pdfium::Subtype::ink) {
    // `ink` and `inkFailures` run in parallel, a message for each stroke, and `addMarker` reads
    // both by the same index.
    record.ink.push_back(inkList(P, segments()));
    record.inkFailures.push_back("Cannot append drawing InkList");
    if (kind == PathKind::arrow) {
      // The middle point is copied from the end of the shaft's list, so that head and shaft meet
      // exactly.
      record.ink.push_back({{float(h1.x), float(h1.y)}, record.ink.front().back(), {float(h2.x), float(h2.y)}});
      record.inkFailures.push_back("Cannot append arrow head");
    }
  }
  // An ink annotation's fill exists only in its appearance commands.
  if (record.subtype != pdfium::Subtype::ink && fill)
    record.interior = {channel(fill->red), channel(fill->green), channel(fill->blue), channel(style.opacity)};
  record.appearance = std::move(out);
  // Must follow the move of the commands into the record, as the hash is taken from the record.
  pdfium::hashAppearance(record);
  return built;
}

/// A marker is made in PDFium at once: PDFium builds its appearance from a page object. It comes after the
/// page's pending annotations.
void addMarker(const pdfium::Api& api, Document::Impl& impl, int page, const CheckedPath& d, const StrokeStyle& style,
               const std::optional<ShapeFill>& fill) {
  pdfium::EditedPage loaded(api, impl, page);
  pdfium::PageTransform t = pdfium::normalizedTransform(api, loaded.get());
  // Only the record's rectangle, border, colour and ink list, plus the page points, are used; the
  // appearance comes from `markerAppearance`.
  BuiltPath built = buildPath(d, style, TapePattern::none, fill, t);
  const pdfium::PendingAnnotation& record = built.record;
  // Writes the page's queued annotations first, so that the marker lands above drawings added
  // before it.
  loaded.flush(api, impl, page);
  pdfium::Annotation annotation(api, loaded.get(), record.subtype);
  pdfium::setup(api, annotation, record.rect, record.border, false);
  const auto& color = record.color;
  require(api.FPDFAnnot_SetColor(annotation.get(), 0, color[0], color[1], color[2], color[3]) != 0,
          record.colorFailure);
  // PDFium returns the index of the new stroke, or −1 on failure, so 0 is a success.
  for (std::size_t i = 0; i < record.ink.size(); ++i)
    require(api.FPDFAnnot_AddInkStroke(annotation.get(), record.ink[i].data(), record.ink[i].size()) >= 0,
            record.inkFailures[i]);
  markerAppearance(api, annotation, built.P, style, d.smoothing);
}

void checkVariableInk(const std::vector<Point>& points, const StrokeStyle& style, InkSmoothing smoothing) {
  // Ink of varying width is painted as a filled shape, so a dash pattern or phase is refused.
  bool styled = unit(style.red) && unit(style.green) && unit(style.blue) && std::isfinite(style.opacity) &&
                style.opacity >= 0.05 && style.opacity <= 1 && style.pattern == 0 && style.dashPhase == 0;
  require(styled, "Invalid variable ink style");
  (void)normalizedInkBounds(points, smoothing);
}

pdfium::PendingAnnotation buildVariableInk(const std::vector<Point>& points, const std::vector<double>& widthFactors,
                                           const StrokeStyle& style, InkSmoothing smoothing,
                                           const pdfium::PageTransform& t) {
  std::vector<Point> P;
  P.reserve(points.size());
  for (Point p : points) P.push_back(t.toPage(p));
  InkRibbon ribbon = variableInkRibbon(P, widthFactors, smoothing, style.width, kRibbonFlatness);
  const InkDisk& first = ribbon.disks.front();
  // The box is built from whole discs, which already include the stroke's width, so no margin is
  // added.
  Rect bounds = around(first.center, 2 * first.radius);
  for (const InkDisk& disk : ribbon.disks) {
    Rect square = around(disk.center, 2 * disk.radius);
    bounds = {std::min(bounds.left, square.left), std::min(bounds.bottom, square.bottom),
              std::max(bounds.right, square.right), std::max(bounds.top, square.top)};
  }
  pdfium::Commands out = pdfium::commands();
  out.reserve(256 + 64 * P.size());  // a cubic segment a point, six numbers each
  out << "q " << style.red << " " << style.green << " " << style.blue << " rg\n";
  if (style.opacity < 1) out << "/GS gs\n";
  // Discs and quads form one path painted by a single `f`; painting them one by one would show
  // darker overlaps at partial opacity.
  for (const InkDisk& disk : ribbon.disks) ellipsePath(out, around(disk.center, 2 * disk.radius));
  for (const auto& quad : ribbon.quads) {
    for (std::size_t i = 0; i < 4; ++i) out << quad[i].x << " " << quad[i].y << (i == 0 ? " m\n" : " l\n");
    out << "h\n";
  }
  out << "f Q\n";
  // The ink list keeps just the centreline. The varying width lives in the appearance, and
  // `border` holds the nominal width.
  std::vector<pdfium::FS_POINTF> list = inkList(P, inkSegments(P, smoothing));
  pdfium::validateRect(bounds);

  pdfium::PendingAnnotation record;
  record.subtype = pdfium::Subtype::ink;
  record.rect = bounds;
  record.border = style.width;
  record.color = {channel(style.red), channel(style.green), channel(style.blue), channel(style.opacity)};
  record.colorFailure = "Cannot set variable ink color";
  record.ink.push_back(std::move(list));
  record.inkFailures.push_back("Cannot append variable ink centerline");
  record.appearance = std::move(out);
  pdfium::hashAppearance(record);
  return record;
}

// Width factors take precedence: a drawing of marker kind that has them is built as variable ink.
bool isMarker(const Document::PathDrawing& drawing) {
  return drawing.widthFactors == nullptr && drawing.kind == PathKind::marker;
}

/// Runs `work(i)` for every i below `count` on up to a thread a core, at most `kMaxThreads` with the caller's, in
/// blocks taken in turn. `work` catches its own failures.
template <typename Work>
void spread(std::size_t count, const Work& work) {
  constexpr std::size_t kBlock = 32;
  constexpr std::size_t kPerThread = 128;  // about a millisecond of drawings: below that a thread costs more
  constexpr unsigned kMaxThreads = 16;
  // `hardware_concurrency` may return 0 when the number is unknown, which the clamp turns into 1.
  unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  // 100 drawings give 0, raised to 1, so the caller works alone; 1000 give 7, if there are that
  // many cores.
  auto threads = static_cast<unsigned>(std::clamp<std::size_t>(count / kPerThread, 1, cores));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    // `fetch_add` hands each block to exactly one thread, so no index is worked on twice.
    for (std::size_t first = next.fetch_add(kBlock); first < count; first = next.fetch_add(kBlock))
      for (std::size_t i = first; i < std::min(count, first + kBlock); ++i) work(i);
  };
  // Declared after `next` and `run`, so the helpers are joined before those are destroyed, and
  // `spread` returns only once their work is finished.
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
}

}  // namespace

void Document::addPath(int page, PathKind kind, const std::vector<Point>& points, StrokeStyle style,
                       InkSmoothing smoothing, TapePattern tape, std::optional<ShapeFill> fill) {
  CheckedPath d = checkPath(kind, points, style, smoothing, tape, fill);
  pdfium::Locked pdf;
  const pdfium::Api& api = pdf.api();
  // `addMarker` takes no tape, because `checkPath` has already refused one for a marker.
  if (kind == PathKind::marker) return addMarker(api, *impl_, page, d, style, fill);
  pdfium::PageTransform t = pdfium::pendingTransform(api, *impl_, page);
  BuiltPath built = buildPath(d, style, tape, fill, t);
  impl_->pending[page].push_back(std::make_shared<pdfium::PendingAnnotation>(std::move(built.record)));
}

// Behaves like adding the drawings one by one: when one fails, those before it stay added and
// those after it are not.
void Document::addPaths(std::span<const PathDrawing> drawings) {
  std::size_t done = 0;
  while (done < drawings.size()) {
    const PathDrawing& at = drawings[done];
    // A marker ends the run, as it must be written after the drawings before it are queued. The
    // lock is not held here, since `addPath` takes it.
    if (isMarker(at)) {
      addPath(at.page, at.kind, *at.points, at.style, at.smoothing, at.tape, at.fill);
      ++done;
      continue;
    }
    std::size_t end = done + 1;
    while (end < drawings.size() && !isMarker(drawings[end])) ++end;
    std::span<const PathDrawing> run = drawings.subspan(done, end - done);
    // Each drawing of the run becomes its record or the failure its own call would have thrown; the pages'
    // transforms come first, under the lock, and the rest is pure.
    std::vector<pdfium::PageTransform> transforms(run.size());
    std::vector<std::exception_ptr> failures(run.size());
    {
      pdfium::Locked pdf;
      for (std::size_t i = 0; i < run.size(); ++i) {
        // A failure is stored instead of thrown, so that earlier drawings of the run still get
        // queued.
        try {
          transforms[i] = pdfium::pendingTransform(pdf.api(), *impl_, run[i].page);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      }
    }
    std::vector<pdfium::PendingRecord> records(run.size());
    // Each call writes only to its own slots in `records` and `failures`, so no lock is needed.
    // Exceptions are caught inside, because one escaping a helper thread would end the program.
    spread(run.size(), [&](std::size_t i) {
      const PathDrawing& p = run[i];
      std::exception_ptr pageFailure = failures[i];
      try {
        if (p.widthFactors != nullptr) {
          checkVariableInk(*p.points, p.style, p.smoothing);
          // Raised after the argument check, so bad arguments win over a bad page, in the same
          // order as in `addVariableInk`.
          if (pageFailure) std::rethrow_exception(pageFailure);
          records[i] = std::make_shared<const pdfium::PendingAnnotation>(
              buildVariableInk(*p.points, *p.widthFactors, p.style, p.smoothing, transforms[i]));
        } else {
          CheckedPath d = checkPath(p.kind, *p.points, p.style, p.smoothing, p.tape, p.fill);
          if (pageFailure) std::rethrow_exception(pageFailure);
          records[i] = std::make_shared<const pdfium::PendingAnnotation>(
              std::move(buildPath(d, p.style, p.tape, p.fill, transforms[i]).record));
        }
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
    pdfium::Locked pdf;
    for (std::size_t i = 0; i < run.size(); ++i) {
      // If the third of five drawings failed, the first two are already queued here and the last
      // two are dropped.
      if (failures[i]) std::rethrow_exception(failures[i]);
      impl_->pending[run[i].page].push_back(std::move(records[i]));
    }
    done = end;
  }
}

void Document::addVariableInk(int page, const std::vector<Point>& points, const std::vector<double>& widthFactors,
                              StrokeStyle style, InkSmoothing smoothing) {
  // Runs before the lock is taken, so bad arguments are refused without waiting for PDFium.
  checkVariableInk(points, style, smoothing);
  pdfium::Locked pdf;
  pdfium::PageTransform t = pdfium::pendingTransform(pdf.api(), *impl_, page);
  impl_->pending[page].push_back(
      std::make_shared<pdfium::PendingAnnotation>(buildVariableInk(points, widthFactors, style, smoothing, t)));
}

}  // namespace tolvo_pdf
