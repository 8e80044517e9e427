#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"

namespace tolvo_pdf::macos {

/// The plain text of an item, in UTF-8.
inline constexpr std::string_view kPlainTextPasteboardType = "text/plain";
/// The image types a paste reads, in this order.
inline constexpr std::string_view kPngPasteboardType = "image/png";
inline constexpr std::string_view kTiffPasteboardType = "image/tiff";

/// A pasteboard: typed data that one item holds, and plain text. Every copy and paste of the application goes
/// through this, so that a test can put in one that refuses or fails. Main thread only.
class Pasteboard {
 public:
  /// Data under its type, written beside an item's plain text.
  struct Representation {
    std::string_view type;
    ByteSpan data;
  };

  enum class WriteResult : std::uint8_t {
    written,
    refused,  ///< the item would not take the data; the pasteboard is untouched
    failed,   ///< writing failed after the pasteboard was cleared
  };

  virtual ~Pasteboard() = default;
  virtual bool offers(std::string_view type) const = 0;
  /// The data of `type`; nothing when it is missing or longer than `limit`, in which case nothing is copied.
  virtual std::optional<Bytes> data(std::string_view type, std::size_t limit) const = 0;
  /// Clears the pasteboard and writes one item holding only `data` under `type`.
  virtual WriteResult writeItem(std::string_view type, ByteSpan data) = 0;
  /// Clears the pasteboard and writes one item holding `text` as its plain string and each of `alongside` beside
  /// it, so that whoever replaces the text replaces them too.
  virtual void writeStringItem(const std::string& text, std::span<const Representation> alongside) = 0;
  /// Clears the pasteboard and writes `text` as its plain string.
  void writeString(const std::string& text) { writeStringItem(text, {}); }
  /// Grows with every change of the contents, by anyone.
  virtual std::uint64_t changeCount() const = 0;

  /// The system clipboard.
  static Pasteboard& general();
};

}  // namespace tolvo_pdf::macos
