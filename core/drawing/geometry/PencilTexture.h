#pragma once

#include <cstdint>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// The parameters of the procedural graphite texture. Valid: version 1, scale 0.25..4, opacities 0..1.
struct PencilTextureSettings {
  std::uint32_t version = 1;
  std::uint32_t seed = 0;
  double scale = 1;
  double baseOpacity = 0;
  double grainOpacity = 0;
};

/// The appearance of a Pencil stroke: its texture and the softness of its edge (0..0.8).
struct PencilStrokeSettings {
  PencilTextureSettings texture;
  double edgeSoftness = 0;
};

/// Pins the texture to the page: texture point (u, v) lies at origin + u * xAxis + v * yAxis (page units).
struct PencilTextureFrame {
  Point origin;
  Point xAxis;
  Point yAxis;
};

/// One pass of the soft-edge stack: a fraction of the stroke width and the opacity of that pass.
struct PencilEdgeLayer {
  double widthScale = 0;
  double opacity = 0;
};

/// One graphite grain of the tile, in texture units.
struct PencilGrain {
  double x = 0;
  double y = 0;
  double radius = 0;
};

/// The repeating unit of the texture: 64 rows of 64 grains over a square of side 16 * scale.
struct PencilTextureTile {
  double size = 0;
  double baseOpacity = 0;
  double grainOpacity = 0;
  std::vector<PencilGrain> grains;
};

void validate(const PencilTextureSettings& settings);
void validate(const PencilStrokeSettings& settings);
void validate(const PencilTextureFrame& frame);

/// The soft-edge layers, widest first: one layer (1, 1) for softness 0, otherwise six.
std::vector<PencilEdgeLayer> pencilEdgeLayers(double edgeSoftness);

/// The grain tile of `settings`; the same settings always give the same tile, bit for bit.
PencilTextureTile pencilTextureTile(const PencilTextureSettings& settings);

/// The frame of a new stroke beginning at `start`: one texture unit is one page point.
PencilTextureFrame pencilTextureFrame(PageSize page, Point start);

Point pencilTextureToPage(const PencilTextureFrame& frame, Point texture);
Point pencilPageToTexture(const PencilTextureFrame& frame, Point page);

/// `frame` carried through the affine map (x, y) -> translation + x * xImage + y * yImage.
PencilTextureFrame transformedPencilTextureFrame(const PencilTextureFrame& frame, Point translation, Point xImage,
                                                 Point yImage);

/// Where texture point `texture` falls inside the tile: each coordinate in [0, 16 * scale).
Point pencilTexturePhase(const PencilTextureSettings& settings, Point texture);

}  // namespace tolvo_pdf
