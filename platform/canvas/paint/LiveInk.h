#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// Segments of a stroke in progress that are filled as one piece.
constexpr std::size_t kLiveInkPieceSegments = 32;

/// Where a stroke in progress is drawn.
struct LiveInkPlacement {
  viewer::Box box;  ///< its page's box in view units
  PageSize page;    ///< its page's unrotated size in points
  int rotation = 0;
  double zoom = 1;
  /// The view rectangle that may show it: nothing beyond it is kept.
  QRectF visible;
};

/// The stroke in progress, kept in pixels from frame to frame so that a frame paints only what its new samples
/// change, however many samples already lie under its rectangle.
///
/// The stroke is cut into pieces of `kLiveInkPieceSegments` segments of its own curve; a piece of a variable-width
/// stroke is the union of the disks and quadrilaterals of those segments' ribbon, and a piece of a dashed or dotted
/// stroke takes its pattern up where the pieces before it leave it, so that it shows the whole stroke's dashes and
/// dots along its segments. A piece that no further sample can change is filled once into a raster in the target's
/// device pixels, its colour (with the stroke's opacity) replacing what the raster holds in proportion to its
/// coverage. A frame copies the part of that raster under its dirty rectangle, fills the piece that is still
/// growing over the copy the same way, and composites the copy onto the target once, with the stroke's blend mode. So a
/// translucent stroke or a marker blends once where it crosses itself, as the finished stroke does, and a frame draws
/// the same pixels as one that paints the whole stroke afresh.
///
/// A covered Tape strip with motifs keeps its band so; a frame then lays the motifs that lie over its rectangle (they
/// are fixed to the page) through the band's coverage, as the finished strip clips them to its footprint.
///
/// A Pencil stroke keeps instead one coverage mask for each of its soft-edge layers, its pieces filled into them
/// as above; a frame lays the graphite through each mask in turn, widest first, over its dirty rectangle, and
/// composites the result once with the stroke's opacity, as the Pencil renderer fills the layers' outlines.
///
/// The raster holds for one stroke, placement and device transform of the target, and while the stroke's points
/// begin with those its pieces were cut from; anything else starts it afresh. Main thread.
class LiveInk {
 public:
  /// Whether `mark` is drawn here: a fixed-width pen or marker stroke, or a covered Tape strip with or without
  /// motifs, solid, dashed or dotted with round caps and joins, of straight or smoothed points, a solid smoothed
  /// variable-width pen stroke, or a Pencil stroke of straight or smoothed points. Any other mark is drawn whole by
  /// the mark renderer.
  static bool draws(const drawing::Mark& mark);

  /// Draws `mark`, which `draws` accepts, into `dirty` of `painter`, whose coordinates are the view's.
  void draw(QPainter& painter, const drawing::Mark& mark, const LiveInkPlacement& at, const QRectF& dirty);

  /// Forgets the kept pixels.
  void clear();
  /// The pieces this has filled into its raster since it was made, however often it was cleared.
  std::uint64_t piecesFilled() const { return piecesFilled_; }
  bool empty() const { return pixels_.isNull() && points_.empty(); }

 private:
  /// Whether the kept pieces hold for `mark` painted at `at` through device transform `device` within `bound`.
  bool holds(const drawing::Mark& mark, const LiveInkPlacement& at, const QTransform& device, const QRect& bound) const;
  /// Fills the pieces of `mark` that no further sample changes and are not kept yet.
  void settle(const drawing::Mark& mark, std::size_t count);
  /// Makes the raster cover device rectangle `needed` (within the bound), keeping what it holds.
  void cover(const QRect& needed);
  /// Where a dashed or dotted stroke's pattern stands at the first point of a piece.
  struct PatternPlace {
    double length = 0;        ///< view length of the stroke before it, as Qt's dasher measures it
    StrokePatternState dots;  ///< the walk of a dotted stroke's dots
  };

  /// The view outline of segments [first, last) of `mark` (a dot for a stroke of one point), and its view bounds,
  /// stroked at `widthScale` times the stroke's width. `place` is where the pattern stands at `first`; it is moved
  /// on to `last`.
  QPainterPath outline(const drawing::Mark& mark, std::size_t first, std::size_t last, PatternPlace& place,
                       QRectF& bounds, double widthScale = 1) const;
  /// The ink bounds of `mark`'s first `segments` segments, from those kept of the settled ones.
  TextBox inkReach(const drawing::Mark& mark, std::size_t segments) const;
  /// Draws the frame of a Pencil stroke: `segments` of `mark` into device rectangle `frame` of `painter`.
  void drawPencil(QPainter& painter, const drawing::Mark& mark, std::size_t segments, const QRect& frame);
  /// The dashes of `path`, a piece of a dashed stroke in view units, continuing the pattern from `place`.
  QPainterPath dashes(const QPainterPath& path, PatternPlace& place) const;
  /// The dots of segments [first, last) of a dotted stroke, continuing the walk from `place`.
  QPainterPath dots(const drawing::Mark& mark, std::size_t first, std::size_t last, PatternPlace& place) const;
  /// The same for a variable-width stroke: the union of its ribbon's disks and quadrilaterals.
  QPainterPath ribbon(const drawing::Mark& mark, std::size_t first, std::size_t last) const;
  /// Lays the motifs of a Tape strip over device rectangle `frame` onto `pixels`, which holds the strip's band there.
  void layMotifs(QImage& pixels, const QRect& frame, const drawing::Mark& mark) const;
  /// Fills `shape` into `image`, whose top-left pixel is device pixel `origin`, in `colour`.
  void fill(QImage& image, QPoint origin, const QPainterPath& shape, const QColor& colour) const;
  /// The stroke's colour with its opacity.
  QColor colour() const;

  // What the kept pieces were cut from and are drawn with.
  drawing::Tool tool_{};
  std::int32_t page_ = -1;
  drawing::MarkId id_;
  StrokeStyle style_;
  InkSmoothing smoothing_{};
  TapePattern tapePattern_{};
  LiveInkPlacement at_;
  QTransform device_;
  QRect bound_;                    ///< device pixels that may be kept: the visible part of the page
  std::vector<Point> points_;      ///< the stroke's points that the kept pieces depend on
  std::vector<double> factors_;    ///< and their width factors, for a variable-width stroke
  std::size_t settled_ = 0;        ///< segments filled into the raster
  PatternPlace place_;             ///< where the pattern stands at the end of the settled pieces
  std::vector<Point> pagePoints_;  ///< a dotted stroke's points in points

  std::optional<drawing::PencilStrokeData> pencil_;  ///< a Pencil stroke's material
  std::vector<PencilEdgeLayer> layers_;              ///< and its soft-edge layers, widest first
  TextBox reach_;                                    ///< the ink bounds of its settled segments, in unit page
                                                     ///< coordinates

  QImage pixels_;              ///< the settled pieces, premultiplied, in device pixels
  std::vector<QImage> masks_;  ///< of a Pencil stroke instead, their coverage in each edge layer
  QRect area_;                 ///< the device rectangle `pixels_` (or each mask) covers
  std::uint64_t piecesFilled_ = 0;
};

}  // namespace tolvo_pdf::macos
