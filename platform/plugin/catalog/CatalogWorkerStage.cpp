// The worker stage of a page-list edit: the edit runs on the request's copy of the state, and a new background PDF
// is composed only when what the pages show beneath their marks changed.

#include <exception>
#include <utility>

#include "core/archive/catalog/CompositionSources.h"
#include "core/base/Error.h"
#include "core/pdf/Document.h"
#include "platform/plugin/catalog/CatalogEdit.h"

namespace tolvo_pdf::macos {

using drawing::CatalogPage;
using drawing::CatalogPageList;

namespace {

bool samePageBackground(const CatalogPage& a, const CatalogPage& b) {
  return a.size.width == b.size.width && a.size.height == b.size.height && a.rotation == b.rotation &&
         drawing::sameBacking(a.backing, b.backing);
}

bool samePageObjects(const CatalogPageList& before, const CatalogPageList& after) {
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) return false;
  }
  return true;
}

/// Equal counts and, in key order, equal keys naming the same asset objects; the byte totals are not compared.
bool sameAssets(const drawing::PDFAssets& a, const drawing::PDFAssets& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second != j->second) return false;
  }
  return true;
}

struct Comparison {
  bool changed = false;
  bool backgroundRebuilt = false;
};

Comparison compare(const CatalogEditRequest& request, const EditorState& edited, const CatalogPageList& after) {
  const drawing::PageCatalog& catalog = edited.catalog();
  bool primaryChanged = false;
  bool assetsChanged = false;
  if (edited.owned()) {
    const drawing::OwnedPageDocument& document = edited.ownedDocument();
    primaryChanged = document.primary() != request.ownedPrimary;
    assetsChanged = request.ownedAssets && !sameAssets(document.assets(), *request.ownedAssets);
  }
  Comparison comparison;
  comparison.changed = catalog.revision() != request.catalogRevision || !samePageObjects(request.pagesBefore, after) ||
                       primaryChanged || assetsChanged;
  comparison.backgroundRebuilt = pageBackgroundsDiffer(request.pagesBefore, after) || primaryChanged;
  return comparison;
}

/// The composed document and its omissions, before the release that moves its destruction onto the queue.
PDFCompositionResult compose(const CatalogEditRequest& request, const EditorState& edited) {
  require(!request.committing, "Drawing transaction cannot change page backgrounds");
  if (edited.owned()) {
    const drawing::OwnedPageDocument& document = edited.ownedDocument();
    return drawing::prepareOwnedCatalogBackground(document.catalog(), document.assets(), document.primary(),
                                                  request.assetPassword);
  }
  require(static_cast<bool>(request.source), "Create an autosaved document before editing pages");
  // The composition takes ownership of its bytes, so the shared source is copied once.
  return {drawing::prepareCatalogBackground(Bytes(*request.source), edited.catalog(), request.password), {}};
}

void runStages(const CatalogEditRequest& request, CatalogEditResult& result) {
  request.edit(*request.workingState);
  const drawing::PageCatalog& catalog = request.workingState->catalog();
  result.projection = catalog.project();
  const CatalogPageList after = catalog.pages();
  const Comparison comparison = compare(request, *request.workingState, after);
  result.changed = comparison.changed;
  result.backgroundRebuilt = comparison.backgroundRebuilt;
  if (comparison.backgroundRebuilt) {
    PDFCompositionResult composed = compose(request, *request.workingState);
    result.omissions = composed.omissions;
    result.background = releasedOnQueue(std::move(composed.document), request.queue);
  }
}

}  // namespace

bool pageBackgroundsDiffer(const CatalogPageList& before, const CatalogPageList& after) {
  if (before.size() != after.size()) return true;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !samePageBackground(*before[i], *after[i])) return true;
  }
  return false;
}

CatalogEditResult runCatalogEdit(CatalogEditRequest request) {
  CatalogEditResult result;
  try {
    runStages(request, result);
  } catch (const std::exception& failure) {
    result.message = failure.what();
  } catch (...) {
    result.message = "Unable to prepare the page action.";
  }
  if (result.message) {
    // Nothing of a failed edit is published; a document already composed goes back to the queue with it.
    result.background.reset();
    result.changed = false;
    result.backgroundRebuilt = false;
  }
  result.textDraft = request.textDraft;
  result.textDraftSerial = request.textDraftSerial;
  result.finished = std::move(request.finished);
  result.controller = std::move(request.controller);
  result.documentGeneration = request.documentGeneration;
  result.drawingRevision = request.drawingRevision;
  result.stateEpoch = request.stateEpoch;
  result.textSnapshot = std::move(request.textSnapshot);
  result.publishing = std::move(request.publishing);
  result.committing = std::move(request.committing);
  result.workingState = std::move(request.workingState);
  result.pagesBefore = std::move(request.pagesBefore);
  result.adopted = std::move(request.adopted);
  return result;
}

}  // namespace tolvo_pdf::macos
