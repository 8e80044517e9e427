/*
 * Checks that annotations added to a Document end up correctly in the exported PDF. Each test adds
 * annotations, most export a copy, and the result is read back through qpdf for its objects and
 * appearance streams or through Poppler for its pixels, so the writer isn't judged by its own
 * reader alone. Shapes and ink use page coordinates with y upwards, while text highlights and
 * notes use fractions of the shown page measured from its upper-left corner. The last tests cover
 * number formatting and refused arguments.
 */
#include <charconv>
#include <cmath>
#include <random>

#include "StructureFixtures.h"
#include "core/pdf/AnnotationWriting.h"
#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

// Returns the normal appearance of one annotation as drawing commands, with the stream's filters
// undone, so tests can compare it as plain text.
std::string appearance(testing::Loaded& out, int page, int index) {
  QPDFObjectHandle stream = out.annots(page).at(std::size_t(index)).getKey("/AP").getKey("/N");
  std::shared_ptr<Buffer> data = stream.getStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

Bytes exported(const Document& document) {
  testing::ScratchDirectory scratch;
  document.exportCopy(scratch / "annotated.pdf");
  return testing::readFile(scratch / "annotated.pdf");
}

// Compares channel by channel with a tolerance, because blending and edge smoothing keep rendered
// colours from being exact.
bool near(const std::uint8_t* rgb, int r, int g, int b, int tolerance = 40) {
  return std::abs(rgb[0] - r) <= tolerance && std::abs(rgb[1] - g) <= tolerance && std::abs(rgb[2] - b) <= tolerance;
}

TEST(Annotations, EveryKindIsWrittenAndDrawnByPoppler) {
  Document document(testing::simpleDocument({{200, 200, testing::textContent("Highlighted words", 20, 20)}}), "");
  Image before = document.render(0, 1, std::nullopt, 0);
  EXPECT_EQ(document.annotationCount(0), 0);
  // Rendering again after the count shows that asking for it has no visible side effect.
  EXPECT_EQ(document.render(0, 1, std::nullopt, 0).pixels, before.pixels) << "counting shows nothing";

  document.addRectangle(0, {10, 150, 60, 190}, 4);
  document.addInk(0, {{80, 160}, {120, 160}, {120, 190}}, 4);
  document.addHighlight(0, {140, 150, 190, 190});
  document.addTextHighlight(0, {{0.5, 0.55, 0.9, 0.65}}, StrokeStyle{0, 0, 1, 2, 0.5});
  document.addNote(0, {0.1, 0.3, 0.3, 0.5}, "A note");
  EXPECT_EQ(document.annotationCount(0), 5);

  Bytes pdf = exported(document);
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(pdf, &report)) << report;
  testing::Loaded out = testing::load(pdf);
  // The stroke is kept inside the requested rectangle by insetting it half the line width: 10 + 2
  // = 12, 150 + 2 = 152, and 50 - 4 by 40 - 4. The colour 0.11765 is 30 / 255.
  EXPECT_EQ(appearance(out, 0, 0).find("q 1 0.11765 0.11765 RG 4.00000 w 12.00000 152.00000 46.00000 36.00000 re S Q"),
            0u);
  EXPECT_NE(appearance(out, 0, 1).find("80.00000 160.00000 m\n120.00000 160.00000 l\n"), std::string::npos);
  // 20 is 4 + 16, the PDF flags Print and NoRotate: the note is printed and stays upright on a
  // turned page.
  EXPECT_EQ(out.annots(0)[4].getKey("/F").getIntValue(), 20);
  EXPECT_EQ(out.annots(0)[4].getKey("/Contents").getUTF8Value(), "A note");

  testing::Raster page = testing::popplerRender(pdf, 0);
  // The raster counts rows from the top while page coordinates rise from the bottom, so y is
  // flipped by the page height of 200.
  auto at = [&](double x, double y) { return page.at(int(x), int(200 - y)); };
  EXPECT_TRUE(near(at(11.5, 170), 255, 30, 30)) << "rectangle stroke";
  EXPECT_TRUE(near(at(35, 170), 255, 255, 255)) << "inside the rectangle";
  EXPECT_TRUE(near(at(100, 160.5), 255, 30, 30)) << "ink";
  EXPECT_TRUE(near(at(165, 170), 255, 240, 170, 50)) << "translucent highlight";
  // The highlight covers 0.55 to 0.65 from the top, which is y 70 to 90 from the bottom. Blue at
  // half opacity over white gives 128, 128, 255.
  EXPECT_TRUE(near(at(140, 80), 128, 128, 255, 60)) << "text highlight";
  EXPECT_TRUE(near(at(40, 120), 255, 224, 77, 50)) << "note icon";
}

