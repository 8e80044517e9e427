/*
 * Turns a page catalog into one checksummed archive and back. The archive holds a head (magic,
 * version, page count, page records), a length-prefixed session archive with the drawings, page
 * ids and bookmarks, the text stories if there are some, and a hex SHA-256 of all that precedes
 * it. The session names the head's hash as its source, which ties the two together.
 * encodePageCatalog builds the archive in memory, while PageCatalogStream works out its size first
 * and then emits the same layout in pieces. Decoding checks the trailer, then reads the parts in
 * order, because stories refer to page ids that come from the session.
 */
#include "core/archive/catalog/CatalogArchive.h"

#include <set>
#include <unordered_map>
#include <utility>

#include "core/archive/catalog/CatalogRules.h"
#include "core/archive/session/SessionArchive.h"
#include "core/base/Bytes.h"
#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "core/drawing/geometry/PaperTemplate.h"
#include "core/text/RichTextArchive.h"
#include "core/text/StorageCharge.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kMagic = "TOLVOCAT";
constexpr std::size_t kTrailerBytes = 64;
constexpr std::size_t kKeyBytes = 64;
// A 16-byte page id and four 8-byte doubles: 16 + 4 * 8 = 48.
constexpr std::size_t kRegionBytes = 48;
constexpr std::uint64_t kMaxStoryTextCharge = 16777216;
const char* const kTruncated = "Truncated page catalog";

enum class CatalogVersion : std::uint32_t {
  base = 1,
  dottedPaper = 2,  ///< paper kind 3
  pageText = 3,     ///< page text stories
};

// These tags are stored in archives, so their values must not change; readPage refuses a tag above
// `paper`.
enum class BackingKind : std::uint8_t { pdf = 0, paper = 1 };

// Picks the lowest version that can hold the content. Stories are tested first because version 3
// also admits dotted paper, so a catalog with both is written as 3.
CatalogVersion versionOf(const PageCatalog& catalog, const CatalogProjection& projection) {
  if (!projection.stories.empty()) return CatalogVersion::pageText;
  for (const auto& page : catalog.pages())
    if (const auto* paper = std::get_if<PaperTemplate>(&page->backing);
        paper && paper->kind == static_cast<std::uint8_t>(PaperKind::dots))
      return CatalogVersion::dottedPaper;
  return CatalogVersion::base;
}

// The record leaves out the page's id, bookmark, marks and story, which travel in the session and
// the stories part. Field order must match readPage, as nothing in the record labels a field.
void writePage(ByteWriter& out, const CatalogPage& page) {
  out.u8(static_cast<std::uint8_t>(page.rotation));
  if (const auto* source = std::get_if<PDFPageSource>(&page.backing)) {
    out.u8(static_cast<std::uint8_t>(BackingKind::pdf));
    // No length is written and readPage takes exactly kKeyBytes, so a key of another length would
    // shift every field after it.
    out.bytes(source->assetKey);
    out.u32(static_cast<std::uint32_t>(source->page));
  } else {
    const auto& paper = std::get<PaperTemplate>(page.backing);
    out.u8(static_cast<std::uint8_t>(BackingKind::paper));
    out.u8(paper.kind);
    for (double value : {paper.spacing, paper.margin, paper.lineWidth, paper.background.red, paper.background.green,
                         paper.background.blue, paper.line.red, paper.line.green, paper.line.blue})
      out.f64(value);
  }
  out.f64(page.size.width);
  out.f64(page.size.height);
}

void writeStory(ByteWriter& out, const PageTextStory& story) {
  out.bytes(story.id.bytes);
  std::vector<std::uint8_t> text = text::encodeRichText(story.text);
  out.u32(static_cast<std::uint32_t>(text.size()));
  out.bytes(text);
  out.u32(static_cast<std::uint32_t>(story.regions.size()));
  for (const PageTextRegion& region : story.regions) {
    out.bytes(region.page.bytes);
    out.f64(region.bounds.x);
    out.f64(region.bounds.y);
    out.f64(region.bounds.width);
    out.f64(region.bounds.height);
  }
}

CatalogPage readPage(ByteReader& in, CatalogVersion version) {
  CatalogPage page;
  page.rotation = in.u8();
  std::uint8_t kind = in.u8();
  require(kind <= static_cast<std::uint8_t>(BackingKind::paper), "Unknown catalog page backing");
  if (kind == static_cast<std::uint8_t>(BackingKind::pdf)) {
    ByteSpan key = in.bytes(kKeyBytes);
    std::uint32_t index = in.u32();
    page.backing = PDFPageSource{std::string(key.begin(), key.end()), index};
  } else {
    PaperTemplate paper;
    paper.kind = in.u8();
    paper.spacing = in.f64();
    paper.margin = in.f64();
    paper.lineWidth = in.f64();
    // Version 1 admits kinds 0 to 2; kind 3 needs version 2 or 3.
    require(version != CatalogVersion::base || paper.kind < static_cast<std::uint8_t>(PaperKind::dots),
            "Paper kind requires a newer catalog format");
    for (double* value : {&paper.background.red, &paper.background.green, &paper.background.blue, &paper.line.red,
                          &paper.line.green, &paper.line.blue})
      *value = in.f64();
    page.backing = paper;
  }
  page.size.width = in.f64();
  page.size.height = in.f64();
  return page;
}

