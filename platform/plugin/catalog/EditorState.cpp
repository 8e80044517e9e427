/*
 * Reads and changes the page list without the caller asking which alternative the state holds;
 * each visitor picks its branch at compile time. A plain catalog is changed directly, while an
 * owned document only takes a changed copy through `update`, so neither `edit` nor `trimHistory`
 * can go around its checks.
 */
#include "platform/plugin/catalog/EditorState.h"

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

using drawing::OwnedPageDocument;
using drawing::PageCatalog;

const PageCatalog& EditorState::catalog() const {
  // The lambda names its return type because deduction would drop the reference, and the caller
  // would get a reference to a destroyed copy.
  return std::visit(
      [](const auto& held) -> const PageCatalog& {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, PageCatalog>) {
          return held;
        } else {
          return held.catalog();
        }
      },
      content);
}

OwnedPageDocument& EditorState::ownedDocument() {
  require(owned(), "This page controller does not own PDF assets");
  return std::get<OwnedPageDocument>(content);
}

const OwnedPageDocument& EditorState::ownedDocument() const {
  require(owned(), "This page controller does not own PDF assets");
  return std::get<OwnedPageDocument>(content);
}

void EditorState::edit(const PageEdit& pageEdit) {
  std::visit(
      [&](auto& held) {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, PageCatalog>) {
          pageEdit(held);
        } else {
          // The owned document checks the edited catalog against its assets before it takes it.
          PageCatalog edited = held.catalog();
          pageEdit(edited);
          // Reached only when `pageEdit` returned, so a throwing edit discards the copy and leaves
          // `held` alone.
          held.update(std::move(edited));
        }
      },
      content);
}

void EditorState::trimHistory() {
  std::visit(
      [](auto& held) {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, PageCatalog>) {
          held.setTrimsHistory(true);
        } else {
          // The owned document exposes its catalog read-only; an update with the flag set keeps every check.
          if (held.catalog().trimsHistory()) return;
          PageCatalog trimmed = held.catalog();
          trimmed.setTrimsHistory(true);
          held.update(std::move(trimmed));
        }
      },
      content);
}

}  // namespace tolvo_pdf::macos
