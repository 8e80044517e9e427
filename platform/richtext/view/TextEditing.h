#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "platform/richtext/layout/FlowLayout.h"
#include "platform/richtext/undo/UndoManager.h"

namespace tolvo_pdf::macos {

/// The ways the caret moves.
enum class CaretMove : std::uint8_t {
  left,
  right,
  up,
  down,
  wordLeft,
  wordRight,
  lineStart,
  lineEnd,
  documentStart,
  documentEnd,
  pageUp,
  pageDown,
};

/// What a mouse gesture selects by.
enum class SelectionUnit : std::uint8_t { character, word, paragraph };

/// The editing behaviour that every text view of one storage shares, as a desktop text field has it: one
/// selection, typing attributes, the input method's marked text, deletion by grapheme, cut, copy and paste, and
/// typing that coalesces into one undo step until the caret moves elsewhere. Edits go through the undo manager
/// as replacements that restore text, selection and typing attributes. Main thread only.
class TextEditing {
 public:
  TextEditing(TolvoPDFFlowTextStorage& storage, FlowLayout& layout, UndoManager* history);

  TolvoPDFFlowTextStorage& storage() const { return storage_; }
  FlowLayout& layout() const { return layout_; }
  UndoManager* undoManager() const { return history_; }

  CharacterRange selection() const;
  /// Selects `range` (clamped to the text) as the user would: typing attributes follow the text there.
  void setSelection(CharacterRange range);
  /// Selects without touching the typing attributes or notifying (for the owner's own installs).
  void setSelectionQuietly(CharacterRange range);
  qsizetype focus() const { return focus_; }

  const SharedAttributes& typingAttributes() const { return typing_; }
  void setTypingAttributes(SharedAttributes attributes);

  bool editable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

  // Called after each change of the text, and after each change of the selection.
  std::function<void()> textDidChange;
  std::function<void()> selectionDidChange;

  /// Inserts text as typed, replacing the selection (or the marked text). The text is normalised first.
  void insertText(const QString& text);
  void deleteBackward();
  void deleteForward();
  void deleteWordBackward();
  void deleteWordForward();
  void move(CaretMove move, bool extend);
  void selectAll();
  /// Starts a mouse gesture at a character position; `extend` keeps the anchor (Shift).
  void beginGesture(qsizetype index, SelectionUnit unit, bool extend);
  void continueGesture(qsizetype index);

  void copy() const;
  void cut();
  void paste();

  /// Input method composition: the preedit replaces the marked text (or the selection) without an undo step;
  /// a commit replaces it as typing. An empty preedit without commit cancels the composition.
  void setMarkedText(const QString& preedit, qsizetype caretInPreedit);
  void commitComposition(const QString& text);
  bool hasMarkedText() const { return storage_.markedRange().has_value(); }
  std::optional<CharacterRange> markedRange() const { return storage_.markedRange(); }

  /// Ends the typing step, so that the next keystroke starts a new one.
  void breakUndoCoalescing() { run_.reset(); }

  /// Replaces characters as one named undo step with the given selection afterwards.
  void replace(CharacterRange range, const AttributedString& with, CharacterRange selectionAfter,
               const QString& actionName);

 private:
  struct Replacement {
    CharacterRange range;
    AttributedString content;
    CharacterRange selection;
    SharedAttributes typing;
  };
  struct TypingRun {
    CharacterRange inserted;
    AttributedString replaced;
    CharacterRange selectionBefore;
    SharedAttributes typingBefore;
  };

  void apply(const Replacement& replacement);
  void registerInverse(const Replacement& replacement);
  std::shared_ptr<TypingRun> typingRun(CharacterRange range);
  void deleteRange(CharacterRange range, bool backward);
  /// Adds a deletion at the end of the current typing run to that run, so that one undo restores both.
  void extendTypingRun(CharacterRange deleted, bool backward);
  void typingAttributesFromText();
  void moved();            // tells `selectionDidChange`
  void changedAndMoved();  // tells `textDidChange`, then `selectionDidChange`
  qsizetype clampIndex(qsizetype index) const;
  /// A boundary finder of `boundaries`, for positions inside one paragraph's content.
  using Boundary = qsizetype (*)(QStringView text, qsizetype position);
  /// The boundary before or after `index` inside its paragraph; at a paragraph's edge, across its line feed.
  qsizetype boundaryBefore(qsizetype index, Boundary previous) const;
  qsizetype boundaryAfter(qsizetype index, Boundary next) const;
  /// Deletes the selection, or from the caret to the boundary before or after it.
  void deleteBackwardTo(Boundary previous);
  void deleteForwardTo(Boundary next);
  qsizetype visualStep(qsizetype index, bool toRight) const;
  qsizetype verticalStep(qsizetype index, bool down, int lines);
  qsizetype lineEdge(qsizetype index, bool end) const;
  CharacterRange unitAt(qsizetype index, SelectionUnit unit) const;
  void select(qsizetype anchor, qsizetype focus);

  TolvoPDFFlowTextStorage& storage_;
  FlowLayout& layout_;
  UndoManager* history_;
  qsizetype anchor_ = 0;
  qsizetype focus_ = 0;
  std::optional<double> goalX_;
  SharedAttributes typing_;
  bool editable_ = true;
  std::shared_ptr<TypingRun> run_;
  SelectionUnit gestureUnit_ = SelectionUnit::character;
  CharacterRange gestureAnchor_;
  // The selection and text that a composition replaced, restored when it ends.
  std::optional<CharacterRange> compositionSelection_;
  AttributedString compositionOriginal_;
};

}  // namespace tolvo_pdf::macos
