/*
 * Collects, sweep by sweep, which drawings the eraser removes or cuts, and hands the result to the
 * store when the pointer goes up. The press builds an index of the store's marks by page, tied to
 * the drawing revision; each step tests the segment from the last pointer position against the
 * marks of the pages near it and records replacements in the gesture's pending map. Index, pending
 * map and store must belong to the same revision, so both the step and the end throw when the
 * revision has moved on. The release turns the pending map into splices, applied in one call.
 */
#include "platform/canvas/gestures/EditGesture.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/Error.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/hit/HitTest.h"
#include "core/drawing/hit/PartialErase.h"

// The eraser's part of the edit gesture: what one sweep cuts or removes, kept pending until the pointer goes up.

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::MarkId;
using drawing::Tool;

/// The widest stroke reaches half of 40 points beyond its page.
constexpr double kWidestHalfStroke = 20;

// Touching edges count as meeting: boxes spanning x 0 to 10 and x 10 to 20 meet if their y ranges
// do.
bool boxesMeet(const viewer::Box& a, const viewer::Box& b) {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

/// Whether the segment from `a` to `b` meets `box` (edges included): Liang–Barsky clipping.
bool segmentMeetsBox(Point a, Point b, const viewer::Box& box) {
  // The part of the segment still inside the box runs from t0 to t1. For a = (0, 5), b = (10, 5)
  // and a box of x 4 to 6, y 0 to 10, the left edge raises t0 to 0.4 and the right edge lowers t1
  // to 0.6, so they meet.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.x, box.x + box.width - a.x, a.y - box.y, box.y + box.height - a.y};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so only its side counts. A sweep of length zero
    // takes this branch four times and becomes a plain point-in-box test.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

/// The document seen by one erase: its marks by page, which of them the eraser must spare, and the session's
/// totals, so that a step costs what the marks near the eraser cost.
struct EditGesture::EraseIndex {
  // Positions in byPage and spared refer to the store's mark list at this revision and mean
  // nothing for another one.
  std::uint64_t revision = 0;
  std::vector<std::vector<std::uint32_t>> byPage;
  std::vector<bool> spared;
  std::uint64_t marks = 0;
  std::uint64_t points = 0;
  // Point count of each mark that has a pending entry. It must be filled whenever an entry is
  // added to the pending map, because the budget check looks it up with at(), which throws on a
  // missing id.
  std::map<MarkId, std::uint64_t> pendingOriginalPoints;
};

void EditGesture::beginErase(Point p) {
  if (!selection_.selection.ids().empty()) {
    selection_.selection = {};
    redrawAll();
  }
  gesture_.erasing = true;
  // With the previous position equal to the press, the first step has a valid segment to sweep.
  gesture_.erasePrevious = p;
  gesture_.eraseRevision = drawing_.revision();
  buildEraseIndex();
  // The press is a sweep of length zero, so a click erases what lies under it.
  extendEditAt(p);
  canvas_.publishDrawing();
}

void EditGesture::buildEraseIndex() {
  auto index = std::make_shared<EraseIndex>();
  const std::vector<Mark>& marks = drawing_.store().marks();
  index->revision = drawing_.revision();
  index->byPage.resize(viewport_.layout().pages.size());
  index->spared.assign(marks.size(), false);
  // Locked stickies are gathered in a pass of their own, since a mark may stand in the list before
  // the sticky it belongs to.
  std::set<MarkId> lockedStickies;
  for (const Mark& mark : marks) {
    if (mark.tool == Tool::stickyNote && mark.sticky && mark.locked) lockedStickies.insert(mark.id);
  }
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& mark = marks[i];
    index->marks += 1;
    index->points += mark.points.size();
    index->spared[i] = mark.locked || (mark.stickyParent != MarkId{} && lockedStickies.contains(mark.stickyParent));
    // A mark whose page lies outside the layout still counts in the totals but is listed under no
    // page, so no sweep reaches it.
    if (mark.page >= 0 && static_cast<std::size_t>(mark.page) < index->byPage.size()) {
      index->byPage[static_cast<std::size_t>(mark.page)].push_back(static_cast<std::uint32_t>(i));
    }
  }
  eraseIndex_ = std::move(index);
}

void EditGesture::checkEraseBudget() const {
  // Under any other admission the session has no limit here.
  if (drawing_.store().admission() != drawing::DrawingAdmission::standard) return;
  // The session as it would be with every pending replacement applied.
  std::uint64_t marks = eraseIndex_->marks, points = eraseIndex_->points;
  for (const auto& [id, replacement] : gesture_.erasePending) {
    // With 100 marks and 5000 points, cutting a 300-point mark into fragments of 120 and 150
    // points gives 101 marks and 4970 points.
    marks -= 1;
    points -= eraseIndex_->pendingOriginalPoints.at(id);
    marks += replacement.size();
    for (const Mark& fragment : replacement) points += fragment.points.size();
  }
  require(marks <= kMaxErasedMarks && points <= kMaxErasedPoints,
          "Partial erase session limit reached — use a shorter gesture");
}

void EditGesture::stepErase(Point p) {
  require(gesture_.eraseRevision == drawing_.revision(), "Drawings changed during erasing");
  const Point previous = gesture_.erasePrevious;
  require(finitePoint(p) && finitePoint(previous), "Invalid eraser position");
  if (!eraseIndex_ || eraseIndex_->revision != drawing_.revision()) buildEraseIndex();
  const EraserSettings& eraser = drawing_.eraser();
  const bool partial = eraser.mode == EraserSettings::partialInk;
  drawing::EraseFragmentLimits limits;
  // Under standard admission a single cut gets the same mark and point limits as the whole
  // session. An unknown admission is reported and the step ends before anything is pending.
  switch (drawing_.store().admission()) {
    case drawing::DrawingAdmission::standard:
      limits = {kMaxErasedMarks, kMaxErasedPoints, drawing::Store::kMaxTextBytes, 0};
      break;
    case drawing::DrawingAdmission::complete: limits = drawing::kUnlimitedEraseFragments; break;
    default: fail(Error("Invalid erase admission")); return;
  }
  // The reach is in view points, the radius in page points: an eraser radius of 12 at input scale
  // 2 and zoom 3 gives a reach of 6 and a radius of 2.
  const double reach = eraser.radius / gesture_.inputScale;
  const double radius = reach / geometry_.zoom();
  const viewer::Box sweep = growBox(spanBox(previous, p), reach);
  const std::vector<Mark>& marks = drawing_.store().marks();
  std::optional<viewer::Box> dirty;
  auto touched = [&](const Mark& mark) {
    const viewer::Box r = paintRect(mark);
    dirty = dirty ? uniteBoxes(*dirty, r) : r;
  };
  auto withIds = [](std::vector<Mark>& fragments, MarkId id) {
    // The first fragment inherits the id of the drawing and the others get an empty one, so no two
    // fragments share an id.
    for (Mark& fragment : fragments) fragment.id = {};
    if (!fragments.empty()) fragments.front().id = id;
  };

  // Only pages the eraser's reach meets can change; the rest are never visited.
  for (std::size_t page = 0; page < eraseIndex_->byPage.size(); ++page) {
    const auto pageIndex = static_cast<std::int32_t>(page);
    // A stroke may be painted beyond its page, so the page box is widened by the widest half
    // stroke at this zoom before the test.
    const double margin = reach + kWidestHalfStroke * geometry_.zoom() + 1;
    if (!boxesMeet(growBox(geometry_.pageBox(pageIndex), margin), sweep)) continue;
    const Point from = geometry_.toUnit(pageIndex, previous);
    const Point to = geometry_.toUnit(pageIndex, p);
    const PageSize size = geometry_.pageSize(pageIndex);
    for (const std::uint32_t i : eraseIndex_->byPage[page]) {
      if (eraseIndex_->spared[i]) continue;
      const Mark& mark = marks[i];
      auto pending = gesture_.erasePending.find(mark.id);
      if (!partial) {
        // In whole-drawing mode a pending mark is already gone, so it needs no second test.
        if (pending != gesture_.erasePending.end()) continue;
        // A note is tested by its selection rectangle in view coordinates; the other tools are
        // tested in page units.
        const bool hit = mark.tool == Tool::note
                             ? segmentMeetsBox(previous, p, growBox(geometry_.selectionRect(mark), reach))
                             : drawing::hitTestSweep(mark, from, to, size, radius);
        if (!hit) continue;
        // An empty replacement list means the mark is removed with nothing in its place.
        gesture_.erasePending.emplace(mark.id, std::vector<Mark>{});
        eraseIndex_->pendingOriginalPoints[mark.id] = mark.points.size();
        touched(mark);
        continue;
      }
      if (pending == gesture_.erasePending.end()) {
        std::optional<std::vector<Mark>> rest = drawing::eraseInkSweep(mark, from, to, size, radius, limits);
        // No value means the sweep missed the mark, while an empty list means nothing of it is
        // left.
        if (!rest) continue;
        withIds(*rest, mark.id);
        gesture_.erasePending.emplace(mark.id, std::move(*rest));
        eraseIndex_->pendingOriginalPoints[mark.id] = mark.points.size();
        touched(mark);
        continue;
      }
      // Fragments are swept again on every step.
      std::vector<Mark>& fragments = pending->second;
      bool cut = false;
      // The index moves past new fragments, so a step does not sweep its own results. If the
      // second of three fragments splits in two, k goes from 1 to 3; if it vanishes, k stays and
      // meets the next one.
      for (std::size_t k = 0; k < fragments.size();) {
        std::optional<std::vector<Mark>> rest = drawing::eraseInkSweep(fragments[k], from, to, size, radius, limits);
        if (!rest) {
          ++k;
          continue;
        }
        cut = true;
        const std::size_t count = rest->size();
        fragments.erase(fragments.begin() + static_cast<std::ptrdiff_t>(k));
        fragments.insert(fragments.begin() + static_cast<std::ptrdiff_t>(k), rest->begin(), rest->end());
        k += count;
      }
      if (cut) {
        // Ids are dealt out again because the fragment that carried the drawing's id may just have
        // been erased.
        withIds(fragments, mark.id);
        touched(mark);
      }
    }
  }
  // Runs once all cuts of this step are pending, as it counts the session with them applied.
  checkEraseBudget();
  gesture_.erasePrevious = p;
  if (dirty) {
    canvas_.setNeedsDisplayInRect(*dirty);
    shown_ = shown_ ? uniteBoxes(*shown_, *dirty) : *dirty;
  }
}

void EditGesture::endErase() {
  require(gesture_.eraseRevision == drawing_.revision(), "Drawings changed during erasing");
  std::vector<drawing::Splice> splices;
  splices.reserve(gesture_.erasePending.size());
  // Moving the fragments out leaves the pending entries hollow, so the map must not be used after
  // this.
  for (auto& [id, replacement] : gesture_.erasePending) splices.push_back({id, std::move(replacement)});
  const bool erased = drawing_.store().applySplices(splices);
  if (erased) drawing_.advanceRevision();
  // Only what the eraser reached changes on screen.
  const std::optional<viewer::Box> dirty = shown_;
  // The area to repaint was copied beforehand, so the repaint does not depend on what cancel()
  // leaves in shown_.
  cancel();
  if (dirty) canvas_.setNeedsDisplayInRect(*dirty);
  canvas_.publishDrawing();
}

}  // namespace tolvo_pdf::macos
