/*
 * Hosts several text views in one widget and routes painting, mouse, keyboard, input method and
 * accessibility requests to them. The views are held by plain pointers, and each view's back
 * pointer is kept in step with the list. At most one view is the first responder, which receives
 * the keys and the composed text. Handled presses, drags, keys and compositions finish in
 * endEvent(), which closes the undo event, restarts the caret's blinking and tells the input
 * method to ask again for the caret and its surroundings.
 */
#include "platform/richtext/view/TextSurface.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QStyleHints>

#include <algorithm>

namespace tolvo_pdf::macos {
namespace {

constexpr int kMaxClickCount = 3;

/// The surface as assistive technology sees it: its views' elements are its children.
class SurfaceAccessible : public QAccessibleWidget {
 public:
  explicit SurfaceAccessible(TextSurface* surface) : QAccessibleWidget(surface, QAccessible::EditableText) {}

  int childCount() const override { return static_cast<int>(children().size()); }
  QAccessibleInterface* child(int index) const override {
    auto all = children();
    return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(index)] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto all = children();
    auto found = std::find(all.begin(), all.end(), child);
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (QAccessibleInterface* element : children()) {
      // Both the point and the element's rectangle are in screen coordinates, as Qt's
      // accessibility interface has them.
      if (element->rect().contains(x, y)) return element;
    }
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    auto* surface = static_cast<TextSurface*>(widget());
    if (t == QAccessible::Name && surface->firstResponder()) return surface->firstResponder()->accessibilityLabel();
    if (t == QAccessible::Name && !surface->views().empty()) return surface->views().front()->accessibilityLabel();
    return QAccessibleWidget::text(t);
  }

 private:
  // Joins the elements of the views in view order, so an index counts across views: if the first
  // has 2 elements and the second 3, index 3 is the second element of the second view. The list is
  // built anew on each call and so follows views that come and go.
  std::vector<QAccessibleInterface*> children() const {
    std::vector<QAccessibleInterface*> all;
    for (TextView* view : static_cast<TextSurface*>(widget())->views()) {
      for (QAccessibleInterface* element : view->accessibilityChildren()) all.push_back(element);
    }
    return all;
  }
};

QAccessibleInterface* surfaceFactory(const QString& className, QObject* object) {
  // The surface has no meta-object of its own, so Qt asks under its base class's name.
  if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
  // Many plain widgets arrive under that class name, so the cast picks out the surfaces; a null
  // answer leaves the others to Qt's own handling.
  if (auto* surface = dynamic_cast<TextSurface*>(object)) return new SurfaceAccessible(surface);
  return nullptr;
}

}  // namespace

TextSurface::TextSurface(QWidget* parent) : QWidget(parent) {
  // The static initialiser runs once per process, so further surfaces do not install the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(surfaceFactory);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("TextSurface"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setMouseTracking(false);
  setCursor(Qt::IBeamCursor);
  caretTimer_.setTimerType(Qt::PreciseTimer);
  int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // The flash time covers one shown and one hidden phase, so the timer flips the caret at half of
  // it: 1000 ms gives a flip every 500 ms.
  caretTimer_.setInterval(flash > 0 ? flash / 2 : 500);
  QObject::connect(&caretTimer_, &QTimer::timeout, this, [this] {
    caretShown_ = !caretShown_;
    if (firstResponder_) firstResponder_->setNeedsDisplay();
  });
}

TextSurface::~TextSurface() {
  // The views are not owned here. Clearing their back pointers keeps a view that outlives the
  // surface from reaching a destroyed widget.
  for (TextView* view : views_) view->surface_ = nullptr;
}

void TextSurface::addView(TextView* view) {
  if (view->surface_ == this) return;
  // A view belongs to one surface at a time, so it leaves the old one before it joins this one at
  // the end of the order.
  if (view->surface_) view->surface_->removeView(view);
  views_.push_back(view);
  view->surface_ = this;
  update();
}

void TextSurface::removeView(TextView* view) {
  auto found = std::find(views_.begin(), views_.end(), view);
  if (found == views_.end()) return;
  views_.erase(found);
  view->surface_ = nullptr;
  // Later key and mouse events go through these two pointers, so they must not keep a view that
  // has left.
  if (firstResponder_ == view) firstResponder_ = nullptr;
  if (dragging_ == view) dragging_ = nullptr;
  update();
}

