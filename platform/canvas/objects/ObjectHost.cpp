/*
 * Chooses where an object inserted without a position lands on the page, and applies the shared
 * steps by which object commands change the drawing, select its marks or report an error. A target
 * is found by cutting the page boxes with the part of the view free of overlays, then turning the
 * middle of what remains into page units. Changes go to the store first; only after it accepts
 * them do the revision, the error state and, for insertions, the selection and canvas follow.
 */
#include "platform/canvas/objects/ObjectHost.h"

#include <algorithm>
#include <cmath>

#include "core/drawing/Selection.h"

namespace tolvo_pdf::macos {
namespace {

// NaN is caught first because `std::clamp` would hand it back unchanged.
double clampUnit(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }

viewer::Box intersect(const viewer::Box& a, const viewer::Box& b) {
  const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  // Written as a negation so that a NaN edge also gives the empty box; boxes that merely touch
  // count as disjoint.
  if (!(right > left && bottom > top)) return {0, 0, 0, 0};
  return {left, top, right - left, bottom - top};
}

double area(const viewer::Box& box) { return box.width * box.height; }

bool holds(const viewer::Box& outer, const viewer::Box& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

/// What the person sees of the canvas: the visible rectangle less what the host's overlays cover at its top and
/// bottom (all of it when they would cover everything).
viewer::Box seenRectangle(const CanvasViewport& viewport) {
  viewer::Box seen = viewport.visible();
  const double covered = viewport.topInset() + viewport.bottomInset();
  // Insets of 50 and 30 on a height of 600 leave 520, starting 50 lower. At equality nothing is
  // trimmed, so the height never drops to zero here.
  if (covered < seen.height) {
    seen.y += viewport.topInset();
    seen.height -= covered;
  }
  return seen;
}

}  // namespace

Point insertionCenter(const CanvasViewport& viewport, std::int64_t page) {
  const auto& pages = viewport.layout().pages;
  if (page < 0 || page >= static_cast<std::int64_t>(pages.size())) return {0.5, 0.5};
  const viewer::Box& box = pages[static_cast<std::size_t>(page)];
  const viewer::Box seen = intersect(seenRectangle(viewport), box);
  if (area(seen) <= 0) return {0.5, 0.5};
  const Point unit = viewer::viewToPageUnit(box, viewport.rotationForPage(page),
                                            {seen.x + seen.width * 0.5, seen.y + seen.height * 0.5});
  return {clampUnit(unit.x), clampUnit(unit.y)};
}

std::optional<PageTarget> insertionTarget(const CanvasViewport& viewport, std::int64_t currentPage) {
  const auto& pages = viewport.layout().pages;
  if (currentPage < 0 || currentPage >= static_cast<std::int64_t>(pages.size())) return std::nullopt;
  const viewer::Box seen = seenRectangle(viewport);
  std::int64_t page = currentPage;
  // The current page is read off a line near the top of the view, so it may be a strip above the page that fills
  // the view, and a note placed in the strip would be cut off.
  if (!holds(seen, pages[static_cast<std::size_t>(currentPage)])) {
    // Starting from the current page's own area and replacing it only on a strictly larger one
    // keeps the current page on a tie, and also when no page shows at all.
    double most = area(intersect(seen, pages[static_cast<std::size_t>(currentPage)]));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const double shown = area(intersect(seen, pages[i]));
      if (shown > most) {
        most = shown;
        page = static_cast<std::int64_t>(i);
      }
    }
  }
  return PageTarget{static_cast<std::int32_t>(page), insertionCenter(viewport, page)};
}

void insertAndSelect(const ObjectContext& context, const std::vector<drawing::Mark>& marks) {
  std::vector<drawing::MarkId> ids;
  ids.reserve(marks.size());
  for (const drawing::Mark& mark : marks) ids.push_back(mark.id);
  drawing::Selection selection;
  // Built in a local before the store is touched: if this or the insert throws, the shared
  // selection is still the old one.
  selection.set(marks, ids);
  context.drawing.store().insert(marks, context.viewport.sizes().size());
  context.selection.selection = std::move(selection);
  context.selection.dropFrame();
  // `ContentCache` can paint a single appended mark into its cells only when the revision moved by
  // exactly one; a bigger step makes it clear them.
  context.drawing.advanceRevision();
  context.drawing.setError(std::nullopt);
  context.host.activateSelectTool();
  context.canvas.setNeedsDisplay();
  context.canvas.publishDrawing();
}

TextBox placedBox(Point center, double width, double height) {
  auto start = [](double middle, double extent) {
    // With centre 0.95 and extent 0.2, the start 0.85 exceeds 0.8 and becomes 0.8, so the box ends
    // at 1. Fitting inside the page needs an extent of at most 1.
    const double first = middle - extent / 2;
    if (first < 0) return 0.0;
    if (first > 1 - extent) return 1 - extent;
    return first;
  };
  const double left = start(center.x, width), top = start(center.y, height);
  return {left, top, left + width, top + height};
}

void toggleLocked(const ObjectContext& context, const drawing::Mark& mark) {
  drawing::Mark toggled = mark;
  toggled.locked = !toggled.locked;
  // Comes before the revision and error updates, so a throw leaves both as they were. Unlike an
  // insertion, nothing is redisplayed or published here.
  context.drawing.store().updateById(toggled.id, toggled);
  context.drawing.advanceRevision();
  context.drawing.setError(std::nullopt);
}

bool reportFailure(const ObjectContext& context, const std::exception& error) {
  // The revision stays put, since a failure report changes no marks.
  context.drawing.setError(error.what());
  context.canvas.publishDrawing();
  return false;
}

bool anyLocked(const std::vector<drawing::Mark>& marks) {
  return std::any_of(marks.begin(), marks.end(), [](const drawing::Mark& mark) { return mark.locked; });
}

}  // namespace tolvo_pdf::macos
