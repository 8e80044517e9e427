#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// The flat, self-contained form of the drawings made on one source PDF. A plain value; it holds no state beyond
/// its fields and does no I/O.
struct Session {
  /// The SHA-256 of the source PDF's bytes as 64 lowercase hexadecimal characters.
  std::string source;
  /// The size of each page of the source PDF in PDF points, in page order.
  std::vector<PageSize> pageSizes;
  /// The drawings in their order; each lies on the page whose index is its `Mark::page`.
  std::vector<Mark> marks;
  /// Empty (derived page ids apply), or one non-zero, distinct identity a page, in page order.
  std::vector<PageId> pageIds;
  /// The bookmarked pages, at most one entry a page.
  std::vector<PageId> bookmarks;
};

/// How a recorded page size is compared with the size of the source PDF's page.
enum class SourceGeometryPrecision : std::uint32_t {
  exact = 0,            ///< equal as doubles
  singlePrecision = 1,  ///< also equal when both sides agree once rounded to single precision
};

constexpr std::size_t kMaxSessionPages = 10000;
constexpr double kMaxSessionPageSide = 65536;
constexpr std::size_t kSourceIdentityLength = 64;

namespace detail {
/// Returns when `session` holds a valid source identity and page sizes, well-formed page ids, bookmarks that name
/// distinct pages, and marks that a fresh drawing store of admission 0 accepts for its page count; else throws
/// `Error`. A zero mark identity is accepted here.
void validateSession(const Session& session);
/// `validateSession`, returning the session's page ids as `sessionPageIds` gives them.
std::vector<PageId> validatedPageIds(const Session& session);
}  // namespace detail

/// One page identity a page, in page order: the stored ones, or the ids derived from the source identity when the
/// session stores none. The same source and page count always give the same derived ids.
std::vector<PageId> sessionPageIds(const Session& session);

/// The position of the first page whose identity is `id`.
std::optional<std::size_t> sessionPageIndex(const Session& session, PageId id);

/// Whether the recorded `size` agrees with the source PDF's page `sourceSize`: both finite and in (0, 65536], and
/// equal under `precision`. An unknown precision compares exactly; NaN never matches. Never throws.
bool sourceGeometryMatches(PageSize size, PageSize sourceSize, SourceGeometryPrecision precision);

}  // namespace tolvo_pdf::drawing
