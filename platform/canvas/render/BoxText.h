#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"
#include "core/text/RichText.h"
#include "platform/richtext/convert/NativeRichText.h"
#include "platform/richtext/layout/FlowLayout.h"
#include "platform/richtext/layout/TextPDFLink.h"
#include "platform/richtext/storage/TolvoPDFFlowTextStorage.h"

namespace tolvo_pdf::macos {

/// The rich text of a text-box mark laid out at the width of its frame, in page points (unscaled), in one
/// container of unbounded height. Owns the converted text, its storage and the layout; they are released in the
/// reverse order of their making. Main thread only (the text adapter refuses others).
class BoxTextLayout {
 public:
  /// Throws what `attributedRichText` throws.
  BoxTextLayout(const text::RichText& text, double width);
  BoxTextLayout(const BoxTextLayout&) = delete;
  BoxTextLayout& operator=(const BoxTextLayout&) = delete;

  const NativeRichText& native() const { return native_; }
  const FlowLayout& layout() const { return *layout_; }
  double width() const { return width_; }

 private:
  NativeRichText native_;
  std::unique_ptr<TolvoPDFFlowTextStorage> storage_;
  std::unique_ptr<FlowLayout> layout_;
  double width_ = 0;
};

/// The frame of a text-box mark in page points: the text's width W along corner 0 → 1 and its height H along
/// corner 0 → 3 (corner 2 is not read).
struct BoxTextFrame {
  double width = 0;
  double height = 0;
};
/// Throws "Invalid rich text frame" unless both sides are finite and above 0. The mark must have four points.
BoxTextFrame boxTextFrame(const drawing::Mark& mark, PageSize pageSize);

/// The link under `point` (unit page coordinates) of a text box, or nothing: also for a mark that is not a
/// usable text box, a degenerate frame, or a point on the box's right or bottom edge. Main thread.
std::optional<QString> richTextLinkAtPoint(const drawing::Mark& mark, PageSize pageSize, Point point);

/// Every link rectangle of a text box, in text order, as quadrilaterals on the page; none for a mark without rich
/// text or four points. Throws "Invalid rich text frame". Main thread.
std::vector<TextPDFLink> richTextLinkRegions(const drawing::Mark& mark, PageSize pageSize);

}  // namespace tolvo_pdf::macos
