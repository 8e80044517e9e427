/*
 * Runs the recognizer against a scripted engine, so that its checks, conversions and failures can
 * be tested without real text recognition. Languages are checked in form when the recognizer is
 * made; the raster, the languages' availability and the engine's answer are checked in the call. A
 * recognizer serves one call only, so nearly every check makes a new one. Failures are compared as
 * message texts, with "no failure" standing for success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "platform/plugin/ocr/PrintedTextRecognizer.h"
#include "tests/platform/plugin/ocr/OcrFixtures.h"

namespace tolvo_pdf::macos {
namespace {

using testing::blankPng;
using testing::FakeEngine;

// Catches `Error` only; an exception of another type passes through and fails the test.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "no failure";
}

// The script's other fields keep their defaults, so this engine offers "en-US" and "fr-FR" and
// neither fails nor holds.
std::shared_ptr<FakeEngine> engineWith(std::vector<TextObservation> observations) {
  FakeEngine::Script script;
  script.observations = std::move(observations);
  return std::make_shared<FakeEngine>(std::move(script));
}

// Makes a new recognizer each time, since one instance takes a single call. The raster is encoded
// once and shared; errors go on to the caller.
std::vector<PrintedTextLine> recognize(std::shared_ptr<FakeEngine> engine,
                                       std::vector<std::string> languages = {"en-US"}) {
  static const Bytes png = blankPng(40, 30);
  PrintedTextRecognizer recognizer(std::move(languages), std::move(engine));
  return recognizer.recognizePNG(png, 40, 30);
}

TEST(PrintedTextRecognizer, ChecksItsLanguagesWhenMade) {
  auto engine = engineWith({});
  auto make = [&](std::vector<std::string> languages) {
    return failureOf([&] { PrintedTextRecognizer recognizer(std::move(languages), engine); });
  };
  // The accepted range is one to eight languages of 1 to 64 characters each. The list of nine with
  // an empty entry gets the message about the list, so the count is checked before the entries.
  // Eight names that no engine offers still pass, because availability is checked only during
  // recognition.
  std::string longest(64, 'x');
  EXPECT_EQ(make({}), "Invalid OCR languages");
  EXPECT_EQ(make(std::vector<std::string>(9, "en-US")), "Invalid OCR languages");
  EXPECT_EQ(make({"a", "b", "c", "d", "e", "f", "g", "", "i"}), "Invalid OCR languages");
  EXPECT_EQ(make({"en-US", ""}), "Invalid OCR language");
  EXPECT_EQ(make({std::string(65, 'x')}), "Invalid OCR language");
  EXPECT_EQ(make(std::vector<std::string>(8, longest)), "no failure");
}

TEST(PrintedTextRecognizer, RefusesBadRastersInOrderBeforeTheEngineRuns) {
  const Bytes png = blankPng(40, 30);
  Bytes pngSignatureOnly(png.begin(), png.begin() + 32);
  Bytes jpeg = [] {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return Bytes(bytes.begin(), bytes.end());
  }();
  // Starts with a whole valid PNG, so only its size can be the reason for the refusal. `largest`
  // below is one byte shorter and not a PNG, so it passes the size check and fails at the next
  // one.
  Bytes tooLarge(kMaxOcrPngBytes + 1, 0);
  std::copy(png.begin(), png.end(), tooLarge.begin());
  Bytes largest(kMaxOcrPngBytes, 0);
  // A PNG's end chunk takes 12 bytes, so cutting 20 damages the chunk before it too, while the
  // header stays readable.
  Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() - 20));

  auto exif = tolvo_pdf::testing_support::exifOrientation;
  // The body of an "acTL" chunk: a big-endian frame count, then a play count of 0. Two frames are
  // refused, one is accepted.
  auto frames = [](std::uint8_t count) { return Bytes{0, 0, 0, count, 0, 0, 0, 0}; };
  Bytes animated = testing::withChunkAfterHeader(png, "acTL", frames(2));
  Bytes oneFrame = testing::withChunkAfterHeader(png, "acTL", frames(1));
  // EXIF orientations 6 and 8 are quarter turns and 1 is upright. Both byte orders are covered, so
  // a reader that knows only one of them would miss a turn.
  Bytes turned = testing::withChunkAfterHeader(png, "eXIf", exif(false, 6));
  Bytes turnedBigEndian = testing::withChunkAfterHeader(png, "eXIf", exif(true, 8));
  Bytes upright = testing::withChunkAfterHeader(png, "eXIf", exif(true, 1));
  // The header claims 80 x 60 over data for 40 x 30. Its table entry declares 80 x 60 as well, so
  // the size comparison passes and decoding has to find the difference.
  Bytes lying = testing::withHeaderSize(png, 80, 60);
  Bytes noHeader = png;
  // The signature takes 8 bytes and the chunk length 4, so byte 12 is the first letter of the
  // first chunk's type: "IHDR" becomes "XHDR".
  noHeader[12] = 'X';

  struct Case {
    const char* name;
    // A reference, so the byte arrays above must be named variables that live as long as the
    // table.
    const Bytes& bytes;
    int width;
    int height;
    std::vector<std::string> languages;
    const char* failure;
  };
  // Many entries mark the last accepted and first refused value. 8192 x 2048 is 16,777,216 pixels
  // and passes the limits, failing only because the image is 40 x 30; one row more, 16,785,408
  // pixels, is already over.
  const Case cases[] = {
      {"32 bytes", pngSignatureOnly, 40, 30, {"en-US"}, "Invalid OCR raster limits"},
      {"16 MiB + 1", tooLarge, 40, 30, {"en-US"}, "Invalid OCR raster limits"},
      {"16 MiB", largest, 40, 30, {"en-US"}, "OCR requires PNG"},
      {"width 0", png, 0, 30, {"en-US"}, "Invalid OCR raster limits"},
      {"negative height", png, 40, -1, {"en-US"}, "Invalid OCR raster limits"},
      {"8193 x 1", png, 8193, 1, {"en-US"}, "Invalid OCR raster limits"},
      {"8192 x 2049", png, 8192, 2049, {"en-US"}, "Invalid OCR raster limits"},
      {"8192 x 2048", png, 8192, 2048, {"en-US"}, "OCR raster dimensions/orientation mismatch"},
      {"JPEG", jpeg, 40, 30, {"en-US"}, "OCR requires PNG"},
      {"declared size differs", png, 30, 40, {"en-US"}, "OCR raster dimensions/orientation mismatch"},
      {"truncated", truncated, 40, 30, {"en-US"}, "OCR raster decode failed"},
      {"no header chunk", noHeader, 40, 30, {"en-US"}, "Invalid OCR image"},
      {"animated", animated, 40, 30, {"en-US"}, "Invalid OCR image"},
      {"animation of one frame", oneFrame, 40, 30, {"en-US"}, "no failure"},
      {"turned", turned, 40, 30, {"en-US"}, "OCR raster dimensions/orientation mismatch"},
      {"turned, big-endian EXIF", turnedBigEndian, 40, 30, {"en-US"}, "OCR raster dimensions/orientation mismatch"},
      {"upright", upright, 40, 30, {"en-US"}, "no failure"},
      {"header larger than the data", lying, 80, 60, {"en-US"}, "OCR raster decode failed"},
      // The image is checked before the languages.
      {"truncated, unknown language", truncated, 40, 30, {"xx-XX"}, "OCR raster decode failed"},
      {"unknown language", png, 40, 30, {"en-US", "xx-XX"}, "Local OCR language unavailable"},
      {"case differs", png, 40, 30, {"en-us"}, "Local OCR language unavailable"},
  };
  for (const Case& c : cases) {
    // A new engine for each case starts its count at 0, so the count below belongs to this case
    // alone: 1 for a success and 0 for any refusal.
    auto engine = engineWith({});
    PrintedTextRecognizer recognizer(c.languages, engine);
    EXPECT_EQ(failureOf([&] { recognizer.recognizePNG(c.bytes, c.width, c.height); }), c.failure) << c.name;
    EXPECT_EQ(engine->performed(), std::string_view(c.failure) == "no failure" ? 1 : 0) << c.name;
  }
}

TEST(PrintedTextRecognizer, RunsOnceAndStopsWhenCancelled) {
  const Bytes png = blankPng(40, 30);
  auto engine = engineWith({});
  {
    PrintedTextRecognizer recognizer({"en-US"}, engine);
    // Even a call refused for its arguments uses the instance up.
    EXPECT_EQ(failureOf([&] { recognizer.recognizePNG(png, 0, 0); }), "Invalid OCR raster limits");
    EXPECT_EQ(failureOf([&] { recognizer.recognizePNG(png, 40, 30); }), "OCR instance already used");
  }
  {
    PrintedTextRecognizer recognizer({"en-US"}, engine);
    // A cancel before the call is remembered and ends it. The second call then reports the used
    // instance, so that check comes before the one for cancelling.
    recognizer.cancel();
    EXPECT_EQ(failureOf([&] { recognizer.recognizePNG(png, 40, 30); }), "Local OCR cancelled");
    EXPECT_EQ(failureOf([&] { recognizer.recognizePNG(png, 40, 30); }), "OCR instance already used");
  }
  {
    // A cancel while the engine works reaches it; the recognition ends as cancelled.
    FakeEngine::Script script;
    script.hold = true;
    script.observations = {{u"found", {0.1, 0.1, 0.2, 0.2}, 0.5F}};
    auto holding = std::make_shared<FakeEngine>(script);
    PrintedTextRecognizer recognizer({"en-US"}, holding);
    // Runs on another thread because the held engine blocks its caller until it is released or
    // cancelled.
    auto outcome =
        std::async(std::launch::async, [&] { return failureOf([&] { recognizer.recognizePNG(png, 40, 30); }); });
    // Without this wait the cancel could arrive before the engine starts, and the case would only
    // repeat the previous one.
    holding->awaitHeld();
    recognizer.cancel();
    // The fake answers a cancel with no result, just as it does a failure; the recognizer must
    // still tell the two apart and not report a failed recognition.
    EXPECT_EQ(outcome.get(), "Local OCR cancelled");
  }
  {
    PrintedTextRecognizer recognizer({"en-US"}, engine);
    EXPECT_TRUE(recognizer.recognizePNG(png, 40, 30).empty());
    recognizer.cancel();  // after the call: changes nothing
  }
}

TEST(PrintedTextRecognizer, AsksTheEngineForTheLanguagesAsGivenAndReportsItsFailures) {
  auto engine = engineWith({});
  // Order and the repeated entry must both reach the engine unchanged.
  recognize(engine, {"fr-FR", "en-US", "fr-FR"});
  ASSERT_EQ(engine->requested().size(), 1u);
  EXPECT_EQ(engine->requested()[0], (std::vector<std::string>{"fr-FR", "en-US", "fr-FR"}));

  FakeEngine::Script failing;
  failing.performFails = true;
  EXPECT_EQ(failureOf([&] { recognize(std::make_shared<FakeEngine>(failing)); }), "Local OCR recognition failed");
  FakeEngine::Script unlisted;
  unlisted.listFails = true;
  EXPECT_EQ(failureOf([&] { recognize(std::make_shared<FakeEngine>(unlisted)); }), "Local OCR languages unavailable");
  FakeEngine::Script none;
  none.languages = {};
  EXPECT_EQ(failureOf([&] { recognize(std::make_shared<FakeEngine>(none)); }), "Local OCR language unavailable");
}

void expectBounds(const std::array<double, 4>& actual, const std::array<double, 4>& expected) {
  // Compares within a few units in the last place, since the bounds come from sums and
  // differences: 0.3 - 0.1 is not exactly 0.2 in floating point.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "bound " << i;
}

TEST(PrintedTextRecognizer, ConvertsLinesAndSkipsEmptyOnes) {
  // A box of x, y, width and height becomes minimum x, minimum y, maximum x and maximum y, clipped
  // to the raster. The first spans -0.1 to 0.2 across and is cut to 0 to 0.2. The last has
  // negative sizes, so 0.4 and -0.2 give 0.2 to 0.4.
  auto lines = recognize(engineWith({
      {u"left edge", {-0.1, 0.2, 0.3, 0.1}, 0.0F},
      {u"", {5, 5, -1, 0}, std::numeric_limits<float>::quiet_NaN()},  // skipped before any check
      {u"\U0001F600 sure", {0.1, 0.7, 0.3, 0.1}, 1.0F},
      {u"upside", {0.4, 0.3, -0.2, -0.1}, 0.25F},
  }));
  // Four observations give three lines, so the last one is found at index 2. Confidences 0 and 1
  // are both accepted as the ends of the range.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, u"left edge");
  expectBounds(lines[0].bounds, {0, 0.2, 0.2, 0.3});
  EXPECT_EQ(lines[0].confidence, 0);
  EXPECT_EQ(lines[1].text, u"\U0001F600 sure");
  EXPECT_EQ(lines[1].confidence, 1);
  expectBounds(lines[2].bounds, {0.2, 0.2, 0.4, 0.3});
  EXPECT_EQ(lines[2].confidence, 0.25);
}

TEST(PrintedTextRecognizer, FailsWholeOnAnyBadLine) {
  auto line = [](std::u16string text, NormalizedBox box = {0.1, 0.1, 0.5, 0.1}, float confidence = 0.5F) {
    return TextObservation{std::move(text), box, confidence};
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::u16string longest(kMaxOcrLineUnits, u'a');
  // Ten lines of 20,000 units reach the total of 200,000 exactly; one more line of a single unit
  // goes over it, though no line is too long by itself.
  std::vector<TextObservation> allowedTotal(10, line(longest));
  std::vector<TextObservation> overTotal = allowedTotal;
  overTotal.push_back(line(u"a"));
  // 19,999 units and a pair make 20,001 units, although the text has only 20,000 characters.
  std::vector<TextObservation> supplementaryOver = {line(std::u16string(kMaxOcrLineUnits - 1, u'a') + u"\U0001F600")};

  struct Case {
    const char* name;
    std::vector<TextObservation> observations;
    const char* failure;
  };
  // Empty observations count towards the limit of 2048 even though they give no line. A box that
  // begins at 1.0 has no width left after clipping, so it fails like one wholly outside. One bad
  // line discards the good ones before it.
  const Case cases[] = {
      {"2048 empty observations", std::vector<TextObservation>(kMaxOcrObservations, line(u"")), "no failure"},
      {"2049 empty observations", std::vector<TextObservation>(kMaxOcrObservations + 1, line(u"")),
       "OCR line limit exceeded"},
      {"a line of 20,000 units", {line(longest)}, "no failure"},
      {"a line of 20,001 units", {line(longest + u"a")}, "OCR text limit exceeded"},
      {"a surrogate pair counts two", supplementaryOver, "OCR text limit exceeded"},
      {"200,000 units in all", allowedTotal, "no failure"},
      {"200,001 units in all", overTotal, "OCR text limit exceeded"},
      {"outside the raster", {line(u"a", {1.2, 0.1, 0.3, 0.1})}, "Invalid OCR geometry/confidence"},
      {"touching the edge only", {line(u"a", {1.0, 0.1, 0.3, 0.1})}, "Invalid OCR geometry/confidence"},
      {"zero height", {line(u"a", {0.1, 0.1, 0.3, 0})}, "Invalid OCR geometry/confidence"},
      {"infinite width", {line(u"a", {0.1, 0.1, inf, 0.1})}, "Invalid OCR geometry/confidence"},
      {"confidence not a number", {line(u"a", {0.1, 0.1, 0.3, 0.1}, nan)}, "Invalid OCR geometry/confidence"},
      {"confidence below 0", {line(u"a", {0.1, 0.1, 0.3, 0.1}, -0.01F)}, "Invalid OCR geometry/confidence"},
      {"confidence above 1", {line(u"a", {0.1, 0.1, 0.3, 0.1}, 1.01F)}, "Invalid OCR geometry/confidence"},
      {"a good line, then a bad one",
       {line(u"fine"), line(u"a", {0.1, 0.1, 0.3, 0})},
       "Invalid OCR geometry/confidence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { recognize(engineWith(c.observations)); }), c.failure) << c.name;
  }
}

TEST(PrintedTextRecognizer, ProviderVersionIsRevisionAndSystemVersion) {
  FakeEngine engine({});
  std::string version = PrintedTextRecognizer::providerVersion(engine);
  // The fake engine's revision is 7. What follows the dash must be digits with two dots, a version
  // in three parts.
  ASSERT_TRUE(version.starts_with("7-")) << version;
  int dots = 0;
  for (char c : version.substr(2)) {
    if (c == '.') {
      ++dots;
    } else {
      EXPECT_TRUE(c >= '0' && c <= '9') << version;
    }
  }
  EXPECT_EQ(dots, 2) << version;
}

}  // namespace
}  // namespace tolvo_pdf::macos
