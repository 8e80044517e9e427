/*
 * Turns a session into one archive and back: magic, version, source, pages, images, marks, page
 * ids and bookmarks, closed by a SHA-256 trailer over all of it. Writing validates the session
 * first, collects the distinct images and picks the version, because both the header and each
 * record depend on them. Whole and streamed output share one body writer and so give the same
 * bytes. Reading verifies the checksum and header before parsing, then has a drawing store rebuild
 * the marks. Any failure is thrown, so no partly decoded session is returned.
 */
#include "core/archive/session/SessionArchive.h"

#include <algorithm>
#include <unordered_map>

#include "core/archive/session/SessionCodec.h"
#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

using detail::SessionVersion;
using V = SessionVersion;

constexpr std::string_view kMagic = "TOLVOPDF";
constexpr std::size_t kTrailerBytes = 64;
constexpr std::size_t kHeaderBytes = 76;  // magic, version, source
constexpr std::size_t kMinReadableBytes = kHeaderBytes + kTrailerBytes;
// Leaves room for the trailer, so a body that passes this limit still makes an archive the reader
// accepts.
constexpr std::size_t kMaxBytesBeforeTrailer = kMaxSessionArchiveBytes - kTrailerBytes;
constexpr std::size_t kMaxImages = 128;
constexpr std::uint64_t kMaxEncodedImageBytes = 67108864;
// Bounds the decoded size of all distinct images together. At 4 bytes a pixel it is reached by a
// single image of 8192 by 4096. Writer and reader apply the same limits.
constexpr std::uint64_t kMaxImagePixelBytes = 134217728;
constexpr std::uint64_t kBytesPerPixel = 4;

const char* const kTruncated = "Truncated drawing session";
/// How much of a streamed body is gathered before it is handed on.
constexpr std::size_t kSessionPieceBytes = std::size_t{1} << 16;

// Widens before multiplying: 70000 by 70000 pixels is already more than 32 bits can hold.
std::uint64_t pixelBytes(const ImageAsset& asset) { return std::uint64_t{asset.width} * asset.height * kBytesPerPixel; }

// The image table of an archive being written: each distinct image once, in the order of first use. Images are
// the same when they are the same instance or have the same TPIMG bytes; each instance is hashed once.
class ImageTable {
 public:
  /// 1 + the entry of `asset`, appending it when it is new; 0 for no image.
  std::uint32_t reference(const std::shared_ptr<const ImageAsset>& asset) {
    if (!asset) return 0;
    if (auto known = byInstance_.find(asset.get()); known != byInstance_.end()) return known->second;
    std::string digest = dataSHA256(asset->encoded);
    std::uint32_t reference;
    if (auto same = byDigest_.find(digest); same != byDigest_.end()) {
      reference = same->second;
    } else {
      // Only a new image is charged, so using one image in many marks costs its size once. The
      // subtractions cannot wrap, because both totals grow only after passing this check.
      require(entries_.size() < kMaxImages && asset->encoded.size() <= kMaxEncodedImageBytes - encodedBytes_ &&
                  pixelBytes(*asset) <= kMaxImagePixelBytes - pixels_,
              "Document image budget exceeded");
      entries_.push_back(asset);
      encodedBytes_ += asset->encoded.size();
      pixels_ += pixelBytes(*asset);
      // Taken after the append, so the first image has reference 1 and 0 stays free for no image.
      reference = static_cast<std::uint32_t>(entries_.size());
      byDigest_.emplace(std::move(digest), reference);
    }
    // An instance whose bytes matched an earlier entry is remembered too, which spares hashing it
    // again for the next mark.
    byInstance_.emplace(asset.get(), reference);
    return reference;
  }

  const std::vector<std::shared_ptr<const ImageAsset>>& entries() const { return entries_; }

 private:
  std::vector<std::shared_ptr<const ImageAsset>> entries_;
  // The keys are plain pointers, and a duplicate instance is not held by entries_. The session's
  // marks must therefore keep their images alive while the table is in use.
  std::unordered_map<const ImageAsset*, std::uint32_t> byInstance_;
  std::unordered_map<std::string, std::uint32_t> byDigest_;
  std::uint64_t encodedBytes_ = 0;
  std::uint64_t pixels_ = 0;
};

