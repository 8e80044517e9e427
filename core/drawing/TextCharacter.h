#pragma once

#include <cstdint>
#include <optional>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// One character of a page's text, at one text index of the PDF engine.
struct TextCharacter {
  std::uint32_t unicode = 0;   ///< the value the engine reports for this index, possibly 0 or half a surrogate pair
  std::optional<TextBox> box;  ///< its box in normalised page space; absent without a box or off the page
  bool offPage = false;        ///< a real box that lies wholly outside the page; left out of selected text
};

}  // namespace tolvo_pdf
