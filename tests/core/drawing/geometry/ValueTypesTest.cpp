/*
 * Checks image encodings, ink bounds, stroke patterns and paper annotations against results
 * reached another way. Encodings are packed by hand and compared with the reader and the writer.
 * Bounds are compared with dense samples of the curve, and a single segment with the path of its
 * points. Pattern pieces are gathered from batches or from runs of segments and compared with the
 * whole stroke. Random inputs come from generators with fixed seeds, so a failure repeats on the
 * next run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <variant>

#include "core/drawing/ImageAsset.h"
#include "core/drawing/PaperAnnotation.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/StrokePattern.h"
#include "tests/core/drawing/DenseSampling.h"

namespace tolvo_pdf {
namespace {

using testing_support::sample;

// Least significant byte first: 3 becomes 3, 0, 0, 0.
void putU32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Here size goes in as the room in the buffer and comes back as the length used, so the buffer
// must be cut afterwards or the stream would end in unused bytes. The check is an EXPECT because
// gtest's ASSERT macros need a function that returns void.
Bytes deflated(const Bytes& pixels) {
  uLongf size = compressBound(static_cast<uLong>(pixels.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, pixels.data(), static_cast<uLong>(pixels.size())), Z_OK);
  out.resize(size);
  return out;
}

// A TPIMG encoding packed field by field from the format's table.
Bytes packed(std::uint8_t version, std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> blend,
             const Bytes& stream) {
  // The version is the byte at index 7. With width and height the header takes 16 bytes, and a
  // blend field makes it 20.
  Bytes out{'T', 'P', 'I', 'M', 'G', 0, 0, version};
  putU32(out, width);
  putU32(out, height);
  if (blend) putU32(out, *blend);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// Returns the message of the refusal, or "accepted" if nothing is thrown, so a wrongly accepted
// encoding shows up as a plain mismatch. Only Error is caught, and another exception would fail
// the test by itself.
std::string refusal(const Bytes& bytes) {
  try {
    ImageAsset::fromEncoded(bytes);
  } catch (const Error& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ImageAssetBytes, HandPackedEncodingsReadAndWrittenAlike) {
  // Six pixels of four bytes, which fill 3 x 2 as well as 2 x 3. The alpha values differ, one of
  // them 0, so a decoder that premultiplied or dropped colour under zero alpha would be noticed.
  Bytes pixels = {255, 0, 0, 255, 0, 128, 255, 64, 1, 2, 3, 4, 9, 8, 7, 0, 10, 20, 30, 40, 50, 60, 70, 80};
  Bytes normal = packed(1, 3, 2, std::nullopt, deflated(pixels));
  auto asset = ImageAsset::fromEncoded(normal);
  EXPECT_EQ(asset->width, 3u);
  EXPECT_EQ(asset->height, 2u);
  EXPECT_EQ(asset->blendMode, ImageBlendMode::normal);
  EXPECT_EQ(asset->decodeRGBA(), pixels);

  // Version 2 carries the blend field, and the sides are swapped so that width and height read in
  // the wrong order would show.
  auto multiply = ImageAsset::fromEncoded(packed(2, 2, 3, 1, deflated(pixels)));
  EXPECT_EQ(multiply->blendMode, ImageBlendMode::multiply);
  EXPECT_EQ(multiply->width, 2u);
  EXPECT_EQ(multiply->decodeRGBA(), pixels);

  // The writer's header is the same bytes, and its stream inflates to the pixels.
  for (auto mode : {ImageBlendMode::normal, ImageBlendMode::multiply}) {
    auto written = ImageAsset::fromRGBA(3, 2, pixels, mode);
    std::size_t header = mode == ImageBlendMode::normal ? 16 : 20;
    Bytes expected = packed(mode == ImageBlendMode::normal ? 1 : 2, 3, 2,
                            mode == ImageBlendMode::normal ? std::nullopt : std::optional<std::uint32_t>(1), {});
    ASSERT_GE(written->encoded.size(), header);
    EXPECT_EQ(Bytes(written->encoded.begin(), written->encoded.begin() + static_cast<long>(header)), expected);
    // The stream is compared after inflating, because different compressed bytes can stand for the
    // same pixels.
    Bytes inflated(pixels.size());
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, written->encoded.data() + header,
                         static_cast<uLong>(written->encoded.size() - header)),
              Z_OK);
    EXPECT_EQ(inflated, pixels);
  }
}

TEST(ImageAssetBytes, DamagedEncodingsAreRefused) {
  // 2 x 2 pixels take 16 bytes, the length that the damaged variants below start from.
  Bytes pixels(2 * 2 * 4, 7);
  Bytes stream = deflated(pixels);
  Bytes trailing = packed(1, 2, 2, std::nullopt, stream);
  trailing.push_back(0);
  // 2 x 3 pixels need 24 bytes, and the stream yields 16.
  Bytes shortStream = packed(1, 2, 3, std::nullopt, stream);  // promises more pixels than it holds
  Bytes thirdZero = packed(1, 2, 2, std::nullopt, stream);
  // Overwrites the version byte.
  thirdZero[7] = 0;
  Bytes truncated = packed(1, 2, 2, std::nullopt, stream);
  // A zlib stream ends in a checksum, so the lost byte belongs to it and not to the pixel data. A
  // reader that stopped at the last pixel would miss the damage.
  truncated.pop_back();
  // The first case is a bare header of 16 bytes with no stream after it, which already counts as a
  // bad header. Blend values 0 and 2 lie on either side of the accepted 1, and 16385 and 0 are
  // widths outside the range.
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes(trailing.begin(), trailing.begin() + 16), "Invalid image asset header"},
      {thirdZero, "Invalid image asset header"},
      {packed(2, 2, 2, 0, stream), "Unsupported image blend mode"},
      {packed(2, 2, 2, 2, stream), "Unsupported image blend mode"},
      {packed(1, 16385, 1, std::nullopt, stream), "Image exceeds supported pixel dimensions"},
      {packed(1, 0, 1, std::nullopt, stream), "Image exceeds supported pixel dimensions"},
      {trailing, "Corrupt image pixel stream"},
      {shortStream, "Corrupt image pixel stream"},
      {truncated, "Corrupt image pixel stream"},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(refusal(bytes), message);
}

// Neighbouring cubic segments share an end point, so two segments take 3 * 2 + 1 = 7 points. In
// the other modes two segments take 3.
std::vector<Point> randomPath(std::mt19937& rng, InkSmoothing mode, std::size_t segments) {
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  std::size_t count = mode == InkSmoothing::cubic ? 3 * segments + 1 : segments + 1;
  std::vector<Point> points;
  for (std::size_t i = 0; i < count; ++i) points.push_back({unit(rng), unit(rng)});
  return points;
}

TEST(InkBounds, MatchDenseSamplingOfTheCurve) {
  std::mt19937 rng(7);
  for (auto mode : {InkSmoothing::straight, InkSmoothing::smoothed, InkSmoothing::cubic}) {
    for (int round = 0; round < 40; ++round) {
      // One to six segments, so the shortest path of a mode is covered too.
      std::vector<Point> points = randomPath(rng, mode, 1 + round % 6);
      TextBox exact = inkBounds(points, mode);
      std::vector<Point> dense = sample(inkSegments(points, mode), 4000);
      // Starts from the first sample. A box starting at zero would take in the origin, which the
      // curve need not reach.
      TextBox seen{dense[0].x, dense[0].y, dense[0].x, dense[0].y};
      for (const Point& p : dense) {
        seen = {std::min(seen.left, p.x), std::min(seen.top, p.y), std::max(seen.right, p.x),
                std::max(seen.bottom, p.y)};
      }
      // The exact box holds every sample and is no larger than what the samples reach, up to sampling error.
      EXPECT_LE(exact.left, seen.left + 1e-12);
      EXPECT_LE(exact.top, seen.top + 1e-12);
      EXPECT_GE(exact.right, seen.right - 1e-12);
      EXPECT_GE(exact.bottom, seen.bottom - 1e-12);
      // Looser than the checks above, since samples can fall on either side of an extreme point
      // without hitting it.
      EXPECT_NEAR(exact.left, seen.left, 1e-6);
      EXPECT_NEAR(exact.top, seen.top, 1e-6);
      EXPECT_NEAR(exact.right, seen.right, 1e-6);
      EXPECT_NEAR(exact.bottom, seen.bottom, 1e-6);
    }
  }
}

// A segment's own bounds are the bounds of the path of its four points, bit for bit, and it is refused alike.
TEST(InkBounds, OneSegmentBoundsAsItsPath) {
  // Turns a box or a refusal into one comparable value, so a single EXPECT_EQ covers both. The
  // numbers are compared exactly, and a NaN in a box would fail the test because it equals
  // nothing, not even itself.
  auto outcome = [](auto&& bound) -> std::variant<std::string, std::array<double, 4>> {
    try {
      TextBox b = bound();
      return std::array<double, 4>{b.left, b.top, b.right, b.bottom};
    } catch (const Error& error) {
      return std::string(error.what());
    }
  };
  std::mt19937 rng(11);
  // Reaches past the page on both sides, so the random segments include control points off the
  // page.
  std::uniform_real_distribution<double> wide(-0.3, 1.3);
  std::vector<CubicSegment> segments = {
      {{0.1, 0.1}, {0.9, 1.2}, {0.2, -0.5}, {0.8, 0.3}},  // leaves the page
      {{0.1, 0.1}, {6, 0.2}, {0.3, 0.3}, {0.4, 0.4}},     // a point out of range
      {{0.1, 0.1}, {std::nan(""), 0.2}, {0.3, 0.3}, {0.4, 0.4}},
      {{0, 0}, {0, 0}, {1, 1}, {1, 1}},
  };
  for (int i = 0; i < 200; ++i) {
    segments.push_back(
        {{wide(rng), wide(rng)}, {wide(rng), wide(rng)}, {wide(rng), wide(rng)}, {wide(rng), wide(rng)}});
  }
  for (const CubicSegment& s : segments) {
    // Four points are one cubic segment in the path layout, in the order start, two controls, end.
    const Point points[4] = {s.start, s.control1, s.control2, s.end};
    EXPECT_EQ(outcome([&] { return normalizedSegmentBounds(s); }),
              outcome([&] { return normalizedInkBounds(points, InkSmoothing::cubic); }));
  }
}

// Collects the pieces of a stroke into one list, in the order they are handed over. They are
// copied inside the callback, which receives only a view of them. If batches is given, it records
// the size of each hand-over.
std::vector<StrokePatternPiece> streamed(std::span<const Point> points, InkSmoothing mode, StrokeStyle style,
                                         std::uint64_t batch, std::vector<std::size_t>* batches = nullptr) {
  std::vector<StrokePatternPiece> out;
  visitStrokePatternPieces(
      points, mode, style,
      [&](std::span<const StrokePatternPiece> pieces) {
        if (batches) batches->push_back(pieces.size());
        out.insert(out.end(), pieces.begin(), pieces.end());
      },
      batch);
  return out;
}

TEST(StrokePatternPieces, DashesOfAStraightStrokeFallOnThePeriod) {
  // At width 1 a dash is 3 long and so is the gap, which makes a period of 6. On a line of 20 the
  // fourth dash starts at 18 and is cut at the end.
  StrokeStyle dashed;
  dashed.width = 1;
  dashed.pattern = 1;
  const Point line[] = {{0, 0}, {20, 0}};
  std::vector<std::size_t> batches;
  auto pieces = streamed(line, InkSmoothing::straight, dashed, 2, &batches);
  ASSERT_EQ(pieces.size(), 4u);
  const double expected[4][2] = {{0, 3}, {6, 9}, {12, 15}, {18, 20}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(pieces[i].start.x, expected[i][0], 1e-12);
    EXPECT_NEAR(pieces[i].end.x, expected[i][1], 1e-12);
  }
  // Four pieces in batches of two make two calls, with no empty call at the end.
  EXPECT_EQ(batches, (std::vector<std::size_t>{2, 2}));

  // A phase shifts the pattern along the stroke: 4 into a period of 6 starts in the gap.
  dashed.dashPhase = 4;
  pieces = streamed(line, InkSmoothing::straight, dashed, 4096);
  ASSERT_FALSE(pieces.empty());
  // The place 4 leaves 2 units of gap before the period ends, so the first dash runs from 2 to 5.
  EXPECT_NEAR(pieces[0].start.x, 2, 1e-12);
  EXPECT_NEAR(pieces[0].end.x, 5, 1e-12);
}

TEST(StrokePatternPieces, StreamingAgreesWithWholeFormsOnCurves) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<Point> points = randomPath(rng, InkSmoothing::smoothed, 5);
    for (Point& p : points) p = {p.x * 300, p.y * 500};  // in points, as the writers pass them
    StrokeStyle dotted;
    dotted.width = 1.5;
    dotted.pattern = 2;
    dotted.dashPhase = 0.25 * round;
    // The small batch of 3 makes the dots cross batch borders.
    auto dots = streamed(points, InkSmoothing::smoothed, dotted, 3);
    auto centres = strokeDotCenters(points, InkSmoothing::smoothed, dotted);
    // Must be an ASSERT, since the loop indexes both lists by the length of one.
    ASSERT_EQ(dots.size(), centres.size());
    for (std::size_t i = 0; i < dots.size(); ++i) {
      // A dot is a piece whose two ends coincide.
      EXPECT_EQ(dots[i].start.x, dots[i].end.x);
      EXPECT_NEAR(dots[i].start.x, centres[i].x, 1e-7);
      EXPECT_NEAR(dots[i].start.y, centres[i].y, 1e-7);
    }

    // Keeps the dotted style's width and phase and changes the pattern only.
    StrokeStyle dashed = dotted;
    dashed.pattern = 1;
    auto small = streamed(points, InkSmoothing::smoothed, dashed, 1);
    auto whole = streamed(points, InkSmoothing::smoothed, dashed, 4096);
    // The batch size may change how the pieces are grouped, never how many there are.
    ASSERT_EQ(small.size(), whole.size());
    // Dashes cover half of the flattened length, give or take the dash that the end cuts.
    double dashes = 0, length = 0;
    for (const auto& p : whole) dashes += std::hypot(p.end.x - p.start.x, p.end.y - p.start.y);
    std::vector<Point> flat = flattenInk(points, InkSmoothing::smoothed, 0.001);
    for (std::size_t i = 1; i < flat.size(); ++i)
      length += std::hypot(flat[i].x - flat[i - 1].x, flat[i].y - flat[i - 1].y);
    // Dash and gap are equally long, hence the half. The slack is one dash of 3 widths, here 4.5,
    // because the stroke may begin or end inside a dash or a gap.
    EXPECT_NEAR(dashes, length / 2, 3 * dashed.width + 1e-6);
  }
}

TEST(StrokePatternPieces, AStrokeWalkedRunByRunHandsOverTheWholeStrokesPieces) {
  std::mt19937 rng(5);
  for (int round = 0; round < 12; ++round) {
    // Rounds 0, 3, 6 and 9 are straight and the others smoothed, while dashes and dots alternate
    // by round, so both patterns meet both modes.
    const InkSmoothing mode = round % 3 == 0 ? InkSmoothing::straight : InkSmoothing::smoothed;
    std::vector<Point> points = randomPath(rng, mode, 40);
    for (Point& p : points) p = {p.x * 300, p.y * 500};
    StrokeStyle style;
    style.width = 0.5 + round;
    style.pattern = round % 2 == 0 ? 1 : 2;
    style.dashPhase = 1.7 * round;
    const auto whole = streamed(points, mode, style, 4096);
    // Runs of uneven lengths, the pattern's place carried from one to the next.
    std::vector<StrokePatternPiece> runs;
    // Made once, before the loop. The visits advance it, and making it anew for a run would
    // restart the pattern at that run's first segment.
    StrokePatternState state = strokePatternStart(style);
    const std::size_t count = inkSegmentCount(points.size(), mode);
    // The run lengths go 1, 3, 5, 7, 2, 4, 6, 8, 3 and so on. The step uses the old run before the
    // next length is set, so the runs neither overlap nor leave a gap, and std::min cuts the last
    // one at the end of the stroke.
    for (std::size_t first = 0, run = 1; first < count; first += run, run = run % 7 + 2) {
      visitStrokePatternSegments(
          points, mode, style, first, std::min(count, first + run), state,
          [&](std::span<const StrokePatternPiece> pieces) { runs.insert(runs.end(), pieces.begin(), pieces.end()); },
          4096);
    }
    ASSERT_EQ(runs.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // Exact equality: splitting the stroke must not change the result even by rounding.
      EXPECT_EQ(runs[i].start.x, whole[i].start.x);
      EXPECT_EQ(runs[i].start.y, whole[i].start.y);
      EXPECT_EQ(runs[i].end.x, whole[i].end.x);
      EXPECT_EQ(runs[i].end.y, whole[i].end.y);
    }
  }
}

// A valid annotation apart from the size passed in, so a test can spoil one property and know
// which check answers. The corners go round a square, and the third equals the second plus the
// fourth minus the first, as an affine placement requires.
PaperAnnotation paper(double width, double height) {
  PaperAnnotation a;
  a.paper = {static_cast<std::uint8_t>(3), 10, 0, 1, {1, 1, 1}, {0, 0, 0}};
  a.width = width;
  a.height = height;
  a.corners = {Point{0.1, 0.1}, Point{0.3, 0.1}, Point{0.3, 0.3}, Point{0.1, 0.3}};
  return a;
}

TEST(PaperAnnotationCheck, SizeTemplateAndDensity) {
  // The smallest side tried that passes, against 23.9 below. The result is the pattern's cost, 64,
  // which fits 24 points at spacing 10: 2.4 steps rounded up to 3, plus 1, gives 4 dots a side.
  EXPECT_EQ(validatePaperAnnotation(paper(24, 24)), 4u * 4 * 4);
  auto message = [](const PaperAnnotation& a) -> std::string {
    try {
      validatePaperAnnotation(a);
    } catch (const Error& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(message(paper(23.9, 100)), "Invalid paper annotation size");
  EXPECT_EQ(message(paper(100, 4096.5)), "Invalid paper annotation size");
  // NaN compares false with both limits, so a check that only asks whether the size is too small
  // or too large would let it pass.
  EXPECT_EQ(message(paper(NAN, 100)), "Invalid paper annotation size");
  // Dots every 10 points on 1000 x 1000 points: 4 * 101 * 101 exceeds 32768.
  EXPECT_EQ(message(paper(1000, 1000)), "Paper annotation pattern is too dense");
  PaperAnnotation badTemplate = paper(100, 100);
  badTemplate.paper.spacing = 1.5;
  EXPECT_EQ(message(badTemplate), "Invalid paper template");
  PaperAnnotation skewed = paper(100, 100);
  // Moves one corner so that the four no longer form a parallelogram. The tolerance must therefore
  // be tighter than 1e-6 of the page.
  skewed.corners[2].x += 1e-6;
  EXPECT_EQ(message(skewed), "Invalid affine image placement");
  PaperAnnotation faint = paper(100, 100);
  // Opacity has a lower limit above 0.01, so a nearly invisible paper is refused even though its
  // value lies between 0 and 1.
  faint.opacity = 0.01;
  EXPECT_EQ(message(faint), "Invalid image opacity");
}

}  // namespace
}  // namespace tolvo_pdf
