/*
 * Builds sample marks for canvas tests: a few single strokes and assets, and one page that shows
 * the tools side by side. Positions are fractions of the page, so sizes meant in points are
 * divided by the page's width and height. The builders set the fields a mark needs directly, and
 * they compute the bounds again wherever smoothing is chosen after the stroke was made.
 */
#include "MarkGallery.h"

#include <cmath>

#include "CanvasFixture.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/text/RichText.h"

namespace tolvo_pdf::macos::testing {

using drawing::Mark;
using drawing::Tool;

// Sets colour, width and opacity only. Pattern and cap keep their defaults until a caller changes
// them.
StrokeStyle inkStyle(double red, double green, double blue, double width, double opacity) {
  StrokeStyle style;
  style.red = red;
  style.green = green;
  style.blue = blue;
  style.width = width;
  style.opacity = opacity;
  return style;
}

// Red, green, blue and white quadrants make a flipped, turned or cropped picture easy to
// recognise.
QImage quadrantImage() {
  QImage image(64, 64, QImage::Format_RGBA8888);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      QColor c = y < 32 ? (x < 32 ? Qt::red : Qt::green) : (x < 32 ? Qt::blue : Qt::white);
      image.setPixelColor(x, y, c);
    }
  }
  return image;
}

std::shared_ptr<const ImageAsset> quadrantAsset(ImageBlendMode blend) {
  const QImage image = quadrantImage();
  // A row takes 64 * 4 = 256 bytes without padding, so the image's memory is exactly the 16384
  // bytes of tightly packed RGBA that 64 x 64 pixels need.
  return ImageAsset::fromRGBA(64, 64, ByteSpan(image.constBits(), std::size_t(image.sizeInBytes())), blend);
}

// Draws a sine wave across `area` whose width swells and thins along the way. There is one width
// factor for each point, so both lists must grow together.
Mark variableStroke(std::size_t count, double opacity, double cycles, TextBox area) {
  constexpr double kTurn = 6.283185307179586;
  std::vector<Point> points;
  std::vector<double> factors;
  const double middle = (area.top + area.bottom) / 2;
  const double swing = (area.bottom - area.top) / 2;
  for (std::size_t i = 0; i < count; ++i) {
    // `t` stays below 1, so the wave ends one step before the right edge: with 400 points the last
    // is at 0.9975.
    const double t = static_cast<double>(i) / static_cast<double>(count);
    points.push_back({area.left + (area.right - area.left) * t, middle + swing * std::sin(cycles * t * kTurn)});
    // Factors run from 0.3 to 1. The half angle gives one swelling per cycle: with 1.5 cycles the
    // factor is 0.3 at t = 0 and 1 at t = 1/3.
    factors.push_back(0.3 + 0.7 * std::fabs(std::sin(cycles * t * kTurn / 2)));
  }
  Mark mark = strokeMark(Tool::pen, points, inkStyle(0.1, 0.3, 0.8, 8, opacity));
  mark.smoothing = InkSmoothing::smoothed;
  mark.widthFactors = factors;
  // The smoothing takes part in the bounds, so it has to be set first.
  mark.bounds = inkBounds(mark.points, mark.smoothing);
  return mark;
}

Mark pencilStroke(PageSize page, std::vector<Point> points, double edgeSoftness, double red) {
  Mark mark = strokeMark(Tool::pencil, points, inkStyle(red, 0.2, 0.25, 10, 1));
  mark.smoothing = InkSmoothing::smoothed;
  mark.bounds = inkBounds(mark.points, mark.smoothing);
  drawing::PencilStrokeData data;
  data.appearance.texture = {1, 7, 1, 0.35, 0.9};
  data.appearance.edgeSoftness = edgeSoftness;
  // The texture is anchored at the first point, so `points` must not be empty.
  data.frame = pencilTextureFrame(page, points.front());
  mark.pencil = data;
  return mark;
}

namespace {

Mark imageMark(TextBox at, const ImageCrop& crop, ImageBlendMode blend) {
  Mark mark;
  mark.tool = Tool::image;
  // Corners run clockwise from the top left. The order matters, because a flipped picture is
  // expressed by exchanging these points.
  mark.points = {{at.left, at.top}, {at.right, at.top}, {at.right, at.bottom}, {at.left, at.bottom}};
  mark.bounds = at;
  mark.image = quadrantAsset(blend);
  mark.imageCrop = crop;
  return mark;
}

// Holds a plain and a bold coloured run in one paragraph and a bullet item in the next, so that
// run styles, list layout and wrapping appear in a single box.
Mark textBoxMark(TextBox at) {
  text::Paragraph title;
  title.runs = {text::Run{"Rich text ", {}}, text::Run{"in a box", {}}};
  title.runs[0].style.fontSize = 14;
  title.runs[1].style.fontSize = 14;
  title.runs[1].style.bold = true;
  title.runs[1].style.color = {0.7, 0.1, 0.1, 1};
  text::Paragraph item;
  item.style.listKind = text::ListKind::bullet;
  item.runs = {text::Run{"a bullet that wraps onto a second line of the box", {}}};
  item.runs[0].style.fontSize = 11;
  Mark mark;
  mark.tool = Tool::textBox;
  mark.points = {{at.left, at.top}, {at.right, at.top}, {at.right, at.bottom}, {at.left, at.bottom}};
  mark.bounds = at;
  // The text is shared and const, so copies of the mark can point to the same one.
  mark.richText = std::make_shared<const text::RichText>(text::RichText::fromParagraphs({title, item}));
  return mark;
}

}  // namespace

