/*
 * Turns the annotations of one PDF into a checksummed archive and back, in one of two forms told
 * apart by their first eight bytes. Encoding checks the snapshot against its source, then writes
 * the session form if that is preferred and loses nothing, else the transport form. Decoding a
 * transport archive verifies the checksum before it parses a field, and both forms end in the same
 * binding check. The body layout is spelled out in transportBody, annotationArchiveBodyDigest and
 * readTransport, so a change to one needs the same change in the other two.
 */
#include "core/store/snapshot/AnnotationSnapshot.h"

#include <cmath>
#include <cstring>
#include <set>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/archive/session/SessionArchive.h"
#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "core/store/snapshot/CappedWriter.h"
#include "core/store/snapshot/SnapshotRules.h"

namespace tolvo_pdf::drawing {
namespace {

// Both magics are eight bytes long, the length the readers compare, and begin with the same
// letter, so the first byte alone cannot tell the two forms apart.
constexpr std::string_view kTransportMagic = "TLVOANNO";
constexpr std::string_view kSessionMagic = "TOLVOPDF";
// A version 1 body ends after the draft; version 2 adds a receipt count and the receipts. The
// writer takes 1 whenever there are no receipts, and the reader refuses a version 2 archive that
// counts none.
constexpr std::uint32_t kPlainVersion = 1;
constexpr std::uint32_t kReceiptVersion = 2;
// Bounds on the lengths that a header declares, tested before either payload is read. The
// catalog's is 129 MiB, so for an archive held to 16 MiB the test against the bytes present is the
// tighter one.
constexpr std::uint32_t kMaxCatalogLength = 0x8100000;
constexpr std::uint32_t kMaxDraftLength = 0xA00000;
// A SHA-256 has 32 bytes, written as two hexadecimal characters each.
constexpr std::size_t kTrailerBytes = 64;
/// Session archives from this version on carry what older readers of the session form cannot take.
constexpr std::uint32_t kFirstUnsharedSessionVersion = 26;

// Null for a page that is not backed by a PDF page. The callers differ in what they make of that:
// the session test refuses such a page, the geometry checks skip it.
const PDFPageSource* pdfSource(const CatalogPage& page) { return std::get_if<PDFPageSource>(&page.backing); }

// The finite test comes first to turn away NaN and infinity; a side equal to the maximum is still
// accepted.
bool validSide(double side) { return std::isfinite(side) && side > 0 && side <= kMaxCatalogPageSide; }

// Whether the flat session form can hold the snapshot whole. annotationSession fills in no draft,
// receipts, rotation or story, so one of these is enough to refuse.
bool sessionCompatible(const AnnotationSnapshot& snapshot, std::size_t sourcePages) {
  if (snapshot.draft || !snapshot.receipts.empty() || snapshot.catalog.pageCount() != sourcePages) return false;
  for (std::size_t i = 0; i < sourcePages; ++i) {
    const CatalogPage& page = snapshot.catalog.page(i);
    const PDFPageSource* backing = pdfSource(page);
    // Position must equal source page, which rules out reordered, repeated and inserted pages. For
    // a three-page PDF shown in the order 0, 2, 1, the page at i = 1 has source page 2 and the
    // answer is false.
    if (!backing || backing->page != i || page.rotation != 0 || page.story) return false;
  }
  return true;
}

// Writes 16 + 64 + 16 + 16 = 112 bytes with no length fields. That works because validation has
// already held the tag to 64 characters; readTransport takes the fields back in this order.
void writeReceipt(detail::CappedWriter& out, const AppliedAnnotationReceipt& receipt) {
  out.identity(receipt.applicationId);
  out.bytes(receipt.sourceTag);
  out.identity(receipt.page);
  out.identity(receipt.outputId);
}

/// The transport archive of `snapshot` up to its trailer.
detail::CappedWriter transportBody(const AnnotationSnapshot& snapshot, const std::string& source) {
  // The catalog is encoded before the draft because the draft must carry the digest of exactly
  // these bytes.
  Bytes catalog = encodePageCatalog(snapshot.catalog);
  Bytes draft;
  if (snapshot.draft) {
    // A copy is re-bound, so the caller's snapshot keeps the digest it had.
    TextDraft bound = *snapshot.draft;
    bound.baseCatalogDigest = dataSHA256(catalog);
    draft = encodeTextDraft(bound);
  }
  const char* overflow = "Annotation snapshot exceeds transport limit";
  // Laid out at its size: a few fields, the two archives and the receipts.
  const std::size_t expected = kTransportMagic.size() + 4 + source.size() + 8 + catalog.size() + draft.size() + 4 +
                               snapshot.receipts.size() * (16 + 64 + 16 + 16) + kTrailerBytes;
  // The expected size only reserves memory, and it counts the four bytes of the receipt count even
  // when none is written. The cap is still tested on each append.
  detail::CappedWriter out(kMaxAnnotationTransportBytes, kTrailerBytes, overflow, expected);
  out.bytes(kTransportMagic);
  out.integer(snapshot.receipts.empty() ? kPlainVersion : kReceiptVersion);
  out.bytes(source);
  // The casts cannot let a shortened length out: a payload too big for 32 bits is also over the 16
  // MiB cap, so appending it below throws.
  out.integer(static_cast<std::uint32_t>(catalog.size()));
  out.integer(static_cast<std::uint32_t>(draft.size()));
  out.bytes(catalog);
  out.bytes(draft);
  if (!snapshot.receipts.empty()) {
    out.integer(static_cast<std::uint32_t>(snapshot.receipts.size()));
    for (const AppliedAnnotationReceipt& receipt : snapshot.receipts) writeReceipt(out, receipt);
  }
  return out;
}

Bytes transportArchive(const AnnotationSnapshot& snapshot, const std::string& source) {
  return transportBody(snapshot, source).sealed();
}

/// Checks `snapshot` as `encodeAnnotationSnapshot` does before it writes a transport archive.
void validateForTransport(const AnnotationSnapshot& snapshot, const std::string& source,
                          const std::vector<PageSize>& pageSizes) {
  detail::validateBinding(snapshot, source, pageSizes, SourceGeometryPrecision::exact);
  // validateBinding applies the catalog's own admission, under which the receipt count may go
  // unlimited. Here the standard limit is forced, since readTransport refuses more than 10000
  // receipts.
  detail::validateReviewedNotes(snapshot.receipts, DrawingAdmission::standard);
}

AnnotationSnapshot readTransport(std::span<const std::uint8_t> bytes, const std::string& source) {
  // The minimum of 148 is 8 for the magic, 4 for the version, 64 for the source, 8 for the two
  // lengths and 64 for the trailer. It also keeps the subtraction of the trailer from wrapping.
  require(bytes.size() >= kMinAnnotationTransportBytes && equalBytes(bytes.first(8), asBytes(kTransportMagic)),
          "Unsupported annotation snapshot");
  ByteSpan body = bytes.first(bytes.size() - kTrailerBytes);
  require(equalBytes(bytes.subspan(body.size()), asBytes(dataSHA256(body))), "Annotation checksum mismatch");
  const char* truncated = "Truncated annotation snapshot";
  ByteReader in(body, truncated);
  in.skip(kTransportMagic.size());
  std::uint32_t version = in.u32();
  ByteSpan recorded = in.bytes(kSourceIdentityLength);
  // The source length is tested as well as the bytes, so an archive opens only for the PDF whose
  // identity it records.
  require((version == kPlainVersion || version == kReceiptVersion) && source.size() == kSourceIdentityLength &&
              equalBytes(recorded, asBytes(source)),
          "Annotation version or source mismatch");
  std::uint32_t catalogLength = in.u32();
  std::uint32_t draftLength = in.u32();
  require(catalogLength <= kMaxCatalogLength && draftLength <= kMaxDraftLength, "Annotation payload exceeds limit");
  // At this point in.remaining() equals bytes.size() - 148, so the first test keeps the
  // subtraction in the second from wrapping. A 200-byte archive leaves 52 bytes: a catalog of 40
  // allows a draft of at most 12.
  require(catalogLength <= bytes.size() - kMinAnnotationTransportBytes && draftLength <= in.remaining() - catalogLength,
          truncated);
  PageCatalog catalog = decodePageCatalog(in.bytes(catalogLength), kCatalogHistoryLimits);
  AnnotationSnapshot snapshot{std::move(catalog), std::nullopt, {}};
  // A length of zero is how the absence of a draft is recorded.
  if (draftLength != 0) snapshot.draft = decodeTextDraft(in.bytes(draftLength));
  if (version == kReceiptVersion) {
    std::uint32_t count = in.u32();
    // The count is bounded before the reserve, so a bad one cannot ask for a huge allocation.
    require(count >= 1 && count <= kMaxAnnotationReceipts, "Invalid reviewed note receipt count");
    snapshot.receipts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      AppliedAnnotationReceipt receipt;
      receipt.applicationId.bytes = in.array<16>();
      ByteSpan tag = in.bytes(64);
      receipt.sourceTag = std::string(reinterpret_cast<const char*>(tag.data()), tag.size());
      receipt.page.bytes = in.array<16>();
      receipt.outputId.bytes = in.array<16>();
      snapshot.receipts.push_back(std::move(receipt));
    }
  }
  in.expectEnd("Trailing annotation data");
  return snapshot;
}

}  // namespace

