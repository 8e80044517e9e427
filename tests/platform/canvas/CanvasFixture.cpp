#include "CanvasFixture.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "platform/canvas/render/MarkRenderer.h"

namespace tolvo_pdf::macos::testing {

QApplication& application() {
  static int argc = 1;
  static char name[] = "test_canvas";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::filesystem::path saveScreenshot(const QImage& image, const std::string& name) {
  std::filesystem::path folder = std::filesystem::path(TOLVO_BINARY_DIR) / "screenshots" / "canvas";
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / (name + ".png");
  image.save(QString::fromStdString(path.string()), "PNG");
  return path;
}

viewer::Box TestPage::box() const {
  const bool turned = rotation % 2 == 1;
  return {20, 20, zoom * (turned ? size.height : size.width), zoom * (turned ? size.width : size.height)};
}

QSize TestPage::canvas() const {
  const viewer::Box b = box();
  return {static_cast<int>(b.width) + 40, static_cast<int>(b.height) + 40};
}

void TestPage::paintPage(QPainter& painter) const {
  const viewer::Box b = box();
  painter.fillRect(QRectF(0, 0, canvas().width(), canvas().height()), QColor(230, 230, 230));
  painter.fillRect(QRectF(b.x, b.y, b.width, b.height), Qt::white);
  const viewer::Box band = viewer::textBoxToView(b, rotation, {0.05, 40 / size.height, 0.95, 60 / size.height});
  painter.fillRect(QRectF(band.x, band.y, band.width, band.height), Qt::black);
}

QImage TestPage::render(const std::vector<drawing::Mark>& marks, const QRectF& dirty, int* failures) const {
  QImage image(canvas(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  repaint(image, marks, dirty, failures);
  return image;
}

QImage TestPage::render(const std::vector<drawing::Mark>& marks) const {
  return render(marks, QRectF(QPointF(0, 0), QSizeF(canvas())));
}

void TestPage::repaint(QImage& image, const std::vector<drawing::Mark>& marks, const QRectF& dirty,
                       int* failures) const {
  QPainter painter(&image);
  painter.setClipRect(dirty);
  paintPage(painter);
  for (const drawing::Mark& mark : marks) {
    try {
      drawMark(painter, mark, box(), size, rotation, zoom, dirty);
    } catch (const Error&) {
      if (failures) ++*failures;
    }
  }
}

QPoint TestPage::at(double u, double v) const {
  const Point p = viewer::pageUnitToView(box(), rotation, {u, v});
  return {static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))};
}

drawing::Mark strokeMark(drawing::Tool tool, std::vector<Point> points, StrokeStyle style) {
  drawing::Mark mark;
  mark.tool = tool;
  mark.style = style;
  mark.points = std::move(points);
  mark.smoothing = InkSmoothing::straight;
  mark.bounds = inkBounds(mark.points, mark.smoothing);
  return mark;
}

int largestDifference(const QImage& a, const QImage& b, const QRect& region) {
  int worst = 0;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return worst;
}

}  // namespace tolvo_pdf::macos::testing

#if defined(TOLVO_SANITIZED)
// Qt's glyph fallback leaves fontconfig patterns behind, outside our code; everything else must be freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
