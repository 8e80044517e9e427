/*
 * Builds the mark for a new text box from a clamped corner and the fixed box size.
 */
#include "platform/plugin/editor/text/NewTextBox.h"

#include <algorithm>
#include <memory>

#include "core/text/RichText.h"

namespace tolvo_pdf::macos {

drawing::Mark newTextBox(std::int32_t page, Point point) {
  // With a width of 0.45, x 0.8 becomes 0.55 and right is 1; x 0.3 stays.
  const double x = std::min(point.x, 1 - kNewTextBoxWidth);
  const double y = std::min(point.y, 1 - kNewTextBoxHeight);
  const double right = x + kNewTextBoxWidth;
  const double bottom = y + kNewTextBoxHeight;
  drawing::Mark mark;
  mark.tool = drawing::Tool::textBox;
  mark.page = page;
  mark.style = StrokeStyle{0, 0, 0, 1, 1, 0, 0, 0, 0};
  mark.bounds = {x, y, right, bottom};
  // Clockwise from the top left; these repeat the bounds, so change both together.
  mark.points = {{x, y}, {right, y}, {right, bottom}, {x, bottom}};
  // The store takes a box's corners only as straight edges.
  mark.smoothing = InkSmoothing::straight;
  mark.richText = std::make_shared<const text::RichText>(text::RichText::fromParagraphs({text::Paragraph()}));
  mark.imageCrop = ImageCrop{};
  return mark;
}

}  // namespace tolvo_pdf::macos
