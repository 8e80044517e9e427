#pragma once

#include <QPainter>
#include <QRectF>
#include <cstddef>

#include "core/drawing/Geometry.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

/// The view rectangle of a note's icon: placed at the view point of the left-top corner of `bounds`, sized from
/// the unrotated page so that the icon stays upright under every rotation, no larger than the page's box and
/// pushed back inside it. Throws what `pageUnitToView` throws.
QRectF noteViewRect(const viewer::Box& box, int rotation, const TextBox& bounds, PageSize pageSize, double zoom);

/// The view rectangle of a group of notes that share one place: the same rectangle as `noteViewRect`.
QRectF noteGroupViewRect(const viewer::Box& box, int rotation, const TextBox& bounds, PageSize pageSize, double zoom);

/// Draws the count badge over a group of `count` notes in `rect`: nothing for fewer than two notes or when
/// `rect` misses `dirty`; "9+" above nine. Never throws.
void drawNoteGroup(QPainter& painter, const QRectF& rect, std::size_t count, const QRectF& dirty);

}  // namespace tolvo_pdf::macos
