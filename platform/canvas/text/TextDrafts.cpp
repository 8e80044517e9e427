/*
 * Moves unfinished text editing between the live editor and a stored draft. Capture reads the open
 * editor and names the page by id instead of by index. Restore checks that the canvas still
 * matches the digest the draft was bound to, opens a fresh editor through the normal editing entry
 * points, and only then loads the draft's text and selection. Both work on the host's shared flow
 * draft or text box draft, on the main thread.
 */
#include "core/archive/catalog/CatalogArchive.h"
#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/text/RichTextHost.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

namespace {

// Order matters and the comparison is exact. Far edges are compared instead of sizes, so widths
// that differ by less than the rounding of x + width still count as equal.
bool sameRegions(const std::vector<drawing::PageTextRegion>& a, const std::vector<drawing::PageTextRegion>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const text::FlowRegion &r = a[i].bounds, &s = b[i].bounds;
    if (a[i].page != b[i].page || r.x != s.x || r.y != s.y || r.x + r.width != s.x + s.width ||
        r.y + r.height != s.y + s.height) {
      return false;
    }
  }
  return true;
}

// The rule by which a catalog accepts the digest a draft is bound to: its own draft digest or, beyond the
// interactive limits, the digest of its archive, as snapshots bind drafts.
bool acceptsDigest(const drawing::PageCatalog& catalog, const std::string& digest) {
  // The draft digest is tried first, so the whole catalog is encoded and hashed only when that
  // fails and the admission is complete.
  if (digest == drawing::textDraftCatalogDigest(catalog)) return true;
  return catalog.admission() == drawing::DrawingAdmission::complete &&
         digest == drawing::dataSHA256(drawing::encodePageCatalog(catalog));
}

}  // namespace

std::optional<drawing::TextDraft> RichTextHost::captureTextDraft(const std::string& catalogDigest) const {
  require(isMainThread(), "Text draft capture requires the main thread");
  // No open overlay is a normal answer with nothing to capture, whereas an editor whose document
  // or marks have moved on throws below.
  if (!overlay_) return std::nullopt;
  require(
      presentation_ && canvas_.documentGeneration() == richGeneration_ && canvas_.drawingRevision() == richRevision_,
      "Text draft base is no longer current");
  const TolvoPDFRichTextEditor* editor = richTextEditor();
  drawing::TextDraft draft;
  draft.baseCatalogDigest = catalogDigest;
  text::RichText current = editor ? editor->snapshot() : text::RichText();
  draft.selection = editor ? editor->logicalSelection() : text::TextRange{};
  // The id is kept only when the edit began on existing page text. A new one is stored without an
  // id.
  if (flowDraft_) {
    // Continuation papers are the edit's own: a restored draft reflows onto new ones.
    draft.content =
        drawing::PageTextDraft{flowExisting_ ? std::optional<drawing::MarkId>(flowDraft_->id) : std::nullopt,
                               std::move(current), flowDraft_->regions};
    return draft;
  }
  const std::int32_t page = richDraft_->page;
  require(page >= 0 && static_cast<std::size_t>(page) < presentation_->pages().size(),
          "Text draft page is unavailable");
  // The mark is copied and its index cleared, because the page id stored beside it identifies the
  // page. Restore turns that id back into an index.
  drawing::Mark mark = *richDraft_;
  mark.page = 0;
  mark.richText = std::make_shared<const text::RichText>(std::move(current));
  draft.content = drawing::TextBoxDraft{presentation_->pages()[static_cast<std::size_t>(page)]->id, std::move(mark)};
  return draft;
}

