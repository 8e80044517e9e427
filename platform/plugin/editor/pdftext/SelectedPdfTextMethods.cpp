// The selected PDF text handed to Dart: as a quotable source with a link back to its page, or as a search phrase.

#include "core/base/Error.h"
#include "core/base/Hex.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/pdftext/PdfTextGuards.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

/// A source excerpt: at most this many UTF-16 units and UTF-8 bytes.
constexpr std::size_t kMaxSourceUnits = 16384;
// Needed beside the unit limit because one unit can take three bytes: 16384 such characters would
// make 49152 bytes, so for them the limit is reached after 10922.
constexpr qsizetype kMaxSourceUtf8Bytes = 32768;
/// A search phrase, in UTF-16 units.
constexpr std::size_t kMaxSearchUnits = 256;

// The edges go out as left, top, right, bottom.
FlutterValue boundsValue(const TextBox& box) {
  return FlutterValue(FlutterValue::List{box.left, box.top, box.right, box.bottom});
}

}  // namespace

// Gathers the text, its page and an optional place for a note into one reply. It changes nothing
// in the editor, and every check passes before the reply is built.
void selectedPdfTextSourceMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue published = publishedPdfTextSelection(editor);
  require(call.argument().isMap() && namesPublishedSelection(editor, call.argument(), published) &&
              !editInProgress(editor) && !richTextEditOpen(editor) && !sourceTextBlocked(editor) &&
              published["canSupplyText"] == FlutterValue(true),
          "Selected PDF source is unavailable");
  TPGuardedCanvas& canvas = editor.canvas();
  const std::int64_t page = canvas.sourceText().selectedSourceTextPage();
  const auto& catalog = call.catalog;
  // The page is signed, so it is tested for being negative before the cast. The range test also
  // guards the `catalog->page()` lookup below.
  require(catalog && page >= 0 && static_cast<std::uint64_t>(page) < catalog->pageCount(),
          "Selected source page changed");
  const QString text = canvas.sourceText().selectedText();
  require(textWithinUnits(text, 1, kMaxSourceUnits) && text.toUtf8().size() <= kMaxSourceUtf8Bytes &&
              hasVisibleCharacters(text),
          "Select a shorter source excerpt");

  // The reference stays good because `published` lives to the end of the call;
  // `namesPublishedSelection` has established that the token is a string.
  const std::string& token = published["token"].string();
  std::optional<TextBox> noteBounds;
  // When comments are denied the bounds stay empty and go out as null, while the text and link are
  // still supplied.
  if (!editor.textPolicy().commentsDenied) noteBounds = canvas.sourceText().sourceCommentBounds();
  const EditorDocument& document = editor.document();
  // The scope ties the link to this document's hash, and the page is named by its catalog id in
  // hexadecimal, not by its position.
  FlutterValue::Map link{
      {"scope", FlutterValue(FlutterValue::List{document.member, document.ocrDocument, document.hash})},
      {"pageId", toHex(catalog->page(static_cast<std::size_t>(page)).id.bytes)},
      {"objectId", FlutterValue::null()},
  };
  // `revision` is a hash of the token, not of the text, so it follows the published selection
  // rather than the wording.
  call.result(FlutterValue(FlutterValue::Map{
      {"token", token},
      {"revision", TPHash(asBytes(token))},
      {"text", text.toStdString()},
      {"noteBounds", noteBounds ? boundsValue(*noteBounds) : FlutterValue::null()},
      {"link", FlutterValue(std::move(link))},
  }));
}

// Needs `canSearch` where the source method needs `canSupplyText`, and returns the bare text
// without page or link.
void selectedPdfTextMethod(TPDesktopEditor& editor, EditorCall& call) {
  const FlutterValue published = publishedPdfTextSelection(editor);
  // An open rich-text edit does not stand in the way of a search.
  require(call.argument().isMap() && namesPublishedSelection(editor, call.argument(), published) &&
              !editInProgress(editor) && !sourceTextBlocked(editor) && published["canSearch"] == FlutterValue(true),
          "Selected PDF text is unavailable");
  const QString text = editor.canvas().sourceText().selectedText();
  // A phrase of 256 units passes and one of 257 is refused, not cut short.
  require(textWithinUnits(text, 1, kMaxSearchUnits), "Select a shorter search phrase");
  call.result(FlutterValue(text.toStdString()));
}

}  // namespace tolvo_pdf::macos
