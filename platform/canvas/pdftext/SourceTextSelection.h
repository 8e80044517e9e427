#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/drawing/Geometry.h"
#include "core/drawing/PageText.h"
#include "core/drawing/viewer/PageLayout.h"
#include "platform/canvas/input/PointerReceiver.h"
#include "platform/canvas/pdftext/SourceTextBoundaries.h"

namespace tolvo_pdf::macos {

class PDFCanvas;
class CanvasServices;

/// How near a press must be to a character to start a selection (view points); the drag end takes the nearest
/// character wherever it is.
constexpr double kSelectionStartTolerance = 8;
constexpr double kSelectionFocusTolerance = 1e9;
/// The most characters whose boxes make the selection bounds, and that a highlight or an anchored comment covers.
constexpr std::int32_t kMaxSelectionBoundsCharacters = 4096;
constexpr std::int32_t kMaxSearchSelectionUnits = 256;
constexpr std::int32_t kMaxSuppliedSelectionUnits = 16384;
/// Comment texts, in UTF-16 units.
constexpr qsizetype kMaxCommentUnits = 4096;

/// The default style of a highlight of selected text: a translucent yellow.
constexpr StrokeStyle kDefaultHighlightStyle{0.98, 0.85, 0.1, 2, 0.35, 0, 0, 0, 0};

inline constexpr const char* kLoadingSelectableText = "Loading selectable text\u2026";
inline constexpr const char* kNoSelectableText = "No selectable text on this page \u2014 OCR is not available";
inline constexpr const char* kTextSelectedStatus = "Text selected \u00B7 \u2318C to copy";
inline constexpr const char* kDragOverTextStatus = "Drag over text to select";
inline constexpr const char* kCreatingHighlight = "Creating text highlight\u2026";
inline constexpr const char* kDrawingsChangedHighlight = "Drawings changed \u2014 click Highlight Selection again";
inline constexpr const char* kTextHighlighted = "Text highlighted";
inline constexpr const char* kNoVisibleTextToHighlight = "No visible text to highlight";
inline constexpr const char* kSnapshotUpdatedHighlight = "Document snapshot updated \u2014 retry text highlighting";

/// What the host publishes of the selection ("pdfTextSelection"), in key order.
struct SourceTextSelectionState {
  std::string phase;  ///< "loading", "highlighting", "empty", "selected" or "idle"
  std::string token;  ///< changes whenever the selection or the drawings change
  bool canHighlight = false;
  bool canSearch = false;
  bool canSupplyText = false;
  std::optional<viewer::Box> rect;  ///< the selected characters' bounds in view coordinates
  std::string error;
};

/// The PDF's own text on one page, selected by dragging: by characters, words (a double click) or lines (three
/// clicks). The page text is loaded once per page on the worker queue and kept for later drags; the selection is
/// two character indexes into it, anchor and focus, widened to whole units. Highlights and comments turn the
/// selection into marks: a highlight from the engine's boxes of the characters, computed on the worker; a comment
/// at once, beside the selection, anchored to its characters when anchors are on.
///
/// Every new selection, clear, tool change and pointer cancel publishes a new request number to the selection
/// token; a page-text load or highlight that arrives for an older request, another document or a canvas that has
/// gone is dropped. The canvas's receiver for presses without a tool. Main thread, except the worker steps.
class SourceTextSelection final : public PointerReceiver {
 public:
  SourceTextSelection(PDFCanvas& canvas, CanvasServices& services);
  SourceTextSelection(const SourceTextSelection&) = delete;
  SourceTextSelection& operator=(const SourceTextSelection&) = delete;

  /// Units 0 (characters), 1 (words), 2 (lines); "Invalid source selection unit" above.
  void beginTextSelectionAt(Point point, std::int32_t unit = 0);
  void extendTextSelectionAt(Point point);
  void endTextSelection();
  void clearSourceTextSelection();
  bool sourceTextAnchorsEnabled() const { return anchorsEnabled_; }
  void setSourceTextAnchorsEnabled(bool enabled);