bool TextSurface::makeFirstResponder(TextView* view) {
  if (view && view->surface_ != this) return false;
  TextView* previous = firstResponder_;
  // Set before the focus is requested, because focusInEvent() picks the first view when there is
  // no first responder yet. A null view is accepted and clears the role.
  firstResponder_ = view;
  if (view && !hasFocus()) setFocus(Qt::OtherFocusReason);
  if (previous) previous->setNeedsDisplay();
  if (view && view != previous) view->becameFirstResponder();
  restartCaret();
  QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
  return true;
}

TextView* TextSurface::viewAt(QPointF point) const {
  TextView* nearest = nullptr;
  double best = 0;
  // Views added later are painted over earlier ones, so they are asked first.
  for (auto view = views_.rbegin(); view != views_.rend(); ++view) {
    QRectF frame = (*view)->frameInSurface();
    if (frame.contains(point)) return *view;
    // Each term is zero while the point lies within the frame's span on that axis. For a frame
    // from 100 to 300 across and 0 to 50 down, the point (90, 60) gives 10 and 10, a squared
    // distance of 200; squares are enough for comparing.
    double dx = std::max({frame.left() - point.x(), 0.0, point.x() - frame.right()});
    double dy = std::max({frame.top() - point.y(), 0.0, point.y() - frame.bottom()});
    double distance = dx * dx + dy * dy;
    if (!nearest || distance < best) {
      nearest = *view;
      best = distance;
    }
  }
  return nearest;
}

void TextSurface::restartCaret() {
  // The caret is shown at once and its interval starts over, so it stays visible during steady
  // typing.
  caretShown_ = true;
  if (hasFocus() && firstResponder_) {
    caretTimer_.start();
  } else {
    caretTimer_.stop();
  }
  if (firstResponder_) firstResponder_->setNeedsDisplay();
}

void TextSurface::endEvent() {
  if (firstResponder_) {
    if (UndoManager* history = firstResponder_->editing().undoManager()) history->endEvent();
  }
  restartCaret();
  QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImSurroundingText | Qt::ImCursorPosition |
                                         Qt::ImAnchorPosition | Qt::ImCurrentSelection);
}

bool TextSurface::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && firstResponder_) {
    // Editing keys belong to the text while it has the focus, not to window shortcuts: typing, the editing
    // commands and the text's own key equivalents. Other Control keys carry a control character as their text but
    // type nothing, and stay the window's.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const bool textKey = key->key() == Qt::Key_B || key->key() == Qt::Key_I || key->key() == Qt::Key_U ||
                         key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Accepting this event makes Qt send the key as an ordinary press instead of firing a
    // shortcut. Control+B is taken as a text key and a plain "a" for its text, while Control+S is
    // left to the window.
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::Copy) ||
        key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
        (command && textKey) || (!command && !key->text().isEmpty())) {
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    // Tab and Backtab would otherwise move the focus before a view sees them.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

void TextSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QRectF dirty = event->rect();
  for (TextView* view : views_) {
    QRectF frame = view->frameInSurface();
    if (!frame.intersects(dirty)) continue;
    bool invertible = false;
    QTransform back = view->transform().inverted(&invertible);
    // Without an inverse, as with a scale of zero, the dirty area cannot be expressed in the
    // view's own coordinates.
    if (!invertible) continue;
    painter.save();
    painter.setTransform(view->transform());
    QRectF bounds(QPointF(0, 0), view->size());
    painter.setClipRect(bounds);
    // The view draws in its own coordinates, so the dirty area is mapped back and cut to its
    // bounds.
    view->draw(painter, back.mapRect(dirty).intersected(bounds), caretShown_);
    painter.restore();
  }
}

void TextSurface::press(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPointF point = event->position();
  int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  int distance = QGuiApplication::styleHints()->startDragDistance();
  bool again = lastPressTime_.isValid() && lastPressTime_.elapsed() <= interval &&
               (point - lastPress_).manhattanLength() <= distance;
  // Presses close together in time and place count 1, 2, 3 and then stay at 3; a late or distant
  // one starts again at 1.
  clickCount_ = again ? std::min(clickCount_ + 1, kMaxClickCount) : 1;
  lastPress_ = point;
  lastPressTime_.restart();
  TextView* view = viewAt(point);
  // viewAt() falls back to the nearest view, so the frame is tested again here.
  if (!view || !view->frameInSurface().contains(point)) {
    // Outside every view: the press belongs to whatever lies below the surface.
    event->ignore();
    return;
  }
  // The view takes the role before it handles the press, so endEvent() below closes the undo event
  // of its own history.
  makeFirstResponder(view);
  dragging_ = view;
  bool invertible = false;
  QTransform back = view->transform().inverted(&invertible);
  if (invertible) view->mouseDown(back.map(point), clickCount_, event->modifiers());
  endEvent();
}

