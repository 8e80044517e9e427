/*
 * Keeps a set of mark ids in step with the mark list handed to each call. Requested ids pass
 * through `widened`, which follows group and sticky note ties to a closed set and has `resolved`
 * check it; `ids_` is replaced only after those checks, so a throw leaves it alone. Lasso
 * selection puts a `Region` in front of that path: it scales the lasso to PDF points, tests the
 * marks of one page against it and hands the ids found to `set`.
 */
#include "core/drawing/Selection.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "core/base/Error.h"
#include "core/drawing/PageSpace.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/StrokePattern.h"

namespace tolvo_pdf::drawing {
namespace {

// Walks the marks rather than the ids, which gives list order. The final size check catches an id
// without a mark, and also an id that two marks share: one id matched twice gives 2 against 1.
std::vector<Mark> resolved(std::span<const Mark> marks, const std::set<MarkId>& ids) {
  std::vector<Mark> out;
  if (ids.empty()) return out;
  out.reserve(ids.size());
  for (const Mark& mark : marks) {
    if (!ids.contains(mark.id)) continue;
    require(out.empty() || out.front().page == mark.page, "Selection spans multiple pages");
    out.push_back(mark);
  }
  require(out.size() == ids.size(), "Selection refers to missing drawings");
  return out;
}

// The selection that `ids` widens to: groups and sticky notes brought in whole.
std::set<MarkId> widened(std::span<const Mark> marks, std::span<const MarkId> ids) {
  // Duplicates are refused below, so a valid request can't be longer than the list; this stops an
  // oversized one before any set is built.
  require(ids.size() <= marks.size(), "Selection exceeds validated drawing snapshot");
  std::set<MarkId> chosen;
  for (MarkId id : ids) require(!id.isZero() && chosen.insert(id).second, "Missing or duplicate selection identity");
  if (chosen.empty()) return chosen;

  // The pointers refer into `marks` and are used only during this call.
  std::map<MarkId, const Mark*> byId;
  std::map<MarkId, std::vector<MarkId>> groups;
  std::map<MarkId, std::vector<MarkId>> contents;
  for (const Mark& mark : marks) {
    byId.emplace(mark.id, &mark);
    if (!mark.groupId.isZero()) groups[mark.groupId].push_back(mark.id);
    if (!mark.stickyParent.isZero()) contents[mark.stickyParent].push_back(mark.id);
  }

  // An id joins the work list only when it is first chosen, so the loop ends even if the ties form
  // a cycle. `expandedGroups` lets a group of 100 be walked once instead of once for each member.
  std::vector<MarkId> work(chosen.begin(), chosen.end());
  std::set<MarkId> expandedGroups;
  auto add = [&](MarkId id) {
    if (chosen.insert(id).second) work.push_back(id);
  };
  while (!work.empty()) {
    MarkId id = work.back();
    work.pop_back();
    auto found = byId.find(id);
    require(found != byId.end(), "Selection refers to missing drawings");
    const Mark& mark = *found->second;
    // Ties are followed both ways and chain: a mark inside a sticky note brings in the note, the
    // note brings in its other contents, and each of those brings in its group.
    if (!mark.stickyParent.isZero()) add(mark.stickyParent);
    if (auto held = contents.find(id); held != contents.end())
      for (MarkId content : held->second) add(content);
    if (!mark.groupId.isZero() && expandedGroups.insert(mark.groupId).second)
      for (MarkId member : groups[mark.groupId]) add(member);
  }
  // Called for its checks alone: a group or note can reach a mark on another page, which must
  // throw before the caller stores the set.
  resolved(marks, chosen);
  return chosen;
}

constexpr std::size_t kMinLassoPoints = 3;
constexpr std::size_t kMaxLassoPoints = 2048;
// In page units, checked before the lasso is scaled to points.
constexpr double kMaxLassoCoordinate = 4;
constexpr double kOutlineSlack = 0.25;  // points
constexpr std::uint64_t kMaxLassoVisits = 8000000;
constexpr double kParallel = 1e-12;
constexpr double kFlattenTolerance = 0.1;  // points
constexpr double kEllipseSampleSpacing = 0.2;
constexpr std::size_t kMinEllipseSamples = 32;
constexpr std::size_t kMaxEllipseSamples = 4096;

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// The lasso of one `enclose` call, in PDF points, with the edge visits that its tests have spent.
class Region {
 public:
  Region(std::span<const Point> lasso, PageSize page) {
    vertices_.reserve(lasso.size());
    for (const Point& p : lasso) {
      // A NaN coordinate fails these comparisons too, so it is refused here.
      require(std::fabs(p.x) <= kMaxLassoCoordinate && std::fabs(p.y) <= kMaxLassoCoordinate,
              "Invalid selection point");
      Point scaled = toPagePoints(p, page);
      // The first vertex seeds the box; otherwise the box would also take in the default corner
      // values.
      if (vertices_.empty()) bounds_ = {scaled.x, scaled.y, scaled.x, scaled.y};
      bounds_.left = std::min(bounds_.left, scaled.x);
      bounds_.top = std::min(bounds_.top, scaled.y);
      bounds_.right = std::max(bounds_.right, scaled.x);
      bounds_.bottom = std::max(bounds_.bottom, scaled.y);
      vertices_.push_back(scaled);
    }
    // Decided on the unscaled input, since `isFrame` compares coordinates for exact equality.
    rectangle_ = isFrame(lasso);
  }

