#pragma once

// Value types shared by the canvas and its collaborators: settings records, the host's callbacks, feature
// switches and the generation tokens that cancel worker jobs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/drawing/geometry/InkWidthDynamics.h"

namespace tolvo_pdf::macos {

/// Input of the pen: fixed or variable width, and how the width follows speed or pressure.
struct PenInputSettings {
  bool variable = false;
  InkWidthSettings widths{0.22, 1.0, 0.55, 400, 0.025};
};

/// What the eraser takes and how far it reaches.
struct EraserSettings {
  enum Mode : std::int32_t { wholeMarks = 0, partialInk = 1 };
  std::int32_t mode = wholeMarks;
  double radius = 5;  ///< view points, 1..64
};
constexpr double kMinEraserRadius = 1;
constexpr double kMaxEraserRadius = 64;

/// A jump target of the document outline: a page, and optionally a point of it (page units) and a zoom.
struct OutlineDestination {
  std::int32_t page = 0;
  std::optional<Point> point;
  std::optional<double> zoom;
};

/// One diagnostic event: its kind and fields, numbers as doubles and texts as strings.
struct DiagnosticEvent {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;
};

/// The host's callbacks. Each is empty when nobody listens; all are called on the main thread.
struct CanvasCallbacks {
  /// (current page, page count, status text, zoom) after every status change.
  std::function<void(std::int64_t, std::int64_t, const std::string&, double)> statusChanged;
  /// After every published drawing change and after a document is shown.
  std::function<void()> drawingChanged;
  /// The stroke being drawn was refused (a limit, a budget, a bad sample) and is taken off the page: the reason,
  /// also the drawing error. Called before the canvas publishes the change.
  std::function<void(const std::string&)> strokeRefused;
  /// The new search status text.
  std::function<void(const std::string&)> searchChanged;
  /// The tool the canvas switched to by itself (after an insert or a paste).
  std::function<void(drawing::Tool)> drawingToolActivated;
  /// Tile and drawing diagnostics; nothing is measured while it is empty.
  std::function<void(const DiagnosticEvent&)> diagnosticEvent;
  /// Opens a link address.
  std::function<void(const std::string&)> openTextLink;
  /// Told every time the canvas marks something for redrawing (after zoom, scroll, tile arrival and edits).
  std::function<void()> displayChanged;
};

/// The switches the host sets; the canvas reads them.
struct FeatureSwitches {
  bool showsCoincidentNoteGroups = true;
  bool noteEditingEnabled = true;
  bool pageTextEditingEnabled = true;
  bool usesOrdinaryPageText = false;
  bool textLinkInteractionEnabled = false;
  bool showsSelectionActions = false;
  bool showsImageCropActions = true;
  bool constrainDrawnShapes = false;
};

/// A generation counter shared with worker jobs. A job captures the token and the value it expects and delivers
/// only while the token still holds it; advancing the token cancels every job of its kind. Never locked.
class GenerationToken {
 public:
  GenerationToken() : counter_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}
  /// Adds one and returns the new value.
  std::uint64_t advance() { return counter_->fetch_add(1) + 1; }
  void store(std::uint64_t value) { counter_->store(value); }
  std::uint64_t value() const { return counter_->load(); }
  /// What a job keeps: true once the token moved past `expected`. Any thread.
  std::function<bool()> cancellation(std::uint64_t expected) const {
    return [counter = counter_, expected] { return counter->load() != expected; };
  }
  std::shared_ptr<const std::atomic<std::uint64_t>> shared() const { return counter_; }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
};

/// The five generation tokens of a canvas.
struct GenerationTokens {
  GenerationToken tiles;               ///< tile renders; holds the request queue's generation
  GenerationToken search;              ///< find in document
  GenerationToken selection;           ///< PDF text selection work
  GenerationToken sourceNavigation;    ///< revealing a comment's source
  GenerationToken zoomRender;          ///< Zoom View renders
  std::uint64_t selectionRequest = 0;  ///< the last value published to `selection`

  /// Drops pending text-selection work: advances the request and publishes it.
  void advanceSelection() { selection.store(++selectionRequest); }
};

}  // namespace tolvo_pdf::macos
