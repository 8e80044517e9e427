/*
 * Extends the text view with list markers, checkbox clicks, formatting shortcuts, list-aware Tab
 * and Return, and accessible checkboxes. Input becomes a command of the owning editor, and an
 * exception from a command run through reporting() ends as a message or a beep. Mouse, keyboard
 * and accessibility presses meet in toggleChecklistMarker, which looks the marker up again before
 * it acts. The view and its accessibility elements hold raw pointers to each other, so an element
 * must lose its pointer before the view goes.
 */
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"

#include <QAccessible>
#include <QApplication>

#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"
#include "platform/richtext/view/TextSurface.h"

namespace tolvo_pdf::macos {
namespace {

constexpr double kMarkerHitSlop = 3.0;  // points around a checkbox that still toggle it
// Elements no longer offered are kept for a while, since an accessibility client may still hold
// one.
constexpr std::size_t kMaxRetiredElements = 256;

// A 12 by 12 frame answers within 18 by 18. The element's rect() grows the frame by the same
// amount, so the announced and the clickable area agree.
bool markerContains(const NativeListMarker& marker, QPointF point) {
  return marker.frame.adjusted(-kMarkerHitSlop, -kMarkerHitSlop, kMarkerHitSlop, kMarkerHitSlop).contains(point);
}

}  // namespace

TolvoPDFEditingTextView::TolvoPDFEditingTextView(TextEditing& editing, std::size_t container)
    : TextView(editing, container) {}

TolvoPDFEditingTextView::~TolvoPDFEditingTextView() {
  // Current elements join the retired ones so that a single loop ends both.
  for (auto& [start, element] : checklistElements_) retired_.push_back(element);
  for (TolvoPDFChecklistElement* element : retired_) {
    // Cleared before the deletion, so that a query arriving meanwhile finds no view instead of one
    // half destroyed.
    element->textView_ = nullptr;
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
  }
}

void TolvoPDFEditingTextView::report(const std::exception& failure) const {
  if (owner_ && owner_->onError) {
    owner_->onError(QString::fromUtf8(failure.what()));
  } else {
    QApplication::beep();
  }
}

// Returns whether the command ran to its end. Exceptions not derived from std::exception pass
// through.
template <typename Command>
bool TolvoPDFEditingTextView::reporting(Command&& command) {
  try {
    command();
    return true;
  } catch (const std::exception& failure) {
    report(failure);
    return false;
  }
}

std::vector<NativeListMarker> TolvoPDFEditingTextView::visibleListMarkers() const {
  if (!owner_) return {};
  QRectF visible = visibleRect();
  std::vector<NativeListMarker> markers = nativeListMarkers(layout(), container(), QPointF(0, 0), visible);
  // Tests the marker's own frame, so that no checkbox outside the visible area can be clicked,
  // pressed or announced.
  std::erase_if(markers, [&](const NativeListMarker& marker) { return !marker.frame.intersects(visible); });
  return markers;
}

void TolvoPDFEditingTextView::drawOverlay(QPainter& painter, const QRectF& dirty) const {
  if (owner_) owner_->drawListMarkersForView(*this, painter, dirty);
}

// With preserveCaret the selection stays, as the keyboard shortcut needs. Otherwise the caret
// moves to the start of the item, because setChecklistChecked works on the selection and not on a
// marker.
bool TolvoPDFEditingTextView::toggleChecklistMarker(const NativeListMarker* marker, bool preserveCaret) {
  TolvoPDFRichTextEditor* owner = owner_;
  if (!owner || !marker || !editing().editable() || editing().hasMarkedText() || !surface()) return false;
  // A copy, not a reference: it is compared below with the text as it is after the focus and
  // selection changes.
  QString text = textStorage().string();
  TextSurface* window = surface();
  CharacterRange target = preserveCaret ? editing().selection() : CharacterRange{marker->characterRange.location, 0};
  // Taking the focus can make the host change the text, the focus or the editor: check again after it.
  if (!window->makeFirstResponder(this)) return false;
  if (owner_ != owner || textStorage().string() != text) return false;
  if (!preserveCaret) editing().setSelection(target);
  // Setting the selection can run other code too, so the conditions are tested once more. The
  // selection itself is among them, as it decides which item the command changes.
  if (owner_ != owner || owner->textView() != this || surface() != window || !isFirstResponder() ||
      !editing().editable() || editing().hasMarkedText() || textStorage().string() != text ||
      editing().selection() != target) {
    return false;
  }
  // Markers are laid out afresh and matched by range. The new state is the opposite of the current
  // marker's, not of the one passed in, and an item no longer visible is left alone.
  for (const NativeListMarker& visible : visibleListMarkers()) {
    if (!visible.checklist || visible.characterRange != marker->characterRange) continue;
    return reporting([&] { owner->setChecklistChecked(!visible.checked); });
  }
  return false;
}

void TolvoPDFEditingTextView::mouseDown(QPointF point, int clickCount, Qt::KeyboardModifiers modifiers) {
  // During a composition a click on a checkbox is an ordinary click, which TextView handles.
  if (!editing().hasMarkedText()) {
    for (const NativeListMarker& marker : visibleListMarkers()) {
      if (marker.checklist && markerContains(marker, point)) {
        // The click is used up even if the toggle is refused; it does not go on to place the
        // caret.
        toggleChecklistMarker(&marker, false);
        return;
      }
    }
  }
  TextView::mouseDown(point, clickCount, modifiers);
}

bool TolvoPDFEditingTextView::performKeyEquivalent(QKeyEvent& event) {
  // Enter on the keypad arrives with KeypadModifier, which would make the exact comparisons below
  // fail.
  Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  bool returnKey = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  if (modifiers == Qt::ControlModifier && returnKey && owner_ && owner_->onCommit) {
    owner_->onCommit();
    return true;
  }
  if (modifiers == Qt::ControlModifier && owner_ &&
      (event.key() == Qt::Key_B || event.key() == Qt::Key_I || event.key() == Qt::Key_U)) {
    toggleStyle(event.key());
    // Also true after a failed command: the failure has been reported, and the key must not act a
    // second time.
    return true;
  }
  if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && returnKey && owner_ &&
      owner_->checklistShortcutEnabled() && !editing().hasMarkedText() && editing().selection().length == 0) {
    return toggleChecklistAtCaret();
  }
  return false;
}

