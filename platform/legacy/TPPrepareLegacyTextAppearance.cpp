/*
 * Paints one legacy text record into an in-memory bitmap and hands the pixels back as an image
 * asset. The entry function at the end drives everything: it measures the box, picks a raster
 * size, paints the frame, styles and lays out the text, then draws the strike lines itself.
 * Geometry stays in box units throughout, and a single painter scale maps it to pixels. Validation
 * is spread along this path, so colours and spans are checked while painting is under way; a
 * failed check abandons the local buffer and no partial image is returned.
 */
#include "platform/legacy/TPPrepareLegacyTextAppearance.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/Error.h"
#include "platform/legacy/LegacyExtras.h"
#include "platform/legacy/LegacyFields.h"
#include "platform/legacy/LegacyImage.h"
#include "platform/richtext/layout/FlowLayout.h"
#include "platform/richtext/storage/TolvoPDFFlowTextStorage.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

constexpr const char* kAppearanceKeys[] = {"padding", "borderWidth", "background", "border"};
constexpr const char* kSpanKeys[] = {"text",      "fontFamily", "fontSize", "bold",     "italic",
                                     "underline", "strike",     "color",    "alignment"};
constexpr const char* kVerticalAlignments[] = {"top", "middle", "bottom"};
constexpr double kMaxPadding = 65536;
/// A strike line is a eighteenth of its font size thick, never thinner than half a point.
constexpr double kStrikeWidthPerPoint = 1.0 / 18;
// Takes over below 9 points: size 18 gives 18/18 = 1, while size 6 would give 0.33 and is raised
// to 0.5.
constexpr double kMinStrikeWidth = 0.5;

// Refuses keys outside the list but does not notice missing ones; those are left to the code that
// reads each key. The value must already be known to be a map.
void requireKeys(const FlutterValue& map, std::span<const char* const> keys, const char* message) {
  for (const auto& [key, value] : map.map()) require(key.isString() && legacy::listed(key.string(), keys), message);
}

// Measures along the edge itself, so a tilted box keeps its true side lengths: (0, 0) to (3, 4) is
// 5.
double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

QColor opaque(const text::Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f); }

// Also serves as a pure check: drawFrame calls it for a border colour it will not paint with.
text::Color appearanceColor(const FlutterValue& value) {
  std::optional<text::Color> color = legacy::fractionColor(value);
  require(color.has_value(), "Invalid legacy appearance color");
  return *color;
}

/// The box and its insets, in box units (PDF points).
struct Box {
  double width = 0;
  double height = 0;
  // Declared in the order the payload's padding list uses, with bottom ahead of right and top.
  double left = 0, bottom = 0, right = 0, top = 0;
  // Stroke width of the frame. It is not taken off the content size, so with little padding the
  // text is painted over the border.
  double border = 0;

  double contentWidth() const { return width - left - right; }
  double contentHeight() const { return height - bottom - top; }
};

// Reads points 0, 1 and 3 without checking the count, so the caller must have made sure there are
// four.
Box boxOf(const FlutterValue& appearance, const drawing::LegacyInk& ink) {
  Box box;
  box.width = distance(ink.points[0], ink.points[1]);
  box.height = distance(ink.points[0], ink.points[3]);
  // A zero side has to be refused here because rasterSize and the painter's scale both divide by
  // the sides.
  auto extent = [](double side) { return std::isfinite(side) && side > 0 && side <= kMaxLegacyTextExtent; };
  require(extent(box.width) && extent(box.height), "Invalid legacy text extent");

  const FlutterValue& padding = appearance["padding"];
  require(padding.isList() && padding.list().size() == 4, "Invalid legacy text padding");
  for (const FlutterValue& inset : padding.list())
    require(TPNumber(inset, 0, kMaxPadding), "Invalid legacy text padding");
  const FlutterValue::List& p = padding.list();
  box.left = p[0].doubleValue();
  box.bottom = p[1].doubleValue();
  box.right = p[2].doubleValue();
  box.top = p[3].doubleValue();
  // The comparison is strict: on a box 100 wide, insets of 60 and 40 leave no content and are
  // refused.
  require(box.left + box.right < box.width && box.bottom + box.top < box.height,
          "Invalid legacy text content rectangle");

  const FlutterValue& border = appearance["borderWidth"];
  require(TPNumber(border, 0, kMaxLegacyTextBorder), "Invalid legacy text content rectangle");
  box.border = border.doubleValue();
  // Keeps the rectangle stroked by drawFrame from getting negative sides, since it is smaller than
  // the box by one border width each way.
  require(box.border <= std::min(box.width, box.height), "Legacy text border exceeds its rectangle");
  return box;
}