namespace detail {

// Rejects zero identities, malformed tags and repeated application or output ids. Several receipts
// may name the same page. The count is limited only under standard admission, the other fields
// under any.
void validateReviewedNotes(const std::vector<AppliedAnnotationReceipt>& receipts, DrawingAdmission admission) {
  require(admission != DrawingAdmission::standard || receipts.size() <= kMaxAnnotationReceipts,
          "Reviewed note receipt limit exceeded");
  std::set<MarkId> applications;
  std::set<MarkId> outputs;
  for (const AppliedAnnotationReceipt& r : receipts) {
    // The insertions double as the duplicate test: second is false when the id was already in the
    // set.
    bool valid = !r.applicationId.isZero() && !r.page.isZero() && !r.outputId.isZero() && isLowerHex(r.sourceTag, 64) &&
                 applications.insert(r.applicationId).second && outputs.insert(r.outputId).second;
    require(valid, "Invalid reviewed note receipt");
  }
}

void validateBinding(const AnnotationSnapshot& snapshot, const std::string& source,
                     const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision) {
  const char* invalid = "Invalid annotation source identity or geometry";
  require(isLowerHex(source, kSourceIdentityLength), invalid);
  require(!pageSizes.empty() && pageSizes.size() <= kMaxSessionPages, invalid);
  for (PageSize size : pageSizes) require(validSide(size.width) && validSide(size.height), invalid);
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    const PDFPageSource* backing = pdfSource(*page);
    if (!backing) continue;
    // The range test must stand before the lookup in pageSizes, which it guards.
    require(backing->assetKey == source && backing->page < pageSizes.size() &&
                sourceGeometryMatches(page->size, pageSizes[backing->page], precision),
            "Annotations reference a different source PDF or geometry");
  }
  if (snapshot.draft) validateTextDraft(*snapshot.draft, snapshot.catalog);
  validateReviewedNotes(snapshot.receipts, snapshot.catalog.admission());
}

}  // namespace detail

