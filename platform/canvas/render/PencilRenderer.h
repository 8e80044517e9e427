#pragma once

#include <QBrush>
#include <QPainter>
#include <QRectF>
#include <QTransform>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "core/drawing/Geometry.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// Draws Pencil strokes: the outline is filled with a procedural graphite texture pinned to the page by the
/// stroke's texture frame, and the edge is softened by filling nested outlines of decreasing width and rising
/// opacity, all in one transparency layer. Rendered texture tiles stay in a least-recently-used cache of at most
/// 8 tiles and 8 MiB, keyed by texture settings, colour and resolution.
///
/// A renderer and its cache belong to one thread; the mark renderer keeps one per thread, so nothing is locked.
class PencilRenderer {
 public:
  static constexpr std::size_t kMaxCachedTiles = 8;
  static constexpr std::size_t kMaxCachedBytes = 8388608;
  static constexpr std::size_t kMaxTileSide = 1024;
  static constexpr std::size_t kMaxVisibleTiles = 65536;

  PencilRenderer();
  ~PencilRenderer();
  PencilRenderer(const PencilRenderer&) = delete;
  PencilRenderer& operator=(const PencilRenderer&) = delete;

  /// Draws one stroke into `painter` (view coordinates): `points` in unit page coordinates, `box` the page's box,
  /// which must be `zoom` times the page's (rotated) size, and `dirty` the optional rectangle being repainted.
  /// Throws `tolvo_pdf::Error`; a failure draws nothing and leaves the painter's state as it was.
  void draw(QPainter& painter, std::span<const Point> points, const StrokeStyle& style, InkSmoothing smoothing,
            const PencilStrokeSettings& settings, const PencilTextureFrame& frame, const viewer::Box& box,
            PageSize pageSize, int rotation, double zoom, const std::optional<QRectF>& dirty);

  /// The checks `draw` makes of a stroke before it draws anything, for a stroke whose points' ink bounds (unit page
  /// coordinates, as `normalizedInkBounds` gives them) are `inkBounds`. Throws `tolvo_pdf::Error`.
  static void check(const TextBox& inkBounds, const StrokeStyle& style, const PencilStrokeSettings& settings,
                    const PencilTextureFrame& frame, const viewer::Box& box, PageSize pageSize, int rotation,
                    double zoom);

  /// The graphite `draw` fills a stroke's outlines with, in view units, for a target of device transform `device`.
  /// Throws `tolvo_pdf::Error`.
  QBrush graphite(const QTransform& device, const StrokeStyle& style, const PencilStrokeSettings& settings,
                  const PencilTextureFrame& frame, const viewer::Box& box, int rotation);

  void clearCache();
  std::size_t cachedBytes() const;
  std::size_t cachedTileCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvo_pdf::macos
