// drawing/erase: one eraser gesture of 24 pointer moves across the dense page (2,000 strokes of 50 points), every
// stroke cut by eraseInkSweep at every move, against the floor of asking hitTestSweep alone whether the moves
// touch each stroke. No target: the ratio shows what cutting costs over finding what to cut.

#include <cstdio>
#include <optional>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Timing.h"

#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/hit/HitTest.h"
#include "core/drawing/hit/PartialErase.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kDenseStrokes = 2000;
constexpr int kMoves = 24;
constexpr int kRounds = 7;
constexpr double kRadius = 6;
constexpr PageSize kLetter{612, 792};

std::vector<Mark> densePage() {
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < kDenseStrokes; ++i) {
    Mark m;
    m.tool = Tool::pen;
    for (std::size_t k = 0; k < 50; ++k) {
      double t = static_cast<double>(k) / 50.0;
      m.points.push_back({0.1 + 0.8 * t, 0.1 + 0.4 * t * t + 0.0004 * static_cast<double>(i % 997)});
    }
    m.bounds = normalizedInkBounds(m.points, m.smoothing);
    m.id = newMarkId();
    marks.push_back(std::move(m));
  }
  return marks;
}

}  // namespace

void eraseBench() {
  const std::vector<Mark> marks = densePage();
  auto at = [](int move) { return Point{0.3 + 0.4 * move / kMoves, 0.05 + 0.9 * move / kMoves}; };
  std::size_t sink = 0;
  double ours = bench::medianSeconds(kRounds, [&] {
    for (int move = 1; move <= kMoves; ++move)
      for (const Mark& m : marks)
        if (auto cut = eraseInkSweep(m, at(move - 1), at(move), kLetter, kRadius)) sink += cut->size() + 1;
  });
  double floor = bench::medianSeconds(kRounds, [&] {
    for (int move = 1; move <= kMoves; ++move)
      for (const Mark& m : marks) sink += hitTestSweep(m, at(move - 1), at(move), kLetter, kRadius);
  });
  bench::report("drawing/erase", ours, floor, std::nullopt);
  if (sink == 0) std::printf("drawing/erase: the gesture cut nothing\n");
}

}  // namespace tolvo_pdf::drawing
