#pragma once

// The values that one page-list edit carries from admission on the main thread to the worker queue, and from
// there back to the main thread for publication.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/catalog/CatalogProjection.h"
#include "core/archive/catalog/PDFAssets.h"
#include "core/base/Bytes.h"
#include "core/pdf/Composition.h"
#include "core/text/RichText.h"
#include "platform/plugin/catalog/EditorState.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf {
class Document;
}

namespace tolvo_pdf::macos {

class PDFCatalogController;
class TolvoPDFRichTextEditor;

/// A change of the whole state, run on a private copy on the worker queue.
using StateEdit = std::function<void(EditorState&)>;
/// A step run on the main thread; may be empty.
using CatalogCallback = std::function<void()>;
/// Receives nothing on success and the failure's message otherwise; called once, on the main thread.
using CatalogFinished = std::function<void(const std::optional<std::string>& message)>;

/// Everything an admitted edit needs on the worker queue, taken on the main thread after the canvas's pending
/// drawings were adopted. The pages, assets and source bytes are shared and never change once shared; the working
/// state belongs to the request alone.
struct CatalogEditRequest {
  std::shared_ptr<SerialQueue> queue;
  /// The rich-text editor whose text the edit commits, and the canvas's editor serial when it was taken. Only an
  /// identity: the canvas owns its editors, and the draft is read again only while the canvas still shows it.
  const TolvoPDFRichTextEditor* textDraft = nullptr;
  std::uint64_t textDraftSerial = 0;
  CatalogFinished finished;
  std::weak_ptr<PDFCatalogController> controller;
  StateEdit edit;
  std::shared_ptr<EditorState> workingState;
  std::optional<std::string> ownedPrimary;
  std::optional<drawing::PDFAssets> ownedAssets;
  std::uint64_t catalogRevision = 0;
  drawing::CatalogPageList pagesBefore;
  /// Non-empty marks a drawing transaction, which may not change page backgrounds.
  CatalogCallback committing;
  drawing::AssetPassword assetPassword;
  std::shared_ptr<const Bytes> source;
  std::string password;
  std::uint64_t documentGeneration = 0;
  std::uint64_t drawingRevision = 0;
  std::uint64_t stateEpoch = 0;
  std::optional<text::RichText> textSnapshot;
  CatalogCallback publishing;
  CatalogCallback adopted;
};

/// What the worker stage sends back: the request's callbacks and counters, the edited working state with its
/// projection, and, when a page background changed, the newly composed background document.
struct CatalogEditResult {
  const TolvoPDFRichTextEditor* textDraft = nullptr;
  std::uint64_t textDraftSerial = 0;
  /// Empty on success; the failure's text otherwise, and then nothing below `publishing` is meaningful.
  std::optional<std::string> message;
  CatalogFinished finished;
  std::weak_ptr<PDFCatalogController> controller;
  std::uint64_t documentGeneration = 0;
  std::uint64_t drawingRevision = 0;
  std::uint64_t stateEpoch = 0;
  std::optional<text::RichText> textSnapshot;
  CatalogCallback publishing;
  CatalogCallback committing;
  std::shared_ptr<EditorState> workingState;
  drawing::CatalogProjection projection;
  drawing::CatalogPageList pagesBefore;
  /// Destroyed on the worker queue whichever thread lets go of it last (see `releasedOnQueue`).
  std::shared_ptr<const Document> background;
  PageTransferOmissions omissions;
  CatalogCallback adopted;
  bool changed = false;
  bool backgroundRebuilt = false;
};

/// The worker stage: runs the request's edit on its working state, projects it, decides whether anything and
/// whether a page background changed, and composes the new background when one did. Never throws: every failure
/// becomes the result's message. Touches nothing but the request; runs on the worker queue.
CatalogEditResult runCatalogEdit(CatalogEditRequest request);

/// True when the two page lists differ in length or in the size, backing or rotation of a page at some index.
bool pageBackgroundsDiffer(const drawing::CatalogPageList& before, const drawing::CatalogPageList& after);

/// The deleter of a background document: it hands the last reference to `queue`, so that the document is
/// destroyed there and never on the main thread.
template <typename T>
struct ReleaseOnQueue {
  std::shared_ptr<T> object;
  std::shared_ptr<SerialQueue> queue;
  void operator()(T*) {
    std::shared_ptr<SerialQueue> target = std::move(queue);
    target->async([held = std::move(object)] {});
  }
};

/// A second owner of `object` whose release moves the destruction of `object` onto `queue`. The returned pointer
/// holds the only other reference once the caller drops its own.
template <typename T>
std::shared_ptr<const T> releasedOnQueue(std::shared_ptr<T> object, std::shared_ptr<SerialQueue> queue) {
  T* raw = object.get();
  return std::shared_ptr<const T>(raw, ReleaseOnQueue<T>{std::move(object), std::move(queue)});
}

}  // namespace tolvo_pdf::macos
