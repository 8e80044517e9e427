#pragma once

#include <memory>

#include "core/drawing/Mark.h"
#include "core/text/RichText.h"
#include "platform/legacy/LegacyInk.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// Text payload limits.
inline constexpr double kMinLegacyFontSize = 1;
inline constexpr double kMaxLegacyFontSize = 512;
inline constexpr std::size_t kMaxLegacyParagraphs = 2048;
/// Legacy metadata limits, besides the five keys of `drawing::legacyMetadataKeys`.
inline constexpr std::size_t kMaxLegacyMetadataEntries = 5;
inline constexpr std::size_t kMaxLegacyMetadataKeyBytes = 16;
inline constexpr std::size_t kMaxLegacyMetadataValueLength = 4096;

/// The record's "legacyMetadata": a map of at most five of the legacy keys to strings of at most 4096 UTF-16 units
/// and UTF-8 bytes; an empty value is kept. Throws the metadata messages. Pure.
drawing::LegacyMetadata readLegacyMetadata(const FlutterValue& value);

/// The rich text of a "textPayload": one paragraph a line, each one run of the payload's style. `appearance` admits
/// the keys of a text appearance (decorations, direction, spans, vertical alignment). Throws the payload messages
/// and those of `RichText::fromParagraphs`. Pure.
std::shared_ptr<const text::RichText> readLegacyTextPayload(const FlutterValue& payload, bool appearance);

/// Reads the optional extras of a record whose points, identities and metadata are already in `ink`: the
/// application digest, the comment flag, the text payload, the text appearance (rasterised into `ink.image`, its
/// rich text then dropped) and the image payload. Throws at the first refusal. Any thread.
void TPParseLegacyExtras(const FlutterValue& record, drawing::LegacyInk& ink);

}  // namespace tolvo_pdf::macos