void TolvoPDFEditingTextView::toggleStyle(int key) {
  reporting([&] {
    // The typing style decides the direction for the whole selection: if it is bold, the selection
    // becomes not bold, even where its parts differ.
    text::CharacterStyle typing = owner_->typingModel().paragraphs().front().runs.front().style;
    text::CharacterStylePatch patch;
    if (key == Qt::Key_B) patch.bold = !typing.bold;
    if (key == Qt::Key_I) patch.italic = !typing.italic;
    if (key == Qt::Key_U) patch.underline = !typing.underline;
    owner_->applyCharacterStyle(patch);
  });
}

bool TolvoPDFEditingTextView::toggleChecklistAtCaret() {
  qsizetype caret = editing().selection().location;
  qsizetype end = textStorage().length();
  for (const NativeListMarker& marker : visibleListMarkers()) {
    if (!marker.checklist) continue;
    const CharacterRange& range = marker.characterRange;
    // Three cases: the caret is inside the item, the item is empty, or the caret stands after the
    // last character of the text. With the text "ab" and the item {0, 2}, caret 2 is the third
    // case.
    bool holds = range.contains(caret) || (range.length == 0 && range.location == caret) ||
                 (caret == end && range.end() == caret);
    if (holds) {
      toggleChecklistMarker(&marker, true);
      // The item was found, so the key counts as handled even if the toggle was refused.
      return true;
    }
  }
  return false;
}

bool TolvoPDFEditingTextView::keyDown(QKeyEvent& event) {
  if (performKeyEquivalent(event)) return true;
  return TextView::keyDown(event);
}

// False means that the key is not for a list and may do its usual work.
bool TolvoPDFEditingTextView::indentList(int direction) {
  if (!owner_ || editing().hasMarkedText()) return false;
  // Stays true if the command throws, so that a reported failure is not followed by an inserted
  // tab.
  bool taken = true;
  reporting([&] {
    if (owner_->typingModel().paragraphs().front().style.listKind == text::ListKind::none) {
      taken = false;
      return;
    }
    owner_->changeIndent(direction);
  });
  return taken;
}

