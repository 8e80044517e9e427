#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/viewer/Tiles.h"
#include "platform/canvas/paint/MarkPass.h"
#include "platform/canvas/paint/PagePass.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

/// Cells of the content cache, in device pixels a side.
constexpr int kContentCellPixels = 256;
/// What the cells may hold in all: a few screens at a pixel ratio of 2.
constexpr std::uint64_t kContentCacheBudget = 67108864;  // 64 MiB
/// Screens of cells kept: the one in view and about half of one on either side, for scrolling back and forth. Cells
/// are built only for what is in view; one further away is painted again from the kept tiles when the view comes
/// back to it.
constexpr std::uint64_t kContentCacheScreens = 2;
/// Cells handed to the content worker and not yet back. A few keep it busy; more would only be painted for a
/// state that has moved on by the time they arrive.
constexpr std::size_t kContentCellsInFlight = 8;

/// Where a cell lies on the cell grid.
using ContentCellIndex = std::pair<std::int64_t, std::int64_t>;  ///< row, column

/// Everything one cell draws, taken on the main thread for a painter on another: the page scene under it and the
/// stored marks over it, shared read-only with the canvas. `epoch` and `revision` say which state of the cache it
/// was taken in; the cache takes back only a cell of its current state.
struct ContentCellJob {
  /// The marks of one page as they were when the job was taken, in list order.
  struct Page {
    viewer::Box box;
    PageSize size;
    int rotation = 0;
    std::shared_ptr<const std::vector<drawing::Mark>> marks;
  };
  struct Stroke {
    std::uint32_t page = 0;      ///< index into `pages`
    std::uint32_t position = 0;  ///< index into that page's marks
  };
  ContentCellIndex index;
  std::uint64_t epoch = 0;
  std::uint64_t revision = 0;
  QRectF rect;  ///< strip coordinates
  double ratio = 1;
  double zoom = 1;
  PageScene scene;
  std::vector<viewer::TileKey> tiles;
  std::vector<Page> pages;
  std::vector<Stroke> strokes;  ///< in drawing order
};

/// A painted cell on its way back to the cache.
struct ContentCellResult {
  ContentCellIndex index;
  std::uint64_t epoch = 0;
  std::uint64_t revision = 0;
  QImage image;
  std::vector<viewer::TileKey> tiles;
  bool tilesDrawn = true;
  std::vector<std::string> issues;  ///< tags of marks that failed to draw
};

/// Paints `job` as the cache's own build would. Gives up, with a null image, once `epoch` has left the job's
/// epoch. Any thread.
ContentCellResult paintContentCell(const ContentCellJob& job, const std::atomic<std::uint64_t>& epoch);

/// The base of the drawing pass (background, page sheets, previews, tiles and the stored marks below Tape) kept
/// as pixels, so that a frame over a full page copies what did not change instead of drawing thousands of marks
/// again. Everything that moves (strokes in progress, Tape, chrome) is drawn over it each frame.
///
/// The strip is cut into square cells on the device-pixel grid of the viewport. A cell is exactly what the base
/// would paint there, and is kept while the layout, the pixel grid's phase, the marks below Tape and the tiles
/// drawn in it stay the same. A mark appended to the list is drawn onto the cells it meets (it lies above every
/// other stored mark below Tape); any other change of the marks drops every cell. While a gesture shows previews
/// the base is drawn live, and so are cells where a Pencil mark lies (its grain follows the device grid, so its
/// pixels cannot be moved). A cell missing in a frame is drawn live there, and built later, between frames.
///
/// While a stroke is in progress the base under it stays as it is, and its frames come one a sample over the same
/// few cells: a frame builds the cells it misses at once instead, in one pass over the rectangle that holds them,
/// and the frames after it copy them, so a frame costs what its new piece costs however much ink lies beneath it.
/// A cell that holds a Pencil mark is then kept only while the device grid stays where it was drawn.
///
/// A missing cell of stored strokes and shapes is built off the main thread: `takeJobs` hands out what it draws,
/// `paintContentCell` paints it anywhere, and `install` keeps the result only if the cache is still in the state
/// the job was taken in and the frame still shows what the cell holds; an edit, undo, restyle, zoom or rotation in
/// between drops it. Cells with text, images, a Pencil mark or what lies between the tiles and the marks are
/// built on the main thread by `buildOne`. Main thread, apart from `paintContentCell`.
class ContentCache {
 public:
  ContentCache() = default;
  /// Jobs still out give up when they start.
  ~ContentCache();
  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;

  /// Everything one frame reads.
  struct Frame {
    const CanvasViewport& viewport;
    TilePipeline& tiles;
    MarkPass& marks;
    const MarkPassInputs& in;
    QRectF visible;
    double pixelRatio = 1;
    /// What lies between the tiles and the marks (selected text; search hits where `HitPass` draws them), and a
    /// key that changes whenever it draws differently.
    std::function<void(QPainter&, const QRectF&)> underlay = {};
    std::uint64_t underlayKey = 0;
  };

