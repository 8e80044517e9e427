#include "platform/canvas/paint/ContentCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/MappedMemory.h"
#include "platform/canvas/paint/PagePass.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::size_t kContentCellBytes = std::size_t{kContentCellPixels} * kContentCellPixels * 4;

/// An empty cell. Its pixels are mapped on pages of their own, as rendered tiles are: cells are made and dropped
/// all through a scroll, and in the heap each dropped one would stay resident for whatever came next.
QImage contentCellImage() {
  void* pixels = mapPages(kContentCellBytes);
  return QImage(
      static_cast<uchar*>(pixels), kContentCellPixels, kContentCellPixels, kContentCellPixels * 4,
      QImage::Format_ARGB32_Premultiplied, [](void* mapped) { unmapPages(mapped, kContentCellBytes); }, pixels);
}

/// Grid phases closer than this (device pixels) are one grid: scroll arithmetic leaves noise far below it.
constexpr double kPhaseTolerance = 1e-6;
constexpr double kCullMargin = 3;

bool meets(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

QRectF toRect(const viewer::Box& b) { return {b.x, b.y, b.width, b.height}; }

viewer::Box toBox(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

/// Whether the store's last change, with `count` marks before it, appended exactly one mark at the end.
bool appendedOne(const drawing::Store& store, std::size_t count) {
  if (store.marks().size() != count + 1 || store.undoCount() == 0 || store.redoCount() != 0) return false;
  const drawing::Store::Command& command = store.commands()[store.undoCount() - 1];
  return command.changes.size() == 1 && command.order.empty() && command.changes[0].index == count &&
         !command.changes[0].before && command.changes[0].after;
}

}  // namespace

bool ContentCache::drawLive(QPainter& painter, const QRectF& dirty, const Frame& frame) {
  const bool tilesDrawn = drawPages(painter, dirty, frame.visible, frame.viewport, frame.tiles);
  if (frame.underlay) frame.underlay(painter, dirty);
  frame.marks.drawBase(painter, dirty, frame.in);
  return tilesDrawn;
}

void ContentCache::setEnabled(bool enabled) { enabled_ = enabled; }

std::uint64_t ContentCache::budgetFor(const QRectF& visible, double pixelRatio) {
  // A screen meets one cell more across and down than it covers, wherever the grid starts.
  const auto across = [&](double side) {
    return static_cast<std::uint64_t>(std::ceil(std::max(side, 0.0) * pixelRatio / kContentCellPixels)) + 1;
  };
  const std::uint64_t cellBytes = std::uint64_t{kContentCellPixels} * kContentCellPixels * 4;
  const std::uint64_t screen = across(visible.width()) * across(visible.height()) * cellBytes;
  return std::min(kContentCacheBudget, kContentCacheScreens * screen);
}

ContentCache::~ContentCache() { epoch_->fetch_add(1); }

void ContentCache::clear() {
  cells_.clear();
  recency_.clear();
  bytes_ = 0;
  dropPending();
  advanceEpoch();
}

void ContentCache::advanceEpoch() {
  epoch_->fetch_add(1);
  inFlight_.clear();
  pageMarks_.clear();
}

void ContentCache::drop(std::map<CellIndex, Cell>::iterator cell) {
  bytes_ -= static_cast<std::uint64_t>(cell->second.image.sizeInBytes());
  recency_.erase(cell->second.recency);
  cells_.erase(cell);
}

QRectF ContentCache::cellRect(CellIndex index) const {
  const double left = (static_cast<double>(index.second) * kContentCellPixels + phaseX_) / ratio_;
  const double top = (static_cast<double>(index.first) * kContentCellPixels + phaseY_) / ratio_;
  const double side = kContentCellPixels / ratio_;
  return {left, top, side, side};
}

std::vector<viewer::TileKey> ContentCache::tilesIn(const QRectF& rect, const Frame& frame) const {
  std::vector<viewer::TileKey> keys;
  for (const auto* list : {&frame.tiles.previews(), &frame.tiles.visibleTiles()}) {
    for (const viewer::Request& request : *list) {
      if (meets(toRect(request.rect), rect) && frame.tiles.cache().contains(request.key)) keys.push_back(request.key);
    }
  }
  return keys;
}

bool ContentCache::synchronise(const QPainter& painter, const Frame& frame) {
  // The cells follow the painter's grid: strip point s lands on device pixel s × ratio − g.
  const QTransform t = painter.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m11() != frame.pixelRatio || t.m22() != frame.pixelRatio) return false;
  const double gx = -t.dx(), gy = -t.dy();
  const double phaseX = gx - std::floor(gx), phaseY = gy - std::floor(gy);
  grid_ = {std::floor(gx), std::floor(gy)};
  if (layoutRevision_ != frame.viewport.layoutRevision() || ratio_ != frame.pixelRatio ||
      !(std::abs(phaseX - phaseX_) <= kPhaseTolerance) || !(std::abs(phaseY - phaseY_) <= kPhaseTolerance)) {
    clear();
    layoutRevision_ = frame.viewport.layoutRevision();
    ratio_ = frame.pixelRatio;
    phaseX_ = phaseX;
    phaseY_ = phaseY;
  }
  if (frame.underlayKey != underlayKey_) {
    clear();
    underlayKey_ = frame.underlayKey;
  }
  const DrawingState& drawing = frame.in.drawing;
  if (drawing.revision() != revision_) {
    const std::size_t count = drawing.store().marks().size();
    if (revision_ != ~0ull && drawing.revision() == revision_ + 1 && appendedOne(drawing.store(), markCount_)) {
      appendMark(markCount_, frame);
      // Cells in flight lack the new mark: they are taken again for this revision.
      pending_.insert(pending_.begin(), inFlight_.begin(), inFlight_.end());
      advanceEpoch();
    } else {
      clear();
    }
    revision_ = drawing.revision();
    markCount_ = count;
  }
  return true;
}

