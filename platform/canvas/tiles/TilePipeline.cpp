/*
 * Turns a plan of the visible strip into cached page images, rendered one at a time on a worker
 * queue. `schedule` works out the wanted tiles and previews, takes over primed images and replaces
 * the queue; `pump` sends the next missing one to the worker; `deliver` stores the result on the
 * main thread and pumps again. The wanted lists, the cache and the set of failed keys are shared
 * by these steps and decide what is queued, kept or redrawn.
 */
#include "platform/canvas/tiles/TilePipeline.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/base/Error.h"
#include "core/pdf/Document.h"
#include "platform/canvas/CanvasNumbers.h"

namespace tolvo_pdf::macos {

namespace {

constexpr const char* kVisibleTileFailed = "A visible tile failed. Change zoom or reopen the PDF to retry.";

// Touching edges do not count: a box from 0 to 10 does not meet one that starts at 10.
bool meets(const viewer::Box& a, const viewer::Box& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

viewer::Box overlap(const viewer::Box& a, const viewer::Box& b) {
  const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  // Boxes that lie apart give a size of zero, never a negative one.
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

/// Whether every request of `a` that meets `area` is in `b` too, over the same rectangle.
bool covered(const std::vector<viewer::Request>& a, const std::vector<viewer::Request>& b, const viewer::Box& area) {
  // Looks one way only, so comparing two plans takes a call in each direction.
  for (const viewer::Request& request : a) {
    if (!meets(request.rect, area)) continue;
    const bool found = std::any_of(b.begin(), b.end(), [&](const viewer::Request& other) {
      return other.key == request.key && other.rect.x == request.rect.x && other.rect.y == request.rect.y &&
             other.rect.width == request.rect.width && other.rect.height == request.rect.height;
    });
    if (!found) return false;
  }
  return true;
}

}  // namespace

TilePipeline::TilePipeline(std::shared_ptr<SerialQueue> worker, GenerationToken token, Events events)
    : worker_(std::move(worker)), token_(std::move(token)), events_(std::move(events)) {}

std::vector<viewer::Request> TilePipeline::planPreviews(const TilePlan& plan,
                                                        const std::vector<viewer::Request>& visible) {
  std::vector<viewer::Request> previews;
  // The allowance is shared by all previews and used up in the order in which pages first appear
  // among the visible tiles.
  std::uint64_t left = kPreviewAllowance;
  std::set<int> seen;
  for (const viewer::Request& tile : visible) {
    const int page = tile.key.page;
    if (!seen.insert(page).second) continue;
    const PageSize size = plan.layout->sourceSizes[static_cast<std::size_t>(page)];
    const int rotation = tile.key.rotation;
    // An odd number of quarter turns swaps the sides, so a 600 by 800 page is measured as 800 by
    // 600.
    const double width = rotation % 2 == 1 ? size.height : size.width;
    const double height = rotation % 2 == 1 ? size.width : size.height;
    // The longer side is scaled to `kPreviewLongSide`, but a small page is not enlarged beyond
    // `kMaxPreviewScale`.
    const double scale = std::min(kPreviewLongSide / std::max(width, height), kMaxPreviewScale);
    // Rounded up and at least one pixel, so even a very thin page gives an image that can be
    // rendered.
    const int w = std::max(1, static_cast<int>(std::ceil(width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(height * scale)));
    // Four bytes per pixel: 300 by 400 costs 480,000. The factors are widened first so that the
    // product is not computed in int.
    const std::uint64_t cost = 4ull * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (cost > left) continue;  // a later, smaller page may still fit
    left -= cost;
    viewer::Request preview;
    // The tile starts at 0, 0 and is as large as the scaled page, so one image covers the whole
    // page.
    preview.key = {plan.generation, page, rotation, w, h, 0, 0, w, h};
    preview.scale = scale;
    preview.rect = plan.layout->pages[static_cast<std::size_t>(page)];
    previews.push_back(preview);
  }
  return previews;
}

void TilePipeline::schedule(const TilePlan& plan) {
  // Returns before anything is touched, so primed tiles also wait for the first schedule that is
  // not suppressed.
  if (suppressed_) return;
  // Primed tiles are offered to one plan only. Those it does not want are released when this call
  // ends.
  const Primed primed = std::exchange(primed_, {});
  // The old plan is kept to decide at the end whether anything must be redrawn. The members are
  // cleared explicitly because a move leaves their contents unspecified.
  const std::vector<viewer::Request> shownTiles = std::move(visible_), shownPreviews = std::move(previews_);
  const viewer::Box shownBox = visibleBox_;
  visible_.clear();
  previews_.clear();
  renderError_.reset();
  document_ = plan.document;
  visibleBox_ = plan.visible;
  std::vector<viewer::Request> requests;
  try {
    if (plan.document && plan.layout && plan.visible.width > 0 && plan.visible.height > 0 &&
        !plan.layout->pages.empty()) {
      // The preview allowance is held back from the tile budget, so that sharp tiles and previews
      // fit in the cache together.
      visible_ = viewer::visibleTilesWithinBudget(*plan.layout, plan.visible, plan.backingScale, plan.generation,
                                                  plan.rotations, cache_.budget() - kPreviewAllowance);
      previews_ = planPreviews(plan, visible_);
      // Must come before the loops below, which queue whatever the cache lacks.
      takePrimed(plan, primed);
      // Previews are queued ahead of sharp tiles, so each page has something to show early. A
      // preview that failed is skipped without raising the error again.
      for (const viewer::Request& preview : previews_) {
        if (!cache_.contains(preview.key) && !failed_.contains(preview.key)) requests.push_back(preview);
      }
      for (const viewer::Request& tile : visible_) {
        // A failed tile is not retried while it stays wanted; the error is set again because it
        // was cleared above.
        if (failed_.contains(tile.key)) {
          renderError_ = kVisibleTileFailed;
        } else if (!cache_.contains(tile.key)) {
          requests.push_back(tile);
        }
      }
    }
  } catch (const std::exception& error) {
    visible_.clear();
    previews_.clear();
    // Emptying the queue also changes the token, so a render still waiting on the worker is
    // skipped.
    replaceQueue({});
    renderError_ = error.what();
    if (events_.statusChanged) events_.statusChanged();
    return;
  }
  // Failures are forgotten once their key leaves the plan, so a tile that scrolls out and later
  // returns gets another try.
  std::erase_if(failed_, [&](const viewer::TileKey& key) { return wanted(key) == nullptr; });
  replaceQueue(std::move(requests));
  awaitingSharpDraw_ = true;
  if (events_.diagnosticsOn && events_.diagnosticsOn()) events_.diagnostic("viewport", {});
  // What stays in view is drawn anew only when other tiles would draw there: a scroll that keeps the plan
  // repaints nothing but what it uncovers.
  const viewer::Box kept = overlap(shownBox, plan.visible);
  // Both directions are needed. If A and B were shown and the new plan adds C in the kept area,
  // the old tiles are all covered by the new ones, but not the reverse.
  const bool sameDrawing = covered(shownTiles, visible_, kept) && covered(visible_, shownTiles, kept) &&
                           covered(shownPreviews, previews_, kept) && covered(previews_, shownPreviews, kept);
  if (!sameDrawing && events_.invalidate) {
    events_.invalidate(plan.visible);
  } else if (events_.redisplayed) {
    events_.redisplayed();
  }
  pump();
  if (events_.statusChanged) events_.statusChanged();
}

std::vector<viewer::Request> TilePipeline::wantedFor(const TilePlan& plan, std::uint64_t budget) {
  // The same budget split as in `schedule`, but without consulting cache or failures. The
  // subtraction is unsigned, so `budget` must be at least `kPreviewAllowance`.
  std::vector<viewer::Request> visible = viewer::visibleTilesWithinBudget(
      *plan.layout, plan.visible, plan.backingScale, plan.generation, plan.rotations, budget - kPreviewAllowance);
  std::vector<viewer::Request> wanted = planPreviews(plan, visible);
  wanted.insert(wanted.end(), visible.begin(), visible.end());
  return wanted;
}

void TilePipeline::prime(std::shared_ptr<const Document> document, std::vector<PrimedTile> tiles) {
  // Replaces any tiles primed earlier. Nothing reaches the cache until a plan for the same
  // document is scheduled.
  primed_ = {std::move(document), std::move(tiles)};
}

void TilePipeline::takePrimed(const TilePlan& plan, const Primed& primed) {
  if (primed.document == nullptr || primed.document != plan.document) return;
  // A primed tile was rendered for a plan of generation 0; it stands for a wanted request that equals it in
  // everything else, scale included.
  const auto take = [&](const viewer::Request& request) {
    if (cache_.contains(request.key)) return;
    viewer::TileKey key = request.key;
    // A wanted key of generation 3 is looked up as generation 0, but the image is cached under 3,
    // where drawing and delivery expect it.
    key.generation = 0;
    for (const PrimedTile& tile : primed.tiles) {
      if (tile.request.key == key && tile.request.scale == request.scale && tile.image != nullptr) {
        cache_.put(request.key, tile.image);
        return;
      }
    }
  };
  for (const viewer::Request& preview : previews_) take(preview);
  for (const viewer::Request& tile : visible_) take(tile);
}

void TilePipeline::replaceQueue(std::vector<viewer::Request> requests) {
  // The token takes the new queue's generation, which makes jobs sent for an older queue skip
  // their rendering.
  token_.store(requests_.replace(std::move(requests)));
}

void TilePipeline::pump() {
  // One render is out at a time, and `deliver` starts the next. This keeps the rest in the queue,
  // where a new plan can still replace them.
  if (busy_ || !document_) return;
  std::optional<viewer::Request> next;
  // Requests that have been cached since they were queued are passed over.
  while ((next = requests_.pop())) {
    if (!cache_.contains(next->key)) break;
  }
  if (!next) return;
  busy_ = true;
  const bool diagnostics = events_.diagnosticsOn && events_.diagnosticsOn();
  // The job holds the document strongly but the pipeline weakly, so a pipeline destroyed meanwhile
  // is not kept alive and its result is dropped.
  worker_->async([document = document_, token = token_, expected = requests_.generation(), request = *next, diagnostics,
                  weak = weak_from_this()] {
    Result result{request, nullptr, std::nullopt, expected, 0};
    const double start = diagnostics ? Clock::shared().now() : 0;
    // A skipped job carries neither image nor error, which `deliver` treats as cancelled and not
    // as failed.
    if (token.value() == expected) {
      try {
        const viewer::TileKey& key = request.key;
        result.image = std::make_shared<const Image>(
            document->render(key.page, request.scale, Tile{key.x, key.y, key.width, key.height}, key.rotation));
      } catch (const std::exception& error) {
        result.error = error.what();
      }
    }
    if (diagnostics) result.milliseconds = (Clock::shared().now() - start) * 1000;
    dispatchMain([weak, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->deliver(std::move(result));
    });
  });
}

const viewer::Request* TilePipeline::wanted(const viewer::TileKey& key) const {
  // The result points into the wanted lists and is valid only until the next `schedule`. If a key
  // is in both lists, the preview is returned.
  const viewer::Request* found = nullptr;
  for (const viewer::Request& tile : visible_) {
    if (tile.key == key) found = &tile;
  }
  for (const viewer::Request& preview : previews_) {
    if (preview.key == key) found = &preview;
  }
  return found;
}

void TilePipeline::deliver(Result result) {
  // Cleared first, or the `pump` below would return without starting the next render.
  busy_ = false;
  // Judged by key and not by queue generation, so a tile rendered for an earlier plan is kept if
  // the current one still wants it.
  const viewer::Request* want = wanted(result.request.key);
  const bool accepted = want != nullptr && result.image != nullptr;
  if (want != nullptr) {
    if (result.image) {
      cache_.put(result.request.key, result.image);
      if (events_.invalidate) events_.invalidate(want->rect);
    } else if (result.error) {
      // Only wanted results are marked as failed. A cancelled one is not, so it can be rendered
      // from the queue that replaced its own.
      failed_.insert(result.request.key);
      renderError_ = result.error;
    }
  }
  if (events_.diagnosticsOn && events_.diagnosticsOn()) {
    events_.diagnostic("tile", {{"render_ms", decimal(result.milliseconds)},
                                {"result_document", decimal(result.request.key.generation)},
                                {"result_revision", decimal(result.expected)},
                                {"accepted", accepted ? "1" : "0"},
                                {"cancelled_before_render", !result.image && !result.error ? "1" : "0"},
                                {"render_error", result.error.value_or("")},
                                {"tile_x", decimal(static_cast<std::uint64_t>(result.request.key.x))},
                                {"tile_y", decimal(static_cast<std::uint64_t>(result.request.key.y))}});
  }
  // Once the last sharp tile is in, the whole visible box is redrawn, not just the rectangle of
  // the tile that arrived.
  if (sharpTilesReady() && events_.invalidate) events_.invalidate(visibleBox_);
  pump();
  if (events_.statusChanged) events_.statusChanged();
}

void TilePipeline::reset() {
  // The wanted lists and the queue stay as they are, so a new `schedule` is needed to queue the
  // dropped tiles again.
  cache_.clear();
  failed_.clear();
  renderError_.reset();
}

bool TilePipeline::sharpTilesReady() const {
  // An empty plan is not ready, and neither is one with an error, even if every tile is cached.
  if (visible_.empty() || renderError_) return false;
  return std::all_of(visible_.begin(), visible_.end(),
                     [&](const viewer::Request& tile) { return cache_.contains(tile.key); });
}

bool TilePipeline::awaits(const viewer::Box& rect) const {
  const auto due = [&](const viewer::Request& request) {
    // A failed request is not awaited, since no render for it is coming under the current plan.
    return meets(request.rect, rect) && !cache_.contains(request.key) && !failed_.contains(request.key);
  };
  return std::any_of(previews_.begin(), previews_.end(), due) || std::any_of(visible_.begin(), visible_.end(), due);
}

bool TilePipeline::setBudget(std::uint64_t bytes) {
  require(bytes >= kMinTileCacheBudget && bytes <= kMaxTileCacheBudget, "Invalid render cache budget");
  // False means that nothing changed. A new budget does not plan the tiles again by itself.
  if (bytes == cache_.budget()) return false;
  cache_.setBudget(bytes);
  return true;
}

}  // namespace tolvo_pdf::macos
