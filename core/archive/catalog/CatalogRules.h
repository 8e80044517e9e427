#pragma once

// Checks and helpers shared by the sources of the page catalog. Internal to core/archive.

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "core/archive/catalog/CatalogPage.h"

namespace tolvo_pdf::drawing::detail {

/// Throws on the first broken invariant of `page` alone: geometry and identity, then its backing.
void validatePage(const CatalogPage& page);

/// `page` as a catalog keeps it: checked, its marks checked and normalised as the marks of a one-page session under
/// `admission`. The store's failures pass through.
CatalogPagePtr normalize(CatalogPage page, DrawingAdmission admission);

/// Throws on the first broken invariant of a whole page list under `admission`: identities, story ownership,
/// groups and, under `standard`, the catalog budgets.
void validateState(const CatalogPageList& pages, DrawingAdmission admission);

using drawing::sameMark;
/// `sameMark` at every position of two lists of the same length.
bool sameMarks(const std::vector<Mark>& a, const std::vector<Mark>& b);

/// Throws unless every story held by a selected page has all its regions on selected pages.
void requireWholeStories(const CatalogPageList& pages, const std::set<PageId>& selected);

/// Gives the copies' stories new identities with their regions moved through `moved` (old page id to new).
void remapCopiedStories(CatalogPageList& copies, const std::map<PageId, PageId>& moved);

/// A copy of `page` with a new page id (entered into `moved`) and fresh mark identities under `admission`.
CatalogPage copyWithNewIdentity(const CatalogPage& page, DrawingAdmission admission, std::map<PageId, PageId>& moved);

/// Hash of a 16-byte identity, for the catalog's sets.
struct IdentityHash {
  template <typename Tag>
  std::size_t operator()(const Identity<Tag>& id) const {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

}  // namespace tolvo_pdf::drawing::detail
