/*
 * Pure arithmetic that turns four corners into an affine transform, and a visible rectangle with
 * two measured widths into whole-pixel rectangles for the bar and its parts. Neither function
 * keeps state or touches a widget, so the caller applies the results and asks again when an input
 * changes.
 */
#include "platform/richtext/toolbar/FramePlacement.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {
namespace {

// Relative to the product of the edge lengths, so it bounds the cosine of the angle between them
// whatever the size of the frame.
constexpr double kRightAngleTolerance = 1e-7;
constexpr double kBarPadding = 16;  // the row's and the actions' margins inside the bar, together

}  // namespace

QTransform frameTransform(const QPointF corners[4], QSizeF content, const char* message) {
  QPointF u = corners[1] - corners[0];
  QPointF v = corners[3] - corners[0];
  double w = std::hypot(u.x(), u.y());
  double h = std::hypot(v.x(), v.y());
  // Positive for an upright frame with y downwards: edges (1, 0) and (0, 1) give 1. A mirrored
  // frame gives -1 and is refused.
  double cross = u.x() * v.y() - v.x() * u.y();
  double dot = u.x() * v.x() + u.y() * v.y();
  bool valid = std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && std::isfinite(content.width()) &&
               std::isfinite(content.height()) && content.width() > 0 && content.height() > 0 && cross > 0 &&
               std::abs(dot) <= w * h * kRightAngleTolerance;
  require(valid, message);
  // Dividing each edge by the content size makes the far content corner land on the far frame
  // corner: with content 200 wide and a top edge of (100, 0), the factor is 0.5 and x = 200 maps
  // to 100.
  return QTransform(u.x() / content.width(), u.y() / content.width(), v.x() / content.height(),
                    v.y() / content.height(), corners[0].x(), corners[0].y());
}

ToolbarGeometry toolbarGeometry(const text::TextToolbarConfiguration& configuration, const QRectF& visible,
                                double rowWidth, double actionsWidth) {
  double inset = configuration.edgeInset;
  double height = configuration.height;
  double y = configuration.placement == text::TextToolbarPlacement::smallerY
                 ? visible.y() + inset
                 : visible.y() + visible.height() - inset - height;
  // With a visible width of 400, inset 10, `maxWidth` 600, a row of 300 and actions of 80, the
  // candidates are 600, 380 and 396, so the bar is 380 wide and 284 remain for the scroll area.
  // The floor of 1 covers a rectangle narrower than its insets.
  double width = std::max(
      1.0, std::min({configuration.maxWidth, visible.width() - 2 * inset, rowWidth + actionsWidth + kBarPadding}));
  ToolbarGeometry geometry;
  geometry.bar = QRectF(visible.x() + visible.width() / 2 - width / 2, y, width, height).toAlignedRect();
  int scrollWidth = static_cast<int>(std::max(0.0, width - actionsWidth - kBarPadding));
  geometry.formattingScroll = QRect(2, 1, std::max(0, scrollWidth - 2), static_cast<int>(height) - 2);
  geometry.formattingContent = QRect(0, 0, static_cast<int>(rowWidth), static_cast<int>(height) - 2);
  geometry.actions =
      QRect(static_cast<int>(width - actionsWidth - 8), 0, static_cast<int>(actionsWidth), static_cast<int>(height));
  return geometry;
}

}  // namespace tolvo_pdf::macos
