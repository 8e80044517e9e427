#pragma once

#include <memory>

#include "core/drawing/ImageAsset.h"
#include "core/text/RichText.h"
#include "platform/legacy/LegacyInk.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// Largest raster of a text appearance: 2 pixels a box unit, 2048 a side, about 3 Mi pixels in all.
inline constexpr double kLegacyTextPixelsPerUnit = 2;
inline constexpr double kMaxLegacyTextRasterSide = 2048;
inline constexpr double kMaxLegacyTextRasterPixels = 3145728;
inline constexpr double kMaxLegacyTextExtent = 65536;
inline constexpr double kMaxLegacyTextBorder = 40;
inline constexpr std::size_t kMaxLegacyTextSpans = 4096;

/// Rasterises the "textAppearance" record: the box spanned by the record's four points (p0-p1 wide, p0-p3 high,
/// in PDF points) is filled with its background, framed by its border, and the text of `richText` is laid out in
/// the padded content rectangle (restyled range by range by the payload's "spans", placed by its
/// "verticalAlignment") and drawn with strike-through lines where asked. Returns an asset of straight RGBA with
/// blend mode normal; untouched pixels are 0, 0, 0, 0. Throws the text appearance messages. Creates its own text
/// storage and layout, so it may run on any thread while a `QGuiApplication` exists.
std::shared_ptr<const ImageAsset> TPPrepareLegacyTextAppearance(const FlutterValue& record,
                                                                const drawing::LegacyInk& ink,
                                                                const std::shared_ptr<const text::RichText>& richText);

}  // namespace tolvo_pdf::macos