  /// Paints the base of `dirty` (strip coordinates; the painter maps the strip onto the viewport at the frame's
  /// ratio): from cells where they hold, live elsewhere. Answers whether every sharp tile that was drawn drew.
  bool draw(QPainter& painter, const QRectF& dirty, const Frame& frame);
  /// Takes up to `room` missing cells still in view that may be painted on another thread, as jobs; the cells it
  /// skips for the main thread are left to `buildOne`.
  std::vector<ContentCellJob> takeJobs(const Frame& frame, std::size_t room);
  /// Keeps a painted job's cell if it is still current for `frame`; true when kept. Either way its cell is no
  /// longer in flight.
  bool install(ContentCellResult result, const Frame& frame);
  /// Builds one cell that a frame missed, that is still in view and that only the main thread may paint; true
  /// when more wait.
  bool buildOne(const Frame& frame);
  /// Drops the cells that a frame missed and that were not handed out.
  void dropPending() {
    pending_.clear();
    mainPending_.clear();
  }
  /// Whether cells wait to be built: handed out, or waiting for either thread.
  bool hasPending() const { return !pending_.empty() || !mainPending_.empty() || !inFlight_.empty(); }
  /// Cells handed out and not yet back.
  std::size_t inFlight() const { return inFlight_.size(); }
  /// Whether cells wait for `takeJobs` or `buildOne`.
  bool hasWork() const { return !pending_.empty() || !mainPending_.empty(); }
  /// The state jobs are taken in; it moves on with every change that makes cells in flight stale, so that a
  /// worker can give up on them.
  const std::shared_ptr<std::atomic<std::uint64_t>>& epoch() const { return epoch_; }

  /// Off: the base is drawn live; the cells stay, and are brought up to date by the next frame that uses them.
  void setEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  void clear();
  std::size_t cellCount() const { return cells_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  /// What the cells may hold for a view of `visible` at `pixelRatio`: two screens of cells, at most 64 MiB.
  static std::uint64_t budgetFor(const QRectF& visible, double pixelRatio);

  /// The base drawn live, without cells.
  static bool drawLive(QPainter& painter, const QRectF& dirty, const Frame& frame);

  /// After `draw`, for `rect` (strip coordinates) inside the rectangle it drew: the stamps of the cells that it was
  /// drawn from there, in row and column order, when cells held all of it. A cell's stamp changes whenever it is
  /// drawn or drawn onto, so equal stamps mean the base there is unchanged. Nothing when it was drawn live.
  std::optional<std::vector<std::uint64_t>> stamps(const QRectF& rect) const;

 private:
  using CellIndex = ContentCellIndex;
  struct Cell {
    QImage image;
    std::vector<viewer::TileKey> tiles;  ///< the cached tiles drawn in it, in drawing order
    bool tilesDrawn = true;
    std::uint64_t stamp = 0;
    std::list<CellIndex>::iterator recency;
    /// Of a cell holding a mark whose pixels follow the device grid, the grid's whole-pixel origin it was drawn at.
    std::optional<std::pair<double, double>> grid;
  };

  /// Brings the cells up to the frame's layout, the painter's pixel grid and the marks: keeps, updates or drops
  /// them. False when the painter's mapping is not a grid the cells can follow.
  bool synchronise(const QPainter& painter, const Frame& frame);
  void appendMark(std::size_t index, const Frame& frame);
  QRectF cellRect(CellIndex index) const;
  std::vector<viewer::TileKey> tilesIn(const QRectF& rect, const Frame& frame) const;
  void build(CellIndex index, const Frame& frame);
  /// Draws live, within `dirty`, the cells of `parts` that are not held; answers whether every sharp tile drew.
  bool drawMissingLive(QPainter& painter, const QRectF& dirty, const Frame& frame,
                       const std::vector<std::pair<CellIndex, Cell*>>& parts) const;
  /// Builds the cells of `parts` that are not held and meet the view, in one pass, and keeps them; `parts` then
  /// points at the cells held afterwards.
  void buildMissing(std::vector<std::pair<CellIndex, Cell*>>& parts, const Frame& frame);
  void keep(CellIndex index, QImage image, std::vector<viewer::TileKey> tiles, bool tilesDrawn, const QRectF& visible);
  void drop(std::map<CellIndex, Cell>::iterator cell);
  /// Whether cells may be built for `frame` in the state the cells were drawn for.
  bool current(const Frame& frame) const;
  /// Moves the state on: jobs in flight are stale.
  void advanceEpoch();
  /// The job for `index`, or nothing when the main thread must build it.
  std::optional<ContentCellJob> jobFor(CellIndex index, const Frame& frame);
  std::shared_ptr<const std::vector<drawing::Mark>> pageMarks(std::size_t page, const Frame& frame);

  bool enabled_ = true;
  // What the cells were drawn for.
  std::uint64_t layoutRevision_ = ~0ull;
  double ratio_ = 0;
  double phaseX_ = 0, phaseY_ = 0;
  std::pair<double, double> grid_;  ///< the whole-pixel origin of the device grid the last `draw` painted on
  std::uint64_t revision_ = ~0ull;
  std::size_t markCount_ = 0;
  std::uint64_t underlayKey_ = 0;
  bool drewCells_ = false;  ///< the last `draw` drew from cells
  std::uint64_t stamp_ = 0;

  std::map<CellIndex, Cell> cells_;
  std::list<CellIndex> recency_;  ///< most recently used first
  std::uint64_t bytes_ = 0;
  std::vector<CellIndex> pending_;      ///< missed cells not yet handed out or sorted
  std::vector<CellIndex> mainPending_;  ///< missed cells for `buildOne`
  std::set<CellIndex> inFlight_;        ///< jobs of the current epoch not yet back
  std::shared_ptr<std::atomic<std::uint64_t>> epoch_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The marks of the pages that jobs draw, copied once for each revision and shared by its jobs.
  std::uint64_t marksRevision_ = ~0ull;
  std::map<std::size_t, std::shared_ptr<const std::vector<drawing::Mark>>> pageMarks_;
};

}  // namespace tolvo_pdf::macos