// The tightest of four limits sets one scale for both sides. A 612 x 792 box keeps the full 2 and
// becomes 1224 x 1584; a 4096 x 1024 box is held to 2048 / 4096 = 0.5 and becomes 2048 x 512; a
// 2000 x 2000 box is held by the pixel total to about 0.887 and becomes 1773 x 1773.
QSize rasterSize(const Box& box) {
  double scale =
      std::min({kLegacyTextPixelsPerUnit, kMaxLegacyTextRasterSide / box.width, kMaxLegacyTextRasterSide / box.height,
                std::sqrt(kMaxLegacyTextRasterPixels / (box.width * box.height))});
  double width = std::floor(box.width * scale);
  double height = std::floor(box.height * scale);
  require(width <= kMaxLegacyTextRasterSide && height <= kMaxLegacyTextRasterSide, "Legacy text pixel budget exceeded");
  // A very flat box can round down to nothing: 65536 x 1 scales by 1/32, so its height floors to 0
  // and is raised to one pixel.
  return {std::max(1, int(width)), std::max(1, int(height))};
}

// Zero and any number outside 1 to 4 mean natural alignment.
TextAlignment platformAlignment(std::uint32_t alignment) {
  switch (alignment) {
    case 1: return TextAlignment::left;
    case 2: return TextAlignment::center;
    case 3: return TextAlignment::right;
    case 4: return TextAlignment::justified;
    default: return TextAlignment::natural;
  }
}

WritingDirection platformDirection(text::TextDirection direction) {
  switch (direction) {
    case text::TextDirection::leftToRight: return WritingDirection::leftToRight;
    case text::TextDirection::rightToLeft: return WritingDirection::rightToLeft;
    default: return WritingDirection::natural;
  }
}

/// The font of a family and size with the asked traits where the family has them. A family that is not installed
/// falls back to the default family, as the platform's font lookup did.
TextFont fontOf(const std::string& family, double size, bool bold, bool italic, const char* failure) {
  std::optional<TextFont> font = fonts::fontWithName(QString::fromStdString(family), size);
  if (!font) font = fonts::fontWithName(QString::fromLatin1(text::kDefaultFontFamily), size);
  // Reached empty-handed only when the default family cannot be found either. The caller supplies
  // the message, which tells a span's font from the base font.
  require(font.has_value(), failure);
  return bold || italic ? fonts::convertTraits(*font, bold, italic) : *font;
}

// Strike-through has no place in these attributes; it travels in StyledText::struck and is painted
// by drawStrikes.
SharedAttributes attributesOf(const TextFont& font, const text::Color& color, std::uint32_t alignment,
                              WritingDirection direction, bool underline) {
  auto paragraph = std::make_shared<ParagraphFormat>();
  paragraph->alignment = platformAlignment(alignment);
  paragraph->direction = direction;
  auto attributes = std::make_shared<TextAttributes>();
  attributes->font = font;
  attributes->color = TextColor{color.red, color.green, color.blue, 1};
  attributes->paragraph = std::move(paragraph);
  if (underline) attributes->underline = 1;
  return attributes;
}

/// The laid-out text: characters with their attributes, and which of them are struck through.
struct StyledText {
  // Its length in UTF-16 units equals the size of `struck`. Spans restyle ranges and leave the
  // characters alone, so one offset indexes both.
  AttributedString attributed;
  std::vector<bool> struck;  ///< one a UTF-16 unit
  SharedAttributes base;     ///< the first run's, which an empty text's line takes
};

std::optional<bool> spanOption(const FlutterValue& span, const char* key) { return legacy::booleanValue(span[key]); }

