/*
 * Carries the selected drawings to a pasteboard and brings drawings or images back. Drawings
 * travel as one encoded archive in both directions, and duplication uses the same encoding and
 * placement without touching a pasteboard. Images take a longer path: the bytes are read on the
 * main thread, decoded on a pool thread, and handed back to imageDecoded, which inserts the result
 * only if nothing relevant has changed meanwhile. Errors end up as the drawing error text rather
 * than as exceptions to the caller.
 */
#include "platform/canvas/clipboard/CanvasClipboard.h"

#include <QThreadPool>
#include <algorithm>

#include "core/archive/clipboard/DrawingClipboard.h"
#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "core/drawing/Selection.h"
#include "core/drawing/SelectionTransform.h"
#include "platform/canvas/render/ImageImport.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Mark;
using drawing::Tool;

bool selectingDrawings(const ObjectContext& context) {
  return context.drawing.tool() == Tool::select && !context.selection.selection.ids().empty();
}

}  // namespace

CanvasClipboard::CanvasClipboard(const ObjectContext& context, CanvasSelection& geometry, SelectionCommands& commands,
                                 CanvasImages& images)
    : context_(context), geometry_(geometry), commands_(commands), images_(images) {}

// Writes through the shared flag rather than dropping the pointer, because a decode job may hold
// its own reference and checks the value before it uses this object.
CanvasClipboard::~CanvasClipboard() { *alive_ = false; }

bool CanvasClipboard::fail(const std::exception& error) { return reportFailure(context_, error); }

void CanvasClipboard::copy(Pasteboard& board) {
  if (selectingDrawings(context_)) {
    copyDrawingsToPasteboard(board);
    return;
  }
  const std::optional<std::string> text = context_.host.selectedPdfText();
  if (!text || text->empty()) return;
  board.writeString(*text);
}

std::optional<Bytes> CanvasClipboard::selectedDrawingData() {
  try {
    require(!context_.canvas.hasActiveDrawing(), "Finish the current gesture before copying");
    const std::vector<Mark> marks = context_.selection.selection.resolve(context_.drawing.store().marks());
    // Must come before marks.front(), which is undefined on an empty vector.
    require(!marks.empty(), "Select drawings to copy");
    const auto& sizes = context_.viewport.sizes();
    // The first mark decides the page whose size goes into the archive.
    const std::int32_t page = marks.front().page;
    require(page >= 0 && static_cast<std::size_t>(page) < sizes.size(), "Select drawings to copy");
    Bytes bytes = drawing::encodeDrawingClipboard(marks, sizes[static_cast<std::size_t>(page)]);
    // An earlier error is cleared only once encoding has succeeded.
    context_.drawing.setError(std::nullopt);
    return bytes;
  } catch (const std::exception& error) {
    fail(error);
    return std::nullopt;
  }
}

bool CanvasClipboard::copyDrawingsToPasteboard(Pasteboard& board) {
  const std::optional<Bytes> data = selectedDrawingData();
  if (!data) return false;
  // A refused write returns without an error message, whereas a failed one falls out of the switch
  // and is reported below.
  switch (board.writeItem(TolvoPDFDrawingPasteboardType, *data)) {
    case Pasteboard::WriteResult::written: context_.canvas.notifyStatus(); return true;
    case Pasteboard::WriteResult::refused: return false;
    case Pasteboard::WriteResult::failed: break;
  }
  context_.drawing.setError("Could not copy drawings");
  context_.canvas.publishDrawing();
  return false;
}

void CanvasClipboard::cut(Pasteboard& board) {
  if (context_.canvas.reviewTapeActive()) return;
  std::vector<Mark> marks;
  try {
    marks = context_.selection.selection.resolve(context_.drawing.store().marks());
  } catch (const std::exception&) {
    // An inconsistent selection is reported by the copy below.
  }
  if (anyLocked(marks)) return;
  if (context_.drawing.tool() != Tool::select) return;
  // Deletion depends on a confirmed write: if encoding or writing does not succeed, the drawings
  // stay on the page.
  if (copyDrawingsToPasteboard(board)) commands_.deleteSelectedDrawing();
}

// Looks only at the offered types and reads no data, so a paste can still fail on size or content
// after this returned true.
bool CanvasClipboard::canPaste(const Pasteboard& board) const {
  return context_.canvas.documentShown() && !context_.canvas.hasActiveDrawing() && !imageBusy_ &&
         (board.offers(TolvoPDFDrawingPasteboardType) || board.offers(kPngPasteboardType) ||
          board.offers(kTiffPasteboardType));
}

