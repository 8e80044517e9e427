#pragma once

#include <functional>
#include <variant>

#include "core/archive/catalog/OwnedPageDocument.h"
#include "core/archive/catalog/PageCatalog.h"

namespace tolvo_pdf::macos {

/// A change of a page catalog; it leaves the catalog as it was when it throws.
using PageEdit = std::function<void(drawing::PageCatalog&)>;

/// The page-list state of one catalog controller: a catalog whose PDF pages all come from one source PDF (the
/// editor's case), or an owned document whose pages come from the PDF assets it holds.
///
/// A value: a copy shares the immutable pages and assets and copies the page list, the undo history and the asset
/// map. Not safe for concurrent use; the controller's live state belongs to the main thread and the worker edits a
/// copy of its own. Every reader fails with `std::bad_variant_access` on a variant left without a value.
struct EditorState {
  std::variant<drawing::PageCatalog, drawing::OwnedPageDocument> content;

  bool owned() const { return content.index() == 1; }
  /// The catalog of either alternative.
  const drawing::PageCatalog& catalog() const;
  /// The owned document; throws "This page controller does not own PDF assets" for a catalog state.
  drawing::OwnedPageDocument& ownedDocument();
  const drawing::OwnedPageDocument& ownedDocument() const;

  /// Applies `pageEdit` to the catalog. A catalog state is edited in place; an owned state edits a copy of its
  /// catalog and hands it to `OwnedPageDocument::update`, which checks it against the assets. When anything
  /// throws the state is unchanged. An empty edit throws `std::bad_function_call`.
  void edit(const PageEdit& pageEdit);

  /// Switches history trimming on in the catalog of either alternative.
  void trimHistory();
};

}  // namespace tolvo_pdf::macos
