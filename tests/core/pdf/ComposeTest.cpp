/*
 * Builds small PDFs in memory, hands lists of placements to Document::compose() and
 * Document::composeSources(), and checks the order, sizes, text, annotations and pixels of the
 * resulting pages. A placement either names a source page and repeats its exact size, or names
 * none and carries a paper template to draw at the given size. inheritingDocument() keeps size,
 * crop box and rotation in the page tree, so a composition must carry inherited values over to
 * source pages and keep them off paper.
 */
#include <random>

#include "StructureFixtures.h"
#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

using testing::LinkedDocument;

// The first field picks the pattern: 1 draws horizontal lines here, 3 draws the dots further down.
// The blue of 0.9 sets the background apart from white, so a rendered pixel can prove that it was
// painted.
PaperTemplate ruled(double spacing = 40, double margin = 10) { return {1, spacing, margin, 2, {1, 1, 0.9}, {0, 0, 0}}; }

PaperTemplate blank() { return {0, 10, 1, 1, {1, 1, 1}, {0, 0, 0}}; }

std::vector<std::string> texts(Document& document) {
  std::vector<std::string> out;
  for (int p = 0; p < document.pageCount(); ++p) out.push_back(document.text(p));
  return out;
}

/// Labelled pages in a tree of two inner nodes that give them size and resources; the first half also inherits a
/// rotation and a crop box (100 × 180 as shown), the second half not (200 × 100).
Bytes inheritingDocument(int pages) {
  LinkedDocument document(pages);
  document.nestPages(true, "/Rotate 90 /CropBox [0 0 180 100]");
  for (int p = 0; p < pages; ++p) {
    std::string n = std::to_string(p);
    document.object("note" + n, "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (note " + n + ") >>");
    document.annotate(p, "note" + n);
  }
  return document.build();
}

// One list covers the basic edits: page 2 moves to the front, a sheet follows, page 0 comes last,
// and pages 1 and 3 are dropped. Page 2 is from the half without rotation, hence its width of 200.
TEST(Compose, ReordersRepeatsDropsAndAddsPaper) {
  Bytes pdf = inheritingDocument(4);
  PageSize page{100, 180};  // turned a quarter by the inherited rotation, cropped to 180
  PageSize sheet{300, 200};
  auto composed = Document::compose(pdf, {{2, {200, 100}, {}}, {std::nullopt, sheet, ruled()}, {0, page, {}}}, "");
  EXPECT_EQ(texts(*composed), (std::vector<std::string>{"Page 2", "", "Page 0"}));
  EXPECT_EQ(composed->pageSize(0).width, 200);
  EXPECT_EQ(composed->pageSize(2).width, 100);
  EXPECT_EQ(composed->pageSize(1).width, 300) << "paper takes neither the inherited crop box nor the rotation";
  EXPECT_EQ(composed->pageSize(1).height, 200);
  EXPECT_EQ(composed->ownedSourceBytes(), nullptr);

  auto paperOnly = Document::compose(pdf, {{std::nullopt, sheet, ruled()}}, "");
  EXPECT_EQ(paperOnly->pageCount(), 1);
  // Empty source bytes are accepted as long as no placement names a source page; asking for page 0
  // of them gives the range error below, not a parse error.
  auto fromNothing = Document::compose({}, {{std::nullopt, sheet, blank()}, {std::nullopt, {50, 60}, ruled(5, 2)}}, "");
  EXPECT_EQ(fromNothing->pageCount(), 2);
  EXPECT_EQ(fromNothing->pageSize(1).height, 60);
  EXPECT_ERROR(Document::compose({}, {{0, page, {}}}, ""), "Composition source page out of range");

  auto twice = Document::compose(pdf, {{0, page, {}}, {0, page, {}}}, "");
  EXPECT_EQ(texts(*twice), (std::vector<std::string>{"Page 0", "Page 0"}));
  testing::ScratchDirectory scratch;
  twice->exportCopy(scratch / "twice.pdf");
  testing::Loaded out = testing::load(testing::readFile(scratch / "twice.pdf"));
  // Object numbers are compared in the saved file: if both pages listed one annotation object, an
  // edit through either page would show on both.
  EXPECT_NE(out.annotation(0, "note 0").getObjGen(), out.annotation(1, "note 0").getObjGen())
      << "the repeat has its own annotation";
}

