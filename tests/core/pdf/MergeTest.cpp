/*
 * Exercises the copying, merging and flattening of PDF pages on small generated documents. A
 * fixture gives the pages distinct text plus a note and a popup that point at one another, so the
 * object ids of a copied page show whether its annotations came along as its own. Placement lists
 * tie the calls together: the operations map their entries to page indexes in the output, which
 * the tests read back with PDFium and qpdf. The last tests draw one page into a one-page
 * background and probe the limits on size, page index, crop and annotation appearance.
 */
#include "StructureFixtures.h"
#include "core/pdf/Document.h"
#include "core/pdf/structure/Operations.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

using testing::LinkedDocument;

/// Labelled pages in a nested tree with inherited attributes; a note with its popup on every page.
Bytes labelledDocument(int pages, bool nested = true) {
  LinkedDocument document(pages);
  document.nestPages(nested);
  for (int p = 0; p < pages; ++p) {
    std::string n = std::to_string(p);
    // The braces name other fixture objects, which may be registered later: note0 refers to popup0
    // before that object exists, and popup0 refers back. This cycle is what a copied page has to
    // reproduce among its own objects.
    document.object("note" + n, "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (note " + n +
                                    ") /P {page:" + n + "} /Popup {popup" + n + "} >>");
    document.object("popup" + n, "<< /Type /Annot /Subtype /Popup /Rect [40 20 90 60] /Contents (popup " + n +
                                     ") /Parent {note" + n + "} >>");
    document.annotate(p, "note" + n);
    document.annotate(p, "popup" + n);
  }
  return document.build();
}

/// The label of every page as PDFium reads it.
std::vector<std::string> labels(const Bytes& pdf) {
  // The empty password makes this double as a check that the PDF is not locked, since a locked one
  // throws PasswordError.
  Document document(pdf, "");
  std::vector<std::string> out;
  for (int p = 0; p < document.pageCount(); ++p) {
    out.push_back(document.text(p));
    EXPECT_EQ(document.pageSize(p).width, 200) << "inherited media box kept";
  }
  return out;
}

void expectOwnAnnotations(const testing::Loaded& out, int page, const std::string& label) {
  // The annotations are found by their contents and then compared by object id. A copy whose
  // /Popup, /Parent or /P still pointed at the objects of the page it came from would fail, even
  // with the right text.
  QPDFObjectHandle note = out.annotation(page, "note " + label), popup = out.annotation(page, "popup " + label);
  EXPECT_EQ(note.getKey("/Popup").getObjGen(), popup.getObjGen());
  EXPECT_EQ(popup.getKey("/Parent").getObjGen(), note.getObjGen());
  EXPECT_EQ(note.getKey("/P").getObjGen(), out.pages[std::size_t(page)].getObjGen());
}

// The size matches the fixture's 200 × 100 pages. The helper after it names no page and so stands
// for a blank sheet.
PDFPagePlacement sourcePage(int page) { return {page, {200, 100}, {}}; }
PDFPagePlacement paper() { return {std::nullopt, {300, 300}, {}}; }

TEST(Duplicates, EveryRepeatGetsItsOwnPageAndAnnotations) {
  Bytes pdf = labelledDocument(2);
  std::vector<PDFPagePlacement> placements{sourcePage(0), paper(), sourcePage(0), sourcePage(1), sourcePage(0)};
  // Rewrites the placements in place. The first use of page 0 keeps index 0, and the two later
  // uses get copies appended after the two source pages, hence 2 and 3. Blank paper stays without
  // an index.
  Bytes expanded = detail::expandDuplicatePages(pdf, placements, 2, "");
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(expanded, &report)) << report;
  std::vector<std::optional<std::int32_t>> pages;
  for (const auto& p : placements) pages.push_back(p.page);
  EXPECT_EQ(pages, (std::vector<std::optional<std::int32_t>>{0, std::nullopt, 2, 1, 3}));
  EXPECT_EQ(labels(expanded), (std::vector<std::string>{"Page 0", "Page 1", "Page 0", "Page 0"}));
  testing::Loaded out = testing::load(expanded);
  for (int page : {0, 2, 3}) expectOwnAnnotations(out, page, "0");
  EXPECT_NE(out.annotation(2, "note 0").getObjGen(), out.annotation(3, "note 0").getObjGen());
}

