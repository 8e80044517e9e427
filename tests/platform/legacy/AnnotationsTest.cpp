#include <openssl/sha.h>

#include <QImage>

#include <cstdio>
#include <set>
#include <string>

#include "GeometryFixtures.h"
#include "LegacyFixtures.h"
#include "core/archive/session/Session.h"
#include "core/base/Hex.h"
#include "core/pdf/Document.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/store/snapshot/ReviewedNotes.h"
#include "platform/legacy/LegacyAnnotations.h"
#include "platform/legacy/TPPrepareLegacyInk.h"
#include "platform/system/channel/ChannelArguments.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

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

/// The digest under which the legacy application knew entry `n`.
std::string entryDigest(int n) {
  std::string digest = std::string(60, 'c');
  char tail[5];
  std::snprintf(tail, sizeof tail, "%04x", n);
  return digest + tail;
}

/// The application identity of a receipt, computed here without the code under test.
std::string expectedApplicationId(const std::string& source, const std::string& entry) {
  std::string name = "TolvoPDF legacy application v1:" + source + ":" + entry;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  digest[6] = std::uint8_t(0x50 | (digest[6] & 0x0F));
  digest[8] = std::uint8_t(0x80 | (digest[8] & 0x3F));
  return toHex(ByteSpan(digest, 16));
}

std::vector<PageSize> openedSizes(const Document& document) {
  std::vector<PageSize> sizes;
  for (int page = 0; page < document.pageCount(); ++page) sizes.push_back(document.pageSize(page));
  return sizes;
}

/// Every kind on every page of the geometry document; the records of the even pages name their application entry.
FlutterValue::List everyKindOnEveryPage() {
  FlutterValue::List records;
  for (int page = 0; page < 6; ++page) {
    FlutterValue::List kinds = everyKind(page, 1 + page * 20);
    for (FlutterValue& record : kinds) {
      if (page % 2 == 0) record = with(record, "applicationDigest", entryDigest(int(records.size())));
      records.push_back(std::move(record));
    }
  }
  return records;
}

// Every kind of record, on pages with inherited, fractional, oversized and turned boxes, becomes an archive that a
// document opened on the same PDF accepts: one page a PDF page, of PDFium's own size in single precision, with a
// receipt for each record that names its application entry.
TEST(LegacyAnnotations, EveryKindOpensOnEveryKindOfPage) {
  application();
  Bytes pdf = geometryDocument();
  FlutterValue::List records = everyKindOnEveryPage();
  Bytes archive = TPPrepareLegacyInk(pdf, records);

  Document opened(pdf, "");
  std::string source = TPHash(pdf);
  drawing::AnnotationSnapshot snapshot = drawing::decodeAnnotationSnapshot(
      archive, source, openedSizes(opened), drawing::SourceGeometryPrecision::singlePrecision);
  ASSERT_EQ(snapshot.catalog.pageCount(), std::size_t(opened.pageCount()));
  EXPECT_FALSE(snapshot.draft.has_value());
  for (std::size_t page = 0; page < snapshot.catalog.pageCount(); ++page) {
    const drawing::CatalogPage& shown = snapshot.catalog.page(page);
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
    ASSERT_NE(shown.marks[9].image, nullptr);
    EXPECT_EQ(shown.marks[9].image->decodeRGBA().size(), 6u * 4 * 4) << "the image decodes from the archive";
    EXPECT_EQ(shown.marks[10].image->blendMode, ImageBlendMode::multiply);
    EXPECT_EQ(shown.marks[7].richText->plainText(), "Rich\ntext");
    EXPECT_EQ(shown.marks[11].richText, nullptr) << "a text appearance is an image";
    EXPECT_EQ(shown.marks[13].legacyMetadata.at("title"), "Arrow");
  }

  // One receipt a named record, in record order, on the record's page and naming the record's mark.
  ASSERT_EQ(snapshot.receipts.size(), 3u * 14);
  for (std::size_t r = 0; r < snapshot.receipts.size(); ++r) {
    const drawing::AppliedAnnotationReceipt& receipt = snapshot.receipts[r];
    std::size_t page = 2 * (r / 14);
    const FlutterValue& record = records[page * 14 + r % 14];
    EXPECT_EQ(receipt.sourceTag, record["applicationDigest"].string());
    EXPECT_EQ(toHex(receipt.applicationId.bytes), expectedApplicationId(source, receipt.sourceTag));
    EXPECT_EQ(receipt.page, snapshot.catalog.page(page).id);
    EXPECT_EQ(toHex(receipt.outputId.bytes), toHex(record["id"].data()));
  }

  // The same import gives the same bytes on every run.
  EXPECT_EQ(TPPrepareLegacyInk(pdf, records), archive);
}

