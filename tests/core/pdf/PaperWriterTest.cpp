/*
 * Checks that paper sheets (ruled, grid, dotted or blank) are written as annotations, down to the
 * drawing operators inside them. A sheet is placed in fractions of the page and goes two ways:
 * through a document, where PDFium measures the page, or straight to the qpdf step with those
 * measurements given by hand. The direct way yields bytes for exact checks of order, matrix and
 * rectangle, while Poppler renders an exported copy. The last test repeats the work under a locale
 * with a decimal comma.
 */
#include <charconv>

#include "StructureFixtures.h"
#include "core/pdf/Document.h"
#include "core/pdf/structure/Operations.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

std::string streamText(QPDFObjectHandle stream) {
  // Gives the decoded content, so the operators can be compared whether or not the file stores
  // them compressed.
  std::shared_ptr<Buffer> data = stream.getStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

Bytes exported(const Document& document) {
  testing::ScratchDirectory scratch;
  document.exportCopy(scratch / "out.pdf");
  return testing::readFile(scratch / "out.pdf");
}

PaperAnnotation sheet(PaperTemplate paper, std::optional<std::size_t> index = std::nullopt) {
  PaperAnnotation a;
  a.paper = paper;
  a.width = 100;
  a.height = 60;
  // Fractions measured from the top left. On a 200 × 100 page the sheet covers x 20 to 120 and,
  // from the bottom, y 30 to 60, so its 60 units of height are squeezed into 30 points.
  a.corners = {Point{0.1, 0.7}, Point{0.6, 0.7}, Point{0.6, 0.4}, Point{0.1, 0.4}};
  a.opacity = 0.5;
  a.insertionIndex = index;
  return a;
}

/// A 200 × 100 page with two annotations, "a" and "b".
Bytes twoAnnotations() {
  testing::LinkedDocument document(1);
  document.object("a", "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] /Contents (a) >>");
  document.object("b", "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] /Contents (b) >>");
  document.annotate(0, "a");
  document.annotate(0, "b");
  return document.build();
}

TEST(PaperWriter, WritesSheetsAtTheirPositions) {
  Document source(twoAnnotations(), "");
  PaperTemplate ruled{1, 20, 10, 1, {1, 1, 0.8}, {0, 0, 1}};
  PaperTemplate grid{2, 20, 10, 1, {1, 1, 1}, {0, 0, 0}};
  PaperTemplate dots{3, 20, 10, 2, {1, 1, 1}, {0, 0, 0}};
  // Indexes refer to the annotations already in the source, not to the growing result: both sheets
  // at 0 go before "a", index 1 falls between "a" and "b", and no index means the end.
  std::vector<PaperAnnotation> sheets{sheet(ruled, 0), sheet(grid, 0), sheet(dots),
                                      sheet({0, 20, 10, 1, {1, 1, 1}, {}}, 1)};
  auto result = source.withPaperAnnotations(sheets);
  EXPECT_EQ(result->ownedSourceBytes(), nullptr);
  EXPECT_EQ(result->annotationCount(0), 6);
  EXPECT_EQ(source.annotationCount(0), 2) << "the source is not changed";
  // The qpdf half's own bytes, for the structure: the page measured as PDFium measures it.
  std::vector<detail::PaperPDFInput> inputs;
  // The three points are the page's top left corner and its axes to the right and down. The corner
  // (0.1, 0.7) becomes x = 0.1 · 200 = 20 and y = 100 - 0.7 · 100 = 30. The 2 is the number of
  // annotations already there and has to match the file.
  for (const PaperAnnotation& a : sheets) inputs.push_back({a, {{0, 100}, {200, 0}, {0, -100}}, 2});
  Bytes pdf = detail::paperPDF(twoAnnotations(), inputs);
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(pdf, &report)) << report;
  testing::Loaded out = testing::load(pdf);
  std::vector<QPDFObjectHandle> annots = out.annots(0);
  ASSERT_EQ(annots.size(), 6u);
  // The stamp's appearance wraps a second form, which holds the paper drawing itself.
  auto paperOf = [](QPDFObjectHandle stamp) {
    return stamp.getKey("/AP").getKey("/N").getDict().getKey("/Resources").getKey("/XObject").getKey("/Paper");
  };
  // The two sheets at index 0 first, in list order; the existing ones; the one at 2; the one without index last.
  std::string first = streamText(paperOf(annots[0]));
  // These are the sheet's own units, 100 × 60. Lines start 10 from the edge and lie 20 apart, so
  // they sit at y 10, 30 and 50 and run from x 10 to 90.
  EXPECT_NE(first.find("10.0000000 30.0000000 m 90.0000000 30.0000000 l\n"), std::string::npos);
  EXPECT_EQ(first.find(" 10.0000000 m 30.0000000 50.0000000 l"), std::string::npos) << "ruled: no vertical lines";
  std::string second = streamText(paperOf(annots[1]));
  EXPECT_NE(second.find("90.0000000 10.0000000 m 90.0000000 50.0000000 l\n"), std::string::npos);
  EXPECT_EQ(annots[2].getKey("/Contents").getUTF8Value(), "a");
  std::string blank = streamText(paperOf(annots[3]));
  EXPECT_EQ(blank.find(" l\n"), std::string::npos) << "blank paper has only its background";
  EXPECT_EQ(annots[4].getKey("/Contents").getUTF8Value(), "b");
  std::string dotted = streamText(paperOf(annots[5]));
  std::size_t circles = 0;
  // Counts filled circles. With the same margin and spacing the dots fall at x 10, 30, 50, 70 and
  // 90 and at y 10, 30 and 50.
  for (std::size_t at = 0; (at = dotted.find("c h f\n", at)) != std::string::npos; ++at) ++circles;
  EXPECT_EQ(circles, 15u) << "3 rows of 5 dots";

  QPDFObjectHandle appearance = annots[0].getKey("/AP").getKey("/N");
  QPDFObjectHandle opacity = appearance.getDict().getKey("/Resources").getKey("/ExtGState").getKey("/Opacity");
  EXPECT_EQ(opacity.getKey("/ca").unparse(), "0.5000000");
  EXPECT_EQ(opacity.getKey("/CA").unparse(), "0.5000000");
  EXPECT_EQ(annots[0].getKey("/Rect").unparse(), "[ 20.0000000 30.0000000 120.0000000 60.0000000 ]");
  // Maps sheet units to the page: 100 onto 100 points gives 1, 60 onto 30 points gives 0.5, and
  // the origin goes to (20, 30).
  EXPECT_EQ(streamText(appearance),
            "q /Opacity gs 1.0000000 0.0000000 0.0000000 0.5000000 20.0000000 30.0000000 cm /Paper Do Q\n");
}

