#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

constexpr std::size_t kMinPolygonVertices = 3;
constexpr std::size_t kMaxPolygonVertices = 32;

/// Throws unless `vertices` (3..32, page units, closed implicitly) form a simple polygon with an area.
void validatePolygon(std::span<const Point> vertices);

/// The closed straight-edged cubic path of the vertices: 3n + 1 points ending where they start.
std::vector<Point> polygonCubicPath(std::span<const Point> vertices);

/// The vertices of a closed straight-edged cubic path.
std::vector<Point> polygonVertices(std::span<const Point> path);

/// A copy of `vertices` with vertex `index` at `to`, validated again.
std::vector<Point> movedPolygonVertex(std::span<const Point> vertices, std::uint64_t index, Point to);

/// The regular polygon of `count` vertices, first vertex at the top, stretched to meet `box` on every side.
std::vector<Point> polygonPreset(std::uint64_t count, const TextBox& box);

}  // namespace tolvo_pdf
