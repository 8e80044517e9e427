#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf {

/// Where a bookmark leads: a page of this document, with a position in normalised page space (each coordinate
/// within 0..1) and a zoom factor when the bookmark asks for them.
struct OutlineDestination {
  int page = 0;
  std::optional<Point> location;
  std::optional<double> zoom;  ///< present only when positive and finite
};

struct OutlineEntry {
  std::string title;                  ///< UTF-8
  std::optional<std::size_t> parent;  ///< index of the parent entry; absent at the top level
  bool expanded = false;              ///< children shown by default
  std::optional<OutlineDestination> destination;
};

/// The bookmark tree in depth-first pre-order. `truncated` when anything was left out or replaced: a cycle, more
/// than 64 levels, more than 10,000 entries, 1 MiB of titles, or an unreadable title.
struct DocumentOutline {
  std::vector<OutlineEntry> entries;
  bool truncated = false;
};

}  // namespace tolvo_pdf