// The lowest version whose layout holds everything that the session uses.
std::uint32_t chooseVersion(const std::vector<Mark>& marks, bool hasImages) {
  auto any = [&](auto predicate) {
    for (const Mark& mark : marks)
      if (predicate(mark)) return true;
    return false;
  };
  // The tests run from the newest feature to the oldest and the first hit decides, since each
  // later layout includes the earlier ones. A session with both a pen stroke and an image gets
  // V::pen. A new feature needs its test above this one.
  if (any([](const Mark& m) { return m.pen.has_value(); })) return V::pen;
  if (any([](const Mark& m) { return m.sourceAnchor.has_value(); })) return V::sourceAnchor;
  // The pattern's byte is in every written version, but its higher values are only allowed from
  // this later one.
  if (any([](const Mark& m) { return static_cast<std::uint8_t>(m.tapePattern) > detail::kMaxEarlyTapePattern; }))
    return V::richTapePatterns;
  if (any([](const Mark& m) { return m.style.join != 0; })) return V::strokeJoin;
  if (any([](const Mark& m) { return m.style.cap != 0; })) return V::strokeCap;
  if (any([](const Mark& m) { return !m.legacyMetadata.empty(); })) return V::legacyMetadata;
  if (any([](const Mark& m) { return m.sticky.has_value() || !m.stickyParent.isZero(); })) return V::stickyNotes;
  if (any([](const Mark& m) { return m.tool == Tool::polygon; })) return V::polygon;
  if (any([](const Mark& m) { return m.fill.has_value(); })) return V::fill;
  if (any([](const Mark& m) { return m.richText != nullptr; })) return V::richText;
  // A mark's image appears here only through hasImages, which is why the image table must be
  // complete before the version is chosen.
  if (hasImages) return V::images;
  if (any([](const Mark& m) { return m.pencil.has_value(); })) return V::pencil;
  if (any([](const Mark& m) { return !m.widthFactors.empty(); })) return V::widthFactors;
  if (any([](const Mark& m) { return m.style.pattern != 0; })) return V::strokePattern;
  return V::lowestWritten;
}

// The identity each mark is written with: its own, or its legacy identity from the source when it has none.
// They must then be distinct.
std::vector<MarkId> writtenIdentities(const Session& session) {
  std::vector<MarkId> ids;
  ids.reserve(session.marks.size());
  for (std::size_t n = 0; n < session.marks.size(); ++n) {
    const MarkId& id = session.marks[n].id;
    ids.push_back(id.isZero() ? detail::migratedIdentity(session.source, n) : id);
  }
  // Sorts a copy, because the returned ids must stay in the order of the marks. Equal ids end up
  // side by side, including a derived id that meets a stored one.
  std::vector<MarkId> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  require(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(), "Duplicate drawing identity");
  return ids;
}

std::size_t estimatedSize(const Session& session, const ImageTable& images) {
  // Each page takes 32 bytes, 16 for its size and 16 for its id. The result only sizes the buffer
  // in advance; rich text and bookmarks, for instance, are not counted.
  std::size_t size = kMinReadableBytes + 16 * session.pageSizes.size() * 2 + 16;
  for (const auto& asset : images.entries()) size += 4 + asset->encoded.size();
  for (const Mark& mark : session.marks)
    size += 256 + mark.text.size() + 16 * mark.points.size() + 8 * mark.widthFactors.size() +
            (mark.pen ? 8 * mark.pen->pressures.size() : 0);
  return size;
}

// The header fields after the magic and version: what must be checked before the body is parsed.
struct Header {
  std::uint32_t version = 0;
  // Like the body, a view into the caller's archive bytes, so those must outlive the header.
  std::string_view digest;
  ByteSpan body;  // from the page count to the trailer
};

// The order decides which error is reported: damage shows as a checksum mismatch before the
// format, version or source is looked at. The returned body begins behind the source and ends
// before the trailer.
Header verifyHeader(std::span<const std::uint8_t> bytes, const std::string& source) {
  require(bytes.size() >= kMinSessionArchiveBytes && bytes.size() <= kMaxSessionArchiveBytes,
          "Invalid drawing session length");
  ByteSpan signed_ = bytes.first(bytes.size() - kTrailerBytes);
  ByteSpan trailer = bytes.last(kTrailerBytes);
  Header header;
  std::string digest = dataSHA256(signed_);
  require(equalBytes(asBytes(digest), trailer), "Drawing session checksum mismatch");
  header.digest = {reinterpret_cast<const char*>(trailer.data()), trailer.size()};
  require(equalBytes(bytes.first(kMagic.size()), asBytes(kMagic)), "Unsupported drawing session format");
  ByteReader version(bytes.subspan(kMagic.size(), 4), kTruncated);
  header.version = version.u32();
  require(header.version >= V::base && header.version <= V::latest, "Unsupported drawing session version");
  // Needed before the source is compared, which lies in bytes 12 to 75, and before the body is cut
  // out at byte 76.
  require(bytes.size() >= kMinReadableBytes, kTruncated);
  require(source.size() == kSourceIdentityLength &&
              equalBytes(asBytes(source), bytes.subspan(kMagic.size() + 4, kSourceIdentityLength)),
          "These drawings belong to a different PDF");
  header.body = signed_.subspan(kHeaderBytes);
  return header;
}

