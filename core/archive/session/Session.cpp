/*
 * Checks that a session is consistent and gives its pages, and marks without an identity,
 * identities that can be computed again at any time. sessionPageIds is the centre: it checks the
 * source and page count, then returns the stored ids or derives them by hashing. validatedPageIds
 * builds on it, adding page sizes and bookmarks and letting a drawing store judge the marks. The
 * page geometry comparison stands apart and serves decoding. Nothing is cached, so each call
 * repeats its work.
 */
#include "core/archive/session/Session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "core/archive/session/SessionCodec.h"
#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

const char* const kBadSource = "Invalid session source identity";

// A session's page count is always one a drawing store takes.
static_assert(kMaxSessionPages <= Store::kMaxPages);

// The first 16 bytes of the SHA-256 of `prefix` + `text` + ":" + `index` in decimal.
std::array<std::uint8_t, 16> hashedIdentity(std::string_view prefix, std::string_view text, std::size_t index) {
  // The largest 64-bit index has 20 digits, so the conversion always fits.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  Sha256 hash;
  hash.update(prefix);
  hash.update(text);
  // The colon keeps text and index apart: "a1" with 2 and "a" with 12 would otherwise hash the
  // same characters.
  hash.update(std::string_view(":"));
  hash.update(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  Digest digest = hash.finish();
  std::array<std::uint8_t, 16> bytes;
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  return bytes;
}

void requireSourceAndPageCount(const Session& session) {
  require(isLowerHex(session.source, kSourceIdentityLength) && !session.pageSizes.empty() &&
              session.pageSizes.size() <= kMaxSessionPages,
          kBadSource);
}

bool validSide(double side) { return side > 0 && side <= kMaxSessionPageSide; }  // NaN and infinity fail

bool sameSide(double recorded, double source, SourceGeometryPrecision precision) {
  // A side of 595.276 that once passed through a float no longer equals the double 595.276, yet
  // both round to the same float and match under singlePrecision.
  return recorded == source || (precision == SourceGeometryPrecision::singlePrecision &&
                                static_cast<float>(recorded) == static_cast<float>(source));
}

}  // namespace

namespace detail {

// The prefix differs from the one for pages, so a mark and a page with the same text and index
// hash different input. Changing either prefix would change identities already derived.
MarkId migratedIdentity(std::string_view text, std::size_t index) {
  return MarkId{hashedIdentity("TolvoPDF legacy mark:", text, index)};
}

void validateSession(const Session& session) { validatedPageIds(session); }

std::vector<PageId> validatedPageIds(const Session& session) {
  requireSourceAndPageCount(session);
  for (const PageSize& size : session.pageSizes)
    require(validSide(size.width) && validSide(size.height), "Invalid session page size");
  std::vector<PageId> ids = sessionPageIds(session);
  // More bookmarks than pages must include a duplicate or an unknown page, so this refuses them
  // before the sets are built.
  require(session.bookmarks.size() <= ids.size(), "Too many page bookmarks");
  std::set<PageId> pages(ids.begin(), ids.end());
  std::set<PageId> seen;
  for (const PageId& bookmark : session.bookmarks)
    require(pages.contains(bookmark) && seen.insert(bookmark).second, "Unknown or duplicate bookmarked page");
  // A store given no marks checks only their page count, which is within its limit here: a decoder that checks the
  // frame first and has the marks rebuilt after it need not build a store for nothing.
  if (!session.marks.empty()) Store::rebuilt(session.marks, session.pageSizes.size(), DrawingAdmission::standard);
  return ids;
}

}  // namespace detail

std::vector<PageId> sessionPageIds(const Session& session) {
  requireSourceAndPageCount(session);
  std::size_t count = session.pageSizes.size();
  std::set<PageId> seen;
  if (session.pageIds.empty()) {
    std::vector<PageId> derived;
    derived.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // The id depends on the source and the page's position, not on its size.
      PageId id{hashedIdentity("TolvoPDF source page:", session.source, i)};
      require(!id.isZero() && seen.insert(id).second, "Cannot derive unique page identities");
      derived.push_back(id);
    }
    return derived;
  }
  require(session.pageIds.size() == count, "Page identity count mismatch");
  for (const PageId& id : session.pageIds)
    require(!id.isZero() && seen.insert(id).second, "Missing or duplicate page identity");
  return session.pageIds;
}

std::optional<std::size_t> sessionPageIndex(const Session& session, PageId id) {
  // Throws for an invalid session, while an unknown id gives nullopt. The ids are gathered anew on
  // each call, so a caller with many lookups does better to keep the result of sessionPageIds.
  std::vector<PageId> ids = sessionPageIds(session);
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return std::nullopt;
  return static_cast<std::size_t>(found - ids.begin());
}

bool sourceGeometryMatches(PageSize size, PageSize sourceSize, SourceGeometryPrecision precision) {
  return std::isfinite(size.width) && std::isfinite(sourceSize.width) && validSide(sourceSize.width) &&
         validSide(size.width) && sameSide(size.width, sourceSize.width, precision) && std::isfinite(size.height) &&
         std::isfinite(sourceSize.height) && validSide(sourceSize.height) && validSide(size.height) &&
         sameSide(size.height, sourceSize.height, precision);
}

}  // namespace tolvo_pdf::drawing