void ContentCache::appendMark(std::size_t index, const Frame& frame) {
  const drawing::Mark& mark = frame.in.drawing.store().marks()[index];
  if (mark.tool == drawing::Tool::tape) return;  // Tape is never part of the base
  const QRectF reach = frame.marks.paintRectOf(frame.in, index);
  const bool gridBound = mark.tool == drawing::Tool::pencil;
  const viewer::Layout& layout = frame.viewport.layout();
  for (auto cell = cells_.begin(); cell != cells_.end();) {
    const QRectF rect = cellRect(cell->first);
    if (!meets(rect, reach)) {
      ++cell;
      continue;
    }
    // The new mark is the last the base draws only where no later page's marks are drawn after it.
    bool later = false;
    for (std::size_t page = static_cast<std::size_t>(mark.page) + 1; page < layout.pages.size(); ++page) {
      const QRectF box = toRect(layout.pages[page]).adjusted(-kCullMargin, -kCullMargin, kCullMargin, kCullMargin);
      if (box.top() > rect.bottom()) break;
      if (meets(box, rect)) {
        later = true;
        break;
      }
    }
    if (later || gridBound) {
      auto stale = cell++;
      drop(stale);
      continue;
    }
    QPainter painter(&cell->second.image);
    painter.translate(-rect.left(), -rect.top());
    painter.setClipRect(rect);
    frame.marks.drawAppended(painter, rect, frame.in, index);
    cell->second.stamp = ++stamp_;
    ++cell;
  }
}

void ContentCache::build(CellIndex index, const Frame& frame) {
  const QRectF rect = cellRect(index);
  QImage image = contentCellImage();
  image.setDevicePixelRatio(ratio_);
  std::vector<viewer::TileKey> tiles = tilesIn(rect, frame);
  bool tilesDrawn = true;
  {
    QPainter painter(&image);
    painter.translate(-rect.left(), -rect.top());
    painter.setClipRect(rect);
    tilesDrawn = drawLive(painter, rect, frame);
  }
  keep(index, std::move(image), std::move(tiles), tilesDrawn, frame.visible);
}

void ContentCache::keep(CellIndex index, QImage image, std::vector<viewer::TileKey> tiles, bool tilesDrawn,
                        const QRectF& visible) {
  if (auto old = cells_.find(index); old != cells_.end()) drop(old);
  Cell cell;
  cell.image = std::move(image);
  cell.tiles = std::move(tiles);
  cell.tilesDrawn = tilesDrawn;
  cell.stamp = ++stamp_;
  bytes_ += static_cast<std::uint64_t>(cell.image.sizeInBytes());
  recency_.push_front(index);
  cell.recency = recency_.begin();
  cells_.emplace(index, std::move(cell));
  const std::uint64_t budget = budgetFor(visible, ratio_);
  while (bytes_ > budget && !recency_.empty()) drop(cells_.find(recency_.back()));
}

