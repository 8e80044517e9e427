#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/drawing/viewer/Tiles.h"
#include "platform/canvas/paint/MarkPass.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/canvas/viewport/CanvasViewport.h"

namespace tolvo_pdf::macos {

/// Cells of the content cache, in device pixels a side.
constexpr int kContentCellPixels = 256;
/// What the cells may hold in all: a few screens at a pixel ratio of 2.
constexpr std::uint64_t kContentCacheBudget = 67108864;  // 64 MiB
/// Screens of cells kept: the one in view and about one on either side, for scrolling back and forth.
constexpr std::uint64_t kContentCacheScreens = 3;

/// The base of the drawing pass (background, page sheets, previews, tiles and the stored marks below Tape) kept
/// as pixels, so that a frame over a full page copies what did not change instead of drawing thousands of marks
/// again. Everything that moves (strokes in progress, Tape, chrome) is drawn over it each frame.
///
/// The strip is cut into square cells on the device-pixel grid of the viewport. A cell is exactly what the base
/// would paint there, and is kept while the layout, the pixel grid's phase, the marks below Tape and the tiles
/// drawn in it stay the same. A mark appended to the list is drawn onto the cells it meets (it lies above every
/// other stored mark below Tape); any other change of the marks drops every cell. While a gesture shows previews
/// the base is drawn live, and so are cells where a Pencil mark lies (its grain follows the device grid, so its
/// pixels cannot be moved). A cell missing in a frame is drawn live there, and built later, between frames, when
/// the canvas asks. Main thread.
class ContentCache {
 public:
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
  /// Builds one cell that a frame missed and that is still in view; true when more wait.
  bool buildOne(const Frame& frame);
  /// Drops the cells that a frame missed.
  void dropPending() { pending_.clear(); }
  bool hasPending() const { return !pending_.empty(); }

  /// Off: the base is drawn live; the cells stay, and are brought up to date by the next frame that uses them.
  void setEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  void clear();
  std::size_t cellCount() const { return cells_.size(); }
  std::uint64_t bytes() const { return bytes_; }
  /// What the cells may hold for a view of `visible` at `pixelRatio`: three screens of cells, at most 64 MiB.
  static std::uint64_t budgetFor(const QRectF& visible, double pixelRatio);

  /// The base drawn live, without cells.
  static bool drawLive(QPainter& painter, const QRectF& dirty, const Frame& frame);

  /// After `draw`, for `rect` (strip coordinates) inside the rectangle it drew: the stamps of the cells that it was
  /// drawn from there, in row and column order, when cells held all of it. A cell's stamp changes whenever it is
  /// drawn or drawn onto, so equal stamps mean the base there is unchanged. Nothing when it was drawn live.
  std::optional<std::vector<std::uint64_t>> stamps(const QRectF& rect) const;

 private:
  using CellIndex = std::pair<std::int64_t, std::int64_t>;  ///< row, column
  struct Cell {
    QImage image;
    std::vector<viewer::TileKey> tiles;  ///< the cached tiles drawn in it, in drawing order
    bool tilesDrawn = true;
    std::uint64_t stamp = 0;
    std::list<CellIndex>::iterator recency;
  };

  /// Brings the cells up to the frame's layout, the painter's pixel grid and the marks: keeps, updates or drops
  /// them. False when the painter's mapping is not a grid the cells can follow.
  bool synchronise(const QPainter& painter, const Frame& frame);
  void appendMark(std::size_t index, const Frame& frame);
  QRectF cellRect(CellIndex index) const;
  std::vector<viewer::TileKey> tilesIn(const QRectF& rect, const Frame& frame) const;
  void build(CellIndex index, const Frame& frame);
  void drop(std::map<CellIndex, Cell>::iterator cell);

  bool enabled_ = true;
  // What the cells were drawn for.
  std::uint64_t layoutRevision_ = ~0ull;
  double ratio_ = 0;
  double phaseX_ = 0, phaseY_ = 0;
  std::uint64_t revision_ = ~0ull;
  std::size_t markCount_ = 0;
  std::uint64_t underlayKey_ = 0;
  bool drewCells_ = false;  ///< the last `draw` drew from cells
  std::uint64_t stamp_ = 0;

  std::map<CellIndex, Cell> cells_;
  std::list<CellIndex> recency_;  ///< most recently used first
  std::uint64_t bytes_ = 0;
  std::vector<CellIndex> pending_;
};

}  // namespace tolvo_pdf::macos