void TextSurface::mousePressEvent(QMouseEvent* event) { press(event); }
// Qt replaces the second press of a double click by this event: it counts as a press.
void TextSurface::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void TextSurface::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  // A drag may run on into another page: the view under the pointer takes the position.
  TextView* view = viewAt(event->position());
  // Character positions are comparable only within one shared editing object. Over a view of
  // another text, the drag stays with the view where it began.
  if (!view || &view->editing() != &dragging_->editing()) view = dragging_;
  bool invertible = false;
  QTransform back = view->transform().inverted(&invertible);
  if (invertible) view->mouseDragged(back.map(event->position()));
  endEvent();
}

void TextSurface::mouseReleaseEvent(QMouseEvent*) { dragging_ = nullptr; }

void TextSurface::keyPressEvent(QKeyEvent* event) {
  if (!firstResponder_) return QWidget::keyPressEvent(event);
  if (firstResponder_->keyDown(*event)) {
    event->accept();
  } else {
    event->ignore();
  }
  endEvent();
}

void TextSurface::inputMethodEvent(QInputMethodEvent* event) {
  if (!firstResponder_) return;
  TextEditing& edit = firstResponder_->editing();
  if (event->replacementLength() > 0 && !edit.hasMarkedText()) {
    // The input method replaces text around the caret (a correction): select it first.
    qsizetype at = edit.selection().location + event->replacementStart();
    edit.setSelection({at, event->replacementLength()});
  }
  // One event can carry both a commit and a new preedit, so the old composition is finished before
  // the next begins. When both are empty, the empty commit cancels the composition and restores
  // the replaced text.
  if (!event->commitString().isEmpty() || event->preeditString().isEmpty()) {
    edit.commitComposition(event->commitString());
  }
  if (!event->preeditString().isEmpty()) {
    // Without a cursor attribute the caret goes to the end of the preedit.
    qsizetype caret = event->preeditString().size();
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
      if (attribute.type == QInputMethodEvent::Cursor) caret = attribute.start;
    }
    edit.setMarkedText(event->preeditString(), caret);
  }
  event->accept();
  endEvent();
}

QVariant TextSurface::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (!firstResponder_) return QWidget::inputMethodQuery(query);
  const TextEditing& edit = firstResponder_->editing();
  const TolvoPDFFlowTextStorage& storage = edit.storage();
  CharacterRange selection = edit.selection();
  std::size_t p = storage.paragraphIndex(selection.location);
  qsizetype start = storage.paragraphStart(p);
  switch (query) {
    case Qt::ImEnabled: return edit.editable();
    case Qt::ImCursorRectangle: {
      auto caret = edit.layout().caretRect(edit.focus());
      if (!caret) return QRectF();
      for (TextView* view : views_) {
        // Several views may share one editing object, so the caret belongs to the view that shows
        // its container.
        if (&view->editing() == &edit && view->container() == caret->container) {
          // The extra unit of width keeps the rectangle of a thin caret from being empty.
          return view->transform().mapRect(caret->rect.adjusted(0, 0, 1, 0));
        }
      }
      return QRectF();
    }
    case Qt::ImSurroundingText: return storage.paragraph(p)->content.string();
    case Qt::ImCursorPosition: return static_cast<int>(edit.focus() - start);
    case Qt::ImAnchorPosition:
      // The anchor is the selection's end opposite the focus, held within the paragraph reported
      // as surrounding text. In a paragraph from 20 to 30, a focus at 25 with the anchor at 40
      // reports 30 - 20 = 10.
      return static_cast<int>(
          std::clamp<qsizetype>(selection.location == edit.focus() ? selection.end() : selection.location, start,
                                start + storage.paragraph(p)->content.length()) -
          start);
    case Qt::ImCurrentSelection: return storage.string().mid(selection.location, selection.length);
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    default: return QWidget::inputMethodQuery(query);
  }
}

void TextSurface::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Focus can arrive without a press on a view, for instance by Tab, and then the first view takes
  // the keys. A view chosen earlier keeps the role.
  if (!firstResponder_ && !views_.empty()) firstResponder_ = views_.front();
  restartCaret();
}

void TextSurface::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // A popup (a menu, a completion list) takes the keyboard only for a moment: the text keeps its caret.
  if (event->reason() != Qt::PopupFocusReason) restartCaret();
  update();
}

}  // namespace tolvo_pdf::macos
