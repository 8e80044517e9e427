/*
 * Carries an unfinished text edit between the editor, the catalog and a recovery archive, bound to
 * one exact state of the catalog by a digest. Validating, encoding and decoding each run
 * `structure`, which checks a draft without a catalog; validation then compares digests and looks
 * at the page, paper, box or story that the draft names. A commit validates first and only then
 * changes the catalog. Decoding sees no catalog, so a decoded draft still has to be validated
 * against one before its content is relied on. Nothing is kept between calls.
 */
#include "core/store/snapshot/TextDraft.h"

#include <cmath>
#include <cstring>
#include <set>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/archive/clipboard/DrawingClipboard.h"
#include "core/base/Hex.h"
#include "core/drawing/store/Store.h"
#include "core/store/AnnotationMarkDigest.h"
#include "core/store/snapshot/CappedWriter.h"
#include "core/text/RichTextArchive.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kDraftMagic = "TLVODRFT";
constexpr std::uint32_t kPlainVersion = 1;
constexpr std::uint32_t kStickyVersion = 2;  // a text box on sticky paper
constexpr std::size_t kTrailerBytes = 64;
constexpr std::size_t kHeaderBytes = 76;  // magic, version, catalog digest
constexpr std::uint32_t kMaxDraftRichTextBytes = 8388608;
constexpr std::uint8_t kTextBoxKind = 0;
constexpr std::uint8_t kPageTextKind = 1;
constexpr double kMaxRegionEdge = 65536;
// Box archives are written with this page size and the decoder insists on it, so equal marks give
// comparable archives whatever the size of the page they lie on.
constexpr PageSize kUnitPage{1, 1};
constexpr std::string_view kDigestChainMagic = "TLVODG01";

// True for the second and later bytes of a UTF-8 sequence, which a selection edge must not point
// at: "é" is C3 A9, so an edge before A9 would cut the character in half.
bool continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// The chain step of the large-catalog digest: s = SHA-256 of s followed by the SHA-256 of the bytes.
void chain(std::string& s, ByteSpan bytes) {
  // Hashing the bytes first gives each step an input of fixed length, so the boundaries between
  // steps count: chaining "ab" then "c" differs from chaining "a" then "bc".
  std::string joined = s + dataSHA256(bytes);
  s = dataSHA256(asBytes(joined));
}

// Feeds one region into the chain as 48 bytes: 16 of page identity and four 8-byte doubles. The
// order of the fields is part of the digest, so changing it would unbind drafts already taken from
// a large catalog.
void chainRegion(std::string& s, const PageTextRegion& region) {
  ByteWriter out(48);
  out.bytes(region.page.bytes);
  out.f64(region.bounds.x);
  out.f64(region.bounds.y);
  out.f64(region.bounds.width);
  out.f64(region.bounds.height);
  chain(s, out.data());
}

// Compares the doubles exactly, with no tolerance: a draft carries its regions unchanged from the
// story, and its archive stores them as full 64-bit values.
bool sameRegion(const PageTextRegion& a, const PageTextRegion& b) {
  return a.page == b.page && a.bounds.x == b.bounds.x && a.bounds.y == b.bounds.y && a.bounds.width == b.bounds.width &&
         a.bounds.height == b.bounds.height;
}

// The pointer leads into the page's own mark list, so it is good only while that list is
// unchanged; null when the page has no such mark.
const Mark* markOf(const CatalogPage& page, MarkId id) {
  for (const Mark& mark : page.marks)
    if (mark.id == id) return &mark;
  return nullptr;
}

// The clipboard archive of one mark at a unit page size, with its sticky parent cleared: what a draft's box and
// its stored original are compared by.
Bytes boxArchive(Mark mark) {
  mark.stickyParent = MarkId{};
  return encodeDrawingClipboard(std::span<const Mark>(&mark, 1), kUnitPage);
}