  /// The selected text, or "" without a selection.
  QString selectedText() const;
  bool canHighlightSelection() const;
  /// The selection page while the selection can be highlighted, else -1.
  std::int64_t selectedSourceTextPage() const;
  SourceTextSelectionState sourceTextSelection() const;
  /// Changes whenever the selection changes, but not with the drawings.
  std::string sourceTextSelectionIdentity() const;

  // ---- Highlights and comments ------------------------------------------------------------------------------
  void highlightSelection() { highlightSourceTextWithStyle(kDefaultHighlightStyle); }
  /// Starts a highlight of the selection; nothing unless it can be highlighted. Failures end in the text status.
  void highlightSourceTextWithStyle(const StrokeStyle& style);
  /// Where a comment on the selection would go; nothing when commenting is not possible now.
  std::optional<TextBox> sourceCommentBounds() const;
  /// Adds a comment: false when it cannot be placed or the text is refused; the store's refusal is thrown.
  bool addCommentAtSourceSelection(const QString& text);
  bool highlightPending() const { return highlightPending_; }

  // ---- What the drawing pass and the status line read --------------------------------------------------------
  const std::shared_ptr<const PageText>& pageText() const { return pageText_; }
  std::int64_t textPage() const { return textPage_; }
  std::int64_t selectionPage() const { return selectionPage_; }
  std::int32_t anchor() const { return anchor_; }
  std::int32_t focus() const { return focus_; }
  const std::optional<std::string>& textStatus() const { return textStatus_; }
  const std::optional<TextBox>& selectionBounds() const { return unitBounds_; }
  const std::string& sourceAnchorDigest() const { return anchorDigest_; }
  bool selectionPending() const { return selectionPending_; }

  // ---- Document changes --------------------------------------------------------------------------------------
  /// A document was shown or closed (the caller publishes the new request to the token).
  void documentShown();
  /// The same pages came back as another document.
  void snapshotAdopted();
  /// Only the anchor fingerprint goes (a layout or snapshot change of the navigation).
  void forgetAnchorDigest() { anchorDigest_.clear(); }

  // PointerReceiver: a press selects (two clicks words, three lines); drags and the release extend.
  void begin(const Press& press) override;
  void extend(Point point, bool) override { extendTextSelectionAt(point); }
  void end(Point point, bool) override;
  bool active() const override { return selecting_; }
  void cancel() override { selecting_ = false; }

  /// What the pass hooks supply that this class cannot see: an image crop in progress (none when empty).
  std::function<bool()> imageCropping;

 private:
  struct PageLoad;
  struct HighlightResult;
  void deliverPageText(PageLoad& load);
  void deliverHighlight(const HighlightResult& result);
  void updateTextSelection();
  bool loadedForSelection() const;
  std::int32_t selectedUnits() const;
  void refresh();
  void resetSelection();

  PDFCanvas& canvas_;
  CanvasServices& services_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  SourceTextUnit unit_ = SourceTextUnit::character;
  std::int64_t selectionPage_ = -1;
  Point start_;
  Point end_;
  bool selecting_ = false;
  bool selectionPending_ = false;
  bool highlightPending_ = false;
  std::uint64_t pendingRequest_ = 0;  ///< the request whose page text or highlight is awaited
  std::int32_t anchor_ = -1;
  std::int32_t focus_ = -1;
  std::optional<TextBox> unitBounds_;
  std::optional<std::string> textStatus_;
  std::optional<std::string> error_;
  std::shared_ptr<const PageText> pageText_;
  std::int64_t textPage_ = -1;
  std::shared_ptr<const SourceTextBoundaries> boundaries_;
  std::string anchorDigest_;
  bool hasVisibleText_ = false;
  bool anchorsEnabled_ = false;
};

}  // namespace tolvo_pdf::macos
