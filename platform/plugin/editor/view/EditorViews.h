#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "core/archive/catalog/CatalogPage.h"

namespace tolvo_pdf::macos {

class PDFCanvas;
class TolvoPDFPageTextPresentation;

/// Holds the canvas and keeps it the size of the viewport (the canvas scrolls itself), with the scroll bars and the
/// keys of a desktop scroll view: Page Up and Page Down, Home and End, the arrows, and Control with plus, minus and 0
/// for zooming in, out and back to the page width. The bars lie over the canvas's edges, so that they never change
/// its width: a page fitted to the width stays fitted whether or not a bar is needed. They follow the canvas frame by
/// frame and move it through its own scroll operation; the keys reach the scroll view when the canvas, which has the
/// focus, does not take them. A pinch over it goes to the canvas while the scroll view is shown; hidden, it drops
/// the pinch. Main thread only.
class TPDesktopScrollView final : public QWidget {
 public:
  /// Scroll bar and key steps: an arrow moves this many points, a page the visible height less one arrow step; a
  /// zoom key multiplies or divides the zoom by `kZoomStep`.
  static constexpr double kLineStep = 40;
  static constexpr double kZoomStep = 1.25;

  explicit TPDesktopScrollView(QWidget* parent = nullptr);
  /// The canvas becomes a child that fills the scroll view.
  void setDocumentView(PDFCanvas* canvas);
  /// Hands a pinch to the canvas unless hidden.
  void magnifyWithEvent(const QNativeGestureEvent& event);
  QScrollBar& verticalScrollBar() { return *vertical_; }
  QScrollBar& horizontalScrollBar() { return *horizontal_; }
  /// Sets the bars' ranges and positions from the canvas's viewport; called before every frame the canvas paints.
  void followCanvas();
  /// Whether `event` is one of the scroll view's keys.
  static bool isScrollKey(const QKeyEvent& event);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layoutBars();
  /// The bar moved by the user: the canvas scrolls there, keeping the fraction of a point the bar cannot show.
  void barMoved(Qt::Orientation orientation, int value);

  PDFCanvas* canvas_ = nullptr;
  QScrollBar* vertical_;
  QScrollBar* horizontal_;
  bool following_ = false;
};

/// The label drawn over the document, in a rotated grid, while screen capture is not allowed. Takes no input.
class TPWatermarkView final : public QWidget {
 public:
  /// The first label's place and the grid's step, in points from the view's origin.
  static constexpr double kFirstX = 70, kFirstY = 170, kStepX = 480, kStepY = 300;
  static constexpr double kAngle = -25, kFontPoints = 15, kOpacity = 0.1;

  explicit TPWatermarkView(QWidget* parent = nullptr);
  const std::string& label() const { return label_; }
  void setLabel(std::string label);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string label_;
};

/// A picture of one catalog page: its rendered background, its committed page text and its marks, Tape on top,
/// fitted into the view. Main thread only.
class TPDesktopPreview final : public QWidget {
 public:
  explicit TPDesktopPreview(QWidget* parent = nullptr);

  std::shared_ptr<const drawing::CatalogPage> page;
  std::shared_ptr<const TolvoPDFPageTextPresentation> pageText;
  std::uint64_t pageIndex = 0;
  const QImage& background() const { return background_; }
  void setBackground(QImage background) { background_ = std::move(background); }

  /// Draws into `painter` over `bounds` (its coordinates), clipped to `dirty`.
  void draw(QPainter& painter, const QRectF& bounds, const QRectF& dirty) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage background_;
};

/// The page sizes a preview shows: the catalog page's size with width and height exchanged for an odd number of
/// quarter turns.
PageSize displayedSize(const drawing::CatalogPage& page);

/// The opening page shown while a document opens: its preview fitted and centred. Takes no input.
class TPDesktopOpeningPreview final : public QWidget {
 public:
  explicit TPDesktopOpeningPreview(QWidget* parent = nullptr);
  TPDesktopPreview& content() { return *content_; }
  /// Fits and centres the content's page in the view; called on every resize and after the page changes.
  void layoutContent();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TPDesktopPreview* content_;
};

}  // namespace tolvo_pdf::macos