std::vector<std::uint8_t> encodeAnnotationSnapshot(const AnnotationSnapshot& snapshot, const std::string& source,
                                                   const std::vector<PageSize>& pageSizes, bool preferSessionArchive) {
  validateForTransport(snapshot, source, pageSizes);
  if (preferSessionArchive && sessionCompatible(snapshot, pageSizes.size())) {
    Bytes session = encodeSession(annotationSession(snapshot, source, pageSizes));
    // A session archive over the limit throws here; it does not fall back to the transport form.
    require(session.size() <= kMaxAnnotationTransportBytes, "Annotation snapshot exceeds transport limit");
    // The version follows the magic. It is read back from the finished bytes, and from 26 on the
    // session archive is dropped and the transport form written.
    ByteReader version(ByteSpan(session).subspan(kSessionMagic.size()), "Unsupported annotation snapshot");
    if (version.u32() < kFirstUnsharedSessionVersion) return session;
  }
  return transportArchive(snapshot, source);
}

Bytes annotationArchiveBody(const AnnotationSnapshot& snapshot, const std::string& source,
                            const std::vector<PageSize>& pageSizes) {
  validateForTransport(snapshot, source, pageSizes);
  // takeSealable still demands room for the absent trailer, so a body fails here exactly when
  // sealing it would.
  return transportBody(snapshot, source).takeSealable();
}

