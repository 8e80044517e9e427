#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Bytes.h"

namespace tolvo_pdf::macos {

/// The type of the one pasteboard item that carries drawings between canvases, windows and documents: the
/// drawing clipboard archive of one page.
inline constexpr std::string_view TolvoPDFDrawingPasteboardType = "tolvo-pdf.drawings.v1";
/// The image types a paste reads, in this order.
inline constexpr std::string_view kPngPasteboardType = "image/png";
inline constexpr std::string_view kTiffPasteboardType = "image/tiff";

/// A pasteboard: typed data that one item holds, and plain text. The canvas reads and writes only through this,
/// so that a test can put in one that refuses or fails. Main thread only.
class Pasteboard {
 public:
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
  /// Clears the pasteboard and writes `text` as its plain string.
  virtual void writeString(const std::string& text) = 0;
  /// Grows with every change of the contents, by anyone.
  virtual std::uint64_t changeCount() const = 0;

  /// The system clipboard.
  static Pasteboard& general();
};

}  // namespace tolvo_pdf::macos
