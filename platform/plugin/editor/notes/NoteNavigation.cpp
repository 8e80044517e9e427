/*
 * Acts on one row of the notes list that the editor holds: jumps to it, previews a tape or starts
 * editing a comment. The three channel methods first resolve the token and index they are given to
 * a fresh entry, so a stale list or a removed note is refused before the canvas is changed. Tape
 * previews and edits answer with the editor state at once. Showing a comment can instead start an
 * asynchronous reveal, which answers from its completion after checking the request again.
 */
#include <memory>
#include <optional>
#include <string>

#include "core/base/Error.h"
#include "core/store/snapshot/AnnotationIndex.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::AnnotationEntry;
using drawing::AnnotationEntryKind;

constexpr char kNotesChanged[] = "Notes changed";

/// The row that the call names by token and index, resolved against the current catalog: rows survive catalog
/// edits, and a note removed since gives "Note removed".
AnnotationEntry resolvedRow(TPDesktopEditor& editor, const EditorCall& call) {
  const NotesQuery& notes = editor.notes();
  const FlutterValue& token = call.options["token"];
  const FlutterValue& index = call.options["index"];
  // The emptiness test must come before `size() - 1`, which would wrap around for zero rows. With
  // 3 rows, indexes 0 to 2 pass.
  require(call.argument().isMap() && token.isString() && !notes.identity.empty() && token.string() == notes.identity &&
              notes.generation == editor.document().generation && notes.policyEpoch == editor.textPolicy().epoch &&
              !notes.rows.empty() && TPInteger(index, 0, static_cast<double>(notes.rows.size() - 1)),
          kNotesChanged);
  require(!editor.document().owner->busy() && !canvasEditActive(editor), "Finish the active edit before opening notes");
  const AnnotationEntry& row = notes.rows[static_cast<std::size_t>(integerOf(index))];
  // The stored row supplies just the two ids. Callers use the kind, bounds and lock of the
  // returned entry, since those in the row may predate an edit.
  std::optional<AnnotationEntry> entry = drawing::AnnotationIndex::resolve(*call.catalog, row.page, row.mark);
  require(entry.has_value(), "Note removed");
  return std::move(*entry);
}

void revealEntry(TPDesktopEditor& editor, const AnnotationEntry& entry) {
  // The index is zero-based here, while the rows sent to the host count from one: a note listed on
  // page 3 is revealed with index 2.
  editor.canvas().reveal().revealAnnotationOnPage(static_cast<std::int64_t>(entry.pageIndex), entry.bounds);
}

/// What a comment-source reveal captured at the request; the check holds only while all of it still does. It
/// keeps the catalog controller of the request alive, never the editor.
struct SourceRequest {
  // Holding the controller also keeps its address from being reused, so the pointer comparison in
  // `authorized` cannot mistake a later controller for this one.
  std::shared_ptr<PDFCatalogController> owner;
  std::string token;
  std::weak_ptr<TPDesktopEditor> editor;
  std::uint64_t generation = 0;
  std::uint64_t policyEpoch = 0;
  std::uint64_t revision = 0;

  // Stricter than `resolvedRow`: the catalog revision must match too, so an edit that leaves the
  // notes list usable still ends a pending reveal.
  bool authorized() const {
    std::shared_ptr<TPDesktopEditor> current = editor.lock();
    if (current == nullptr) return false;
    const EditorDocument& document = current->document();
    if (document.owner.get() != owner.get() || document.generation != generation ||
        current->textPolicy().epoch != policyEpoch || document.suspended || document.closing ||
        current->notes().identity != token || owner->busy()) {
      return false;
    }
    std::shared_ptr<const drawing::PageCatalog> catalog = owner->catalog();
    return catalog != nullptr && catalog->revision() == revision && !current->canvas().blocksSourceTextSelection();
  }
};

void revealCommentSource(TPDesktopEditor& editor, const EditorCall& call, drawing::MarkId mark) {
  auto request = std::make_shared<const SourceRequest>(
      SourceRequest{editor.document().owner, editor.notes().identity, editor.weak(), editor.document().generation,
                    editor.textPolicy().epoch, call.catalog->revision()});
  FlutterResult result = call.result;
  editor.canvas().reveal().revealCommentSource(
      mark, [request] { return request->authorized(); },
      [request, result](bool revealed) {
        std::shared_ptr<TPDesktopEditor> current = request->editor.lock();
        // The document may have changed since the canvas last ran the check, so success is
        // confirmed once more. The locked pointer keeps the editor alive while its state is read.
        if (revealed && current != nullptr && request->authorized()) {
          result(current->state());
        } else {
          result(codedError("notes_stale", "Note source changed"));
        }
      });
}

}  // namespace

void showAnnotationMethod(TPDesktopEditor& editor, EditorCall& call) {
  const AnnotationEntry entry = resolvedRow(editor, call);
  TPGuardedCanvas& canvas = editor.canvas();
  canvas.reveal().clearReviewTape();
  // A comment without a mark, or one met while source text selection is blocked, falls through to
  // the plain jump to its bounds. The early return matters because the completion gives the
  // answer, and a call gets one.
  if (entry.kind == AnnotationEntryKind::comment && entry.mark && !canvas.blocksSourceTextSelection()) {
    revealCommentSource(editor, call, *entry.mark);
    return;
  }
  revealEntry(editor, entry);
  call.result(editor.state());
}

void previewTapeMethod(TPDesktopEditor& editor, EditorCall& call) {
  const AnnotationEntry entry = resolvedRow(editor, call);
  const FlutterValue& revealed = call.options["revealed"];
  // The preview call stands last because it acts on the canvas: short-circuiting keeps it from
  // running for another kind of row and guards the dereference of `entry.mark`.
  require(TPBoolean(revealed) && entry.kind == AnnotationEntryKind::tape && entry.mark &&
              editor.canvas().reveal().previewReviewTape(*entry.mark, revealed.doubleValue() == 1),
          "Tape review unavailable");
  revealEntry(editor, entry);
  call.result(editor.state());
}

void editAnnotationMethod(TPDesktopEditor& editor, EditorCall& call) {
  const AnnotationEntry entry = resolvedRow(editor, call);
  // As with tapes, the call that acts comes last, so a locked note or a preview document is
  // refused before editing begins.
  require(!editor.document().preview && entry.kind == AnnotationEntryKind::comment && entry.mark && !entry.locked &&
              editor.canvas().notes().beginEditingNote(*entry.mark),
          "Note editing unavailable");
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
