#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/ImageAsset.h"
#include "core/drawing/IndirectOptional.h"
#include "core/drawing/PdfTextAnchor.h"
#include "core/drawing/PointList.h"
#include "core/drawing/geometry/PenOutline.h"
#include "core/drawing/geometry/PencilTexture.h"

namespace tolvo_pdf::text {
class RichText;
}

namespace tolvo_pdf::drawing {

/// The kind of a mark. `none`, `select`, `eraser` and `laser` are canvas tools and never stored.
enum class Tool : std::int32_t {
  none = 0,
  pen = 1,
  rectangle = 2,
  ellipse = 3,
  line = 4,
  arrow = 5,
  marker = 6,
  textHighlight = 7,
  note = 8,
  select = 9,
  eraser = 10,
  tape = 11,
  laser = 12,
  pencil = 13,
  image = 14,
  textBox = 15,
  polygon = 16,
  stickyNote = 17,
};

/// The axis about which `flippedImage` mirrors an image; other values are invalid.
enum class ImageFlip : std::uint32_t {
  leftRight = 0,
  topBottom = 1,
};

/// The material of a Pencil stroke: its appearance and the frame that pins its texture to the page.
struct PencilStrokeData {
  PencilStrokeSettings appearance;
  PencilTextureFrame frame;
};

/// The paper of a sticky note; its sides are PDF points, 24..4096.
struct StickyNoteData {
  PaperTemplate paper;
  double width = 0;
  double height = 0;
};

/// Pressure value of a profiled pen sample that has no pressure.
constexpr double kNoPenPressure = -1;

/// A profiled (pressure-sensitive) pen stroke: version 1, one pressure per point (0..1, or -1 for none).
struct PenStrokeData {
  std::uint32_t version = 1;
  PenStyle style;
  std::vector<double> pressures;
};

/// Descriptive fields kept from imported legacy annotations, ordered by key.
using LegacyMetadata = std::map<std::string, std::string>;

/// The five keys a legacy metadata map may hold, in the order in which archives write them.
inline constexpr std::array<std::string_view, 5> legacyMetadataKeys = {"name", "title", "subject", "date",
                                                                       "creationdate"};
constexpr std::size_t kMaxLegacyMetadataValueBytes = 4096;

/// The default style of notes: red 1, green 224/255, blue 77/255, width 1, opacity 1, solid.
StrokeStyle noteStyle();

/// One drawing or annotation on one page. The `tool` says which fields carry meaning; the record rules are
/// enforced where marks enter a `Store`. Copying shares `image` and `richText` by reference, and `points` until
/// one copy changes them. The parts that only a few tools carry are kept out of line, so that a pen stroke's record
/// stays small. `Mark` has no general equality: callers compare the fields that matter to them.
struct Mark {
  Tool tool = Tool::none;
  std::int32_t page = 0;
  StrokeStyle style;
  PointList points;
  TextBox bounds;
  InkSmoothing smoothing = InkSmoothing::smoothed;
  std::string text;  ///< notes only
  MarkId id;
  MarkId groupId;
  bool tapeRevealed = false;
  TapePattern tapePattern = TapePattern::none;
  std::vector<double> widthFactors;  ///< variable-width pen: one factor a point, 0.05..1
  IndirectOptional<PencilStrokeData> pencil;
  std::shared_ptr<const ImageAsset> image;
  ImageCrop imageCrop;
  bool locked = false;  ///< images, text boxes and sticky notes only
  std::shared_ptr<const text::RichText> richText;
  std::int32_t textMode = 0;
  IndirectOptional<ShapeFill> fill;
  IndirectOptional<StickyNoteData> sticky;
  MarkId stickyParent;
  LegacyMetadata legacyMetadata;
  IndirectOptional<PdfTextAnchor> sourceAnchor;
  IndirectOptional<PenStrokeData> pen;
};

/// Pen, marker, Tape and Pencil: the tools whose marks are drawn by hand, point by point.
bool isFreehandTool(Tool tool);
/// Rectangle, ellipse and polygon: the closed shapes, the only marks that take a fill.
bool isClosedShapeTool(Tool tool);
/// Whether the outline of `mark` is its ink path, as hit testing and lasso selection follow it: freehand marks, and
/// closed shapes kept as explicit cubic paths.
bool isInkPathMark(const Mark& mark);

/// Whether `mark` may be written on a sticky note: pen, rectangle, ellipse, line, arrow, marker, Pencil,
/// polygon, and text boxes of text mode 0. Never throws.
bool canAttachToSticky(const Mark& mark);

/// The byte charge of a legacy metadata map: key bytes + value bytes + 96 an entry. Throws on a map that has
/// six entries or more, an unknown key or a value over 4096 bytes.
std::uint64_t legacyMetadataStorageCharge(const LegacyMetadata& metadata);

/// What the Store's text budget counts for `mark`: its text, its legacy metadata and its anchor's digest.
std::uint64_t drawingTextStorageCharge(const Mark& mark);

/// A copy of the polygon `mark` with vertex `vertex` moved to `to`.
Mark movedPolygonVertex(const Mark& mark, std::size_t vertex, Point to);

/// A copy of the image `mark` mirrored about one of the image's axes.
Mark flippedImage(const Mark& mark, ImageFlip axis);

/// A copy of the image `mark` showing `crop` of its pixels; the content stays where it is on the page and only
/// its frame moves.
Mark croppedImage(const Mark& mark, const ImageCrop& crop);

}  // namespace tolvo_pdf::drawing
