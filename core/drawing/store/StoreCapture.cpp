// Stroke capture: the mark being drawn, and the marks that `highlight` and `note` make at once.

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "core/base/Error.h"
#include "core/drawing/SelectionTransform.h"
#include "core/drawing/ShapeRecognition.h"
#include "core/drawing/geometry/NoteIcon.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/drawing/geometry/Polygon.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "core/drawing/store/Charges.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr double kMinPolygonGesture = 1e-5;
const char* const kBadPoint = "Invalid drawing point";
const char* const kNoteTextLimit = "Session note text limit reached";
const char* const kPointLimit = "Session point limit reached";
const char* const kStrokeLimit = "Stroke limit reached — use shorter strokes";
const char* const kMarkLimit = "Session drawing limit reached";

// Consecutive records of a long stroke share two points. A smoothed stroke's curve about a point depends on the
// points beside it, and a record begins and ends with half a chord of its own: sharing two points, the records
// paint every piece of the whole stroke's curve, and the chord of the two shared points besides, which is the
// curve's tangent where they meet. Each record ends where the stroke bends least among its last `kJoinWindow`
// points, so that the chord lies on the curve or close beside it: for a hand's samples, well under a pixel.
constexpr std::size_t kRecordOverlap = 2;
constexpr std::size_t kJoinWindow = 1024;
constexpr std::size_t kShortestRecord = Store::maxStrokePoints - kJoinWindow + 1;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
Point clamped(Point p) { return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)}; }
bool unit(double v) { return v >= 0 && v <= 1; }
bool solid(const StrokeStyle& s) { return s.pattern == static_cast<std::int32_t>(StrokePatternKind::solid); }

TextBox spanned(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool isDrawable(Tool t) {
  switch (t) {
    case Tool::pen:
    case Tool::rectangle:
    case Tool::ellipse:
    case Tool::line:
    case Tool::arrow:
    case Tool::marker:
    case Tool::tape:
    case Tool::polygon: return true;
    default: return false;
  }
}

bool isWidthFactor(double w) { return w >= 0.05 && w <= 1; }

// Grows a stroke's lists by doubling from 2; under the standard admission never past one record's points while
// the stroke fits one, nor past the session's points once it outgrows it.
template <typename T>
void reserveForOneMore(std::vector<T>& list, bool limited) {
  if (list.size() < list.capacity()) return;
  std::size_t room = std::max<std::size_t>(2, 2 * list.capacity());
  if (limited) {
    room =
        std::min<std::size_t>(room, list.size() < Store::maxStrokePoints ? Store::maxStrokePoints : Store::kMaxPoints);
  }
  list.reserve(std::max(room, list.size() + 1));
}

void grow(TextBox& box, Point p) {
  box.left = std::min(box.left, p.x);
  box.top = std::min(box.top, p.y);
  box.right = std::max(box.right, p.x);
  box.bottom = std::max(box.bottom, p.y);
}

// The most points that a stroke of `points` points can take as records, the shared ones counted in each.
std::uint64_t mostRecordPoints(std::uint64_t points) {
  if (points <= Store::maxStrokePoints) return points;
  const std::uint64_t step = kShortestRecord - kRecordOverlap;
  return points + kRecordOverlap * ((points - Store::maxStrokePoints + step - 1) / step);
}

// How much a stroke turns at its point `i` (neither its first nor its last): the square of the second difference.
double bend(const PointList& points, std::size_t i) {
  const double x = points[i - 1].x - 2 * points[i].x + points[i + 1].x;
  const double y = points[i - 1].y - 2 * points[i].y + points[i + 1].y;
  return x * x + y * y;
}

// Where the record of `stroke` that begins at point `start` ends (one past its last point), when the rest of the
// stroke is more than one record: after the two points that it shares with the next, where the stroke bends least.
std::size_t recordEnd(const Mark& stroke, std::size_t start) {
  const std::size_t longest = start + Store::maxStrokePoints;
  if (stroke.smoothing == InkSmoothing::straight) return longest;
  std::size_t best = longest - 1;
  double least = std::max(bend(stroke.points, best - 1), bend(stroke.points, best));
  for (std::size_t last = longest - 2; last >= start + kShortestRecord - 1; --last) {
    const double turn = std::max(bend(stroke.points, last - 1), bend(stroke.points, last));
    if (turn < least) {
      least = turn;
      best = last;
    }
  }
  return best + 1;
}

// The records of a long stroke, in order: each the stroke itself on at most `Store::maxStrokePoints` of its points,
// beginning with the last `kRecordOverlap` points of the record before.
std::vector<Mark> strokeRecords(const Mark& stroke) {
  const std::size_t count = stroke.points.size();
  std::vector<Mark> records;
  for (std::size_t start = 0;;) {
    const std::size_t end = count - start <= Store::maxStrokePoints ? count : recordEnd(stroke, start);
    const auto first = static_cast<std::ptrdiff_t>(start), last = static_cast<std::ptrdiff_t>(end);
    Mark record = stroke;
    record.points = PointList(stroke.points.begin() + first, stroke.points.begin() + last);
    if (!stroke.widthFactors.empty()) {
      record.widthFactors.assign(stroke.widthFactors.begin() + first, stroke.widthFactors.begin() + last);
    }
    const Point& origin = record.points.front();
    record.bounds = {origin.x, origin.y, origin.x, origin.y};
    for (const Point& p : record.points) grow(record.bounds, p);
    records.push_back(std::move(record));
    if (end == count) return records;
    start = end - kRecordOverlap;
  }
}

}  // namespace

