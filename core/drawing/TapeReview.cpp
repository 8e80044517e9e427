/*
 * Finds the tape mark under a point and builds, without applying them, the edits that switch tape
 * marks between covered and revealed; both functions only read `marks` and refuse bad arguments
 * through `require`.
 */
#include "core/drawing/TapeReview.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/hit/HitTest.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::int32_t kMaxTapePage = 9999;
constexpr double kMaxPageSide = 65536;

bool validPage(std::int32_t page) { return page >= 0 && page <= kMaxTapePage; }
bool validSide(double v) { return v > 0 && v <= kMaxPageSide; }

}  // namespace

std::optional<MarkId> tapeAt(std::span<const Mark> marks, std::int32_t page, Point p, PageSize size, double t) {
  require(validPage(page) && std::isfinite(p.x) && std::isfinite(p.y) && validSide(size.width) &&
              validSide(size.height) && std::isfinite(t) && t >= 0,
          "Invalid Tape hit query");
  // Walking backwards makes the first hit the topmost strip, so the search can stop there.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it)
    if (it->tool == Tool::tape && it->page == page && hitTest(*it, p, size, t, false)) return it->id;
  return std::nullopt;
}

std::vector<Edit> tapeRevealEdits(std::span<const Mark> marks, bool revealed, std::optional<std::int32_t> page) {
  require(!page || validPage(*page), "Invalid Tape page");
  std::vector<Edit> edits;
  for (const Mark& m : marks) {
    if (m.tool != Tool::tape || m.tapeRevealed == revealed || (page && m.page != *page)) continue;
    // The edit carries a full copy of the mark in which only this flag differs, so everything else
    // survives when it is applied.
    Mark changed = m;
    changed.tapeRevealed = revealed;
    edits.push_back({m.id, std::move(changed)});
  }
  return edits;
}

}  // namespace tolvo_pdf::drawing
