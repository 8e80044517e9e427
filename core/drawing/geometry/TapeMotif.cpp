/*
 * Builds the shapes that decorate a tape and picks their ink colour. tapePatternMotifs validates
 * its input, converts the box from page fractions to points and hands a Canvas to the generator
 * for the pattern. The generators work in points and append through the Canvas, which converts
 * positions back to page fractions but leaves stroke widths in points. Positions are multiples of
 * the spacing counted from the page origin, so boxes on one page with the same tape width share
 * one grid.
 */
#include "core/drawing/geometry/TapeMotif.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/Error.h"

namespace tolvo_pdf {
namespace {

constexpr double kMaxPageSide = 65536;
constexpr double kMinTapeWidth = 0.25;
constexpr double kMaxTapeWidth = 40;
constexpr double kMaxLatticeCells = 4096;
constexpr double kLightTape = 0.35;
constexpr int kStarPoints = 10;
constexpr int kCurvePoints = 32;
constexpr int kWaveLines = 12;

constexpr double kPi = std::numbers::pi;

// The decorated area in page points, with the measures that the patterns share.
struct Canvas {
  double width, height;   // the page
  double x0, y0, x1, y1;  // the box
  double lineWidth;       // of stripes, grid lines and waves
  // Borrowed from tapePatternMotifs, whose result vector outlives the Canvas.
  std::vector<TapeMotif>* out;

  Point unit(double x, double y) const { return {x / width, y / height}; }
  void line(double ax, double ay, double bx, double by, double w) const {
    out->push_back({unit(ax, ay), unit(bx, by), w, {}});
  }
  void shape(std::vector<Point> points) const {
    for (Point& p : points) p = unit(p.x, p.y);
    out->push_back({{}, {}, lineWidth, std::move(points)});
  }
};

void stripes(const Canvas& c, double s) {
  // Each stripe is the line x + y = k, clipped to the box by xa and xb. For a box 10 wide and 4
  // high at the origin, k = 6 runs from (2,4) to (6,0). Rounding k down may start on a line that
  // misses the box, which the xa <= xb test drops.
  for (double k = s * std::floor((c.x0 + c.y0) / s); k <= c.x1 + c.y1; k += s) {
    double xa = std::max(c.x0, k - c.y1);
    double xb = std::min(k - c.y0, c.x1);
    if (xa <= xb) c.line(xa, k - xa, xb, k - xb, c.lineWidth);
  }
}

void grid(const Canvas& c, double s) {
  for (double x = s * std::ceil(c.x0 / s); x <= c.x1; x += s) c.line(x, c.y0, x, c.y1, c.lineWidth);
  for (double y = s * std::ceil(c.y0 / s); y <= c.y1; y += s) c.line(c.x0, y, c.x1, y, c.lineWidth);
}

void dots(const Canvas& c, double s, double diameter) {
  double firstX = s * std::ceil(c.x0 / s);
  double firstY = s * std::ceil(c.y0 / s);
  if (!(firstX <= c.x1 && firstY <= c.y1)) return;
  for (double x = firstX; x <= c.x1; x += s)
    for (double y = firstY; y <= c.y1; y += s) c.line(x, y, x, y, diameter);
}

// The cell of the lattice patterns: at least 0.85 tape widths, coarsened until the page holds at most 4096 cells.
double latticeCell(double width, double height, double tapeWidth) {
  double cell = std::max({0.85 * tapeWidth, 10.0, std::sqrt(width * height / kMaxLatticeCells)});
  for (;;) {
    // The two extra cells per axis allow for the lattice walk reaching past the box.
    double cells = (std::ceil(width / cell) + 2) * (std::ceil(height / cell) + 2);
    if (cells <= kMaxLatticeCells) return cell;
    // A 1000 by 1000 page with tape width 10 starts at cell 15.625, which gives 66 * 66 = 4356
    // cells. The factor 1.05 raises the cell to about 16.4 and the count drops to 63 * 63 = 3969.
    // The minimum factor guarantees real progress when the count is only just too high.
    cell *= std::max(std::sqrt(cells / kMaxLatticeCells), 1.05);
  }
}

void latticeMotif(const Canvas& c, TapePattern pattern, double cell, double x, double y) {
  // Stars, flowers and hearts are centred on (x, y) with this radius, while waves and checkerboard
  // squares start at (x, y) and extend a whole cell.
  double r = 0.29 * cell;
  switch (pattern) {
    case TapePattern::stars: {
      std::vector<Point> star;
      for (int k = 0; k < kStarPoints; ++k) {
        double angle = 2 * kPi * k / kStarPoints - kPi / 2;
        // Ten points alternating between outer and inner radius draw a five-pointed star with one
        // tip up.
        double radius = k % 2 == 0 ? r : 0.44 * r;
        star.push_back({x + radius * std::cos(angle), y + radius * std::sin(angle)});
      }
      c.shape(std::move(star));
      break;
    }
    case TapePattern::flowers: {
      std::vector<Point> flower;
      for (int k = 0; k < kCurvePoints; ++k) {
        double theta = 2 * kPi * k / kCurvePoints;
        // The radius swings between 0.46r and r five times per turn, which makes five petals.
        double radius = r * (0.73 + 0.27 * std::cos(5 * theta));
        flower.push_back({x + radius * std::cos(theta - kPi / 2), y + radius * std::sin(theta - kPi / 2)});
      }
      c.shape(std::move(flower));
      break;
    }
    case TapePattern::hearts: {
      std::vector<Point> heart;
      for (int k = 0; k < kCurvePoints; ++k) {
        double t = 2 * kPi * k / kCurvePoints;
        double sine = std::sin(t);
        // The y term is subtracted because y grows downwards. At t = pi the bracket is -17, so the
        // tip lands at y + r.
        heart.push_back(
            {x + (16 * r / 17) * sine * sine * sine,
             y - (r / 17) * (13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t))});
      }
      c.shape(std::move(heart));
      break;
    }
    case TapePattern::waves:
      for (int i = 0; i < kWaveLines; ++i) {
        // Twelve chords cover one full sine period per cell. It starts and ends at height y, so
        // waves in neighbouring cells join.
        double a = static_cast<double>(i), b = static_cast<double>(i + 1);
        c.line(x + (a / kWaveLines) * cell, y + 0.18 * cell * std::sin(2 * kPi * a / kWaveLines),
               x + (b / kWaveLines) * cell, y + 0.18 * cell * std::sin(2 * kPi * b / kWaveLines), c.lineWidth);
      }
      break;
    case TapePattern::checkerboard: {
      // x and y come from repeated addition and may fall just short of a whole multiple. Rounding
      // instead of truncating keeps the parity right.
      auto parity = static_cast<long long>(std::round(x / cell)) + static_cast<long long>(std::round(y / cell));
      if (parity % 2 == 0) c.shape({{x, y}, {x + cell, y}, {x + cell, y + cell}, {x, y + cell}});
      break;
    }
    default: break;
  }
}

void lattice(const Canvas& c, TapePattern pattern, double tapeWidth) {
  double cell = latticeCell(c.width, c.height, tapeWidth);
  // Runs one cell beyond the far edges so that motifs centred outside the box but reaching into it
  // are included.
  for (double x = cell * std::floor(c.x0 / cell); x <= c.x1 + cell; x += cell)
    for (double y = cell * std::floor(c.y0 / cell); y <= c.y1 + cell; y += cell) latticeMotif(c, pattern, cell, x, y);
}

bool validSide(double v) { return v > 0 && v <= kMaxPageSide; }

}  // namespace