bool Store::splitsIntoRecords(const Mark& stroke) {
  return stroke.tool == Tool::pen && !stroke.pencil && !stroke.pen && stroke.style.opacity == 1 &&
         solid(stroke.style) && stroke.smoothing != InkSmoothing::cubic;
}

void Store::begin(Tool tool, std::int32_t page, const StrokeStyle& style, Point first, InkSmoothing smoothing,
                  TapePattern tapePattern, std::optional<ShapeFill> fill) {
  if (fill) {
    require(isClosedShapeTool(tool) && unit(fill->red) && unit(fill->green) && unit(fill->blue), "Invalid shape fill");
  }
  if (style.join != 0) require(tool == Tool::rectangle && solid(style), "Miter joins require a rectangle");
  if (style.cap != 0) require(tool == Tool::line, "Butt caps require a straight line");
  auto pattern = static_cast<std::uint8_t>(tapePattern);
  require(pattern <= kMaxTapePattern && (pattern == 0 || tool == Tool::tape), "Invalid Tape pattern");
  bool validStyle = isDrawable(tool) && page >= 0 && page <= kMaxDrawingPage &&
                    (tool != Tool::tape || (style.opacity == 1 && solid(style))) && validStrokePattern(style) &&
                    strokeStyleInRange(style) &&
                    (smoothing == InkSmoothing::straight || smoothing == InkSmoothing::smoothed);
  require(validStyle, "Invalid drawing style or page");
  if (!isComplete()) {
    require(history_.size() < kMaxMarks && appliedPoints_ < kMaxPoints, "Session drawing limit reached");
  }
  require(finite(first), kBadPoint);

  Point p = clamped(first);
  Mark mark;
  mark.tool = tool;
  mark.page = page;
  mark.style = style;
  mark.points.reserve(2);
  mark.points.push_back(p);
  mark.bounds = {p.x, p.y, p.x, p.y};
  mark.smoothing = smoothing;
  mark.tapePattern = tapePattern;
  mark.fill = fill;
  active_ = std::move(mark);
  polygonTemplate_.reset();
  polygonStart_ = p;
  polygonSides_ = 3;
}

void Store::beginPolygon(std::int32_t page, const StrokeStyle& style, Point first, std::uint64_t sides,
                         std::optional<ShapeFill> fill) {
  require(sides >= kMinPolygonVertices && sides <= kMaxPolygonSides, "Polygon requires 3 to 32 vertices");
  begin(Tool::polygon, page, style, first, InkSmoothing::straight, TapePattern::none, fill);
  polygonSides_ = sides;
}

void Store::beginVariablePen(std::int32_t page, const StrokeStyle& style, Point first, double width,
                             InkSmoothing smoothing) {
  require(isWidthFactor(width) && solid(style) && style.dashPhase == 0, "Invalid variable Pen style");
  begin(Tool::pen, page, style, first, smoothing, TapePattern::none, std::nullopt);
  active_->widthFactors.reserve(2);
  active_->widthFactors.push_back(width);
}

void Store::beginPencil(std::int32_t page, const StrokeStyle& style, Point first, const PencilStrokeData& pencil,
                        InkSmoothing smoothing) {
  validate(pencil.appearance);
  validate(pencil.frame);
  require(solid(style) && style.dashPhase == 0, "Pencil requires solid stroke style");
  require(finite(first), kBadPoint);
  pencilPageToTexture(pencil.frame, clamped(first));
  begin(Tool::pen, page, style, first, smoothing, TapePattern::none, std::nullopt);
  active_->tool = Tool::pencil;
  active_->pencil = pencil;
}

