/*
 * Runs one rich text edit over a storage, a layout and a TextEditing that every page view shares.
 * Typing changes the storage first and is taken in afterwards by textDidChange; loads and commands
 * write through loadText and install, which raise `installing_` so that the callbacks do not
 * mistake their writes for typing. An empty last paragraph has no characters to carry attributes,
 * so `trailing_` holds its style, and setTrailing keeps the layout's copy equal to it. Page i is
 * both `pageViews_[i]` and container i of the layout, so the two must grow and shrink together.
 * Undo steps of commands are whole before-states that install puts back.
 */
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"

#include <algorithm>
#include <cmath>

#include "core/base/Utf8.h"
#include "platform/richtext/MainThread.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/text/QtUtf8.h"

namespace tolvo_pdf::macos {
namespace {

constexpr const char* kEditorThread = "Rich text editor requires the main thread";

void requireEditorThread() { detail::requireMainThread(kEditorThread); }

// The finite test also turns away NaN and infinity. A side of exactly kMaxTextPageSide passes,
// zero does not.
void validatePageSize(PageSize size) {
  require(std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0 &&
              size.width <= kMaxTextPageSide && size.height <= kMaxTextPageSide,
          "Invalid native text page size");
}

/// The end of the run from 0 to `end` over which `a` and `b` have the same attributes.
qsizetype sameAttributesUntil(const AttributedString& a, const AttributedString& b, qsizetype end) {
  // Steps from run to run instead of by character: the nearer of the two run ends is the next
  // place where either side can change. With runs ending at 5 and 9 in `a` and at 7 and 9 in `b`,
  // only 0, 5 and 7 are compared.
  for (qsizetype i = 0; i < end;) {
    CharacterRange left;
    CharacterRange right;
    if (!sameAttributes(a.attributesAt(i, &left), b.attributesAt(i, &right))) return i;
    i = std::min(left.end(), right.end());
  }
  return end;
}

/// The start, no earlier than `from`, of the run to the end of `a` over which `a` and `b`, whose characters are
/// `shift` further on, have the same attributes.
qsizetype sameAttributesFrom(const AttributedString& a, const AttributedString& b, qsizetype from, qsizetype shift) {
  // The mirror of sameAttributesUntil, walking back from the last character. Subtracting `shift`
  // brings the run of `b` into the indices of `a`: with runs starting at 4 in `a` and 7 in `b` and
  // a shift of 2, the next index tried is max(4, 5) - 1 = 4.
  for (qsizetype i = a.length() - 1; i >= from;) {
    CharacterRange left;
    CharacterRange right;
    if (!sameAttributes(a.attributesAt(i, &left), b.attributesAt(i + shift, &right))) return i + 1;
    i = std::max(left.location, right.location - shift) - 1;
  }
  return from;
}

/// Replaces only the characters of `storage` that differ from `target`, so that the paragraphs before and after
/// keep their identity and their layout.
void replaceDifference(TolvoPDFFlowTextStorage& storage, const AttributedString& target) {
  // Finds the common beginning and end by characters, then shrinks both to where the attributes
  // agree as well. For "cat" to "cart" in one style, prefix is 2, suffix 1, shift 1 and
  // suffixStart 2, so oldLength is 0, newLength is 1 and only the "r" is inserted at 2.
  AttributedString current = storage.attributedString();
  const QString& a = current.string();
  const QString& b = target.string();
  qsizetype limit = std::min(a.size(), b.size());
  qsizetype prefix = 0;
  while (prefix < limit && a[prefix] == b[prefix]) ++prefix;
  // The suffix may use only what the prefix left over. From "aa" to "aaa" the prefix takes 2 and
  // the suffix must stay 0, or the two would overlap and give a negative length.
  qsizetype suffix = 0;
  while (suffix < limit - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  // Attributes must agree too: shrink the common ends to where they do.
  prefix = sameAttributesUntil(current, target, prefix);
  qsizetype shift = b.size() - a.size();
  qsizetype suffixStart = sameAttributesFrom(current, target, a.size() - std::min(suffix, a.size() - prefix), shift);
  qsizetype oldLength = suffixStart - prefix;
  qsizetype newLength = suffixStart + shift - prefix;
  // Equal texts leave the storage untouched, so no edit is announced and no paragraph is laid out
  // again.
  if (oldLength == 0 && newLength == 0) return;
  storage.replaceCharacters({prefix, oldLength}, target.substring({prefix, newLength}));
}

}  // namespace

TolvoPDFRichTextEditor::TolvoPDFRichTextEditor(const text::RichText& text)
    : TolvoPDFRichTextEditor(text, std::vector<PageSize>()) {}

// Counts and sizes are checked before anything is built. An empty list of pages chooses box mode.
TolvoPDFRichTextEditor::TolvoPDFRichTextEditor(const text::RichText& text, const std::vector<PageSize>& pageSizes)
    : history_(kEditorUndoLevels) {
  requireEditorThread();
  require(pageSizes.size() <= kMaxResidentTextPages,
          "Native page editor currently supports at most 256 resident containers");
  for (PageSize size : pageSizes) validatePageSize(size);
  // The order follows the references: the layout observes the storage, and the editing object
  // works on both and on the history.
  storage_ = std::make_unique<TolvoPDFFlowTextStorage>();
  layout_ = std::make_unique<FlowLayout>(*storage_);
  editing_ = std::make_unique<TextEditing>(*storage_, *layout_, &history_);
  editing_->textDidChange = [this] { textDidChange(); };
  editing_->selectionDidChange = [this] { textViewDidChangeSelection(); };
  history_.setObserver([this](UndoManager::Event) { historyDidReplay(); });
  surface_ = new TextSurface();
  pageFlow_ = !pageSizes.empty();
  if (!pageFlow_) {
    // The box has no bottom, so lines in it are limited by width alone. The surface starts 1 high
    // and gets its real height from redisplay once the text is loaded.
    layout_->addContainer({kDefaultBoxWidth, std::numeric_limits<double>::infinity()});
    pageViews_.push_back(std::make_unique<TolvoPDFEditingTextView>(*editing_, 0));
    configure(*pageViews_.back(), false);
    textView_ = pageViews_.back().get();
    surface_->resize(static_cast<int>(std::ceil(kDefaultBoxWidth)), 1);
  } else {
    for (PageSize size : pageSizes) appendPageWithSize(size);
    textView_ = pageViews_.front().get();
  }
  // While the flag is up, activating a view still sets `textView_` but reports nothing to the
  // host.
  installing_ = true;
  surface_->makeFirstResponder(textView_);
  installing_ = false;
  loadText(text);
}

// Views lose their owner first so that nothing they do while being destroyed calls back into a
// half-destroyed editor. They also go before the surface that shows them and before the layout and
// editing object they refer to.
TolvoPDFRichTextEditor::~TolvoPDFRichTextEditor() {
  for (auto& view : pageViews_) view->setOwner(nullptr);
  pageViews_.clear();
  delete surface_.data();  // null when a parent widget deleted it first
}

// The surface is handed a bare pointer; the view belongs to `pageViews_`.
void TolvoPDFRichTextEditor::configure(TolvoPDFEditingTextView& view, bool page) {
  view.setOwner(this);
  view.setAccessibilityLabel(page ? QStringLiteral("Page text editor") : QStringLiteral("Rich text editor"));
  surface_->addView(&view);
}

std::vector<TolvoPDFEditingTextView*> TolvoPDFRichTextEditor::pageTextViews() const {
  std::vector<TolvoPDFEditingTextView*> views;
  for (const auto& view : pageViews_) views.push_back(view.get());
  return views;
}

// Valid in box mode only, where container 0 is the sole container. Its height stays infinite.
void TolvoPDFRichTextEditor::setBoxWidth(double width) {
  requireEditorThread();
  require(!pageFlow_ && std::isfinite(width) && width > 0 && width <= kMaxTextPageSide,
          "Invalid native text box width");
  layout_->setContainer(0, {width, std::numeric_limits<double>::infinity()});
  redisplay();
}

// ---- Pages

void TolvoPDFRichTextEditor::appendPageWithSize(PageSize size) {
  requireEditorThread();
  validatePageSize(size);
  require(pageFlow_ && pageViews_.size() < kMaxResidentTextPages, "Cannot append native text page");
  require(!hasMarkedText(), "Finish text composition before adding a page");
  // Each page starts kTextPageGap below the bottom of the one before: pages whose frames are 800
  // high start at 0, 824 and 1648.
  double top = 0;
  if (!pageViews_.empty()) top = pageViews_.back()->frameInSurface().bottom() + kTextPageGap;
  // The container must exist before the view, because the view is given the index of the last
  // container.
  layout_->addContainer({size.width, size.height});
  auto view = std::make_unique<TolvoPDFEditingTextView>(*editing_, layout_->containerCount() - 1);
  view->setTransform(QTransform::fromTranslate(0, top));
  configure(*view, true);
  pageViews_.push_back(std::move(view));
  if (surface_ && !hostPlacesView_) {
    // The surface grows to the widest page appended and is not narrowed for a smaller one.
    int width = std::max(surface_->width(), static_cast<int>(std::ceil(size.width)));
    surface_->resize(width, static_cast<int>(std::ceil(top + size.height)));
  }
}

// Removes pages from the back until `keep` are left or the last page is in use. During text
// composition it returns quietly, whereas appending a page then throws.
void TolvoPDFRichTextEditor::trimUnusedPagesKeeping(std::size_t keep) {
  requireEditorThread();
  require(pageFlow_ && keep > 0 && keep <= pageViews_.size(), "Invalid retained text page count");
  if (hasMarkedText()) return;
  while (pageViews_.size() > keep) {
    std::size_t last = pageViews_.size() - 1;
    // An empty last line also counts as use: the caret can stand there although the page shows no
    // character.
    if (layout_->holdsLines(last) || layout_->extraLineContainer() == last) break;
    // Saved because the focus may move to another view below; selection and typing style are then
    // put back as they were.
    CharacterRange selection = editing_->selection();
    SharedAttributes typing = editing_->typingAttributes();
    installing_ = true;
    // The active view must be replaced before it is destroyed, or `textView_` would dangle. The
    // page before it exists, since more than `keep`, hence more than one, are left.
    if (textView_ == pageViews_[last].get()) {
      bool focused = textView_->isFirstResponder();
      textView_ = pageViews_[last - 1].get();
      if (focused && surface_) surface_->makeFirstResponder(textView_);
      editing_->setSelectionQuietly(selection);
      editing_->setTypingAttributes(typing);
    }
    // The view goes before its container, so that no view names a container that is gone.
    pageViews_.pop_back();  // leaves the surface as it goes
    layout_->removeLastContainer();
    installing_ = false;
  }
}

// Makes the page that shows the caret the active one after text has flowed across a page border.
// It acts only on a bare caret in a focused view, so it does not take the focus from elsewhere in
// the host.
void TolvoPDFRichTextEditor::revealPageCaret() {
  requireEditorThread();
  if (!pageFlow_ || hasMarkedText() || editing_->selection().length != 0 || !textView_->isFirstResponder()) return;
  qsizetype caret = editing_->selection().location;
  TolvoPDFEditingTextView* target = nullptr;
  // After a final line feed the caret stands on an empty line that no page's character range
  // covers, so the layout is asked for it directly.
  if (caret == storage_->length()) {
    if (auto container = layout_->extraLineContainer()) target = pageViews_[*container].get();
  }
  if (!target) {
    std::vector<CharacterRange> ranges = pageCharacterRanges();
    for (std::size_t i = 0; i < ranges.size() && !target; ++i) {
      const CharacterRange& range = ranges[i];
      // A page without characters has an empty range, whose location must not be matched with the
      // caret. At the end of the text the caret is past the last character, so the range's end
      // decides: with {0, 100} and {100, 50}, caret 150 is on page 1.
      if (range.length == 0) continue;
      if (range.contains(caret) || (caret == storage_->length() && range.end() == caret)) target = pageViews_[i].get();
    }
  }
  // The caret is in text that found no room on a page; the active page stays.
  if (!target) return;
  if (target != textView_) {
    SharedAttributes typing = editing_->typingAttributes();
    installing_ = true;
    if (surface_) surface_->makeFirstResponder(target);
    textView_ = target;
    editing_->setSelectionQuietly({caret, 0});
    editing_->setTypingAttributes(typing);
    installing_ = false;
  }
  target->setNeedsDisplay();
}

std::vector<CharacterRange> TolvoPDFRichTextEditor::pageCharacterRanges() const {
  requireEditorThread();
  require(pageFlow_, "Character regions require page flow mode");
  std::vector<CharacterRange> ranges;
  for (std::size_t i = 0; i < pageViews_.size(); ++i) ranges.push_back(layout_->characterRange(i));
  return ranges;
}

// Text overflows when characters remain after the last page's range, or when the empty line after
// a final line feed has no place. "a\n" on a page one line high has the range {0, 2}, which covers
// the text, yet its second line is missing, so the answer is true.
bool TolvoPDFRichTextEditor::hasPageOverflow() const {
  requireEditorThread();
  if (!pageFlow_) return false;
  qsizetype end = 0;
  for (const CharacterRange& range : pageCharacterRanges()) {
    if (range.length > 0) end = std::max(end, range.end());
  }
  const QString& string = storage_->string();
  if (end < string.size()) return true;
  if (!string.isEmpty() && string.back() != u'\n' && string.back() != QChar(0x2028)) return false;
  return !layout_->extraLineContainer().has_value();
}

// ---- Selection in UTF-8 bytes

void TolvoPDFRichTextEditor::ready() const {
  // Shared guard of the calls that read or set the selection or take a snapshot: text under
  // composition is provisional.
  requireEditorThread();
  require(!hasMarkedText(), "Finish text composition before formatting or committing");
}

// Converts UTF-16 units to UTF-8 bytes by encoding the text before the range and the range itself.
// In "é😀x" the range {1, 2} gives {2, 4}. A border inside a surrogate pair makes an encoding fail
// and is refused.
text::TextRange TolvoPDFRichTextEditor::logicalRange(const QString& string, CharacterRange range) const {
  require(!string.contains(u'\r') && !string.contains(QChar(0x2029)),
          "Normalize imported paragraph separators before applying formatting");
  // Compares the length with what is left after the location, so the sum of the two cannot
  // overflow.
  require(range.location >= 0 && range.length >= 0 && range.location <= string.size() &&
              range.length <= string.size() - range.location,
          "Invalid editor selection");
  auto prefix = utf8Of(QStringView(string).left(range.location));
  auto selected = utf8Of(QStringView(string).mid(range.location, range.length));
  require(prefix && selected, "Editor selection splits a Unicode scalar");
  return {prefix->size(), selected->size()};
}

text::TextRange TolvoPDFRichTextEditor::logicalSelection() const {
  ready();
  return logicalRange(storage_->string(), editing_->selection());
}

// The inverse of logicalRange: bytes {2, 4} of "é😀x" become units {1, 2}.
void TolvoPDFRichTextEditor::setLogicalSelection(text::TextRange range) {
  ready();
  auto bytes = utf8Of(storage_->string());
  require(bytes.has_value(), "Invalid logical editor selection");
  // An empty text still has its one caret position, {0, 0}: a draft of an empty box must restore.
  require(range.offset <= bytes->size() && range.length <= bytes->size() - range.offset,
          "Invalid logical editor selection");
  // A border inside a multi-byte sequence leaves a piece that is not valid UTF-8, so its
  // conversion fails and the selection stays as it was.
  std::string_view all(*bytes);
  auto before = utf8::toUtf16(all.substr(0, range.offset));
  auto inside = utf8::toUtf16(all.substr(range.offset, range.length));
  require(before && inside, "Logical selection splits a Unicode scalar");
  editing_->setSelection({static_cast<qsizetype>(before->size()), static_cast<qsizetype>(inside->size())});
  revealPageCaret();
}

// ---- Content

void TolvoPDFRichTextEditor::loadText(const text::RichText& text) {
  // The conversion and the composition check come before the first write, so a failure leaves the
  // old text in place.
  requireEditorThread();
  NativeRichText converted = attributedRichText(text);
  require(!hasMarkedText(), "Finish text composition before replacing editor content");
  installing_ = true;
  editing_->breakUndoCoalescing();
  replaceDifference(*storage_, converted.attributed);
  // With `installing_` up, textDidChange does none of its work, so the caret, typing style,
  // trailing style, observed length and revision are all set here by hand. tellChange is not
  // called for a load.
  editing_->setSelectionQuietly({storage_->length(), 0});
  editing_->setTypingAttributes(converted.trailing);
  setTrailing(converted.trailing);
  observedLength_ = storage_->length();
  // Steps recorded for the former text must not be replayed on the new one.
  history_.removeAllActions();
  installing_ = false;
  ++contentRevision_;
  redisplay();
}

// The trailing style is passed along because the string itself cannot express the style of an
// empty last paragraph.
text::RichText TolvoPDFRichTextEditor::snapshot() const {
  ready();
  return richTextFromAttributedString(storage_->attributedString(), trailing_);
}

void TolvoPDFRichTextEditor::setTrailing(SharedAttributes trailing) {
  trailing_ = std::move(trailing);
  layout_->setTrailingAttributes(trailing_);
}

void TolvoPDFRichTextEditor::redisplay() const {
  for (const auto& view : pageViews_) view->setNeedsDisplay();
  // In box mode the surface follows the text's height, at least 1, unless the host sizes it.
  // Resizing only on a difference avoids needless resize events.
  if (!pageFlow_ && surface_ && !hostPlacesView_) {
    QSizeF size = textView_->size();
    QSize wanted(static_cast<int>(std::ceil(size.width())), std::max(1, static_cast<int>(std::ceil(size.height()))));
    if (surface_->size() != wanted) surface_->resize(wanted);
  }
}

// ---- The edit pipeline

void TolvoPDFRichTextEditor::commitNative(const NativeRichText& converted, SharedAttributes typing,
                                          CharacterRange selection, const QString& name) {
  // The typing style takes the very paragraph style of the text at the caret: list identity is an object's.
  if (typing) {
    const AttributedString& string = converted.attributed;
    const SharedAttributes& there =
        selection.location < string.length() ? string.attributesAt(selection.location) : converted.trailing;
    if (there && typing->paragraph != there->paragraph) {
      // Attributes are shared with other text, so a copy is changed instead of the original.
      auto copy = std::make_shared<TextAttributes>(*typing);
      copy->paragraph = there->paragraph;
      typing = std::move(copy);
    }
  }
  // Tested before the history is touched, so a command without effect leaves no empty undo step.
  // The selection is not compared: if it alone differs, it is not applied.
  if (storage_->attributedString() == converted.attributed && sameAttributes(editing_->typingAttributes(), typing) &&
      sameAttributes(trailing_, converted.trailing)) {
    return;
  }
  // Ends the running typing step first, so the command does not melt into it.
  editing_->breakUndoCoalescing();
  history_.beginUndoGrouping();
  install(converted.attributed, std::move(typing), converted.trailing, selection, name);
  history_.endUndoGrouping();
}

// Its own inverse. A command from A to B registers install(A); undoing runs that, which registers
// install(B) for redo under the same name. The old state must therefore be read before anything is
// written.
void TolvoPDFRichTextEditor::install(const AttributedString& string, SharedAttributes typing, SharedAttributes trailing,
                                     CharacterRange selection, const QString& name) {
  AttributedString before = storage_->attributedString();
  SharedAttributes typingBefore = editing_->typingAttributes();
  CharacterRange selectionBefore = editing_->selection();
  SharedAttributes trailingBefore = trailing_;
  history_.registerUndo([this, before, typingBefore, trailingBefore, selectionBefore, name] {
    install(before, typingBefore, trailingBefore, selectionBefore, name);
  });
  history_.setActionName(name);
  installing_ = true;
  replaceDifference(*storage_, string);
  editing_->setSelectionQuietly(selection);
  editing_->setTypingAttributes(std::move(typing));
  setTrailing(std::move(trailing));
  // textDidChange is muted during the write, so the length it would have noted is noted here.
  observedLength_ = storage_->length();
  installing_ = false;
  ++contentRevision_;
  redisplay();
  // During undo and redo historyDidReplay tells the host, once the replay is done; telling it here
  // too would report the step twice.
  if (!history_.isUndoing() && !history_.isRedoing()) tellChange();
}

// The revision can rise by more than one for a single undo, as install has counted too. Compare
// revisions for equality, not distance.
void TolvoPDFRichTextEditor::historyDidReplay() {
  ++contentRevision_;
  redisplay();
  tellChange();
}

void TolvoPDFRichTextEditor::tellChange() const {
  if (onChange) onChange();
  if (onSelectionChange) onSelectionChange();
}

// True where typing has no neighbouring character in its own paragraph: in an empty text, or at 3
// in "ab\n", but not at 2 in "ab".
bool TolvoPDFRichTextEditor::caretAtEmptyEnd() const {
  CharacterRange selection = editing_->selection();
  const QString& string = storage_->string();
  return selection.length == 0 && selection.location == string.size() && (string.isEmpty() || string.back() == u'\n');
}

// Registers its own inverse, like install. The previous style is captured before setTrailing
// overwrites it.
void TolvoPDFRichTextEditor::restoreTrailing(SharedAttributes attributes) {
  history_.registerUndo([this, previous = trailing_] { restoreTrailing(previous); });
  setTrailing(std::move(attributes));
  if (caretAtEmptyEnd()) editing_->setTypingAttributes(trailing_);
}

void TolvoPDFRichTextEditor::textDidChange() {
  if (installing_) return;
  bool replaying = history_.isUndoing() || history_.isRedoing();
  CharacterRange selection = editing_->selection();
  bool atEnd = selection.length == 0 && selection.location == storage_->length();
  if (!replaying) {
    // Typing at the end of the text carries its style on to the trailing paragraph. The change is
    // undoable, and breaking the coalescing starts a new step for what is typed next.
    if (atEnd && !sameAttributes(editing_->typingAttributes(), trailing_)) {
      restoreTrailing(editing_->typingAttributes());
      editing_->breakUndoCoalescing();
    }
  } else if (caretAtEmptyEnd()) {
    // In a replay the flow is reversed: the restored trailing style decides the typing style.
    editing_->setTypingAttributes(trailing_);
  }
  observedLength_ = storage_->length();
  ++contentRevision_;
  redisplay();
  if (!replaying && onChange) onChange();
}

void TolvoPDFRichTextEditor::textViewDidChangeSelection() {
  if (installing_) return;
  // An edit can move the caret before textDidChange has run, and `trailing_` is then still that of
  // the old text. After a line feed typed behind "ab" the storage has 3 units but 2 were observed,
  // so the typing style is left alone.
  if (trailing_ && observedLength_ == storage_->length() && caretAtEmptyEnd()) {
    editing_->setTypingAttributes(trailing_);
  }
  if (!history_.isUndoing() && !history_.isRedoing() && onSelectionChange) onSelectionChange();
}

bool TolvoPDFRichTextEditor::ownsView(const TolvoPDFEditingTextView* view) const {
  return std::any_of(pageViews_.begin(), pageViews_.end(), [&](const auto& own) { return own.get() == view; });
}

// A view of another editor is ignored here, while drawListMarkersForView throws for it.
void TolvoPDFRichTextEditor::activateTextView(TolvoPDFEditingTextView* view) {
  if (!ownsView(view)) return;
  textView_ = view;
  if (!installing_ && onSelectionChange) onSelectionChange();
}

void TolvoPDFRichTextEditor::drawListMarkersForView(const TolvoPDFEditingTextView& view, QPainter& painter,
                                                    const QRectF& dirty) const {
  requireEditorThread();
  require(ownsView(&view), "Text marker view belongs to another editor");
  // Markers are placed in the container's own coordinates, hence the zero origin.
  drawNativeListMarkers(painter, nativeListMarkers(*layout_, view.container(), QPointF(0, 0), dirty), dirty);
}

}  // namespace tolvo_pdf::macos
