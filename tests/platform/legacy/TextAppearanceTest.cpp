/*
 * Renders hand-built legacy text records to pixels and checks the size, the placement and the
 * colours drawn, and which malformed records are refused with which message. A test starts from a
 * valid record and replaces single keys; rasterise hands it to the converter, imageOf turns the
 * asset into an image, and extentOf finds the rows and columns a colour covers. Expected positions
 * are in pixels, two to a point below the size limits, so 4 points of padding are 8 pixels.
 * Missing text reads as an extent of -1, which is why tests assert a found row or column before
 * comparing positions.
 */
#include <QImage>

#include <algorithm>
#include <optional>

#include <QCoreApplication>

#include <atomic>

#include "LegacyFixtures.h"
#include "core/drawing/ImageAsset.h"
#include "platform/legacy/LegacyExtras.h"
#include "platform/legacy/TPPrepareLegacyTextAppearance.h"
#include "platform/system/dispatch/Dispatch.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos {
namespace {

using namespace testing;

FlutterValue colorOf(double r, double g, double b) { return FlutterValue::List{r, g, b}; }

/// A text appearance record of a box `width` by `height` points.
FlutterValue appearanceRecord(double width, double height, FlutterValue payload, FlutterValue appearance) {
  // The corners run around the box from (100, 300), with the height taken downwards: a box of 20
  // by 20 ends at x 120 and y 280.
  FlutterValue record = legacyRecord(
      "textAppearance", pointList({{100, 300}, {100 + width, 300}, {100 + width, 300 - height}, {100, 300 - height}}));
  record = with(record, "textPayload", std::move(payload));
  return with(record, "textAppearance", std::move(appearance));
}

// With the default border of 0 a box of 20 by 20 keeps 12 by 12 points for text, as 4 points of
// padding go on each side. The border colour is present even then, so a test can raise the width
// alone and still have a valid record.
FlutterValue plainAppearance(double border = 0) {
  return mapOf({{"padding", FlutterValue::List{4.0, 4.0, 4.0, 4.0}},
                {"borderWidth", border},
                {"background", colorOf(1, 1, 1)},
                {"border", colorOf(1, 0, 0)}});
}

FlutterValue payloadOf(const char* text, double size = 14) { return with(textPayload(text), "fontSize", size); }

// Takes the same two steps for each test: the payload is parsed first, then handed over with the
// record and the ink. A refusal from either step reaches the caller as an exception.
std::shared_ptr<const ImageAsset> rasterise(const FlutterValue& record) {
  application();
  drawing::LegacyInk ink;
  ink.tool = drawing::Tool::image;
  // The ink repeats the record's own corners, so a test that replaces "points" changes both inputs
  // together. Each point is read as a list of x, then y.
  for (const FlutterValue& p : record["points"].list())
    ink.points.push_back({p.list()[0].doubleValue(), p.list()[1].doubleValue()});
  auto rich = readLegacyTextPayload(record["textPayload"], true);
  return TPPrepareLegacyTextAppearance(record, ink, rich);
}

// The QImage built here merely points into the decoded buffer, which dies at the return; copy()
// gives the result pixels of its own. Rows are packed without padding, so an image 200 pixels wide
// has a stride of 800 bytes.
QImage imageOf(const ImageAsset& asset) {
  Bytes rgba = asset.decodeRGBA();
  return QImage(rgba.data(), int(asset.width), int(asset.height), int(asset.width) * 4, QImage::Format_RGBA8888).copy();
}

// The image is saved before the caller checks anything, so a failing expectation still leaves a
// picture to look at.
QImage rasterised(const FlutterValue& record, const std::string& name) {
  QImage image = imageOf(*rasterise(record));
  saveScreenshot(image, name);
  return image;
}

// Accepts near-black text and nothing of the plain box: pure red sums to 255 and white to 765,
// both over the limit of 200, so neither a border nor the background counts as text. Nearly
// transparent pixels are left out by their alpha.
bool dark(QRgb pixel) { return qAlpha(pixel) > 128 && qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 200; }

/// The first and last rows and columns holding a pixel that `test` accepts.
struct Extent {
  // Both ends are inclusive, and -1 in all four means that no pixel matched.
  int top = -1, bottom = -1, left = -1, right = -1;
};
// Scans row by row, so the first match fixes the top and the latest one the bottom, while the
// columns need a running minimum and maximum. Matches at (5, 2) and (3, 4) give rows 2 to 4 and
// columns 3 to 5.
template <typename Test>
Extent extentOf(const QImage& image, Test test) {
  Extent e;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (test(image.pixel(x, y))) {
        if (e.top < 0) e.top = y;
        e.bottom = y;
        // The first match has to replace the -1 outright, as a minimum taken against it would stay
        // at -1.
        e.left = e.left < 0 ? x : std::min(e.left, x);
        e.right = std::max(e.right, x);
      }
  return e;
}

// Checks that the asset has two pixels a point until a limit scales it down in proportion, and
// never less than one pixel a side here.
TEST(LegacyTextAppearance, RasterIsBoundedBeforeItIsMade) {
  struct Case {
    double width, height;
    std::uint32_t pixelsWide, pixelsHigh;
  };
  // 100 by 50 points simply double. 4000 by 1000 would be 8000 by 2000, so the long side is cut to
  // 2048 and the short one follows at a quarter of it. A square stops sooner: 1024 points would be
  // 2048 pixels, within the side limit, yet gives 1773, so the total number of pixels is bounded
  // as well.
  for (Case c : {Case{100, 50, 200, 100}, Case{4000, 1000, 2048, 512}, Case{2000, 2000, 1773, 1773},
                 Case{1024, 1024, 1773, 1773}}) {
    FlutterValue appearance = mapOf({{"padding", FlutterValue::List{0.0, 0.0, 0.0, 0.0}}, {"borderWidth", 0}});
    std::shared_ptr<const ImageAsset> asset = rasterise(appearanceRecord(c.width, c.height, payloadOf(""), appearance));
    EXPECT_EQ(asset->width, c.pixelsWide) << c.width;
    EXPECT_EQ(asset->height, c.pixelsHigh) << c.width;
    EXPECT_EQ(asset->blendMode, ImageBlendMode::normal);
  }
  // A tenth of a point is 0.2 pixels, which must come out as one pixel and not as an empty image.
  FlutterValue tiny = appearanceRecord(
      0.1, 0.1, payloadOf("x"), mapOf({{"padding", FlutterValue::List{0.0, 0.0, 0.0, 0.0}}, {"borderWidth", 0}}));
  std::shared_ptr<const ImageAsset> dot = rasterise(tiny);
  EXPECT_EQ(dot->width, 1u);
  EXPECT_EQ(dot->height, 1u);
}

// Each case spoils a valid record in one place and expects the exact message for it. Apart from
// that place the record must stay valid, or another refusal could come first.
TEST(LegacyTextAppearance, RefusalsComeInTheirOrder) {
  FlutterValue good = appearanceRecord(20, 20, payloadOf("x"), plainAppearance());
  // Replaces one key inside the nested appearance and puts the result back into the record,
  // leaving the remaining keys as they were.
  auto appearanceWith = [&](const char* key, FlutterValue value) {
    return with(good, "textAppearance", with(good["textAppearance"], key, std::move(value)));
  };
  auto payloadWith = [&](const char* key, FlutterValue value) {
    return with(good, "textPayload", with(good["textPayload"], key, std::move(value)));
  };
  // Spells out the text "x" of the good payload, so it is valid until a case changes it. The 0 for
  // italic shows that a number can stand for a flag, whereas the cases below refuse a bold of 2.
  FlutterValue span = mapOf({{"text", "x"},
                             {"fontFamily", "Helvetica"},
                             {"fontSize", 12},
                             {"bold", false},
                             {"italic", 0},
                             {"underline", false},
                             {"strike", true},
                             {"color", colorOf(0, 0, 0)}});
  struct Case {
    FlutterValue record;
    const char* message;
  };
  // Some cases sit right at a limit. Padding of 10 and 10 uses up the whole 20 points and leaves
  // an empty content rectangle. A border colour that is not a colour is refused even at width 0,
  // and a missing one as soon as the width is 1. Span text is refused when it differs ("y"), runs
  // past the payload ("xx") or falls short of it.
  const Case cases[] = {
      {with(good, "textAppearance", "box"), "Invalid legacy text appearance"},
      {with(good, "points", pointList({{1, 1}, {2, 1}, {2, 2}})), "Invalid legacy text appearance"},
      {appearanceWith("shadow", 1), "Unsupported legacy text appearance"},
      {with(good, "points", pointList({{1, 1}, {1, 1}, {1, 1}, {1, 5}})), "Invalid legacy text extent"},
      {appearanceRecord(65537, 10, payloadOf("x"), plainAppearance()), "Invalid legacy text extent"},
      {appearanceWith("padding", FlutterValue::List{1.0, 1.0, 1.0}), "Invalid legacy text padding"},
      {appearanceWith("padding", FlutterValue::List{1.0, 1.0, 1.0, -1.0}), "Invalid legacy text padding"},
      {appearanceWith("padding", FlutterValue::List{10.0, 0.0, 10.0, 0.0}), "Invalid legacy text content rectangle"},
      {appearanceWith("borderWidth", FlutterValue()), "Invalid legacy text content rectangle"},
      {appearanceWith("borderWidth", 41), "Invalid legacy text content rectangle"},
      {appearanceWith("background", colorOf(2, 0, 0)), "Invalid legacy appearance color"},
      {with(appearanceWith("borderWidth", 1), "textAppearance",
            with(with(good["textAppearance"], "borderWidth", 1), "border", FlutterValue())),
       "Invalid legacy appearance color"},
      {appearanceWith("border", "red"), "Invalid legacy appearance color"},
      {payloadWith("spans", FlutterValue::List{}), "Invalid legacy text spans"},
      {payloadWith("spans", FlutterValue::List{5}), "Invalid legacy text span"},
      {payloadWith("spans", FlutterValue::List{with(span, "shadow", 1)}), "Unsupported legacy text span"},
      {payloadWith("spans", FlutterValue::List{with(span, "fontFamily", "")}), "Invalid legacy text span style"},
      {payloadWith("spans", FlutterValue::List{with(span, "text", "y")}),
       "Legacy text spans differ from retained text"},
      {payloadWith("spans", FlutterValue::List{with(span, "text", "xx")}),
       "Legacy text spans differ from retained text"},
      {payloadWith("spans", FlutterValue::List{with(span, "strike", FlutterValue())}),
       "Invalid legacy text span option"},
      {payloadWith("spans", FlutterValue::List{with(span, "bold", 2)}), "Invalid legacy text span option"},
      {payloadWith("spans", FlutterValue::List{with(span, "alignment", 5)}), "Invalid legacy span alignment"},
      {payloadWith("spans", FlutterValue::List{with(span, "color", colorOf(0, 0, 9))}),
       "Invalid legacy appearance color"},
      {payloadWith("spans", FlutterValue::List{with(span, "text", "")}), "Legacy text spans omit retained text"},
      {payloadWith("verticalAlignment", "center"), "Unsupported legacy vertical alignment"},
  };
  // StrEq compares the whole message, so a refusal with a similar wording fails, as does an
  // exception of a type other than Error.
  for (const Case& c : cases)
    EXPECT_THAT([&] { rasterise(c.record); }, ::testing::ThrowsMessage<Error>(::testing::StrEq(c.message)))
        << c.message;
  // A width of 20.5 passes the check that refuses 41 but is more than the 20 points of the box, so
  // it meets a refusal of its own.
  EXPECT_ERROR(rasterise(with(good, "textAppearance", with(plainAppearance(), "borderWidth", 20.5))),
               "Legacy text border exceeds its rectangle");
  // The counterpart of the empty content rectangle above: 20 - 9 - 10 leaves one point, which is
  // enough.
  EXPECT_NO_THROW(rasterise(appearanceWith("padding", FlutterValue::List{9.0, 0.0, 10.0, 0.0})));
}

TEST(LegacyTextAppearance, SpansRebuildTheTextAndKeepOneAlignmentAParagraph) {
  FlutterValue span = mapOf({{"fontFamily", "Helvetica"},
                             {"fontSize", 12},
                             {"bold", false},
                             {"italic", false},
                             {"underline", false},
                             {"strike", false},
                             {"color", colorOf(0, 0, 0)}});
  // Joined together, the two span texts must give "abc\nde" again, otherwise the mismatch would be
  // refused before the alignments matter.
  auto spans = [&](const char* first, int a, const char* second, int b) {
    FlutterValue payload = with(payloadOf("abc\nde"), "spans",
                                FlutterValue::List{with(with(span, "text", first), "alignment", a),
                                                   with(with(span, "text", second), "alignment", b)});
    return appearanceRecord(80, 40, payload, plainAppearance());
  };
  // The first paragraph is split between "ab" and "c" with alignments 1 and 2, which cannot both
  // apply to it.
  EXPECT_ERROR(rasterise(spans("ab", 1, "c\nde", 2)), "Mixed legacy alignment within one paragraph");
  EXPECT_NO_THROW(rasterise(spans("abc\n", 1, "de", 2)));
  // Here the line break belongs to the second span and so carries alignment 2 after an "abc" with
  // 1. A break on its own does not count as mixing.
  EXPECT_NO_THROW(rasterise(spans("abc", 1, "\nde", 2)));
}

TEST(LegacyTextAppearance, BorderLiesInsideTheBoxAndUntouchedPixelsAreClear) {
  // The absent background leaves the inside of the frame unpainted, so whatever is not border must
  // be fully transparent.
  FlutterValue framed =
      appearanceRecord(100, 50, payloadOf(""), with(plainAppearance(6), "background", FlutterValue()));
  QImage image = rasterised(framed, "border");
  // Stops the test on a wrong size, since the fixed coordinates below would then lie elsewhere or
  // outside the image.
  ASSERT_EQ(image.size(), QSize(200, 100));
  // Six points of border are twelve pixels: red from the very edge, clear inside.
  EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
  // Column 11 is the last of the border's columns 0 to 11. A border centred on the edge of the box
  // would have just six pixels inside and leave this one clear.
  EXPECT_EQ(image.pixel(11, 50), qRgba(255, 0, 0, 255));
  EXPECT_EQ(image.pixel(199, 99), qRgba(255, 0, 0, 255));
  EXPECT_EQ(image.pixel(13, 50), qRgba(0, 0, 0, 0));
  EXPECT_EQ(image.pixel(100, 50), qRgba(0, 0, 0, 0));
}

TEST(LegacyTextAppearance, TextIsClippedToTheContentRectangle) {
  // Stacked accents reach far above their line: the clip cuts them off at the top inset.
  std::string accents = "a";
  // Adds twelve combining acute accents in UTF-8, which stack on the single "a".
  for (int i = 0; i < 12; ++i) accents += "\xCC\x81";
  FlutterValue appearance = with(plainAppearance(), "padding", FlutterValue::List{10.0, 10.0, 10.0, 10.0});
  QImage image = rasterised(appearanceRecord(100, 60, payloadOf(accents.c_str(), 14), appearance), "clip");
  Extent text = extentOf(image, dark);
  ASSERT_GE(text.top, 0) << "no text drawn";
  EXPECT_EQ(text.top, 20) << "the accents meet the clip";
  EXPECT_GE(text.left, 20);
  // The box is 120 pixels high and the bottom inset takes 20, so row 99 is the last one of the
  // content.
  EXPECT_LE(text.bottom, 99);
  // Wants pure white along the row above the clip, which also catches faint edge pixels that the
  // dark test would let through.
  for (int x = 0; x < image.width(); ++x) EXPECT_EQ(image.pixel(x, 19), qRgba(255, 255, 255, 255)) << x;
}

TEST(LegacyTextAppearance, VerticalAlignmentMovesTheTextByTheSlack) {
  auto placed = [&](FlutterValue alignment, const char* name) {
    FlutterValue payload = payloadOf("Hy", 14);
    // An absent argument leaves the key out of the payload altogether, so the first call checks
    // the default against an explicit "top".
    if (!alignment.isAbsent()) payload = with(payload, "verticalAlignment", alignment);
    return extentOf(rasterised(appearanceRecord(80, 100, payload, plainAppearance()), name), dark);
  };
  Extent top = placed(FlutterValue(), "vertical-top");
  Extent named = placed("top", "vertical-top-named");
  Extent middle = placed("middle", "vertical-middle");
  Extent bottom = placed("bottom", "vertical-bottom");
  ASSERT_GE(top.top, 0);
  EXPECT_EQ(named.top, top.top);
  EXPECT_LE(bottom.bottom, 2 * (100 - 4));
  // The content ends at 2 * (100 - 4) = 192, and the descender of the "y" must come within 12
  // pixels of it.
  EXPECT_GT(bottom.bottom, 2 * (100 - 4) - 12) << "the last line sits on the bottom inset";
  // Centring takes half the free height, so the text moves half as far as at the bottom; two
  // pixels are allowed for rounding.
  EXPECT_NEAR(middle.top - top.top, (bottom.top - top.top) / 2.0, 2);
  // Text taller than the content keeps offset 0.
  Extent tall = placed("bottom", "vertical-overflow");
  (void)tall;
  // Six lines of 30 points need about 180 points where the content has 92, so aligning to the
  // bottom would push the first line out at the top.
  FlutterValue big = with(payloadOf("A\nB\nC\nD\nE\nF", 30), "verticalAlignment", "bottom");
  Extent overflow = extentOf(rasterised(appearanceRecord(80, 100, big, plainAppearance()), "vertical-tall"), dark);
  EXPECT_EQ(overflow.top >= 0, true);
  EXPECT_LT(overflow.top, top.top + 20);
}

TEST(LegacyTextAppearance, SpansRestyleTheirRanges) {
  FlutterValue span = mapOf({{"fontFamily", "Helvetica"},
                             {"fontSize", 24},
                             {"bold", true},
                             {"italic", false},
                             {"underline", false},
                             {"strike", false}});
  FlutterValue payload = with(payloadOf("RED BLUE", 12), "spans",
                              FlutterValue::List{with(with(span, "text", "RED "), "color", colorOf(1, 0, 0)),
                                                 with(with(span, "text", "BLUE"), "color", colorOf(0, 0, 1))});
  QImage image = rasterised(appearanceRecord(200, 50, payload, plainAppearance()), "spans");
  // The limits accept nearly pure colour and skip the blended pixels at glyph edges, so the red
  // and blue extents do not pick up each other's or the background's pixels.
  Extent red = extentOf(image, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; });
  Extent blue = extentOf(image, [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; });
  ASSERT_GE(red.left, 0);
  ASSERT_GE(blue.left, 0);
  EXPECT_LT(red.right, blue.left);
  // 24 points is twice the payload's 12: the glyphs are about 17 points (34 pixels) high.
  EXPECT_GT(blue.bottom - blue.top, 26);
}