// Added to the notes of the same document, an import brings its marks once: the second time every receipt is
// recognised and nothing changes.
TEST(LegacyAnnotations, AddingTheSameImportTwiceAddsNothing) {
  application();
  Bytes pdf = geometryDocument();
  std::string source = TPHash(pdf);
  Document opened(pdf, "");
  std::vector<PageSize> sizes = openedSizes(opened);
  auto decode = [&](const Bytes& archive) {
    return drawing::decodeAnnotationSnapshot(archive, source, sizes, drawing::SourceGeometryPrecision::singlePrecision);
  };
  drawing::AnnotationSnapshot notes = decode(TPPrepareLegacyInk(pdf, FlutterValue::List{}));
  for (std::size_t page = 0; page < notes.catalog.pageCount(); ++page)
    EXPECT_TRUE(notes.catalog.page(page).marks.empty());
  EXPECT_TRUE(notes.receipts.empty());

  drawing::AnnotationSnapshot prepared = decode(TPPrepareLegacyInk(pdf, everyKindOnEveryPage()));
  drawing::LegacyAugmentation first = drawing::augmentLegacyAnnotations(notes, prepared, source, sizes);
  EXPECT_EQ(first.added, 42u);
  EXPECT_EQ(first.alreadyApplied, 0u);
  EXPECT_EQ(notes.receipts.size(), 42u);
  EXPECT_EQ(notes.catalog.page(0).marks.size(), 14u);
  EXPECT_TRUE(notes.catalog.page(1).marks.empty()) << "records without an entry are not receipted, so not added";

  Bytes before = drawing::encodeAnnotationSnapshot(notes, source, sizes, true);
  drawing::LegacyAugmentation second =
      drawing::augmentLegacyAnnotations(notes, decode(TPPrepareLegacyInk(pdf, everyKindOnEveryPage())), source, sizes);
  EXPECT_EQ(second.added, 0u);
  EXPECT_EQ(second.alreadyPresent, 0u);
  EXPECT_EQ(second.alreadyApplied, 42u);
  EXPECT_EQ(drawing::encodeAnnotationSnapshot(notes, source, sizes, true), before);
}

/// Records that each keep within their budgets of points, rich text and images, and together make an archive
/// beyond 16 MiB: an image of noise, which nothing compresses, nearly eight megabytes of text and 192000 points.
FlutterValue::List oversizedImport() {
  FlutterValue placement = pointList({{100, 250}, {250, 250}, {250, 150}, {100, 150}});
  int id = 10;
  FlutterValue::List records;
  QImage noise(1400, 1400, QImage::Format_ARGB32);
  std::uint32_t state = 1;
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = state = state * 1664525u + 1013904223u;
  }
  records.push_back(
      with(legacyRecord("image", placement, 0, id++), "imageBytes", bytesValue(encodedImage(noise, "PNG"))));
  FlutterValue text = with(textPayload("x"), "text", std::string(65000, 'x'));
  for (int i = 0; i < 120; ++i)
    records.push_back(with(legacyRecord("richText", placement, 0, id++), "textPayload", text));
  FlutterValue::List points;
  for (int i = 0; i < 8000; ++i) points.push_back(FlutterValue::List{10.0 + i * 0.03, 10.0 + (i % 7)});
  for (int i = 0; i < 24; ++i) records.push_back(legacyRecord(nullptr, points, 0, id++));
  return records;
}

// The refusals of the whole import, in the order the import meets them: the PDF, each record's fields, the
// placement on its page, the application entries, then the archive. A refused call leaves nothing behind: the
// next call gives what it would have given on its own.
TEST(LegacyAnnotations, RefusalsComeInTheImportsOrder) {
  application();
  Bytes pdf = tolvo_pdf::testing::textDocument("Legacy", 300, 300);
  FlutterValue pen = legacyRecord(nullptr, pointList({{100, 100}, {120, 140}}));
  FlutterValue named = with(pen, "applicationDigest", entryDigest(1));
  std::string upper = entryDigest(1);
  for (char& c : upper) c = char(std::toupper(c));
  FlutterValue outside = legacyRecord(nullptr, pointList({{100, 100}, {100, 5000}}), 0, 2);

  struct Case {
    Bytes pdf;
    FlutterValue records;
    const char* message;
  };
  const Case cases[] = {
      {{}, FlutterValue::List{pen}, "Cannot read legacy PDF geometry"},
      {Bytes(64, 'x'), FlutterValue::List{pen}, "Unsupported legacy PDF"},
      {tolvo_pdf::testing::encrypted(pdf, ""), FlutterValue::List{pen}, "Unsupported legacy PDF"},
      {pdf, FlutterValue::List{pen, 7}, "Invalid legacy record"},
      {pdf, FlutterValue::List{with(pen, "page", 1)}, "Invalid legacy ink data"},
      {pdf, FlutterValue::List{with(pen, "kind", "pen")}, "Unsupported legacy stroke type"},
      {pdf, FlutterValue::List{with(pen, "applicationDigest", std::string(65, 'a'))}, "Invalid legacy text field"},
      // The placement is checked before any entry: the bad digest of the first record comes second.
      {pdf, FlutterValue::List{with(pen, "applicationDigest", upper), outside},
       "Legacy ink extends outside the visible page"},
      {pdf, FlutterValue::List{with(pen, "applicationDigest", upper)}, "Invalid legacy application digest"},
      {pdf,
       FlutterValue::List{named, with(legacyRecord(nullptr, pointList({{10, 10}}), 0, 4), "applicationDigest",
                                      entryDigest(1).substr(1))},
       "Invalid legacy application digest"},
      {pdf,
       FlutterValue::List{
           named, with(legacyRecord(nullptr, pointList({{10, 10}}), 0, 3), "applicationDigest", entryDigest(1))},
       "Invalid reviewed note receipt"},
      {pdf, oversizedImport(), "Annotation snapshot exceeds transport limit"},
  };
  Bytes alone = TPPrepareLegacyInk(pdf, FlutterValue::List{named});
  for (const Case& c : cases) {
    EXPECT_THAT([&] { TPPrepareLegacyInk(c.pdf, c.records); },
                ::testing::ThrowsMessage<Error>(::testing::StrEq(c.message)))
        << c.message;
    EXPECT_EQ(TPPrepareLegacyInk(pdf, FlutterValue::List{named}), alone) << c.message;
  }
}

TEST(LegacyAnnotations, ApplicationIdentitiesAreNameBasedOnTheSource) {
  std::string source = std::string(64, 'a');
  std::string entry = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  drawing::MarkId id = drawing::legacyApplicationId(source, entry);

  EXPECT_EQ(toHex(id.bytes), expectedApplicationId(source, entry));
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
