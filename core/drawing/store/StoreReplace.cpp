// Whole-list replacement: every record is checked and rebuilt through the capture operations.

#include <algorithm>
#include <map>
#include <optional>

#include "core/base/Error.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/drawing/store/Charges.h"
#include "core/drawing/store/RecordRules.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {

void validateGroups(std::span<const Mark> marks) {
  std::map<MarkId, std::int32_t> pages;
  for (const Mark& mark : marks) {
    if (mark.groupId.isZero()) continue;
    auto [entry, added] = pages.emplace(mark.groupId, mark.page);
    require(added || entry->second == mark.page, "A drawing group cannot span pages");
  }
}

namespace {

const char* const kBadSize = "Invalid drawing session size";

bool isClosedShape(Tool t) { return t == Tool::rectangle || t == Tool::ellipse || t == Tool::polygon; }

/// The bounds of a freehand record whose points a capture keeps exactly as they are, one by one: each on the page
/// (so clamping leaves its bits alone; NaN is not), none equal to the one before it, and no more than a stroke may
/// hold where the admission limits strokes. Nothing when the capture would change or refuse the points.
std::optional<TextBox> boundsIfCapturedAsIs(const PointList& points, bool limited) {
  auto onPage = [](const Point& p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; };
  if (points.empty() || (limited && points.size() > Store::maxStrokePoints) || !onPage(points[0])) return std::nullopt;
  TextBox box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point& p = points[i];
    const Point& last = points[i - 1];
    if (!onPage(p) || (p.x == last.x && p.y == last.y)) return std::nullopt;
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

}  // namespace

void Store::checkList(const std::vector<Mark>& marks, std::size_t pageCount) const {
  require(pageCount >= 1 && pageCount <= kMaxPages && (isComplete() || marks.size() <= kMaxMarks), kBadSize);
}

void Store::replace(const std::vector<Mark>& marks, std::size_t pageCount) {
  checkList(marks, pageCount);
  validateStickyNotes(marks, admission_);
  replaceRecords(marks, pageCount);
}

void Store::replaceRebuilt(const std::vector<Mark>& marks, std::size_t pageCount) {
  checkList(marks, pageCount);
  validateStickyNotes(marks, admission_);
  *this = rebuiltStore(marks, pageCount, true, false);
}

std::vector<Mark> Store::rebuilt(const std::vector<Mark>& marks, std::size_t pageCount, DrawingAdmission admission) {
  Store store(admission);
  store.checkList(marks, pageCount);
  validateStickyNotes(marks, admission);
  return store.rebuiltStore(marks, pageCount, false).marks();
}

void Store::replaceRecords(const std::vector<Mark>& marks, std::size_t pageCount) {
  *this = rebuiltStore(marks, pageCount, true);
}

Store Store::rebuiltStore(const std::vector<Mark>& marks, std::size_t pageCount, bool keepCommands, bool replay) const {
  checkList(marks, pageCount);
  validateGroups(marks);

  Store scratch(admission_);
  scratch.restoring_ = isComplete();
  scratch.keepsCommands_ = keepCommands;
  scratch.tally_ = std::make_unique<detail::BudgetTally>();
  for (const Mark& mark : marks)
    if (!mark.id.isZero()) require(scratch.allocatedIds_.insert(mark.id).second, "Duplicate drawing identity");
  scratch.history_.reserve(marks.size());

  std::uint64_t points = 0;
  for (const Mark& record : marks) {
    detail::checkRecord(record, admission_, pageCount, points);
    if (!record.id.isZero()) scratch.restoredIdentity_ = record.id;
    if (replay || !isComplete()) {
      scratch.rebuildRecord(record);
    } else {
      scratch.adoptRecord(record);
    }
    scratch.restoredIdentity_.reset();
    scratch.carryOver(record);
    points += record.points.size();
  }
  scratch.restoring_ = false;
  scratch.tally_.reset();
  return scratch;
}

void Store::rebuildRecord(const Mark& record) {
  const auto& p = record.points;
  switch (record.tool) {
    case Tool::note:
      note(record.page, TextBox{p[0].x, p[0].y, p[1].x, p[1].y}, record.text, record.sourceAnchor);
      return;
    case Tool::textHighlight: {
      std::vector<TextBox> boxes;
      boxes.reserve(p.size() / 2);
      for (std::size_t k = 0; k + 1 < p.size(); k += 2) boxes.push_back({p[k].x, p[k].y, p[k + 1].x, p[k + 1].y});
      highlight(record.page, record.style, boxes);
      return;
    }
    case Tool::image:
    case Tool::textBox:
    case Tool::stickyNote: {
      Mark copy = record;
      copy.id = MarkId{};
      copy.legacyMetadata.clear();
      copy.bounds = normalizedInkBounds(copy.points, InkSmoothing::straight);
      Store::record(history_.size(), std::move(copy));
      return;
    }
    default: break;
  }

  bool cubic = record.smoothing == InkSmoothing::cubic;
  InkSmoothing sampled = cubic ? InkSmoothing::straight : record.smoothing;
  if (record.tool == Tool::pencil) {
    beginPencil(record.page, record.style, p[0], *record.pencil, sampled);
  } else {
    begin(record.tool, record.page, record.style, p[0], sampled, TapePattern::none, record.fill);
  }
  if (cubic || !record.widthFactors.empty() || record.pen) {
    active_->points = record.points;
    active_->widthFactors = record.widthFactors;
    active_->smoothing = record.smoothing;
    if (cubic) {
      active_->bounds = normalizedInkBounds(record.points, InkSmoothing::cubic);
    } else {
      TextBox& b = active_->bounds;
      for (const Point& point : p) {
        b.left = std::min(b.left, point.x);
        b.top = std::min(b.top, point.y);
        b.right = std::max(b.right, point.x);
        b.bottom = std::max(b.bottom, point.y);
      }
    }
  } else if (std::optional<TextBox> bounds =
                 isFreehandTool(record.tool) ? boundsIfCapturedAsIs(p, !isComplete()) : std::nullopt) {
    // Extending point by point would keep the record's points as they are; of its checks only the Pencil
    // texture's can still refuse one, and it does so at the same point as the extension would.
    if (active_->pencil) {
      for (std::size_t i = 1; i < p.size(); ++i) pencilPageToTexture(active_->pencil->frame, p[i]);
    }
    active_->points = record.points;
    active_->bounds = *bounds;
  } else {
    active_->points.reserve(p.size());
    const std::optional<double> noWidth;
    for (std::size_t i = 1; i < p.size(); ++i) extend(p[i], noWidth);
  }
  active_->pen = record.pen;
  active_->tapeRevealed = record.tapeRevealed;
  active_->tapePattern = record.tapePattern;
  require(commit(), "Degenerate shape in session");
  if (isClosedShape(record.tool)) {
    const TextBox& b = history_.back().bounds;
    require(b.left != b.right && b.top != b.bottom, "Degenerate shape outline");
  }
}

void Store::adoptRecord(const Mark& record) {
  // A replay of a rebuilt mark takes its points and bounds as they are, and its identity and the fields that
  // `carryOver` brings back.
  Mark copy = record;
  copy.id = MarkId{};
  copy.legacyMetadata.clear();
  Store::record(history_.size(), std::move(copy));
}

void Store::carryOver(const Mark& record) {
  std::uint64_t charge = legacyMetadataStorageCharge(record.legacyMetadata);
  if (!isComplete()) {
    require(charge <= kMaxTextBytes - appliedTextBytes_ && charge <= kMaxHistoryBytes - historyBytes_,
            "Legacy metadata budget exceeded");
  }
  Mark& mark = history_.back();
  // The rebuilt points are most often the record's own, bit for bit: keep them once, shared with the record.
  if (!mark.points.sharesWith(record.points) && mark.points.sameBits(record.points))
    mark.points.shareFrom(record.points);
  mark.legacyMetadata = record.legacyMetadata;
  mark.groupId = record.groupId;
  mark.stickyParent = record.stickyParent;
  appliedTextBytes_ += charge;
  if (!record.id.isZero() && mark.id != record.id) {
    allocatedIds_.erase(mark.id);
    mark.id = record.id;
  }
  if (!restoring_) historyBytes_ += charge;
  if (!restoring_ && keepsCommands_) {
    // The command's mark is the copy that was recorded; it differs from the finished mark only in the fields
    // carried over here.
    Command& last = commands_.back();
    Mark& recorded = *last.changes.back().after;
    recorded.points = mark.points;
    recorded.legacyMetadata = mark.legacyMetadata;
    recorded.groupId = mark.groupId;
    recorded.stickyParent = mark.stickyParent;
    recorded.id = mark.id;
    last.bytes += charge;
  }
}

}  // namespace tolvo_pdf::drawing