// Reads the stories of a version-3 archive and gives each owner page its story.
void readStories(ByteReader& in, std::vector<CatalogPage>& pages) {
  std::uint32_t count = in.u32();
  // Version 3 is written only when stories exist, hence at least one; each story needs a page of
  // its own, hence no more than there are pages.
  require(count >= 1 && count <= pages.size(), "Invalid page text story count");
  std::unordered_map<PageId, std::size_t, detail::IdentityHash> positions;
  for (std::size_t i = 0; i < pages.size(); ++i) positions.emplace(pages[i].id, i);
  std::set<MarkId> seen;
  std::uint64_t charge = 0;
  for (std::uint32_t s = 0; s < count; ++s) {
    MarkId id{in.array<16>()};
    require(seen.insert(id).second, "Duplicate page text story");
    std::uint32_t length = in.u32();
    require(length <= text::kMaxRichTextArchiveBytes, "Page text archive too large");
    text::RichText text = text::decodeRichText(in.bytes(length));
    // The charge adds up over all stories, so many small ones meet the same limit as one large
    // one.
    charge += text::richTextPersistenceCharge(text);
    require(charge <= kMaxStoryTextCharge, "Page text budget exceeded");
    std::uint32_t regionCount = in.u32();
    require(regionCount >= 1 && regionCount <= pages.size(), "Invalid page text ownership count");
    // Checked before the vector is allocated: 3 regions need 144 bytes still unread. The 64-bit
    // product cannot overflow.
    require(std::uint64_t{regionCount} * kRegionBytes <= in.remaining(), kTruncated);
    std::vector<PageTextRegion> regions(regionCount);
    for (PageTextRegion& region : regions) {
      region.page = PageId{in.array<16>()};
      // A braced list is evaluated left to right, so the four reads follow the written order x, y,
      // width, height.
      region.bounds = {in.f64(), in.f64(), in.f64(), in.f64()};
    }
    auto story = PageTextStory::make(id, std::move(text), std::move(regions));
    for (const PageTextRegion& region : story->regions) {
      auto owner = positions.find(region.page);
      // The story is set on its page at once, so this catches both a page claimed by two stories
      // and one listed twice in the same story.
      require(owner != positions.end() && !pages[owner->second].story, "Unknown or duplicate page text owner");
      pages[owner->second].story = story;
    }
  }
}

/// What precedes the drawings of a catalog archive, and the session they are written from.
struct CatalogParts {
  CatalogVersion version;
  ByteWriter head;
  Session session;
  std::vector<std::shared_ptr<const PageTextStory>> stories;
};

CatalogParts catalogParts(const PageCatalog& catalog) {
  CatalogProjection projection = catalog.project();
  // Members are initialised in order, so versionOf still sees the stories before they are moved
  // out of the projection.
  CatalogParts parts{versionOf(catalog, projection), {}, {}, std::move(projection.stories)};
  ByteWriter& head = parts.head;
  head.bytes(kMagic);
  head.u32(static_cast<std::uint32_t>(parts.version));
  head.u32(static_cast<std::uint32_t>(catalog.pageCount()));
  for (const auto& page : catalog.pages()) writePage(head, *page);
  // The head must be complete here: decodePageCatalog hashes the same bytes, from the magic to the
  // last page record, and passes the result to decodeSession as the expected source.
  parts.session = Session{.source = dataSHA256(head.data()),
                          .pageSizes = std::move(projection.sizes),
                          .marks = std::move(projection.marks),
                          .pageIds = std::move(projection.pageIds),
                          .bookmarks = std::move(projection.bookmarks)};
  return parts;
}

/// The stories that follow the drawings.
ByteWriter storiesPart(const CatalogParts& parts) {
  ByteWriter out;
  if (parts.version == CatalogVersion::pageText) {
    out.u32(static_cast<std::uint32_t>(parts.stories.size()));
    for (const auto& story : parts.stories) writeStory(out, *story);
  }
  return out;
}

void requireCatalogRoom(std::size_t bytesBeforeTrailer) {
  // Equality is allowed: kMaxPageCatalogBytes - 64 bytes plus the 64-byte trailer make exactly the
  // largest size the decoder accepts.
  require(bytesBeforeTrailer < kMaxPageCatalogBytes - kTrailerBytes + 1, "Page catalog is too large");
}

}  // namespace

