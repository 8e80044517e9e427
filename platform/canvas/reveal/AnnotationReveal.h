#pragma once

#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/drawing/Geometry.h"
#include "core/drawing/Identity.h"
#include "core/drawing/Mark.h"
#include "core/drawing/viewer/PageLayout.h"

namespace tolvo_pdf::macos {

class PDFCanvas;
class CanvasServices;
class SourceTextSelection;

/// How long a revealed box stays emphasised.
constexpr double kAnnotationFocusSeconds = 0.9;
/// The emphasis ring: grown this far around the box, with this corner radius and width (view points).
constexpr double kFocusRingGrowth = 5;
constexpr double kFocusRingRadius = 6;
constexpr double kFocusRingWidth = 2;

/// The box briefly emphasised after a reveal.
struct AnnotationFocus {
  std::int64_t page = 0;
  TextBox box;
};

/// Navigation to things the host lists elsewhere: a box on a page (an annotation, an OCR line), a mark by its id
/// (an anchored comment is taken to the text it comments on, found again on the worker queue), and a Tape strip
/// shown covered or uncovered for review without changing the stored mark.
///
/// A navigation is guarded at every step against what could change under it: the document, the layout, the
/// marks, the navigation token (which a newer reveal, a new text selection, a revealed search hit and every layout
/// change advance) and the visible rectangle (a scroll by the user). The host's authorisation is asked between
/// guards. A reveal that fails a guard answers NO; a scroll already made stays. Main thread, except the anchor
/// lookup.
class AnnotationReveal {
 public:
  using Authorization = std::function<bool()>;
  using Completion = std::function<void(bool)>;

  AnnotationReveal(PDFCanvas& canvas, CanvasServices& services, SourceTextSelection& selection);
  AnnotationReveal(const AnnotationReveal&) = delete;
  AnnotationReveal& operator=(const AnnotationReveal&) = delete;

  bool revealAnnotationOnPage(std::int64_t page, const TextBox& bounds) {
    return revealCurrentAnnotationOnPage(page, bounds, {});
  }
  /// Scrolls the box into view and emphasises it; YES when the reveal completed under the guard. "Annotation page
  /// changed" for a page that is not shown.
  bool revealCurrentAnnotationOnPage(std::int64_t page, const TextBox& bounds, const Authorization& authorized);
  /// Reveals a mark, an anchored comment at its source text. `completion` is called exactly once, on the main
  /// thread, also NO when the canvas has gone meanwhile; nothing happens without both blocks.
  void revealCommentSource(drawing::MarkId id, Authorization authorized, Completion completion);

  bool previewReviewTape(drawing::MarkId id, bool revealed);
  void clearReviewTape();
  /// A preview exists and the marks have not changed since it began.
  bool reviewTapeActive() const;
  bool reviewTapeRevealed() const { return reviewTapeActive() && revealed_; }
  /// The copy the drawing pass shows in place of the stored Tape of the same id.
  const std::optional<drawing::Mark>& reviewTape() const { return reviewTape_; }

  const std::optional<AnnotationFocus>& annotationFocus() const { return focus_; }
  /// Strokes the emphasis ring when its page is laid out.
  void drawAnnotationFocus(QPainter& painter) const;

  /// A document was shown or closed: no emphasis, no preview.
  void documentShown();
  /// What the preview checks beyond the marks, supplied by the features that own them (none when empty).
  std::function<bool()> imageCropping;
  std::function<bool()> clipboardImageLoading;

 private:
  struct Capture {
    std::uint64_t generation = 0;
    std::uint64_t layoutRevision = 0;
    std::uint64_t drawingRevision = 0;
    std::uint64_t token = 0;
  };
  bool guard(const Capture& capture, const viewer::Box& expected) const;
  bool sourceGuard(const Capture& capture, std::uint64_t token, const viewer::Box& expected) const;
  bool busy() const;
  Capture capture() const;
  void finishCommentSource(const Capture& at, std::uint64_t token, const viewer::Box& visible,
                           const drawing::Mark& mark, const std::optional<TextBox>& resolved,
                           const Authorization& authorized, const Completion& completion);

  PDFCanvas& canvas_;
  CanvasServices& services_;
  SourceTextSelection& selection_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::optional<AnnotationFocus> focus_;
  std::uint64_t focusRequest_ = 0;
  std::optional<drawing::Mark> reviewTape_;
  std::uint64_t reviewTapeRevision_ = 0;
  bool revealed_ = false;
};

}  // namespace tolvo_pdf::macos
