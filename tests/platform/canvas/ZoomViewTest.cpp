#include <QLabel>
#include <QPointingDevice>
#include <cmath>

#include "EditingFixture.h"
#include "platform/canvas/input/TolvoPDFTrackpadMagnificationRouter.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos::testing {
namespace {

using drawing::Tool;

class ZoomViewTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    show();
    zoom().setZoomRegion(editor::ZoomRegion{0, {0.2, 0.2, 0.5, 0.4}});
  }
  ZoomTarget& zoom() { return canvas->zoomView(); }
  Point corner() {
    const viewer::Box t = zoom().zoomRegionViewRect();
    return {t.x + t.width, t.y + t.height};
  }
};

TEST_F(ZoomViewTest, PressesMoveOrResizeTheTargetWhateverTheTool) {
  canvas->setDrawingTool(Tool::pen);
  // The same region again changes nothing.
  const editor::ZoomRegion region = *zoom().zoomRegion();
  zoom().setZoomRegion(region);
  EXPECT_ERROR(zoom().setZoomRegion(editor::ZoomRegion{7, {0.2, 0.2, 0.5, 0.4}}), "Zoom View page is unavailable");

  // 8 points right of and below the corner (11.3 away) resizes; dragging left past the width asks for 0.01.
  const Point c = corner();
  const double width = zoom().zoomRegionViewRect().width;
  drag({{c.x + 8, c.y + 8}, {c.x + 8 - 2 * width, c.y + 8}});
  EXPECT_EQ(canvas->drawingCount(), 0u);
  const TextBox small = zoom().zoomRegion()->bounds;
  EXPECT_NEAR(std::min(small.right - small.left, small.bottom - small.top), 0.02, 1e-9);

  // 10 and 10 (14.1 away, outside the target) carries the target there instead.
  zoom().setZoomRegion(region);
  const Point c2 = corner();
  press({c2.x + 10, c2.y + 10});
  release({c2.x + 10, c2.y + 10});
  const TextBox moved = zoom().zoomRegion()->bounds;
  EXPECT_NEAR(moved.right - moved.left, region.bounds.right - region.bounds.left, 1e-9);
  const Point centre = viewer::viewToPageUnit(canvas->viewport().layout().pages[0], 0, {c2.x + 10, c2.y + 10});
  EXPECT_NEAR((moved.left + moved.right) / 2, centre.x, 1e-9);

  // A press in the gap between pages starts no drag.
  const viewer::Box page0 = canvas->viewport().layout().pages[0];
  const editor::ZoomRegion before = *zoom().zoomRegion();
  drag({{page0.x + 50, page0.y + page0.height + 10}, {page0.x + 90, page0.y + page0.height + 12}});
  EXPECT_EQ(zoom().zoomRegion()->bounds.left, before.bounds.left);
  EXPECT_FALSE(canvas->hasActiveDrawing());
}

TEST_F(ZoomViewTest, AdvancingPinchingAndRendering) {
  // Advancing off the last page changes nothing.
  editor::ZoomWritingSettings settings;
  zoom().setZoomRegion(editor::ZoomRegion{2, {0.6, 0.8, 0.9, 1.0}});
  const editor::ZoomRegion last = *zoom().zoomRegion();
  for (int i = 0; i < 8; ++i) zoom().advanceZoomRegion(settings, true, false);
  EXPECT_EQ(zoom().zoomRegion()->page, 2);
  EXPECT_GE(zoom().zoomRegion()->bounds.top, last.bounds.top);
  // Off the end of a page that has a next one: onto its first line.
  zoom().setZoomRegion(editor::ZoomRegion{0, {0.6, 0.8, 0.9, 1.0}});
  for (int i = 0; i < 4 && zoom().zoomRegion()->page == 0; ++i) zoom().advanceZoomRegion(settings, true, false);
  EXPECT_EQ(zoom().zoomRegion()->page, 1);
  EXPECT_NEAR(zoom().zoomRegion()->bounds.left, settings.margin, 1e-9);

  // A pinch while a region is set resizes the region, not the page.
  const double pageZoom = canvas->zoom();
  const TextBox b0 = zoom().zoomRegion()->bounds;
  canvas->magnify(0, {100, 100}, true, false, false);
  canvas->magnify(0.25, {100, 100}, false, false, false);
  canvas->magnify(0, {100, 100}, false, true, false);
  EXPECT_EQ(canvas->zoom(), pageZoom);
  EXPECT_NEAR((zoom().zoomRegion()->bounds.right - zoom().zoomRegion()->bounds.left) * 1.25, b0.right - b0.left, 1e-9);

  // A whole 300 x 400 page at 2000 x 2000 pixels renders at the scale 5: 1500 x 2000, all of it covered. Of two
  // quick requests only the second answers.
  zoom().setZoomRegion(editor::ZoomRegion{0, {0, 0, 1, 1}});
  int first = 0, second = 0;
  std::shared_ptr<const Image> image;
  viewer::Box covered;
  zoom().renderZoomRegion(
      2000, 2000, [&](std::shared_ptr<const Image>, std::optional<std::string>, const viewer::Box&) { ++first; });
  zoom().renderZoomRegion(2000, 2000,
                          [&](std::shared_ptr<const Image> i, std::optional<std::string> error, const viewer::Box& c) {
                            ++second;
                            image = std::move(i);
                            covered = c;
                            EXPECT_FALSE(error);
                          });
  ASSERT_TRUE(runUntil([&] { return second == 1; }));
  pump(50);
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1500);
  EXPECT_EQ(image->height, 2000);
  EXPECT_NEAR(covered.x, 0, 1e-12);
  EXPECT_NEAR(covered.width, 1, 1e-12);
  std::optional<std::string> noTarget;
  zoom().renderZoomRegion(
      0, 10, [&](std::shared_ptr<const Image>, std::optional<std::string> e, const viewer::Box&) { noTarget = e; });
  EXPECT_EQ(noTarget, std::optional<std::string>("Zoom View has no target"));

  // The target is drawn over the page; the pane gets the region's marks.
  const QImage shot = paintViewport(*canvas);
  saveScreenshot(shot, "zoom-target");
  canvas->closeDocument();
  EXPECT_FALSE(zoom().zoomRegion());
}