/// Restyles `styled` by the payload's spans, which must cover its text exactly, in order.
void applySpans(const FlutterValue& spans, StyledText& styled, std::uint32_t firstAlignment,
                WritingDirection direction) {
  // An empty list is refused even for empty text, which needs a span whose own text is empty.
  require(spans.isList() && !spans.list().empty() && spans.list().size() <= kMaxLegacyTextSpans,
          "Invalid legacy text spans");
  const QString& plain = styled.attributed.string();
  qsizetype offset = 0;
  // Both variables live outside the span loop, because a paragraph may be split over several spans
  // and must keep one alignment across them.
  std::optional<std::uint32_t> paragraphAlignment;
  bool paragraphStart = true;
  for (const FlutterValue& span : spans.list()) {
    require(span.isMap(), "Invalid legacy text span");
    requireKeys(span, kSpanKeys, "Unsupported legacy text span");
    const FlutterValue& text = span["text"];
    const FlutterValue& family = span["fontFamily"];
    const FlutterValue& size = span["fontSize"];
    bool styleShape = text.isString() && family.isString() && family.utf16Length() >= 1 &&
                      family.utf16Length() <= legacy::kFontFamilyLimit &&
                      TPNumber(size, kMinLegacyFontSize, kMaxLegacyFontSize);
    require(styleShape, "Invalid legacy text span style");
    QString content = QString::fromStdString(text.string());
    // Limits count the bytes of the stored string, whereas offsets count UTF-16 units. The
    // remaining length cannot go negative, as `offset` grows only by lengths that passed this
    // test.
    bool same = text.string().size() <= legacy::kTextLimit && family.string().size() <= legacy::kFontFamilyLimit &&
                content.size() <= plain.size() - offset && QStringView(plain).mid(offset, content.size()) == content;
    require(same, "Legacy text spans differ from retained text");
    std::optional<bool> bold = spanOption(span, "bold"), italic = spanOption(span, "italic");
    std::optional<bool> underline = spanOption(span, "underline"), strike = spanOption(span, "strike");
    // Tests that each option was readable, not that it is true; a span with bold set to false
    // passes.
    require(bold && italic && underline && strike, "Invalid legacy text span option");

    // A span without an alignment takes the first paragraph's, not that of the span before it.
    std::uint32_t alignment = firstAlignment;
    if (!span["alignment"].isAbsent()) {
      require(TPInteger(span["alignment"], 0, legacy::kMaxAlignment), "Invalid legacy span alignment");
      alignment = std::uint32_t(span["alignment"].doubleValue());
    }
    // A newline closes the paragraph and is not itself compared. "ab" left followed by "c" centred
    // fails at "c", but "ab\n" left followed by "c" centred passes.
    for (QChar unit : content) {
      if (unit == u'\n') {
        paragraphStart = true;
        paragraphAlignment.reset();
        continue;
      }
      if (!paragraphStart) require(paragraphAlignment == alignment, "Mixed legacy alignment within one paragraph");
      paragraphAlignment = alignment;
      paragraphStart = false;
    }

    // Font and colour are resolved even for an empty span, so a bad value there still fails the
    // record.
    TextFont font = fontOf(family.string(), size.doubleValue(), *bold, *italic, "Cannot resolve legacy span font");
    std::optional<text::Color> color = legacy::fractionColor(span["color"]);
    require(color.has_value(), "Invalid legacy appearance color");
    CharacterRange range{offset, content.size()};
    if (range.length > 0) {
      styled.attributed.setAttributes(range, attributesOf(font, *color, alignment, direction, *underline));
      std::fill_n(styled.struck.begin() + offset, content.size(), *strike);
    }
    offset += content.size();
  }
  // Catches spans that stop short; spans that run past the text were already refused in the loop.
  require(offset == plain.size(), "Legacy text spans omit retained text");
}

