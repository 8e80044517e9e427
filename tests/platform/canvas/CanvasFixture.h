#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"
#include "core/pdf/Document.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos::testing {

/// The application object of the test program (offscreen; high-frequency events are delivered one by one).
QApplication& application();

/// Writes an image into the build folder's screenshot directory and returns its path.
std::filesystem::path saveScreenshot(const QImage& image, const std::string& name);

// ---- Marks drawn straight onto a painted page, without a canvas ----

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

// ---- A real canvas over a real document ----

/// A document of `pages` pages of 300 × 400 points with a line of text and a few shapes on each.
std::shared_ptr<Document> sampleDocument(int pages = 3);
std::vector<PageSize> pageSizes(const Document& document);

/// A canvas that records every rectangle it marks for repainting.
class RecordingCanvas : public PDFCanvas {
 public:
  using PDFCanvas::PDFCanvas;
  void setNeedsDisplayInRect(const viewer::Box& rect) override {
    dirty.push_back(rect);
    PDFCanvas::setNeedsDisplayInRect(rect);
  }
  void setNeedsDisplay() override {
    wholeView = true;
    PDFCanvas::setNeedsDisplay();
  }
  std::vector<viewer::Box> dirty;
  bool wholeView = false;
};

/// Runs the event loop until `done` answers true or two seconds pass; answers `done()`.
bool runUntil(const std::function<bool()>& done);
/// Runs the event loop until the canvas has no render in flight or queued.
bool waitForTiles(const PDFCanvas& canvas);
/// The canvas's viewport as the drawing pass paints it.
QImage paintViewport(PDFCanvas& canvas);

/// Holds a serial queue's thread in one job until released.
class QueueLatch {
 public:
  explicit QueueLatch(SerialQueue& queue);
  ~QueueLatch();
  void release();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tolvo_pdf::macos::testing