  bool rectangle() const { return rectangle_; }

  /// Whether `p` lies inside (even-odd) or within the outline slack of the lasso.
  bool contains(Point p) {
    // The box test costs no visits. For a rectangular lasso it is the whole answer: with a right
    // edge at 100, x = 100.25 is still inside.
    if (p.x < bounds_.left - kOutlineSlack || p.x > bounds_.right + kOutlineSlack ||
        p.y < bounds_.top - kOutlineSlack || p.y > bounds_.bottom + kOutlineSlack)
      return false;
    if (rectangle_) return true;
    bool inside = false;
    std::size_t n = vertices_.size();
    // `j` trails `i` and starts at the last vertex, so the closing edge is included.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      visit();
      Point vj = vertices_[j], vi = vertices_[i];
      Point e = minus(vi, vj), d = minus(p, vj);
      double squared = e.x * e.x + e.y * e.y;
      // `t` is the nearest position on the edge, clamped to its ends. An edge of zero length takes
      // `t` = 0, which avoids dividing by zero.
      double t = squared == 0 ? 0 : std::clamp((d.x * e.x + d.y * e.y) / squared, 0.0, 1.0);
      if (std::hypot(d.x - t * e.x, d.y - t * e.y) <= kOutlineSlack) return true;
      // The strict comparison on both ends counts a vertex level with `p` for one side only, and
      // guarantees that the heights differ before the division below.
      if ((vj.y > p.y) != (vi.y > p.y)) {
        double x = vj.x + (p.y - vj.y) * (vi.x - vj.x) / (vi.y - vj.y);
        if (p.x < x) inside = !inside;
      }
    }
    return inside;
  }

  /// Whether the straight path from `a` to `b` stays inside the lasso.
  bool segment(Point a, Point b) {
    if (!contains(a) || !contains(b)) return false;
    // The path is cut where it meets lasso edges, and the middle of each piece is tested.
    // Crossings at 0.4 and 0.6 give middles 0.2, 0.5 and 0.8, so a notch between them is found at
    // 0.5 though both ends lie inside.
    std::vector<double> crossings{0, 1};
    Point d = minus(b, a);
    std::size_t n = vertices_.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      visit();
      Point vj = vertices_[j];
      Point e = minus(vertices_[i], vj);
      double denominator = d.x * e.y - d.y * e.x;
      // A path parallel to an edge has no single crossing, and dividing by a value near zero would
      // give a meaningless one.
      if (std::fabs(denominator) < kParallel) continue;
      Point w = minus(vj, a);
      double t = (w.x * e.y - w.y * e.x) / denominator;
      double u = (w.x * d.y - w.y * d.x) / denominator;
      if (t > 0 && t < 1 && u >= 0 && u <= 1) crossings.push_back(t);
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
      double middle = (crossings[k] + crossings[k + 1]) / 2;
      if (!contains({a.x + middle * d.x, a.y + middle * d.y})) return false;
    }
    return true;
  }

