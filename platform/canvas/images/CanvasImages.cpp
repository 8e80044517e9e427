/*
 * Inserts pictures as four-cornered marks and flips, locks or crops the one selected picture.
 * Edits resolve the selection against the store, build a changed mark and write it back by id,
 * then advance the drawing revision, repaint and publish. Interactive cropping opens an
 * `ImageCropView` over the canvas and remembers the document generation, drawing revision and mark
 * it started from. Its result returns through `cropFinished`, which applies the draft only if
 * generation and revision are unchanged.
 */
#include "platform/canvas/images/CanvasImages.h"

#include <algorithm>
#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/Identity.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Mark;
using drawing::Tool;

// Both edges count as inside; a NaN fails the comparisons and is refused.
bool unitCoordinate(double value) { return value >= 0 && value <= 1; }

}  // namespace

// `geometry` and `switches` are kept by reference and must outlive this object. The switches are
// read when a crop view opens, so a later change applies to the next one.
CanvasImages::CanvasImages(const ObjectContext& context, CanvasSelection& geometry, const FeatureSwitches& switches)
    : context_(context), geometry_(geometry), switches_(switches) {}

// The crop view's callback holds `this`, so the view must not stay open beyond this object.
CanvasImages::~CanvasImages() { closeCropView(); }

// Returns copies of the marks, so they stay valid when the store is updated afterwards.
std::vector<Mark> CanvasImages::selected() const {
  return context_.selection.selection.resolve(context_.drawing.store().marks());
}

bool CanvasImages::insertImageAsset(std::shared_ptr<const ImageAsset> asset) {
  const std::optional<PageTarget> target = insertionTarget(context_.viewport, context_.host.shownCurrentPage());
  // Having no target is not treated as a failure: no drawing error is set.
  if (!target) return false;
  return insertImageAsset(std::move(asset), target->page, target->center);
}

bool CanvasImages::insertImageAsset(std::shared_ptr<const ImageAsset> asset, std::int64_t page, Point center) {
  try {
    const auto& sizes = context_.viewport.sizes();
    require(asset && page >= 0 && page < static_cast<std::int64_t>(sizes.size()) && context_.canvas.documentShown() &&
                !context_.canvas.hasActiveDrawing(),
            "Finish the current gesture and select a page before inserting an image");
    require(unitCoordinate(center.x) && unitCoordinate(center.y), "Invalid image insertion center");
    const PageSize size = sizes[static_cast<std::size_t>(page)];
    // At most 240 points wide and 60 % of the page either way, keeping the picture's aspect; never enlarged.
    double width = std::min(kMaxImagePageShare * size.width, kMaxInsertedImageWidth);
    double height = width * asset->height / asset->width;
    // The height limit is applied second and shrinks both sides alike. A 1000 by 3000 picture on a
    // 600 by 800 page starts at 240 by 720 and ends at 160 by 480.
    if (height > kMaxImagePageShare * size.height) {
      width *= kMaxImagePageShare * size.height / height;
      height = kMaxImagePageShare * size.height;
    }
    // Point sizes become fractions of the page here, so 240 points on a page 600 wide are 0.4.
    const TextBox placed = placedBox(center, width / size.width, height / size.height);
    const double left = placed.left, top = placed.top, right = placed.right, bottom = placed.bottom;

    Mark mark;
    mark.tool = Tool::image;
    mark.page = static_cast<std::int32_t>(page);
    mark.style = StrokeStyle{0, 0, 0, 1, 1, 0, 0, 0, 0};
    mark.smoothing = InkSmoothing::straight;
    // The corners run from top left to top right, bottom right and bottom left. Opening the crop
    // view needs exactly four points and passes them on in this order.
    mark.points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    mark.bounds = {left, top, right, bottom};
    // The asset is given away here, so its dimensions must be read before this line.
    mark.image = std::move(asset);
    mark.imageCrop = ImageCrop{};
    mark.id = drawing::newMarkId();
    insertAndSelect(context_, {mark});
    return true;
  } catch (const std::exception& error) {
    return reportFailure(context_, error);
  }
}

bool CanvasImages::flipSelectedImage(drawing::ImageFlip axis) {
  try {
    require(!context_.canvas.hasActiveDrawing(), "Finish or cancel the current gesture before flipping");
    const std::vector<Mark> marks = selected();
    require(marks.size() == 1, "Select one image to flip");
    // Frame and ids are taken before the store changes, so they describe the selection as it was
    // before the flip.
    const std::optional<drawing::SelectionFrame> frame = geometry_.baseFrameForSelection(marks);
    const std::set<drawing::MarkId> ids = context_.selection.selection.ids();
    const Mark flipped = drawing::flippedImage(marks.front(), axis);
    context_.drawing.store().updateById(flipped.id, flipped);
    context_.drawing.advanceRevision();
    // A turned frame stays with the flipped picture.
    if (frame) geometry_.retainSelectionFrame(*frame, flipped.page, ids);
    context_.drawing.setError(std::nullopt);
    context_.canvas.setNeedsDisplay();
    context_.canvas.publishDrawing();
    return true;
  } catch (const std::exception& error) {
    return reportFailure(context_, error);
  }
}

