/*
 * Turns editing commands into replacements on a shared text storage and keeps the selection, the
 * typing attributes and the undo steps in line with it. Typing and deleting at the caret grow one
 * run, whose single undo step is registered when the run starts. Cut, paste and undo go through
 * apply(), which registers an inverse before it changes the storage. An input method's preedit
 * bypasses the undo history, and its commit puts the old text back before typing the result.
 */
#include "platform/richtext/view/TextEditing.h"

#include <algorithm>

#include "core/base/Error.h"
#include "platform/richtext/text/InputText.h"
#include "platform/richtext/text/TextBoundaries.h"
#include "platform/richtext/view/StyledTextPasteboard.h"

namespace tolvo_pdf::macos {
namespace {

const QString kTypingName = QStringLiteral("Typing");
const QString kPasteName = QStringLiteral("Paste");
const QString kCutName = QStringLiteral("Cut");
// A page move counts laid-out lines, whatever the height of the view.
constexpr int kPageLines = 20;

}  // namespace

TextEditing::TextEditing(TolvoPDFFlowTextStorage& storage, FlowLayout& layout, UndoManager* history)
    : storage_(storage), layout_(layout), history_(history) {}

// Puts the two ends in order: anchor 9 and focus 4 give location 4 and length 5. The direction is
// known from the two fields alone.
CharacterRange TextEditing::selection() const {
  qsizetype from = std::min(anchor_, focus_);
  return {from, std::max(anchor_, focus_) - from};
}

qsizetype TextEditing::clampIndex(qsizetype index) const { return std::clamp<qsizetype>(index, 0, storage_.length()); }

// The ends are clamped to the current length, so after an edit this must be called once the
// storage holds the new text. The typing run stays open, which is why insertText() and
// deleteRange() compare the caret with the run's end.
void TextEditing::setSelectionQuietly(CharacterRange range) {
  anchor_ = clampIndex(range.location);
  focus_ = clampIndex(range.location + std::max<qsizetype>(range.length, 0));
}

void TextEditing::select(qsizetype anchor, qsizetype focus) {
  CharacterRange before = selection();
  anchor_ = clampIndex(anchor);
  focus_ = clampIndex(focus);
  // The ordered ranges are compared, so swapping anchor and focus over the same text stores the
  // new ends but sends no notice, keeps the typing run open and leaves the typing attributes
  // alone.
  if (selection() == before) return;
  breakUndoCoalescing();
  typingAttributesFromText();
  moved();
}

void TextEditing::setSelection(CharacterRange range) {
  goalX_.reset();
  select(range.location, range.location + std::max<qsizetype>(range.length, 0));
}

void TextEditing::setTypingAttributes(SharedAttributes attributes) { typing_ = std::move(attributes); }

// In "ab\ncd" a caret at 2 takes the attributes of "b", while a caret at 3 takes those of "c" and
// not of the line feed before it. In an empty text there is nothing to read, so the current
// attributes stay.
void TextEditing::typingAttributesFromText() {
  if (storage_.length() == 0) return;
  CharacterRange range = selection();
  qsizetype at = range.location;
  qsizetype start = storage_.paragraphStart(storage_.paragraphIndex(at));
  if (range.length == 0 && at > start) {
    typing_ = storage_.attributesAt(at - 1);  // the character before the caret, in its paragraph
  } else if (at < storage_.length()) {
    typing_ = storage_.attributesAt(at);  // the first selected character, or the paragraph's first
  } else {
    typing_ = storage_.attributesAt(at - 1);  // the empty last paragraph: the line feed before it
  }
}

void TextEditing::moved() {
  if (selectionDidChange) selectionDidChange();
}

void TextEditing::changedAndMoved() {
  if (textDidChange) textDidChange();
  moved();
}

// ---- Undo steps

void TextEditing::registerInverse(const Replacement& replacement) {
  if (!history_) return;
  // This must run before the storage changes, since it reads the text about to go, the selection
  // and the typing attributes. The inverse covers the new content: replacing 2 characters at 3 by
  // 5 others gives an inverse for 5 characters at 3.
  Replacement inverse{{replacement.range.location, replacement.content.length()},
                      storage_.attributedSubstring(replacement.range),
                      selection(),
                      typing_};
  // Undoing goes through apply(), which registers an inverse in turn, so the undo can itself be
  // taken back. The closure holds this object by pointer and may run only while the object lives.
  history_->registerUndo([this, inverse] {
    breakUndoCoalescing();
    apply(inverse);
  });
}

// The selection is set after the text because it is clamped to the new length. The typing
// attributes come from the replacement rather than from the text, so an undo also brings back
// attributes that were chosen but not yet typed with.
void TextEditing::apply(const Replacement& replacement) {
  registerInverse(replacement);
  storage_.replaceCharacters(replacement.range, replacement.content);
  setSelectionQuietly(replacement.selection);
  goalX_.reset();
  typing_ = replacement.typing;
  changedAndMoved();
}

void TextEditing::replace(CharacterRange range, const AttributedString& with, CharacterRange selectionAfter,
                          const QString& actionName) {
  breakUndoCoalescing();
  // Closing the event before and after the replacement keeps it apart from steps registered
  // earlier or later under other names.
  if (history_) history_->endEvent();
  apply({range, with, selectionAfter, typing_});
  if (history_) {
    history_->setActionName(actionName);
    history_->endEvent();
  }
}

// Opens a run, or returns the open one. It must be called before the storage changes, because it
// copies the text in the range. The registered undo step shares the run by pointer, so typing
// three characters at 10 just grows the inserted range from {10, 0} to {10, 3}, and one undo
// removes them all.
std::shared_ptr<TextEditing::TypingRun> TextEditing::typingRun(CharacterRange range) {
  if (run_) return run_;
  if (history_) history_->endEvent();
  auto run = std::make_shared<TypingRun>(
      TypingRun{{range.location, 0}, storage_.attributedSubstring(range), selection(), typing_});
  if (history_) {
    history_->registerUndo([this, run] {
      // The run is closed before it is undone; otherwise the next keystroke would join a run whose
      // undo step has already been used.
      breakUndoCoalescing();
      apply({run->inserted, run->replaced, run->selectionBefore, run->typingBefore});
    });
    history_->setActionName(kTypingName);
  }
  run_ = run;
  return run;
}

// ---- Typing and deleting

void TextEditing::insertText(const QString& raw) {
  if (!editable_) return;
  QString text = normalizedInputText(raw);
  // commitComposition() clears the marked range before it calls back into this method, so the
  // second pass goes on to the plain insertion below.
  if (hasMarkedText()) {
    commitComposition(text);
    return;
  }
  if (text.isEmpty()) return;
  CharacterRange range = selection();
  // A run continues only with the caret right behind its text: after {10, 3}, typing at 13 extends
  // it, while typing at 11 or over a selection starts a new one.
  if (run_ && (range.length > 0 || range.location != run_->inserted.end())) breakUndoCoalescing();
  auto run = typingRun(range);
  run->inserted.length += text.size();
  storage_.replaceCharacters(range, AttributedString(text, typing_));
  anchor_ = focus_ = range.location + text.size();
  goalX_.reset();
  changedAndMoved();
}

// A deletion at the end of the open run joins that run; elsewhere it starts a new one with the
// deleted text saved and nothing inserted. The caret then stands at the end of that empty run, so
// repeated deletions and the typing after them share one undo step.
void TextEditing::deleteRange(CharacterRange range, bool backward) {
  if (!editable_ || range.length <= 0) return;
  CharacterRange caret = selection();
  if (run_ && caret.length == 0 && caret.location == run_->inserted.end()) {
    extendTypingRun(range, backward);
  } else {
    breakUndoCoalescing();
    typingRun(range);
  }
  storage_.replaceCharacters(range, AttributedString());
  anchor_ = focus_ = range.location;
  goalX_.reset();
  typingAttributesFromText();
  changedAndMoved();
}

// Reads the doomed characters from the storage, so it must run before they are removed. The caller
// has checked that the caret stands at the run's end.
void TextEditing::extendTypingRun(CharacterRange deleted, bool backward) {
  if (backward && deleted.location < run_->inserted.location) {
    // Back past what this run typed: the text before it is deleted as well, and its undo restores it.
    qsizetype before = run_->inserted.location - deleted.location;
    // Say the run typed "xy" at 10 over "Q", and a word deletion goes from 12 back to 7. The three
    // characters from 7 to 10 are put before "Q", the typed "xy" is dropped, and the run becomes
    // {7, 0}; undo then inserts those four characters at 7.
    AttributedString original = storage_.attributedSubstring({deleted.location, before});
    original.append(run_->replaced);
    run_->replaced = std::move(original);
    run_->inserted = {deleted.location, 0};
  } else if (backward) {
    run_->inserted.length -= deleted.length;
  } else {
    // Text deleted forward followed the run, so it goes behind what the run replaced: with "xy"
    // typed over "Q" and then "z" deleted, undo puts "Qz" in place of "xy".
    run_->replaced.append(storage_.attributedSubstring(deleted));
  }
}

qsizetype TextEditing::boundaryBefore(qsizetype index, Boundary previous) const {
  if (index <= 0) return 0;
  std::size_t p = storage_.paragraphIndex(index);
  qsizetype start = storage_.paragraphStart(p);
  if (index == start) return index - 1;  // the line feed before the paragraph
  // The finder works on positions within the paragraph: in a paragraph that starts at 20, index 26
  // is passed as 6 and the answer is moved back by 20.
  return start + previous(storage_.paragraph(p)->content.string(), index - start);
}

qsizetype TextEditing::boundaryAfter(qsizetype index, Boundary next) const {
  if (index >= storage_.length()) return storage_.length();
  std::size_t p = storage_.paragraphIndex(index);
  qsizetype start = storage_.paragraphStart(p);
  const QString& content = storage_.paragraph(p)->content.string();
  if (index - start == content.size()) return index + 1;  // the paragraph's line feed
  return start + next(content, index - start);
}

// At the start of the text the boundary equals the caret, and deleteRange() ignores the resulting
// empty range.
void TextEditing::deleteBackwardTo(Boundary previous) {
  CharacterRange range = selection();
  if (range.length > 0) return deleteRange(range, true);
  qsizetype from = boundaryBefore(range.location, previous);
  deleteRange({from, range.location - from}, true);
}

void TextEditing::deleteForwardTo(Boundary next) {
  CharacterRange range = selection();
  if (range.length > 0) return deleteRange(range, false);
  qsizetype to = boundaryAfter(range.location, next);
  deleteRange({range.location, to - range.location}, false);
}

void TextEditing::deleteBackward() { deleteBackwardTo(boundaries::previousGrapheme); }
void TextEditing::deleteForward() { deleteForwardTo(boundaries::nextGrapheme); }
void TextEditing::deleteWordBackward() { deleteBackwardTo(boundaries::previousWordStart); }
void TextEditing::deleteWordForward() { deleteForwardTo(boundaries::nextWordEnd); }

// ---- Moving

qsizetype TextEditing::visualStep(qsizetype index, bool toRight) const {
  bool rightToLeft = layout_.rightToLeftAt(index);
  auto next = layout_.visualNeighbour(index, toRight);
  if (!next) {
    // At the visual edge of the paragraph: on into the neighbouring paragraph.
    bool forward = toRight != rightToLeft;
    // Right means forward in left-to-right text and backward in right-to-left text. One step
    // crosses the line feed, and the clamp holds the caret at either end of the whole text.
    return forward ? std::min(index + 1, storage_.length()) : std::max<qsizetype>(index - 1, 0);
  }
  // Qt's own cluster boundaries split some emoji sequences: keep going to a boundary that ICU agrees with.
  qsizetype at = *next;
  std::size_t p = storage_.paragraphIndex(at);
  qsizetype start = storage_.paragraphStart(p);
  const QString& content = storage_.paragraph(p)->content.string();
  // A position counts as a boundary if one grapheme back and one forward leads to it again. Inside
  // a cluster from 0 to 5, position 2 goes back to 0 and forward to 5, so the search moves on. The
  // paragraph's edges need no test, and the counter bounds the loop.
  for (int guard = 0; guard < 64; ++guard) {
    qsizetype local = at - start;
    if (local <= 0 || local >= content.size() ||
        boundaries::nextGrapheme(content, boundaries::previousGrapheme(content, local)) == local)
      break;
    auto further = layout_.visualNeighbour(at, toRight);
    if (!further) break;
    at = *further;
  }
  return at;
}

qsizetype TextEditing::verticalStep(qsizetype index, bool down, int lines) {
  auto line = layout_.lineOf(index);
  if (!line) return down ? storage_.length() : 0;
  // The column is taken at the first vertical step and kept for the next ones, so that passing
  // through a short line does not lose it.
  if (!goalX_) goalX_ = layout_.caretX(index);
  for (int i = 0; i < lines; ++i) {
    auto next = down ? layout_.lineBelow(*line) : layout_.lineAbove(*line);
    // With no line at all in that direction, the caret goes to the very start or end of the text.
    // A page move that runs out of lines on the way stays on the last line it reached.
    if (!next) return i == 0 ? (down ? storage_.length() : 0) : layout_.indexOnLine(*line, *goalX_);
    line = next;
  }
  return layout_.indexOnLine(*line, *goalX_);
}

qsizetype TextEditing::lineEdge(qsizetype index, bool end) const {
  auto line = layout_.lineOf(index);
  if (!line) return end ? storage_.length() : 0;
  CharacterRange range = layout_.lineRange(*line);
  if (!end) return range.location;
  std::size_t p = line->paragraph;
  bool wrapped = storage_.paragraphStart(p) + storage_.paragraph(p)->content.length() > range.end();
  // The end of a wrapped line is also where the next line starts. If a line covers 0 to 12 and
  // character 11 is a space, the answer is 11, which still belongs to this line.
  if (wrapped && range.length > 0 && storage_.string()[range.end() - 1].isSpace()) return range.end() - 1;
  return range.end();
}

void TextEditing::move(CaretMove move, bool extend) {
  CharacterRange range = selection();
  bool vertical =
      move == CaretMove::up || move == CaretMove::down || move == CaretMove::pageUp || move == CaretMove::pageDown;
  if (!vertical) goalX_.reset();
  qsizetype to = focus_;
  bool rightToLeft = layout_.rightToLeftAt(focus_);
  switch (move) {
    case CaretMove::left:
    case CaretMove::right: {
      bool toRight = move == CaretMove::right;
      if (range.length > 0 && !extend) {
        // Without Shift, an arrow key collapses the selection to its edge on that side instead of
        // stepping: Right goes to the end in left-to-right text and to the start in right-to-left
        // text.
        to = (toRight != rightToLeft) ? range.end() : range.location;
      } else {
        to = visualStep(focus_, toRight);
      }
      break;
    }
    case CaretMove::wordLeft:
    case CaretMove::wordRight: {
      bool forward = (move == CaretMove::wordRight) != rightToLeft;
      to = forward ? boundaryAfter(focus_, boundaries::nextWordEnd)
                   : boundaryBefore(focus_, boundaries::previousWordStart);
      break;
    }
    // Without Shift, Up leaves from the start of a selection and Down from its end, whichever end
    // is the focus.
    case CaretMove::up: to = verticalStep(range.length > 0 && !extend ? range.location : focus_, false, 1); break;
    case CaretMove::down: to = verticalStep(range.length > 0 && !extend ? range.end() : focus_, true, 1); break;
    case CaretMove::pageUp: to = verticalStep(focus_, false, kPageLines); break;
    case CaretMove::pageDown: to = verticalStep(focus_, true, kPageLines); break;
    case CaretMove::lineStart: to = lineEdge(focus_, false); break;
    case CaretMove::lineEnd: to = lineEdge(focus_, true); break;
    case CaretMove::documentStart: to = 0; break;
    case CaretMove::documentEnd: to = storage_.length(); break;
  }
  // select() notifies the owner, and an owner that answers with setSelection() clears the goal
  // column. The saved copy keeps it for the next vertical move.
  std::optional<double> goal = goalX_;
  select(extend ? anchor_ : to, to);
  goalX_ = goal;
}

void TextEditing::selectAll() {
  goalX_.reset();
  select(0, storage_.length());
}

CharacterRange TextEditing::unitAt(qsizetype index, SelectionUnit unit) const {
  index = clampIndex(index);
  if (unit == SelectionUnit::character) return {index, 0};
  std::size_t p = storage_.paragraphIndex(index);
  if (unit == SelectionUnit::paragraph) return storage_.paragraphRange(p, true);
  qsizetype start = storage_.paragraphStart(p);
  CharacterRange word = boundaries::wordAt(storage_.paragraph(p)->content.string(), index - start);
  return {word.location + start, word.length};
}

void TextEditing::beginGesture(qsizetype index, SelectionUnit unit, bool extend) {
  goalX_.reset();
  gestureUnit_ = unit;
  if (extend) {
    // Shift keeps the selection's anchor and moves its other end to the pointer.
    gestureAnchor_ = {anchor_, 0};
    continueGesture(index);
    return;
  }
  CharacterRange target = unitAt(index, unit);
  // The whole unit under the press is the anchor, so a double-clicked word stays selected
  // whichever way the drag goes.
  gestureAnchor_ = target;
  select(target.location, target.end());
}

// With the word from 10 to 15 pressed, dragging back to a word from 3 to 6 selects from 15 to 3,
// and dragging on to one from 20 to 24 selects from 10 to 24. The focus follows the pointer in
// both cases.
void TextEditing::continueGesture(qsizetype index) {
  CharacterRange target = unitAt(index, gestureUnit_);
  if (target.location < gestureAnchor_.location) {
    select(gestureAnchor_.end(), target.location);
  } else {
    select(gestureAnchor_.location, std::max(target.end(), gestureAnchor_.end()));
  }
}

// ---- Clipboard

void TextEditing::copy() const {
  CharacterRange range = selection();
  if (range.length == 0) return;
  pasteboard::writeText(storage_.attributedSubstring(range));
}

void TextEditing::cut() {
  CharacterRange range = selection();
  // Preedit text is not covered by any undo step, so a cut, which registers one, has to wait until
  // the composition ends.
  if (!editable_ || range.length == 0 || hasMarkedText()) return;
  copy();
  replace(range, AttributedString(), {range.location, 0}, kCutName);
}

void TextEditing::paste() {
  if (!editable_ || hasMarkedText()) return;
  AttributedString text;
  if (auto styled = pasteboard::readStyledText()) {
    text = *styled;
  } else {
    // Plain text has no attributes of its own and takes those that typing would use here.
    text = AttributedString(normalizedInputText(pasteboard::readPlainText()), typing_);
  }
  if (text.empty()) return;
  CharacterRange range = selection();
  replace(range, text, {range.location + text.length(), 0}, kPasteName);
}

// ---- Input methods

void TextEditing::setMarkedText(const QString& raw, qsizetype caretInPreedit) {
  if (!editable_) return;
  QString preedit = normalizedInputText(raw);
  preedit.replace(u'\n', u' ');  // a preedit is one line
  CharacterRange target = storage_.markedRange().value_or(selection());
  // The first call alone saves the selection and the text being replaced. On later calls the
  // target is the previous preedit, which must not overwrite them.
  if (!compositionSelection_) {
    breakUndoCoalescing();
    compositionSelection_ = selection();
    compositionOriginal_ = storage_.attributedSubstring(target);
  }
  if (preedit.isEmpty()) {
    // Cancelled: the text the composition replaced comes back.
    storage_.setMarkedRange(std::nullopt);
    storage_.replaceCharacters(target, compositionOriginal_);
    setSelectionQuietly(*compositionSelection_);
    compositionSelection_.reset();
    changedAndMoved();
    return;
  }
  storage_.replaceCharacters(target, AttributedString(preedit, typing_));
  storage_.setMarkedRange(CharacterRange{target.location, preedit.size()});
  anchor_ = focus_ = target.location + std::clamp<qsizetype>(caretInPreedit, 0, preedit.size());
  changedAndMoved();
}

void TextEditing::commitComposition(const QString& raw) {
  QString text = normalizedInputText(raw);
  if (auto marked = storage_.markedRange()) {
    // Put back what the composition replaced, then type the result as one ordinary, undoable insertion.
    storage_.setMarkedRange(std::nullopt);
    // Earlier undo steps describe the text without the preedit, so it is put back first to keep
    // their positions valid. If "abc" at 5 was composed over and "N" is committed, "abc" returns,
    // {5, 3} is selected again and insertText() replaces it; one undo then restores "abc".
    storage_.replaceCharacters(*marked, compositionOriginal_);
    setSelectionQuietly(compositionSelection_.value_or(CharacterRange{marked->location, 0}));
    compositionSelection_.reset();
    if (text.isEmpty()) {
      changedAndMoved();
      return;
    }
  }
  compositionSelection_.reset();
  if (!text.isEmpty()) insertText(text);
}

}  // namespace tolvo_pdf::macos