void Store::extend(Point point, std::optional<double> width) {
  if (!active_) return;
  Mark& mark = *active_;
  require(finite(point), kBadPoint);
  require(width.has_value() == !mark.widthFactors.empty() && (!width || isWidthFactor(*width)),
          "Missing or invalid ink width sample");
  Point p = clamped(point);
  if (mark.pencil) pencilPageToTexture(mark.pencil->frame, p);

  if (mark.tool == Tool::polygon) {
    TextBox box = spanned(polygonStart_, p);
    if (box.right - box.left < kMinPolygonGesture || box.bottom - box.top < kMinPolygonGesture) {
      mark.points.assign(1, polygonStart_);
      mark.smoothing = InkSmoothing::straight;
    } else {
      if (polygonTemplate_) {
        mark.points = std::move(resizedSelection(std::span<const Mark>(&*polygonTemplate_, 1), box).front().points);
      } else {
        mark.points = polygonCubicPath(polygonPreset(polygonSides_, box));
      }
      mark.smoothing = InkSmoothing::cubic;
    }
    mark.bounds = box;
    return;
  }

  const Point& last = mark.points.back();
  if (p.x == last.x && p.y == last.y && (!width || *width == mark.widthFactors.back())) return;

  if (isFreehandTool(mark.tool)) {
    if (!isComplete() && mark.points.size() >= maxStrokePoints) {
      // Past one record a stroke goes on only where `commit` keeps it as records, as far as the session's points go.
      require(splitsIntoRecords(mark), kStrokeLimit);
      require(mostRecordPoints(mark.points.size() + 1) <= kMaxPoints - appliedPoints_, kPointLimit);
    }
    reserveForOneMore(mark.points.edit(), !isComplete());
    mark.points.push_back(p);
    if (width) {
      reserveForOneMore(mark.widthFactors, !isComplete());
      mark.widthFactors.push_back(*width);
    }
    grow(mark.bounds, p);
    return;
  }
  if (mark.points.size() == 1) {
    mark.points.push_back(p);
  } else {
    mark.points.edit().back() = p;
  }
  mark.bounds = spanned(mark.points.front(), p);
}

bool Store::extendTapeLine(Point point) {
  if (!active_ || active_->tool != Tool::tape) return false;
  require(finite(point), kBadPoint);
  Point first = active_->points.front();
  Point p = clamped(point);
  active_->points = {first, p};
  active_->bounds = spanned(first, p);
  return true;
}

bool Store::recognizeActiveShape(PageSize pageSize) {
  if (!active_) return false;
  std::optional<Mark> shape = recognizedShape(*active_, pageSize);
  if (!shape) return false;
  if (shape->tool == Tool::polygon) {
    polygonTemplate_ = *shape;
    polygonStart_ = {shape->bounds.left, shape->bounds.top};
  }
  active_ = std::move(*shape);
  return true;
}

bool Store::straightenActiveStroke(PageSize pageSize) {
  if (!active_) return false;
  std::optional<Mark> straight = recognizedStraightStroke(*active_, pageSize);
  if (!straight) return false;
  active_ = std::move(*straight);
  return true;
}

bool Store::extendStraightenedStroke(Point point) {
  if (!active_) return false;
  Mark& mark = *active_;
  bool straight = (mark.tool == Tool::line || mark.tool == Tool::marker || mark.tool == Tool::tape) &&
                  mark.points.size() == 2 && mark.widthFactors.empty();
  if (!straight) return false;
  require(finite(point), kBadPoint);
  mark.smoothing = InkSmoothing::straight;
  mark.points.edit()[1] = clamped(point);
  mark.bounds = spanned(mark.points[0], mark.points[1]);
  return true;
}

void Store::attachActiveToSticky(MarkId stickyId) {
  std::optional<std::uint64_t> index = indexOf(stickyId);
  const Mark* sticky = index ? &history_[*index] : nullptr;
  require(sticky && active_ && canAttachToSticky(*active_) && sticky->sticky && sticky->page == active_->page,
          "Invalid sticky gesture parent");
  require(!sticky->locked, "Unlock the sticky note before writing on it");
  active_->stickyParent = stickyId;
}

bool Store::commit() {
  if (!active_) return false;
  const Mark& mark = *active_;
  bool asIs = isFreehandTool(mark.tool) || mark.tool == Tool::textHighlight || mark.smoothing == InkSmoothing::cubic;
  if (!asIs) {
    bool spans = false;
    if (mark.points.size() >= 2) {
      Point a = mark.points.front(), b = mark.points.back();
      spans = isClosedShapeTool(mark.tool) ? (a.x != b.x && a.y != b.y) : (a.x != b.x || a.y != b.y);
    }
    if (!spans) {
      discardGesture();
      return false;
    }
  }
  if (!isComplete()) {
    require(drawingTextStorageCharge(mark) <= kMaxTextBytes - appliedTextBytes_, kNoteTextLimit);
    if (mark.points.size() > maxStrokePoints) return commitRecords();
    require(appliedPoints_ + mark.points.size() <= kMaxPoints, kPointLimit);
  }
  // The recording step takes the mark only once it is recorded; refused, the mark stays as it was.
  record(history_.size(), std::move(active_));
  discardGesture();
  return true;
}

