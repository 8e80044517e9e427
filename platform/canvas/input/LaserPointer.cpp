/*
 * Follows the pointer with a fading trail and repaints only the area it touches. A press records
 * the first sample in page units, drags add more, and a release or leaving the page ends the
 * trail, while a repeating timer keeps ageing the samples. Each change takes the old bounds first,
 * so that pixels the trail has left are repainted too. Drawing converts the page units back to the
 * strip with the current layout and rotation.
 */
#include "platform/canvas/input/LaserPointer.h"

#include <QPainterPath>
#include <algorithm>
#include <chrono>

#include "core/drawing/geometry/InkPath.h"

namespace tolvo_pdf::macos {

namespace {

/// The three glow passes, widest first: line width as a multiple of the laser's width, and alpha.
struct GlowPass {
  double widthFactor;
  double alpha;
};
constexpr GlowPass kGlowPasses[] = {{2.5, 0.1}, {1.5, 0.2}, {1.0, 1.0}};

// All four edges count as inside.
bool inside(const viewer::Box& box, Point p) {
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

// Both sides must be without extent, so a box that is flat in one direction still counts as
// something to redraw.
bool empty(const viewer::Box& box) { return box.width <= 0 && box.height <= 0; }

// An empty box is skipped rather than merged; the zero rectangle would otherwise stretch the union
// to the origin.
viewer::Box unite(const viewer::Box& a, const viewer::Box& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const double right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

}  // namespace

LaserPointer::LaserPointer(const CanvasViewport& viewport, CanvasServices& canvas)
    : viewport_(viewport), canvas_(canvas), self_(std::make_shared<LaserPointer*>(this)) {}

LaserPointer::~LaserPointer() {
  // Dropped before the timer, so a tick that still arrives cannot lock the weak pointer and reach
  // a destroyed laser.
  self_.reset();
  timer_.reset();
}

bool LaserPointer::validPage(int page) const {
  return page >= 0 && static_cast<std::size_t>(page) < viewport_.layout().pages.size();
}

void LaserPointer::setSettings(const editor::LaserSettings& settings) {
  // Validation comes first, so invalid settings leave the present trail untouched.
  editor::validate(settings);
  if (settings == trail_.settings()) return;
  clear();
  trail_.configure(settings);
}

void LaserPointer::redraw(const viewer::Box& rect) {
  if (!empty(rect)) canvas_.setNeedsDisplayInRect(rect);
}

void LaserPointer::begin(Point point, const std::function<bool()>& available) {
  // Other interactions end before `available` is asked, so its answer reflects the state after
  // they were cancelled. The old trail is gone even if the press is then refused.
  canvas_.cancelPointerInteraction();
  clear();
  if (!available || !available()) return;
  const viewer::Layout& layout = viewport_.layout();
  // The page is found from the vertical position alone, so the box test below still has to reject
  // points beside the page.
  const int page = viewer::pageAt(layout, point.y);
  if (!validPage(page) || !inside(layout.pages[static_cast<std::size_t>(page)], point)) return;
  const Point unit =
      viewer::viewToPageUnit(layout.pages[static_cast<std::size_t>(page)], viewport_.rotationForPage(page), point);
  trail_.begin(page, unit, Clock::shared().now());
  redraw(bounds());
}

void LaserPointer::extend(Point point) {
  if (!trail_.active() || !validPage(trail_.page())) return;
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(trail_.page())];
  if (!inside(box, point)) {
    // The trail never moves to another page: leaving its page is a release.
    finish();
    return;
  }
  // Taken before the new sample goes in; the union below covers the trail before and after.
  const viewer::Box old = bounds();
  trail_.extend(viewer::viewToPageUnit(box, viewport_.rotationForPage(trail_.page()), point), Clock::shared().now());
  redraw(unite(old, bounds()));
  startTimer();
}

void LaserPointer::finish() {
  const viewer::Box old = bounds();
  // The time passed on never lies before the trail's own, even if the clock reads earlier.
  trail_.end(std::max(Clock::shared().now(), trail_.now()));
  redraw(old);
  // The release starts the clock as well, because a dot that never moved has none running and must
  // still fade.
  startTimer();
}

void LaserPointer::clear() {
  timer_.reset();
  const viewer::Box old = bounds();
  trail_.clear();
  redraw(old);
}

void LaserPointer::startTimer() {
  // A running clock is kept, so frequent drags do not keep pushing back the next tick.
  if (timer_ || trail_.samples().empty()) return;
  std::weak_ptr<LaserPointer*> weak = self_;
  // At 60 ticks a second this is 16,666,666 ns, the fraction being cut off.
  const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / kLaserTicksPerSecond));
  timer_ = MainTimer::schedule(interval, true, [weak] {
    if (const std::shared_ptr<LaserPointer*> self = weak.lock()) (*self)->tick();
  });
}