StrokeStyle tapePatternStyle(StrokeStyle s) {
  // Taken before the loop, which overwrites the channels it is computed from. White becomes 0.72
  // per channel, black 0.35.
  double luminance = 0.2126 * s.red + 0.7152 * s.green + 0.0722 * s.blue;
  for (double* c : {&s.red, &s.green, &s.blue}) *c = luminance > kLightTape ? *c * 0.72 : 0.35 + 0.65 * *c;
  s.opacity = 1;
  return s;
}

std::vector<TapeMotif> tapePatternMotifs(TapePattern pattern, PageSize page, const TextBox& box, double w) {
  // NaN fails the range comparisons here, but the ordering of the box is checked only together
  // with isfinite, which also excludes infinities.
  require(static_cast<std::uint8_t>(pattern) <= kMaxTapePattern && validSide(page.width) && validSide(page.height) &&
              w >= kMinTapeWidth && w <= kMaxTapeWidth,
          "Invalid Tape pattern geometry");
  require(std::isfinite(box.left) && std::isfinite(box.top) && std::isfinite(box.right) && std::isfinite(box.bottom) &&
              box.left <= box.right && box.top <= box.bottom,
          "Invalid Tape pattern bounds");
  std::vector<TapeMotif> out;
  if (pattern == TapePattern::none) return out;
  auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
  double lineWidth = std::max(0.045 * w, 0.5);
  Canvas c{page.width,
           page.height,
           page.width * clamp(box.left),
           page.height * clamp(box.top),
           page.width * clamp(box.right),
           page.height * clamp(box.bottom),
           lineWidth,
           &out};
  // The page-area term limits the number of motifs on large pages: 2048 by 2048 points gives a
  // spacing of at least 16.
  double spacing = std::max({0.5 * w, 6.0, std::sqrt(page.width * page.height / 16384)});
  switch (pattern) {
    case TapePattern::diagonalStripes: stripes(c, spacing); break;
    case TapePattern::grid: grid(c, spacing); break;
    case TapePattern::dots: dots(c, spacing, std::max(0.12 * w, 1.0)); break;
    // Takes stars, flowers, hearts, waves and checkerboard; `none` has already returned.
    default: lattice(c, pattern, w); break;
  }
  return out;
}

}  // namespace tolvo_pdf
