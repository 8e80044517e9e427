#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

#include "platform/richtext/layout/FlowLayout.h"

namespace tolvo_pdf::macos {

/// One positioned list marker.
struct NativeListMarker {
  CharacterRange characterRange;  // the list paragraph
  QRectF frame;                   // the marker's box in the caller's coordinates
  QString marker;
  TextFont font;
  TextColor color;
  bool checklist = false;
  bool checked = false;
};

/// One rectangle of one link.
struct NativeTextLink {
  QString target;
  QRectF rect;  // container coordinates, cut to the clip
};

inline constexpr std::size_t kMaxNativeLinkRects = 32768;

/// The markers of the list paragraphs whose first line lies in `container`, for a container whose origin is at
/// `origin` in the caller's coordinates; `clip` (caller's coordinates) bounds the search: markers below it are not
/// computed. The marker sits where the paragraph's text would begin without the room left for it. Main thread.
std::vector<NativeListMarker> nativeListMarkers(const FlowLayout& layout, std::size_t container, QPointF origin,
                                                const QRectF& clip);

/// Draws the markers that meet `dirty` with a painter in the markers' coordinates.
void drawNativeListMarkers(QPainter& painter, const std::vector<NativeListMarker>& markers, const QRectF& dirty);

/// The link under a point of a container (container coordinates), or nothing; the point must lie in `clip`.
std::optional<QString> nativeTextLinkAtPoint(const FlowLayout& layout, std::size_t container, QPointF point,
                                             const QRectF& clip);

/// Every rectangle of every link laid out in the container, cut to `clip`, in text order.
std::vector<NativeTextLink> nativeTextLinkRegions(const FlowLayout& layout, std::size_t container, const QRectF& clip);

}  // namespace tolvo_pdf::macos