bool ContentCache::current(const Frame& frame) const {
  // Cells are built only on the grid and for the marks of the last frame; anything newer waits for a frame.
  const Point origin = frame.viewport.origin();
  const double gx = origin.x * ratio_, gy = origin.y * ratio_;
  return enabled_ && frame.marks.plain(frame.in) && ratio_ > 0 && frame.pixelRatio == ratio_ &&
         frame.in.drawing.revision() == revision_ && frame.underlayKey == underlayKey_ &&
         frame.viewport.layoutRevision() == layoutRevision_ &&
         std::abs(gx - std::floor(gx) - phaseX_) <= kPhaseTolerance &&
         std::abs(gy - std::floor(gy) - phaseY_) <= kPhaseTolerance;
}

std::shared_ptr<const std::vector<drawing::Mark>> ContentCache::pageMarks(std::size_t page, const Frame& frame) {
  if (marksRevision_ != revision_) {
    pageMarks_.clear();
    marksRevision_ = revision_;
  }
  auto& kept = pageMarks_[page];
  if (!kept) {
    // One copy of the page's marks for every job of this revision; the store itself is not shared.
    const std::vector<drawing::Mark>& marks = frame.in.drawing.store().marks();
    auto copy = std::make_shared<std::vector<drawing::Mark>>();
    const std::vector<std::uint32_t>& indices = frame.marks.marksOfPage(frame.in, page);
    copy->reserve(indices.size());
    for (const std::uint32_t index : indices) copy->push_back(marks[index]);
    kept = std::move(copy);
  }
  return kept;
}

std::optional<ContentCellJob> ContentCache::jobFor(CellIndex index, const Frame& frame) {
  // What lies between the tiles and the marks, and page text, are drawn only on the main thread.
  if (frame.underlayKey != 0 || frame.in.underlay) return std::nullopt;
  const QRectF rect = cellRect(index);
  std::vector<MarkPass::BaseMark> base;
  if (!frame.marks.baseMarks(frame.in, rect, base)) return std::nullopt;
  ContentCellJob job;
  job.index = index;
  job.epoch = epoch_->load();
  job.revision = revision_;
  job.rect = rect;
  job.ratio = ratio_;
  job.zoom = frame.viewport.zoom();
  job.tiles = tilesIn(rect, frame);
  job.scene = pageScene(rect, frame.viewport, frame.tiles);
  job.strokes.reserve(base.size());
  // The marks come page by page.
  std::uint32_t lastPage = 0;
  for (const MarkPass::BaseMark& mark : base) {
    if (job.pages.empty() || mark.page != lastPage) {
      lastPage = mark.page;
      job.pages.push_back({frame.viewport.layout().pages[mark.page], frame.viewport.sizes()[mark.page],
                           frame.viewport.rotationForPage(static_cast<std::int64_t>(mark.page)),
                           pageMarks(mark.page, frame)});
    }
    job.strokes.push_back({static_cast<std::uint32_t>(job.pages.size() - 1), mark.position});
  }
  return job;
}

std::vector<ContentCellJob> ContentCache::takeJobs(const Frame& frame, std::size_t room) {
  std::vector<ContentCellJob> jobs;
  if (pending_.empty() || inFlight_.size() >= room) return jobs;
  if (!current(frame)) {
    dropPending();
    return jobs;
  }
  std::vector<CellIndex> left;
  for (const CellIndex& index : pending_) {
    const QRectF rect = cellRect(index);
    if (cells_.contains(index) || inFlight_.contains(index) || !meets(rect, frame.visible) ||
        frame.marks.holdsGridBoundMark(frame.in, rect) || frame.tiles.awaits(toBox(rect))) {
      continue;
    }
    if (inFlight_.size() >= room) {
      left.push_back(index);
      continue;
    }
    if (std::optional<ContentCellJob> job = jobFor(index, frame)) {
      inFlight_.insert(index);
      jobs.push_back(std::move(*job));
    } else if (std::find(mainPending_.begin(), mainPending_.end(), index) == mainPending_.end()) {
      mainPending_.push_back(index);
    }
  }
  pending_ = std::move(left);
  return jobs;
}

bool ContentCache::install(ContentCellResult result, const Frame& frame) {
  if (result.epoch != epoch_->load()) return false;
  inFlight_.erase(result.index);
  const bool kept = !result.image.isNull() && result.revision == revision_ && current(frame) &&
                    !cells_.contains(result.index) && meets(cellRect(result.index), frame.visible) &&
                    result.tiles == tilesIn(cellRect(result.index), frame);
  if (kept) {
    if (frame.marks.reportIssue) {
      for (const std::string& issue : result.issues) frame.marks.reportIssue(issue);
    }
    keep(result.index, std::move(result.image), std::move(result.tiles), result.tilesDrawn, frame.visible);
  }
  if (inFlight_.empty() && pending_.empty()) pageMarks_.clear();
  return kept;
}

