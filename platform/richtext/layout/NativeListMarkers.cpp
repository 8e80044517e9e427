/*
 * Turns a laid-out container into list marker frames and clipped link rectangles, and paints the
 * markers. The two link queries share one walk over the container's attribute runs, which either
 * gathers every rectangle or stops at the first that holds a point. Markers take two steps: they
 * are computed with the origin already added, and the painting step then takes the frames as they
 * are. Nothing is cached here, so results describe the layout at the time of the call.
 */
#include "platform/richtext/layout/NativeListMarkers.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "platform/richtext/MainThread.h"

namespace tolvo_pdf::macos {
namespace {

QColor qtColor(const TextColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// The right and bottom edges are tested as well because finite parts can still overflow: x and
// width of 1e308 each give an infinite right edge. A zero size passes and simply yields no links.
void checkClip(const QRectF& clip) {
  require(std::isfinite(clip.x()) && std::isfinite(clip.y()) && std::isfinite(clip.width()) &&
              std::isfinite(clip.height()) && clip.width() >= 0 && clip.height() >= 0 && std::isfinite(clip.right()) &&
              std::isfinite(clip.bottom()),
          "Invalid native link clip");
}

/// Collects link rectangles; with a point, only the first one that holds it.
std::vector<NativeTextLink> textLinks(const FlowLayout& layout, std::size_t container, std::optional<QPointF> point,
                                      const QRectF& clip) {
  require(detail::onMainThread() && container < layout.containerCount(), "Invalid native link layout");
  checkClip(clip);
  std::vector<NativeTextLink> links;
  // Written as a negated conjunction so that a NaN coordinate, which fails every comparison, also
  // returns no links.
  if (point && !(point->x() >= clip.left() && point->x() <= clip.right() && point->y() >= clip.top() &&
                 point->y() <= clip.bottom())) {
    return links;
  }
  CharacterRange laid = layout.characterRange(container);
  if (laid.length == 0) return links;
  const TolvoPDFFlowTextStorage& storage = layout.storage();
  std::size_t first = storage.paragraphIndex(laid.location);
  // The end is exclusive, so step back one: for "abc" plus a line feed, laid out as 0 to 4,
  // position 4 already belongs to the next paragraph.
  std::size_t last = storage.paragraphIndex(std::max<qsizetype>(laid.end() - 1, laid.location));
  for (std::size_t p = first; p <= last; ++p) {
    const StoredParagraph& paragraph = *storage.paragraph(p);
    qsizetype start = storage.paragraphStart(p);
    // The part of the paragraph inside this container, counted from the paragraph's start. With 10
    // to 30 laid out and 12 characters starting at 4, it begins at 6 and has length 6.
    CharacterRange piece{std::max(laid.location, start) - start,
                         std::min(laid.end(), start + paragraph.content.length()) - std::max(laid.location, start)};
    // Returning from the callback ends only that run, so this flag makes the remaining runs do
    // nothing and then ends the paragraph loop.
    bool done = false;
    paragraph.content.forEachRun(piece, [&](CharacterRange run, const SharedAttributes& attributes) {
      if (done || !attributes->link) return;
      for (const ContainerRect& rect : layout.selectionRects({run.location + start, run.length})) {
        if (rect.container != container) continue;
        QRectF cut = rect.rect.intersected(clip);
        if (cut.isEmpty()) continue;
        if (point && !cut.contains(*point)) continue;
        // The limit counts rectangles, not links; one link can use up several.
        require(links.size() < kMaxNativeLinkRects, "Native text links exceed segment limit");
        links.push_back({*attributes->link, cut});
        if (point) {
          done = true;
          return;
        }
      }
    });
    if (done) break;
  }
  return links;
}

}  // namespace

std::vector<NativeListMarker> nativeListMarkers(const FlowLayout& layout, std::size_t container, QPointF origin,
                                                const QRectF& clip) {
  detail::requireMainThread(detail::kAdapterThread);
  require(container < layout.containerCount(), "Invalid list marker layout");
  std::vector<NativeListMarker> markers;
  const auto& records = *layout.listRecords();
  if (records.empty() || clip.isEmpty()) return markers;
  // Fragments are in container coordinates while the clip includes the origin.
  double bottom = clip.bottom() - origin.y();
  double width = layout.container(container).width;
  for (const ListRecord& record : records) {
    auto line = layout.lineOf(record.paragraphRange.location);
    // An item that found no room has no line, and only a paragraph's first line carries a marker,
    // so an item continued from an earlier container gets none here.
    if (!line || line->line != 0) continue;
    const LineFragment& fragment = layout.fragment(*line);
    if (fragment.container < container) continue;
    if (fragment.container > container || fragment.top > bottom) break;  // the rest lies further on
    const ParagraphFormat& style = *record.paragraphStyle;
    // Needs at least one list in the style, as the unsigned size would wrap at zero. The outermost
    // level has offset 0, the third two steps.
    double levelOffset = static_cast<double>(style.textLists.size() - 1) * kListLevelStep;
    // Right-to-left markers are measured from the right edge: width 400, larger indent 36, no
    // level offset and marker width 12 give x = 352.
    double x = record.rightToLeft
                   ? width - std::max(style.headIndent, style.firstLineHeadIndent) - levelOffset - record.markerWidth
                   : levelOffset + style.firstLineHeadIndent;
    // The descender counts as a positive distance below the baseline. Baseline 50, ascender 12 and
    // descender 3 give a frame from 38 to 53.
    double ascender = record.markerFont.ascender();
    double height = ascender + record.markerFont.descender();
    markers.push_back({record.paragraphRange,
                       QRectF(origin.x() + x, origin.y() + fragment.baseline - ascender, record.markerWidth, height),
                       record.marker, record.markerFont, record.markerColor, record.checklist, record.checked});
  }
  return markers;
}

void drawNativeListMarkers(QPainter& painter, const std::vector<NativeListMarker>& markers, const QRectF& dirty) {
  detail::requireMainThread(detail::kAdapterThread);
  for (const NativeListMarker& marker : markers) {
    if (!marker.frame.intersects(dirty)) continue;
    painter.save();
    // Adding the ascender to the frame's top recovers the baseline, where drawText places its
    // origin. Translating before scaling keeps this offset in points, while the enlarged layout
    // font is shrunk back to size.
    painter.translate(marker.frame.left(), marker.frame.top() + marker.font.ascender());
    painter.scale(1.0 / kLayoutScale, 1.0 / kLayoutScale);
    painter.setFont(marker.font.layoutFont());
    painter.setPen(qtColor(marker.color));
    painter.drawText(QPointF(0, 0), marker.marker);
    painter.restore();
  }
}

std::optional<QString> nativeTextLinkAtPoint(const FlowLayout& layout, std::size_t container, QPointF point,
                                             const QRectF& clip) {
  auto links = textLinks(layout, container, point, clip);
  if (links.empty()) return std::nullopt;
  return links.front().target;
}

std::vector<NativeTextLink> nativeTextLinkRegions(const FlowLayout& layout, std::size_t container, const QRectF& clip) {
  return textLinks(layout, container, std::nullopt, clip);
}

}  // namespace tolvo_pdf::macos
