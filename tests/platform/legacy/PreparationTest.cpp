/*
 * Checks the two readers that prepare an import: `readLegacyRecords`, which turns channel values
 * into `LegacyInk`, and `readLegacySource`, which takes digest, page sizes and geometries from the
 * PDF. Records start out valid and are changed in one place, so the expected message shows which
 * check refused them and, where two checks could apply, which comes first. Limits are tried from
 * both sides. Budgets for points and metadata run over all records of one call and start afresh
 * with the next.
 */
#include <QImage>

#include <string>

#include "GeometryFixtures.h"
#include "LegacyFixtures.h"
#include "platform/legacy/TPPrepareLegacyInk.h"
#include "platform/system/channel/ChannelArguments.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf::macos {
namespace {

using namespace testing;
using drawing::LegacyInk;
using drawing::Tool;

// No "kind" is stated, which the reader takes as a pen.
FlutterValue pen() { return legacyRecord(nullptr, pointList({{10, 10}, {20, 20}})); }
// The corners run round the box from the upper left: right, down, and left again.
FlutterValue corners() { return pointList({{10, 60}, {90, 60}, {90, 20}, {10, 20}}); }

FlutterValue metadataOf(std::initializer_list<std::pair<std::string, std::string>> entries) {
  FlutterValue::Map map;
  for (const auto& [key, value] : entries) map.push_back({key, value});
  return map;
}

// Counts units, not bytes: 4096 times the two bytes of an e with an acute accent are 8192 bytes.
std::string repeated(std::size_t count, const std::string& unit = "a") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// With two pages the valid page numbers are 0 and 1, so a record on page 2 is refused.
std::vector<LegacyInk> read(const FlutterValue& record, std::size_t pages = 2) {
  return readLegacyRecords(FlutterValue::List{record}, pages);
}

Bytes png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(10, 200, 30, 255));
  return encodedImage(image, "PNG");
}

