/*
 * Turns tool names, colors and sticky-paper maps from the channel into core values. Each converter
 * checks shape and range first and only then casts or indexes, so a refused argument never yields
 * a half-filled value. The tool name is the exception: it is never refused here, and callers that
 * need strict names check them beforehand.
 */
#include "platform/plugin/editor/methods/ToolArguments.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/Error.h"
#include "core/drawing/geometry/PaperTemplate.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

constexpr double kStickyMargin = 8;
constexpr double kStickyDotWidth = 4;
constexpr double kStickyLineWidth = 0.65;
constexpr double kStickyLineShade = 0.76;

}  // namespace

drawing::Tool TPTool(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, drawing::Tool>, 6> kTools{{
      {"marker", drawing::Tool::marker},
      {"tape", drawing::Tool::tape},
      {"rectangle", drawing::Tool::rectangle},
      {"ellipse", drawing::Tool::ellipse},
      {"line", drawing::Tool::line},
      {"arrow", drawing::Tool::arrow},
  }};
  for (const auto& [word, tool] : kTools) {
    if (word == name) return tool;
  }
  return drawing::Tool::pen;
}

PaperColor TPPaperColor(const FlutterValue& value) {
  require(value.isList() && value.list().size() == 3, "Invalid paper color");
  const auto& parts = value.list();
  // Reached only once the list is known to hold three parts, which the indexing below relies on.
  require(std::ranges::all_of(parts, [](const FlutterValue& part) { return TPNumber(part, 0, 1); }),
          "Invalid paper color");
  return {parts[0].doubleValue(), parts[1].doubleValue(), parts[2].doubleValue()};
}

drawing::StickyNoteData TPStickyPaperData(const FlutterValue& paper, bool creating) {
  require(paper.isMap(), "Invalid sticky paper");
  // Restyling accepts a wider range than creating: a spacing of 8 is refused for a new note but
  // passes for an existing one.
  const StickyPaperBounds bounds = creating ? kNewStickyPaper : kRestyledStickyPaper;
  const FlutterValue& kind = paper["kind"];
  const FlutterValue& spacing = paper["spacing"];
  const FlutterValue& width = paper["width"];
  const FlutterValue& height = paper["height"];
  const FlutterValue& color = paper["color"];
  require(TPInteger(kind, 0, 3), "Invalid sticky paper geometry");
  require(TPNumber(spacing, bounds.minSpacing, bounds.maxSpacing), "Invalid sticky paper geometry");
  require(TPNumber(width, bounds.minSide, bounds.maxSide) && TPNumber(height, bounds.minSide, bounds.maxSide),
          "Invalid sticky paper geometry");
  require(color.isList() && color.list().size() == 3, "Invalid sticky paper geometry");
  require(std::ranges::all_of(color.list(), [](const FlutterValue& part) { return TPNumber(part, 0, 1); }),
          "Invalid sticky paper color");

  drawing::StickyNoteData data;
  data.paper.kind = static_cast<std::uint8_t>(kind.doubleValue());
  data.paper.spacing = spacing.doubleValue();
  data.paper.margin = kStickyMargin;
  // Dots never grow wider than their spacing: spacing 12 gives width 4, while spacing 3, possible
  // only when restyling, gives 3.
  data.paper.lineWidth = data.paper.kind == static_cast<std::uint8_t>(PaperKind::dots)
                             ? std::min(data.paper.spacing, kStickyDotWidth)
                             : kStickyLineWidth;
  const auto& parts = color.list();
  data.paper.background = {parts[0].doubleValue(), parts[1].doubleValue(), parts[2].doubleValue()};
  // The line color is derived, so the argument carries just one color. A background part of 1
  // gives 0.76, and black stays black.
  data.paper.line = {data.paper.background.red * kStickyLineShade, data.paper.background.green * kStickyLineShade,
                     data.paper.background.blue * kStickyLineShade};
  data.width = width.doubleValue();
  data.height = height.doubleValue();
  // The checks above take each number alone; this one sees the finished paper together with its
  // width and height.
  validatePaperTemplate(data.paper, data.width, data.height);
  return data;
}

}  // namespace tolvo_pdf::macos
