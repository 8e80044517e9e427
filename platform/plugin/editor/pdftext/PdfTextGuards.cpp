/*
 * Answers the questions the PDF text methods ask before acting: is the named selection current, is
 * an edit under way, does the host forbid it, and is the text usable. The functions keep no state
 * of their own and read the editor and its canvas afresh on each call, so an answer holds only
 * until either changes.
 */
#include "platform/plugin/editor/pdftext/PdfTextGuards.h"

#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/richtext/text/QtUtf8.h"

namespace tolvo_pdf::macos {

FlutterValue publishedPdfTextSelection(TPDesktopEditor& editor) { return editor.state()["pdfTextSelection"]; }

// Both tokens must be strings, so a token missing on both sides does not count as a match.
bool namesPublishedSelection(TPDesktopEditor& editor, const FlutterValue& options, const FlutterValue& published) {
  const FlutterValue& token = options["token"];
  return token.isString() && published["token"].isString() && token.string() == published["token"].string() &&
         editor.canvas().drawing().tool() == drawing::Tool::none;
}

bool editInProgress(TPDesktopEditor& editor) {
  const auto& owner = editor.document().owner;
  TPGuardedCanvas& canvas = editor.canvas();
  // Without an owner only the canvas's own gestures count.
  return (owner && owner->busy()) || canvas.hasActiveDrawing() || canvas.imageCropping();
}

bool richTextEditOpen(TPDesktopEditor& editor) { return editor.canvas().richTextEditor() != nullptr; }

bool sourceTextBlocked(TPDesktopEditor& editor) {
  const TPGuardedCanvas& canvas = editor.canvas();
  return canvas.blocksSourceTextSelection() || canvas.blocksSourceTextCopy() || canvas.blocksSourceTextCopyOnEntry();
}

bool textWithinUnits(const QString& text, std::size_t minUnits, std::size_t maxUnits) {
  const auto units = static_cast<std::size_t>(text.size());
  if (units < minUnits || units > maxUnits || text.contains(QChar(u'\0'))) return false;
  // The conversion fails on an unpaired surrogate, which a QString can hold but UTF-8 cannot
  // express.
  return utf8Of(text).has_value();
}

bool hasVisibleCharacters(const QString& text) {
  // Empty text yields false. The loop goes by UTF-16 unit, and surrogates are not spaces, so a
  // lone emoji counts as visible.
  for (const QChar character : text) {
    if (!character.isSpace()) return true;
  }
  return false;
}

}  // namespace tolvo_pdf::macos
