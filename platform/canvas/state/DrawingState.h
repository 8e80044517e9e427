#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/drawing/store/Store.h"
#include "platform/canvas/CanvasTypes.h"

namespace tolvo_pdf::macos {

constexpr std::uint64_t kDefaultPolygonSides = 3;
constexpr std::uint64_t kMinPolygonSides = 3;
constexpr std::uint64_t kMaxPolygonSides = 32;

/// The external owner of the undo history (the page catalog): whether undo (false) or redo (true) is possible,
/// and the request that performs one. Both set or both empty.
struct ExternalHistory {
  std::function<bool(bool redo)> available;
  std::function<void(bool redo)> request;
  explicit operator bool() const { return static_cast<bool>(request); }
};

/// The canvas's side of the drawing model: the marks with their history (the `Store`), the tool and style of new
/// marks, the input settings of pen, Pencil and eraser, the drawing revision, the last drawing error, and who owns
/// undo. Setters validate and answer whether the value changed; what a change cancels is the canvas's business.
/// Main thread.
class DrawingState {
 public:
  DrawingState() = default;

  drawing::Store& store() { return store_; }
  const drawing::Store& store() const { return store_; }
  /// Installs a whole new store (a shown document, a replacement); the revision is the caller's to advance.
  void replaceStore(drawing::Store store) { store_ = std::move(store); }

  /// Grows with every change of the marks made through the canvas; never reset.
  std::uint64_t revision() const { return revision_; }
  void advanceRevision() { ++revision_; }

  /// The message of the last failed drawing operation; empty after every success.
  const std::optional<std::string>& error() const { return error_; }
  void setError(std::optional<std::string> error) { error_ = std::move(error); }

  drawing::Tool tool() const { return tool_; }
  void setTool(drawing::Tool tool) { tool_ = tool; }
  const StrokeStyle& style() const { return style_; }
  /// Stored without checks: the store checks a style when a stroke begins.
  void setStyle(const StrokeStyle& style) { style_ = style; }
  const std::optional<ShapeFill>& shapeFill() const { return fill_; }
  /// "Invalid shape fill" unless empty or every component is within 0..1.
  void setShapeFill(const std::optional<ShapeFill>& fill);
  std::uint64_t polygonSides() const { return polygonSides_ == 0 ? kDefaultPolygonSides : polygonSides_; }
  /// "Polygon requires 3 to 32 vertices".
  void setPolygonSides(std::uint64_t sides);

  const PenInputSettings& penInput() const { return pen_; }
  /// Validates the widths; true when the value differs from the current one (and was stored).
  bool setPenInput(const PenInputSettings& settings);
  const PencilStrokeSettings& pencilInput() const { return pencil_; }
  bool setPencilInput(const PencilStrokeSettings& settings);
  const EraserSettings& eraser() const { return eraser_; }
  /// "Invalid eraser settings" unless mode 0 or 1 and a radius within 1..64.
  bool setEraser(const EraserSettings& settings);

  const ExternalHistory& externalHistory() const { return external_; }
  bool usesExternalHistory() const { return static_cast<bool>(external_); }
  /// "Supply both external history callbacks" unless both are given or both empty.
  static void validateExternalHistory(const ExternalHistory& history);
  void setExternalHistory(ExternalHistory history) { external_ = std::move(history); }

  /// Whether the store or the external owner can undo (`redo` false) or redo.
  bool canStep(bool redo) const;

 private:
  drawing::Store store_;
  std::uint64_t revision_ = 0;
  std::optional<std::string> error_;
  drawing::Tool tool_ = drawing::Tool::none;
  StrokeStyle style_;
  std::optional<ShapeFill> fill_;
  std::uint64_t polygonSides_ = 0;
  PenInputSettings pen_;
  PencilStrokeSettings pencil_{{1, 0, 1.0, 0.12, 0.72}, 0.25};
  EraserSettings eraser_;
  ExternalHistory external_;
};

}  // namespace tolvo_pdf::macos
