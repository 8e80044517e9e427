#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/drawing/Geometry.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/canvas/viewport/CanvasViewport.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf {
class Document;
}

namespace tolvo_pdf::macos {

/// The first view of a document that is about to be shown, rendered ahead while the rest of its opening runs: a
/// page needs no marks to be rendered, so its tiles can be ready when the document is shown, and its first frame
/// is sharp instead of showing the previews and each tile as it lands.
///
/// Made on the main thread from what the canvas's first view depends on (the viewport's size and insets, the
/// backing scale and the render budget); `start` and `take` may be called from any thread, once each. The tiles are
/// rendered on the canvas's content queue, one at a time, previews first, as the pipeline would render them;
/// `take` hands over those that are done, without waiting for the rest, which are then left to the pipeline.
class TileForecast {
 public:
  TileForecast(CanvasViewport viewport, double backingScale, std::uint64_t budget, std::shared_ptr<SerialQueue> queue);
  /// Stops what is still queued.
  ~TileForecast();
  TileForecast(const TileForecast&) = delete;
  TileForecast& operator=(const TileForecast&) = delete;

  /// Starts rendering what showing `document` with `sizes` and `rotations` first wants.
  void start(std::shared_ptr<const Document> document, std::vector<PageSize> sizes, std::vector<int> rotations);
  /// The tiles rendered so far, when they were started for exactly this document, these sizes and rotations
  /// (else none); stops the rest.
  std::vector<PrimedTile> take(const std::shared_ptr<const Document>& document, const std::vector<PageSize>& sizes,
                               const std::vector<int>& rotations);

  /// The previews and sharp tiles that showing pages of `sizes` and `rotations` in `viewport` wants first, in the
  /// order they are rendered, planned for document generation 0. None when the view is empty or over budget.
  static std::vector<viewer::Request> firstView(CanvasViewport viewport, const std::vector<PageSize>& sizes,
                                                const std::vector<int>& rotations, double backingScale,
                                                std::uint64_t budget);

 private:
  struct Rendered {
    std::mutex lock;
    std::vector<PrimedTile> tiles;
    std::atomic<bool> stopped{false};
  };

  const CanvasViewport viewport_;
  const double backingScale_;
  const std::uint64_t budget_;
  const std::shared_ptr<SerialQueue> queue_;
  std::shared_ptr<Rendered> rendered_ = std::make_shared<Rendered>();
  std::shared_ptr<const Document> document_;
  std::vector<PageSize> sizes_;
  std::vector<int> rotations_;
};

}  // namespace tolvo_pdf::macos