// The boxes and the rotation sit on the tree's root, so a sheet hung under that root without
// values of its own would inherit them. The sheet is tried both before and after the source page.
TEST(Compose, PaperIgnoresTheTreesCropBoxAndRotation) {
  testing::PdfBuilder pdf;
  int catalog = pdf.reserve(), tree = pdf.reserve(), page = pdf.reserve();
  pdf.set(page, "<< /Type /Page /Parent " + pdf.ref(tree) + " >>");
  pdf.set(tree, "<< /Type /Pages /Kids [" + pdf.ref(page) +
                    "] /Count 1 /MediaBox [0 0 200 100] /CropBox [0 0 50 50] /Rotate 90 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + pdf.ref(tree) + " >>");
  Bytes bytes = pdf.finish(catalog);
  for (auto placements : {std::vector<PDFPagePlacement>{{std::nullopt, {300, 200}, ruled()}, {0, {50, 50}, {}}},
                          std::vector<PDFPagePlacement>{{0, {50, 50}, {}}, {std::nullopt, {300, 200}, ruled()}}}) {
    auto composed = Document::compose(bytes, placements, "");
    // The sheet is at 1 when the first placement names a source page and at 0 otherwise, so 1 -
    // paper is the source page.
    int paper = placements[0].page ? 1 : 0;
    EXPECT_EQ(composed->pageSize(paper).width, 300);
    EXPECT_EQ(composed->pageSize(1 - paper).width, 50);
  }
}

TEST(Compose, ChecksPlacements) {
  Bytes pdf = inheritingDocument(3);
  EXPECT_ERROR(Document::compose(pdf, {}, ""), "Invalid composition page count");
  EXPECT_ERROR(Document::compose(pdf, std::vector<PDFPagePlacement>(10'001, {0, {100, 180}, {}}), ""),
               "Invalid composition page count");
  EXPECT_ERROR(Document::compose(pdf, {{3, {200, 100}, {}}}, ""), "Composition source page out of range");
  EXPECT_ERROR(Document::compose(pdf, {{-1, {100, 180}, {}}}, ""), "Composition source page out of range");
  // Even the nearest double below 180 is refused: sizes are compared exactly, so a caller must
  // pass on what pageSize() returned, not a rounded value.
  EXPECT_ERROR(Document::compose(pdf, {{0, {100, std::nextafter(180.0, 0.0)}, {}}}, ""),
               "Composition source geometry mismatch");
  EXPECT_ERROR(Document::compose(pdf, {{std::nullopt, {100, 100}, PaperTemplate{4, 10, 1, 1, {}, {}}}}, ""),
               "Invalid paper template");
  PaperTemplate dots{3, 2, 1, 1, {1, 1, 1}, {0, 0, 0}};
  // 4 × 500 × 500 path elements each: one page passes, two exceed the budget.
  PDFPagePlacement dense{std::nullopt, {998, 998}, dots};
  EXPECT_ERROR(Document::compose(pdf, {dense, dense}, ""), "Composition template vector budget exceeded");
  EXPECT_THROW_MESSAGE(Document::compose(testing::encrypted(pdf, "pw"), {{0, {100, 180}, {}}}, "no"), PasswordError,
                       "PDF password required or incorrect");
}

/// Whether the pixel at (x, y) of poppler's rendering is dark.
bool dark(const testing::Raster& raster, int x, int y) { return raster.at(x, y)[0] < 128; }

// Poppler draws the exported bytes, so a renderer other than PDFium judges the paper. At one pixel
// per point, margin 10 and spacing 40 put lines at 10, 50 and 90 on a page of 100, with 30 and 70
// midway between them.
TEST(Compose, DrawsRuledAndDottedPaper) {
  auto lines = Document::compose({}, {{std::nullopt, {100, 100}, ruled(40, 10)}}, "");
  testing::ScratchDirectory scratch;
  lines->exportCopy(scratch / "lines.pdf");
  testing::Raster ruledPage = testing::popplerRender(testing::readFile(scratch / "lines.pdf"), 0);
  for (int row : {10, 50, 90}) EXPECT_TRUE(dark(ruledPage, 50, row)) << "a line at y = " << 100 - row;
  for (int row : {30, 70}) EXPECT_FALSE(dark(ruledPage, 50, row));
  EXPECT_FALSE(dark(ruledPage, 5, 50)) << "lines stop at the margin";
  // 0.9 × 255 = 229.5, which comes out as 230.
  EXPECT_EQ(ruledPage.at(5, 30)[2], 230) << "the background colour";

  // Margin 20 and spacing 30 give centres at 20, 50 and 80 both ways; the next would be at 110,
  // off the page. The probe at (35, 35) is midway between four dots.
  PaperTemplate dots{3, 30, 20, 6, {1, 1, 1}, {0, 0, 0}};
  auto dotted = Document::compose({}, {{std::nullopt, {100, 100}, dots}}, "");
  dotted->exportCopy(scratch / "dots.pdf");
  testing::Raster dottedPage = testing::popplerRender(testing::readFile(scratch / "dots.pdf"), 0);
  for (int x : {20, 50, 80})
    for (int y : {20, 50, 80}) EXPECT_TRUE(dark(dottedPage, x, y)) << x << ", " << y;
  EXPECT_FALSE(dark(dottedPage, 35, 35));
  EXPECT_FALSE(dark(dottedPage, 95, 50)) << "no fourth column";
}

TEST(Compose, RandomPlacementsKeepTextSizeAndRendering) {
  constexpr int kPages = 6;
  Bytes pdf = inheritingDocument(kPages);
  Document source(pdf, "");
  std::vector<Image> rendered;
  for (int p = 0; p < kPages; ++p) rendered.push_back(source.render(p, 0.5, std::nullopt, 0));
  // The fixed seed replays the same placements in each run. The standard lays down the raw output
  // of mt19937 but not the results of its distributions, so taking % directly keeps the rounds
  // equal across platforms.
  std::mt19937 random(20260101);
  for (int round = 0; round < 12; ++round) {
    std::vector<PDFPagePlacement> placements;
    std::vector<std::optional<int>> expected;
    int count = 1 + int(random() % 9);
    for (int i = 0; i < count; ++i) {
      if (random() % 4 == 0) {
        placements.push_back({std::nullopt, {120, 90}, ruled(20, 5)});
        expected.push_back(std::nullopt);
      } else {
        int page = int(random() % kPages);
        placements.push_back({page, source.pageSize(page), {}});
        expected.push_back(page);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    // Judged after a save and reopen too: what the open document shows is also what it writes.
    auto composed = Document::compose(pdf, placements, "");
    testing::ScratchDirectory scratch;
    composed->exportCopy(scratch / "composed.pdf");
    composed = std::make_shared<Document>(testing::readFile(scratch / "composed.pdf"), "");
    // A wrong count has to stop the test here, as the loop below indexes pages up to it.
    ASSERT_EQ(composed->pageCount(), count);
    for (int i = 0; i < count; ++i) {
      if (!expected[std::size_t(i)]) {
        EXPECT_EQ(composed->pageSize(i).width, 120);
        EXPECT_EQ(composed->text(i), "");
        continue;
      }
      int page = *expected[std::size_t(i)];
      EXPECT_EQ(composed->text(i), "Page " + std::to_string(page));
      EXPECT_EQ(composed->pageSize(i).width, source.pageSize(page).width);
      Image image = composed->render(i, 0.5, std::nullopt, 0);
      EXPECT_EQ(image.pixels, rendered[std::size_t(page)].pixels) << "output page " << i;
    }
  }
}

PDFCompositionSource share(Bytes bytes) { return {std::make_shared<const Bytes>(std::move(bytes)), ""}; }

// Here a placement names its source first and then the page within it; an empty source means
// paper. The last argument is the index of the primary source, left empty when there are no
// sources.
TEST(ComposeSources, MergesSourcesAndPaper) {
  std::vector<PDFCompositionSource> sources{share(inheritingDocument(4)), share(testing::textDocument("Other"))};
  PageSize page{100, 180};
  PDFCompositionResult result = Document::composeSources(
      sources,
      {{1, 0, {200, 100}, {}}, {std::nullopt, 0, {100, 100}, ruled()}, {0, 2, {200, 100}, {}}, {0, 0, page, {}}}, 0);
  EXPECT_EQ(texts(*result.document), (std::vector<std::string>{"Other", "", "Page 2", "Page 0"}));
  EXPECT_EQ(result.omissions, PageTransferOmissions{});
  EXPECT_EQ(result.document->ownedSourceBytes(), nullptr);
  // Source 0 is the primary and goes unused, which is accepted. The next test leaves source 1
  // unused under the same primary and is refused.
  EXPECT_EQ(Document::composeSources(sources, {{1, 0, {200, 100}, {}}}, 0).document->pageCount(), 1)
      << "the primary may go unused";
  EXPECT_EQ(Document::composeSources({}, {{std::nullopt, 0, {10, 10}, blank()}}, std::nullopt).document->pageCount(),
            1);
}

TEST(ComposeSources, ChecksBeforeMerging) {
  std::vector<PDFCompositionSource> sources{share(inheritingDocument(2)), share(testing::textDocument("Other"))};
  PDFSourcePlacement first{0, 0, {100, 180}, {}};
  EXPECT_ERROR(Document::composeSources(sources, {}, 0), "Invalid multi-source composition count");
  EXPECT_ERROR(Document::composeSources(sources, {first}, 2), "Invalid primary PDF source");
  EXPECT_ERROR(Document::composeSources(sources, {{2, 0, {1, 1}, {}}}, 0), "Invalid composition source");
  EXPECT_ERROR(Document::composeSources(sources, {first}, 0), "Unused composition source");
  // A source without bytes is reported as a byte budget error, like one that is too large.
  EXPECT_ERROR(Document::composeSources({sources[0], {nullptr, ""}}, {first, {1, 0, {1, 1}, {}}}, 0),
               "Invalid composition source byte budget");
  // One allocation of 300 MiB serves as two sources: the budget counts it for each, 600 MiB
  // together, while the test holds it once. Spaces are no PDF, so this message also shows that the
  // budget is checked before a source is opened.
  auto big = std::make_shared<const Bytes>(std::size_t(300) << 20, ' ');
  EXPECT_ERROR(Document::composeSources({{big, ""}, {big, ""}}, {{0, 0, {1, 1}, {}}, {1, 0, {1, 1}, {}}}, 0),
               "Invalid composition source byte budget");
  EXPECT_ERROR(Document::composeSources(sources, {{0, 0, {100, 181}, {}}, {1, 0, {200, 100}, {}}}, 0),
               "Composition source geometry mismatch");
  EXPECT_ERROR(Document::composeSources(sources, {{0, 5, {100, 180}, {}}, {1, 0, {200, 100}, {}}}, 0),
               "Page index out of range");
  std::vector<PDFCompositionSource> locked{share(testing::encrypted(*sources[0].bytes, "pw"))};
  EXPECT_THROW(Document::composeSources(locked, {first}, 0), PasswordError);
}

}  // namespace
}  // namespace tolvo_pdf
