#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {

/// Gives the paragraphs that `range` touches the list `kind` (`ListKind::none` makes them plain). A numbered
/// paragraph joins the numbered list of the paragraph before it at the same level; `restart`, allowed only for
/// numbered lists within 1..999999, opens a new list at the first selected paragraph that starts at that number.
RichText setListKind(const RichText& text, TextRange range, ListKind kind, std::optional<std::uint32_t> restart);

/// Moves the list items that `range` touches one level in (`direction` +1) or out (-1), each with its sub-items;
/// shifts plain paragraphs' head indents by 24 points instead. An item at level 0 does not move out, and one whose
/// deepest sub-item is at level 8 does not move in.
RichText changeIndent(const RichText& text, TextRange range, int direction);

inline constexpr double kPlainIndentStep = 24;

/// Ticks or clears the checklist items that `range` touches; other paragraphs stay as they are.
RichText setChecklistChecked(const RichText& text, TextRange range, bool checked);

/// The marker of item `number` (from 1) of a numbered list at nesting `level`: "A." at level 1, "a." at level 2
/// (letters counted in bijective base 26: Z, AA, AB, ...), "1." at every other level.
std::string numberedListMarker(std::uint32_t number, std::uint32_t level);

/// The marker text of every paragraph in order: "•" for a bullet, "☑" or "☐" for a checklist item, the item's
/// number for a numbered one (counted per list, whatever lies between its items), "" for a plain paragraph.
std::vector<std::string> listMarkers(const RichText& text);

}  // namespace tolvo_pdf::text