  /// Whether the closed polygon through `points` lies inside, edge by edge.
  bool closedPath(std::span<const Point> points) {
    if (points.empty() || !contains(points[0])) return false;
    for (std::size_t i = 0; i < points.size(); ++i)
      if (!segment(points[i], points[(i + 1) % points.size()])) return false;
    return true;
  }

 private:
  // An axis-aligned four-point lasso: each edge changes exactly one coordinate, the kinds alternating.
  static bool isFrame(std::span<const Point> lasso) {
    if (lasso.size() != 4) return false;
    bool previousHorizontal = false;
    for (std::size_t k = 0; k < 4; ++k) {
      Point a = lasso[k], b = lasso[(k + 1) % 4];
      bool changesX = a.x != b.x, changesY = a.y != b.y;
      // Equal flags mean a diagonal edge, where both coordinates change, or a repeated point,
      // where neither does.
      if (changesX == changesY) return false;
      if (k > 0 && changesX == previousHorizontal) return false;
      previousHorizontal = changesX;
    }
    return true;
  }

  void visit() {
    // Checked before counting, so exactly `kMaxLassoVisits` visits are allowed. The count is never
    // reset; it covers all marks tested against this region.
    require(visits_ < kMaxLassoVisits, "Selection complexity limit reached — select a smaller area");
    ++visits_;
  }

  std::vector<Point> vertices_;
  TextBox bounds_;
  bool rectangle_ = false;
  std::uint64_t visits_ = 0;
};

// Corners run around the box, so that `closedPath` follows its sides and not its diagonals.
std::array<Point, 4> boxCorners(Point a, Point b) { return {a, Point{b.x, a.y}, b, Point{a.x, b.y}}; }

// Needs at least one point, which `enclosed` ensures. The ends are tested first because that is
// cheaper than flattening; the path stays open, so no edge joins its last point to its first.
bool pathEnclosed(const Mark& mark, const std::vector<Point>& scaled, Region& region) {
  if (!region.contains(scaled.front()) || !region.contains(scaled.back())) return false;
  std::vector<Point> flat = flattenInk(scaled, mark.smoothing, kFlattenTolerance);
  if (flat.empty() || !region.contains(flat.front())) return false;
  for (std::size_t i = 1; i < flat.size(); ++i)
    if (!region.segment(flat[i - 1], flat[i])) return false;
  return true;
}

bool ellipseEnclosed(Point topLeft, Point bottomRight, Region& region) {
  double rx = (bottomRight.x - topLeft.x) / 2, ry = (bottomRight.y - topLeft.y) / 2;
  Point centre{(topLeft.x + bottomRight.x) / 2, (topLeft.y + bottomRight.y) / 2};
  // With this count a chord strays from the arc by about half of `kEllipseSampleSpacing`, or 0.1
  // point. A larger radius of 20 gives 31.4, rounded up to 32; a radius of 100 gives 71.
  double samples = std::ceil(std::numbers::pi * std::sqrt(std::max(rx, ry) / kEllipseSampleSpacing));
  auto n = static_cast<std::size_t>(
      std::clamp(samples, static_cast<double>(kMinEllipseSamples), static_cast<double>(kMaxEllipseSamples)));
  std::vector<Point> outline;
  outline.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    double angle = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    outline.push_back({centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle)});
  }
  return region.closedPath(outline);
}

