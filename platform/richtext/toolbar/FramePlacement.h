#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include "core/text/TextToolbarConfiguration.h"

namespace tolvo_pdf::macos {

/// The transform that puts a container of `content` points (0..width, 0..height) onto the rectangle that
/// `corners` span: top-left, top-right, bottom-right, bottom-left; corner 2 is not read. Throws `message` unless
/// the corners span a rectangle of positive size turned by any angle, not mirrored or sheared, and the content
/// size is finite and positive.
QTransform frameTransform(const QPointF corners[4], QSizeF content, const char* message);

/// Where the bar and its parts go for one visible rectangle, each in the coordinates of its parent.
struct ToolbarGeometry {
  QRect bar;                ///< in the overlay
  QRect formattingScroll;   ///< in the bar
  QRect formattingContent;  ///< in the scroll area
  QRect actions;            ///< in the bar: cancel and finish
};

/// The bar centred in `visible`, `edgeInset` from the configured edge, as wide as the formatting row of
/// `rowWidth` and the actions of `actionsWidth` need, but no wider than `maxWidth` and the inset rectangle.
/// A row wider than the bar scrolls inside it.
ToolbarGeometry toolbarGeometry(const text::TextToolbarConfiguration& configuration, const QRectF& visible,
                                double rowWidth, double actionsWidth);

}  // namespace tolvo_pdf::macos
