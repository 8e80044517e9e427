#pragma once

#include <vector>

#include "core/archive/catalog/CatalogPage.h"

namespace tolvo_pdf::drawing {

/// A paper page that page text appends for its overflow.
struct PageTextPaper {
  PageSize size;
  PaperTemplate paper;
  /// The story's region on the new page.
  text::FlowRegion bounds;
};

/// What `PageCatalog::commitPageText` did.
struct PageTextCommit {
  /// The committed story: the existing one's id or a new one.
  MarkId story;
  /// The ids of the appended paper pages, in the order of the papers.
  std::vector<PageId> addedPages;
  /// False when the request equalled the current story and nothing was recorded.
  bool changed = false;
};

}  // namespace tolvo_pdf::drawing