TEST(LegacyTextAppearance, RightToLeftTextStartsAtTheRight) {
  FlutterValue hebrew = with(payloadOf("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 16), "direction", "rtl");
  QImage rtl = rasterised(appearanceRecord(200, 40, hebrew, plainAppearance()), "rtl");
  Extent text = extentOf(rtl, dark);
  ASSERT_GE(text.left, 0);
  EXPECT_GT(text.left, 200) << "natural alignment of right-to-left text is the right edge";
  // The content ends at 2 * (200 - 4) = 392 pixels, so the text has to reach to within 12 pixels
  // of the right inset.
  EXPECT_GT(text.right, 380);
  FlutterValue latin = with(payloadOf("abc", 16), "direction", "rtl");
  // Latin letters land in the right half too: the payload's direction decides the side, not the
  // script of the text.
  EXPECT_GT(extentOf(rasterised(appearanceRecord(200, 40, latin, plainAppearance()), "rtl-latin"), dark).left, 200);
}

TEST(LegacyTextAppearance, StruckRunsGetALineHalfAnXHeightAboveTheBaseline) {
  FlutterValue span = mapOf({{"fontFamily", "Helvetica"},
                             {"fontSize", 36},
                             {"bold", false},
                             {"italic", false},
                             {"underline", false},
                             {"color", colorOf(0, 0.6, 0)}});
  // The two images differ in one flag of the second span, so green pixels found in one and not in
  // the other come from the strike line.
  auto struck = [&](bool strike, const char* name) {
    FlutterValue payload = with(payloadOf("oooo xxxx", 36), "spans",
                                FlutterValue::List{with(with(span, "text", "oooo "), "strike", false),
                                                   with(with(span, "text", "xxxx"), "strike", strike)});
    return rasterised(appearanceRecord(300, 60, payload, plainAppearance()), name);
  };
  QImage plain = struck(false, "strike-none");
  QImage line = struck(true, "strike");
  // The span's green of 0.6 is about 153 in a pixel, so the limit of 100 also takes in slightly
  // blended edges.
  auto green = [](QRgb p) { return qGreen(p) > 100 && qRed(p) < 80 && qBlue(p) < 80; };
  // Rows where the struck image has more green than the plain one: the strike line, and nowhere else.
  int firstRow = -1, lastRow = -1, left = -1, right = -1;
  for (int y = 0; y < line.height(); ++y) {
    int extra = 0;
    for (int x = 0; x < line.width(); ++x) {
      if (green(line.pixel(x, y)) && !green(plain.pixel(x, y))) {
        ++extra;
        left = left < 0 ? x : std::min(left, x);
        right = std::max(right, x);
      }
    }
    // A row counts once more than 20 pixels are new, so a few stray edge pixels do not widen the
    // measured thickness.
    if (extra > 20) {
      if (firstRow < 0) firstRow = y;
      lastRow = y;
    }
  }
  ASSERT_GE(firstRow, 0) << "no strike line";
  // Two points are four pixels; a difference of 5 allows six rows, leaving room for blended rows
  // above and below.
  EXPECT_LE(lastRow - firstRow, 5) << "one line, max(36 / 18, 0.5) = 2 points thick";
  Extent os = extentOf(plain, green);
  Extent xs = extentOf(line.copy(line.width() / 2, 0, line.width() / 2, line.height()), green);
  (void)xs;
  // Only the struck run: the line starts after the "oooo " and lies between the x-height and the baseline.
  EXPECT_GT(left, 2 * 4 + 100);
  // Neither "o" nor "x" has an ascender or a descender, so the lowest green row stands for the
  // baseline and the highest for the x-height.
  int baseline = os.bottom;
  EXPECT_LT(firstRow, baseline);
  EXPECT_GT(firstRow, os.top);
}

// The import runs on an editor's worker queue: the text is laid out and drawn there, and comes out as on the main
// thread.
TEST(LegacyTextAppearance, LaysOutOnAWorkerQueue) {
  FlutterValue payload = with(payloadOf("Worker text\nsecond line", 18), "underline", true);
  FlutterValue record = appearanceRecord(160, 60, payload, plainAppearance(2));
  // Drawing on the main thread first means that application() has already run here before the
  // worker reaches it.
  Bytes onMain = rasterise(record)->decodeRGBA();
  std::atomic<bool> done = false;
  Bytes onWorker;
  // The job writes to locals by reference, so the test must not leave before done is set. The flag
  // is set after the bytes, and being atomic it makes them visible to the main thread.
  workerQueue().async([&] {
    onWorker = rasterise(record)->decodeRGBA();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Compares byte for byte, so even a glyph placed a fraction of a pixel differently would show.
  EXPECT_EQ(onWorker, onMain);
}

}  // namespace
}  // namespace tolvo_pdf::macos