// Success and failure both end in the repaint and publish below, so a refused toggle also shows
// its message.
void CanvasImages::toggleSelectedImageLock() {
  try {
    const std::vector<Mark> marks = selected();
    require(marks.size() == 1 && marks.front().image && !context_.canvas.hasActiveDrawing(),
            "Select one image to lock or unlock");
    toggleLocked(context_, marks.front());
  } catch (const std::exception& error) {
    context_.drawing.setError(error.what());
  }
  context_.canvas.setNeedsDisplay();
  context_.canvas.publishDrawing();
}

// `crop` replaces the mark's crop instead of being added to it; `cropFinished` does that
// composition beforehand.
void CanvasImages::applyImageCrop(const ImageCrop& crop) {
  try {
    const std::vector<Mark> marks = selected();
    require(marks.size() == 1, "Select one image to crop");
    const Mark cropped = drawing::croppedImage(marks.front(), crop);
    context_.drawing.store().updateById(cropped.id, cropped);
    context_.drawing.advanceRevision();
    // The frame is derived again from the new, smaller picture.
    context_.selection.dropFrame();
    context_.drawing.setError(std::nullopt);
  } catch (const std::exception& error) {
    context_.drawing.setError(error.what());
  }
  context_.canvas.setNeedsDisplay();
  context_.canvas.publishDrawing();
}

void CanvasImages::beginSelectedImageCrop() {
  std::vector<Mark> marks;
  try {
    marks = selected();
  } catch (const std::exception&) {
    return;
  }
  // These cases give up silently, without setting a drawing error.
  if (marks.size() != 1 || !marks.front().image || marks.front().locked || marks.front().points.size() != 4 ||
      context_.canvas.hasActiveDrawing()) {
    return;
  }
  const Mark& mark = marks.front();
  if (!geometry_.validPage(mark.page)) return;
  // The view lives in widget coordinates: the strip's, less the scroll origin.
  const Point origin = context_.viewport.origin();
  std::array<Point, 4> corners;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point view = geometry_.toView(mark.page, mark.points[i]);
    corners[i] = {view.x - origin.x, view.y - origin.y};
  }
  QWidget& canvas = context_.host.canvasWidget();
  // The canvas widget is the Qt parent and may delete the view itself; `cropView_` is a `QPointer`
  // and then becomes null.
  auto* view = new ImageCropView(&canvas, corners, QRectF(canvas.rect()));
  cropView_ = view;
  // `original` is a copy, because `mark` refers into a local vector that is gone when the callback
  // runs. Generation and revision are those at opening, for comparison when the crop ends.
  view->finished = [this, generation = context_.host.shownGeneration(), revision = context_.drawing.revision(),
                    original = mark](const std::optional<ImageCrop>& draft) {
    cropFinished(draft, generation, revision, original);
  };
  view->setShowsActions(switches_.showsImageCropActions);
  view->show();
  view->raise();
  view->setFocus(Qt::OtherFocusReason);
  context_.host.refreshSelectionActions();
  context_.canvas.notifyStatus();
}

void CanvasImages::cropFinished(const std::optional<ImageCrop>& draft, std::uint64_t generation, std::uint64_t revision,
                                const Mark& original) {
  // Closing first makes `imageCropping()` false before the actions are refreshed or the crop is
  // published.
  closeCropView();
  // A cancelled draft, another shown document or any drawing change since opening discards the
  // crop.
  if (!draft || generation != context_.host.shownGeneration() || revision != context_.drawing.revision()) {
    context_.host.refreshSelectionActions();
  } else {
    // The draft is a crop of what was visible: compose it with the crop the picture had.
    const ImageCrop& was = original.imageCrop;
    // The draft's fractions are scaled by the visible part. If the picture showed 0.2 to 0.8 and
    // the draft keeps 0.5 to 1, the new crop runs from 0.2 + 0.5 * 0.6 = 0.5 to 0.8.
    const double w = was.right - was.left, h = was.bottom - was.top;
    applyImageCrop({was.left + draft->left * w, was.top + draft->top * h, was.left + draft->right * w,
                    was.top + draft->bottom * h});
  }
  context_.host.canvasWidget().setFocus(Qt::OtherFocusReason);
  context_.canvas.notifyStatus();
}

void CanvasImages::closeCropView() {
  if (!cropView_) return;
  ImageCropView* view = cropView_;
  // Cleared before `close()`, so a nested call made while closing finds no view and returns.
  cropView_ = nullptr;
  view->close();
  // This can run inside the view's own `finished` callback, which also holds the `original` mark
  // that `cropFinished` still reads. Deleting the view at once would destroy both while in use.
  view->deleteLater();
}

void CanvasImages::applyImageCropDraft() {
  if (cropView_) cropView_->applyCrop();
  context_.canvas.notifyStatus();
}

void CanvasImages::cancelImageCropDraft() {
  if (cropView_) cropView_->cancelCrop();
  context_.canvas.notifyStatus();
}

void CanvasImages::resetImageCropDraft() {
  if (cropView_) cropView_->resetCrop();
}

}  // namespace tolvo_pdf::macos
