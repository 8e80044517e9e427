#include "QtFixture.h"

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
