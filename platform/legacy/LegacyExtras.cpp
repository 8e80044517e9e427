/*
 * Reads the optional parts of a legacy record from Flutter channel values and checks them
 * strictly. TPParseLegacyExtras settles the tool first, because the tool and the record's kind
 * decide which payloads must be present, then fills the ink with either rich text or an image.
 * Text goes through readLegacyTextPayload, which applies one style to all paragraphs;
 * readLegacyMetadata stands apart and is not called from here. The ink is changed in place, so a
 * refusal part way leaves the earlier fields set.
 */
#include "platform/legacy/LegacyExtras.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/base/Utf8.h"
#include "platform/legacy/LegacyFields.h"
#include "platform/legacy/LegacyImage.h"
#include "platform/legacy/TPPrepareLegacyTextAppearance.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

using legacy::readLegacyTextField;

constexpr const char* kPayloadKeys[] = {"text", "fontFamily", "fontSize", "alignment", "bold", "italic", "color"};
// The keys "spans" and "verticalAlignment" are only admitted here and not read by
// readLegacyTextPayload; the text appearance step receives the whole record.
constexpr const char* kAppearancePayloadKeys[] = {"underline", "strike", "direction", "spans", "verticalAlignment"};
// The index of the matched name is cast to text::TextDirection, so the order here must stay in
// step with that enum.
constexpr const char* kDirections[] = {"auto", "ltr", "rtl"};

void checkPayloadKeys(const FlutterValue& payload, bool appearance) {
  for (const auto& [key, value] : payload.map()) {
    bool allowed = key.isString() && (legacy::listed(key.string(), kPayloadKeys) ||
                                      (appearance && legacy::listed(key.string(), kAppearancePayloadKeys)));
    require(allowed, "Unsupported legacy text style");
  }
}

/// "underline" or "strike" of a text appearance: absent, true or false.
bool decoration(const FlutterValue& value) {
  if (value.isAbsent()) return false;
  std::optional<bool> flag = legacy::booleanValue(value);
  require(flag.has_value(), "Invalid legacy text decoration");
  return *flag;
}

// Splits at each line feed and keeps empty lines: "a\n\nb" gives three paragraphs, a trailing line
// feed adds an empty last one, and empty text still gives one. On the last line `end` is npos, and
// substr cuts the oversized count down to what is left.
std::vector<text::Paragraph> paragraphsOf(std::string_view text, const text::ParagraphStyle& layout,
                                          const text::CharacterStyle& style) {
  std::vector<text::Paragraph> paragraphs;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    paragraphs.emplace_back(layout, std::vector<text::Run>{{std::string(text.substr(start, end - start)), style}});
    if (end == std::string_view::npos) break;
    // Checked only when another line follows, so 2048 lines pass and the line feed that would
    // start a 2049th is refused.
    require(paragraphs.size() < kMaxLegacyParagraphs, "Legacy paragraph limit exceeded");
    start = end + 1;
  }
  return paragraphs;
}

/// Whether the record's "kind" is `kind`.
bool isLegacyKind(const FlutterValue& record, const char* kind) {
  const FlutterValue& value = record["kind"];
  return value.isString() && value.string() == kind;
}

}  // namespace

drawing::LegacyMetadata readLegacyMetadata(const FlutterValue& value) {
  require(value.isMap() && value.map().size() <= kMaxLegacyMetadataEntries, "Invalid legacy metadata");
  drawing::LegacyMetadata metadata;
  for (const auto& [key, entry] : value.map()) {
    bool keyShape = key.isString() && utf8::valid(key.string()) && !key.string().empty() &&
                    key.string().size() <= kMaxLegacyMetadataKeyBytes;
    require(keyShape, "Invalid legacy metadata key");
    bool known = std::find(drawing::legacyMetadataKeys.begin(), drawing::legacyMetadataKeys.end(), key.string()) !=
                 drawing::legacyMetadataKeys.end();
    require(known, "Unsupported legacy metadata key");
    // Text that is not valid UTF-8 has no UTF-16 length to count, so it is let through here and
    // refused by the next check, with the size message.
    require(entry.isString() &&
                (!utf8::valid(entry.string()) || utf8::utf16Length(entry.string()) <= kMaxLegacyMetadataValueLength),
            "Invalid legacy metadata value");
    require(utf8::valid(entry.string()) && entry.string().size() <= drawing::kMaxLegacyMetadataValueBytes,
            "Oversized legacy metadata value");
    metadata.insert_or_assign(key.string(), entry.string());
  }
  return metadata;
}