// ---- The trackpad router ----

QNativeGestureEvent pinchEvent(Qt::NativeGestureType type, QPointF at, double value = 0) {
  return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, at, at, at, value, {}, 1);
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    viewport = new QWidget(window.get());
    viewport->setGeometry(0, 0, 400, 300);
    overlay = new QLabel(window.get());  // laid over the viewport by another plug-in
    overlay->setGeometry(0, 0, 400, 300);
    window->show();
    router = std::make_unique<TolvoPDFTrackpadMagnificationRouter>(
        viewport, [this] { return available; }, [this] { ++cancels; },
        [this](const QNativeGestureEvent& e) { steps.push_back(e.value()); });
  }
  bool send(QWidget* to, Qt::NativeGestureType type, double value = 0) {
    QNativeGestureEvent event = pinchEvent(type, {100, 100}, value);
    const std::size_t before = steps.size();
    QApplication::sendEvent(to, &event);
    return steps.size() > before;
  }
  std::unique_ptr<QWidget> window;
  QWidget* viewport = nullptr;
  QLabel* overlay = nullptr;
  std::unique_ptr<TolvoPDFTrackpadMagnificationRouter> router;
  std::vector<double> steps;
  int cancels = 0;
  bool available = true;
};

TEST_F(RouterTest, PinchesOverListedOverlaysReachTheViewport) {
  EXPECT_FALSE(send(overlay, Qt::BeginNativeGesture));  // an unlisted overlay keeps its pinch
  router->setTransparentOverlayClassNames({"QLabel"});
  EXPECT_TRUE(send(overlay, Qt::BeginNativeGesture));
  EXPECT_TRUE(send(overlay, Qt::ZoomNativeGesture, 0.1));
  EXPECT_TRUE(router->tracking());
  // A mouse press cuts the pinch off once.
  QTest::mousePress(overlay, Qt::LeftButton, {}, {50, 50});
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, {50, 50});
  QTest::mousePress(overlay, Qt::LeftButton, {}, {50, 50});
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(router->tracking());
  // A step that did not begin over the viewport is never routed; a refusal cancels.
  EXPECT_FALSE(send(overlay, Qt::ZoomNativeGesture, 0.1));
  EXPECT_TRUE(send(overlay, Qt::BeginNativeGesture));
  available = false;
  EXPECT_FALSE(send(overlay, Qt::ZoomNativeGesture, 0.1));
  EXPECT_EQ(cancels, 2);
  EXPECT_LE(router->traceCount(), kMaxMagnificationTraces);
  for (int i = 0; i < 40; ++i) send(overlay, Qt::ZoomNativeGesture, 0.1);
  EXPECT_EQ(router->traceCount(), kMaxMagnificationTraces);
}

TEST_F(RouterTest, OverlaysDeeperThanTheLimitHideTheViewport) {
  const std::set<std::string> names{"QLabel"};
  QWidget root;
  root.resize(100, 100);
  auto* target = new QWidget(&root);
  target->setGeometry(0, 0, 100, 100);
  QWidget* parent = &root;
  for (int depth = 0; depth < 70; ++depth) {
    auto* layer = new QLabel(parent);
    layer->setGeometry(0, 0, 100, 100);
    parent = layer;
  }
  root.show();
  EXPECT_EQ(magnificationHit(&root, {50, 50}, names, 0), target);
  EXPECT_EQ(magnificationHit(&root, {50, 50}, names, kMaxMagnificationHitDepth + 1), nullptr);
}

}  // namespace
}  // namespace tolvo_pdf::macos::testing
