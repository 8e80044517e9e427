// The page catalog archive: its bytes by version, built here field by field, and damaged archives.

#include <gtest/gtest.h>

#include <random>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/archive/session/SessionArchive.h"
#include "core/base/Bytes.h"
#include "core/text/RichTextArchive.h"
#include "tests/core/archive/CatalogFixtures.h"

namespace tolvo_pdf::drawing::testing {
namespace {

// Gives every byte of the id the same value, so that an expected archive can name its pages
// without random ids.
PageId fixedPage(std::uint8_t seed) {
  PageId id;
  id.bytes.fill(seed);
  return id;
}

// Writes an archive field by field as the format lays it out.
class HandArchive {
 public:
  // The header takes 16 bytes: the magic at 0, the version at 8 and the page count at 12. The page
  // table starts at 16, and the tests that patch bytes rely on these offsets.
  HandArchive(std::uint32_t version, std::uint32_t pages) {
    out_.bytes(std::string_view("TOLVOCAT"));
    out_.u32(version);
    out_.u32(pages);
  }
  // The record is 86 bytes: rotation, backing kind 0, a 64-character key, a 4-byte index and two
  // 8-byte sizes. The width therefore starts at offset 70 of the record. A key of another length
  // fails the check at the end.
  void pdfPage(std::uint8_t rotation, const std::string& key, std::uint32_t index, PageSize size) {
    std::size_t start = out_.size();
    out_.u8(rotation);
    out_.u8(0);
    out_.bytes(key);
    out_.u32(index);
    out_.f64(size.width);
    out_.f64(size.height);
    EXPECT_EQ(out_.size() - start, 86u);
  }
  // The record is 91 bytes: rotation, backing kind 1 and paper kind, then nine template values and
  // two sizes of 8 bytes each (3 + 72 + 16).
  void paperPage(const PaperTemplate& p, PageSize size) {
    std::size_t start = out_.size();
    out_.u8(0);
    out_.u8(1);
    out_.u8(p.kind);
    for (double v : {p.spacing, p.margin, p.lineWidth, p.background.red, p.background.green, p.background.blue,
                     p.line.red, p.line.green, p.line.blue})
      out_.f64(v);
    out_.f64(size.width);
    out_.f64(size.height);
    EXPECT_EQ(out_.size() - start, 91u);
  }
  /// The embedded session, bound to the header and page table written so far.
  void drawings(Session session) {
    // The hash covers only what has been written up to here, so the header and all page records
    // must come before this call. The session is taken by value because its source is overwritten.
    session.source = dataSHA256(out_.data());
    Bytes bytes = encodeSession(session);
    out_.u32(static_cast<std::uint32_t>(bytes.size()));
    out_.bytes(bytes);
  }
  // A story is its id, the length and bytes of its text, then a region count and the regions, each
  // a page id and four doubles. The caller writes the number of stories first, through `raw`.
  void story(MarkId id, const text::RichText& text, const std::vector<PageTextRegion>& regions) {
    out_.bytes(id.bytes);
    Bytes archive = text::encodeRichText(text);
    out_.u32(static_cast<std::uint32_t>(archive.size()));
    out_.bytes(archive);
    out_.u32(static_cast<std::uint32_t>(regions.size()));
    for (const auto& r : regions) {
      out_.bytes(r.page.bytes);
      for (double v : {r.bounds.x, r.bounds.y, r.bounds.width, r.bounds.height}) out_.f64(v);
    }
  }
  ByteWriter& raw() { return out_; }
  // Appends the 64-character hash of everything before it to a copy, leaving the writer as it was.
  Bytes sealed() {
    Bytes body = out_.data();
    std::string trailer = dataSHA256(body);
    body.insert(body.end(), trailer.begin(), trailer.end());
    return body;
  }