std::string annotationArchiveBodyDigest(const AnnotationSnapshot& snapshot, const std::string& source,
                                        const std::vector<PageSize>& pageSizes) {
  validateForTransport(snapshot, source, pageSizes);
  // A draft is bound to the digest of the whole catalog archive, which is known only at its end.
  if (snapshot.draft) return dataSHA256(transportBody(snapshot, source).takeSealable());
  // The stream gives its size before it writes, which the header needs because the catalog's
  // length precedes its bytes.
  const PageCatalogStream catalog(snapshot.catalog);
  const char* overflow = "Annotation snapshot exceeds transport limit";
  detail::CappedWriter head(kMaxAnnotationTransportBytes, kTrailerBytes, overflow);
  head.bytes(kTransportMagic);
  head.integer(snapshot.receipts.empty() ? kPlainVersion : kReceiptVersion);
  head.bytes(source);
  head.integer(static_cast<std::uint32_t>(catalog.size()));
  // The draft length, zero because a snapshot with a draft has already returned above.
  head.integer(0);
  detail::CappedWriter receipts(kMaxAnnotationTransportBytes, kTrailerBytes, overflow);
  if (!snapshot.receipts.empty()) {
    receipts.integer(static_cast<std::uint32_t>(snapshot.receipts.size()));
    for (const AppliedAnnotationReceipt& receipt : snapshot.receipts) writeReceipt(receipts, receipt);
  }
  // The transport writer's bound, over the whole body and its trailer.
  const std::uint64_t body = std::uint64_t{head.size()} + catalog.size() + receipts.size();
  // Each writer checked its own part only, and the catalog passed through neither, so the sum has
  // to be tested here.
  require(body + kTrailerBytes <= kMaxAnnotationTransportBytes, overflow);
  Sha256 digest;
  // Header, catalog, receipts: the order of transportBody. Any other order would give a digest
  // that differs from the archive's trailer.
  digest.update(head.data());
  catalog.write([&](ByteSpan piece) { digest.update(piece); });
  digest.update(receipts.data());
  return toHex(digest.finish());
}

bool sameAnnotationArchive(const AnnotationSnapshot& first, const AnnotationSnapshot& second, const std::string& source,
                           const std::vector<PageSize>& pageSizes) {
  Bytes firstBody = annotationArchiveBody(first, source, pageSizes);
  return equalBytes(firstBody, annotationArchiveBody(second, source, pageSizes));
}

AnnotationSnapshot decodeAnnotationSnapshot(std::span<const std::uint8_t> bytes, const std::string& source,
                                            const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision) {
  require(bytes.size() <= kMaxAnnotationTransportBytes, "Annotation snapshot exceeds transport limit");
  // A quick refusal that also makes first(8) below valid. The full magic is compared afterwards,
  // here for a session and in readTransport for the other form.
  require(bytes.size() >= 8 && (bytes[0] == kTransportMagic[0] || bytes[0] == kSessionMagic[0]),
          "Unsupported annotation snapshot");
  if (equalBytes(bytes.first(8), asBytes(kSessionMagic))) {
    Session session = decodeSession(bytes, source, pageSizes, precision);
    AnnotationSnapshot snapshot{
        PageCatalog::fromDecodedSession(std::move(session), kCatalogHistoryLimits), std::nullopt, {}};
    detail::validateBinding(snapshot, source, pageSizes, precision);
    return snapshot;
  }
  AnnotationSnapshot snapshot = readTransport(bytes, source);
  detail::validateBinding(snapshot, source, pageSizes, precision);
  return snapshot;
}

std::vector<PageSize> annotationSourcePages(const AnnotationSnapshot& snapshot, const std::string& source,
                                            const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision) {
  // This check also puts each backing page within pageSizes, so the indexing below needs no test
  // of its own.
  detail::validateBinding(snapshot, source, pageSizes, precision);
  std::vector<PageSize> out = pageSizes;
  std::vector<bool> recorded(pageSizes.size(), false);
  for (const CatalogPagePtr& page : snapshot.catalog.pages()) {
    const PDFPageSource* backing = pdfSource(*page);
    if (!backing) continue;
    auto index = static_cast<std::size_t>(backing->page);
    // The first page to show a source page sets its entry; later ones must match it exactly, even
    // when the binding check allowed looser precision. If catalog pages 0 and 3 both show source
    // page 2, page 0 fills out[2] and page 3 is compared with it.
    if (recorded[index]) {
      require(out[index].width == page->size.width && out[index].height == page->size.height,
              "Inconsistent archived source geometry");
    }
    out[index] = page->size;
    recorded[index] = true;
  }
  return out;
}

Session annotationSession(const AnnotationSnapshot& snapshot, const std::string& source,
                          const std::vector<PageSize>& pageSizes) {
  detail::validateBinding(snapshot, source, pageSizes, SourceGeometryPrecision::exact);
  // Callers other than encodeAnnotationSnapshot may not have tested this, and the projection would
  // drop such content without a word.
  require(sessionCompatible(snapshot, pageSizes.size()),
          "Session projection would lose catalog content or an editing draft");
  CatalogProjection projection = snapshot.catalog.project();
  Session session;
  session.source = source;
  session.pageSizes = pageSizes;
  session.marks = std::move(projection.marks);
  session.pageIds = std::move(projection.pageIds);
  session.bookmarks = std::move(projection.bookmarks);
  return session;
}

}  // namespace tolvo_pdf::drawing
