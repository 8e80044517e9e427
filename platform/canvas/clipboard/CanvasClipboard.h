#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/gestures/SelectionCommands.h"
#include "platform/canvas/images/CanvasImages.h"
#include "platform/canvas/objects/ObjectHost.h"
#include "platform/system/clipboard/Pasteboard.h"

namespace tolvo_pdf::macos {

/// The type of the one pasteboard item that carries drawings between canvases, windows and documents: the
/// drawing clipboard archive of one page.
inline constexpr std::string_view TolvoPDFDrawingPasteboardType = "tolvo-pdf.drawings.v1";
/// Readable sizes: a drawing archive of 128 MiB plus its 28-byte head, an image of 64 MiB.
constexpr std::size_t kMaxDrawingPasteBytes = 134217756;
constexpr std::size_t kMaxImagePasteBytes = 67108864;
/// How far a duplicate lands from its original, right and down, in points of the unrotated page.
constexpr double kDuplicateOffset = 12;

/// The canvas's clipboard: copying and cutting the selected drawings as one pasteboard item of the drawing
/// archive, pasting drawings (onto the page in view, or beside the selection as a duplicate), and pasting a PNG or
/// TIFF image as a new image mark. Pasted marks get fresh ids, become the selection, and the select tool becomes
/// active. Failures are never thrown: their message becomes the drawing error and nothing changes.
///
/// A pasted image is decoded off the main thread on the shared thread pool, never on the canvas's worker queue;
/// at most one decode is in flight. Its result is used only while the document, the paste's number and the drawing
/// revision are those of its start: `cancel` (every cancelled interaction) and another document drop it. Main
/// thread only, the decode excepted.
class CanvasClipboard {
 public:
  CanvasClipboard(const ObjectContext& context, CanvasSelection& geometry, SelectionCommands& commands,
                  CanvasImages& images);
  ~CanvasClipboard();
  CanvasClipboard(const CanvasClipboard&) = delete;
  CanvasClipboard& operator=(const CanvasClipboard&) = delete;

  /// With the select tool and a selection, the drawings; otherwise the PDF text selection's text, if any.
  void copy(Pasteboard& board);
  /// Copies the selected drawings and deletes them; nothing while a mark is locked or a Tape review is shown.
  void cut(Pasteboard& board);
  /// The drawing archive of the selection; nothing after a failure (then reported).
  std::optional<Bytes> selectedDrawingData();
  bool copyDrawingsToPasteboard(Pasteboard& board);
  /// Pastes drawings, or else starts an image paste; true when drawings were pasted or a decode started.
  bool pasteFromPasteboard(Pasteboard& board);
  /// Places the drawings of an archive on `page` around `center` (page units).
  bool pasteDrawingData(const std::optional<Bytes>& data, std::int64_t page, Point center);
  /// A copy of the selection 12 points right of and below it, on its own page.
  void duplicateSelectedDrawings();
  bool importingClipboardImage() const { return imageBusy_; }
  /// Whether the paste command may run now on `board`.
  bool canPaste(const Pasteboard& board) const;
  /// Drops the image that is still decoding (its result is ignored when it arrives).
  void cancelImagePaste() { ++imageRequest_; }

 private:
  void imageDecoded(std::shared_ptr<const ImageAsset> asset, const std::string& failure, std::uint64_t generation,
                    std::uint64_t request, std::uint64_t revision, PageTarget target);
  bool fail(const std::exception& error);

  ObjectContext context_;
  CanvasSelection& geometry_;
  SelectionCommands& commands_;
  CanvasImages& images_;
  bool imageBusy_ = false;
  std::uint64_t imageRequest_ = 0;
  /// Shared with decode jobs: false once the canvas is gone, so a late result goes nowhere.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvo_pdf::macos
