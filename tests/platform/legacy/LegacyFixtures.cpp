/*
 * Builds what the legacy tests share: the Qt application, a worker queue, and channel values
 * shaped like the records an import receives. `legacyRecord` gives a valid record, and `with`
 * derives altered copies from it, so a test states only the field it is about. The application and
 * the queue are made on first use and never destroyed.
 */
#include "LegacyFixtures.h"

#include <QBuffer>

namespace tolvo_pdf::macos::testing {

QGuiApplication& application() {
  // Qt keeps references to `argc` and `argv` for as long as the application object exists, so they
  // are static too.
  static int argc = 1;
  static char name[] = "test_legacy";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    // Qt reads the variable while the application is constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

SerialQueue& workerQueue() {
  // The shared pointer itself lives on the heap, so no destructor at exit drops the reference that
  // keeps the queue alive.
  static auto* worker = new std::shared_ptr<SerialQueue>(SerialQueue::create("legacy test worker"));
  return **worker;
}

FlutterValue pointList(std::initializer_list<std::pair<double, double>> points) {
  FlutterValue::List list;
  for (auto [x, y] : points) list.push_back(FlutterValue::List{x, y});
  return list;
}

FlutterValue bytesValue(Bytes bytes) { return FlutterValue::bytes(std::move(bytes)); }

FlutterValue legacyRecord(const char* kind, FlutterValue points, int page, int id) {
  Bytes identity(16, 0);
  // The number goes into the first and the last byte: 300 gives 44 in byte 0 and 1 in byte 15.
  identity[0] = std::uint8_t(id);
  identity[15] = std::uint8_t(id >> 8);
  FlutterValue::Map map{{"page", page},
                        {"width", 2.0},
                        {"alpha", 1.0},
                        {"points", std::move(points)},
                        {"color", FlutterValue::List{0.2, 0.4, 0.6}},
                        {"id", bytesValue(identity)}};
  if (kind != nullptr) map.push_back({"kind", kind});
  return map;
}

// Copies all entries but `key` and appends the new value, so a replaced key moves to the end. The
// map passed in stays as it is.
FlutterValue with(const FlutterValue& map, const char* key, FlutterValue value) {
  FlutterValue::Map entries;
  for (const auto& [k, v] : map.map())
    if (!(k.isString() && k.string() == key)) entries.push_back({k, v});
  if (!value.isAbsent()) entries.push_back({key, std::move(value)});
  return entries;
}

FlutterValue textPayload(const char* text) {
  return mapOf({{"text", text},
                {"fontFamily", "Helvetica"},
                {"fontSize", 12.0},
                {"alignment", 0},
                {"color", FlutterValue::List{0.0, 0.0, 0.0}}});
}

Bytes encodedImage(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return Bytes(data.begin(), data.end());
}

std::filesystem::path saveScreenshot(const QImage& image, const std::string& name) {
  std::filesystem::path folder = std::filesystem::path(TOLVO_BINARY_DIR) / "screenshots" / "legacy";
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / (name + ".png");
  // Qt picks the format from the file's extension; an earlier picture of the same name is
  // overwritten.
  image.save(QString::fromStdString(path.string()));
  return path;
}

}  // namespace tolvo_pdf::macos::testing
