#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/legacy/LegacyInk.h"

namespace tolvo_pdf::drawing {

/// The page catalog of an imported legacy document: one PDF-backed page a page size (the source's pages, in
/// order), each with the marks that `importLegacyInk` makes of the records on it. The page identities are derived
/// from `sourceDigest` and the page index, so the same import yields the same pages on every run and device; the
/// catalog has no history. Throws the import's errors and the session rules' (a source digest or page sizes that
/// do not describe a valid session). Pure.
PageCatalog legacyAnnotationCatalog(std::span<const LegacyInk> records, std::span<const LegacyPageGeometry> geometries,
                                    const std::string& sourceDigest, const std::vector<PageSize>& pageSizes);

/// The annotation snapshot of an imported legacy document: the catalog of `legacyAnnotationCatalog`, no text
/// draft, and one applied-annotation receipt a record that names its legacy application entry (in record order:
/// the entry's identity, its digest as source tag, the record's page and the record's mark). The snapshot is
/// encoded once on trial, so that whatever the caller's own encoding would refuse (receipt rules, a source or page
/// sizes it does not bind to, the transport limit) is refused here. Throws the errors of the import and the
/// catalog first, then "Invalid legacy application digest", then the encoder's; nothing is kept. Pure.
AnnotationSnapshot prepareLegacyAnnotations(std::span<const LegacyInk> records,
                                            std::span<const LegacyPageGeometry> geometries,
                                            const std::string& sourceDigest, const std::vector<PageSize>& pageSizes);

/// `prepareLegacyAnnotations` with the bytes of its trial encoding, which are exactly what
/// `encodeAnnotationSnapshot(snapshot, sourceDigest, pageSizes, true)` returns, so a caller need not encode again.
struct PreparedLegacyAnnotations {
  AnnotationSnapshot snapshot;
  std::vector<std::uint8_t> encoded;
};
PreparedLegacyAnnotations prepareEncodedLegacyAnnotations(std::span<const LegacyInk> records,
                                                          std::span<const LegacyPageGeometry> geometries,
                                                          const std::string& sourceDigest,
                                                          const std::vector<PageSize>& pageSizes);

/// The identity under which a legacy application entry is recorded once applied: the first 16 bytes of
/// SHA-256("TolvoPDF legacy application v1:" + sourceDigest + ":" + applicationDigest), laid out as an RFC 4122
/// name-based identity (version 5, variant 1). The same entry of the same source PDF always gets the same identity.
/// Throws "Invalid legacy application digest" unless `applicationDigest` is 64 lowercase hexadecimal characters.
/// Pure.
MarkId legacyApplicationId(const std::string& sourceDigest, const std::string& applicationDigest);

}  // namespace tolvo_pdf::drawing
