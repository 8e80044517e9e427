/*
 * Keeps the last text draft digest with weak references to the pages behind it, and returns it
 * again while a catalog lists the same page objects in the same order.
 */
#include "platform/plugin/editor/save/TextDraftCatalogDigestCache.h"

#include "core/store/snapshot/TextDraft.h"

namespace tolvo_pdf::drawing {

TextDraftCatalogDigestCache::Prepared TextDraftCatalogDigestCache::prepare(const PageCatalog& catalog) {
  const CatalogPageList& pages = catalog.pages();
  bool same = !digest_.empty() && pages_.size() == pages.size();
  for (std::size_t i = 0; same && i < pages.size(); ++i) {
    // A reference that no longer resolves matches only an empty slot.
    same = pages_[i].lock() == pages[i];
  }
  if (same) return {digest_, true};
  // Emptied before the digest is computed, so that a throw there leaves no old digest to match.
  pages_.clear();
  digest_.clear();
  std::string digest = textDraftCatalogDigest(catalog);
  pages_.assign(pages.begin(), pages.end());
  digest_ = digest;
  return {std::move(digest), false};
}

}  // namespace tolvo_pdf::drawing