TEST(Duplicates, RefusalsLeaveThePlacementsAlone) {
  Bytes pdf = labelledDocument(2);
  // Page 2 is one past the end when the count is given as 2.
  std::vector<PDFPagePlacement> placements{sourcePage(0), sourcePage(2)};
  auto before = placements;
  EXPECT_ERROR(detail::expandDuplicatePages(pdf, placements, 2, ""), "Structural page index out of range");
  EXPECT_EQ(placements.size(), before.size());
  // With a count of 3, index 2 is in range, so the call gets as far as comparing the count with
  // the file's two pages.
  EXPECT_ERROR(detail::expandDuplicatePages(pdf, placements, 3, ""), "PDF readers disagree on source page count");
  EXPECT_ERROR(detail::expandDuplicatePages(pdf, placements, 0, ""), "Invalid structural page count");
  EXPECT_ERROR(detail::expandDuplicatePages({}, placements, 2, ""), "Invalid structural PDF input size");
  // The same list serves the refused call and the successful one after it, which relies on the
  // refusal having left both entries at page 0. The result then has the two source pages and one
  // copy.
  std::vector<PDFPagePlacement> twice{sourcePage(0), sourcePage(0)};
  EXPECT_ERROR(detail::expandDuplicatePages(testing::encrypted(pdf, "pw"), twice, 2, "wrong"),
               "Cannot preserve PDF page structure during duplication; original content was not changed");
  // The input's encryption is kept, and the same password opens the result.
  Bytes kept = detail::expandDuplicatePages(testing::encrypted(pdf, "pw"), twice, 2, "pw");
  EXPECT_THROW(Document(kept, ""), PasswordError);
  EXPECT_EQ(Document(kept, "pw").pageCount(), 3);
}

// Moves the bytes into shared ownership, so sources can be passed around without copying the PDF.
// The password starts out empty and is set by the test that needs one.
PDFCompositionSource share(Bytes bytes) { return {std::make_shared<const Bytes>(std::move(bytes)), ""}; }
// `source` is an index into the list of sources given to the merge.
PDFSourcePlacement from(std::uint64_t source, int page) { return {source, page, {200, 100}, {}}; }

std::vector<std::optional<std::int32_t>> pagesOf(const detail::MergedSources& merged) {
  std::vector<std::optional<std::int32_t>> out;
  for (const auto& p : merged.placements) out.push_back(p.page);
  return out;
}

TEST(Merge, ThePrimaryStaysInPlaceAndOthersAreAppended) {
  std::vector<PDFCompositionSource> sources{share(labelledDocument(5)), share(labelledDocument(3, false)),
                                            share(labelledDocument(2))};
  // The third entry has no source, so its page number 7 plays no part and it stays blank paper.
  std::vector<PDFSourcePlacement> placements{from(2, 1), from(0, 3), {std::nullopt, 7, {300, 300}, {}},
                                             from(0, 1), from(1, 2), from(0, 3),
                                             from(1, 2), from(1, 0)};
  // Source 0 is the primary: its unused pages 0, 2 and 4 are dropped, while 1 and 3 keep their
  // file order at indexes 0 and 1. The other sources follow one after the other, their pages in
  // the order the placements use them. The first placement, from source 2, therefore gets the last
  // index, 6.
  detail::MergedSources merged = detail::mergeSources(sources, placements, 0);
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(merged.bytes, &report)) << report;
  // Primary pages 1 and 3, the repeat of 3, then source 1's pages (2, 2, 0), then source 2's page 1.
  EXPECT_EQ(pagesOf(merged), (std::vector<std::optional<std::int32_t>>{6, 1, std::nullopt, 0, 3, 2, 4, 5}));
  EXPECT_EQ(labels(merged.bytes),
            (std::vector<std::string>{"Page 1", "Page 3", "Page 3", "Page 2", "Page 2", "Page 0", "Page 1"}));
  testing::Loaded out = testing::load(merged.bytes);
  const char* label[] = {"1", "3", "3", "2", "2", "0", "1"};
  for (int page = 0; page < 7; ++page) expectOwnAnnotations(out, page, label[page]);
  EXPECT_EQ(merged.omissions, PageTransferOmissions{});
  EXPECT_EQ(merged.placements[2].size.width, 300);
}

TEST(Merge, WithoutPrimaryOrSources) {
  std::vector<PDFCompositionSource> sources{share(labelledDocument(2)), share(labelledDocument(2))};
  // Without a primary, pages are still laid out by source and not by placement: source 0's page 1
  // comes first, so the first placement maps to index 1.
  detail::MergedSources merged = detail::mergeSources(sources, {from(1, 0), from(0, 1)}, std::nullopt);
  EXPECT_EQ(pagesOf(merged), (std::vector<std::optional<std::int32_t>>{1, 0}));
  EXPECT_EQ(labels(merged.bytes), (std::vector<std::string>{"Page 1", "Page 0"}));
  // With nothing but paper there is no PDF to build, and the answer is empty bytes, not an error.
  detail::MergedSources none = detail::mergeSources({}, {{std::nullopt, 0, {10, 10}, {}}}, std::nullopt);
  EXPECT_TRUE(none.bytes.empty());
  EXPECT_EQ(pagesOf(none), (std::vector<std::optional<std::int32_t>>{std::nullopt}));
  // An unused primary loses every page.
  detail::MergedSources unused = detail::mergeSources(sources, {from(1, 1)}, 0);
  EXPECT_EQ(labels(unused.bytes), (std::vector<std::string>{"Page 1"}));
}