bool Store::commitRecords() {
  const Mark& stroke = *active_;
  require(splitsIntoRecords(stroke), kStrokeLimit);
  std::vector<Mark> records = strokeRecords(stroke);
  require(history_.size() + records.size() <= kMaxMarks, kMarkLimit);
  std::uint64_t points = 0;
  for (const Mark& record : records) points += record.points.size();
  require(points <= kMaxPoints - appliedPoints_, kPointLimit);
  // Grouped, the records are selected, moved and restyled together, as the one stroke they were drawn as.
  const MarkId group = freshGroupIdentity();
  std::set<MarkId> identities = allocatedIds_;
  Command command;
  command.bytes = sizeof(Command);
  std::vector<Mark> marks;
  marks.reserve(history_.size() + records.size());
  marks.assign(history_.begin(), history_.end());
  for (Mark& record : records) {
    record.id = freshIdentity(identities);
    identities.insert(record.id);
    record.groupId = group;
    command.bytes += sizeof(Change) + detail::changeMarkBytes(record);
    command.changes.push_back({marks.size(), std::nullopt, record});
    marks.push_back(std::move(record));
  }
  requireUndoRoom(command.bytes);
  // Refused, nothing has changed and the stroke is still being drawn; recorded, it is gone with the gesture.
  commitCommand(std::move(command), std::move(marks), std::move(identities));
  return true;
}

void Store::captureAside(const std::function<void()>& capture) {
  std::optional<Mark> active = std::exchange(active_, std::nullopt);
  std::optional<Mark> polygonTemplate = std::exchange(polygonTemplate_, std::nullopt);
  Point polygonStart = polygonStart_;
  std::uint64_t polygonSides = polygonSides_;
  try {
    capture();
  } catch (...) {
    active_ = std::move(active);
    polygonTemplate_ = std::move(polygonTemplate);
    polygonStart_ = polygonStart;
    polygonSides_ = polygonSides;
    throw;
  }
}

void Store::highlight(std::int32_t page, const StrokeStyle& style, const std::vector<TextBox>& boxes) {
  require(solid(style) && style.dashPhase == 0, "Text highlights require solid fill");
  require(!boxes.empty() && (isComplete() || boxes.size() <= kMaxHighlightBoxes), "Invalid highlight geometry count");
  std::vector<Point> points;
  points.reserve(2 * boxes.size());
  TextBox bounds = {boxes[0].left, boxes[0].top, boxes[0].right, boxes[0].bottom};
  for (const TextBox& b : boxes) {
    require(unit(b.left) && unit(b.top) && unit(b.right) && unit(b.bottom) && b.right > b.left && b.bottom > b.top,
            "Invalid highlight geometry");
    points.push_back({b.left, b.top});
    points.push_back({b.right, b.bottom});
    grow(bounds, {b.left, b.top});
    grow(bounds, {b.right, b.bottom});
  }
  if (!isComplete()) require(points.size() <= kMaxPoints - appliedPoints_, kPointLimit);

  captureAside([&] {
    begin(Tool::pen, page, style, points.front(), InkSmoothing::straight, TapePattern::none, std::nullopt);
    active_->tool = Tool::textHighlight;
    active_->points = std::move(points);
    active_->bounds = bounds;
    commit();
  });
}

void Store::note(std::int32_t page, const TextBox& box, const std::string& text, std::optional<PdfTextAnchor> anchor) {
  noteTextUTF16(text);
  noteIcon(box);
  if (anchor) validatePdfTextAnchor(*anchor);
  if (!isComplete()) {
    std::uint64_t charge = text.size() + (anchor ? anchor->pageTextDigest.size() : 0);
    require(charge <= kMaxTextBytes - appliedTextBytes_, kNoteTextLimit);
  }

  captureAside([&] {
    begin(Tool::rectangle, page, noteStyle(), {box.left, box.top}, InkSmoothing::straight, TapePattern::none,
          std::nullopt);
    extend({box.right, box.bottom});
    active_->tool = Tool::note;
    active_->text = text;
    active_->sourceAnchor = std::move(anchor);
    commit();
  });
}

}  // namespace tolvo_pdf::drawing