 private:
  ByteWriter out_;
};

// Replaces the trailer after a deliberate change, so that decoding gets past the checksum to the
// check under test. The archive must hold at least the 64 bytes that are cut off.
Bytes resealed(Bytes archive) {
  archive.resize(archive.size() - 64);
  std::string trailer = dataSHA256(archive);
  archive.insert(archive.end(), trailer.begin(), trailer.end());
  return archive;
}

std::string decodeError(const Bytes& bytes) {
  return errorOf([&] { decodePageCatalog(bytes, kCatalogHistoryLimits); });
}

// Comparing the encoder with hand-written bytes pins the format itself; a round trip alone would
// miss a change made to the encoder and decoder together.
TEST(CatalogArchive, VersionOneIsThePageTableAndTheDrawings) {
  CatalogPage page{.id = fixedPage(7), .size = {595.3, 841.9}, .backing = PDFPageSource{assetKey("a"), 4}};
  PageCatalog catalog({page}, kCatalogHistoryLimits, kStandard);
  HandArchive hand(1, 1);
  hand.pdfPage(0, assetKey("a"), 4, {595.3, 841.9});
  hand.drawings({.pageSizes = {{595.3, 841.9}}, .pageIds = {fixedPage(7)}});
  Bytes bytes = hand.sealed();
  EXPECT_EQ(encodePageCatalog(catalog), bytes);
  PageCatalog decoded = decodePageCatalog(bytes, kCatalogHistoryLimits);
  EXPECT_EQ(decoded.page(0).id, fixedPage(7));
  EXPECT_EQ(std::get<PDFPageSource>(decoded.page(0).backing).page, 4u);
  EXPECT_EQ(decoded.historySize(), 0u);
}

// The same pages are written under both version numbers, so the version field alone decides
// whether paper kind 3 is accepted.
TEST(CatalogArchive, VersionTwoHoldsDottedPaperAndVersionOneRefusesIt) {
  PaperTemplate dots = ruled(3);
  Mark stroke = penStroke();
  std::vector<CatalogPage> pages{
      {.id = fixedPage(1),
       .size = kLetter,
       .backing = PDFPageSource{assetKey("b"), 0},
       .rotation = 1,
       .bookmarked = true,
       .marks = {stroke}},
      {.id = fixedPage(2), .size = {400, 500}, .backing = dots},
  };
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  // The marks come from the catalog's own projection, so the hand-built session embeds them as the
  // encoder does.
  auto marks = catalog.project().marks;
  for (std::uint32_t version : {1u, 2u}) {
    HandArchive hand(version, 2);
    hand.pdfPage(1, assetKey("b"), 0, kLetter);
    hand.paperPage(dots, {400, 500});
    hand.drawings({.pageSizes = {kLetter, {400, 500}},
                   .marks = marks,
                   .pageIds = {fixedPage(1), fixedPage(2)},
                   .bookmarks = {fixedPage(1)}});
    Bytes bytes = hand.sealed();
    if (version == 1) {
      EXPECT_EQ(decodeError(bytes), "Paper kind requires a newer catalog format");
      continue;
    }
    EXPECT_EQ(encodePageCatalog(catalog), bytes);
    PageCatalog decoded = decodePageCatalog(bytes, kCatalogHistoryLimits);
    EXPECT_EQ(decoded.page(0).rotation, 1u);
    EXPECT_TRUE(decoded.page(0).bookmarked);
    ASSERT_EQ(decoded.page(0).marks.size(), 1u);
    EXPECT_EQ(decoded.page(0).marks[0].id, stroke.id);
    EXPECT_EQ(std::get<PaperTemplate>(decoded.page(1).backing).kind, 3);
  }
  // Without the dotted page the catalog is written as version 1.
  PageCatalog ruledOnly({pages[0]}, kCatalogHistoryLimits, kStandard);
  // Byte 8 is the low byte of the little-endian version.
  EXPECT_EQ(encodePageCatalog(ruledOnly)[8], 1);
}

TEST(CatalogArchive, VersionThreeHoldsStoriesOnce) {
  std::vector<CatalogPage> pages{
      {.id = fixedPage(1), .size = kLetter, .backing = ruled(3)},
      {.id = fixedPage(2), .size = kLetter, .backing = PDFPageSource{assetKey("c"), 2}},
      {.id = fixedPage(3), .size = kLetter, .backing = ruled()},
  };
  MarkId storyId;
  storyId.bytes.fill(9);
  // The regions name page 3 before page 1, against page order, to show that their order survives
  // decoding.
  std::vector<PageTextRegion> regions{{fixedPage(3), middleRegion()}, {fixedPage(1), {1, 2, 3, 4}}};
  auto story = PageTextStory::make(storyId, plainText("across"), regions);
  pages[0].story = pages[2].story = story;
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);

