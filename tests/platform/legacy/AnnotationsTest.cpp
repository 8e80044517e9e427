#include <openssl/sha.h>

#include <QImage>

#include <set>
#include <string>

#include "GeometryFixtures.h"
#include "LegacyFixtures.h"
#include "core/archive/session/Session.h"
#include "core/base/Hex.h"
#include "core/pdf/Document.h"
#include "platform/legacy/LegacyAnnotations.h"
#include "platform/legacy/TPPrepareLegacyInk.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos {
namespace {

using namespace testing;
using drawing::Tool;

FlutterValue box() { return pointList({{100, 250}, {250, 250}, {250, 150}, {100, 150}}); }

/// One record of every kind on `page`, identities counting from `first`.
FlutterValue::List everyKind(int page, int first) {
  QImage picture(6, 4, QImage::Format_ARGB32);
  picture.fill(QColor(30, 60, 90, 200));
  FlutterValue pixels = bytesValue(encodedImage(picture, "PNG"));
  FlutterValue appearance = mapOf({{"padding", FlutterValue::List{2.0, 2.0, 2.0, 2.0}},
                                   {"borderWidth", 1},
                                   {"border", FlutterValue::List{0.0, 0.0, 1.0}}});
  int id = first;
  auto record = [&](const char* kind, FlutterValue points) {
    return legacyRecord(kind, std::move(points), page, id++);
  };
  return {
      record(nullptr, pointList({{100, 100}, {120, 140}, {160, 130}})),
      record("ink", pointList({{110, 100}, {130, 140}})),
      record("line", pointList({{100, 100}, {200, 200}})),
      record("highlight", pointList({{100, 200}, {200, 200}, {100, 190}, {200, 190}})),
      with(record("rectangle", pointList({{100, 100}, {200, 250}})), "fillColor", FlutterValue::List{1.0, 0.5, 0.0}),
      record("ellipse", pointList({{120, 120}, {220, 180}})),
      record("marker", pointList({{100, 120}, {200, 120}})),
      with(record("richText", box()), "textPayload", textPayload("Rich\ntext")),
      with(record("comment", box()), "textPayload", textPayload("A comment")),
      with(record("image", box()), "imageBytes", pixels),
      with(record("multiplyImage", box()), "imageBytes", pixels),
      with(with(record("textAppearance", box()), "textPayload", textPayload("Shown")), "textAppearance", appearance),
      record("polygon", pointList({{100, 100}, {200, 100}, {150, 220}})),
      with(record("arrow", pointList({{100, 100}, {240, 200}})), "legacyMetadata", mapOf({{"title", "Arrow"}})),
  };
}

// Every kind of record, on pages with inherited, fractional, oversized and turned boxes, becomes a catalog that a
// document opened on the same PDF accepts: one page a PDF page, of PDFium's own size in single precision.
TEST(LegacyAnnotations, EveryKindOpensOnEveryKindOfPage) {
  application();
  Bytes pdf = geometryDocument();
  LegacySource source = readLegacySource(pdf);
  FlutterValue::List records;
  for (int page = 0; page < 6; ++page) {
    FlutterValue::List kinds = everyKind(page, 1 + page * 20);
    records.insert(records.end(), kinds.begin(), kinds.end());
  }
  std::vector<drawing::LegacyInk> prepared = readLegacyRecords(records, source.geometries.size());
  drawing::PageCatalog catalog =
      drawing::legacyAnnotationCatalog(prepared, source.geometries, source.digest, source.pageSizes);

  Document opened(pdf, "");
  ASSERT_EQ(catalog.pageCount(), std::size_t(opened.pageCount()));
  for (std::size_t page = 0; page < catalog.pageCount(); ++page) {
    const drawing::CatalogPage& shown = catalog.page(page);
    EXPECT_TRUE(drawing::sourceGeometryMatches(shown.size, opened.pageSize(int(page)),
                                               drawing::SourceGeometryPrecision::singlePrecision))
        << page;
    ASSERT_EQ(shown.marks.size(), 14u) << page;
    std::set<Tool> tools;
    for (const drawing::Mark& mark : shown.marks) {
      tools.insert(mark.tool);
      EXPECT_GE(mark.bounds.left, 0);
      EXPECT_LE(mark.bounds.bottom, 1);
    }
    EXPECT_EQ(tools.size(), 10u);
    EXPECT_EQ(shown.marks[10].image->blendMode, ImageBlendMode::multiply);
    EXPECT_EQ(shown.marks[11].richText, nullptr) << "a text appearance is an image";
    EXPECT_EQ(shown.marks[13].legacyMetadata.at("title"), "Arrow");
  }
  // The same import gives the same catalog: the same page identities and marks, on every run.
  drawing::PageCatalog again = drawing::legacyAnnotationCatalog(readLegacyRecords(records, source.geometries.size()),
                                                                source.geometries, source.digest, source.pageSizes);
  for (std::size_t page = 0; page < catalog.pageCount(); ++page) {
    EXPECT_EQ(again.page(page).id, catalog.page(page).id);
    for (std::size_t m = 0; m < 14; ++m) {
      EXPECT_EQ(again.page(page).marks[m].id, catalog.page(page).marks[m].id);
      EXPECT_EQ(again.page(page).marks[m].points.size(), catalog.page(page).marks[m].points.size());
    }
  }
}

TEST(LegacyAnnotations, ApplicationIdentitiesAreNameBasedOnTheSource) {
  std::string source = std::string(64, 'a');
  std::string entry = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  drawing::MarkId id = drawing::legacyApplicationId(source, entry);

  std::string name = "TolvoPDF legacy application v1:" + source + ":" + entry;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  digest[6] = std::uint8_t(0x50 | (digest[6] & 0x0F));
  digest[8] = std::uint8_t(0x80 | (digest[8] & 0x3F));
  EXPECT_EQ(toHex(id.bytes), toHex(ByteSpan(digest, 16)));
  EXPECT_EQ(id.bytes[6] >> 4, 5);
  EXPECT_EQ(id.bytes[8] >> 6, 2);
  EXPECT_EQ(drawing::legacyApplicationId(source, entry), id);
  EXPECT_NE(drawing::legacyApplicationId(std::string(64, 'b'), entry), id);

  std::string upper = entry;
  for (char& c : upper) c = char(std::toupper(c));
  EXPECT_ERROR(drawing::legacyApplicationId(source, upper), "Invalid legacy application digest");
  EXPECT_ERROR(drawing::legacyApplicationId(source, entry.substr(1)), "Invalid legacy application digest");
}

}  // namespace
}  // namespace tolvo_pdf::macos