// Checks a draft on its own and returns the plain text its selection measures.
std::string structure(const TextDraft& draft) {
  require(isLowerHex(draft.baseCatalogDigest, 64), "Invalid text draft catalog identity");
  std::string plain;
  if (const auto* box = std::get_if<TextBoxDraft>(&draft.content)) {
    const Mark& mark = box->mark;
    require(!box->page.isZero() && mark.page == 0 && mark.tool == Tool::textBox && mark.richText && !mark.locked &&
                mark.textMode == 0,
            "Invalid text box draft");
    // The sticky note that holds the box is not in this one-mark document: the catalog check looks for it.
    Mark alone = mark;
    alone.stickyParent = MarkId{};
    // The throwaway store applies the standard admission whatever the admission of the catalog,
    // which this function does not see.
    Store store(DrawingAdmission::standard);
    store.replace({alone}, 1);
    plain = mark.richText->plainText();
  } else {
    const auto& text = std::get<PageTextDraft>(draft.content);
    require((!text.existingStory || !text.existingStory->isZero()) && !text.regions.empty() &&
                text.regions.size() <= kMaxTextDraftRegions,
            "Invalid page text draft ownership");
    std::set<PageId> pages;
    for (const PageTextRegion& region : text.regions) {
      // A page may appear in one region only, since the second insert of the same identity fails.
      // The edge limit applies to the far side: x = 65000 with width 600 gives 65600, above 65536,
      // and is refused.
      const text::FlowRegion& r = region.bounds;
      bool valid = !region.page.isZero() && pages.insert(region.page).second && std::isfinite(r.x) &&
                   std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.x >= 0 && r.y >= 0 &&
                   r.width > 0 && r.height > 0 && r.x + r.width <= kMaxRegionEdge && r.y + r.height <= kMaxRegionEdge;
      require(valid, "Invalid text draft region");
    }
    plain = text.text.plainText();
  }
  const std::uint64_t n = plain.size();
  const text::TextRange& s = draft.selection;
  // Subtracting after the offset is known to fit avoids a sum that could wrap around 64 bits. With
  // n = 5, offset 3 and length 3, the test 3 <= 2 fails.
  bool fits = s.offset <= n && s.length <= n - s.offset;
  // An edge at the very end of the text has no byte to look at and is accepted, so a caret after
  // the last character, or in an empty text, is valid.
  if (fits && s.offset < n) fits = !continuation(static_cast<std::uint8_t>(plain[s.offset]));
  if (fits && s.offset + s.length < n) fits = !continuation(static_cast<std::uint8_t>(plain[s.offset + s.length]));
  require(fits, "Text draft selection splits Unicode or exceeds content");
  return plain;
}

void validateBox(const TextBoxDraft& box, const PageCatalog& catalog) {
  std::optional<std::size_t> index = catalog.indexOf(box.page);
  require(index.has_value(), "Text draft page no longer exists");
  const CatalogPage& page = catalog.page(*index);
  const Mark& mark = box.mark;
  // Checked for new and edited boxes alike, before the early return below: the paper must be an
  // unlocked sticky mark on the same page as the box.
  if (!mark.stickyParent.isZero()) {
    const Mark* paper = markOf(page, mark.stickyParent);
    require(paper && paper->sticky && !paper->locked, "Text draft sticky paper is unavailable");
  }
  if (mark.id.isZero()) {
    require(mark.groupId.isZero(), "New text draft cannot join an existing group");
    return;
  }
  const Mark* stored = markOf(page, mark.id);
  require(stored && stored->tool == Tool::textBox && !stored->locked, "Text draft target is unavailable");
  // Needs its own comparison because `boxArchive` clears the parent, so a box moved to another
  // paper would otherwise look unchanged.
  require(stored->stickyParent == mark.stickyParent, "Text draft sticky ownership changed");
  // Gives the stored mark the draft's text and compares the two archives, so that a difference
  // left over lies outside the text, such as in the placement.
  Mark retexted = *stored;
  retexted.richText = mark.richText;
  require(boxArchive(retexted) == boxArchive(mark), "Text draft box placement differs from its original");
}

void validatePageText(const PageTextDraft& text, const PageCatalog& catalog) {
  for (const PageTextRegion& region : text.regions) {
    std::optional<std::size_t> index = catalog.indexOf(region.page);
    require(index.has_value(), "Text draft region page no longer exists");
    const CatalogPage& page = catalog.page(*index);
    require(region.bounds.x + region.bounds.width <= page.size.width &&
                region.bounds.y + region.bounds.height <= page.size.height,
            "Text draft region lies outside its page");
    if (text.existingStory) {
      const auto& story = page.story;
      // Every page that the draft names must hold this story, and the story's regions must equal
      // the draft's in number and order. The same regions listed in another order are refused.
      bool same = story && story->id == *text.existingStory && story->regions.size() == text.regions.size();
      for (std::size_t i = 0; same && i < text.regions.size(); ++i)
        same = sameRegion(story->regions[i], text.regions[i]);
      require(same, "Text draft story ownership changed");
    } else {
      require(!page.story, "New text draft page already belongs to a story");
    }
  }
}

}  // namespace