bool TolvoPDFEditingTextView::insertTab() { return indentList(+1) || TextView::insertTab(); }

// No fallback to TextView here, so outside a list Shift+Tab is left unhandled.
bool TolvoPDFEditingTextView::insertBacktab() { return indentList(-1); }

void TolvoPDFEditingTextView::insertNewline() {
  if (!owner_ || editing().hasMarkedText()) return TextView::insertNewline();
  // As in indentList, an exception leaves this true, and no plain newline is added after a
  // reported error.
  bool handled = true;
  reporting([&] { handled = owner_->insertListParagraphBreak(); });
  if (!handled) TextView::insertNewline();
}

bool TolvoPDFEditingTextView::cancelOperation() {
  // The composition comes first, so one Escape drops the unfinished text and a second one reaches
  // onCancel.
  if (editing().hasMarkedText()) {
    editing().commitComposition(QString());  // Escape ends the composition only
    return true;
  }
  if (owner_ && owner_->onCancel) {
    owner_->onCancel();
    return true;
  }
  return false;
}

void TolvoPDFEditingTextView::applyExplicitAlignment(std::uint32_t alignment) {
  if (!owner_) return;
  reporting([&] {
    text::ParagraphStylePatch patch;
    // The number is a value of the model's enumeration, not of the text system's.
    patch.alignment = static_cast<text::TextAlignment>(alignment);
    owner_->applyParagraphStyle(patch);
  });
}

void TolvoPDFEditingTextView::becameFirstResponder() {
  if (owner_) owner_->activateTextView(this);
}

// ---- Accessibility

void TolvoPDFEditingTextView::retire(TolvoPDFChecklistElement* element) {
  retired_.push_back(element);
  // The 257th retired element pushes out the oldest, which is detached from the view before it is
  // deleted.
  if (retired_.size() > kMaxRetiredElements) {
    TolvoPDFChecklistElement* oldest = retired_.front();
    retired_.erase(retired_.begin());
    oldest->textView_ = nullptr;
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(oldest));
  }
}

// Returns one element for each visible checkbox, reusing those made earlier for the same text and
// paragraph start, so that a client keeps the same object while the view scrolls.
std::vector<QAccessibleInterface*> TolvoPDFEditingTextView::accessibilityChildren() {
  std::vector<QAccessibleInterface*> children;
  const QString& text = textStorage().string();
  // An element answers for the exact text it was made from, so after an edit the existing ones can
  // no longer find their marker and are retired together.
  if (checklistSource_ != text) {
    checklistSource_ = text;
    for (auto& [start, element] : checklistElements_) retire(element);
    checklistElements_.clear();
  }
  std::map<qsizetype, TolvoPDFChecklistElement*> met;
  for (const NativeListMarker& marker : visibleListMarkers()) {
    if (!marker.checklist) continue;
    qsizetype start = marker.characterRange.location;
    TolvoPDFChecklistElement* element = nullptr;
    if (auto found = checklistElements_.find(start); found != checklistElements_.end()) {
      element = found->second;
      // Taken out of the old map because whatever remains there is retired below.
      checklistElements_.erase(found);
    } else {
      QString label = checklistSource_.mid(marker.characterRange.location, marker.characterRange.length).trimmed();
      if (label.isEmpty()) label = QStringLiteral("Empty checklist item");
      element = new TolvoPDFChecklistElement(this, checklistSource_, start, label);
      // From here on the element belongs to Qt's accessibility cache, which is why it is removed
      // through deleteAccessibleInterface and not with delete.
      QAccessible::registerAccessibleInterface(element);
    }
    met.emplace(start, element);
    children.push_back(element);
  }
  for (auto& [start, element] : checklistElements_) retire(element);  // scrolled out of view
  checklistElements_ = std::move(met);
  return children;
}

QAccessibleInterface* TolvoPDFEditingTextView::accessibilityHitTest(QPointF point) {
  for (QAccessibleInterface* child : accessibilityChildren()) {
    // rect() is in screen coordinates, so `point` must be as well.
    if (child->rect().contains(point.toPoint())) return child;
  }
  return nullptr;
}