ContentCellResult paintContentCell(const ContentCellJob& job, const std::atomic<std::uint64_t>& epoch) {
  ContentCellResult result{job.index, job.epoch, job.revision, {}, job.tiles, true, {}};
  if (epoch.load() != job.epoch) return result;
  QImage image = contentCellImage();
  image.setDevicePixelRatio(job.ratio);
  {
    // The painter of `ContentCache::build`, and the calls of `drawLive` for a plain base without an underlay.
    QPainter painter(&image);
    painter.translate(-job.rect.left(), -job.rect.top());
    painter.setClipRect(job.rect);
    result.tilesDrawn = paintPageScene(painter, job.rect, job.scene);
    std::size_t drawn = 0;
    for (const ContentCellJob::Stroke& stroke : job.strokes) {
      // A dense cell is given up part way once it is stale.
      if (++drawn % 64 == 0 && epoch.load() != job.epoch) return result;
      const ContentCellJob::Page& page = job.pages[stroke.page];
      const drawing::Mark& mark = (*page.marks)[stroke.position];
      if (const char* issue = drawPassMark(painter, mark, page.box, page.size, page.rotation, job.zoom, job.rect)) {
        result.issues.emplace_back(issue);
      }
    }
  }
  result.image = std::move(image);
  return result;
}
bool ContentCache::draw(QPainter& painter, const QRectF& dirty, const Frame& frame) {
  drewCells_ = false;
  if (!enabled_ || frame.viewport.layout().pages.empty() || !frame.marks.plain(frame.in) ||
      !synchronise(painter, frame)) {
    return drawLive(painter, dirty, frame);
  }
  drewCells_ = true;
  const double side = kContentCellPixels;
  const auto first = [&](double edge, double phase) {
    return static_cast<std::int64_t>(std::floor((edge * ratio_ - phase) / side));
  };
  const std::int64_t top = first(dirty.top(), phaseY_),
                     bottom = first(std::nextafter(dirty.bottom(), dirty.top()), phaseY_);
  const std::int64_t left = first(dirty.left(), phaseX_),
                     right = first(std::nextafter(dirty.right(), dirty.left()), phaseX_);

  // Which cells hold: the rest is drawn live, all at once when none holds.
  std::vector<std::pair<CellIndex, Cell*>> parts;
  for (std::int64_t row = top; row <= bottom; ++row) {
    for (std::int64_t column = left; column <= right; ++column) {
      const CellIndex index{row, column};
      Cell* held = nullptr;
      if (auto found = cells_.find(index); found != cells_.end()) {
        if (found->second.tiles == tilesIn(cellRect(index), frame) &&
            (!found->second.grid || *found->second.grid == grid_)) {
          held = &found->second;
        } else {
          drop(found);
        }
      }
      parts.emplace_back(index, held);
    }
  }
  // The frames of a stroke in progress come one a sample over the same cells, and nothing under the stroke changes
  // until it ends: what they miss is built now, once.
  if (frame.in.liveInk == LiveInkTarget::viewport && frame.in.drawing.store().activeMark()) buildMissing(parts, frame);
  const bool anyHeld = std::any_of(parts.begin(), parts.end(), [](const auto& part) { return part.second != nullptr; });
  bool tilesDrawn = anyHeld ? drawMissingLive(painter, dirty, frame, parts) : drawLive(painter, dirty, frame);
  for (const auto& [index, held] : parts) {
    const QRectF rect = cellRect(index);
    if (held) {
      // The tiles under a cell are still shown: keep them recent in the tile cache.
      for (const viewer::TileKey& key : held->tiles) frame.tiles.image(key);
      recency_.splice(recency_.begin(), recency_, held->recency);
      painter.save();
      painter.setClipRect(rect & dirty, Qt::IntersectClip);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawImage(rect.topLeft(), held->image);
      painter.restore();
      tilesDrawn = held->tilesDrawn && tilesDrawn;
      continue;
    }
    if (meets(rect, frame.visible) && !inFlight_.contains(index) &&
        std::find(pending_.begin(), pending_.end(), index) == pending_.end() &&
        !frame.marks.holdsGridBoundMark(frame.in, rect) && !frame.tiles.awaits(toBox(rect))) {
      pending_.push_back(index);
    }
  }
  return tilesDrawn;
}

