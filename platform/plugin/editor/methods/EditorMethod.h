#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/archive/catalog/PageCatalog.h"
#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

class TPDesktopEditor;

/// One call of the editor channel as a method sees it, after the argument prologue.
struct EditorCall {
  const FlutterMethodCall& call;
  /// The argument when it is a map, else an empty map: every key check reads this.
  const FlutterValue& options;
  /// The call's reply. A method answers it at once, keeps it for later, or hands it to a job; a method that
  /// throws before answering is answered by the dispatcher with `TPError(message)`.
  FlutterResult result;
  /// The catalog and its page list as the call began, for methods past the gate; one call sees one page list.
  std::shared_ptr<const drawing::PageCatalog> catalog;
  drawing::CatalogPageList pages;

  const FlutterValue& argument() const { return call.arguments; }
};

/// Where a method sits relative to the gate of the editor channel. Later stages include the earlier checks.
enum class EditorMethodStage : std::uint8_t {
  /// Runs with or without a document; tests what it needs itself.
  ungated,
  /// Needs an open, unsuspended document without a pending reviewed note.
  document,
  /// Also sees the call's catalog snapshot (`EditorCall::catalog`, `pages`).
  catalog,
  /// Also refused for a read-only preview: "Revision preview is read-only".
  writable,
};

using EditorMethodBody = void (*)(TPDesktopEditor& editor, EditorCall& call);

/// One row of the dispatch table: a method name, its stage and its body. Names in one row of the channel's
/// documentation that share a body appear as separate rows with the same body.
struct EditorMethod {
  std::string_view name;
  EditorMethodStage stage;
  EditorMethodBody body;
  /// Answered with the state and nothing else while a text draft is preserved.
  bool heldByDraft = true;
};

/// The dispatch table, in the order in which names are tried: every stage's rows after the earlier stage's.
std::span<const EditorMethod> editorMethods();

/// The row for `name`; null when the table has none (answered "not implemented" once the gate has passed).
const EditorMethod* findEditorMethod(std::string_view name);

}  // namespace tolvo_pdf::macos