std::vector<std::uint8_t> encodePageCatalog(const PageCatalog& catalog) {
  CatalogParts parts = catalogParts(catalog);
  // The projected marks are a copy of every mark: let them go as soon as they are written.
  std::vector<std::uint8_t> drawings = encodeSession(std::exchange(parts.session, {}));
  // The archive is as large as the notes, so it is laid out once at its size: grown by doubling for the trailer,
  // it would hold twice that for as long as it is kept.
  ByteWriter out(parts.head.size() + 4 + drawings.size() + kTrailerBytes);
  out.bytes(parts.head.data());
  out.u32(static_cast<std::uint32_t>(drawings.size()));
  out.bytes(drawings);
  drawings = {};
  out.bytes(storiesPart(parts).data());
  requireCatalogRoom(out.size());
  // The digest covers everything written so far, so nothing may be appended between it and the
  // trailer.
  std::string trailer = dataSHA256(out.data());
  out.bytes(trailer);
  return out.take();
}

PageCatalogStream::PageCatalogStream(const PageCatalog& catalog) {
  CatalogParts parts = catalogParts(catalog);
  head_ = parts.head.take();
  // This call has an empty sink and serves only to get the length, which write() must emit before
  // the drawings themselves.
  sessionBytes_ = streamSession(parts.session, {});
  session_ = std::move(parts.session);
  stories_ = storiesPart(parts).take();
  size_ = head_.size() + 4 + sessionBytes_ + stories_.size();
  requireCatalogRoom(size_);
  size_ += kTrailerBytes;
}

// Repeats encodePageCatalog's order, so a change to the layout has to be made in both. The hash is
// local, so each call starts afresh.
void PageCatalogStream::write(const SessionPieces& pieces) const {
  Sha256 trailer;
  const SessionPieces hashed = [&](ByteSpan piece) {
    trailer.update(piece);
    pieces(piece);
  };
  hashed(head_);
  ByteWriter length;
  length.u32(static_cast<std::uint32_t>(sessionBytes_));
  hashed(length.data());
  streamSession(session_, hashed);
  hashed(stories_);
  // Goes to `pieces` directly, because the trailer is not part of what it hashes.
  pieces(asBytes(toHex(trailer.finish())));
}

PageCatalog decodePageCatalog(std::span<const std::uint8_t> bytes, CatalogHistoryLimits limits) {
  // The bounds come first because the unsigned subtraction below would wrap for input shorter than
  // the trailer.
  require(bytes.size() >= kMinPageCatalogBytes && bytes.size() <= kMaxPageCatalogBytes, "Invalid page catalog size");
  ByteSpan body = bytes.first(bytes.size() - kTrailerBytes);
  // A match shows that the bytes are undamaged, not that the fields make sense, so counts and
  // lengths are still checked below.
  require(equalBytes(asBytes(dataSHA256(body)), bytes.last(kTrailerBytes)), "Page catalog checksum mismatch");

  ByteReader in(body, kTruncated);
  in.expect(kMagic, "Unsupported page catalog format");
  std::uint32_t versionNumber = in.u32();
  require(versionNumber >= 1 && versionNumber <= 3, "Unsupported page catalog format");
  auto version = static_cast<CatalogVersion>(versionNumber);
  std::uint32_t pageCount = in.u32();
  require(pageCount >= 1 && pageCount <= kMaxCatalogPages, "Invalid catalog page count");
  std::vector<CatalogPage> pages;
  std::vector<PageSize> sizes;
  pages.reserve(pageCount);
  sizes.reserve(pageCount);
  for (std::uint32_t i = 0; i < pageCount; ++i) {
    pages.push_back(readPage(in, version));
    sizes.push_back(pages.back().size);
  }
  // Taken before the drawing length is read, while the offset still marks the end of the head.
  std::string source = dataSHA256(body.first(in.offset()));

  std::uint32_t length = in.u32();
  require(length <= kMaxSessionArchiveBytes, "Catalog drawing payload exceeds limit");
  Session session = decodeSession(in.bytes(length), source, sizes, SourceGeometryPrecision::exact);
  std::set<PageId> bookmarked(session.bookmarks.begin(), session.bookmarks.end());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Ids are stored in page order, so position i links a page record to its id.
    pages[i].id = session.pageIds[i];
    pages[i].bookmarked = bookmarked.contains(pages[i].id);
  }
  for (Mark& mark : session.marks) {
    auto index = static_cast<std::size_t>(mark.page);
    // The session numbers marks across the catalog, but a CatalogPage holds its own from page 0: a
    // mark on page 4 moves to pages[4] and becomes page 0.
    mark.page = 0;
    pages[index].marks.push_back(std::move(mark));
  }

  // Runs after the ids are assigned, since regions find their pages by id.
  if (version == CatalogVersion::pageText) readStories(in, pages);
  // In versions 1 and 2 the body must end with the drawings.
  in.expectEnd("Unexpected catalog trailing data");
  return PageCatalog(std::move(pages), limits, DrawingAdmission::standard);
}

}  // namespace tolvo_pdf::drawing