// The first run of the first paragraph styles the whole text, and styles of later runs are not
// consulted; only the payload's spans can vary them. Needs at least one paragraph holding at least
// one run.
StyledText styledText(const text::RichText& rich, const FlutterValue& payload) {
  const text::Paragraph& first = rich.paragraphs().front();
  const text::Run& run = first.runs.front();
  TextFont font = fontOf(run.style.fontFamily, run.style.fontSize, run.style.bold, run.style.italic,
                         "Cannot resolve legacy text font");
  std::uint32_t alignment = std::uint32_t(first.style.alignment);
  WritingDirection direction = platformDirection(first.style.direction);
  StyledText styled;
  QString plain = QString::fromStdString(rich.plainText());
  // Every unit starts with the first run's strike flag, which applySpans overwrites range by
  // range.
  styled.struck.assign(std::size_t(plain.size()), run.style.strikethrough);
  styled.base = attributesOf(font, run.style.color, alignment, direction, run.style.underline);
  styled.attributed = AttributedString(plain, styled.base);
  const FlutterValue& spans = payload["spans"];
  if (!spans.isAbsent()) applySpans(spans, styled, alignment, direction);
  return styled;
}

/// One straight line through every struck glyph run of every line laid out, half an x-height above its
/// baseline, in the run's colour.
void drawStrikes(QPainter& painter, const FlowLayout& layout, const StyledText& styled) {
  const TolvoPDFFlowTextStorage& storage = layout.storage();
  if (storage.length() == 0) return;
  for (std::optional<LineRef> line = layout.lineOf(0); line; line = layout.lineBelow(*line)) {
    CharacterRange characters = layout.lineRange(*line);
    const LineFragment& fragment = layout.fragment(*line);
    for (qsizetype at = characters.location; at < characters.end();) {
      CharacterRange run;
      SharedAttributes attributes = storage.attributesAt(at, &run);
      // A segment ends at the attribute run's end, the line's end or a change of strike flag,
      // whichever comes first. With a run of 0 to 10, a line of 0 to 8 and units 2 to 4 struck,
      // the segments are 0-2, 2-5 and 5-8, ends excluded.
      qsizetype limit = std::min(run.end(), characters.end());
      bool struck = styled.struck[std::size_t(at)];
      qsizetype end = at + 1;
      while (end < limit && styled.struck[std::size_t(end)] == struck) ++end;
      if (struck && attributes && attributes->font) {
        // Starting from inverted infinities, the pieces are merged into one span from leftmost to
        // rightmost edge. If there are no pieces, `right` stays below `left` and nothing is drawn.
        double left = std::numeric_limits<double>::infinity(), right = -left;
        for (const ContainerRect& piece : layout.selectionRects({at, end - at})) {
          left = std::min(left, piece.rect.left());
          right = std::max(right, piece.rect.right());
        }
        if (right > left) {
          const TextFont& font = *attributes->font;
          // The metrics come from the layout font, so they are divided by the layout scale to
          // match the baseline's units.
          double xHeight = QFontMetricsF(font.layoutFont()).xHeight() / kLayoutScale;
          // Y grows downwards, so subtracting moves the line up: baseline 100 and x-height 8 give
          // 96.
          double y = fragment.baseline - 0.5 * xHeight;
          const TextColor& c = attributes->color.value_or(TextColor{});
          QPen pen(QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f),
                   std::max(font.size() * kStrikeWidthPerPoint, kMinStrikeWidth));
          pen.setCapStyle(Qt::FlatCap);
          painter.setPen(pen);
          painter.drawLine(QPointF(left, y), QPointF(right, y));
        }
      }
      at = end;
    }
  }
}

// The background goes first so that the border stays visible on top of it.
void drawFrame(QPainter& painter, const FlutterValue& appearance, const Box& box) {
  const FlutterValue& background = appearance["background"];
  if (!background.isAbsent())
    painter.fillRect(QRectF(0, 0, box.width, box.height), opaque(appearanceColor(background)));
  const FlutterValue& border = appearance["border"];
  // Zero must not reach the pen, because Qt draws a pen of width 0 as a one-pixel line.
  if (box.border > 0) {
    QPen pen(opaque(appearanceColor(border)), box.border);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke straddles its path, so the path is inset by half the border to stay inside the box.
    // For 200 x 100 with border 4 the path is 196 x 96 at (2, 2), and the ink covers 0 to 4 from
    // each edge.
    painter.drawRect(QRectF(box.border / 2, box.border / 2, box.width - box.border, box.height - box.border));
  } else if (!border.isAbsent()) {
    // Nothing is painted at zero width, but a malformed colour is still refused.
    appearanceColor(border);
  }
}