bool CanvasClipboard::pasteFromPasteboard(Pasteboard& board) {
  if (context_.canvas.reviewTapeActive() || !context_.canvas.documentShown() || context_.canvas.hasActiveDrawing() ||
      imageBusy_) {
    return false;
  }
  const std::optional<PageTarget> target = insertionTarget(context_.viewport, context_.host.shownCurrentPage());
  if (!target) return false;
  // Drawings come before images.
  if (board.offers(TolvoPDFDrawingPasteboardType)) {
    return pasteDrawingData(board.data(TolvoPDFDrawingPasteboardType, kMaxDrawingPasteBytes), target->page,
                            target->center);
  }
  std::optional<Bytes> image;
  for (std::string_view type : {kPngPasteboardType, kTiffPasteboardType}) {
    if (!board.offers(type)) continue;
    image = board.data(type, kMaxImagePasteBytes);
    // The first offered type decides. If PNG is offered but exceeds the limit, image stays empty
    // and the error below is shown; TIFF is not read.
    break;
  }
  if (!image || image->empty()) {
    context_.drawing.setError("Clipboard has no supported image or exceeds 64 MiB");
    context_.canvas.notifyStatus();
    return false;
  }

  // These values are the state the paste was made for, and imageDecoded compares them again. If
  // this request is number 5 and cancelImagePaste raises the counter to 6, the result for 5 is
  // dropped.
  const std::uint64_t generation = context_.host.shownGeneration();
  const std::uint64_t revision = context_.drawing.revision();
  const std::uint64_t request = ++imageRequest_;
  // Stays set until the result arrives, even after a cancel, which keeps a second decode from
  // starting alongside the first.
  imageBusy_ = true;
  context_.drawing.setError(std::nullopt);
  context_.canvas.notifyStatus();
  // Decoded on the shared pool: a large picture never blocks the main thread nor the worker queue's renders.
  QThreadPool::globalInstance()->start(
      [data = std::move(*image), alive = alive_, this, generation, request, revision, target = *target]() mutable {
        std::shared_ptr<const ImageAsset> asset;
        std::string failure;
        // An exception must not leave a pool job, so the failure travels to the main thread as
        // text with a null asset.
        try {
          asset = importImageData(data);
        } catch (const std::exception& error) {
          failure = error.what();
        }
        // Gives up the encoded bytes as soon as decoding is over, instead of holding them until
        // the job is destroyed.
        Bytes().swap(data);
        dispatchMain([alive, this, asset = std::move(asset), failure = std::move(failure), generation, request,
                      revision, target] {
          if (!*alive) return;
          imageDecoded(asset, failure, generation, request, revision, target);
        });
      });
  return true;
}

void CanvasClipboard::imageDecoded(std::shared_ptr<const ImageAsset> asset, const std::string& failure,
                                   std::uint64_t generation, std::uint64_t request, std::uint64_t revision,
                                   PageTarget target) {
  // Cleared before any check, so that every exit below allows the next paste.
  imageBusy_ = false;
  // A different document or a superseded request is dropped without a message. This test comes
  // first so that an outdated decode cannot put its error on the current document.
  if (generation != context_.host.shownGeneration() || request != imageRequest_) {
    context_.canvas.notifyStatus();
    return;
  }
  // Any drawing change since the paste, or a gesture in progress, rejects even a well-decoded
  // image and asks for a new paste.
  if (revision != context_.drawing.revision() || context_.canvas.hasActiveDrawing()) {
    context_.drawing.setError("Drawings changed — paste the image again");
    context_.canvas.notifyStatus();
    return;
  }
  if (!asset) {
    context_.drawing.setError(failure);
    context_.canvas.notifyStatus();
    return;
  }
  images_.insertImageAsset(std::move(asset), target.page, target.center);
}

bool CanvasClipboard::pasteDrawingData(const std::optional<Bytes>& data, std::int64_t page, Point center) {
  try {
    const auto& sizes = context_.viewport.sizes();
    // The range is checked in 64 bits before page is narrowed to int and used as an index.
    require(page >= 0 && context_.canvas.documentShown() && page < static_cast<std::int64_t>(sizes.size()),
            "No page to paste into");
    require(!context_.canvas.hasActiveDrawing(), "Finish or cancel the current gesture before pasting");
    // Missing data and data over the limit both arrive here as an empty optional, which has to be
    // tested before it is dereferenced.
    require(data && data->size() <= kMaxDrawingPasteBytes, "Invalid drawing clipboard size");
    const drawing::DrawingClipboard clipboard = drawing::decodeDrawingClipboard(*data);
    std::vector<Mark> placed = drawing::placeDrawingClipboard(clipboard, static_cast<int>(page),
                                                              sizes[static_cast<std::size_t>(page)], center);
    for (Mark& mark : placed) {
      // Only marks that still have the default id get a new one here; an id set during placement
      // is kept.
      if (mark.id == drawing::MarkId{}) mark.id = drawing::newMarkId();
    }
    insertAndSelect(context_, placed);
    return true;
  } catch (const std::exception& error) {
    return fail(error);
  }
}

void CanvasClipboard::duplicateSelectedDrawings() {
  const std::optional<Bytes> data = selectedDrawingData();
  if (!data) return;
  try {
    // Resolved again for the bounds; selectedDrawingData has already refused an empty selection,
    // so front() is valid.
    const std::vector<Mark> marks = context_.selection.selection.resolve(context_.drawing.store().marks());
    const TextBox bounds = drawing::selectionBounds(marks);
    const std::int32_t page = marks.front().page;
    // Bounds are fractions of the page, so the offset is divided by the page size. On a page 600
    // points wide, 12 points are 0.02: a centre at 0.30 moves to 0.32, and one at 0.99 stops at
    // 1.0.
    const PageSize size = context_.viewport.sizes().at(static_cast<std::size_t>(page));
    // Limited to the page's far edges only: the placement fits the copy into the page anyway.
    const Point center{std::min((bounds.left + bounds.right) * 0.5 + kDuplicateOffset / size.width, 1.0),
                       std::min((bounds.top + bounds.bottom) * 0.5 + kDuplicateOffset / size.height, 1.0)};
    pasteDrawingData(data, page, center);
  } catch (const std::exception& error) {
    fail(error);
  }
}

}  // namespace tolvo_pdf::macos
