#pragma once

#include <QImage>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::macos::testing {

/// Style of the given colour, width and opacity.
StrokeStyle inkStyle(double red, double green, double blue, double width = 4, double opacity = 1);

/// An image of 64 x 64 pixels in four quadrants: red top-left, green top-right, blue bottom-left, white
/// bottom-right.
QImage quadrantImage();
std::shared_ptr<const ImageAsset> quadrantAsset(ImageBlendMode blend = ImageBlendMode::normal);

/// A mark of every tool placed apart on a page of 400 x 300 points, in drawing order (Tape last).
std::vector<drawing::Mark> everyTool(PageSize page);

/// A variable-width stroke of `count` samples that swings `cycles` times across `area`.
drawing::Mark variableStroke(std::size_t count, double opacity, double cycles, TextBox area);

drawing::Mark pencilStroke(PageSize page, std::vector<Point> points, double edgeSoftness, double red = 0.2);

}  // namespace tolvo_pdf::macos::testing
