#pragma once

#include <QMenu>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "EditingFixture.h"
#include "core/drawing/ImageAsset.h"
#include "platform/system/clipboard/Pasteboard.h"

namespace tolvo_pdf::macos::testing {

/// A pasteboard in memory that can be told to refuse or fail writes.
class MemoryPasteboard final : public Pasteboard {
 public:
  bool offers(std::string_view type) const override { return items.contains(std::string(type)); }
  std::optional<Bytes> data(std::string_view type, std::size_t limit) const override;
  WriteResult writeItem(std::string_view type, ByteSpan data) override;
  void writeStringItem(const std::string& text, std::span<const Representation> alongside) override;
  std::uint64_t changeCount() const override { return changes; }

  std::map<std::string, Bytes> items;
  std::optional<std::string> text;
  WriteResult nextWrite = WriteResult::written;
  std::uint64_t changes = 0;
};

/// A picture of `width` x `height` pixels: red on its left half, blue on its right.
std::shared_ptr<const ImageAsset> testImage(std::uint32_t width, std::uint32_t height);
/// The PNG encoding of a picture of `width` x `height` in four coloured quadrants.
Bytes quadrantPng(int width, int height);

/// The shown popup menu once it is up: runs `choose` on it from the event loop, so that `exec` returns.
void whenMenuOpens(const std::function<void(QMenu&)>& choose);
/// Clicks the item titled `title` of a shown menu (or of its submenu titled `submenu`).
void clickMenuItem(QMenu& menu, const QString& title);

/// Editing tests with the object commands at hand.
class ObjectsTest : public EditingTest {
 protected:
  void SetUp() override;
  /// Inserts a picture on page 0 at `center`; it becomes the selection.
  drawing::MarkId insertImage(std::uint32_t width = 400, std::uint32_t height = 200, Point center = {0.5, 0.5});
  drawing::MarkId id(std::size_t index) const { return canvas->drawingSnapshot()[index].id; }
  const drawing::Mark& mark(std::size_t index) const { return canvas->drawing().store().marks()[index]; }
  std::optional<drawing::Mark> byId(drawing::MarkId id) const;
  void select(std::vector<drawing::MarkId> ids) { canvas->drawingSelection().selectDrawingIds(ids); }
  std::string error() const { return canvas->drawing().error().value_or(""); }
  /// The canvas with its child views, as the window shows it.
  QImage screenshot(const std::string& name);
};

}  // namespace tolvo_pdf::macos::testing