TEST(Annotations, WorkOnARotatedPage) {
  Document document(testing::simpleDocument({{200, 100, "", "/Rotate 90"}}), "");
  document.addNote(0, {0.0, 0.0, 1.0, 1.0}, "Whole page");
  document.addTextHighlight(0, {{0.0, 0.0, 0.5, 0.5}}, StrokeStyle{1, 0, 0, 2, 0.5});
  testing::Loaded out = testing::load(exported(document));
  QPDFObjectHandle::Rectangle note = out.annots(0)[0].getKey("/Rect").getArrayAsRectangle();
  // A note does not turn with the page: its rectangle has the page's shown size, its upper-left corner where the
  // shown page has its upper-left corner.
  Document shown(exported(document), "");
  EXPECT_NEAR(note.urx - note.llx, shown.pageSize(0).width, 1e-3);
  EXPECT_NEAR(note.ury - note.lly, shown.pageSize(0).height, 1e-3);
  // Device point (0, 0) is the upper-left corner of the shown page; converting it gives the page
  // coordinates where the note's upper-left corner must be.
  Point corner = shown.deviceToPage(0, 1, {0, 0}, 0);
  EXPECT_NEAR(note.llx, corner.x, 1e-3);
  EXPECT_NEAR(note.ury, corner.y, 1e-3);
  // The shorter side is 100 points, so the line width is 0.04 * 100 = 4.
  EXPECT_NE(appearance(out, 0, 0).find(" 4.00000 w "), std::string::npos) << "0.04 of the shorter side";
  std::vector<double> color;
  for (QPDFObjectHandle c : out.annots(0)[1].getKey("/C").getArrayAsVector()) color.push_back(c.getNumericValue());
  ASSERT_EQ(color.size(), 3u);
  // The stored colour already has the opacity mixed with white: green 0 at half opacity becomes
  // 0.5, or 127.5 of 255.
  EXPECT_NEAR(color[1] * 255, 128, 0.6) << "127.5 rounds up";
}

TEST(Annotations, AppearanceNumbersHaveFiveDecimalsRoundedToNearest) {
  Document document(testing::simpleDocument({{200, 200, ""}}), "");
  // The points cover a negative value, rounding down, rounding up, a carry through all the
  // decimals to 1234568.00000, and a tiny value that still rounds to 0.00001.
  document.addInk(0, {{-0.5, 20.000004}, {30.123456, 1234567.999996}, {0.000006, -3}}, 0.25);
  testing::Loaded out = testing::load(exported(document));
  EXPECT_EQ(appearance(out, 0, 0),
            "q 1 0.11765 0.11765 RG 0.25000 w 1 J 1 j\n-0.50000 20.00000 m\n"
            "30.12346 1234568.00000 l\n0.00001 -3.00000 l\nS Q\n");
}

