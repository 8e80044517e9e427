// The publish stage of a page-list edit: on the main thread, a result is installed only while nothing it was
// computed from has moved, and the user's place on the canvas is kept.

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <utility>

#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/pages/TolvoPDFPageTextPresentation.h"

namespace tolvo_pdf::macos {

namespace {

constexpr const char* kStale = "Document changed while preparing the page action. Try again.";
constexpr const char* kTextChanged = "Text changed while preparing pages. Press Done again.";
constexpr const char* kUnknownFailure = "Unable to prepare the page action.";

/// Where the user is on the canvas before a full publication.
struct Place {
  std::int64_t page = 0;
  std::optional<drawing::PageId> pageId;
  double zoom = 1;
  int rotation = 0;
  std::vector<drawing::MarkId> selection;
};

Place placeOf(PDFCanvas& canvas, const drawing::CatalogPageList& pagesBefore) {
  Place place;
  place.page = canvas.currentPage();
  const std::size_t index = static_cast<std::size_t>(std::max<std::int64_t>(place.page, 0));
  if (index < pagesBefore.size()) place.pageId = pagesBefore[index]->id;
  place.zoom = canvas.zoom();
  place.rotation = canvas.displayRotation();
  place.selection = canvas.drawingSelection().selectedDrawingIds();
  return place;
}

bool isStale(const CatalogEditResult& result, PDFCanvas& canvas, std::uint64_t stateEpoch) {
  if (canvas.documentGeneration() != result.documentGeneration) return true;
  if (canvas.drawingRevision() != result.drawingRevision) return true;
  if (stateEpoch != result.stateEpoch) return true;
  if (result.textDraft) {
    return canvas.richTextEditor() != result.textDraft || canvas.richText().editorSerial() != result.textDraftSerial;
  }
  return canvas.hasActiveDrawing();
}

/// The selected ids that some mark of `marks` still carries, in their order.
std::vector<drawing::MarkId> survivingSelection(const std::vector<drawing::MarkId>& selection,
                                                const std::vector<drawing::Mark>& marks) {
  std::set<drawing::MarkId> present;
  for (const drawing::Mark& mark : marks) present.insert(mark.id);
  std::vector<drawing::MarkId> kept;
  for (const drawing::MarkId id : selection) {
    if (present.contains(id)) kept.push_back(id);
  }
  return kept;
}

/// Runs the install steps with `adopting` set, so that the canvas's reports of the drawings it is given are not
/// adopted back; a failure of any kind stops them and becomes `error`. What was done before it stays done.
void installGuarded(bool& adopting, std::optional<std::string>& error, const std::function<void()>& install) {
  adopting = true;
  try {
    install();
  } catch (const std::exception& failure) {
    error = failure.what();
  } catch (...) {
    error = kUnknownFailure;
  }
  adopting = false;
}

std::vector<int> rotationsOf(const drawing::CatalogProjection& projection) {
  return std::vector<int>(projection.rotations.begin(), projection.rotations.end());
}

}  // namespace

void PDFCatalogController::refuse(const CatalogFinished& finished, const std::string& message) {
  error_ = message;
  if (finished) finished(message);
  notifyChange();
}

void PDFCatalogController::publish(CatalogEditResult result) {
  PDFCanvas* canvas = canvas_.data();
  if (!valid_ || !canvas) {
    if (result.finished) result.finished(std::string("Document owner was closed while preparing text"));
    return;
  }
  busy_ = false;
  if (isStale(result, *canvas, stateEpoch_)) return refuse(result.finished, kStale);
  try {
    // The canvas still shows the draft (the stale check made sure), so it is alive to be read.
    if (result.textDraft && result.textDraft->snapshot() != result.textSnapshot) {
      return refuse(result.finished, kTextChanged);
    }
  } catch (const std::exception& failure) {
    return refuse(result.finished, failure.what());
  }
  if (result.message) return refuse(result.finished, *result.message);
  try {
    if (result.publishing) result.publishing();
  } catch (const std::exception& failure) {
    return refuse(result.finished, failure.what());
  }
  if (!result.changed) {
    if (result.committing) result.committing();
    if (result.finished) result.finished(std::nullopt);
    notifyChange();
    return;
  }
  if (result.committing) {
    publishDrawingTransaction(result, *canvas);
  } else {
    publishFully(result, *canvas);
  }
}

void PDFCatalogController::publishDrawingTransaction(CatalogEditResult& result, PDFCanvas& canvas) {
  installGuarded(adopting_, error_, [&] {
    auto presentation = std::make_shared<const TolvoPDFPageTextPresentation>(result.workingState->catalog(),
                                                                             canvas.pageTextPresentation().get());
    // The state changes only as the canvas takes the drawings, so a canvas that refuses installs nothing.
    canvas.replaceIdleDrawings(result.projection.marks, std::move(presentation), [&] {
      state_ = result.workingState;
      ++stateEpoch_;
      recordedRevision_ = canvas.drawingRevision();
      result.committing();
    });
  });
  if (result.finished) result.finished(error_);
  notifyChange();
}

void PDFCatalogController::publishFully(CatalogEditResult& result, PDFCanvas& canvas) {
  const Place place = placeOf(canvas, result.pagesBefore);
  std::uint64_t generationAfter = canvas.documentGeneration();
  installGuarded(adopting_, error_, [&] {
    auto presentation = std::make_shared<const TolvoPDFPageTextPresentation>(result.workingState->catalog(),
                                                                             canvas.pageTextPresentation().get());
    const drawing::CatalogProjection& projection = result.projection;
    if (result.backgroundRebuilt) {
      canvas.showDocument(result.background, projection.sizes, projection.marks, rotationsOf(projection));
      // Showing a document resets the display rotation and the zoom.
      for (int turn = 0; turn < place.rotation; ++turn) canvas.rotateClockwise();
      canvas.setZoomValue(place.zoom);
    } else {
      canvas.replaceDrawings(projection.marks);
    }
    canvas.adoptPageTextPresentation(std::move(presentation));
    const std::optional<std::size_t> found =
        place.pageId ? result.workingState->catalog().indexOf(*place.pageId) : std::nullopt;
    if (result.backgroundRebuilt) {
      const std::int64_t last = static_cast<std::int64_t>(projection.pageIds.size()) - 1;
      canvas.goToPage(found ? static_cast<std::int64_t>(*found) : std::min(place.page, last));
    } else if (found && static_cast<std::int64_t>(*found) != place.page) {
      canvas.goToPage(static_cast<std::int64_t>(*found));
    }
    state_ = result.workingState;
    ++stateEpoch_;
    if (result.backgroundRebuilt) omissions_ = result.omissions;
    recordedRevision_ = canvas.drawingRevision();
    canvas.acknowledgeExternalHistory();
    const std::vector<drawing::MarkId> selection = survivingSelection(place.selection, projection.marks);
    canvas.drawingSelection().selectDrawingIds(selection);
    generationAfter = canvas.documentGeneration();
    if (result.backgroundRebuilt && backgroundChanged_) backgroundChanged_(result.background, projection);
  });
  if (result.finished) result.finished(error_);
  notifyChange();
  const bool undisturbed = valid_ && !busy_ && !error_ && state_ == result.workingState &&
                           stateEpoch_ == result.stateEpoch + 1 && canvas_ &&
                           canvas_->documentGeneration() == generationAfter;
  if (result.adopted && undisturbed) result.adopted();
}

}  // namespace tolvo_pdf::macos