  HandArchive hand(3, 3);
  hand.paperPage(ruled(3), kLetter);
  hand.pdfPage(0, assetKey("c"), 2, kLetter);
  hand.paperPage(ruled(), kLetter);
  hand.drawings({.pageSizes = {kLetter, kLetter, kLetter}, .pageIds = {fixedPage(1), fixedPage(2), fixedPage(3)}});
  // One story is counted although two pages hold it.
  hand.raw().u32(1);
  hand.story(storyId, plainText("across"), regions);
  Bytes bytes = hand.sealed();
  EXPECT_EQ(encodePageCatalog(catalog), bytes);
  PageCatalog decoded = decodePageCatalog(bytes, kCatalogHistoryLimits);
  ASSERT_TRUE(decoded.page(0).story);
  // Both pages must get back the one story that the table stores.
  EXPECT_EQ(decoded.page(0).story, decoded.page(2).story);
  EXPECT_EQ(decoded.page(0).story->regions[0].page, fixedPage(3));
  EXPECT_EQ(decoded.page(0).story->text, plainText("across"));
  EXPECT_EQ(encodePageCatalog(decoded), bytes);

  // A history never enters the bytes.
  PageCatalog edited = catalog;
  edited.rotate({fixedPage(2)}, 1);
  edited.undo();
  EXPECT_EQ(encodePageCatalog(edited), bytes);
}

// Each case damages one good archive of two PDF pages. Most are resealed, so that the checksum
// does not hide the later check they aim at.
TEST(CatalogArchive, ChecksAreMadeInTheirOrder) {
  PageCatalog catalog(pdfPages(2, 1), kCatalogHistoryLimits, kStandard);
  Bytes good = encodePageCatalog(catalog);
  // One byte short of a 16-byte header, a 4-byte drawing length and the 64-byte trailer, 84 in
  // all.
  EXPECT_EQ(decodeError(Bytes(83, 0)), "Invalid page catalog size");
  Bytes changed = good;
  // The magic is damaged as well, so the message shows that the checksum is compared before the
  // format is looked at.
  changed[0] = 'X';
  changed[30] ^= 1;
  EXPECT_EQ(decodeError(changed), "Page catalog checksum mismatch");
  Bytes upper = good;
  for (std::size_t i = upper.size() - 64; i < upper.size(); ++i)
    upper[i] = static_cast<std::uint8_t>(std::toupper(upper[i]));
  // A hash made of digits alone would have no letter to change, and the check below would then
  // prove nothing.
  ASSERT_NE(upper, good);
  EXPECT_EQ(decodeError(upper), "Page catalog checksum mismatch");
  Bytes magic = good;
  magic[0] = 'X';
  EXPECT_EQ(decodeError(resealed(magic)), "Unsupported page catalog format");
  Bytes version = good;
  version[8] = 4;
  EXPECT_EQ(decodeError(resealed(version)), "Unsupported page catalog format");
  Bytes count = good;
  // The count of 2 fits in its low byte, so clearing that byte makes it 0.
  count[12] = 0;
  EXPECT_EQ(decodeError(resealed(count)), "Invalid catalog page count");
  std::fill(count.begin() + 12, count.begin() + 16, 0xFF);  // refused before room is reserved for the pages
  EXPECT_EQ(decodeError(resealed(count)), "Invalid catalog page count");
  Bytes backing = good;
  // Offset 17 is the second byte of the first page record, its backing kind; 0 and 1 are the known
  // ones.
  backing[17] = 2;
  EXPECT_EQ(decodeError(resealed(backing)), "Unknown catalog page backing");
  // The session is bound to the page table: a wider page makes it another PDF's drawings.
  Bytes wider = good;
  // Offset 93 is the top byte of the first page's width. The page table then no longer has the
  // hash that the session names as its source.
  wider[16 + 70 + 7] ^= 0x01;
  EXPECT_EQ(decodeError(resealed(wider)), "These drawings belong to a different PDF");
  Bytes trailing = good;
  // The extra byte goes in front of the trailer, so it belongs to the body that is hashed and
  // parsed.
  trailing.insert(trailing.end() - 64, 0);
  EXPECT_EQ(decodeError(resealed(trailing)), "Unexpected catalog trailing data");
  Bytes payload = good;
  // The drawing length follows the header and two 86-byte records, at offset 188.
  std::size_t lengthAt = 16 + 2 * 86;
  // As the top byte of the length, 9 claims at least 144 MiB, which is over the limit. The 7 below
  // claims at least 112 MiB, which passes the limit but exceeds the bytes present, so it reaches
  // the truncation check.
  payload[lengthAt + 3] = 0x09;
  EXPECT_EQ(decodeError(resealed(payload)), "Catalog drawing payload exceeds limit");
  payload[lengthAt + 3] = 0x07;
  EXPECT_EQ(decodeError(resealed(payload)), "Truncated page catalog");
}

TEST(CatalogArchive, StoryTablesAreChecked) {
  // The story count is passed apart from the tables, so a case can announce more or fewer stories
  // than it writes.
  auto build = [](std::uint32_t stories, std::vector<std::vector<PageTextRegion>> tables) {
    HandArchive hand(3, 2);
    hand.pdfPage(0, assetKey("d"), 0, kLetter);
    hand.pdfPage(0, assetKey("d"), 1, kLetter);
    hand.drawings({.pageSizes = {kLetter, kLetter}, .pageIds = {fixedPage(1), fixedPage(2)}});
    hand.raw().u32(stories);
    std::uint8_t seed = 20;
    for (const auto& regions : tables) {
      MarkId id;
      // Each story gets its own id, so the duplicate-owner case fails over its page and not over a
      // repeated story id.
      id.bytes.fill(seed++);
      hand.story(id, plainText("t"), regions);
    }
    return hand.sealed();
  };
  PageTextRegion one{fixedPage(1), middleRegion()}, two{fixedPage(2), middleRegion()};
  EXPECT_EQ(decodeError(build(0, {})), "Invalid page text story count");
  // The catalog has two pages, so three stories are more than there are pages to own them.
  EXPECT_EQ(decodeError(build(3, {})), "Invalid page text story count");
  // Both stories claim page 1; the next case names page 5, which the catalog lacks.
  EXPECT_EQ(decodeError(build(2, {{one}, {one}})), "Unknown or duplicate page text owner");
  EXPECT_EQ(decodeError(build(1, {{PageTextRegion{fixedPage(5), middleRegion()}}})),
            "Unknown or duplicate page text owner");
  EXPECT_EQ(decodeError(build(1, {{one, two}})), "");
  EXPECT_EQ(decodeError(build(1, {{}})), "Invalid page text ownership count");
  // Two stories are announced and one is written, so reading the second runs out of data.
  EXPECT_EQ(decodeError(build(2, {{one}})), "Truncated page catalog");
}

// Every prefix, and every single-byte change with the checksum made right again, gives an `Error` and nothing else.
TEST(CatalogArchive, DamagedArchivesGiveOnlyErrors) {
  auto pages = pdfPages(3, 2);
  // The dotted paper page and its story bring every section of a version 3 archive into the
  // damaged bytes.
  pages.push_back(paperPage(3));
  auto story = PageTextStory::make(newMarkId(), plainText("damaged"), {{pages[3].id, middleRegion()}});
  pages[3].story = story;
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  Bytes good = encodePageCatalog(catalog);
  // A successful decode also passes, since a changed byte may still leave a valid archive; only an
  // exception of another type fails.
  auto onlyError = [](const Bytes& bytes) {
    try {
      decodePageCatalog(bytes, kCatalogHistoryLimits);
    } catch (const Error&) {
    } catch (...) {
      return false;
    }
    return true;
  };
  // Lengths are sampled in steps of 7. Each keeps the first `size - 64` bytes of the archive, 20
  // at the start, and adds 64 filler bytes for `resealed` to replace with a matching hash.
  for (std::size_t size = 84; size < good.size(); size += 7) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size - 64));
    EXPECT_TRUE(onlyError(resealed([&] {
      Bytes b = cut;
      b.resize(b.size() + 64);
      return b;
    }())));
  }
  // The fixed seed repeats the same damage on every run, and a failure prints the offset it
  // changed.
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {
    Bytes mutated = good;
    // Both bounds are inclusive, so `size - 65` is the last byte before the trailer; a change
    // inside the trailer would be undone by resealing.
    std::size_t at = std::uniform_int_distribution<std::size_t>(0, good.size() - 65)(random);
    mutated[at] = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(onlyError(resealed(mutated))) << at;
  }
}