TEST(PaperWriter, PopplerDrawsTheSheetTranslucent) {
  Document source(testing::simpleDocument({{200, 100}}), "");
  PaperTemplate ruled{1, 20, 10, 4, {1, 1, 0.6}, {0, 0, 1}};
  // The temporary document lives until the end of this statement, which covers the export.
  testing::Raster page = testing::popplerRender(exported(*source.withPaperAnnotations({sheet(ruled)})), 0);
  // The sheet spans x 20..120 and y 30..60 (its 60 points shown at half height); lines at y 35, 45 and 55.
  auto at = [&](int x, int y) { return page.at(x, 100 - y); };
  const std::uint8_t* between = at(40, 40);
  // The paper's blue of 0.6 at half opacity over white gives 0.8, or 204 of 255.
  EXPECT_TRUE(between[0] > 245 && between[1] > 245 && std::abs(between[2] - 204) < 8) << "background at half opacity";
  const std::uint8_t* line = at(70, 45);
  EXPECT_TRUE(line[0] < 170 && line[2] > 220) << "a blue line at half opacity";
  const std::uint8_t* outside = at(150, 45);
  EXPECT_TRUE(outside[0] > 250 && outside[2] > 250);
}

TEST(PaperWriter, ChecksItsEntries) {
  Document source(twoAnnotations(), "");
  PaperTemplate ruled{1, 20, 10, 1, {1, 1, 1}, {0, 0, 0}};
  // With two annotations present, index 2 is still valid and appends; 3 would leave a gap.
  EXPECT_EQ(source.withPaperAnnotations({sheet(ruled, 2)})->annotationCount(0), 3);
  EXPECT_ERROR(source.withPaperAnnotations({sheet(ruled, 3)}), "Paper insertion index out of range");
  PaperAnnotation small = sheet(ruled);
  small.width = 23;
  EXPECT_ERROR(source.withPaperAnnotations({small}), "Invalid paper annotation size");
  PaperAnnotation dim = sheet(ruled);
  dim.opacity = 0.01;
  EXPECT_ERROR(source.withPaperAnnotations({dim}), "Invalid image opacity");
  PaperAnnotation away = sheet(ruled);
  away.page = 1;
  EXPECT_ERROR(source.withPaperAnnotations({away}), "Page index out of range");
  EXPECT_ERROR(source.withPaperAnnotations(std::vector<PaperAnnotation>(10'001, sheet(ruled))),
               "Paper annotation count exceeds 10000");
  auto unchanged = source.withPaperAnnotations({});
  EXPECT_EQ(unchanged->pageCount(), 1);
  EXPECT_EQ(unchanged->annotationCount(0), 2);
  // The qpdf half checks what PDFium measured.
  detail::PaperPDFInput input{sheet(ruled), {{0, 100}, {200, 0}, {0, -100}}, 1};
  EXPECT_ERROR(detail::paperPDF(twoAnnotations(), {input}), "Paper source annotation count changed");
}

TEST(PaperWriter, NumbersIgnoreTheLocale) {
  // Built before the locale changes, so the fixture's own numbers do not depend on it.
  Bytes pdf = testing::simpleDocument({{595.3, 841.9}});
  testing::CommaLocale comma;
  Document source(pdf, "");
  PaperTemplate ruled{1, 20, 10, 1, {1, 1, 1}, {0, 0, 0}};
  Bytes written = detail::paperPDF(pdf, {{sheet(ruled), {{0, 841.9}, {595.3, 0}, {0, -841.9}}, 0}});
  // 0.1 · 595.3 = 59.53 and 0.3 · 841.9 = 252.57, so a decimal comma or a lost fraction would show
  // here.
  EXPECT_EQ(testing::load(written).annots(0)[0].getKey("/Rect").unparse(),
            "[ 59.5300000 252.5700000 357.1800000 505.1400000 ]");
  EXPECT_EQ(source.withPaperAnnotations({sheet(ruled)})->annotationCount(0), 1);
  // Read in the comma locale, 841.9 would be 841 and the page would not fit at scale 1.
  Bytes background = source.fixedPageBackground(0, source.pageSize(0));
  std::string content = streamText(testing::load(background).pages[0].getKey("/Contents"));
  double scale = 0;
  // Skips "q\n" and reads the first number of the matrix. from_chars ignores the locale, whereas
  // strtod would stop at the decimal point here.
  std::from_chars(content.data() + 2, content.data() + content.size(), scale);
  EXPECT_NEAR(scale, 1, 1e-6) << content;
  EXPECT_EQ(Document::copyPages(pdf, {0}, "").bytes.empty(), false);
}

}  // namespace
}  // namespace tolvo_pdf
