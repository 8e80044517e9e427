/*
 * Turns key events and pointer positions into edits on a shared `TextEditing`, and paints one
 * container of its layout. Geometry runs both ways through `transform_`: the container's rectangle
 * maps forward to surface pixels for repaints, and the surface's rectangle maps back to find what
 * is visible. Selection and text stay in the `TextEditing`, so a view keeps no copy and paints
 * only the pieces that fall in its own container. While `surface_` is null, repaint requests do
 * nothing and the view is not first responder.
 */
#include "platform/richtext/view/TextView.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

#include "platform/richtext/view/TextSurface.h"

namespace tolvo_pdf::macos {
namespace {

struct Binding {
  QKeySequence::StandardKey key;
  CaretMove move;
  bool extend;
};

// `keyDown` takes the first row that matches. Each move has two rows: `extend` is false for the
// Move key and true for the Select key. The rows name standard keys, so Qt supplies the actual
// chords for the platform.
const Binding kMoves[] = {
    {QKeySequence::MoveToNextChar, CaretMove::right, false},
    {QKeySequence::MoveToPreviousChar, CaretMove::left, false},
    {QKeySequence::SelectNextChar, CaretMove::right, true},
    {QKeySequence::SelectPreviousChar, CaretMove::left, true},
    {QKeySequence::MoveToNextWord, CaretMove::wordRight, false},
    {QKeySequence::MoveToPreviousWord, CaretMove::wordLeft, false},
    {QKeySequence::SelectNextWord, CaretMove::wordRight, true},
    {QKeySequence::SelectPreviousWord, CaretMove::wordLeft, true},
    {QKeySequence::MoveToNextLine, CaretMove::down, false},
    {QKeySequence::MoveToPreviousLine, CaretMove::up, false},
    {QKeySequence::SelectNextLine, CaretMove::down, true},
    {QKeySequence::SelectPreviousLine, CaretMove::up, true},
    {QKeySequence::MoveToStartOfLine, CaretMove::lineStart, false},
    {QKeySequence::MoveToEndOfLine, CaretMove::lineEnd, false},
    {QKeySequence::SelectStartOfLine, CaretMove::lineStart, true},
    {QKeySequence::SelectEndOfLine, CaretMove::lineEnd, true},
    {QKeySequence::MoveToStartOfDocument, CaretMove::documentStart, false},
    {QKeySequence::MoveToEndOfDocument, CaretMove::documentEnd, false},
    {QKeySequence::SelectStartOfDocument, CaretMove::documentStart, true},
    {QKeySequence::SelectEndOfDocument, CaretMove::documentEnd, true},
    {QKeySequence::MoveToNextPage, CaretMove::pageDown, false},
    {QKeySequence::MoveToPreviousPage, CaretMove::pageUp, false},
    {QKeySequence::SelectNextPage, CaretMove::pageDown, true},
    {QKeySequence::SelectPreviousPage, CaretMove::pageUp, true},
};

}  // namespace

TextView::TextView(TextEditing& editing, std::size_t container) : editing_(editing), container_(container) {}

TextView::~TextView() {
  // The surface holds a raw pointer to this view, which would dangle without this call. The
  // derived part is already destroyed here, so virtual calls made during the removal reach the
  // versions of `TextView`.
  if (surface_) surface_->removeView(this);
}

void TextView::setTransform(const QTransform& transform) {
  // Invalidates twice because the frame is computed from `transform_`: this call covers the old
  // place, the one after the assignment covers the new. Without the first, a view that moves would
  // leave its old pixels behind.
  setNeedsDisplay();
  transform_ = transform;
  setNeedsDisplay();
}

QSizeF TextView::size() const {
  const TextContainer& box = layout().container(container_);
  // A growing box has an infinite height, which no rectangle could use. One that is 400 wide with
  // 90 points of text in it reports 400 x 90.
  double height = std::isfinite(box.height) ? box.height : layout().usedHeight(container_);
  return {box.width, height};
}

// `mapRect` gives the bounding rectangle, so a quarter turn swaps the sides: 200 x 100 points at
// zoom 1 become 100 x 200 pixels.
QRectF TextView::frameInSurface() const { return transform_.mapRect(QRectF(QPointF(0, 0), size())); }

QRectF TextView::visibleRect() const {
  QRectF bounds(QPointF(0, 0), size());
  // Without a surface there is nothing to clip against, so the whole container counts as visible.
  if (!surface_) return bounds;
  bool invertible = false;
  QTransform back = transform_.inverted(&invertible);
  // A transform that collapses the plane, such as zoom 0, has no way back to container points; the
  // empty rectangle says nothing is visible.
  if (!invertible) return {};
  // At zoom 2 with no offset, an 800 x 600 surface maps back to 400 x 300 points, and a 612 x 792
  // container is cut to that.
  return bounds.intersected(back.mapRect(QRectF(surface_->rect())));
}

bool TextView::isFirstResponder() const { return surface_ && surface_->firstResponder() == this; }

void TextView::setNeedsDisplay() const {
  // Rounds outward to whole pixels, then adds two on each side, since a caret at the container's
  // edge is a line centred on that edge and reaches past it. A span from 10.4 to 50.2 becomes 10
  // to 51, then 8 to 53.
  if (surface_) surface_->update(frameInSurface().toAlignedRect().adjusted(-2, -2, 2, 2));
}

bool TextView::insertTab() {
  editing_.insertText(QStringLiteral("\t"));
  return true;
}

void TextView::insertNewline() { editing_.insertText(QStringLiteral("\n")); }

// Returns true when the key was taken. Standard key bindings are tried first, then single keys,
// and plain text last, so a chord that also carries text is not typed into the document.
bool TextView::keyDown(QKeyEvent& event) {
  TextEditing& edit = editing_;
  for (const Binding& binding : kMoves) {
    if (event.matches(binding.key)) {
      edit.move(binding.move, binding.extend);
      return true;
    }
  }
  // The comma operator runs the command and then yields true, so the key counts as taken whatever
  // the command did.
  if (event.matches(QKeySequence::SelectAll)) return edit.selectAll(), true;
  if (event.matches(QKeySequence::Copy)) return edit.copy(), true;
  if (event.matches(QKeySequence::Cut)) return edit.cut(), true;
  if (event.matches(QKeySequence::Paste)) return edit.paste(), true;
  if (event.matches(QKeySequence::Undo)) {
    // With no undo manager, or nothing to undo, the key is still taken and has no effect.
    if (auto* history = edit.undoManager(); history && history->canUndo()) history->undo();
    return true;
  }
  if (event.matches(QKeySequence::Redo)) {
    if (auto* history = edit.undoManager(); history && history->canRedo()) history->redo();
    return true;
  }
  if (event.matches(QKeySequence::DeleteStartOfWord)) return edit.deleteWordBackward(), true;
  if (event.matches(QKeySequence::DeleteEndOfWord)) return edit.deleteWordForward(), true;
  // U+2028 breaks the line without ending the paragraph. This has to be matched here because the
  // Return case below accepts no modifiers.
  if (event.matches(QKeySequence::InsertLineSeparator)) return edit.insertText(QString(QChar(0x2028))), true;
  // Keypad keys carry `KeypadModifier`; with it left in, keypad Enter would fail the comparison
  // with `NoModifier`.
  Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_Backspace:
      if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) return edit.deleteBackward(), true;
      break;
    case Qt::Key_Delete:
      if (modifiers == Qt::NoModifier) return edit.deleteForward(), true;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (modifiers == Qt::NoModifier) return insertNewline(), true;
      break;
    case Qt::Key_Tab:
      if (modifiers == Qt::NoModifier) return insertTab();
      break;
    // Takes no modifier test, since Shift is normally held when this key arrives.
    case Qt::Key_Backtab: return insertBacktab();
    case Qt::Key_Escape:
      if (modifiers == Qt::NoModifier) return cancelOperation();
      break;
    default: break;
  }
  QString text = event.text();
  // Alt is left out on purpose of this test's result: characters composed with it still count as
  // text.
  bool command = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  // Only the first UTF-16 unit is tested. Half of a surrogate pair is not printable by itself, so
  // emoji need the surrogate test; other control characters, such as the one Escape carries, are
  // refused.
  if (!command && !text.isEmpty() && (text[0].isPrint() || text[0].isSurrogate() || text[0] == u'\t')) {
    edit.insertText(text);
    return true;
  }
  return false;
}

