// PDF assets, owned page documents, the page clipboard and the composition of catalogs, with real PDFs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/archive/catalog/CompositionSources.h"
#include "core/archive/catalog/OwnedPageDocument.h"
#include "core/archive/catalog/PageClipboard.h"
#include "core/pdf/Document.h"
#include "tests/core/archive/CatalogFixtures.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf::drawing::testing {
namespace {

using tolvo_pdf::testing::PageSpec;
using tolvo_pdf::testing::simpleDocument;

// A page that shows a coloured block where `seed` puts it, so that pages tell themselves apart when rendered.
PageSpec block(double width, double height, int seed) {
  // The remainders give seeds 1 to 5 different colours; seed 1 has 0.5, 0.25 and about 0.17.
  double r = (seed % 3) / 2.0, g = (seed % 5) / 4.0, b = (seed % 7) / 6.0;
  // PDF operators: rg sets the fill colour, re adds a rectangle and f fills it. The block is 60 by
  // 40 and moves 7 units right per seed, so seed 5 starts at x 45.
  std::string content = std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " rg " +
                        std::to_string(10 + 7 * seed) + " 20 60 40 re f";
  return {width, height, content, "", {}};
}

// The third page is 595.3 wide, a number that single precision cannot hold exactly; the size
// checks further down depend on it.
Bytes pdfA() { return simpleDocument({block(200, 100, 1), block(200, 100, 2), block(595.3, 100, 3)}); }
Bytes pdfB() { return simpleDocument({block(300, 150, 4), block(300, 150, 5)}); }

/// Catalog pages of every page of `asset`, at the asset's page sizes.
std::vector<CatalogPage> pagesOf(const PDFAsset& asset) {
  std::vector<CatalogPage> pages;
  // Page ids are fresh on every call, so two lists made from the same asset describe different
  // catalog pages.
  for (std::size_t i = 0; i < asset.pageSizes().size(); ++i)
    pages.push_back({.id = newPageId(), .size = asset.pageSizes()[i], .backing = PDFPageSource{asset.key(), i}});
  return pages;
}

Image render(Document& document, int page) { return document.render(page, 1.0, std::nullopt, 0); }

// Allows a difference of 2 per colour byte for rounding. The sizes are asserted first, because the
// loop uses one index for both pixel arrays, and the largest difference is reported once instead
// of failing pixel by pixel.
void expectSameRendering(const Image& a, const Image& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  EXPECT_LE(worst, 2);
}

// The assets go into catalogs, while the documents, opened separately from the same bytes, give
// the renderings to compare with.
struct Sources {
  PDFAssetPtr a = PDFAsset::load(pdfA(), "");
  PDFAssetPtr b = PDFAsset::load(pdfB(), "");
  Document documentA{pdfA(), ""};
  Document documentB{pdfB(), ""};
};

TEST(PDFAssets, LoadKeysAndBudgets) {
  Sources s;
  // The key is the SHA-256 digest of the file's bytes, so a second load of equal bytes has the
  // same key.
  EXPECT_EQ(s.a->key(), dataSHA256(pdfA()));
  EXPECT_EQ(s.a->pageSizes().size(), 3u);
  EXPECT_EQ(PDFAsset::load(pdfA(), "")->key(), s.a->key());
  EXPECT_EQ(errorOf([] { PDFAsset::load({}, ""); }), "Invalid PDF asset size");

  // Three assets with two different keys: the second copy of A is dropped, and its bytes must not
  // count in the total either.
  PDFAssets set({s.a, PDFAsset::load(pdfA(), ""), s.b});
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.totalBytes(), s.a->bytes().size() + s.b->bytes().size());
  EXPECT_EQ(set.at(s.a->key()), s.a) << "of equal keys the first is kept";
  EXPECT_EQ(errorOf([&] { set.at(assetKey("none")); }), "Referenced PDF asset is missing");
  EXPECT_EQ(errorOf([&] { PDFAssets({s.a, nullptr}); }), "Missing PDF asset");
  // The list is counted before equal keys are merged, so 10001 references to one asset are still
  // too many.
  EXPECT_EQ(errorOf([&] { PDFAssets(std::vector<PDFAssetPtr>(10001, s.a)); }), "PDF asset count exceeded");
  PDFAssets other({PDFAsset::load(pdfA(), "")});
  EXPECT_EQ(set.adding(other).at(s.a->key()), s.a) << "the receiving set's asset wins";
  std::vector<std::string> keys;
  for (const auto& [key, asset] : set) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(OwnedPageDocument, AssetRuleAndSinglePrecisionSizes) {
  Sources s;
  auto pages = pagesOf(*s.a);
  // Page sizes come from the PDF in single precision, so the stored width is 595.3f widened to
  // double and not 595.3.
  EXPECT_EQ(s.a->pageSizes()[2].width, static_cast<double>(595.3f));
  pages[2].size.width = 595.3;  // differs from the asset's page only below single precision
  OwnedPageDocument owned(PageCatalog(pages, kCatalogHistoryLimits, kStandard), PDFAssets({s.a}), std::nullopt);
  // A full unit is more than rounding explains, so the page no longer matches its source.
  pages[2].size.width = 596.3;
  EXPECT_EQ(errorOf([&] { owned.update(PageCatalog(pages, kCatalogHistoryLimits, kStandard)); }),
            "Owned PDF page geometry differs");
  pages[2].size.width = 595.3;
  // A has pages 0 to 2, so index 3 is the first one missing. The width was put right before, so
  // that the index is the one fault.
  pages[2].backing = PDFPageSource{s.a->key(), 3};
  EXPECT_EQ(errorOf([&] { owned.update(PageCatalog(pages, kCatalogHistoryLimits, kStandard)); }),
            "Owned PDF page index out of range");
  pages[2].backing = PDFPageSource{s.b->key(), 0};
  EXPECT_EQ(errorOf([&] { owned.update(PageCatalog(pages, kCatalogHistoryLimits, kStandard)); }),
            "Referenced PDF asset is missing");
  // Every page finds its asset here, but the primary key must be in the set as well.
  EXPECT_EQ(errorOf([&] {
              OwnedPageDocument(PageCatalog(pagesOf(*s.a), kCatalogHistoryLimits, kStandard), PDFAssets({s.a}),
                                s.b->key());
            }),
            "Referenced PDF asset is missing");
}

TEST(OwnedPageDocument, TrimKeepsWhatTheHistoryStillShows) {
  Sources s;
  auto pages = pagesOf(*s.a);
  auto extra = pagesOf(*s.b);
  // The one page from B is appended last, and erasing it below leaves B in use by the history
  // alone.
  pages.push_back(extra[0]);
  OwnedPageDocument owned(PageCatalog(pages, kCatalogHistoryLimits, kStandard), PDFAssets({s.a, s.b}), s.a->key());
  // Edits are made on a copy of the catalog and take effect in the owner through update.
  PageCatalog edited = owned.catalog();
  edited.erase({extra[0].id});
  owned.update(edited);
  owned.trimUnusedAssets();
  EXPECT_TRUE(owned.assets().contains(s.b->key())) << "the erase can still be undone";

  // A snapshot holds the current pages without history, so B is left out although the document
  // itself still keeps it.
  OwnedPageSnapshot snapshot = captureOwnedPageSnapshot(owned);
  EXPECT_FALSE(snapshot.assets.contains(s.b->key()));
  OwnedPageDocument restored = restoreOwnedPageSnapshot(snapshot);
  EXPECT_EQ(restored.catalog().historySize(), 0u);
  EXPECT_EQ(restored.catalog().pageCount(), 3u);

  // With the history gone no undo can bring back the page from B, so the same trim now removes the
  // asset.
  owned.update(owned.catalog().withoutHistory());
  owned.trimUnusedAssets();
  EXPECT_FALSE(owned.assets().contains(s.b->key()));
  EXPECT_TRUE(owned.assets().contains(s.a->key()));

  // B is not among the snapshot's assets, so restoring with it as primary must fail.
  snapshot.primary = s.b->key();
  EXPECT_EQ(errorOf([&] { restoreOwnedPageSnapshot(snapshot); }), "Referenced PDF asset is missing");
  EXPECT_EQ(errorOf([&] { restoreOwnedPageSnapshot({}); }), "Invalid owned page snapshot count");
  // The braces stand for one null page, no assets and no primary, which passes the count check and
  // fails on the page.
  EXPECT_EQ(errorOf([&] { restoreOwnedPageSnapshot({{nullptr}, {}, {}}); }), "Missing owned snapshot page");
}

TEST(OwnedPageDocument, ReplaceBackgroundsAddsAssetsOnlyWhenSomethingChanges) {
  Sources s;
  auto pages = pagesOf(*s.a);
  OwnedPageDocument owned(PageCatalog(pages, kCatalogHistoryLimits, kStandard), PDFAssets({s.a}), std::nullopt);
  // The backing is the one the page already has, so the offered asset B must not enter the set.
  EXPECT_FALSE(owned.replaceBackgrounds({{pages[0].id, pages[0].backing}}, PDFAssets({s.b})));
  EXPECT_FALSE(owned.assets().contains(s.b->key()));
  PageBacking fromB = PDFPageSource{s.b->key(), 0};
  // Page 0 is 200 by 100, the page of B 300 by 150.
  EXPECT_EQ(errorOf([&] {
              owned.replaceBackgrounds({{pages[0].id, fromB}}, PDFAssets({s.b}));
            }),
            "Owned PDF page geometry differs");
  // The failed replacement must leave the catalog at its first revision.
  EXPECT_EQ(owned.catalog().revision(), 0u);
  // Paper brings no PDF size that has to match, and it needs no asset.
  EXPECT_TRUE(owned.replaceBackgrounds({{pages[0].id, ruled()}}, {}));
}

TEST(PageTransfer, CopiedEncodedDecodedPastedAndComposedPagesRenderAsTheOriginals) {
  Sources s;
  auto pages = pagesOf(*s.a);
  auto second = pagesOf(*s.b);
  pages.insert(pages.begin() + 1, second[1]);
  pages.push_back(paperPage());
  pages[0].marks = {penStroke()};
  // Catalog order: A0, B1, A1, A2, paper.
  OwnedPageDocument source(PageCatalog(pages, kCatalogHistoryLimits, kStandard), PDFAssets({s.a, s.b}), s.a->key());

  std::vector<std::string> asked;
  AssetPassword password = [&](const std::string& key) {
    asked.push_back(key);
    return std::string();
  };
  // The selection is given as A2, paper, B1, A0, but the payload follows catalog order: A0, B1,
  // A2, paper.
  PageTransferPayload payload = copyCatalogPages(source.catalog(), source.assets(),
                                                 {pages[3].id, pages[4].id, pages[1].id, pages[0].id}, password);
  // The password is asked once per asset and in key order, which is why the expected list is built
  // with min and max.
  EXPECT_EQ(asked, (std::vector<std::string>{std::min(s.a->key(), s.b->key()), std::max(s.a->key(), s.b->key())}));
  EXPECT_EQ(payload.assets().size(), 2u);
  EXPECT_EQ(payload.catalog().pageCount(), 4u);
  // Pages of one asset keep catalog order in the cut PDF: A0 is its page 0 and A2 its page 1.
  EXPECT_EQ(std::get<PDFPageSource>(payload.catalog().page(0).backing).page, 0u);
  // A1 was not copied, so A2 moves from page 2 of the original to page 1 of the cut PDF.
  EXPECT_EQ(std::get<PDFPageSource>(payload.catalog().page(2).backing).page, 1u);
  // Copying keeps the page ids; fresh ones are given when the payload is pasted.
  EXPECT_EQ(payload.catalog().page(0).id, pages[0].id);

  Bytes clipboard = encodePageClipboard(payload);
  PageTransferPayload decoded = decodePageClipboard(clipboard, {});
  EXPECT_EQ(decoded.catalog().pageCount(), 4u);
  // Encoding what was decoded must give the same bytes, so nothing is lost or reordered on the
  // way.
  EXPECT_EQ(encodePageClipboard(decoded), clipboard);

  OwnedPageDocument target(PageCatalog(pagesOf(*s.b), kCatalogHistoryLimits, kStandard), PDFAssets({s.b}), s.b->key());
  // Without a target page the four pages go to the end, behind B0 and B1, so the pasted A0 is page
  // 2.
  auto ids = target.paste(decoded, std::nullopt);
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(target.catalog().pageCount(), 6u);
  EXPECT_NE(ids[0], pages[0].id);
  EXPECT_EQ(target.catalog().page(2).marks.size(), 1u);
  EXPECT_NE(target.catalog().page(2).marks[0].id, pages[0].marks[0].id);
  // The second paste goes before the first page of the first one, so it takes indices 2 to 5 and
  // pushes the earlier pages to 6 to 9.
  target.paste(decoded, ids[0]);  // twice: fresh identities again
  EXPECT_EQ(target.catalog().pageCount(), 10u);

  // The composed document has one page per catalog page, in catalog order, so each can be rendered
  // against its original.
  PDFCompositionResult composed =
      prepareOwnedCatalogBackground(target.catalog(), target.assets(), target.primary(), {});
  ASSERT_EQ(composed.document->pageCount(), 10);
  // Target order: B0, B1, [A0, B1, A2, paper], A0, B1, A2, paper.
  expectSameRendering(render(*composed.document, 0), render(s.documentB, 0));
  expectSameRendering(render(*composed.document, 2), render(s.documentA, 0));
  expectSameRendering(render(*composed.document, 3), render(s.documentB, 1));
  expectSameRendering(render(*composed.document, 4), render(s.documentA, 2));
  expectSameRendering(render(*composed.document, 6), render(s.documentA, 0));
  EXPECT_EQ(composed.document->pageSize(5).width, kLetter.width);
}

TEST(PageClipboard, ChecksInTheirOrder) {
  Sources s;
  auto pages = pagesOf(*s.a);
  pages.push_back(pagesOf(*s.b)[0]);
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  // The first omission count is larger than 32 bits can hold, so a round trip shows that its full
  // width is stored.
  PageTransferPayload payload(pages, PDFAssets({s.a, s.b}), {5000000000ull, 3});
  Bytes good = encodePageClipboard(payload);
  // Replaces the 64-character digest at the end with one of the changed bytes. Without it, altered
  // data would stop at the checksum and not reach the later checks.
  auto reseal = [](Bytes bytes) {
    bytes.resize(bytes.size() - 64);
    std::string trailer = dataSHA256(bytes);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
  };
  auto error = [](const Bytes& bytes) { return errorOf([&] { decodePageClipboard(bytes, {}); }); };
  EXPECT_EQ(decodePageClipboard(good, {}).omissions(), (PageTransferOmissions{5000000000ull, 3}));
  // The 32 bytes before the catalog, the 4-byte record count and the 64-byte trailer make 100, so
  // 99 bytes cannot hold them.
  EXPECT_EQ(error(Bytes(99, 0)), "Invalid page clipboard size");
  Bytes changed = good;
  // Left with its old digest on purpose, since the checksum must be compared before the contents
  // are read.
  changed[0] ^= 1;
  EXPECT_EQ(error(changed), "Page clipboard checksum mismatch");
  Bytes version = good;
  version[8] = 2;
  EXPECT_EQ(error(reseal(version)), "Unsupported page clipboard format");

  // The asset records, swapped into descending order, are accepted; one given twice is not.
  std::uint32_t catalogLength = good[28] | good[29] << 8 | good[30] << 16 | good[31] << 24;
  // The catalog starts at byte 32 and its length, low byte first, stands in bytes 28 to 31. Four
  // bytes of record count follow it, and then the first asset record.
  std::size_t table = 32 + catalogLength + 4;
  // Cuts out one asset record: a 64-byte key, a length of 8 bytes with the low byte first, and the
  // PDF itself, 72 + n bytes in all. The loop starts at the highest byte, so that each shift makes
  // room for the next lower one.
  auto record = [&](std::size_t at) {
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = n << 8 | good[at + 64 + static_cast<std::size_t>(i)];
    return Bytes(good.begin() + static_cast<std::ptrdiff_t>(at),
                 good.begin() + static_cast<std::ptrdiff_t>(at + 72 + n));
  };
  Bytes first = record(table);
  Bytes second = record(table + first.size());
  // Builds a clipboard with the same header and catalog but other records, and adjusts the count
  // to them.
  auto withRecords = [&](std::vector<Bytes> records) {
    Bytes out(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(table - 4));
    ByteWriter count;
    count.u32(static_cast<std::uint32_t>(records.size()));
    out.insert(out.end(), count.data().begin(), count.data().end());
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    // Adds room for a trailer, because reseal cuts off the last 64 bytes before it writes the new
    // digest.
    out.resize(out.size() + 64);
    return reseal(out);
  };
  // Proves the helpers first: the two records put back unchanged must give the original bytes.
  EXPECT_EQ(withRecords({first, second}), good);
  EXPECT_EQ(error(withRecords({second, first})), "");
  EXPECT_EQ(error(withRecords({first, second, first})), "Invalid or duplicate page clipboard asset");
  Bytes altered = second;
  // One changed byte in the PDF means that its digest no longer equals the key in the record.
  altered.back() ^= 1;
  EXPECT_EQ(error(withRecords({first, altered})), "Invalid or duplicate page clipboard asset");
  Bytes empty = second;
  // Sets the stored length to 0, which is refused as a size before the key is compared.
  std::fill(empty.begin() + 64, empty.begin() + 72, 0);
  EXPECT_EQ(error(withRecords({first, empty})), "Invalid page clipboard asset size");
  // Builds a record for a valid PDF that no catalog page refers to: key, length, bytes.
  Bytes unused(64, 0);
  Bytes pdf = simpleDocument({block(10, 10, 9)});
  std::string key = dataSHA256(pdf);
  std::copy(key.begin(), key.end(), unused.begin());
  ByteWriter size;
  size.u64(pdf.size());
  unused.insert(unused.end(), size.data().begin(), size.data().end());
  unused.insert(unused.end(), pdf.begin(), pdf.end());
  EXPECT_EQ(error(withRecords({first, second, unused})), "Page clipboard contains missing or unused assets");
  // Here B's record is missing and an unreferenced one takes its place, so the count is right and
  // the message names the missing asset.
  EXPECT_EQ(error(withRecords({first, unused})), "Page clipboard asset is missing");
  Bytes trailing = withRecords({first, second});
  // The extra byte sits after the last record and before the trailer, and resealing makes the
  // checksum cover it.
  trailing.insert(trailing.end() - 64, 0);
  EXPECT_EQ(error(reseal(trailing)), "Unexpected page clipboard trailing data");

  // Paper pages only: no assets, and the password function is never asked.
  PageTransferPayload paper({paperPage()}, {}, {});
  bool asked = false;
  Bytes paperBytes = encodePageClipboard(paper);
  // This is the low byte of the record count, which directly follows the catalog.
  EXPECT_EQ(paperBytes[32 + (paperBytes[28] | paperBytes[29] << 8 | paperBytes[30] << 16)], 0);
  decodePageClipboard(paperBytes, [&](const std::string&) {
    asked = true;
    return std::string();
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(errorOf([&] {
              // The pages use A alone, so carrying B as well is refused.
              PageTransferPayload(pagesOf(*s.a), PDFAssets({s.a, s.b}), {});
            }),
            "Page payload contains unreferenced PDF assets");
}

TEST(PageClipboard, ProtectedPDFsNeedTheirPassword) {
  tolvo_pdf::testing::ScratchDirectory scratch;
  tolvo_pdf::testing::writeFile(scratch / "plain.pdf", pdfB());
  // Calls the qpdf tool to encrypt the file with a user password, an owner password and a 256-bit
  // key; the test needs it installed.
  ASSERT_EQ(tolvo_pdf::testing::run("qpdf --encrypt secret owner 256 -- " +
                                    tolvo_pdf::testing::quoted(scratch / "plain.pdf") + " " +
                                    tolvo_pdf::testing::quoted(scratch / "locked.pdf")),
            0);
  Bytes locked = tolvo_pdf::testing::readFile(scratch / "locked.pdf");
  EXPECT_THROW(PDFAsset::load(locked, ""), PasswordError);
  PDFAssetPtr asset = PDFAsset::load(locked, "secret");
  PageCatalog catalog(pagesOf(*asset), kCatalogHistoryLimits, kStandard);
  AssetPassword password = [](const std::string&) { return std::string("secret"); };
  // Copying cuts a page out of the locked file, so the password is needed here as well as when
  // decoding.
  PageTransferPayload payload = copyCatalogPages(catalog, PDFAssets({asset}), {catalog.page(1).id}, password);
  Bytes clipboard = encodePageClipboard(payload);
  // The cut copy may or may not keep the encryption; either way the right password always opens it.
  EXPECT_NO_THROW(decodePageClipboard(clipboard, password));
}

TEST(CatalogComposition, OneSourceBackground) {
  Sources s;
  auto pages = pagesOf(*s.a);
  // Differs from the asset's width only by single precision rounding, which composing must accept.
  pages[2].size.width = 595.3;
  pages[1].rotation = 1;
  // The paper in front moves the pages of A to indices 1 to 3.
  pages.insert(pages.begin(), paperPage());
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  auto composed = prepareCatalogBackground(pdfA(), catalog, "");
  ASSERT_EQ(composed->pageCount(), 4);
  expectSameRendering(render(*composed, 2), render(s.documentA, 1));  // placed unrotated
  expectSameRendering(render(*composed, 3), render(s.documentA, 2));
  EXPECT_EQ(composed->pageSize(0).height, kLetter.height);
  // B's bytes are not the ones the catalog pages were made from, so they are refused even though
  // they are a valid PDF.
  EXPECT_EQ(errorOf([&] { prepareCatalogBackground(pdfB(), catalog, ""); }),
            "Catalog PDF source changed or is missing");
  EXPECT_EQ(errorOf([&] { prepareCatalogBackground({}, catalog, ""); }), "Catalog PDF source changed or is missing");
  PageCatalog paperOnly({paperPage(), paperPage(2)}, kCatalogHistoryLimits, kStandard);
  // A catalog of paper needs no PDF at all, so empty source bytes are accepted here, unlike just
  // above.
  EXPECT_EQ(prepareCatalogBackground({}, paperOnly, "")->pageCount(), 2);
}

TEST(CatalogComposition, OwnedSourcesInOrderOfFirstUse) {
  Sources s;
  auto a = pagesOf(*s.a);
  auto b = pagesOf(*s.b);
  PageCatalog catalog({a[0], b[1], a[2]}, kCatalogHistoryLimits, kStandard);
  PDFAssets assets({s.a, s.b});
  std::vector<std::string> asked;
  AssetPassword password = [&](const std::string& key) {
    asked.push_back(key);
    return std::string();
  };
  auto composed = prepareOwnedCatalogBackground(catalog, assets, std::nullopt, password);
  // Without a primary, the sources follow their first use in the catalog: A on page 0, then B on
  // page 1.
  EXPECT_EQ(asked, (std::vector<std::string>{s.a->key(), s.b->key()}));
  expectSameRendering(render(*composed.document, 1), render(s.documentB, 1));
  asked.clear();
  composed = prepareOwnedCatalogBackground(catalog, assets, s.b->key(), password);
  // The primary moves to the front of the sources, while the order of the composed pages stays
  // that of the catalog.
  EXPECT_EQ(asked, (std::vector<std::string>{s.b->key(), s.a->key()}));
  expectSameRendering(render(*composed.document, 0), render(s.documentA, 0));
  expectSameRendering(render(*composed.document, 2), render(s.documentA, 2));

  // A primary that no page uses is still the first source.
  PageCatalog onlyB({b[0]}, kCatalogHistoryLimits, kStandard);
  EXPECT_EQ(prepareOwnedCatalogBackground(onlyB, assets, s.a->key(), {}).document->pageCount(), 1);
  PageCatalog wider({[&] {
                      CatalogPage page = a[0];
                      // Makes the page 201 wide where the asset has 200, well beyond rounding.
                      page.size.width += 1;
                      return page;
                    }()},
                    kCatalogHistoryLimits, kStandard);
  EXPECT_EQ(errorOf([&] { prepareOwnedCatalogBackground(wider, assets, std::nullopt, {}); }),
            "Catalog source geometry mismatch");
  PageCatalog beyond({[&] {
                       CatalogPage page = b[0];
                       // B has pages 0 and 1, so index 2 is one past its end.
                       page.backing = PDFPageSource{s.b->key(), 2};
                       return page;
                     }()},
                     kCatalogHistoryLimits, kStandard);
  EXPECT_EQ(errorOf([&] { prepareOwnedCatalogBackground(beyond, assets, std::nullopt, {}); }),
            "Catalog source page out of range");
}

TEST(CatalogComposition, ExportWritesMarksThenTurnsPages) {
  Sources s;
  auto pages = pagesOf(*s.a);
  pages[1].rotation = 1;
  Mark stroke = penStroke(0.5, 8);
  // A black stroke 6 wide is broad enough for single pixels to be tested after rendering.
  stroke.style.width = 6;
  stroke.style.red = stroke.style.green = stroke.style.blue = 0;
  pages[1].marks = {stroke};
  PageCatalog catalog(pages, kCatalogHistoryLimits, kStandard);
  auto exported = prepareCatalogPDF(pdfA(), catalog, "", TapeExportMode::drawTape);
  EXPECT_EQ(exported->annotationCount(0), 0);
  // The stroke arrives as one annotation on its own page, and page 0 without marks gets none.
  EXPECT_EQ(exported->annotationCount(1), 1);
  // The page is turned a quarter after its marks were written: the stroke across the page now runs down it.
  Image shown = render(*exported, 1);
  // The page is 200 by 100, so the quarter turn swaps width and height.
  ASSERT_EQ(shown.width, 100);
  ASSERT_EQ(shown.height, 200);
  // Pixels take four bytes and rows are 100 pixels wide; the first byte of the pixel is enough to
  // tell the black stroke from the page.
  auto dark = [&](int x, int y) { return shown.pixels[(static_cast<std::size_t>(y) * 100 + x) * 4] < 100; };
  // The centre stays in place under a quarter turn and lies on the stroke; the next point, 40
  // pixels to the side, must stay clear of it.
  EXPECT_TRUE(dark(50, 100));
  EXPECT_FALSE(dark(10, 100));

  auto owned = prepareOwnedCatalogPDF(catalog, PDFAssets({s.a}), std::nullopt, {}, TapeExportMode::omitTape);
  // Leaving out tape does not affect the pen stroke, which is still written.
  EXPECT_EQ(owned.document->annotationCount(1), 1);

  EXPECT_EQ(errorOf([&] { prepareCatalogPDF(pdfA(), catalog, "", static_cast<TapeExportMode>(2)); }),
            "Invalid Tape export mode");
  // From here on the catalog holds page text. The same invalid mode now gives the page text error,
  // so that check comes before the one for the mode.
  catalog.createPageText(plainText("words"), {{pages[0].id, {10, 10, 50, 50}}});
  EXPECT_EQ(errorOf([&] { prepareCatalogPDF(pdfA(), catalog, "", static_cast<TapeExportMode>(2)); }),
            "Page text PDF appearance export is not implemented yet");
  EXPECT_EQ(
      errorOf([&] { prepareOwnedCatalogPDF(catalog, PDFAssets({s.a}), std::nullopt, {}, TapeExportMode::drawTape); }),
      "Page text PDF appearance export is not implemented yet");
}

}  // namespace
}  // namespace tolvo_pdf::drawing::testing