std::string textDraftCatalogDigest(const PageCatalog& catalog) {
  if (catalog.admission() == DrawingAdmission::standard) return dataSHA256(encodePageCatalog(catalog));
  std::string s = dataSHA256(asBytes(kDigestChainMagic));
  std::set<MarkId> stories;
  for (const CatalogPagePtr& page : catalog.pages()) {
    // The copy loses its marks and story, so that the page can be encoded in a one-page catalog
    // under the standard admission; both enter the chain separately below.
    CatalogPage bare = *page;
    bare.marks.clear();
    bare.story.reset();
    PageCatalog alone(std::vector<CatalogPage>{std::move(bare)}, kCatalogHistoryLimits, DrawingAdmission::standard);
    chain(s, encodePageCatalog(alone));
    for (const Mark& mark : page->marks) chain(s, asBytes(annotationMarkDigest(mark, page->size, nullptr)));
    // A page without a story chains sixteen zero bytes, so each page contributes a story identity.
    // For a story over three pages the identity is chained three times, but its text and regions
    // only at the first.
    MarkId story = page->story ? page->story->id : MarkId{};
    chain(s, story.bytes);
    if (page->story && stories.insert(story).second) {
      chain(s, text::encodeRichText(page->story->text));
      for (const PageTextRegion& region : page->story->regions) chainRegion(s, region);
    }
  }
  return s;
}

void validateTextDraft(const TextDraft& draft, const PageCatalog& catalog) {
  // Malformed drafts are refused here, before the cost of digesting the catalog.
  structure(draft);
  if (draft.baseCatalogDigest != textDraftCatalogDigest(catalog)) {
    // A catalog beyond the interactive limits also accepts a draft bound to its archive, as snapshots bind them.
    bool archiveBound = catalog.admission() == DrawingAdmission::complete &&
                        draft.baseCatalogDigest == dataSHA256(encodePageCatalog(catalog));
    require(archiveBound, "Text draft belongs to a different document version");
  }
  if (const auto* box = std::get_if<TextBoxDraft>(&draft.content)) {
    validateBox(*box, catalog);
  } else {
    validatePageText(std::get<PageTextDraft>(draft.content), catalog);
  }
}

PageTextCommit commitTextDraft(PageCatalog& catalog, const TextDraft& draft, std::vector<PageTextPaper> papers,
                               std::optional<PageId> insertionPage) {
  validateTextDraft(draft, catalog);
  if (const auto* text = std::get_if<PageTextDraft>(&draft.content)) {
    return catalog.commitPageText(text->existingStory, text->text, text->regions, std::move(papers), insertionPage);
  }
  const auto& box = std::get<TextBoxDraft>(draft.content);
  require(papers.empty() && !insertionPage, "Text box cannot append flow pages");
  Mark m = box.mark;
  // Works on a copy of the page's marks, which reaches the catalog in the single `replaceMarks`
  // call. The index can be dereferenced because validation has already found the page.
  std::vector<Mark> marks = catalog.page(*catalog.indexOf(box.page)).marks;
  if (m.id.isZero()) {
    m.id = newMarkId();
    marks.push_back(m);
  } else {
    // Replacing in place keeps the box's position among the page's marks.
    for (Mark& mark : marks)
      if (mark.id == m.id) mark = m;
  }
  bool changed = catalog.replaceMarks(box.page, std::move(marks));
  return {m.id, {}, changed};
}

std::vector<std::uint8_t> encodeTextDraft(const TextDraft& draft) {
  structure(draft);
  const auto* box = std::get_if<TextBoxDraft>(&draft.content);
  bool onPaper = box && !box->mark.stickyParent.isZero();
  detail::CappedWriter out(kMaxTextDraftBytes, kTrailerBytes, "Text draft exceeds recovery limit");
  out.bytes(kDraftMagic);
  out.integer(onPaper ? kStickyVersion : kPlainVersion);
  out.bytes(draft.baseCatalogDigest);
  out.u64(draft.selection.offset);
  out.u64(draft.selection.length);
  if (box) {
    out.u8(kTextBoxKind);
    out.identity(box->page);
    // Records whether the box already exists in the catalog; the decoder clears the mark's
    // identity when this is 0, whatever identity the clipboard archive gives back.
    out.u8(box->mark.id.isZero() ? 0 : 1);
    // Written beside the archive because `boxArchive` clears the parent; the version number tells
    // the decoder that these 16 bytes are present.
    if (onPaper) out.identity(box->mark.stickyParent);
    Bytes archive = boxArchive(box->mark);
    out.integer(static_cast<std::uint32_t>(archive.size()));
    out.bytes(archive);
  } else {
    const auto& text = std::get<PageTextDraft>(draft.content);
    out.u8(kPageTextKind);
    // A zero identity stands for a new story. This is unambiguous because `structure` refuses an
    // existing story whose identity is zero.
    out.identity(text.existingStory.value_or(MarkId{}));
    Bytes rich = text::encodeRichText(text.text);
    out.integer(static_cast<std::uint32_t>(rich.size()));
    out.bytes(rich);
    out.integer(static_cast<std::uint32_t>(text.regions.size()));
    for (const PageTextRegion& region : text.regions) {
      out.identity(region.page);
      out.f64(region.bounds.x);
      out.f64(region.bounds.y);
      out.f64(region.bounds.width);
      out.f64(region.bounds.height);
    }
  }
  return out.sealed();
}

