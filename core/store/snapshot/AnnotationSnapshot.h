#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/archive/session/Session.h"
#include "core/store/snapshot/TextDraft.h"

namespace tolvo_pdf::drawing {

/// The record that an annotation application was applied: which application, a digest of what it applied, the
/// page that received its output and the mark it produced.
struct AppliedAnnotationReceipt {
  MarkId applicationId;   ///< not zero; unique among a snapshot's receipts
  std::string sourceTag;  ///< 64 lowercase hexadecimal characters
  PageId page;            ///< not zero
  MarkId outputId;        ///< not zero; unique among a snapshot's receipts
};

/// All annotations of one document as a value: its page catalog, an optional text draft bound to that catalog, and
/// the receipts of the applications already consumed, in the order they were recorded.
struct AnnotationSnapshot {
  PageCatalog catalog;
  std::optional<TextDraft> draft;
  std::vector<AppliedAnnotationReceipt> receipts;
};

constexpr std::size_t kMaxAnnotationTransportBytes = 16777216;
constexpr std::size_t kMinAnnotationTransportBytes = 148;
constexpr std::size_t kMaxAnnotationReceipts = 10000;

/// The transport archive of `snapshot`, checked against its source PDF (`source`: the SHA-256 of the PDF as 64
/// lowercase hexadecimal characters, and its page sizes) with exact geometry. With `preferSessionArchive`, a
/// snapshot that a drawing session holds without loss (no draft, no receipts, the source's pages in order,
/// unrotated and without page text) is written as a session archive "TOLVOPDF" of a version below 26; otherwise
/// it is a "TLVOANNO" archive of the catalog, the draft re-bound to the catalog's bytes, and the receipts. At most
/// 16 MiB. Pure.
std::vector<std::uint8_t> encodeAnnotationSnapshot(const AnnotationSnapshot& snapshot, const std::string& source,
                                                   const std::vector<PageSize>& pageSizes, bool preferSessionArchive);

/// `encodeAnnotationSnapshot(snapshot, source, pageSizes, false)` without its trailer, after the same checks and
/// with the same failures. Equal bodies have equal checksums: two snapshots encode to the same archive exactly when
/// their bodies are equal. Pure.
Bytes annotationArchiveBody(const AnnotationSnapshot& snapshot, const std::string& source,
                            const std::vector<PageSize>& pageSizes);

/// The SHA-256 (64 lowercase hexadecimal) of `annotationArchiveBody(snapshot, source, pageSizes)`, after the same
/// checks and with the same failures, worked out without holding the body: its drawings are encoded twice, once to
/// learn their size and once as they are hashed. Pure.
std::string annotationArchiveBodyDigest(const AnnotationSnapshot& snapshot, const std::string& source,
                                        const std::vector<PageSize>& pageSizes);

/// Whether `encodeAnnotationSnapshot(first, source, pageSizes, false)` and the same of `second` give the same bytes,
/// found by comparing their bodies. Throws what encoding `first`, and then `second`, throws. Pure.
bool sameAnnotationArchive(const AnnotationSnapshot& first, const AnnotationSnapshot& second, const std::string& source,
                           const std::vector<PageSize>& pageSizes);

/// Reads either transport form, told apart by the magic, and checks the result against the source under
/// `precision`; a session archive becomes a catalog with a fresh history. Pure.
AnnotationSnapshot decodeAnnotationSnapshot(std::span<const std::uint8_t> bytes, const std::string& source,
                                            const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision);

/// The source page sizes that the snapshot was made against: `pageSizes` with each PDF-backed page's recorded size
/// in the entry of its source page. Two pages that show one source page must record the same size.
std::vector<PageSize> annotationSourcePages(const AnnotationSnapshot& snapshot, const std::string& source,
                                            const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision);

/// The flat session form of a snapshot that a session holds without loss.
Session annotationSession(const AnnotationSnapshot& snapshot, const std::string& source,
                          const std::vector<PageSize>& pageSizes);

}  // namespace tolvo_pdf::drawing