TEST(Merge, RefusesDamagedSourcesAndWrongPasswords) {
  Bytes pdf = labelledDocument(2);
  std::vector<PDFCompositionSource> locked{share(testing::encrypted(pdf, "pw"))};
  EXPECT_THROW_MESSAGE(detail::mergeSources(locked, {from(0, 0)}, std::nullopt), PasswordError,
                       "PDF password required or incorrect");
  locked[0].password = "pw";
  EXPECT_EQ(labels(detail::mergeSources(locked, {from(0, 0)}, 0).bytes), std::vector<std::string>{"Page 0"})
      << "the merged PDF is written unencrypted";
  EXPECT_ERROR(detail::mergeSources({share(pdf)}, {from(0, 5)}, 0), "Composition primary page out of range");
  Bytes damaged = pdf;
  std::string text(damaged.begin(), damaged.end());
  // Skips the ten characters of the last startxref line to reach the first digit of the offset.
  // Flipping its lowest bit gives another digit, '2' becoming '3' for example, so the syntax stays
  // intact while the offset is wrong.
  damaged[text.rfind("startxref\n") + 10] ^= 1;
  EXPECT_ERROR(detail::mergeSources({share(damaged)}, {from(0, 0)}, std::nullopt),
               "Cannot preserve PDF structure during composition");
}

TEST(FixedBackground, DrawsThePageAsAFormScaledToFit) {
  LinkedDocument source(2);
  // Flag value 2 marks the annotation as hidden, so its lack of an appearance does not stop the
  // background. A visible square without one is refused in the next test.
  source.object("hidden", "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 2 >>");
  source.annotate(1, "hidden");
  Document document(source.build(), "");
  Bytes background = document.fixedPageBackground(1, {100, 100});
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(background, &report)) << report;
  testing::Loaded out = testing::load(background);
  ASSERT_EQ(out.pages.size(), 1u);
  QPDFObjectHandle page = out.pages[0];
  EXPECT_FALSE(page.hasKey("/Annots"));
  EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 100 100 ]");
  std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData();
  // The 200 × 100 page fits the 100 × 100 sheet at min(100/200, 100/100) = 0.5. It is then 50
  // high, and half of the 50 left over moves it up by 25.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            "q\n0.5 0 0 0.5 0 25 cm\n/Template Do\nQ\n");
  EXPECT_TRUE(page.getKey("/Resources").getKey("/XObject").getKey("/Template").isStream());
  EXPECT_EQ(Document(background, "").text(0), "Page 1");
  // Page 0 of the source must not come along, which a second reader confirms.
  EXPECT_EQ(testing::popplerText(background, 0).find("Page 0"), std::string::npos);
}

TEST(FixedBackground, ChecksSizePageAndAppearances) {
  Document document(LinkedDocument(1).build(), "");
  // Zero, negative, just over the limit, not a number, and infinite. NaN makes every ordered
  // comparison false, so a check that merely rejects "too small" and "too large" would let it
  // through.
  for (PageSize size : {PageSize{0, 10}, PageSize{-1, 10}, PageSize{65536.5, 10}, PageSize{10, double(NAN)},
                        PageSize{double(INFINITY), 10}})
    EXPECT_ERROR(document.fixedPageBackground(0, size), "Invalid template background size");
  // 65536 itself is still accepted.
  EXPECT_EQ(testing::load(document.fixedPageBackground(0, {65536, 65536})).pages.size(), 1u);
  EXPECT_ERROR(document.fixedPageBackground(-1, {10, 10}), "Template background page out of range");
  EXPECT_ERROR(document.fixedPageBackground(1, {10, 10}), "Template background page out of range");

  LinkedDocument widget(1);
  widget.object("on", "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream");
  // The normal appearance is a set of states, and without an /AS entry nothing tells which one to
  // draw.
  widget.object("field",
                "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /AP << /N << /On {on} >> >> >>");
  widget.annotate(0, "field");
  EXPECT_ERROR(Document(widget.build(), "").fixedPageBackground(0, {10, 10}),
               "Background annotation has no appearance state");
  LinkedDocument bare(1);
  bare.object("square", "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
  bare.annotate(0, "square");
  EXPECT_ERROR(Document(bare.build(), "").fixedPageBackground(0, {10, 10}),
               "Visible background annotation has no usable appearance");
  LinkedDocument empty(1);
  empty.pageEntries(0, "/Annots []");
  EXPECT_EQ(testing::load(Document(empty.build(), "").fixedPageBackground(0, {10, 10})).pages.size(), 1u)
      << "an empty annotation list is no annotation";
  LinkedDocument outside(1);
  // The crop box lies wholly outside the 200 × 100 media box, so no visible area is left.
  outside.pageEntries(0, "/CropBox [300 300 400 400]");
  EXPECT_ERROR(detail::fixedPageBackground(outside.build(), 0, {10, 10}), "Invalid visible background crop");
  EXPECT_ERROR(detail::fixedPageBackground({}, 0, {10, 10}), "Invalid background snapshot size");
}

}  // namespace
}  // namespace tolvo_pdf