bool RichTextHost::restoreTextDraft(const drawing::TextDraft& draft, const drawing::PageCatalog& catalog) {
  require(isMainThread(), "Text draft restoration requires the main thread");
  if (canvas_.hasActiveDrawing()) {
    canvas_.drawing_.setError("Finish the current interaction before restoring text");
    canvas_.notifyStatus();
    return false;
  }
  const std::uint64_t generation = canvas_.documentGeneration();
  // Opening the editor below must raise the serial by exactly one. Any other value means that a
  // different editor was opened in between.
  const std::uint64_t serial = editorSerial_ + 1;
  TolvoPDFRichTextEditor* remembered = nullptr;
  // Captures by reference, so it tests the editor assigned to `remembered` later, not the null it
  // holds here.
  const auto current = [&] { return editorCurrent(remembered, generation, serial); };
  try {
    require(presentation_ && canvas_.hasDocument(), "Text draft restoration requires a catalog document");
    drawing::validateTextDraft(draft, catalog);
    // The loop below uses one index for both the catalog and the presentation, so their page
    // counts must agree first.
    require(catalog.pageCount() == presentation_->pages().size(), "Text draft catalog differs from canvas");

    // The canvas's own catalog: what it shows, with the given catalog's bookmarks and admission (the digest recipe
    // depends on the admission).
    std::vector<drawing::CatalogPage> pages;
    pages.reserve(catalog.pageCount());
    for (std::size_t i = 0; i < catalog.pageCount(); ++i) {
      drawing::CatalogPage page = *presentation_->pages()[i];
      page.bookmarked = catalog.page(i).bookmarked;
      pages.push_back(std::move(page));
    }
    drawing::PageCatalog shown(std::move(pages), drawing::kCatalogHistoryLimits, catalog.admission());
    // The digest has to cover the marks as the canvas has them now, so the live snapshot goes in
    // before the check.
    shown.replaceProjectedMarks(canvas_.drawingSnapshot());
    require(acceptsDigest(shown, draft.baseCatalogDigest), "Text draft canvas has changed");

    bool opened = false;
    if (const auto* box = std::get_if<drawing::TextBoxDraft>(&draft.content)) {
      drawing::Mark mark = box->mark;
      mark.page = static_cast<std::int32_t>(*catalog.indexOf(box->page));
      opened = beginRichTextEditing(mark);
    } else {
      // Page text is reopened by position: the top left corner of its first region serves as the
      // point where editing begins.
      const drawing::PageTextRegion& first = std::get<drawing::PageTextDraft>(draft.content).regions.front();
      opened = beginPageTextEditingOnPage(static_cast<std::int64_t>(presentation_->indexOfPage(first.page)),
                                          {first.bounds.x, first.bounds.y});
    }
    if (!opened || canvas_.documentGeneration() != generation) return false;

    // The draft restores only through an editor that shows the opened text exactly as the model has it.
    TolvoPDFRichTextEditor* editor = richTextEditor();
    if (editorSerial_ != serial || !editor) return false;
    // An editor that already has undo or redo steps has been changed since it opened, and loading
    // the draft would overwrite that.
    if (editor->undoManager().canUndo() || editor->undoManager().canRedo()) return false;
    const text::RichText& openedWith = flowDraft_ ? flowDraft_->text : *richDraft_->richText;
    if (!(editor->snapshot() == openedWith)) return false;
    // From here on a failure has an editor to close, which is how the handler below tells the two
    // cases apart.
    remembered = editor;

    const auto* page = std::get_if<drawing::PageTextDraft>(&draft.content);
    // Compared before the draft's text is loaded, while the regions are still those the editor
    // opened with.
    if (page)
      require(sameRegions(flowDraft_->regions, page->regions), "Text draft requires unsupported page-flow placement");
    editor->loadText(page ? page->text : *std::get<drawing::TextBoxDraft>(draft.content).mark.richText);
    // Checked after each step, so that the next one never acts on an editor that was closed or
    // replaced meanwhile.
    if (!current()) return false;
    if (page) {
      // Page text is reflowed before the selection is set and the editor laid out. A text box has
      // no flow to update.
      updatePageTextLayout();
      if (!current()) return false;
    }
    editor->setLogicalSelection(draft.selection);
    if (!current()) return false;
    layoutRichTextEditor();
    if (!current()) return false;
    canvas_.drawing_.setError(std::nullopt);
    canvas_.setNeedsDisplay();
    canvas_.notifyStatus();
    return current();
  } catch (const std::exception& error) {
    // Before an editor is accepted, only the error is reported. Afterwards the editor is closed
    // too, but only while it is still the one opened here; a newer editor and its status are left
    // alone.
    if (!remembered) {
      canvas_.drawing_.setError(std::string(error.what()));
      canvas_.notifyStatus();
    } else if (current()) {
      detachRichTextEditor();
      canvas_.drawing_.setError(std::string(error.what()));
      canvas_.notifyStatus();
    }
    return false;
  }
}

}  // namespace tolvo_pdf::macos