// Must run while the container has unbounded height, so that the used height covers the whole text
// and not just what fits.
double verticalOffset(const FlutterValue& payload, FlowLayout& layout, const Box& box) {
  const FlutterValue& value = payload["verticalAlignment"];
  if (value.isAbsent()) return 0;
  std::optional<std::size_t> placement = legacy::choiceOf(value, kVerticalAlignments);
  require(placement.has_value(), "Unsupported legacy vertical alignment");
  if (*placement == 0) return 0;
  // With 100 of content height and 60 used, the slack is 40: middle moves down 20, bottom 40. Text
  // taller than the content gets 0, so it starts at the top and loses its end to the clip.
  double slack = std::max(box.contentHeight() - layout.usedHeight(0), 0.0);
  return *placement == 1 ? slack / 2 : slack;
}

}  // namespace

std::shared_ptr<const ImageAsset> TPPrepareLegacyTextAppearance(const FlutterValue& record,
                                                                const drawing::LegacyInk& ink,
                                                                const std::shared_ptr<const text::RichText>& richText) {
  const FlutterValue& appearance = record["textAppearance"];
  require(appearance.isMap() && richText != nullptr && ink.points.size() == 4, "Invalid legacy text appearance");
  requireKeys(appearance, kAppearanceKeys, "Unsupported legacy text appearance");
  Box box = boxOf(appearance, ink);
  QSize pixels = rasterSize(box);

  Bytes buffer(std::size_t(pixels.width()) * std::size_t(pixels.height()) * 4, 0);
  // The image paints straight into `buffer` without a copy, so the buffer must outlive it and keep
  // its size; rows are packed at four bytes a pixel.
  QImage raster(buffer.data(), pixels.width(), pixels.height(), pixels.width() * 4,
                QImage::Format_RGBA8888_Premultiplied);
  require(!raster.isNull(), "Cannot prepare legacy text bitmap");
  {
    // The inner scope ends the painter before the buffer is read back.
    QPainter painter(&raster);
    require(painter.isActive(), "Cannot prepare legacy text bitmap");
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Each axis has its own factor, since rounding to whole pixels can change the proportions
    // slightly; the box then fills the raster exactly.
    painter.scale(pixels.width() / box.width, pixels.height() / box.height);
    drawFrame(painter, appearance, box);

    const FlutterValue& payload = record["textPayload"];
    StyledText styled = styledText(*richText, payload);
    TolvoPDFFlowTextStorage storage;
    storage.setAttributedString(styled.attributed);
    FlowLayout layout(storage);
    // Empty text has no runs to take attributes from, so its line falls back to the base style.
    layout.setTrailingAttributes(styled.attributed.empty() ? styled.base : styled.attributed.runs().back().attributes);
    layout.addContainer({box.contentWidth(), std::numeric_limits<double>::infinity()});
    double offset = verticalOffset(payload, layout, box);
    // The real height is set only after measuring and before drawing.
    layout.setContainer(0, {box.contentWidth(), box.contentHeight()});

    painter.save();
    painter.setClipRect(QRectF(box.left, box.top, box.contentWidth(), box.contentHeight()));
    painter.translate(box.left, box.top + offset);
    // The painter's origin has moved down by `offset`, so the rectangle starts at minus that
    // amount to line up with the clip. With a top inset of 10 and an offset of 20, the origin is
    // at 30 and the rectangle starts at 10.
    layout.draw(painter, 0, QRectF(0, -offset, box.contentWidth(), box.contentHeight()));
    drawStrikes(painter, layout, styled);
    painter.restore();
  }
  // Qt blended with colours multiplied by alpha, while the asset takes straight ones: a stored red
  // of 64 at alpha 128 becomes about 128.
  unpremultiplyRGBA(buffer);
  return ImageAsset::fromRGBA(std::uint32_t(pixels.width()), std::uint32_t(pixels.height()), buffer,
                              ImageBlendMode::normal);
}

}  // namespace tolvo_pdf::macos