// Returns the marks for one page. The tapes come last because they are meant to lie over the pen
// loop and the rectangle added earlier. Both page sides must be above zero, since sizes in points
// are divided by them.
std::vector<Mark> everyTool(PageSize page) {
  std::vector<Mark> marks;
  // Pen: a translucent loop that crosses itself.
  Mark pen =
      strokeMark(Tool::pen, {{0.05, 0.3}, {0.2, 0.45}, {0.2, 0.3}, {0.05, 0.45}}, inkStyle(0.9, 0.1, 0.1, 5, 0.5));
  marks.push_back(pen);
  // Marker across the black text band: multiplied.
  marks.push_back(strokeMark(Tool::marker, {{0.05, 0.2}, {0.45, 0.2}}, inkStyle(1, 0.9, 0, 14, 0.6)));
  // Text highlight over the band's right part.
  Mark highlight = strokeMark(Tool::textHighlight, {{0.55, 0.12}, {0.9, 0.21}}, inkStyle(0.3, 0.9, 0.3, 1, 0.5));
  marks.push_back(highlight);
  // Rectangle with fill, ellipse dotted, dashed line, arrow.
  Mark rect = strokeMark(Tool::rectangle, {{0.27, 0.3}, {0.42, 0.45}}, inkStyle(0.1, 0.2, 0.7, 3));
  rect.fill = ShapeFill{0.8, 0.9, 1};
  marks.push_back(rect);
  Mark ellipse = strokeMark(Tool::ellipse, {{0.47, 0.3}, {0.62, 0.45}}, inkStyle(0.6, 0.1, 0.6, 3));
  ellipse.style.pattern = 2;
  marks.push_back(ellipse);
  Mark dashed = strokeMark(Tool::line, {{0.67, 0.3}, {0.95, 0.3}}, inkStyle(0.1, 0.5, 0.1, 3));
  dashed.style.pattern = 1;
  dashed.style.cap = 1;
  marks.push_back(dashed);
  marks.push_back(strokeMark(Tool::arrow, {{0.67, 0.45}, {0.95, 0.36}}, inkStyle(0.2, 0.2, 0.2, 2.5)));
  // Polygon: a closed cubic triangle.
  Mark polygon = strokeMark(Tool::polygon,
                            {{0.05, 0.62},
                             {0.05, 0.62},
                             {0.12, 0.5},
                             {0.12, 0.5},
                             {0.12, 0.5},
                             {0.2, 0.62},
                             {0.2, 0.62},
                             {0.2, 0.62},
                             {0.05, 0.62},
                             {0.05, 0.62}},
                            inkStyle(0.8, 0.4, 0, 2));
  // The ten points are a start and three segments of two control points and an end: 1 + 3 * 3. The
  // control points coincide with the ends, which keeps the sides straight, and the last point
  // repeats the first to close the shape.
  polygon.smoothing = InkSmoothing::cubic;
  polygon.fill = ShapeFill{1, 0.85, 0.6};
  // Computed again, because the stroke was built before it became cubic.
  polygon.bounds = inkBounds(polygon.points, polygon.smoothing);
  marks.push_back(polygon);
  // Note icon.
  Mark note;
  note.tool = Tool::note;
  note.style = drawing::noteStyle();
  // The icon measures 24 x 24 points whatever the page size; on a page 300 wide that is 0.08 of
  // the width. Its only point is the top left corner.
  note.bounds = {0.25, 0.5, 0.25 + 24 / page.width, 0.5 + 24 / page.height};
  note.points = {{note.bounds.left, note.bounds.top}};
  note.text = "A note";
  marks.push_back(note);
  // Image, cropped to its top half.
  marks.push_back(imageMark({0.35, 0.5, 0.5, 0.6}, {0, 0, 1, 0.5}, ImageBlendMode::normal));
  // Text box and sticky note.
  marks.push_back(textBoxMark({0.55, 0.5, 0.95, 0.68}));
  drawing::StickyNoteData sticky;
  sticky.paper = {2, 10, 6, 0.5, {1, 0.95, 0.6}, {0.6, 0.75, 0.9}};
  // The same 72 x 60 as the box below, so the note is shown at its own size.
  sticky.width = 72;
  sticky.height = 60;
  marks.push_back(drawing::makeStickyNote(0, {0.05, 0.66, 0.05 + 72 / page.width, 0.66 + 60 / page.height}, sticky));
  // Pencil and variable ink.
  marks.push_back(pencilStroke(page, {{0.3, 0.75}, {0.36, 0.7}, {0.42, 0.85}, {0.5, 0.74}}, 0.5));
  // 400 closely spaced points at half opacity, so that overlaps between neighbouring pieces of
  // different width would show as darker spots.
  marks.push_back(variableStroke(400, 0.5, 1.5, {0.55, 0.72, 0.95, 0.92}));
  // Tape: covered with a pattern over the pen loop, revealed over the rectangle.
  Mark covered = strokeMark(Tool::tape, {{0.03, 0.4}, {0.22, 0.4}}, inkStyle(0.95, 0.6, 0.7, 16));
  covered.tapePattern = TapePattern::hearts;
  marks.push_back(covered);
  Mark revealed = strokeMark(Tool::tape, {{0.25, 0.4}, {0.44, 0.4}}, inkStyle(0.3, 0.6, 0.9, 16));
  // Only this strip is marked as revealed; the one before it keeps the default and carries a
  // pattern instead.
  revealed.tapeRevealed = true;
  marks.push_back(revealed);
  return marks;
}

}  // namespace tolvo_pdf::macos::testing
