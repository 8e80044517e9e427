// The legacy import as the editor's "prepareLegacyInk" hands it over: the input is a standard-codec message that
// should hold the list of record dictionaries, imported on a fixed two-page PDF. Refusals are expected; anything
// else that escapes, or an archive that does not open on the same PDF, is a finding.

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

#include "core/base/Error.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/legacy/TPPrepareLegacyInk.h"
#include "platform/system/channel/StandardCodec.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::fuzz {
namespace {

using namespace tolvo_pdf::macos;
namespace codec = tolvo_pdf::macos::standard_codec;

// The PDF and the digest and page sizes read from those same bytes; the import takes the first,
// the check of its result the second.
struct Source {
  Bytes pdf;
  LegacySource pages;
};

const Source& source() {
  // Built once, on the first call, and shared by all inputs, so a finding depends on the input
  // alone.
  static const Source made = [] {
    Source s;
    // The second page has a fractional width and a quarter turn, so geometry is not limited to
    // whole, upright sizes.
    s.pdf = testing::simpleDocument(
        {testing::PageSpec{300, 300, "", "", {}}, testing::PageSpec{200.5, 400, "", "/Rotate 90", {}}});
    s.pages = readLegacySource(s.pdf);
    return s;
  }();
  return made;
}

// Runs three stages with different meanings for an Error. In decoding and importing it is a
// refusal and ends the input quietly; once an archive exists, an Error on opening it is a finding.
// Other exception types are not caught in any stage, so they reach the fuzzer.
void importRecords(ByteSpan message) {
  FlutterValue records;
  try {
    records = codec::decode(message);
  } catch (const Error&) {
    return;
  }
  Bytes archive;
  try {
    archive = TPPrepareLegacyInk(source().pdf, records);
  } catch (const Error&) {
    return;
  }
  try {
    // The decoded snapshot is dropped, since only whether it opens matters here. Digest and page
    // sizes must come from the PDF that was imported on, or good archives would be refused.
    drawing::decodeAnnotationSnapshot(archive, source().pages.digest, source().pages.pageSizes,
                                      drawing::SourceGeometryPrecision::singlePrecision);
  } catch (const Error& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    finding("an imported archive does not open on its own PDF");
  }
}

// Each pair becomes a nested list of two doubles, so {100, 250} is sent as [100.0, 250.0].
FlutterValue pointsOf(std::initializer_list<std::pair<double, double>> points) {
  FlutterValue::List list;
  for (auto [x, y] : points) list.push_back(FlutterValue::List{x, y});
  return list;
}

// Builds one record on page index 0. A null kind leaves the key out altogether instead of sending
// a null value. The id is one byte repeated sixteen times, so seeds need different low bytes to
// stay distinct. Extras are appended after the common keys and do not replace them.
FlutterValue record(const char* kind, FlutterValue points, int id, FlutterValue::Map extra = {}) {
  FlutterValue::Map map{{"page", 0},
                        {"width", 2.0},
                        {"alpha", 1.0},
                        {"points", std::move(points)},
                        {"color", FlutterValue::List{0.2, 0.4, 0.6}},
                        {"id", FlutterValue::bytes(Bytes(16, static_cast<std::uint8_t>(id)))}};
  if (kind != nullptr) map.push_back({"kind", kind});
  for (auto& entry : extra) map.push_back(std::move(entry));
  return map;
}

// A tiny image whose alpha of 200 makes it partly transparent, so the seed carries an alpha
// channel as well as colour.
Bytes png() {
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(QColor(30, 60, 90, 200));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

void writeSeeds(auto seed) {
  FlutterValue payload = FlutterValue::Map{{"text", "Note\nline"},
                                           {"fontFamily", "Helvetica"},
                                           {"fontSize", 12.0},
                                           {"alignment", 0},
                                           {"color", FlutterValue::List{0.0, 0.0, 0.0}}};
  // Four corners in order around the rectangle, 150 wide and 100 high. The highlight record below
  // lists its corners in another order, row by row: both at y 200, then both at y 190.
  FlutterValue box = pointsOf({{100, 250}, {250, 250}, {250, 150}, {100, 150}});
  FlutterValue appearance = FlutterValue::Map{{"padding", FlutterValue::List{2.0, 2.0, 2.0, 2.0}},
                                              {"borderWidth", 1},
                                              {"border", FlutterValue::List{0.0, 0.0, 1.0}}};
  // One record for each kind, with ids 1 to 11, so that mutations start from messages that already
  // carry the keys particular to a kind.
  FlutterValue::List records{
      record(nullptr, pointsOf({{100, 100}, {120, 140}, {160, 130}}), 1,
             {{"applicationDigest", std::string(64, 'd')}, {"legacyMetadata", FlutterValue::Map{{"title", "T"}}}}),
      record("line", pointsOf({{100, 100}, {200, 200}}), 2),
      record("highlight", pointsOf({{100, 200}, {200, 200}, {100, 190}, {200, 190}}), 3),
      record("rectangle", pointsOf({{100, 100}, {200, 250}}), 4, {{"fillColor", FlutterValue::List{1.0, 0.5, 0.0}}}),
      record("ellipse", pointsOf({{120, 120}, {220, 180}}), 5),
      record("richText", box, 6, {{"textPayload", payload}}),
      record("comment", box, 7, {{"textPayload", payload}}),
      record("image", box, 8, {{"imageBytes", FlutterValue::bytes(png())}}),
      record("textAppearance", box, 9, {{"textPayload", payload}, {"textAppearance", appearance}}),
      record("polygon", pointsOf({{100, 100}, {200, 100}, {150, 220}}), 10),
      record("arrow", pointsOf({{100, 100}, {240, 200}}), 11, {{"groupId", FlutterValue::bytes(Bytes(16, 0x21))}}),
  };
  seed("every-kind", codec::encode(records));
  // The first record alone, the one without a kind key, gives a much smaller message to mutate.
  seed("pen", codec::encode(FlutterValue::List{records[0]}));
}

}  // namespace
}  // namespace tolvo_pdf::fuzz

// The platform variable has to be set before the application object is constructed, because Qt
// picks its platform plugin at that point.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Text appearances are laid out by Qt, which needs an application object; no display is used.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Static, so that it outlives this function and serves every later input. Qt keeps references to
  // argc and argv, which therefore have to stay valid as long as it does.
  static QGuiApplication application(*argc, *argv);
  tolvo_pdf::fuzz::writeSeedsIfAsked([](auto seed) { tolvo_pdf::fuzz::writeSeeds(seed); });
  // Builds the shared PDF now, so that its cost does not fall on the first input.
  tolvo_pdf::fuzz::source();
  return 0;
}

// The whole input is the message, with no leading selector byte, and an empty one is passed on as
// well. Returning 0 even after a refusal lets the fuzzer keep refused inputs that reach new code.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tolvo_pdf::fuzz::importRecords(tolvo_pdf::ByteSpan(data, size));
  return 0;
}