std::shared_ptr<const text::RichText> readLegacyTextPayload(const FlutterValue& payload, bool appearance) {
  require(payload.isMap(), "Invalid legacy text payload");
  checkPayloadKeys(payload, appearance);
  std::string text = readLegacyTextField(payload["text"], legacy::kTextLimit);

  text::CharacterStyle style;
  style.fontFamily = readLegacyTextField(payload["fontFamily"], legacy::kFontFamilyLimit);
  const FlutterValue& size = payload["fontSize"];
  const FlutterValue& alignment = payload["alignment"];
  // The alignment is cast to an enum further down, so it has to be a whole number from 0 to 4
  // before that point.
  require(TPNumber(size, kMinLegacyFontSize, kMaxLegacyFontSize) && TPInteger(alignment, 0, legacy::kMaxAlignment),
          "Invalid legacy text style");
  style.fontSize = size.doubleValue();
  style.fontFace.clear();
  // A bold or italic value that is missing or not a flag quietly reads as false, whereas a
  // malformed underline or strike is refused.
  style.bold = legacy::isTrue(payload["bold"]);
  style.italic = legacy::isTrue(payload["italic"]);
  if (appearance) {
    style.underline = decoration(payload["underline"]);
    style.strikethrough = decoration(payload["strike"]);
  }
  std::optional<text::Color> color = legacy::fractionColor(payload["color"]);
  require(color.has_value(), "Invalid legacy text color");
  style.color = *color;
  style.link.clear();

  text::ParagraphStyle layout;
  layout.alignment = static_cast<text::TextAlignment>(alignment.doubleValue());
  const FlutterValue& direction = payload["direction"];
  if (appearance && !direction.isAbsent()) {
    std::optional<std::size_t> chosen = legacy::choiceOf(direction, kDirections);
    require(chosen.has_value(), "Unsupported legacy text direction");
    layout.direction = static_cast<text::TextDirection>(*chosen);
  }
  return std::make_shared<const text::RichText>(text::RichText::fromParagraphs(paragraphsOf(text, layout, style)));
}

void TPParseLegacyExtras(const FlutterValue& record, drawing::LegacyInk& ink) {
  using drawing::Tool;
  const FlutterValue& digest = record["applicationDigest"];
  if (!digest.isAbsent()) ink.applicationDigest = readLegacyTextField(digest, legacy::kApplicationDigestLimit);
  // This must come before the payload check, which looks at the tool: a comment becomes a text box
  // here and is therefore required to carry a text payload.
  if (isLegacyKind(record, "comment")) {
    ink.tool = Tool::textBox;
    ink.comment = true;
  }

  bool appearance = isLegacyKind(record, "textAppearance");
  const FlutterValue& payload = record["textPayload"];
  // Holds in both directions: a text box or text appearance without a payload is refused, and so
  // is a payload on a record of another sort.
  require(payload.isAbsent() == !(ink.tool == Tool::textBox || appearance), "Legacy text payload mismatch");
  if (!payload.isAbsent()) ink.richText = readLegacyTextPayload(payload, appearance);

  const FlutterValue& imageBytes = record["imageBytes"];
  if (appearance) {
    require(ink.tool == Tool::image && imageBytes.isAbsent(), "Invalid legacy text appearance kind");
    // The rich text is only an input to the rendering. It is dropped afterwards, so the ink leaves
    // with an image alone, and the return skips the image checks below, which would demand
    // "imageBytes".
    ink.image = TPPrepareLegacyTextAppearance(record, ink, ink.richText);
    ink.richText.reset();
    return;
  }
  require(record["textAppearance"].isAbsent(), "Unexpected legacy text appearance");
  // Image bytes must be present exactly when the tool is image, so stray bytes on a stroke fail
  // just as missing ones on an image do.
  require(imageBytes.isAbsent() == (ink.tool != Tool::image), "Legacy image payload mismatch");
  if (!imageBytes.isAbsent()) {
    bool multiply = isLegacyKind(record, "multiplyImage");
    ink.image = decodeLegacyImage(imageBytes, multiply ? ImageBlendMode::multiply : ImageBlendMode::normal);
  }
}

}  // namespace tolvo_pdf::macos