TEST(LegacyPreparation, RecordRefusalsComeInTheirOrder) {
  application();
  // Two valid bases. They differ in what they admit: `underline` is refused on `rich` as an
  // unsupported style, but on `appearance` only for its value 2.
  FlutterValue rich = with(legacyRecord("richText", corners()), "textPayload", textPayload("Note"));
  FlutterValue appearance = with(legacyRecord("textAppearance", corners()), "textPayload", textPayload("Note"));
  appearance =
      with(appearance, "textAppearance", mapOf({{"padding", FlutterValue::List{1, 1, 1, 1}}, {"borderWidth", 0}}));
  // Replaces a key inside the nested payload and puts the payload back. An absent `FlutterValue()`
  // removes the key, which makes the cases of missing fields.
  auto payloadWith = [](const FlutterValue& record, const char* key, FlutterValue value) {
    return with(record, "textPayload", with(record["textPayload"], key, std::move(value)));
  };
  Bytes shortId(15, 1);
  struct Case {
    FlutterValue record;
    const char* message;
  };
  // Several cases fix the order of checks. Six metadata entries are refused for their number
  // before the unknown key "x" is reported, and a key of 17 letters for its length before its
  // name. A metadata value has two limits: 4097 letters are too many characters, while 4096
  // accented letters pass that count and fail as 8192 bytes. The long text is 65535 + 2 = 65537
  // bytes, though only 65536 characters. 2048 line breaks make 2049 paragraphs, one above the
  // limit.
  const Case cases[] = {
      {FlutterValue::List{}, "Invalid legacy record"},
      {with(pen(), "page", 2.5), "Invalid legacy ink data"},
      {with(pen(), "page", 2), "Invalid legacy ink data"},
      {with(pen(), "width", 0.24), "Invalid legacy ink data"},
      {with(pen(), "width", "2"), "Invalid legacy ink data"},
      {with(pen(), "alpha", 0.04), "Invalid legacy ink data"},
      {with(pen(), "points", FlutterValue::List{}), "Invalid legacy ink data"},
      {with(pen(), "color", FlutterValue::List{0.0, 0.0}), "Invalid legacy ink data"},
      {with(pen(), "id", bytesValue(shortId)), "Invalid legacy ink data"},
      {with(pen(), "color", FlutterValue::List{0.0, 0.0, 1.5}), "Invalid legacy color"},
      {with(pen(), "kind", "Ink"), "Unsupported legacy stroke type"},
      {with(pen(), "kind", 3), "Unsupported legacy stroke type"},
      {with(pen(), "fillColor", FlutterValue::List{0.0, 0.0, 0.0}), "Invalid legacy shape fill"},
      {with(legacyRecord("rectangle", pointList({{1, 1}, {50, 50}})), "fillColor", FlutterValue::List{0.0, 0.0}),
       "Invalid legacy shape fill"},
      {with(pen(), "legacyMetadata", "title"), "Invalid legacy metadata"},
      {with(pen(), "legacyMetadata",
            metadataOf({{"name", ""}, {"title", ""}, {"subject", ""}, {"date", ""}, {"creationdate", ""}, {"x", ""}})),
       "Invalid legacy metadata"},
      {with(pen(), "legacyMetadata", metadataOf({{repeated(17), "v"}})), "Invalid legacy metadata key"},
      {with(pen(), "legacyMetadata", metadataOf({{"Title", "v"}})), "Unsupported legacy metadata key"},
      {with(pen(), "legacyMetadata", metadataOf({{"title", repeated(4097)}})), "Invalid legacy metadata value"},
      {with(pen(), "legacyMetadata", metadataOf({{"title", repeated(4096, "\xC3\xA9")}})),
       "Oversized legacy metadata value"},
      {with(pen(), "groupId", bytesValue(shortId)), "Invalid legacy group identity"},
      {with(pen(), "groupId", bytesValue(Bytes(16, 0))), "Empty legacy group identity"},
      {with(pen(), "points", FlutterValue::List{FlutterValue::List{1.0, 2.0, 3.0}}), "Invalid legacy coordinate"},
      {with(pen(), "points", pointList({{1e9 + 1, 0}})), "Invalid legacy coordinate"},
      {with(pen(), "applicationDigest", repeated(65)), "Invalid legacy text field"},
      {with(pen(), "applicationDigest", 7), "Invalid legacy text field"},
      {legacyRecord("richText", corners()), "Legacy text payload mismatch"},
      {with(pen(), "textPayload", textPayload("x")), "Legacy text payload mismatch"},
      {with(rich, "textPayload", "x"), "Invalid legacy text payload"},
      {payloadWith(rich, "underline", true), "Unsupported legacy text style"},
      {payloadWith(rich, "fontFamily", FlutterValue()), "Invalid legacy text field"},
      {payloadWith(rich, "text", repeated(65535) + "\xC3\xA9"), "Legacy text byte limit exceeded"},
      {payloadWith(rich, "fontSize", FlutterValue()), "Invalid legacy text style"},
      {payloadWith(rich, "alignment", 1.5), "Invalid legacy text style"},
      {payloadWith(appearance, "underline", 2), "Invalid legacy text decoration"},
      {payloadWith(rich, "color", FlutterValue()), "Invalid legacy text color"},
      {payloadWith(appearance, "direction", "up"), "Unsupported legacy text direction"},
      {payloadWith(rich, "text", repeated(2048, "\n")), "Legacy paragraph limit exceeded"},
      {payloadWith(rich, "text", "a\r\nb"), "Unsupported rich text control or paragraph separator"},
      {with(appearance, "imageBytes", bytesValue(png(2, 2))), "Invalid legacy text appearance kind"},
      {with(rich, "textAppearance", appearance["textAppearance"]), "Unexpected legacy text appearance"},
      {legacyRecord("image", corners()), "Legacy image payload mismatch"},
      {with(pen(), "imageBytes", bytesValue(png(2, 2))), "Legacy image payload mismatch"},
      {with(legacyRecord("image", corners()), "imageBytes", "png"), "Invalid legacy image payload"},
      {with(legacyRecord("image", corners()), "imageBytes", bytesValue({})), "Legacy image byte limit exceeded"},
      {with(legacyRecord("image", corners()), "imageBytes", bytesValue(Bytes(64, 7))), "Unsupported legacy image"},
  };
  for (const Case& c : cases)
    EXPECT_THAT([&] { read(c.record); }, ::testing::ThrowsMessage<Error>(::testing::StrEq(c.message))) << c.message;
}