void TextView::mouseDown(QPointF point, int clickCount, Qt::KeyboardModifiers modifiers) {
  qsizetype index = layout().indexAt(container_, point);
  // Further clicks stay at paragraph: a fourth selects by the same unit as the third.
  SelectionUnit unit = clickCount >= 3   ? SelectionUnit::paragraph
                       : clickCount == 2 ? SelectionUnit::word
                                         : SelectionUnit::character;
  editing_.beginGesture(index, unit, modifiers & Qt::ShiftModifier);
}

// Passes an index but no unit, so it relies on the gesture that `mouseDown` began.
void TextView::mouseDragged(QPointF point) { editing_.continueGesture(layout().indexAt(container_, point)); }

// Paints from back to front: highlight, text, overlay, caret. The highlight lies under the glyphs,
// and the caret appears only in a focused view with an empty selection.
void TextView::draw(QPainter& painter, const QRectF& dirty, bool caretShown) const {
  const FlowLayout& flow = layout();
  CharacterRange selection = editing_.selection();
  QPalette palette = QGuiApplication::palette();
  bool focused = isFirstResponder();
  if (selection.length > 0) {
    QColor highlight = palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    highlight.setAlphaF(focused ? 0.35f : 0.2f);
    for (const ContainerRect& piece : flow.selectionRects(selection)) {
      // The selection can run through several containers; pieces in the others belong to the views
      // that show those.
      if (piece.container == container_) painter.fillRect(piece.rect, highlight);
    }
  }
  flow.draw(painter, container_, dirty);
  drawOverlay(painter, dirty);
  if (focused && caretShown && selection.length == 0) {
    // The focused view may not be the one whose container holds the caret, in which case it draws
    // none.
    if (auto caret = flow.caretRect(selection.location); caret && caret->container == container_) {
      painter.save();
      QPen pen(palette.color(QPalette::Text));
      // A cosmetic pen ignores the painter's transform, so the caret stays one pixel wide at zoom
      // 4 instead of four.
      pen.setCosmetic(true);
      pen.setWidthF(1.0);
      painter.setPen(pen);
      painter.drawLine(QPointF(caret->rect.x(), caret->rect.top()), QPointF(caret->rect.x(), caret->rect.bottom()));
      painter.restore();
    }
  }
}

}  // namespace tolvo_pdf::macos
