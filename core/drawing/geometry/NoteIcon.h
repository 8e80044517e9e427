#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

constexpr std::size_t kMaxNoteTextBytes = 8192;

/// The text of a note as UTF-16. Throws unless `text` is 1..8192 bytes of valid UTF-8 that has content beyond
/// tabs, line breaks and spaces, and no other control characters.
std::u16string noteTextUTF16(std::string_view text);

/// The fixed icon of a note, in page units: a sheet with a folded corner and three lines of text.
struct NoteIcon {
  std::vector<Point> outline;  ///< 5 points
  std::vector<Point> fold;     ///< 3 points
  std::vector<Point> lines;    ///< three lines, a start and an end point each
};

/// The icon drawn in `rectangle`, which must lie on the page and have an area.
NoteIcon noteIcon(const TextBox& rectangle);

}  // namespace tolvo_pdf
