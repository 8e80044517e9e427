#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/base/Bytes.h"

namespace tolvo_pdf::macos {

/// A system pasteboard as the page clipboard uses it: a change count that grows with every change of its
/// contents, whoever made it, items of typed bytes, and reading the bytes of one type.
///
/// The process's pasteboard is `ItemPasteboard::general()`, over the Qt clipboard; tests install their own to make a
/// write fail or to change the contents behind a copy's back. Main thread only.
class ItemPasteboard {
 public:
  /// One item: bytes by type.
  using Item = std::map<std::string, Bytes>;

  virtual ~ItemPasteboard() = default;
  virtual std::int64_t changeCount() const = 0;
  /// Empties the pasteboard; the change count grows.
  virtual void clearContents() = 0;
  /// Puts `item` on the pasteboard; false when it refused it.
  virtual bool writeItem(const Item& item) = 0;
  /// The bytes of `type` on the pasteboard, when it holds that type.
  virtual std::optional<Bytes> dataForType(const std::string& type) const = 0;

  /// The system clipboard. Requires the application object.
  static std::shared_ptr<ItemPasteboard> general();
};

}  // namespace tolvo_pdf::macos