std::vector<std::shared_ptr<const ImageAsset>> readImageTable(ByteReader& in, std::uint32_t version) {
  std::uint32_t count = in.u32();
  // The writer picks V::images itself only when there is an image, so an empty table is invalid in
  // exactly that version. Later versions may have one.
  require(count <= kMaxImages && (version != V::images || count != 0), "Invalid image asset table");
  std::vector<std::shared_ptr<const ImageAsset>> assets;
  assets.reserve(count);
  std::uint64_t encoded = 0;
  std::uint64_t pixels = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = in.u32();
    // The encoded length is checked before the image is decoded; its pixel size is known only
    // afterwards and has its own check.
    require(length <= in.remaining() && length <= kMaxEncodedImageBytes - encoded, "Invalid image asset length");
    encoded += length;
    auto asset = ImageAsset::fromEncoded(in.bytes(length));
    require(pixelBytes(*asset) <= kMaxImagePixelBytes - pixels, "Document image pixel budget exceeded");
    pixels += pixelBytes(*asset);
    assets.push_back(std::move(asset));
  }
  return assets;
}

std::vector<PageId> readPageIds(ByteReader& in, std::size_t count) {
  require(count <= in.remaining() / 16, kTruncated);
  std::vector<PageId> ids(count);
  for (PageId& id : ids) id.bytes = in.array<16>();
  return ids;
}

}  // namespace

namespace {

/// Everything before the trailer, which is a function of these bytes alone; validated as `encodeSession` is. Written
/// into `out`; with `pieces`, handed to it a piece at a time instead, `out` starting over after each, so that the body
/// is never held whole. Its size.
std::size_t writeSessionBody(const Session& session, ByteWriter& out, const SessionPieces* pieces) {
  // Validation, identities, image table and version are all settled before the first byte is
  // written. In streaming this means an invalid session fails before any piece has been handed
  // over.
  const std::vector<PageId> pageIds = detail::validatedPageIds(session);
  const std::vector<MarkId> ids = writtenIdentities(session);
  ImageTable images;
  std::vector<std::uint32_t> references;
  references.reserve(session.marks.size());
  for (const Mark& mark : session.marks) references.push_back(images.reference(mark.image));
  std::uint32_t version = chooseVersion(session.marks, !images.entries().empty());

  std::size_t handed = 0;
  auto handOver = [&] {
    handed += out.size();
    // An empty callback is allowed: the bytes are counted and dropped, which is how streamSession
    // computes a size alone.
    if (*pieces) (*pieces)(out.data());
    out.clear();
  };
  if (!pieces) out = ByteWriter(estimatedSize(session, images));
  out.bytes(kMagic);
  out.u32(version);
  out.bytes(session.source);
  out.u32(static_cast<std::uint32_t>(session.pageSizes.size()));
  for (const PageSize& size : session.pageSizes) {
    out.f64(size.width);
    out.f64(size.height);
  }
  if (version >= V::images) {
    out.u32(static_cast<std::uint32_t>(images.entries().size()));
    for (const auto& asset : images.entries()) {
      out.u32(static_cast<std::uint32_t>(asset->encoded.size()));
      out.bytes(asset->encoded);
    }
  }
  out.u32(static_cast<std::uint32_t>(session.marks.size()));
  for (std::size_t i = 0; i < session.marks.size(); ++i) {
    detail::writeDrawingRecord(out, session.marks[i], ids[i], version, references[i]);
    // Checked between records only, so a piece may exceed 65536 bytes by the rest of a record, and
    // the first one also holds the whole image table. The last piece may be shorter.
    if (pieces && out.size() >= kSessionPieceBytes) handOver();
  }
  // The ids are written even when they were derived, so they are stored ids once the archive is
  // decoded.
  for (const PageId& id : pageIds) out.bytes(id.bytes);
  out.u32(static_cast<std::uint32_t>(session.bookmarks.size()));
  for (const PageId& id : session.bookmarks) out.bytes(id.bytes);
  const std::size_t size = handed + out.size();
  // The total is known only at the end. When streaming, earlier pieces may already have been
  // handed over, so a receiver must discard them if this throws.
  require(size <= kMaxBytesBeforeTrailer, "Drawing session is too large");
  if (pieces) handOver();
  return size;
}

ByteWriter sessionBody(const Session& session) {
  ByteWriter out;
  writeSessionBody(session, out, nullptr);
  return out;
}

}  // namespace

