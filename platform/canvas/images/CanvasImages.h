#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/drawing/ImageAsset.h"
#include "core/drawing/Mark.h"
#include "platform/canvas/CanvasTypes.h"
#include "platform/canvas/gestures/CanvasSelection.h"
#include "platform/canvas/images/ImageCropView.h"
#include "platform/canvas/objects/ObjectHost.h"

namespace tolvo_pdf::macos {

/// Share of the page an inserted picture may take at most, and its largest width in points.
constexpr double kMaxImagePageShare = 0.6;
constexpr double kMaxInsertedImageWidth = 240;

/// Pictures on pages: inserting an image asset as a new image mark sized and centred on a page, flipping,
/// locking and cropping the one selected image, and the interactive crop view. Each change is one undoable store
/// change and is published; a failure is never thrown: its message becomes the drawing error and nothing changes.
/// While the crop view is open the canvas counts as busy (`hasActiveDrawing`). Main thread only.
class CanvasImages {
 public:
  CanvasImages(const ObjectContext& context, CanvasSelection& geometry, const FeatureSwitches& switches);
  ~CanvasImages();
  CanvasImages(const CanvasImages&) = delete;
  CanvasImages& operator=(const CanvasImages&) = delete;

  /// Seen whole in the middle of what shows of the current page, or of the page that fills most of the view when
  /// the current page is cut off (`insertionTarget`); false without a current page.
  bool insertImageAsset(std::shared_ptr<const ImageAsset> asset);
  bool insertImageAsset(std::shared_ptr<const ImageAsset> asset, std::int64_t page, Point center);
  bool flipSelectedImage(drawing::ImageFlip axis);
  void toggleSelectedImageLock();
  /// Opens the crop view over the one selected unlocked image; does nothing otherwise.
  void beginSelectedImageCrop();
  void applyImageCrop(const ImageCrop& crop);

  bool imageCropping() const { return cropView_ != nullptr; }
  ImageCropView* cropView() const { return cropView_; }
  /// Apply, Cancel or reset the open crop view's draft; then the status line is refreshed (reset excepted).
  void applyImageCropDraft();
  void cancelImageCropDraft();
  void resetImageCropDraft();
  /// Removes the crop view without finishing it (a cancel, another document).
  void closeCropView();

 private:
  void cropFinished(const std::optional<ImageCrop>& draft, std::uint64_t generation, std::uint64_t revision,
                    const drawing::Mark& original);
  std::vector<drawing::Mark> selected() const;

  ObjectContext context_;
  CanvasSelection& geometry_;
  const FeatureSwitches& switches_;
  QPointer<ImageCropView> cropView_;
};

}  // namespace tolvo_pdf::macos
