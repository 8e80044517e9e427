#pragma once

#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// One search hit: `count` characters from the text index `first`, and the normalised boxes that cover them
/// (never empty).
struct TextMatch {
  int first = 0;
  int count = 0;
  std::vector<TextBox> boxes;
};

/// The hits of one page search in the order found; `truncated` when a further visible hit lay beyond the limit.
struct PageMatches {
  std::vector<TextMatch> matches;
  bool truncated = false;
};

}  // namespace tolvo_pdf
