// The formatting commands of the rich-text editor: each reads the content as a model text, applies one pure model
// operation to the selection, and installs the result as one named undo step.

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "core/text/TextEditing.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/text/TextBoundaries.h"

namespace tolvo_pdf::macos {
namespace {

const QString kTextStyle = QStringLiteral("Text Style");
const QString kParagraphStyle = QStringLiteral("Paragraph Style");
const QString kEditLink = QStringLiteral("Edit Link");
const QString kRemoveLink = QStringLiteral("Remove Link");
const QString kListStyle = QStringLiteral("List Style");
const QString kRestartNumbering = QStringLiteral("Restart Numbering");
const QString kChecklist = QStringLiteral("Checklist");
const QString kIndent = QStringLiteral("Indent");
const QString kOutdent = QStringLiteral("Outdent");
const QString kNewParagraph = QStringLiteral("New Paragraph");

// Lets a single paragraph pass through attributedRichText, whose `trailing` then holds that
// paragraph's attributes.
text::RichText oneParagraph(text::Paragraph paragraph) {
  std::vector<text::Paragraph> paragraphs;
  paragraphs.push_back(std::move(paragraph));
  return text::RichText::fromParagraphs(std::move(paragraphs));
}

}  // namespace

// A caret is returned as it is. A selection goes through graphemeAligned, so that a command does
// not style part of a visible character.
CharacterRange TolvoPDFRichTextEditor::formattingRange() const {
  CharacterRange range = editing_->selection();
  if (range.length == 0) return range;
  return boundaries::graphemeAligned(storage_->string(), range);
}

text::TextRange TolvoPDFRichTextEditor::logicalFormattingRange() const {
  return logicalRange(storage_->string(), formattingRange());
}

// Reads an empty text with the typing attributes as its trailing ones. The result is one paragraph
// with one empty run, which is why callers take front() of both without a test.
text::RichText TolvoPDFRichTextEditor::typingModel() const {
  return richTextFromAttributedString(AttributedString(), editing_->typingAttributes());
}

// Patches the run's style and leaves the paragraph style as it was, so the returned attributes
// still belong to the same kind of paragraph.
SharedAttributes TolvoPDFRichTextEditor::typingStyleWith(const text::CharacterStylePatch& patch) const {
  text::Paragraph paragraph = typingModel().paragraphs().front();
  paragraph.runs.front().style = text::applying(paragraph.runs.front().style, patch);
  return attributedRichText(oneParagraph(std::move(paragraph))).trailing;
}

// Changes the selected text and the typing attributes together, so that characters typed next have
// the style as well. With a caret, the typing attributes may be all that changes.
void TolvoPDFRichTextEditor::applyCharacterStyle(const text::CharacterStylePatch& patch) {
  text::RichText current = snapshot();
  CharacterRange range = formattingRange();
  text::TextRange logical = logicalRange(storage_->string(), range);
  text::RichText typing = typingModel();
  text::Paragraph typed = typing.paragraphs().front();
  text::Paragraph patched = typed;
  patched.runs.front().style = text::applying(typed.runs.front().style, patch);
  SharedAttributes newTyping = attributedRichText(oneParagraph(patched)).trailing;
  text::RichText updated = text::formatCharacters(current, logical, patch);
  // Both must be unchanged before the command is dropped; testing the content alone would lose a
  // style chosen at a caret.
  if (updated == current && patched == typed) return;
  // In "a\n" with the caret at 2 the last paragraph is empty, and its one run has no characters
  // that could carry the style.
  bool caretAtEnd = range.length == 0 && range.location == storage_->length();
  if (caretAtEnd && updated.paragraphs().back().runs.front().text.empty()) {
    // An empty last line keeps the chosen style in the model, so that it survives a snapshot and a reload.
    std::vector<text::Paragraph> paragraphs = updated.paragraphs();
    paragraphs.back().runs.front().style = patched.runs.front().style;
    updated = text::RichText::fromParagraphs(std::move(paragraphs));
  }
  commitNative(attributedRichText(updated), newTyping, editing_->selection(), kTextStyle);
}

void TolvoPDFRichTextEditor::applyParagraphStyle(const text::ParagraphStylePatch& patch) {
  text::RichText current = snapshot();
  text::TextRange logical = logicalFormattingRange();
  text::RichText updated = text::formatParagraphs(current, logical, patch);
  text::RichText typing = typingModel();
  // {0, 0} lies in the typing model's one paragraph, so the typing attributes get the same patch
  // as the content.
  text::RichText patchedTyping = text::formatParagraphs(typing, {0, 0}, patch);
  if (updated == current && patchedTyping == typing) return;
  commitNative(attributedRichText(updated), attributedRichText(patchedTyping).trailing, editing_->selection(),
               kParagraphStyle);
}

void TolvoPDFRichTextEditor::applyLinkToSelection(const std::string& link) {
  text::RichText current = snapshot();
  text::TextRange logical = logicalFormattingRange();
  // The target can be wider than the selection: a caret inside a link has length 0, yet the
  // command works on the range found here.
  auto target = text::textLinkTarget(current, logical);
  require(target.has_value(), "Select text or place the cursor inside a link first");
  text::CharacterStylePatch patch;
  // An empty string takes the link away, which is also what selects the undo name below.
  patch.link = link;
  SharedAttributes newTyping = typingStyleWith(patch);
  text::RichText updated = text::formatCharacters(current, target->range, patch);
  // Unlike applyCharacterStyle, unchanged content ends the command here, whatever the typing style
  // would become.
  if (updated == current) return;
  commitNative(attributedRichText(updated), newTyping, editing_->selection(), link.empty() ? kRemoveLink : kEditLink);
}

// Makes the same lookup as applyLinkToSelection, so no value here means that applying a link would
// fail.
std::optional<text::TextLinkTarget> TolvoPDFRichTextEditor::linkTarget() const {
  text::RichText current = snapshot();
  return text::textLinkTarget(current, logicalFormattingRange());
}

// Typed text keeps its character style but takes the paragraph attributes found at the caret in
// the converted text. It must share that paragraph's TextList object: a numbered paragraph with
// two such objects is refused when read back.
void TolvoPDFRichTextEditor::commitListValue(const text::RichText& updated, CharacterRange selection,
                                             const QString& name) {
  NativeRichText converted = attributedRichText(updated);
  SharedAttributes there = selection.location >= converted.attributed.length()
                               ? converted.trailing
                               : converted.attributed.attributesAt(selection.location);
  // Attributes are shared between runs, so the paragraph is replaced in a copy.
  auto typing = std::make_shared<TextAttributes>(*attributedRichText(typingModel()).trailing);
  typing->paragraph = there ? there->paragraph : nullptr;
  commitNative(converted, typing, selection, name);
}

// Shared path of the list commands: `change` returns a new model text, and an equal one leaves no
// undo step.
void TolvoPDFRichTextEditor::commitListChange(const QString& name, const ListChange& change) {
  text::RichText current = snapshot();
  text::RichText updated = change(current, logicalFormattingRange());
  if (updated == current) return;
  commitListValue(updated, editing_->selection(), name);
}

void TolvoPDFRichTextEditor::setListKind(std::int32_t kind) {
  commitListChange(kListStyle, [&](const text::RichText& current, text::TextRange range) {
    // No start number is given here, in contrast to restartNumberedListAt.
    return text::setListKind(current, range, static_cast<text::ListKind>(static_cast<std::uint32_t>(kind)),
                             std::nullopt);
  });
}

void TolvoPDFRichTextEditor::restartNumberedListAt(std::uint32_t number) {
  commitListChange(kRestartNumbering, [&](const text::RichText& current, text::TextRange range) {
    return text::setListKind(current, range, text::ListKind::numbered, number);
  });
}

void TolvoPDFRichTextEditor::setChecklistChecked(bool checked) {
  commitListChange(kChecklist, [&](const text::RichText& current, text::TextRange range) {
    return text::setChecklistChecked(current, range, checked);
  });
}

void TolvoPDFRichTextEditor::changeIndent(int direction) {
  // Tested first, because the choice of undo name below would take 0 for an outdent.
  require(direction == 1 || direction == -1, "Indent direction must be +1 or -1");
  commitListChange(direction > 0 ? kIndent : kOutdent, [&](const text::RichText& current, text::TextRange range) {
    return text::changeIndent(current, range, direction);
  });
}

void TolvoPDFRichTextEditor::insertParagraphBreak() {
  text::RichText current = snapshot();
  text::TextRange logical = logicalFormattingRange();
  text::CharacterStyle style = typingModel().paragraphs().front().runs.front().style;
  text::TextEdit result = text::insertParagraphBreak(current, logical, style);
  std::string plain = result.text.plainText();
  // An offset equal to the size is valid and puts the caret at the end; a larger one would make
  // substr throw an error of its own.
  require(result.selection.offset <= plain.size(), "Invalid paragraph-break selection");
  // The model counts UTF-8 bytes and the text system UTF-16 units. After "é\n" the offset is 3,
  // and the caret goes to 2.
  auto before = utf8::toUtf16(std::string_view(plain).substr(0, result.selection.offset));
  require(before.has_value(), "Invalid paragraph-break selection");
  commitListValue(result.text, {static_cast<qsizetype>(before->size()), 0}, kNewParagraph);
}

// False means that the paragraph is not in a list and nothing was changed, so the caller can
// insert an ordinary newline. For a selection, the paragraph at its start decides.
bool TolvoPDFRichTextEditor::insertListParagraphBreak() {
  qsizetype caret = editing_->selection().location;
  // At the end of a paragraph inside the text, the caret's character is the separator, which has
  // that paragraph's style. At the end of the text trailing_ takes its place.
  SharedAttributes attributes = caret >= storage_->length() ? trailing_ : storage_->attributesAt(caret);
  text::RichText model = richTextFromAttributedString(AttributedString(), attributes);
  if (model.paragraphs().front().style.listKind == text::ListKind::none) return false;
  insertParagraphBreak();
  return true;
}

}  // namespace tolvo_pdf::macos