TolvoPDFChecklistElement::TolvoPDFChecklistElement(TolvoPDFEditingTextView* textView, QString source,
                                                   qsizetype paragraphStart, QString label)
    : textView_(textView), source_(std::move(source)), paragraphStart_(paragraphStart), label_(std::move(label)) {}

// An element finds its marker by text and paragraph start each time it is asked. It has none once
// the text differs, the view is gone or the item is scrolled away.
std::optional<NativeListMarker> TolvoPDFChecklistElement::currentMarker() const {
  if (!textView_ || !textView_->owner() || textView_->textStorage().string() != source_) return std::nullopt;
  for (const NativeListMarker& marker : textView_->visibleListMarkers()) {
    if (marker.checklist && marker.characterRange.location == paragraphStart_) return marker;
  }
  return std::nullopt;
}

bool TolvoPDFChecklistElement::isAccessibilityEnabled() const {
  if (!textView_ || !textView_->surface() || !textView_->editing().editable() || textView_->editing().hasMarkedText()) {
    return false;
  }
  return currentMarker().has_value();
}

bool TolvoPDFChecklistElement::accessibilityPerformPress() {
  if (!isAccessibilityEnabled()) return false;
  auto marker = currentMarker();
  if (!marker || !textView_->toggleChecklistMarker(&*marker, false)) return false;
  // Screen readers announce a checkbox by its state; the value carries the same flag.
  auto now = currentMarker();
  // In this event the state names the flags that changed, not their new values; clients read the
  // new value from state().
  QAccessible::State flipped;
  flipped.checked = true;
  QAccessibleStateChangeEvent stateChanged(this, flipped);
  QAccessible::updateAccessibility(&stateChanged);
  QAccessibleValueChangeEvent valueChanged(this, now && now->checked ? 1 : 0);
  QAccessible::updateAccessibility(&valueChanged);
  return true;
}

QWindow* TolvoPDFChecklistElement::window() const {
  return textView_ && textView_->surface() ? textView_->surface()->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TolvoPDFChecklistElement::parent() const {
  return textView_ && textView_->surface() ? QAccessible::queryAccessibleInterface(textView_->surface()) : nullptr;
}

QString TolvoPDFChecklistElement::text(QAccessible::Text t) const {
  switch (t) {
    case QAccessible::Name: return label_;
    case QAccessible::Help: return QStringLiteral("Toggle completion of this checklist item");
    case QAccessible::Value: {
      auto marker = currentMarker();
      return marker ? QString::number(marker->checked ? 1 : 0) : QString();
    }
    default: return {};
  }
}

// The frame goes from view to surface coordinates through transform(), then to the screen. Without
// a marker the rectangle is empty and a hit test passes it by.
QRect TolvoPDFChecklistElement::rect() const {
  auto marker = currentMarker();
  if (!marker || !textView_->surface()) return {};
  QRectF grown = marker->frame.adjusted(-kMarkerHitSlop, -kMarkerHitSlop, kMarkerHitSlop, kMarkerHitSlop);
  QRectF inSurface = textView_->transform().mapRect(grown);
  QPoint topLeft = textView_->surface()->mapToGlobal(inSurface.topLeft().toPoint());
  return QRect(topLeft, inSurface.size().toSize());
}

QAccessible::State TolvoPDFChecklistElement::state() const {
  QAccessible::State state;
  state.checkable = true;
  auto marker = currentMarker();
  state.checked = marker && marker->checked;
  // Without a marker the element is both disabled and invisible, since isAccessibilityEnabled()
  // needs one too.
  state.disabled = !isAccessibilityEnabled();
  state.invisible = !marker;
  return state;
}

void* TolvoPDFChecklistElement::interface_cast(QAccessible::InterfaceType type) {
  // The caller receives a void pointer, so the cast must pick the action base itself; `this` alone
  // could point at another part of the object.
  return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList TolvoPDFChecklistElement::actionNames() const {
  return isAccessibilityEnabled() ? QStringList{pressAction(), toggleAction()} : QStringList();
}

void TolvoPDFChecklistElement::doAction(const QString& actionName) {
  // Both names do the same thing, and a press that is refused gives the client no result.
  if (actionName == pressAction() || actionName == toggleAction()) accessibilityPerformPress();
}

}  // namespace tolvo_pdf::macos