TextDraft decodeTextDraft(std::span<const std::uint8_t> bytes) {
  // The lower bound keeps the subtraction on the next line from wrapping; an archive of exactly 64
  // bytes has an empty body and fails later as truncated.
  require(bytes.size() >= kTrailerBytes && bytes.size() <= kMaxTextDraftBytes, "Invalid text draft archive size");
  ByteSpan body = bytes.first(bytes.size() - kTrailerBytes);
  ByteSpan trailer = bytes.subspan(body.size());
  std::string digest = dataSHA256(body);
  require(equalBytes(trailer, asBytes(digest)), "Text draft checksum mismatch");

  const char* truncated = "Truncated text draft";
  require(body.size() >= kDraftMagic.size(), truncated);
  require(equalBytes(body.first(kDraftMagic.size()), asBytes(kDraftMagic)), "Unsupported text draft format");
  ByteReader in(body, truncated);
  in.skip(kDraftMagic.size());
  std::uint32_t version = in.u32();
  // Tested before the header length, so a short archive of an unknown version is reported as
  // unsupported and not as truncated.
  require(version == kPlainVersion || version == kStickyVersion, "Unsupported text draft format");
  require(body.size() >= kHeaderBytes, truncated);

  TextDraft draft;
  ByteSpan identity = in.bytes(64);
  draft.baseCatalogDigest.assign(identity.begin(), identity.end());
  draft.selection.offset = in.u64();
  draft.selection.length = in.u64();
  std::uint8_t kind = in.u8();
  require(kind == kTextBoxKind || kind == kPageTextKind, "Unknown text draft kind");
  if (kind == kPageTextKind) {
    PageTextDraft text;
    MarkId story;
    story.bytes = in.array<16>();
    if (!story.isZero()) text.existingStory = story;
    std::uint32_t length = in.u32();
    require(length <= kMaxDraftRichTextBytes, "Text draft content too large");
    text.text = text::decodeRichText(in.bytes(length));
    std::uint32_t count = in.u32();
    // Bounds the count before `reserve` uses it, so a damaged count cannot ask for a huge
    // allocation.
    require(count >= 1 && count <= kMaxTextDraftRegions, "Invalid text draft region count");
    text.regions.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      PageTextRegion region;
      region.page.bytes = in.array<16>();
      region.bounds.x = in.f64();
      region.bounds.y = in.f64();
      region.bounds.width = in.f64();
      region.bounds.height = in.f64();
      text.regions.push_back(region);
    }
    draft.content = std::move(text);
  } else {
    TextBoxDraft box;
    box.page.bytes = in.array<16>();
    std::uint8_t target = in.u8();
    require(target <= 1, "Invalid text draft target flag");
    MarkId paper;
    if (version == kStickyVersion) paper.bytes = in.array<16>();
    std::uint32_t length = in.u32();
    DrawingClipboard clipboard = decodeDrawingClipboard(in.bytes(length));
    require(clipboard.marks.size() == 1 && clipboard.pageSize.width == 1.0 && clipboard.pageSize.height == 1.0,
            "Invalid text draft box archive");
    box.mark = std::move(clipboard.marks[0]);
    if (target == 0) box.mark.id = MarkId{};
    // Puts back the parent that the archive lacks; for version 1 it stays zero, meaning a box on
    // no sticky paper.
    box.mark.stickyParent = paper;
    draft.content = std::move(box);
  }
  in.expectEnd("Trailing text draft data");
  // The reads above check sizes and tags only; this pass covers the digest's form, the regions,
  // the box's mark and the selection against the decoded text.
  structure(draft);
  return draft;
}

}  // namespace tolvo_pdf::drawing
