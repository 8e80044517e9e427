#pragma once

#include <QMenu>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/drawing/Geometry.h"

namespace tolvo_pdf::macos {

class PDFCanvas;

/// A link found under the pointer, bound to the document, the marks and the layout it was found in.
struct TextLinkAction {
  std::string url;
  Point point;  ///< strip coordinates
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::uint64_t layout = 0;
};

/// Text links under the pointer, in text marks and in committed page text, and the canvas's link menu ("Open
/// Link", "Copy Link"). A menu opened before any change of document, marks or layout does nothing afterwards.
/// Main thread.
class TextLinks {
 public:
  explicit TextLinks(PDFCanvas& canvas) : canvas_(canvas) {}

  /// The link address under a strip point: the topmost mark there decides (unrevealed Tape hides every link),
  /// else the committed page text; nothing while the user is in the middle of something. "Native text link
  /// queries require the main thread".
  std::optional<std::string> textLinkAtPoint(Point point) const;
  /// Nothing unless link interaction is on and a link is under the point.
  std::optional<TextLinkAction> textLinkActionAt(Point point) const;
  bool validTextLinkAction(const std::optional<TextLinkAction>& action) const;
  /// The "Text link" menu for a strip point, or null without a link action there.
  std::unique_ptr<QMenu> menuAt(Point point, QWidget* parent) const;
  void openIdleTextLink(const TextLinkAction& action) const;
  void copyIdleTextLink(const TextLinkAction& action) const;

 private:
  PDFCanvas& canvas_;
};

}  // namespace tolvo_pdf::macos