TEST(CatalogSession, FromSessionBuildsSourcePagesAndReplaceSessionChecksTheOrder) {
  Session session{.source = assetKey("pdf"), .pageSizes = {kLetter, kLetter, {300, 400}}};
  Mark stroke = penStroke();
  // The session numbers a mark's page across the document. The catalog keeps marks with their
  // page, so this one is expected back on the third page with its own page number 0.
  stroke.page = 2;
  session.marks = {stroke};
  session.pageIds = {fixedPage(1), fixedPage(2), fixedPage(3)};
  session.bookmarks = {fixedPage(2)};
  PageCatalog catalog = PageCatalog::fromSession(session, kCatalogHistoryLimits);
  ASSERT_EQ(catalog.pageCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& source = std::get<PDFPageSource>(catalog.page(i).backing);
    EXPECT_EQ(source.assetKey, session.source);
    EXPECT_EQ(source.page, i);
  }
  EXPECT_TRUE(catalog.page(1).bookmarked);
  ASSERT_EQ(catalog.page(2).marks.size(), 1u);
  EXPECT_EQ(catalog.page(2).marks[0].page, 0);
  EXPECT_EQ(catalog.page(2).size.width, 300);

  // The result tells whether anything changed: the same session gives false, and the one without
  // its mark gives true.
  EXPECT_FALSE(catalog.replaceSourceSession(session));
  session.marks.clear();
  EXPECT_TRUE(catalog.replaceSourceSession(session));
  EXPECT_TRUE(catalog.page(2).marks.empty());
  // A rotated page is no longer as the source has it, which is enough to refuse a session.
  catalog.rotate({fixedPage(1)}, 1);
  EXPECT_EQ(errorOf([&] { catalog.replaceSourceSession(session); }), "Session requires original source-order pages");
  Session shorter = session;
  shorter.pageSizes.pop_back();
  shorter.pageIds.pop_back();
  shorter.bookmarks.clear();
  // The catalog is still rotated here, so this message also shows that the page count is checked
  // before the pages themselves.
  EXPECT_EQ(errorOf([&] { catalog.replaceSourceSession(shorter); }), "Session page count differs");
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
