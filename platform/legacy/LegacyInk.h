#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/ImageAsset.h"
#include "core/drawing/Mark.h"
#include "core/text/RichText.h"

namespace tolvo_pdf::drawing {

/// One page of a legacy PDF as the PDF itself states it: its visible box in PDF user space and its rotation in
/// degrees, clockwise, not normalised (`legacyPDFPoint` checks and normalises it).
struct LegacyPageGeometry {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
  std::int32_t rotation = 0;
};

/// One checked record of the earlier annotation format, not yet placed on its page: its points are still in the
/// PDF user space of the legacy PDF (points, y upward). A value type; the rich text and image are shared, never
/// copied, and are immutable.
struct LegacyInk {
  std::int32_t page = 0;  ///< 0-based PDF page
  /// Colour, width and opacity of the record; solid, dash phase, cap and join 0.
  StrokeStyle style{0, 0, 0, 1, 1, 0, 0, 0, 0};
  std::vector<Point> points;
  MarkId id;
  MarkId groupId;  ///< zero: no group
  LegacyMetadata legacyMetadata;
  Tool tool = Tool::pen;
  std::optional<ShapeFill> fill;
  std::shared_ptr<const text::RichText> richText;  ///< text boxes only
  std::shared_ptr<const ImageAsset> image;         ///< images (and rasterised text appearances) only
  std::string applicationDigest;                   ///< empty, or how the legacy application named the entry
  bool comment = false;                            ///< a legacy comment, imported as a text box
};

}  // namespace tolvo_pdf::drawing
