// Pasting the clipboard's plain text into the open rich-text edit.

#include <QString>

#include <cstddef>
#include <optional>

#include "core/base/Error.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/system/clipboard/Pasteboard.h"

namespace tolvo_pdf::macos {

namespace {

/// The longest paste, in UTF-16 units.
constexpr qsizetype kMaxPastedText = 131072;
/// UTF-8 needs at most three bytes for one UTF-16 unit: more bytes than this are always too long a text, and are
/// refused without being copied out of the clipboard.
constexpr std::size_t kMaxPastedBytes = 3 * static_cast<std::size_t>(kMaxPastedText);

/// An open edit that takes typing now: an editable text view without input-method composition, no page-list
/// edit in flight and no image crop open.
bool readyForPaste(TPDesktopEditor& editor) {
  TPGuardedCanvas& canvas = editor.canvas();
  const TolvoPDFRichTextEditor* text = canvas.richTextEditor();
  if (!canvas.editingRichText() || text == nullptr || text->textView() == nullptr) return false;
  const TextEditing& editing = text->textView()->editing();
  const std::shared_ptr<PDFCatalogController>& owner = editor.document().owner;
  return editing.editable() && !editing.hasMarkedText() && owner != nullptr && !owner->busy() &&
         !canvas.imageCropping();
}

/// The clipboard's plain text with every line ending a single LF.
QString pastedText() {
  Pasteboard& board = Pasteboard::general();
  const std::optional<Bytes> bytes = board.data(kPlainTextPasteboardType, kMaxPastedBytes);
  if (!bytes) {
    require(!board.offers(kPlainTextPasteboardType), "Paste a shorter text");
    throw Error("Clipboard does not contain text");
  }
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  require(!text.isEmpty(), "Clipboard does not contain text");
  require(text.size() <= kMaxPastedText, "Paste a shorter text");
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

}  // namespace

void pasteTextMethod(TPDesktopEditor& editor, EditorCall& call) {
  require(readyForPaste(editor), "Finish the current interaction before pasting");
  const QString text = pastedText();
  TolvoPDFRichTextEditor& rich = *editor.canvas().richTextEditor();
  TolvoPDFEditingTextView* view = rich.textView();
  if (TextSurface* surface = rich.view()) surface->makeFirstResponder(view);
  view->editing().insertText(text);
  // The editor's text-status hook publishes the change.
  call.result(editor.state());
}

}  // namespace tolvo_pdf::macos
