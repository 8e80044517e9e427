// Formatting the open rich-text edit: character style, and paragraph alignment, list kind or indent.

#include <array>
#include <optional>
#include <string_view>

#include "core/base/Error.h"
#include "core/text/CharacterFormatting.h"
#include "core/text/ParagraphFormatting.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/methods/EditorMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

// The words of "textParagraph"; a word's position is the value handed to the editor.
constexpr std::array<std::string_view, 5> kAlignments{"natural", "left", "center", "right", "justified"};
// Order matters: "checklist" reaches setListKind as 3, so moving a word changes what the editor is
// told.
constexpr std::array<std::string_view, 4> kListKinds{"none", "bullet", "numbered", "checklist"};

/// The position of `word` in `words`, when it is a text found there.
template <std::size_t N>
std::optional<std::size_t> positionOf(const std::array<std::string_view, N>& words, const FlutterValue& word) {
  // A value that is not text counts as an unknown word, so the callers' require reports it with
  // their own message.
  if (!word.isString()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    // For example, "center" in kAlignments gives 2, which textParagraphMethod casts to
    // TextAlignment.
    if (words[i] == word.string()) return i;
  }
  return std::nullopt;
}

bool flag(const FlutterValue& value) { return value.doubleValue() != 0; }

/// The patch of the keys present; their ranges were checked by the shared argument checks.
text::CharacterStylePatch characterPatch(const FlutterValue& options) {
  // An absent key leaves its field untouched, which differs from a key sent as 0: "bold" 0 sets
  // bold to false, while no "bold" says nothing about it.
  text::CharacterStylePatch patch;
  if (const FlutterValue& family = options["fontFamily"]; !family.isAbsent()) patch.fontFamily = family.string();
  if (const FlutterValue& size = options["fontSize"]; !size.isAbsent()) patch.fontSize = size.doubleValue();
  if (const FlutterValue& color = options["color"]; !color.isAbsent()) {
    const auto& c = color.list();
    // Four elements are read without a length test here, so the earlier argument checks must have
    // ensured them.
    patch.color = text::Color{c[0].doubleValue(), c[1].doubleValue(), c[2].doubleValue(), c[3].doubleValue()};
  }
  if (const FlutterValue& bold = options["bold"]; !bold.isAbsent()) patch.bold = flag(bold);
  if (const FlutterValue& italic = options["italic"]; !italic.isAbsent()) patch.italic = flag(italic);
  if (const FlutterValue& underline = options["underline"]; !underline.isAbsent()) patch.underline = flag(underline);
  return patch;
}

// Shared ending of both formatting methods: the caller gets its answer before the state is
// published.
void answerChange(TPDesktopEditor& editor, EditorCall& call) {
  editor.scheduleSave();
  call.result(editor.state());
  editor.publish();
}

}  // namespace

void textStyleMethod(TPDesktopEditor& editor, EditorCall& call) {
  const text::CharacterStylePatch patch = characterPatch(call.options);
  // Unlike in textParagraphMethod, having no open editor is no error: the patch is dropped and the
  // call still answers the state.
  if (TolvoPDFRichTextEditor* text = editor.canvas().richTextEditor()) text->applyCharacterStyle(patch);
  answerChange(editor, call);
}

void textParagraphMethod(TPDesktopEditor& editor, EditorCall& call) {
  TPGuardedCanvas& canvas = editor.canvas();
  // This must come before the next line, which dereferences the editor pointer without testing it.
  require(canvas.editingRichText(), "No active text editor");
  TolvoPDFRichTextEditor& text = *canvas.richTextEditor();
  const FlutterValue& alignment = call.options["alignment"];
  const FlutterValue& list = call.options["list"];
  // One call does one action: alignment wins over list, and list over indent. With both
  // "alignment" and "list" present, the list is not even checked.
  if (!alignment.isAbsent()) {
    const std::optional<std::size_t> position = positionOf(kAlignments, alignment);
    require(position.has_value(), "Invalid alignment");
    text::ParagraphStylePatch patch;
    patch.alignment = static_cast<text::TextAlignment>(*position);
    text.applyParagraphStyle(patch);
  } else if (!list.isAbsent()) {
    const std::optional<std::size_t> position = positionOf(kListKinds, list);
    require(position.has_value(), "Invalid list");
    text.setListKind(static_cast<std::int32_t>(*position));
  } else {
    const FlutterValue& indent = call.options["indent"];
    // The range lets -1, 0 and 1 through, and the second test drops 0, which would be no step at
    // all.
    require(TPInteger(indent, -1, 1) && indent.doubleValue() != 0, "Invalid paragraph action");
    text.changeIndent(indent.doubleValue() < 0 ? -1 : 1);
  }
  answerChange(editor, call);
}

}  // namespace tolvo_pdf::macos