bool ContentCache::drawMissingLive(QPainter& painter, const QRectF& dirty, const Frame& frame,
                                   const std::vector<std::pair<CellIndex, Cell*>>& parts) const {
  // A mark is filled whole wherever it is drawn, however little of it a clip lets through: the missing cells are
  // drawn live in one pass over the rectangle that holds them all, never once a cell, and the cells held inside it
  // are copied over it afterwards, as each cell's pixels are its own.
  std::optional<QRectF> area;
  for (const auto& [index, held] : parts) {
    if (held == nullptr) area = area ? area->united(cellRect(index)) : cellRect(index);
  }
  if (!area) return true;
  const QRectF drawn = *area & dirty;
  painter.save();
  painter.setClipRect(drawn, Qt::IntersectClip);
  const bool tilesDrawn = drawLive(painter, drawn, frame);
  painter.restore();
  return tilesDrawn;
}

void ContentCache::buildMissing(std::vector<std::pair<CellIndex, Cell*>>& parts, const Frame& frame) {
  std::optional<CellIndex> first, last;
  for (const auto& [index, held] : parts) {
    if (held || !meets(cellRect(index), frame.visible)) continue;
    first = first ? CellIndex{std::min(first->first, index.first), std::min(first->second, index.second)} : index;
    last = last ? CellIndex{std::max(last->first, index.first), std::max(last->second, index.second)} : index;
  }
  if (!first) return;
  // One pass over the rectangle of cells that holds them all, as a frame draws what it misses, cut into cells.
  const QRectF area = cellRect(*first).united(cellRect(*last));
  QImage pixels(static_cast<int>(last->second - first->second + 1) * kContentCellPixels,
                static_cast<int>(last->first - first->first + 1) * kContentCellPixels,
                QImage::Format_ARGB32_Premultiplied);
  if (pixels.isNull()) return;  // drawn live instead
  pixels.fill(Qt::transparent);
  pixels.setDevicePixelRatio(ratio_);
  bool tilesDrawn = true;
  {
    QPainter painter(&pixels);
    painter.translate(-area.left(), -area.top());
    painter.setClipRect(area);
    tilesDrawn = drawLive(painter, area, frame);
  }
  constexpr std::size_t kRowBytes = std::size_t{kContentCellPixels} * 4;
  for (const auto& [index, held] : parts) {
    const QRectF rect = cellRect(index);
    if (held || !meets(rect, frame.visible)) continue;
    QImage image = contentCellImage();
    const int x = static_cast<int>(index.second - first->second) * kContentCellPixels;
    const int y = static_cast<int>(index.first - first->first) * kContentCellPixels;
    for (int row = 0; row < kContentCellPixels; ++row) {
      std::memcpy(image.scanLine(row), pixels.constScanLine(y + row) + static_cast<std::size_t>(x) * 4, kRowBytes);
    }
    image.setDevicePixelRatio(ratio_);
    keep(index, std::move(image), tilesIn(rect, frame), tilesDrawn, frame.visible);
    if (auto kept = cells_.find(index); kept != cells_.end() && frame.marks.holdsGridBoundMark(frame.in, rect)) {
      kept->second.grid = grid_;
    }
  }
  // Keeping may have let older cells go.
  for (auto& [index, held] : parts) {
    const auto found = cells_.find(index);
    held = found == cells_.end() ? nullptr : &found->second;
  }
}

std::optional<std::vector<std::uint64_t>> ContentCache::stamps(const QRectF& rect) const {
  if (!drewCells_ || rect.isEmpty()) return std::nullopt;
  const auto first = [&](double edge, double phase) {
    return static_cast<std::int64_t>(std::floor((edge * ratio_ - phase) / kContentCellPixels));
  };
  std::vector<std::uint64_t> stamps;
  for (std::int64_t row = first(rect.top(), phaseY_); row <= first(std::nextafter(rect.bottom(), rect.top()), phaseY_);
       ++row) {
    for (std::int64_t column = first(rect.left(), phaseX_);
         column <= first(std::nextafter(rect.right(), rect.left()), phaseX_); ++column) {
      const auto found = cells_.find({row, column});
      if (found == cells_.end()) return std::nullopt;
      stamps.push_back(found->second.stamp);
    }
  }
  return stamps;
}

bool ContentCache::buildOne(const Frame& frame) {
  while (!mainPending_.empty()) {
    const CellIndex index = mainPending_.front();
    mainPending_.erase(mainPending_.begin());
    if (!current(frame)) {
      dropPending();
      return false;
    }
    const QRectF rect = cellRect(index);
    if (cells_.contains(index) || inFlight_.contains(index) || !meets(rect, frame.visible) ||
        frame.marks.holdsGridBoundMark(frame.in, rect) || frame.tiles.awaits(toBox(rect))) {
      continue;
    }
    build(index, frame);
    return !mainPending_.empty();
  }
  return false;
}

}  // namespace tolvo_pdf::macos
