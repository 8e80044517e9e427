/*
 * Keeps one optional zoom region, a page and unit bounds on it, and turns presses, pinches and
 * line advances into new regions. Those changes go through `setZoomRegion`, which checks the
 * region, supersedes pending renders and asks for a repaint. A drag runs from `beginZoomTargetAt`
 * through `extendZoomTargetAt` to `end`, and `dragOriginal_` holds the region it is measured from.
 * Drawing and hit testing work in strip coordinates through `zoomRegionViewRect`.
 * `renderZoomRegion` copies what it needs, renders on the worker queue and answers on the main
 * queue.
 */
#include "platform/canvas/gestures/ZoomTarget.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/Error.h"
#include "core/pdf/Document.h"

namespace tolvo_pdf::macos {

namespace {

const QColor kAccent = QColor::fromRgbF(0.0f, 0.48f, 1.0f);

bool inside(const viewer::Box& box, Point p) {
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

// Exact comparison of page and edges: the smallest change in an edge counts as a new region.
bool sameRegion(const editor::ZoomRegion& a, const editor::ZoomRegion& b) {
  return a.page == b.page && a.bounds.left == b.bounds.left && a.bounds.top == b.bounds.top &&
         a.bounds.right == b.bounds.right && a.bounds.bottom == b.bounds.bottom;
}

Point centreOf(const TextBox& b) { return {(b.left + b.right) / 2, (b.top + b.bottom) / 2}; }

// Mapping bounds into this box gives fractions of the page as it is seen, after its rotation,
// independent of zoom and scroll.
const viewer::Box kUnitBox{0, 0, 1, 1};

}  // namespace

// The viewport, canvas and token are kept as references and must outlive this object; the worker
// queue is shared.
ZoomTarget::ZoomTarget(const CanvasViewport& viewport, CanvasServices& canvas, GenerationToken& renderToken,
                       std::shared_ptr<SerialQueue> worker, Host host)
    : viewport_(viewport),
      canvas_(canvas),
      renderToken_(renderToken),
      worker_(std::move(worker)),
      host_(std::move(host)) {}

bool ZoomTarget::claimsPress() const { return region_.has_value() && host_.document && host_.document() != nullptr; }

void ZoomTarget::setZoomRegion(const std::optional<editor::ZoomRegion>& region) {
  if (region) {
    editor::validate(*region);
    // This check keeps the page index usable for the unchecked lookups in `size` and `box`.
    require(region->page >= 0 && region->page < viewport_.pageCount(), "Zoom View page is unavailable");
    // Returning before the token advances lets a running render of the same region finish.
    if (region_ && sameRegion(*region, *region_)) return;
  } else if (!region_) {
    return;
  }
  canvas_.cancelNonTextDrawing();
  region_ = region;
  // A render still under way shows the old region, so it becomes stale here, also when the region
  // is cleared.
  renderToken_.advance();
  canvas_.setNeedsDisplay();
}

viewer::Box ZoomTarget::zoomRegionViewRect() const {
  // The layout may hold fewer pages than the viewport counts, so both are checked before indexing.
  // The drawing methods take the zero rectangle as nothing to draw.
  if (!region_ || region_->page >= viewport_.pageCount() ||
      static_cast<std::size_t>(region_->page) >= viewport_.layout().pages.size()) {
    return {};
  }
  return viewer::textBoxToView(box(region_->page), rotation(region_->page), region_->bounds);
}

// Clears the fields directly, not through `setZoomRegion`, so this neither advances the render
// token nor asks for a repaint.
void ZoomTarget::documentChanged() {
  region_.reset();
  dragOriginal_.reset();
}

// Both pages must be in range, because the sizes are indexed unchecked; callers test the new page
// first.
editor::ZoomRegion ZoomTarget::carriedTo(const editor::ZoomRegion& region, int page) const {
  return editor::transferZoomRegion(region, size(region.page), rotation(region.page), page, size(page), rotation(page));
}

void ZoomTarget::advanceZoomRegion(const editor::ZoomWritingSettings& settings, bool nextLine, bool backwards) {
  if (!region_) return;
  try {
    const editor::ZoomAdvance step =
        editor::advanceZoomRegion(*region_, rotation(region_->page), settings, nextLine, backwards);
    editor::ZoomRegion next = step.region;
    if (step.pageEnd) {
      const int page = region_->page;
      // On the last page a full page leaves the region where it is.
      if (page + 1 >= viewport_.pageCount()) return;
      next = carriedTo(*region_, page + 1);
      // The first line of the new page, as the page is seen.
      const int turn = rotation(page + 1);
      const viewer::Box seen = viewer::textBoxToView(kUnitBox, turn, next.bounds);
      // The centre sits half a region in from the margin on the side where writing starts. With a
      // margin of 0.1 and a seen width of 0.4 it is 0.3 left to right and 0.7 right to left.
      const double x = settings.rightToLeft ? 1 - settings.margin - seen.width / 2 : settings.margin + seen.width / 2;
      // The position was worked out on the page as seen and is turned back into page units here. A
      // seen height of 0.2 puts the centre at 0.15, so the top edge lies 0.05 down.
      const Point centre = viewer::viewToPageUnit(kUnitBox, turn, {x, seen.height / 2 + kZoomLineStartDrop});
      next = editor::moveZoomRegion(next, centre);
    }
    setZoomRegion(next);
    const viewer::Box target = zoomRegionViewRect();
    if (host_.reveal) {
      host_.reveal({target.x - kZoomRevealMargin, target.y - kZoomRevealMargin, target.width + 2 * kZoomRevealMargin,
                    target.height + 2 * kZoomRevealMargin});
    }
  } catch (const std::exception& error) {
    if (host_.renderError) host_.renderError(error.what());
  }
}

void ZoomTarget::beginZoomTargetAt(Point q) {
  if (!claimsPress()) return;
  canvas_.cancelNonTextDrawing();
  try {
    const viewer::Box target = zoomRegionViewRect();
    const Point corner{target.x + target.width, target.y + target.height};
    // The grab distance is larger than the drawn disc's radius (12 against 5) and also reaches
    // outside the rectangle, so it is tested before `inside`.
    resizing_ = std::hypot(q.x - corner.x, q.y - corner.y) <= kZoomResizeReach;
    if (!resizing_ && !inside(target, q)) {
      const int page = viewer::pageAt(viewport_.layout(), q.y);
      // A press beside a page or between pages starts no drag and leaves the region alone.
      if (page < 0 || page >= viewport_.pageCount() || !inside(box(page), q)) return;
      const editor::ZoomRegion carried = carriedTo(*region_, page);
      setZoomRegion(editor::moveZoomRegion(carried, viewer::viewToPageUnit(box(page), rotation(page), q)));
    }
    // Taken after a possible jump, so the drag is measured from the region centred under the
    // press.
    dragOriginal_ = region_;
    dragStart_ = q;
  } catch (const std::exception& error) {
    dragOriginal_.reset();
    if (host_.renderError) host_.renderError(error.what());
  }
}

void ZoomTarget::extendZoomTargetAt(Point q) {
  if (!dragOriginal_) return;
  // Each step starts again from the region at the press, so steps replace one another instead of
  // adding up.
  const editor::ZoomRegion original = *dragOriginal_;
  if (resizing_) {
    const viewer::Box rect = viewer::textBoxToView(box(original.page), rotation(original.page), original.bounds);
    // Only horizontal movement counts. On a rectangle 200 wide, dragging 50 right gives 1.25;
    // dragging 200 or more to the left stops at the minimum factor.
    const double factor = std::max((q.x - dragStart_.x) / rect.width + 1, kMinZoomScaleFactor);
    setZoomRegion(editor::scaleZoomRegion(original, factor));
    return;
  }
  // Both points are converted with the original page's box, so the drag moves the region on that
  // page even when the pointer is over another one.
  const Point from = viewer::viewToPageUnit(box(original.page), rotation(original.page), dragStart_);
  const Point to = viewer::viewToPageUnit(box(original.page), rotation(original.page), q);
  const Point centre = centreOf(original.bounds);
  setZoomRegion(editor::moveZoomRegion(original, {centre.x + to.x - from.x, centre.y + to.y - from.y}));
}

void ZoomTarget::end(Point point, bool) {
  if (!dragOriginal_) return;
  // The release point counts as a last step before the drag is closed.
  extendZoomTargetAt(point);
  dragOriginal_.reset();
}

void ZoomTarget::pinch(double magnification, bool began, bool cancelled) {
  if (!region_) return;
  // Runs before the magnification is tested, so a first step of zero still cancels pointer
  // interaction.
  if (began) canvas_.cancelPointerInteraction();
  if (cancelled || !std::isfinite(magnification) || magnification == 0) return;
  // Spreading the fingers shrinks the region, which enlarges what it shows: 0.25 gives a factor of
  // 0.8, and -0.5 gives 2. The floor keeps -1 or less from dividing by zero or turning negative.
  setZoomRegion(editor::scaleZoomRegion(*region_, 1 / std::max(1 + magnification, kMinZoomScaleFactor)));
}

void ZoomTarget::drawRegionOnto(QPainter& painter, const QRectF& target,
                                const std::function<void(QPainter&, const QRectF&)>& draw) const {
  const viewer::Box t = zoomRegionViewRect();
  if (t.width <= 0 || t.height <= 0 || target.isEmpty() || viewport_.layout().pages.empty()) return;
  painter.save();
  painter.setClipRect(target, Qt::IntersectClip);
  // Points pass through these transforms in reverse order: shifted to the region's corner, scaled,
  // then moved to the target. A 300 by 100 region at (100, 200) drawn onto 600 by 200 at the
  // origin takes (250, 250) to (300, 100). The axes scale separately, so a different aspect
  // stretches the drawing.
  painter.translate(target.topLeft());
  painter.scale(target.width() / t.width, target.height() / t.height);
  painter.translate(-t.x, -t.y);
  draw(painter, QRectF(t.x, t.y, t.width, t.height));
  painter.restore();
}

void ZoomTarget::drawZoomTarget(QPainter& painter, const QRectF& dirty) const {
  const viewer::Box t = zoomRegionViewRect();
  if (t.width <= 0 || t.height <= 0) return;
  const QRectF target(t.x, t.y, t.width, t.height);
  const double m = kZoomTargetRedrawMargin;
  // The disc and the outline reach beyond the rectangle, so a dirty area just outside it must
  // still trigger drawing.
  if (!target.adjusted(-m, -m, m, m).intersects(dirty)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  QColor fill = kAccent;
  fill.setAlphaF(static_cast<float>(kZoomTargetFillAlpha));
  painter.fillRect(target, fill);
  painter.setPen(QPen(kAccent, kZoomTargetOutline));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(target);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kAccent);
  painter.drawEllipse(target.bottomRight(), kZoomResizeDisc / 2, kZoomResizeDisc / 2);
  painter.restore();
}

// Without a usable target the completion runs at once, inside this call, and earlier renders are
// not superseded.
void ZoomTarget::renderZoomRegion(double pixelWidth, double pixelHeight, RenderCompletion completion) {
  if (!completion) return;
  std::shared_ptr<const Document> document = host_.document ? host_.document() : nullptr;
  if (!document || !region_ || !(std::isfinite(pixelWidth) && pixelWidth > 0) ||
      !(std::isfinite(pixelHeight) && pixelHeight > 0)) {
    completion(nullptr, std::string("Zoom View has no target"), {});
    return;
  }
  // Region, size and rotation are copied on the main thread, so the worker never touches this
  // object.
  const editor::ZoomRegion region = *region_;
  const PageSize pageSize = size(region.page);
  const int turn = rotation(region.page);
  const std::uint64_t generation = renderToken_.advance();
  std::function<bool()> stale = renderToken_.cancellation(generation);
  worker_->async([document = std::move(document), region, pageSize, turn, pixelWidth, pixelHeight, stale,
                  completion = std::move(completion)]() mutable {
    // Skips the rendering when a newer request arrived while this job was queued.
    if (stale()) return;
    std::shared_ptr<const Image> image;
    std::optional<std::string> error;
    viewer::Box covered;
    try {
      const viewer::Box r = viewer::textBoxToView(kUnitBox, turn, region.bounds);
      const bool turned = turn % 2 == 1;
      // Width and height of the page as seen: an odd number of quarter turns swaps them.
      const double W = turned ? pageSize.height : pageSize.width;
      const double H = turned ? pageSize.width : pageSize.height;
      // Pixels per point, the smallest of three limits. Half the width and a quarter of the height
      // of a 600 by 800 page, asked at 900 by 400 pixels, allow 3 and 2, so 2 is used. The last
      // limit bounds the raster of the whole page, not just the tile.
      const double scale =
          std::min({std::min(pixelWidth, kMaxZoomRenderSide) / (r.width * W),
                    std::min(pixelHeight, kMaxZoomRenderSide) / (r.height * H), kMaxZoomRasterSide / std::max(W, H)});
      const double rw = std::ceil(W * scale), rh = std::ceil(H * scale);
      // The tile is rounded outwards to whole pixels so that it covers the region, and its far
      // edges stop at the page raster.
      const double x0 = std::floor(r.x * rw), y0 = std::floor(r.y * rh);
      const double x1 = std::min(std::ceil((r.x + r.width) * rw), rw);
      const double y1 = std::min(std::ceil((r.y + r.height) * rh), rh);
      const Tile tile{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
      image = std::make_shared<const Image>(document->render(region.page, scale, tile, turn));
      // Rounding can make the image slightly larger than the region. With a raster 1000 wide, a
      // region at 0.1005 of width 0.25 gets pixels 100 to 351, so it covers from -0.002 over a
      // width of 1.004.
      covered = {(x0 / rw - r.x) / r.width, (y0 / rh - r.y) / r.height, ((x1 - x0) / rw) / r.width,
                 ((y1 - y0) / rh) / r.height};
    } catch (const std::exception& failure) {
      image.reset();
      error = failure.what();
      covered = {};
    }
    // The document goes with the worker's job; only the result travels to the main queue.
    dispatchMain(
        [stale, completion = std::move(completion), image = std::move(image), error = std::move(error), covered]() {
          // Checked again on the main thread, since the request may have been superseded while
          // rendering.
          if (!stale()) completion(image, error, covered);
        });
  });
}

}  // namespace tolvo_pdf::macos
