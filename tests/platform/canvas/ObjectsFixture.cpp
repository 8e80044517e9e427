#include "ObjectsFixture.h"

#include <QAction>
#include <QBuffer>
#include <QTimer>

namespace tolvo_pdf::macos::testing {

std::optional<Bytes> MemoryPasteboard::data(std::string_view type, std::size_t limit) const {
  auto found = items.find(std::string(type));
  // Data of exactly limit bytes is still returned; one byte more reads the same as a missing type.
  if (found == items.end() || found->second.size() > limit) return std::nullopt;
  return found->second;
}

Pasteboard::WriteResult MemoryPasteboard::writeItem(std::string_view type, ByteSpan data) {
  // A refused write leaves the old contents and the change count alone, whereas a failed one has
  // already cleared both items and text and counted a change.
  if (nextWrite == WriteResult::refused) return nextWrite;
  items.clear();
  text.reset();
  ++changes;
  if (nextWrite == WriteResult::failed) return nextWrite;
  items[std::string(type)] = Bytes(data.begin(), data.end());
  return WriteResult::written;
}

void MemoryPasteboard::writeStringItem(const std::string& value, std::span<const Representation> alongside) {
  items.clear();
  for (const Representation& representation : alongside) {
    items[std::string(representation.type)] = Bytes(representation.data.begin(), representation.data.end());
  }
  text = value;
  ++changes;
}

std::shared_ptr<const ImageAsset> testImage(std::uint32_t width, std::uint32_t height) {
  Bytes rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      // Integer division gives an odd middle column to the blue side: at width 5, columns 0 and 1
      // are red and 2 to 4 blue.
      const bool left = x < width / 2;
      p[0] = left ? 220 : 30;
      p[1] = 40;
      p[2] = left ? 30 : 220;
      p[3] = 255;
    }
  }
  return ImageAsset::fromRGBA(width, height, rgba, ImageBlendMode::normal);
}

Bytes quadrantPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Clockwise from the top left the quadrants are red, green, yellow and blue.
      const bool top = y < height / 2, left = x < width / 2;
      image.setPixel(x, y, top ? (left ? 0xFFFF0000 : 0xFF00FF00) : (left ? 0xFF0000FF : 0xFFFFFF00));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(bytes.begin(), bytes.end());
}

// Call this before the menu is opened, since a blocking exec still runs these timers. Polling
// starts after 10 ms and allows 200 retries 10 ms apart, about two seconds, after which choose is
// not run.
void whenMenuOpens(const std::function<void(QMenu&)>& choose) {
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [choose, attempt](int left) {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      choose(*menu);
      *attempt = nullptr;
      return;
    }
    if (left > 0) {
      QTimer::singleShot(10, [attempt, left] {
        if (*attempt) (*attempt)(left - 1);
      });
    }
  };
  QTimer::singleShot(10, [attempt] {
    if (*attempt) (*attempt)(200);
  });
}

void clickMenuItem(QMenu& menu, const QString& title) {
  for (QAction* action : menu.actions()) {
    // The title must equal the action's text exactly, including any mnemonic ampersand.
    if (action->text() != title) continue;
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    return;
  }
  ADD_FAILURE() << "no menu item " << title.toStdString();
  // Closing the menu lets a blocking exec return, so a missing item fails the test instead of
  // hanging it.
  menu.close();
}

void ObjectsTest::SetUp() {
  EditingTest::SetUp();
  show();
  canvas->setDrawingTool(drawing::Tool::select);
}

drawing::MarkId ObjectsTest::insertImage(std::uint32_t width, std::uint32_t height, Point center) {
  EXPECT_TRUE(canvas->images().insertImageAsset(testImage(width, height), 0, center)) << error();
  return canvas->drawingSnapshot().back().id;
}

// Returns a copy, which stays as it was when the store later changes.
std::optional<drawing::Mark> ObjectsTest::byId(drawing::MarkId id) const {
  for (const drawing::Mark& m : canvas->drawing().store().marks()) {
    if (m.id == id) return m;
  }
  return std::nullopt;
}

QImage ObjectsTest::screenshot(const std::string& name) {
  QImage image = canvas->grab().toImage();
  saveScreenshot(image, name);
  return image;
}

}  // namespace tolvo_pdf::macos::testing
