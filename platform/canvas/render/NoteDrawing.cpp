/*
 * Places note icons on a page and paints the count badge of notes that share a place. Single notes
 * and groups go through the same placement, so a badge rectangle made here coincides with the
 * icon's. Badge painting is confined to that rectangle, and its label is sized to fit it and
 * centred by its ink.
 */
#include "platform/canvas/render/NoteDrawing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <charconv>

#include "platform/canvas/render/Painting.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::size_t kMaxCountedNotes = 9;
constexpr double kBadgeCornerRatio = 0.2;
constexpr double kLabelWidthPerCharacter = 0.75;
constexpr double kLabelHeightRatio = 0.65;
constexpr double kMaxLabelSize = 12;

// `value` kept within [low, high] as the icon is pushed back into its page: a start before the page goes to its
// edge, one past the far edge to the last place where the icon still fits.
double pushedInside(double value, double low, double high) {
  // Unlike `std::clamp`, this has a defined result even if rounding leaves `high` slightly below
  // `low`.
  if (value >= low && value <= high) return value;
  return value < low ? low : high;
}

// `to_chars` writes no terminator, so the length comes from the end pointer it returns.
QString badgeLabel(std::size_t count) {
  if (count > kMaxCountedNotes) return QStringLiteral("9+");
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, count);
  return QString::fromLatin1(digits, static_cast<qsizetype>(result.ptr - digits));
}

}  // namespace

// Only the anchor is turned with the page; width and height are not swapped. With zoom 2, a page
// 500 wide and bounds spanning 0.04 of it, the icon is 40 wide; in a box from 0 to 1000 an anchor
// at 980 is pushed back to 960. Capping the size at the box first is what leaves a place where the
// icon fits.
QRectF noteViewRect(const viewer::Box& box, int rotation, const TextBox& bounds, PageSize pageSize, double zoom) {
  const Point origin = viewer::pageUnitToView(box, rotation, {bounds.left, bounds.top});
  const double width = std::min(zoom * (bounds.right - bounds.left) * pageSize.width, box.width);
  const double height = std::min(zoom * (bounds.bottom - bounds.top) * pageSize.height, box.height);
  const double x = pushedInside(origin.x, box.x, box.x + box.width - width);
  const double y = pushedInside(origin.y, box.y, box.y + box.height - height);
  return {x, y, width, height};
}

QRectF noteGroupViewRect(const viewer::Box& box, int rotation, const TextBox& bounds, PageSize pageSize, double zoom) {
  return noteViewRect(box, rotation, bounds, pageSize, zoom);
}

void drawNoteGroup(QPainter& painter, const QRectF& rect, std::size_t count, const QRectF& dirty) {
  if (count < 2 || !render::meets(rect, dirty)) return;
  render::PainterState state(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Intersecting keeps the clip the caller has already set; replacing it would let the badge paint
  // outside the dirty area.
  painter.setClipRect(rect, Qt::IntersectClip);
  const double radius = kBadgeCornerRatio * std::min(rect.width(), rect.height());
  QPainterPath badge;
  badge.addRoundedRect(rect, radius, radius);
  painter.fillPath(badge, QGuiApplication::palette().color(QPalette::Highlight));

  const QString label = badgeLabel(count);
  // The tightest of three limits wins: "9+" in a 12 by 12 badge gives 12 / 1.5 = 8 by width, 7.8
  // by height and 12 by the cap, so 7.8.
  const double size = std::min({rect.width() / (static_cast<double>(label.size()) * kLabelWidthPerCharacter),
                                kLabelHeightRatio * rect.height(), kMaxLabelSize});
  // Written as a negation so that a NaN size is caught too; `QFont` accepts only sizes above zero.
  if (!(size > 0)) return;
  QFont font = QGuiApplication::font();
  font.setPointSizeF(size);
  font.setBold(true);
  const QFontMetricsF metrics(font);
  const QRectF measured = metrics.tightBoundingRect(label);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QPointF centre = rect.center();
  // `drawText` takes a baseline origin, while the measured rectangle is relative to it, usually
  // with a negative top. With centre (10, 10), left 1, top -9, width 6 and height 9, the origin is
  // (6, 14.5) and the ink spans 7 to 13 and 5.5 to 14.5.
  painter.drawText(
      QPointF(centre.x() - measured.width() / 2 - measured.left(), centre.y() - measured.height() / 2 - measured.top()),
      label);
}

}  // namespace tolvo_pdf::macos