TEST(LegacyPreparation, FieldsAtTheirLimitsPass) {
  application();
  // A boolean is the number 0 or 1 to every numeric field: records of the earlier version hold alpha true.
  FlutterValue edge = with(with(pen(), "width", 40.0), "alpha", true);
  // The bounds themselves are allowed; 1e9 + 1 is refused in the test above.
  edge = with(edge, "points", pointList({{-1e9, 1e9}}));
  // An empty value is kept as an entry, and 4096 characters are the most a value may have.
  edge = with(edge, "legacyMetadata", metadataOf({{"name", ""}, {"title", repeated(4096)}}));
  std::vector<LegacyInk> read1 = read(with(edge, "page", 1));
  ASSERT_EQ(read1.size(), 1u);
  EXPECT_EQ(read1[0].tool, Tool::pen);
  EXPECT_EQ(read1[0].page, 1);
  EXPECT_EQ(read1[0].style.opacity, 1.0);
  EXPECT_EQ(read1[0].style.width, 40.0);
  EXPECT_EQ(read1[0].legacyMetadata.at("name"), "");
  // A record without "groupId" reads as the zero id, meaning no group. A stated id of sixteen zero
  // bytes is refused instead.
  EXPECT_TRUE(read1[0].groupId.isZero());

  FlutterValue comment = with(legacyRecord("comment", corners()), "textPayload", textPayload("a\nb\n"));
  LegacyInk note = read(comment)[0];
  EXPECT_EQ(note.tool, Tool::textBox);
  EXPECT_TRUE(note.comment);
  // The closing line break opens a third, empty paragraph, which is why the plain text comes back
  // with both breaks.
  ASSERT_EQ(note.richText->paragraphs().size(), 3u);
  EXPECT_EQ(note.richText->plainText(), "a\nb\n");
  // 2047 line breaks separate 2048 paragraphs, the highest number accepted.
  FlutterValue paragraphs =
      with(legacyRecord("richText", corners()), "textPayload", with(textPayload("x"), "text", repeated(2047, "\n")));
  EXPECT_EQ(read(paragraphs)[0].richText->paragraphs().size(), 2048u);
  // A "bold" that is not a boolean counts as false and is not refused, unlike a wrong "underline".
  FlutterValue bold = with(legacyRecord("richText", corners()), "textPayload", with(textPayload("x"), "bold", "yes"));
  EXPECT_FALSE(read(bold)[0].richText->paragraphs()[0].runs[0].style.bold);
}

