#pragma once

#include <QSettings>
#include <cstdint>
#include <string>

namespace tolvo_pdf::host {

/// The page each document was left at, in the host's own settings (the XDG config home), never in its notes. A
/// document is known by its identity, the SHA-256 of its bytes, so the same file opened from elsewhere opens at the
/// same page. The documents left most recently are remembered, at most `kRemembered`. Main thread only.
class RememberedPages {
 public:
  static constexpr int kRemembered = 500;

  RememberedPages();

  /// The page `document` was left at, or 1 for a document not seen before.
  std::int64_t page(const std::string& document) const;
  /// Remembers that `document` shows `page` now; Qt writes the settings out soon after, and as the window goes.
  void remember(const std::string& document, std::int64_t page);

 private:
  QSettings settings_;
};

}  // namespace tolvo_pdf::host