void LaserPointer::tick() {
  const viewer::Box old = bounds();
  trail_.advance(std::max(Clock::shared().now(), trail_.now()));
  redraw(old);
  // Nothing fades while a dot is held still, and nothing is left of an empty trail.
  if (trail_.samples().empty() || (trail_.active() && trail_.samples().size() == 1)) timer_.reset();
}

viewer::Box LaserPointer::bounds() const {
  // The page is checked again because the layout may have changed since the press.
  if (trail_.samples().empty() || !validPage(trail_.page())) return {};
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(trail_.page())];
  const int rotation = viewport_.rotationForPage(trail_.page());
  double left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  for (const editor::LaserSample& sample : trail_.samples()) {
    const Point p = viewer::pageUnitToView(box, rotation, sample.point);
    if (first) {
      // Half a unit on each side gives even a single sample an area.
      left = p.x - 0.5, top = p.y - 0.5, right = p.x + 0.5, bottom = p.y + 0.5;
      first = false;
    } else {
      left = std::min(left, p.x - 0.5), top = std::min(top, p.y - 0.5);
      right = std::max(right, p.x + 0.5), bottom = std::max(bottom, p.y + 0.5);
    }
  }
  // The widest glow pass reaches 1.25 times the width from the centre line. For a width of 4 that
  // is 5, and the margin here is 11.
  const double grow = 2 * trail_.settings().width + 3;
  return {left - grow, top - grow, right - left + 2 * grow, bottom - top + 2 * grow};
}

void LaserPointer::draw(QPainter& painter, const QRectF& dirty) const {
  const viewer::Box b = bounds();
  // Empty bounds also stand for an invalid page, so the page lookup below stays in range.
  if (empty(b) || !QRectF(b.x, b.y, b.width, b.height).intersects(dirty)) return;
  const viewer::Box& box = viewport_.layout().pages[static_cast<std::size_t>(trail_.page())];
  const int rotation = viewport_.rotationForPage(trail_.page());
  const std::vector<editor::LaserSample>& samples = trail_.samples();
  const std::size_t n = samples.size();
  std::vector<Point> points;
  points.reserve(n);
  for (const editor::LaserSample& sample : samples) points.push_back(sample.point);
  const std::vector<CubicSegment> segments = inkSegments(points, InkSmoothing::smoothed);
  auto view = [&](Point unit) {
    const Point p = viewer::pageUnitToView(box, rotation, unit);
    return QPointF(p.x, p.y);
  };
  const editor::LaserSettings& settings = trail_.settings();
  auto colour = [&](double alpha) {
    return QColor::fromRgbF(static_cast<float>(settings.red), static_cast<float>(settings.green),
                            static_cast<float>(settings.blue), static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  };

  painter.save();
  painter.setClipRect(QRectF(box.x, box.y, box.width, box.height), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The wide faint passes go down first and the opaque core last. A width of 4 is drawn as 10, 6
  // and 4.
  for (const GlowPass& pass : kGlowPasses) {
    const double width = pass.widthFactor * settings.width;
    for (std::size_t i = 1; i <= segments.size(); ++i) {
      const CubicSegment& s = segments[i - 1];
      QPainterPath path(view(s.start));
      path.cubicTo(view(s.control1), view(s.control2), view(s.end));
      // Each segment is stroked on its own, since opacity varies along the trail. It takes the
      // opacity of the sample with its own number, capped at the last one to keep the index in
      // range.
      QPen pen(colour(pass.alpha * trail_.opacity(std::min(i, n - 1))), width, Qt::SolidLine, Qt::RoundCap);
      painter.strokePath(path, pen);
    }
    // Drawn apart from the segments, so a trail of one sample still shows as a dot.
    const QPointF head = view(samples.back().point);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(pass.alpha * trail_.opacity(n - 1)));
    painter.drawEllipse(head, width / 2, width / 2);
  }
  painter.restore();
}

}  // namespace tolvo_pdf::macos
