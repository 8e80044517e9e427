/*
 * Renders the tiles of a document's first view on the content queue before the canvas shows it.
 * `start` records what was asked for and queues one job, which adds finished tiles to a shared,
 * locked list. `take` stops that job and hands the list over if the request matches. The job
 * shares the list and the stop flag, not the forecast itself.
 */
#include "platform/canvas/tiles/TileForecast.h"

#include <exception>
#include <utility>

#include "core/pdf/Document.h"

namespace tolvo_pdf::macos {

TileForecast::TileForecast(CanvasViewport viewport, double backingScale, std::uint64_t budget,
                           std::shared_ptr<SerialQueue> queue)
    : viewport_(std::move(viewport)), backingScale_(backingScale), budget_(budget), queue_(std::move(queue)) {}

// Only raises the flag and does not wait. A running job keeps the shared state alive through its
// own pointer.
TileForecast::~TileForecast() { rendered_->stopped = true; }

std::vector<viewer::Request> TileForecast::firstView(CanvasViewport viewport, const std::vector<PageSize>& sizes,
                                                     const std::vector<int>& rotations, double backingScale,
                                                     std::uint64_t budget) {
  try {
    // As the canvas shows a document: laid out at zoom 1 to fit the width, from the top of the strip.
    viewer::Layout layout =
        CanvasViewport::makeLayout(sizes, 1, viewport.visible().width, rotations, true, viewport.topInset());
    viewport.showPages(sizes, rotations, std::move(layout));
    const viewer::Box visible = viewport.visible();
    // Written as negations so that a NaN size also counts as an empty view.
    if (viewport.layout().pages.empty() || !(visible.width > 0) || !(visible.height > 0)) return {};
    TilePlan plan;
    plan.layout = &viewport.layout();
    plan.visible = visible;
    plan.backingScale = backingScale;
    plan.rotations = viewport.effectiveRotations(viewport.displayRotation());
    return TilePipeline::wantedFor(plan, budget);
  } catch (const std::exception&) {
    // Whatever the canvas cannot lay out or plan, it reports itself when it shows the document.
    return {};
  }
}

void TileForecast::start(std::shared_ptr<const Document> document, std::vector<PageSize> sizes,
                         std::vector<int> rotations) {
  // A second start is ignored, but a null document does not use up the one start.
  if (document == nullptr || document_ != nullptr) return;
  document_ = document;
  // Copies stay here for the comparison in `take`; the parameters themselves move into the job.
  sizes_ = sizes;
  rotations_ = rotations;
  queue_->async([document = std::move(document), sizes = std::move(sizes), rotations = std::move(rotations),
                 viewport = viewport_, backingScale = backingScale_, budget = budget_, rendered = rendered_] {
    if (rendered->stopped) return;
    for (const viewer::Request& request : firstView(viewport, sizes, rotations, backingScale, budget)) {
      if (rendered->stopped) return;
      const viewer::TileKey& key = request.key;
      std::shared_ptr<const Image> image;
      try {
        // Rendered without the lock, so `take` never has to wait for a page to finish.
        image = std::make_shared<const Image>(
            document->render(key.page, request.scale, Tile{key.x, key.y, key.width, key.height}, key.rotation));
      } catch (const std::exception&) {
        // The pipeline renders it again, and reports what fails.
        return;
      }
      const std::lock_guard hold(rendered->lock);
      // Checked again under the lock: a tile finished after `take` has collected the list is
      // dropped.
      if (rendered->stopped) return;
      rendered->tiles.push_back({request, std::move(image)});
    }
  });
}

std::vector<PrimedTile> TileForecast::take(const std::shared_ptr<const Document>& document,
                                           const std::vector<PageSize>& sizes, const std::vector<int>& rotations) {
  const std::lock_guard hold(rendered_->lock);
  // Set before the comparison, so a request that does not match also ends the job.
  rendered_->stopped = true;
  if (document == nullptr || document != document_ || rotations != rotations_ || sizes.size() != sizes_.size())
    return {};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i].width != sizes_[i].width || sizes[i].height != sizes_[i].height) return {};
  }
  return std::move(rendered_->tiles);
}

}  // namespace tolvo_pdf::macos
