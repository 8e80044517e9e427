// The state dictionary: everything the host learns about an editor, rebuilt at every call. Only the selection
// snapshot is kept between builds, and a stale reviewed-note transition is dropped here for good.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Hex.h"
#include "core/drawing/SelectionStyle.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/text/RichText.h"
#include "platform/canvas/objects/ObjectHost.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/state/EditorStateDictionary.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"

namespace tolvo_pdf::macos {

namespace {

using drawing::Mark;
using drawing::Tool;

constexpr std::size_t kMaxSelectionErrorUnits = 512;
// Distance of a new text box from each edge of its note, in the units of the note's width and
// height.
constexpr double kStickyTextInset = 8;
constexpr const char* kSupportedTools[] = {"pen",    "marker", "tape",    "shapes",    "eraser",
                                           "select", "hand",   "textBox", "stickyNote"};
// Indexed by the numeric value of the paragraph's alignment, so the order must follow that
// enumeration; the list kinds below work the same way.
constexpr const char* kAlignments[] = {"natural", "left", "center", "right", "justified"};
constexpr const char* kListKinds[] = {"none", "bullet", "numbered", "checklist"};

std::string decimal(std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room. No
  // terminator is written, hence the string is built from the two ends.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// The colon keeps different pairs apart: 1 and 23 give "1:23", while 12 and 3 give "12:3".
std::string epochPair(std::uint64_t first, std::uint64_t second) { return decimal(first) + ":" + decimal(second); }

FlutterValue unsignedValue(std::uint64_t value) {
  // The channel's integers are signed; counts and revisions stay far below the sign bit.
  return FlutterValue(static_cast<std::int64_t>(value));
}

FlutterValue rgb(double red, double green, double blue) { return FlutterValue::List{red, green, blue}; }

FlutterValue rectValue(double x, double y, double width, double height) {
  return FlutterValue::List{x, y, width, height};
}

/// The first `limit` UTF-16 units of `text` (UTF-8), never splitting a character.
std::string cutToUtf16(const std::string& text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length of the character in UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A four-byte character takes a surrogate pair in UTF-16 and so counts as two units. With a
    // limit of 2, "a" followed by an emoji stops after "a", because 1 + 2 exceeds 2.
    const std::size_t width = length == 4 ? 2 : 1;
    if (units + width > limit) break;
    units += width;
    i += length;
  }
  // If the text ends in the middle of a character, `i` may lie past its end; `substr` then just
  // takes what is there.
  return text.substr(0, i);
}

/// The canvas's tool by the name the "tool" method gives it: "hand" for the pen in navigation mode, "none" for
/// PDF text selection. The canvas changes its tool by itself after an insertion or a paste, so a host reads its
/// tool here rather than remembering what it chose. A tool that the channel cannot choose has the empty name.
std::string toolNameOf(const TPGuardedCanvas& canvas) {
  switch (canvas.drawing().tool()) {
    case Tool::none: return "none";
    case Tool::pen: return canvas.navigationMode() ? "hand" : "pen";
    case Tool::marker: return "marker";
    case Tool::tape: return "tape";
    case Tool::rectangle: return "rectangle";
    case Tool::ellipse: return "ellipse";
    case Tool::line: return "line";
    case Tool::arrow: return "arrow";
    case Tool::select: return "select";
    case Tool::eraser: return "eraser";
    case Tool::textBox: return "textBox";
    case Tool::stickyNote: return "stickyNote";
    default: return "";
  }
}

/// The facts about the document that many keys depend on.
struct DocumentFacts {
  std::shared_ptr<const drawing::PageCatalog> catalog;
  bool present = false;
  bool editable = false;
  bool live = false;
  std::uint64_t revision = 0;
};

DocumentFacts factsOf(TPDesktopEditor& editor) {
  const EditorDocument& document = editor.document();
  DocumentFacts facts;
  // The catalog is fetched once and held for the whole build, so that the keys derived from these
  // facts describe one and the same catalog.
  if (document.owner != nullptr) facts.catalog = document.owner->catalog();
  facts.present = facts.catalog != nullptr;
  // The flags are nested: editable implies live, and live implies present. A preview can be live
  // but is never editable, and a suspended or closing document is present but not live.
  facts.live = facts.present && !document.suspended && !document.closing;
  facts.editable = facts.live && !document.preview;
  facts.revision = facts.present ? facts.catalog->revision() : 0;
  return facts;
}

/// "saved" speaks only for what the editor has taken in. A catalog revision or a finished drawing that it has not
/// yet scheduled for saving (a change that landed, its notification still to come) reads "pending": no state shows
/// a change as saved before a checkpoint of it ran.
std::string saveStateOf(TPDesktopEditor& editor, const DocumentFacts& facts) {
  const EditorDocument& document = editor.document();
  if (document.saveState.empty()) return "loading";
  // Only a "saved" state can be lowered to "pending"; every other state passes through as the
  // document holds it, as does "saved" without a catalog, during opening or in a preview.
  if (document.saveState != "saved" || !facts.present || document.opening || document.preview) {
    return document.saveState;
  }
  const CanvasObservation& observed = editor.observation();
  TPGuardedCanvas& canvas = editor.canvas();
  // A drawing still in progress does not count, whatever the revision says; it is compared once it
  // is finished. The catalog is compared in either case: revision 7 against an observed 6 reads
  // "pending".
  const bool unrecordedDrawing = !canvas.hasActiveDrawing() && canvas.drawingRevision() != observed.drawingRevision;
  return facts.revision != observed.catalogRevision || unrecordedDrawing ? "pending" : "saved";
}

/// Takes the canvas's selection again only when its revision or ids moved.
void refreshSelection(TPDesktopEditor& editor) {
  TPGuardedCanvas& canvas = editor.canvas();
  CanvasObservation& observed = editor.observation();
  std::vector<drawing::MarkId> ids = canvas.drawingSelection().selectedDrawingIds();
  const std::uint64_t revision = canvas.drawingRevision();
  // Both tests are needed: the revision catches an edit to marks that stay selected, and the ids
  // catch another selection at the same revision.
  if (revision != observed.selectedRevision || ids != observed.selectedIds) {
    observed.selectedRevision = revision;
    observed.selectedIds = std::move(ids);
    observed.selectedMarks = canvas.drawingSelection().selectedDrawingSnapshot();
  }
}

FlutterValue selectionStyleOf(TPDesktopEditor& editor, const drawing::SelectionStyleSummary& summary) {
  FlutterValue::Map style{
      {"token", TPSelectionToken(editor)}, {"canColor", summary.canColor}, {"canWidth", summary.canWidth},
      {"canOpacity", summary.canOpacity},  {"canFill", summary.canFill},   {"mixedFill", summary.mixedFill},
  };
  // A value that the summary does not have leaves its key out; it is not sent as null.
  if (summary.color) style.emplace_back("color", rgb((*summary.color)[0], (*summary.color)[1], (*summary.color)[2]));
  if (summary.width) style.emplace_back("width", *summary.width);
  if (summary.opacity) style.emplace_back("opacity", *summary.opacity);
  if (summary.fill) style.emplace_back("fill", rgb(summary.fill->red, summary.fill->green, summary.fill->blue));
  return FlutterValue(std::move(style));
}

FlutterValue pdfTextSelectionOf(TPDesktopEditor& editor) {
  TPGuardedCanvas& canvas = editor.canvas();
  const SourceTextSelectionState selection = canvas.sourceText().sourceTextSelection();
  // Either block is enough to withhold copying, and searching and supplying text depend on copying
  // below, even where the selection itself would permit them.
  const bool copyBlocked = canvas.blocksSourceTextCopy() || canvas.blocksSourceTextCopyOnEntry();
  const bool canCopy = !copyBlocked && selection.phase == "selected";
  // Commenting does not depend on copying. It needs a policy that allows comments, unblocked
  // selection, a selection that can be highlighted, and bounds to attach the comment to.
  const bool canComment = !editor.textPolicy().commentsDenied && !canvas.blocksSourceTextSelection() &&
                          selection.canHighlight && canvas.sourceText().sourceCommentBounds().has_value();
  // The token joins the document's generation and the text policy's epoch to the selection's own
  // token, so that a change in any of the three makes an earlier token stale. Generation 3, epoch
  // 5 and the token "x" give "3:5:x".
  FlutterValue::Map value{
      {"phase", selection.phase},
      {"token", epochPair(editor.document().generation, editor.textPolicy().epoch) + ":" + selection.token},
      {"canHighlight", selection.canHighlight},
      {"canSearch", canCopy && selection.canSearch},
      {"canSupplyText", canCopy && selection.canSupplyText},
  };
  if (selection.rect) {
    // The rectangle is sent relative to the viewport, so it moves as the canvas scrolls: x 340
    // with the origin at 300 is reported as 40.
    const Point origin = canvas.viewport().origin();
    value.emplace_back("rect", rectValue(selection.rect->x - origin.x, selection.rect->y - origin.y,
                                         selection.rect->width, selection.rect->height));
  }
  if (!selection.error.empty()) value.emplace_back("error", cutToUtf16(selection.error, kMaxSelectionErrorUnits));
  // Active means that the canvas has no tool chosen, the mode that `toolNameOf` reports as "none";
  // it does not say that any text is selected.
  value.emplace_back("active", canvas.drawing().tool() == Tool::none);
  value.emplace_back("canCopy", canCopy);
  value.emplace_back("canComment", canComment);
  return FlutterValue(std::move(value));
}

/// The reviewed-note transition while everything it was computed against still holds; otherwise it is dropped.
FlutterValue reviewedTransitionOf(TPDesktopEditor& editor, const DocumentFacts& facts, const FlutterValue& selection) {
  ReviewedNoteState& reviewed = editor.reviewedNotes();
  if (reviewed.transition.isAbsent()) return {};
  TPGuardedCanvas& canvas = editor.canvas();
  // Each value recorded with the transition must equal the present one, down to the token of the
  // selection that the transition resulted in.
  const bool holds = facts.editable && !editor.textPolicy().commentsDenied && !canvas.blocksSourceTextSelection() &&
                     !canvas.blocksSourceTextCopy() && !canvas.blocksSourceTextCopyOnEntry() &&
                     editor.document().generation == reviewed.transitionGeneration &&
                     editor.textPolicy().epoch == reviewed.transitionPolicy &&
                     facts.revision == reviewed.transitionCatalog &&
                     canvas.drawingRevision() == reviewed.transitionDrawing &&
                     reviewed.transition["resultToken"] == selection["token"];
  // This clears the editor's own copy, so building the state is not a pure read: a transition
  // dropped once does not return even if the old conditions do.
  if (!holds) reviewed.transition = FlutterValue();
  return reviewed.transition;
}

FlutterValue textStyleOf(const TolvoPDFRichTextEditor& text) {
  const text::RichText typing = text.typingModel();
  text::CharacterStyle style;
  // The style is that of the first run of the typing model; without a paragraph or a run, the
  // default character style is reported.
  if (!typing.paragraphs().empty() && !typing.paragraphs().front().runs.empty()) {
    style = typing.paragraphs().front().runs.front().style;
  }
  FlutterValue alignment = FlutterValue::null();
  FlutterValue list = FlutterValue::null();
  // While an input method still has marked, uncommitted text, alignment and list stay null,
  // whereas the character style is reported all the same.
  if (!text.hasMarkedText() && !typing.paragraphs().empty()) {
    const text::ParagraphStyle& paragraph = typing.paragraphs().front().style;
    const auto alignmentIndex = static_cast<std::size_t>(paragraph.alignment);
    const auto listIndex = static_cast<std::size_t>(paragraph.listKind);
    // A value beyond the table leaves null in place instead of reading past the array.
    if (alignmentIndex < std::size(kAlignments)) alignment = kAlignments[alignmentIndex];
    if (listIndex < std::size(kListKinds)) list = kListKinds[listIndex];
  }
  return mapOf(
      {{"bold", style.bold},
       {"italic", style.italic},
       {"underline", style.underline},
       {"fontSize", style.fontSize},
       {"fontFamily", style.fontFamily},
       {"alignment", alignment},
       {"list", list},
       {"color", FlutterValue::List{style.color.red, style.color.green, style.color.blue, style.color.alpha}}});
}

FlutterValue stickyPaperOf(const drawing::StickyNoteData& note) {
  const PaperColor& background = note.paper.background;
  return mapOf({{"kind", static_cast<std::int64_t>(note.paper.kind)},
                {"spacing", note.paper.spacing},
                {"width", note.width},
                {"height", note.height},
                {"color", rgb(background.red, background.green, background.blue)}});
}

FlutterValue removablePagesOf(const TPDesktopEditor& editor, const DocumentFacts& facts) {
  FlutterValue::List pages;
  const EditorDocument& document = editor.document();
  // Here a closing document still lists its pages, since this tests presence, suspension and
  // preview and not `live`.
  if (!facts.present || document.suspended || document.preview) return FlutterValue(std::move(pages));
  // One pass over the pages: asking page by page would look each id up again.
  for (std::size_t i : facts.catalog->removablePaperIndices()) pages.emplace_back(static_cast<std::int64_t>(i + 1));
  return FlutterValue(std::move(pages));
}

}  // namespace

// Names the document's generation, the drawing revision and the selected ids in their order. A
// method that is given a token compares it with a fresh one, so a request made for an earlier
// selection or revision is refused. Generation 2 and revision 9 with nothing selected give "2:9".
std::string TPSelectionToken(TPDesktopEditor& editor) {
  TPGuardedCanvas& canvas = editor.canvas();
  std::string token = epochPair(editor.document().generation, canvas.drawingRevision());
  for (const drawing::MarkId& id : canvas.drawingSelection().selectedDrawingIds()) token += toHex(id.bytes);
  return token;
}

// Finds the text box to edit for a selected sticky note: the box already among the marks or,
// failing that, a new empty one laid out inside the note. The new box is only returned, not added
// to any document here, so `state()` can call this merely to learn whether editing is possible.
std::optional<Mark> TPStickyText(const std::vector<Mark>& marks) {
  if (marks.empty()) return std::nullopt;
  const std::optional<drawing::MarkId> note = drawing::selectedStickyNote(marks);
  if (!note) return std::nullopt;
  const Mark* sticky = nullptr;
  const Mark* textBox = nullptr;
  for (const Mark& mark : marks) {
    // One locked mark anywhere in the selection rules out editing, not just a locked note or box.
    if (mark.locked) return std::nullopt;
    if (mark.id == *note) sticky = &mark;
    if (mark.tool == Tool::textBox) {
      // With two text boxes it would be unclear which one to edit, so neither is chosen.
      if (textBox != nullptr) return std::nullopt;
      textBox = &mark;
    }
  }
  if (textBox != nullptr) return *textBox;
  // A new box needs the note's paper for its size and its corners for its place; corners 0, 1 and
  // 3 are read below.
  if (sticky == nullptr || !sticky->sticky || sticky->points.size() < 4) return std::nullopt;

  const drawing::StickyNoteData& paper = *sticky->sticky;
  // The inset becomes a fraction of each side, so that it can be applied along the note's edges: 8
  // on a side of 200 is 0.04.
  const double u = kStickyTextInset / paper.width;
  const double v = kStickyTextInset / paper.height;
  const Point p0 = sticky->points[0];
  const Point p1 = sticky->points[1];
  const Point p3 = sticky->points[3];
  // Walks from corner 0 by the fraction `a` towards corner 1 and by `b` towards corner 3, so the
  // box follows a note that is turned or scaled on the page. With corner 0 at x 100, corner 1 at x
  // 300 and corner 3 also at x 100, `a` of 0.04 gives x 108.
  auto inside = [&](double a, double b) {
    return Point{p0.x + (p1.x - p0.x) * a + (p3.x - p0.x) * b, p0.y + (p1.y - p0.y) * a + (p3.y - p0.y) * b};
  };
  Mark text;
  text.tool = Tool::textBox;
  text.page = sticky->page;
  text.style = StrokeStyle{0, 0, 0, 1, 1, 0, 0, 0, 0};
  // The corners run in the same order as the note's own, starting beside corner 0 and then corner
  // 1.
  text.points = {inside(u, v), inside(1 - u, v), inside(1 - u, 1 - v), inside(u, 1 - v)};
  text.smoothing = InkSmoothing::straight;
  // Derived from the points just set, with the same smoothing as the mark, so it has to come after
  // them.
  text.bounds = normalizedInkBounds(text.points, InkSmoothing::straight);
  // Ties the new box to its note by id.
  text.stickyParent = sticky->id;
  // The box starts with one empty paragraph, so its rich text is present though it has no
  // characters.
  text.richText = std::make_shared<const text::RichText>(text::RichText::fromParagraphs({text::Paragraph()}));
  return text;
}

// Gathers the document facts and the selection first and derives the keys from them, so that
// related keys agree within one build. Grouping and stepwise reordering call this too, just to
// test a single key, so conditions changed here also change what those actions accept.
FlutterValue TPDesktopEditor::state() {
  TPGuardedCanvas& canvas = *canvas_;
  const EditorDocument& document = document_;
  const DocumentFacts facts = factsOf(*this);

  // Must run before the marks are read: the reference below points into the observation that this
  // call may refill.
  refreshSelection(*this);
  const std::vector<Mark>& selected = observed_.selectedMarks;
  const drawing::SelectionStyleSummary summary = drawing::selectionStyleSummary(selected);
  const bool oneMark = selected.size() == 1;
  const bool imageSelected = oneMark && selected.front().image != nullptr;
  const bool busyOwner = document.owner != nullptr && document.owner->busy();
  // Stricter than "canReorderSelection", which asks only for a selection with nothing locked.
  // Stepping and grouping also need a present document that is neither suspended nor a preview, an
  // idle owner and no drawing in progress.
  const bool reorderAllowed = facts.present && !selected.empty() && !document.suspended && !document.preview &&
                              !busyOwner && !canvas.hasActiveDrawing() && !summary.anyLocked;
  // A lone sticky note without its text box can be edited too: editing makes the box.
  const bool canEditText = (oneMark && selected.front().richText != nullptr && !selected.front().locked) ||
                           TPStickyText(selected).has_value();
  const bool cropping = canvas.imageCropping();
  const std::optional<drawing::StickyNoteData> stickyPaper = canvas.stickyNotes().selectedStickyPaper();
  const TolvoPDFRichTextEditor* text = std::to_address(canvas.richTextEditor());
  const bool editingText = text != nullptr;

  FlutterValue::List issues;
  for (const std::string& issue : canvas.presentationIssues()) issues.emplace_back(issue);
  FlutterValue::List tools;
  for (const char* tool : kSupportedTools) tools.emplace_back(tool);

  // The page the person sees, where an insertion without a position lands; "page" may name a strip above it.
  const std::optional<PageTarget> inView = insertionTarget(canvas.viewport(), canvas.currentPage());

  // Page numbers are one-based here. "page" raises a negative index to 0 and so reads at least 1,
  // while "pageInView" uses 0 to say that there is no page to insert on.
  FlutterValue::Map state{
      {"isOpen", facts.present},
      {"openingPageReady", document.opening && openingPagePreview_ != nullptr},
      {"page", std::max<std::int64_t>(canvas.currentPage(), 0) + 1},
      {"pageInView", inView ? std::int64_t{inView->page} + 1 : 0},
      {"pages", canvas.pageCount()},
      {"strokes", unsignedValue(canvas.drawingCount())},
      {"revision", unsignedValue(facts.revision)},
      {"canUndo", !document.preview && canvas.canUndoDrawing()},
      {"canRedo", !document.preview && canvas.canRedoDrawing()},
      {"accessSuspended", document.suspended},
      {"screenCaptureBlocked", false},
      {"supportsScreenCaptureProtection", false},
      {"readOnlyPreview", document.preview || openingPagePreview_ != nullptr || document.preservedDraft.has_value()},
      {"presentationIssues", FlutterValue(std::move(issues))},
      {"saveState", saveStateOf(*this, facts)},
      {"error", document.error},
      {"restoredFrom", document.restored.empty() ? std::string("new") : document.restored},
      {"selectionCount", unsignedValue(observed_.selectedIds.size())},
      {"canEditSelectedText", canEditText},
      {"canEditSelectedImage", imageSelected && !summary.anyLocked},
      {"canLockSelectedImage", imageSelected || stickyPaper.has_value()},
      {"selectionLocked", summary.anyLocked},
      {"canReorderSelection", !selected.empty() && !summary.anyLocked},
      {"selectionBusy", busyOwner || cropping},
      {"imageCropping", cropping},
      {"selectionStyle", selectionStyleOf(*this, summary)},
      {"textEditing", editingText},
      {"textInputMode", canvas.switches().usesOrdinaryPageText ? "page" : "textBox"},
      {"textMode", editingText && text != nullptr ? (text->isPageFlow() ? "page" : "box") : ""},
      {"canStepReorderSelection", reorderAllowed},
      {"canGroupSelection", reorderAllowed && summary.canGroup},
      {"canUngroupSelection", reorderAllowed && summary.canUngroup},
      {"supportsTextPaste", true},
      {"supportsPageText", true},
      {"supportsBookmarks", true},
      {"supportsPageInsertion", true},
      {"supportsTapeActions", true},
      {"supportsSearch", true},
      {"supportsPagePreviews", true},
      {"supportsPhotoImport", true},
      {"writingCapabilities", mapOf({{"straightLineHold", true}, {"shapeHoldRecognition", facts.editable}})},
      {"supportedTools", FlutterValue(std::move(tools))},
      {"tool", toolNameOf(canvas)},
  };

  // Built before the transition, which is kept or dropped by comparing its result token with the
  // token in this very value.
  const FlutterValue selection = pdfTextSelectionOf(*this);
  const FlutterValue transition = reviewedTransitionOf(*this, facts, selection);
  // Appends without looking for an existing key, so a key must not be added twice.
  auto add = [&state](std::string_view key, FlutterValue value) { state.emplace_back(key, std::move(value)); };
  for (const char* key : {"supportsPdfTextSelection", "supportsOcrResultNavigation", "supportsSelectedPdfTextSource",
                          "supportsReviewedPdfNotes", "supportsReviewedNoteContinuity"}) {
    add(key, facts.editable);
  }
  // The same pair that opens the PDF text selection's token; it is empty while the document cannot
  // be edited.
  add("reviewedNoteEpoch", facts.editable ? epochPair(document.generation, textPolicy_.epoch) : std::string());
  // Keys tied to `live` stay on in a preview, while those tied to `editable` go off there.
  add("supportsAnnotationIndex", facts.live);
  add("supportsAnnotationEditing", facts.editable);
  add("supportsPdfTextAnchors", facts.editable);
  add("supportsRenderCacheBudget", facts.live);
  add("supportsChromeInputBlocking", true);
  add("supportsWorkspaceKeyboardRouting", true);
  add("supportsWorkspaceLocations", facts.editable);
  add("supportsEncryptedWorkspaceLinks", facts.editable);
  add("renderCacheBudgetBytes", unsignedValue(canvas.renderCacheBudgetBytes()));
  add("supportsTapeReview", facts.live);
  add("supportsEncryptedReviewStorage", facts.editable);
  add("reviewStorageEpoch", unsignedValue(document.generation));
  add("reviewTapeActive", canvas.reveal().reviewTapeActive());
  add("reviewTapeRevealed", canvas.reveal().reviewTapeRevealed());
  add("pdfTextSelection", selection);
  // The key is left out when no transition holds, so its absence is the signal.
  if (!transition.isAbsent()) add("reviewedNoteTransition", transition);
  add("supportsPageRemoval", true);
  add("removablePages", removablePagesOf(*this, facts));
  add("pageRemovalEpoch", unsignedValue(document.generation));
  // Sent only with a selection, and relative to the viewport like the rectangle of the PDF text
  // selection.
  if (!observed_.selectedIds.empty()) {
    const viewer::Box bounds = canvas.drawingSelection().selectedDrawingBounds();
    const Point origin = canvas.viewport().origin();
    add("selectionRect", rectValue(bounds.x - origin.x, bounds.y - origin.y, bounds.width, bounds.height));
  }
  if (editingText && text != nullptr) add("textStyle", textStyleOf(*text));
  if (stickyPaper) add("selectedStickyPaper", stickyPaperOf(*stickyPaper));
  return FlutterValue(std::move(state));
}

}  // namespace tolvo_pdf::macos