TEST(LegacyPreparation, RunningBudgetsSpanTheWholeCall) {
  application();
  // 200000 points in all pass; one more fails before that record's colour is looked at.
  FlutterValue::List points;
  // 25 records of 8000 points make exactly 200000.
  for (int i = 0; i < 8000; ++i) points.push_back(FlutterValue::List{1.0, 1.0});
  FlutterValue::List records;
  for (int i = 0; i < 25; ++i)
    records.push_back(
        with(legacyRecord(nullptr, points, 0, i + 1), "color", FlutterValue::List{1.0, 1.0, i == 24 ? 0.5 : 0.0}));
  EXPECT_EQ(readLegacyRecords(records, 1).size(), 25u);
  // This record is wrong twice, with one point too many for the call and a red of 2.0. The budget
  // message shows that points are counted before the colour is read.
  records.push_back(
      with(legacyRecord(nullptr, pointList({{1, 1}}), 0, 99), "color", FlutterValue::List{2.0, 0.0, 0.0}));
  EXPECT_ERROR(readLegacyRecords(records, 1), "Legacy ink budget exceeded");
  // A refused call keeps nothing: the next call starts with empty budgets.
  records.pop_back();
  EXPECT_EQ(readLegacyRecords(records, 1).size(), 25u);

  // Metadata of all records counts against one megabyte.
  FlutterValue heavy = metadataOf({{"name", repeated(4096)},
                                   {"title", repeated(4096)},
                                   {"subject", repeated(4096)},
                                   {"date", repeated(4096)},
                                   {"creationdate", repeated(4096)}});
  FlutterValue::List annotated;
  std::uint64_t charge = 0;
  // Adds records as long as one more surely fits. Each is charged 20992, so the loop stops at 49
  // records and 1028608.
  for (int i = 0; charge + 21000 <= 1048576; ++i) {
    annotated.push_back(with(legacyRecord(nullptr, pointList({{1, 1}}), 0, i + 1), "legacyMetadata", heavy));
    // Every entry costs its value, its key and 96 more. The last five numbers are the lengths of
    // the key names, so a record comes to 5 * 4192 + 32 = 20992. The sum has to follow the
    // reader's own charge, or the test would miss the limit.
    charge += 5 * (4096 + 96) + 4 + 5 + 7 + 4 + 12;
  }
  EXPECT_EQ(readLegacyRecords(annotated, 1).size(), annotated.size());
  // A fiftieth record would bring the charge to 1049600, which is above 1048576.
  annotated.push_back(with(legacyRecord(nullptr, pointList({{1, 1}}), 0, 999), "legacyMetadata", heavy));
  EXPECT_ERROR(readLegacyRecords(annotated, 1), "Legacy metadata budget exceeded");
}

TEST(LegacyPreparation, OnlyUnencryptedReadablePdfsOfBoundedLength) {
  // Empty input has a message of its own, while bytes that are no PDF are reported as unsupported.
  EXPECT_ERROR(readLegacySource({}), "Cannot read legacy PDF geometry");
  Bytes junk(100, 'x');
  EXPECT_ERROR(readLegacySource(junk), "Unsupported legacy PDF");
  Bytes plain = tolvo_pdf::testing::textDocument("Hello");
  EXPECT_EQ(readLegacySource(plain).geometries.size(), 1u);
  // Encrypted without a user password: it opens, and is still refused.
  EXPECT_ERROR(readLegacySource(tolvo_pdf::testing::encrypted(plain, "")), "Unsupported legacy PDF");
  EXPECT_ERROR(readLegacySource(tolvo_pdf::testing::encrypted(plain, "pw")), "Unsupported legacy PDF");

  // 10000 pages are the most a document may have. They are small and without content, since only
  // their number matters.
  std::vector<tolvo_pdf::testing::PageSpec> pages(10000, tolvo_pdf::testing::PageSpec{100, 50, "", "", {}});
  LegacySource many = readLegacySource(tolvo_pdf::testing::simpleDocument(pages));
  EXPECT_EQ(many.pageSizes.size(), 10000u);
  pages.push_back(pages.back());
  EXPECT_ERROR(readLegacySource(tolvo_pdf::testing::simpleDocument(pages)), "Invalid legacy page count");
}

TEST(LegacyPreparation, TurnedPagesRecordTheirDisplayedSize) {
  LegacySource source = readLegacySource(geometryDocument());
  // The fixture is built a second time for the comparison, so it has to yield the same bytes on
  // each call.
  EXPECT_EQ(source.digest, TPHash(geometryDocument()));
  // The inherited quarter turn exchanges the sides; the geometry keeps the unturned box.
  EXPECT_EQ(source.pageSizes[0].width, double(780.5f - 20.25f));
  EXPECT_EQ(source.pageSizes[0].height, double(600.75f - 10.5f));
  EXPECT_EQ(source.geometries[0].maxX - source.geometries[0].minX, double(600.75f - 10.5f));
  // The very large page keeps its true width; sizes are not cut down here.
  EXPECT_EQ(source.pageSizes[3].width, 20000);
}

}  // namespace
}  // namespace tolvo_pdf::macos
