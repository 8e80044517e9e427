#pragma once

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/drawing/viewer/PageLayout.h"
#include "core/pdf/Document.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos::testing {

QApplication& application();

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
/// Writes a screenshot into the build folder and answers its path.
std::filesystem::path saveScreenshot(const QImage& image, const std::string& name);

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
