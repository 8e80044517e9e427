#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos::testing {

/// The application object of the test program (offscreen).
QApplication& application();

/// Writes an image into the build folder's screenshot directory and returns its path.
std::filesystem::path saveScreenshot(const QImage& image, const std::string& name);

/// A page of 400 x 300 points shown at `zoom` with its top-left corner at (20, 20), on a grey desk, with a black
/// "text" band at y 40..60 of the page (in points).
struct TestPage {
  PageSize size{400, 300};
  double zoom = 1;
  int rotation = 0;
  viewer::Box box() const;
  QSize canvas() const;
  /// Paints desk and page; clipped to `dirty` when given.
  void paintPage(QPainter& painter) const;
  /// Paints the page and draws every mark clipped to `dirty`, as the canvas does. Marks that throw are counted
  /// in `failures` and skipped.
  QImage render(const std::vector<drawing::Mark>& marks, const QRectF& dirty, int* failures = nullptr) const;
  QImage render(const std::vector<drawing::Mark>& marks) const;
  /// Repaints `dirty` of `image` over again, as a partial repaint would.
  void repaint(QImage& image, const std::vector<drawing::Mark>& marks, const QRectF& dirty,
               int* failures = nullptr) const;
  /// The view point of a unit page point.
  QPoint at(double u, double v) const;
};

drawing::Mark strokeMark(drawing::Tool tool, std::vector<Point> points, StrokeStyle style = {});

/// Largest difference of one channel between two images over `region`.
int largestDifference(const QImage& a, const QImage& b, const QRect& region);

}  // namespace tolvo_pdf::macos::testing
