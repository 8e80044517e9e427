#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"

namespace tolvo_pdf::drawing {

/// Spares re-digesting a large catalog on every save while a text draft is pending. Catalog pages are immutable
/// shared values, so a page list that holds the very same page objects as at the last digest has the same
/// digest. Holds the pages weakly: it keeps no page alive. Not thread-safe; one thread (the editor's worker).
class TextDraftCatalogDigestCache {
 public:
  struct Prepared {
    std::string digest;
    bool reused = false;  ///< the digest came from the cache
  };

  /// `textDraftCatalogDigest(catalog)`, recomputed only when the catalog's page objects changed.
  Prepared prepare(const PageCatalog& catalog);

 private:
  std::vector<std::weak_ptr<const CatalogPage>> pages_;
  std::string digest_;
};

}  // namespace tolvo_pdf::drawing