bool lineEnclosed(const Mark& mark, const std::vector<Point>& scaled, Region& region) {
  Point start = scaled.front(), tip = scaled.back();
  if (!region.segment(start, tip)) return false;
  if (mark.tool != Tool::arrow) return true;
  // The head is derived from the stroke width, so a shaft that fits can still have a wing outside.
  auto [wing1, wing2] = arrowHead(start, tip, mark.style.width);
  return region.segment(wing1, tip) && region.segment(tip, wing2);
}

bool enclosed(const Mark& mark, PageSize page, Region& region) {
  Point topLeft = toPagePoints({mark.bounds.left, mark.bounds.top}, page);
  Point bottomRight = toPagePoints({mark.bounds.right, mark.bounds.bottom}, page);
  // Two opposite corners suffice because both the lasso and the bounds are axis-aligned boxes.
  // Arrows skip this so that their heads are tested in `lineEnclosed`.
  if (region.rectangle() && mark.tool != Tool::arrow && region.contains(topLeft) && region.contains(bottomRight))
    return true;
  if (mark.points.empty()) return false;
  std::vector<Point> scaled;
  scaled.reserve(mark.points.size());
  for (const Point& p : mark.points) scaled.push_back(toPagePoints(p, page));

  // Comes before the switch, so a shape stored as an ink path is judged by that path and not by
  // its bounds.
  if (isInkPathMark(mark)) return pathEnclosed(mark, scaled, region);
  switch (mark.tool) {
    case Tool::textHighlight:
      // Points are taken in pairs, each pair being opposite corners of one highlighted box.
      for (std::size_t k = 0; k + 1 < scaled.size(); k += 2)
        if (!region.closedPath(boxCorners(scaled[k], scaled[k + 1]))) return false;
      return true;
    case Tool::rectangle:
    case Tool::note: return region.closedPath(boxCorners(topLeft, bottomRight));
    case Tool::ellipse: return ellipseEnclosed(topLeft, bottomRight, region);
    case Tool::image:
    case Tool::textBox:
    case Tool::stickyNote: return region.closedPath(scaled);
    default: return lineEnclosed(mark, scaled, region);
  }
}

}  // namespace

std::vector<Mark> Selection::resolve(std::span<const Mark> marks) const { return resolved(marks, ids_); }

void Selection::set(std::span<const Mark> marks, std::span<const MarkId> ids) { ids_ = widened(marks, ids); }

void Selection::toggle(std::span<const Mark> marks, MarkId id) {
  std::set<MarkId> closure = widened(marks, std::span<const MarkId>(&id, 1));
  std::set<MarkId> next = ids_;
  // Removal takes the whole closure, as leaving part of a group behind would break the rule that
  // groups are selected whole.
  if (ids_.contains(id)) {
    for (MarkId member : closure) next.erase(member);
  } else {
    next.insert(closure.begin(), closure.end());
  }
  // The combined set needs its own check: the closure may lie on another page than the marks
  // already selected. An empty result passes, which clears the selection.
  resolved(marks, next);
  ids_ = std::move(next);
}

void Selection::enclose(std::span<const Mark> marks, std::int32_t page, PageSize pageSize, std::span<const Point> lasso,
                        bool add) {
  require(page >= 0 && usablePageSize(pageSize) && lasso.size() >= kMinLassoPoints && lasso.size() <= kMaxLassoPoints,
          "Invalid selection region");
  Region region(lasso, pageSize);
  // Kept ids go through `set` again with the new ones, so mixing pages throws there. Using a set
  // also avoids the duplicates that `widened` refuses. Without `add`, a lasso that holds nothing
  // clears the selection.
  std::set<MarkId> chosen = add ? ids_ : std::set<MarkId>{};
  for (const Mark& mark : marks)
    if (mark.page == page && enclosed(mark, pageSize, region)) chosen.insert(mark.id);
  std::vector<MarkId> ids(chosen.begin(), chosen.end());
  set(marks, ids);
}

}  // namespace tolvo_pdf::drawing