std::vector<std::uint8_t> encodeSession(const Session& session) {
  ByteWriter out = sessionBody(session);
  // Hashed before the trailer is appended, since the trailer covers everything in front of it and
  // not itself.
  std::string trailer = dataSHA256(out.data());
  out.bytes(trailer);
  return out.take();
}

std::size_t streamSession(const Session& session, const SessionPieces& pieces) {
  ByteWriter out;
  // Without a receiver only the size is wanted, so hashing is skipped; the trailer's length is
  // fixed.
  if (!pieces) return writeSessionBody(session, out, &pieces) + kTrailerBytes;
  Sha256 trailer;
  const SessionPieces hashed = [&](ByteSpan piece) {
    // The hash sees the same bytes in the same order as the receiver, so the trailer equals the
    // one encodeSession computes.
    trailer.update(piece);
    pieces(piece);
  };
  const std::size_t body = writeSessionBody(session, out, &hashed);
  const std::string digest = toHex(trailer.finish());
  pieces(asBytes(digest));
  return body + digest.size();
}

bool sameSessionArchive(const Session& first, const Session& second) {
  // Comparing bodies is enough, as the trailer follows from them. Both sessions are validated and
  // may throw. A mark without an identity equals one that stores the identity derived for it.
  ByteWriter a = sessionBody(first);
  ByteWriter b = sessionBody(second);
  return equalBytes(a.data(), b.data());
}

Session decodeSession(std::span<const std::uint8_t> bytes, const std::string& source,
                      const std::vector<PageSize>& pageSizes, SourceGeometryPrecision precision) {
  Header header = verifyHeader(bytes, source);
  const std::uint32_t version = header.version;
  ByteReader in(header.body, kTruncated);
  Session session;
  session.source = source;

  std::uint32_t pageCount = in.u32();
  require(pageCount >= 1 && pageCount <= kMaxSessionPages && pageCount == pageSizes.size(),
          "Session page count mismatch");
  session.pageSizes.reserve(pageCount);
  for (std::uint32_t i = 0; i < pageCount; ++i) {
    PageSize size;
    size.width = in.f64();
    size.height = in.f64();
    require(sourceGeometryMatches(size, pageSizes[i], precision), "Session page geometry mismatch");
    // Keeps the recorded size, not the caller's, so under singlePrecision the session still holds
    // the doubles from the archive.
    session.pageSizes.push_back(size);
  }

  std::vector<std::shared_ptr<const ImageAsset>> assets;
  if (version >= V::images) assets = readImageTable(in, version);

  std::uint32_t drawings = in.count(detail::kMaxSessionDrawings, "Session drawing limit exceeded");
  detail::RecordContext context{version, pageCount, assets, header.digest};
  // One budget serves all records, so its limits hold for the archive as a whole and not for each
  // mark.
  detail::RecordBudget budget;
  // Each record takes at least 44 bytes, so the bytes left bound the reservation.
  session.marks.reserve(std::min<std::size_t>(drawings, in.remaining() / 44));
  for (std::uint32_t n = 0; n < drawings; ++n)
    session.marks.push_back(detail::readDrawingRecord(in, context, n, budget));

  if (version >= V::pageIds) {
    session.pageIds = readPageIds(in, pageCount);
  } else {
    // Works only after the source and page sizes are filled in, since the ids are derived from
    // them.
    session.pageIds = sessionPageIds(session);
  }
  if (version >= V::bookmarks) {
    std::uint32_t count = in.count(pageCount, "Too many page bookmarks");
    session.bookmarks = readPageIds(in, count);
  }
  in.expectEnd("Unexpected trailing session data");

  // The validation ends by having a fresh store take the marks; that store's rebuilt marks are the result, so
  // the marks are rebuilt once rather than once to check and once to keep.
  Session checked{session.source, session.pageSizes, {}, session.pageIds, session.bookmarks};
  // This session carries no marks, so only its source, pages and bookmarks are checked here.
  detail::validateSession(checked);
  session.marks = Store::rebuilt(session.marks, pageCount, DrawingAdmission::standard);
  return session;
}

}  // namespace tolvo_pdf::drawing
