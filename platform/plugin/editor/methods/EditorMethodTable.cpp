/*
 * Binds each method name of the editor channel to its stage and body in one compile-time table,
 * and looks rows up by name. The rows stand in stage order, which the build checks, and each group
 * needs the checks of the groups before it. The row found carries all that is known before the
 * body runs: how far through the gate the call must come and whether a preserved text draft holds
 * it back. Some names share a body, which receives only the editor and the call, so it has to
 * learn from the call itself which name was used.
 */
#include <algorithm>
#include <array>

#include "platform/plugin/editor/methods/EditorMethod.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"

namespace tolvo_pdf::macos {

namespace {

using enum EditorMethodStage;

// The order in which names are tried. A new method is one row here and one file in this folder (or in open/ and
// save/ for opening and saving). Rows without a draft hold (`false`) still run while a text draft is preserved.
constexpr auto kMethods = std::to_array<EditorMethod>({
    // Before the gate: with or without a document.
    {"noteEditorPresentation", ungated, noteEditorPresentationMethod},
    {"workspaceKeyboardRouting", ungated, workspaceKeyboardRoutingMethod},
    {"chromeInputBlocked", ungated, chromeInputBlockedMethod},
    {"focusChrome", ungated, focusChromeMethod},
    {"prepareAnnotationObjects", ungated, prepareAnnotationObjectsMethod},
    {"retainLegacyRecovery", ungated, annotationObjectMethod},
    {"retainRecoveriesFrom", ungated, annotationObjectMethod},
    {"readLegacyCheckpoint", ungated, annotationObjectMethod},
    {"readLegacySyncJournal", ungated, annotationObjectMethod},
    {"writeLegacySyncJournal", ungated, annotationObjectMethod},
    {"readObjectSyncJournal", ungated, annotationObjectMethod},
    {"writeObjectSyncJournal", ungated, annotationObjectMethod},
    {"readAnnotationObject", ungated, annotationObjectMethod},
    {"containsAnnotationObject", ungated, annotationObjectMethod},
    {"importAnnotationObject", ungated, annotationObjectMethod},
    {"importAnnotationObjectBatch", ungated, annotationObjectMethod},
    {"pinAnnotationCandidate", ungated, annotationObjectMethod},
    {"reconcileAnnotationCandidates", ungated, annotationObjectMethod},
    {"validateAnnotationCandidate", ungated, annotationObjectMethod},
    {"open", ungated, openMethod},
    {"renderCacheBudget", ungated, renderCacheBudgetMethod},
    {"prepareLegacyInk", ungated, prepareLegacyInkMethod},
    {"viewportInsets", ungated, viewportInsetsMethod},
    {"screenCaptureAllowed", ungated, screenCaptureAllowedMethod},
    {"accessSuspended", ungated, accessSuspendedMethod},
    {"closeIfIdle", ungated, closeIfIdleMethod},
    {"close", ungated, closeMethod},
    // Open documents, read-only previews included.
    {"page", document, pageMethod, false},
    {"fit", document, fitMethod, false},
    // The same, with the call's catalog.
    {"pageSize", catalog, pageSizeMethod, false},
    {"bookmarks", catalog, bookmarksMethod, false},
    {"clearTapePreview", catalog, clearTapePreviewMethod},
    {"search", catalog, searchMethod, false},
    {"clearSearch", catalog, clearSearchMethod, false},
    {"showSearchResult", catalog, showSearchResultMethod, false},
    {"thumbnail", catalog, thumbnailMethod, false},
    {"ocrRaster", catalog, ocrRasterMethod},
    {"revealOcrLine", catalog, revealOcrLineMethod},
    {"annotationQuery", catalog, annotationQueryMethod},
    {"clearAnnotationQuery", catalog, clearAnnotationQueryMethod},
    {"showAnnotation", catalog, showAnnotationMethod},
    {"previewTape", catalog, previewTapeMethod},
    {"editAnnotation", catalog, editAnnotationMethod},
    {"workspaceLocation", catalog, workspaceLocationMethod},
    {"showWorkspaceLocation", catalog, showWorkspaceLocationMethod},
    // Writable documents (after the preview refusal).
    {"checkpoint", writable, checkpointMethod, false},
    {"save", writable, saveMethod, false},
    {"readWorkspaceLinks", writable, workspaceLinksMethod},
    {"writeWorkspaceLinks", writable, workspaceLinksMethod},
    {"readReviewProgress", writable, reviewProgressMethod},
    {"writeReviewProgress", writable, reviewProgressMethod},
    {"readSyncJournal", writable, syncJournalMethod, false},
    {"writeSyncJournal", writable, syncJournalMethod, false},
    {"pdfTextPolicy", writable, pdfTextPolicyMethod},
    {"pdfTextAnchors", writable, pdfTextAnchorsMethod},
    {"pdfTextSelection", writable, pdfTextSelectionMethod},
    {"selectedPdfTextSource", writable, selectedPdfTextSourceMethod},
    {"selectedPdfText", writable, selectedPdfTextMethod},
    {"pdfTextComment", writable, pdfTextCommentMethod},
    {"pdfTextAction", writable, pdfTextActionMethod},
    {"writingConfiguration", writable, writingConfigurationMethod},
    {"tool", writable, toolMethod},
    {"undo", writable, undoMethod},
    {"redo", writable, redoMethod},
    {"cancelGesture", writable, cancelGestureMethod},
    {"setBookmark", writable, setBookmarkMethod},
    {"removePage", writable, removePageMethod},
    {"insertPage", writable, insertPageMethod},
    {"selectionAction", writable, selectionActionMethod},
    {"imageCropAction", writable, imageCropActionMethod},
    {"selectionStyle", writable, selectionStyleMethod},
    {"tapeReveal", writable, tapeRevealMethod},
    {"stickyNote", writable, stickyNoteMethod},
    {"stickyPaper", writable, stickyPaperMethod},
    {"textInputMode", writable, textInputModeMethod},
    {"textBox", writable, textBoxMethod},
    {"editSelectedText", writable, editSelectedTextMethod},
    {"pageText", writable, pageTextMethod},
    {"textAction", writable, textActionMethod},
    {"textStyle", writable, textStyleMethod},
    {"textParagraph", writable, textParagraphMethod},
    {"pasteText", writable, pasteTextMethod},
    {"chooseImage", writable, chooseImageMethod},
    {"insertImage", writable, insertImageMethod},
    {"applyReviewedPdfNote", writable, applyReviewedPdfNoteMethod},
});

// Stages compare by their place in the enumeration: ungated, document, catalog, writable. Equal
// neighbours pass, so rows of one stage may stand in any order among themselves, but a `writable`
// row put above a `catalog` row stops the build. Reordering the enumerators of `EditorMethodStage`
// changes what this check accepts, so the table has to be regrouped with them.
static_assert(std::ranges::is_sorted(kMethods, {}, [](const EditorMethod& method) { return method.stage; }),
              "rows of a later stage follow every row of an earlier one");

}  // namespace

// The span looks straight into the constant array, which lives as long as the program, so callers
// may keep it and nothing is copied. Its order is the order of the rows above.
std::span<const EditorMethod> editorMethods() { return kMethods; }

// Walks the rows from the top, one name comparison a row, with no index to keep in step when a row
// is added. The pointer returned leads into the constant table: it stays valid for the life of the
// program, and the caller does not own it.
const EditorMethod* findEditorMethod(std::string_view name) {
  // Whole names are compared, with case: "close" passes over the "closeIfIdle" row just above it
  // and stops at its own. The first match wins, so a second row with the same name would compile
  // but never be reached. Names must therefore stay unique over all stages, not just within one.
  auto found = std::ranges::find(kMethods, name, &EditorMethod::name);
  // The end iterator has no row behind it, so it is tested before it is dereferenced. `&*found`
  // turns the iterator into a plain pointer whatever iterator type the array uses.
  return found != kMethods.end() ? &*found : nullptr;
}

}  // namespace tolvo_pdf::macos
