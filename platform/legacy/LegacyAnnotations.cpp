/*
 * Builds the page catalog and annotation snapshot of a legacy document from its ink records. The
 * records become marks through importLegacyInk, a Session ties these to the source digest and page
 * sizes, and the catalog is made from that session. Receipts come from a second pass over the same
 * records, which looks up page identities in the finished catalog, and the encoding runs last so
 * that it covers them.
 */
#include "platform/legacy/LegacyAnnotations.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/archive/session/Session.h"
#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "platform/legacy/LegacyInkImport.h"

namespace tolvo_pdf::drawing {
namespace {

// Part of the hashed name: a different text would give each entry a new identity that no longer
// matches receipts already stored.
constexpr char kApplicationNamespace[] = "TolvoPDF legacy application v1:";
constexpr std::size_t kDigestLength = 64;
constexpr std::uint8_t kNameBasedVersion = 0x50;
constexpr std::uint8_t kVariant = 0x80;

}  // namespace

PageCatalog legacyAnnotationCatalog(std::span<const LegacyInk> records, std::span<const LegacyPageGeometry> geometries,
                                    const std::string& sourceDigest, const std::vector<PageSize>& pageSizes) {
  Session session;
  session.source = sourceDigest;
  session.pageSizes = pageSizes;
  session.marks = importLegacyInk(records, geometries);
  return PageCatalog::fromSession(session, kCatalogHistoryLimits);
}

PreparedLegacyAnnotations prepareEncodedLegacyAnnotations(std::span<const LegacyInk> records,
                                                          std::span<const LegacyPageGeometry> geometries,
                                                          const std::string& sourceDigest,
                                                          const std::vector<PageSize>& pageSizes) {
  PreparedLegacyAnnotations prepared{{legacyAnnotationCatalog(records, geometries, sourceDigest, pageSizes), {}, {}},
                                     {}};
  AnnotationSnapshot& snapshot = prepared.snapshot;
  for (const LegacyInk& record : records) {
    // Such a record still has its mark in the catalog; it only gets no receipt.
    if (record.applicationDigest.empty()) continue;
    // The import has already held every record's page to the page count.
    snapshot.receipts.push_back({legacyApplicationId(sourceDigest, record.applicationDigest), record.applicationDigest,
                                 snapshot.catalog.page(std::size_t(record.page)).id, record.id});
  }
  prepared.encoded = encodeAnnotationSnapshot(snapshot, sourceDigest, pageSizes, true);
  return prepared;
}

AnnotationSnapshot prepareLegacyAnnotations(std::span<const LegacyInk> records,
                                            std::span<const LegacyPageGeometry> geometries,
                                            const std::string& sourceDigest, const std::vector<PageSize>& pageSizes) {
  return std::move(prepareEncodedLegacyAnnotations(records, geometries, sourceDigest, pageSizes).snapshot);
}

MarkId legacyApplicationId(const std::string& sourceDigest, const std::string& applicationDigest) {
  require(isLowerHex(applicationDigest, kDigestLength), "Invalid legacy application digest");
  // The last part has exactly 64 characters by the check above, so two different pairs of digests
  // cannot join into the same name.
  std::string name = kApplicationNamespace + sourceDigest + ":" + applicationDigest;
  Bytes digest = *fromHex(dataSHA256(asBytes(name)));
  MarkId id;
  std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
  // The low four bits of the hash stay and the high four become the version: 0xAB turns into 0x5B.
  // In byte 8 the low six bits stay, so 0xFF turns into 0xBF.
  id.bytes[6] = std::uint8_t(kNameBasedVersion | (id.bytes[6] & 0x0F));
  id.bytes[8] = std::uint8_t(kVariant | (id.bytes[8] & 0x3F));
  return id;
}

}  // namespace tolvo_pdf::drawing