TEST(Annotations, AppearanceNumbersAreWrittenAsTheStandardLibraryWritesThem) {
  // The formatter takes a short cut for most values; every value must come out as std::to_chars writes it.
  auto reference = [](double v) {
    // The longest finite double in this format takes 316 characters: 309 digits, a sign, a point
    // and five decimals. The buffer therefore can't run out, and error needs no check.
    char digits[400];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 5);
    return std::string(digits, end);
  };
  // These are the values where a short cut is likeliest to differ: negative zero, near-ties at the
  // fifth decimal, the smallest subnormal, and numbers too large to scale by 100000 into a 64-bit
  // integer.
  std::vector<double> values{0.0,
                             -0.0,
                             0.000005,
                             -0.000005,
                             0.0000049999999,
                             0.0000050000001,
                             0.000015,
                             2.5e-6,
                             1.000005,
                             612.000005,
                             792.123455,
                             0.1 + 0.2,
                             1e7,
                             -1e7,
                             9999999.999995,
                             1e-300,
                             123456.789015,
                             2.0000050000000001,
                             std::nextafter(0.000005, 1.0),
                             std::nextafter(0.000005, 0.0),
                             1e12,
                             1e20,
                             -3.4e38,
                             5e-324};
  // The fixed seed produces the same random engine sequence on every run, so a failure can be
  // repeated.
  std::mt19937_64 random(24);
  std::uniform_real_distribution<double> page(-1000, 1000);
  for (int i = 0; i < 200000; ++i) values.push_back(page(random));
  // Values that are halfway points of five decimals, or next to one.
  for (int i = 0; i < 20000; ++i) {
    // Builds a tie at the sixth decimal: 1.234561 gives floor 123456, then 123456.5 / 1e5 =
    // 1.234565. The next doubles on either side may have to round differently from it.
    double half = (std::floor(page(random) * 1e5) + 0.5) / 1e5;
    for (double v : {half, std::nextafter(half, 1e9), std::nextafter(half, -1e9)}) values.push_back(v);
  }
  for (double v : values) {
    pdfium::Commands out = pdfium::commands();
    out << v;
    // The failing value is printed in hexadecimal floating point, which shows it exactly where a
    // short decimal could hide which neighbour it was.
    ASSERT_EQ(out.str(), reference(v)) << std::hexfloat << v;
  }
}

TEST(Annotations, RefuseBadArguments) {
  Document document(testing::simpleDocument({{200, 200}}), "");
  for (double width : {0.0, -1.0, 1000.5, double(NAN)})
    EXPECT_ERROR(document.addInk(0, {{1, 1}, {2, 2}}, width), "Invalid stroke width");
  document.addInk(0, {{1, 1}, {2, 2}}, 1000);
  EXPECT_ERROR(document.addInk(0, {{1, 1}}, 1), "Ink requires 2..1000000 points");
  EXPECT_ERROR(document.addInk(0, {{1, 1}, {2e7, 1}}, 1), "Invalid coordinate");
  // Insetting by half the stroke on each side leaves 10 - 10 = 0 of the width. A stroke of 9.99
  // leaves 0.01 and is accepted.
  EXPECT_ERROR(document.addRectangle(0, {0, 0, 10, 100}, 10), "Rectangle too small for stroke width");
  document.addRectangle(0, {0, 0, 10, 100}, 9.99);
  EXPECT_ERROR(document.addRectangle(0, {0, 0, 0, 10}, 1), "Rectangle must have positive dimensions");
  // The coordinate limit of 1e7 is inclusive: the next call uses it exactly and succeeds.
  EXPECT_ERROR(document.addHighlight(0, {0, 0, 1.0000001e7, 10}), "Invalid coordinate");
  document.addHighlight(0, {0, 0, 1e7, 10});
  EXPECT_ERROR(document.addTextHighlight(0, {}, {}), "Invalid highlight rectangle count");
  EXPECT_ERROR(document.addTextHighlight(0, std::vector<TextBox>(4097, {0, 0, 1, 1}), {}),
               "Invalid highlight rectangle count");
  EXPECT_ERROR(document.addTextHighlight(0, {{0, 0, 1, 1}}, StrokeStyle{1, 0, 0, 2, 1, 1}), "Invalid highlight color");
  EXPECT_ERROR(document.addTextHighlight(0, {{0.5, 0, 0.5, 1}}, StrokeStyle{1, 0, 0, 2, 1}),
               "Invalid highlight rectangle");
  EXPECT_ERROR(document.addNote(0, {0, 0, 1, 1}, "   "), "Note text cannot be blank");
  EXPECT_ERROR(document.addNote(9, {0, 0, 1, 1}, "   "), "Note text cannot be blank") << "arguments first";
  EXPECT_ERROR(document.addNote(9, {0, 0, 1, 1}, "x"), "Page index out of range");
  EXPECT_ERROR(document.annotationCount(1), "Page index out of range");
  // Only the ink of width 1000, the 9.99 rectangle and the 1e7 highlight were added, so none of
  // the refused calls left an annotation behind.
  EXPECT_EQ(document.annotationCount(0), 3);
}

}  // namespace
}  // namespace tolvo_pdf
