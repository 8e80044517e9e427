#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/drawing/Image.h"
#include "core/drawing/viewer/PageLayout.h"
#include "core/drawing/viewer/Tiles.h"
#include "platform/canvas/CanvasTypes.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf {
class Document;
}

namespace tolvo_pdf::macos {

constexpr std::uint64_t kMinTileCacheBudget = 16777216;   // 16 MiB
constexpr std::uint64_t kMaxTileCacheBudget = 134217728;  // 128 MiB
/// What every page's low-resolution preview may take of the cache, in all.
constexpr std::uint64_t kPreviewAllowance = 2097152;
/// The preview's longer side, in pixels, and its largest scale.
constexpr double kPreviewLongSide = 256;
constexpr double kMaxPreviewScale = 0.25;
/// The backing scale assumed without a window.
constexpr double kDefaultBackingScale = 2.0;

/// What the pipeline needs to know of the canvas to plan tiles; a snapshot taken when scheduling.
struct TilePlan {
  std::shared_ptr<const Document> document;
  std::uint64_t generation = 0;  ///< the document generation; tile keys carry it
  const viewer::Layout* layout = nullptr;
  viewer::Box visible;
  double backingScale = kDefaultBackingScale;
  std::vector<int> rotations;  ///< shown rotation of every page
};

/// A tile rendered ahead of the plan that will want it: the request it was rendered for, planned for document
/// generation 0, and its pixels.
struct PrimedTile {
  viewer::Request request;
  std::shared_ptr<const Image> image;
};

/// The tiles of the page strip: which ones the viewport wants, one render at a time on the editor's serial worker
/// queue through `Document::render`, a byte-bounded cache, and which rectangles to repaint when a tile lands.
/// Every page gets a small preview first, drawn under the sharp tiles until they arrive.
///
/// Main thread, except the render job, which reads only what it was given (the document, by shared pointer, and
/// the tile token) and hands its result back on the main queue, where it holds the pipeline weakly. A change of
/// document or zoom reschedules: the token moves, so a job of the old plan renders nothing, and a result that is
/// no longer wanted (another generation, another raster) is dropped. Owned by the canvas through a shared pointer
/// so that jobs can hold it weakly.
class TilePipeline : public std::enable_shared_from_this<TilePipeline> {
 public:
  struct Events {
    std::function<void(const viewer::Box&)> invalidate;  ///< a strip rectangle to repaint
    /// A new plan draws what is in view as the old one did: nothing needs repainting, but the view counts as
    /// redisplayed.
    std::function<void()> redisplayed;
    std::function<void()> statusChanged;
    /// Diagnostics; the pipeline measures nothing while it answers false.
    std::function<bool()> diagnosticsOn;
    std::function<void(const std::string&, std::vector<std::pair<std::string, std::string>>)> diagnostic;
  };

  TilePipeline(std::shared_ptr<SerialQueue> worker, GenerationToken token, Events events);

  /// Works out the tiles `plan` wants and restarts the render queue. Does nothing while suppressed.
  void schedule(const TilePlan& plan);
  /// The previews and sharp tiles that `schedule` wants for `plan` with a cache of `budget` bytes, previews
  /// first, each in the order it is rendered. Any thread.
  static std::vector<viewer::Request> wantedFor(const TilePlan& plan, std::uint64_t budget);
  /// Tiles of `document` rendered ahead, for the next `schedule` only: those that it wants go into the cache as
  /// if they had just landed, and need no render. A document about to be shown has its first view rendered
  /// while its marks load.
  void prime(std::shared_ptr<const Document> document, std::vector<PrimedTile> tiles);
  /// Starts the next render when none is in flight.
  void pump();
  /// Empties the cache and the failures and clears the render error (a new document, or a snapshot of it).
  void reset();
  void setSuppressed(bool suppressed) { suppressed_ = suppressed; }
  bool suppressed() const { return suppressed_; }

  /// At least one sharp tile is wanted, no render error is shown and every sharp tile is cached.
  bool sharpTilesReady() const;
  std::uint64_t budget() const { return cache_.budget(); }
  /// "Invalid render cache budget" outside 16 MiB..128 MiB; true when the budget changed.
  bool setBudget(std::uint64_t bytes);

  /// Whether a tile or preview that the plan wants over `rect` (strip coordinates) has yet to land: what is drawn
  /// there now will change when it does.
  bool awaits(const viewer::Box& rect) const;

  const std::vector<viewer::Request>& visibleTiles() const { return visible_; }
  const std::vector<viewer::Request>& previews() const { return previews_; }
  /// The cached image of `key` (refreshing its recency), or null.
  std::shared_ptr<const Image> image(const viewer::TileKey& key) { return cache_.get(key); }
  const viewer::TileCache& cache() const { return cache_; }
  std::size_t pending() const { return requests_.pending(); }
  std::uint64_t queueGeneration() const { return requests_.generation(); }
  bool busy() const { return busy_; }
  std::size_t failedCount() const { return failed_.size(); }
  const std::optional<std::string>& renderError() const { return renderError_; }
  void setRenderError(std::optional<std::string> error) { renderError_ = std::move(error); }
  bool awaitingSharpDraw() const { return awaitingSharpDraw_; }
  void clearAwaitingSharpDraw() { awaitingSharpDraw_ = false; }

 private:
  struct Result {
    viewer::Request request;
    std::shared_ptr<const Image> image;
    std::optional<std::string> error;
    std::uint64_t expected = 0;
    double milliseconds = 0;
  };

  static std::vector<viewer::Request> planPreviews(const TilePlan& plan, const std::vector<viewer::Request>& visible);
  struct Primed {
    std::shared_ptr<const Document> document;
    std::vector<PrimedTile> tiles;
  };
  void takePrimed(const TilePlan& plan, const Primed& primed);
  void replaceQueue(std::vector<viewer::Request> requests);
  void deliver(Result result);
  const viewer::Request* wanted(const viewer::TileKey& key) const;

  std::shared_ptr<SerialQueue> worker_;
  GenerationToken token_;
  Events events_;
  std::shared_ptr<const Document> document_;
  viewer::TileCache cache_{kMaxTileCacheBudget};
  viewer::RequestQueue requests_;
  std::vector<viewer::Request> visible_;
  std::vector<viewer::Request> previews_;
  std::set<viewer::TileKey> failed_;
  viewer::Box visibleBox_;
  bool busy_ = false;
  bool suppressed_ = false;
  bool awaitingSharpDraw_ = false;
  std::optional<std::string> renderError_;
  Primed primed_;
};

}  // namespace tolvo_pdf::macos
