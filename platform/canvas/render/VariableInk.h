#pragma once

#include <QPainter>
#include <QRectF>
#include <optional>
#include <span>

#include "core/drawing/Geometry.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// The most points whose ribbon is built whole; longer strokes are streamed in batches.
constexpr std::size_t kMaxWholeRibbonPoints = 8192;
/// Pieces of a streamed ribbon handed over at once.
constexpr std::uint64_t kVariableInkBatch = 1024;
/// The kernel's flatness tolerance, in page points.
constexpr double kVariableInkTolerance = 0.02;

/// Draws a stroke whose width varies from point to point as the union of the disks and quadrilaterals of its ink
/// ribbon, in one flat colour. Below full opacity the pieces are filled opaquely in one transparency layer that is
/// composited once, so that the stroke keeps one even tone where they overlap.
///
/// `points` are unit page coordinates with one width factor each; only solid strokes are drawn. Pieces outside
/// `dirty` (grown by 2 view units) are skipped and identical pieces are drawn once. Strokes of up to 8192 points
/// are drawn from one ribbon in memory, longer ones, and those whose whole ribbon would pass the kernel's limits,
/// are streamed twice (checked, then drawn) so that memory does not grow with the stroke. Every mapping failure
/// happens before anything is drawn. Throws `tolvo_pdf::Error`; the painter's state is restored on the way out.
void drawVariableInk(QPainter& painter, std::span<const Point> points, std::span<const double> widthFactors,
                     const StrokeStyle& style, InkSmoothing smoothing, const viewer::Box& box, PageSize pageSize,
                     int rotation, double zoom, const std::optional<QRectF>& dirty);

}  // namespace tolvo_pdf::macos
