#include "QtFixture.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include "core/base/Error.h"

namespace tolvo_pdf::macos::testing {

QApplication& application() {
  static int argc = 1;
  static char name[] = "test_richtext";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    return new QApplication(argc, argv);
  }();
  return *app;
}

void expectMessage(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected: " << message;
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), message);
  }
}

void key(QWidget* widget, int code, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  QCoreApplication::sendEvent(widget, &release);
}

void typeInto(QWidget* widget, const QString& text) {
  for (QChar c : text) key(widget, Qt::Key_A, Qt::NoModifier, QString(c));
}

void click(QWidget* widget, std::optional<QPointF> at, int times) {
  ASSERT_TRUE(widget);
  QPointF point = at.value_or(QPointF(widget->width() / 2.0, widget->height() / 2.0));
  for (int i = 0; i < times; ++i) {
    QMouseEvent press(i == 0 ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick, point,
                      widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
  }
}

std::filesystem::path saveScreenshot(const QImage& image, const std::string& name) {
  std::filesystem::path folder = std::filesystem::path(TOLVO_BINARY_DIR) / "screenshots" / "richtext";
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / (name + ".png");
  image.save(QString::fromStdString(path.string()), "PNG");
  return path;
}

}  // namespace tolvo_pdf::macos::testing

#if defined(TOLVO_SANITIZED)
// Qt 6.4 drops fontconfig patterns in its glyph fallback, and fontconfig keeps its configuration for the whole
// process out of the leak checker's sight. Neither is ours; everything else must be freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

#if defined(__SANITIZE_THREAD__)
// Qt is not built for the race detector: the image work that its own thread pool does for it looks racy. The text
// system itself runs on the main thread only.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Gui.so\nrace:libQt6Core.so\n"; }
#endif
