/*
 * Qt's mouse and tablet events are reduced to three calls, a press, a move and a release in widget
 * points, which carry a pressure only when a stylus made them. Each call turns the point into
 * strip coordinates and gives it to one taker: a zoom target, the panning hand, the receiver of
 * the current tool, or the drawing input. A press chooses the taker, and later moves and releases
 * find it again from the state it left and from the current tool. Wheel, key, focus and gesture
 * events act on the same hand and viewport, so they cancel or release a gesture under way where
 * the two would clash.
 */
#include "platform/canvas/PDFCanvas.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "platform/canvas/GuardedHandler.h"
#include "platform/canvas/input/KeyCommands.h"

// The canvas's Qt input: presses, moves and releases of mouse and stylus handed to the tool's receiver, the
// drawing input or the hand; keys, the wheel, focus, the context menu and the pinch.

namespace tolvo_pdf::macos {

namespace {

using drawing::Tool;

Point pointOf(const QPointF& p) { return {p.x(), p.y()}; }

/// The angle of one wheel notch, in eighths of a degree, and the zoom factor of one notch with Control held.
constexpr double kWheelNotch = 120;
constexpr double kWheelZoomStep = 1.2;

// Drawing tools are defined by exclusion: a tool added to the enum counts as one unless it is
// listed here, and a listed tool also needs a branch in `receiverFor` or its presses go nowhere.
bool isDrawingTool(Tool tool) {
  return tool != Tool::none && tool != Tool::note && tool != Tool::select && tool != Tool::eraser &&
         tool != Tool::textBox;
}

}  // namespace

// The result is borrowed from `receivers_`, which keeps ownership. It is null for a drawing tool
// and for an empty slot, so callers test it before use.
PointerReceiver* PDFCanvas::receiverFor(Tool tool) const {
  auto role = [&](PointerRole r) { return receivers_[static_cast<std::size_t>(r)].get(); };
  if (tool == Tool::select || tool == Tool::eraser) return role(PointerRole::editGesture);
  if (tool == Tool::none) return role(PointerRole::textSelection);
  if (tool == Tool::note) return role(PointerRole::note);
  if (tool == Tool::textBox) return role(PointerRole::richTextGesture);
  return nullptr;
}

void PDFCanvas::pointerPressed(Point widget, int clickCount, Qt::KeyboardModifiers modifiers,
                               std::optional<double> pressure) {
  tokens_.sourceNavigation.advance();
  // A commit that returns false ends the press here, before the focus moves or a new gesture
  // begins.
  if (richText_.editingRichText() && !richText_.commitRichTextEditing()) return;
  setFocus(Qt::MouseFocusReason);
  const Point p = toStrip(widget);
  if (hand_.pinching()) return;
  if (hand_.navigating()) {
    std::optional<drawing::CoincidentNotes> group;
    // Notes answer only to the lasting navigation mode; with Space held, the press is a plain pan.
    if (hand_.navigationMode() && !hand_.spaceNavigation()) {
      group = notes_.noteGroupAt(p);
      // A double click on a note reads it.
      if (!group && clickCount == 2 && notes_.showExistingNoteAt(p)) return;
    }
    cancelPointerInteraction();
    if (group) notes_.pressNoteGroup(*group);
    // The hand gets the widget point and the origin at the press, not the strip point, because the
    // origin changes with each step of the pan.
    hand_.beginPan(widget, viewport_.origin());
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  // The zoom target is asked before the tool, so it can take a press whichever tool is chosen.
  // Moves and releases then go by `active()`, not by a second claim.
  if (PointerReceiver* zoomTarget = receivers_[static_cast<std::size_t>(PointerRole::zoomTarget)].get();
      zoomTarget && zoomTarget->claimsPress()) {
    zoomTarget->begin({p, clickCount, shift});
    return;
  }
  const Tool tool = drawing_.tool();
  if (tool == Tool::select && clickCount == 2) {
    // A double click on rich text opens it for writing.
    const std::int64_t hit = drawingSelection_.hitDrawingAt(p, true);
    // A negative hit means no mark and must be ruled out before indexing. A double click on
    // anything but rich text falls through to the select tool's receiver with its count of 2.
    if (hit >= 0 && drawing_.store().marks()[static_cast<std::size_t>(hit)].richText) {
      richText_.beginRichTextEditing(drawing_.store().marks()[static_cast<std::size_t>(hit)]);
      return;
    }
  }
  if (!isDrawingTool(tool)) {
    if (PointerReceiver* receiver = receiverFor(tool)) receiver->begin({p, clickCount, shift});
    return;
  }
  // Press, move and release all take their time from this one clock, so the times within a stroke
  // compare; the Qt event's own timestamp serves only to count clicks.
  beginDrawingAt(p, 1, Clock::shared().now(), pressure);
}

void PDFCanvas::panStep(Point widget) {
  // Past the slop the press is a drag and no longer a click, so the note group it landed on is
  // dropped before the page scrolls.
  if (hand_.beyondClickSlop(widget)) notes_.forgetPendingNoteGroup();
  scrollTo(hand_.panOrigin(widget));
}

void PDFCanvas::pointerMoved(Point widget, Qt::KeyboardModifiers modifiers, std::optional<double> pressure) {
  if (hand_.pinching()) return;
  const Point p = toStrip(widget);
  if (PointerReceiver* zoomTarget = receivers_[static_cast<std::size_t>(PointerRole::zoomTarget)].get();
      zoomTarget && zoomTarget->active()) {
    zoomTarget->extend(p, modifiers.testFlag(Qt::ShiftModifier));
    return;
  }
  if (hand_.panning()) {
    panStep(widget);
    return;
  }
  // The hand is in charge but no pan is under way, so the move must not reach the tool beneath.
  if (hand_.navigating()) return;
  const Tool tool = drawing_.tool();
  if (!isDrawingTool(tool)) {
    PointerReceiver* receiver = receiverFor(tool);
    if (receiver && tool == Tool::none && receiver->active()) {
      // A drag selecting PDF text past the viewport's edge scrolls along, so the text beyond can be selected.
      if (const std::optional<Point> origin = viewport_.autoscrollOrigin(p)) scrollTo(*origin);
    }
    if (receiver) receiver->extend(p, modifiers.testFlag(Qt::ShiftModifier));
    return;
  }
  extendDrawingAt(p, Clock::shared().now(), pressure);
}

void PDFCanvas::pointerReleased(Point widget, Qt::KeyboardModifiers modifiers, std::optional<double> pressure) {
  const Point p = toStrip(widget);
  if (PointerReceiver* zoomTarget = receivers_[static_cast<std::size_t>(PointerRole::zoomTarget)].get();
      zoomTarget && zoomTarget->active()) {
    zoomTarget->end(p, modifiers.testFlag(Qt::ShiftModifier));
    return;
  }
  if (hand_.panning()) {
    // `endPan` tells whether the press stayed a click, and the note group needs that answer to
    // settle its own press.
    const bool click = hand_.endPan(widget);
    resetCursorRects();
    notes_.releaseNoteGroup(p, click);
    return;
  }
  if (hand_.navigating() || hand_.pinching()) return;
  const Tool tool = drawing_.tool();
  if (!isDrawingTool(tool)) {
    if (PointerReceiver* receiver = receiverFor(tool)) receiver->end(p, modifiers.testFlag(Qt::ShiftModifier));
    return;
  }
  // The release point is added to the stroke before it ends, so the stroke reaches the place where
  // the pointer was lifted.
  extendDrawingAt(p, Clock::shared().now(), pressure);
  endDrawing();
}

// A press beside an open text edit falls through the editor's widgets to the page, and closes the edit. Qt sends the
// rest of a press to the widget it was pressed on, and drops it once that widget has gone: the page holds the
// pointer itself until the release, so that the gesture the press began gets its moves and its end.
void PDFCanvas::pressed(QMouseEvent* event, int clicks) {
  // The old editor's pointer is only compared, never followed, since the press may close the
  // editor.
  const TolvoPDFRichTextEditor* editor = richTextEditor();
  guarded([&] { pointerPressed(pointOf(event->position()), clicks, event->modifiers(), std::nullopt); });
  // Qt lets only a visible widget grab the mouse, and a grab that another widget already holds is
  // left alone.
  if (editor != nullptr && richTextEditor() != editor && QWidget::mouseGrabber() == nullptr && isVisible()) {
    grabMouse();
  }
}

void PDFCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed(event, clicks_.press(event->timestamp(), pointOf(event->position()),
                               static_cast<std::uint64_t>(QApplication::doubleClickInterval())));
}

void PDFCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // Qt sends a double click in place of the second press, so it has to start a gesture just as a
  // press does.
  pressed(event, clicks_.doubleClick(event->timestamp(), pointOf(event->position())));
}

void PDFCanvas::mouseMoveEvent(QMouseEvent* event) {
  // In a move event `button()` is always `NoButton`; the buttons held are in `buttons()`.
  if (!(event->buttons() & Qt::LeftButton)) return;
  guarded([&] { pointerMoved(pointOf(event->position()), event->modifiers(), std::nullopt); });
}

void PDFCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // The grab is given up before the gesture is ended, so it is gone whatever the handler does; a
  // grab left behind would keep the mouse from other widgets.
  if (QWidget::mouseGrabber() == this) releaseMouse();
  guarded([&] { pointerReleased(pointOf(event->position()), event->modifiers(), std::nullopt); });
}

void PDFCanvas::tabletEvent(QTabletEvent* event) {
  // A stylus draws as the mouse does, and brings its pressure.
  const Point at = pointOf(event->position());
  const std::optional<double> pressure = std::clamp(event->pressure(), 0.0, 1.0);
  switch (event->type()) {
    case QEvent::TabletPress:
      stylusDown_ = true;
      guarded([&] { pointerPressed(at, 1, event->modifiers(), pressure); });
      break;
    case QEvent::TabletMove:
      // A hovering stylus also sends moves, and these are dropped until a press has been seen.
      if (stylusDown_) guarded([&] { pointerMoved(at, event->modifiers(), pressure); });
      break;
    case QEvent::TabletRelease:
      if (stylusDown_) guarded([&] { pointerReleased(at, event->modifiers(), pressure); });
      stylusDown_ = false;
      break;
    default: return;
  }
  // Qt makes a mouse event out of a tablet event that nobody accepts, and the same stroke would
  // then arrive twice.
  event->accept();
}

void PDFCanvas::keyPressEvent(QKeyEvent* event) {
  switch (keyCommandFor(event->key(), event->modifiers(), drawing_.tool())) {
    case KeyCommand::none: break;
    case KeyCommand::spaceNavigation:
      // A held Space repeats its press; only the first one cancels the gesture under way.
      if (!hand_.spaceNavigation()) {
        guarded([&] { cancelPointerInteraction(); });
        hand_.setSpaceNavigation(true);
        resetCursorRects();
      }
      return;
    case KeyCommand::cancel:
      guarded([&] {
        cancelOperation();
        selection_.selection = {};
        setNeedsDisplay();
        publishDrawing();
      });
      return;
    case KeyCommand::copy:
      guarded([&] {
        // The key counts as used even when the menu item is not valid, and is not passed on to the
        // base class.
        if (validateMenuItem(EditMenuAction::copy)) copy();
      });
      return;
    case KeyCommand::cut:
      guarded([&] {
        if (validateMenuItem(EditMenuAction::cut)) cut();
      });
      return;
    case KeyCommand::paste:
      guarded([&] {
        if (validateMenuItem(EditMenuAction::paste)) paste();
      });
      return;
    case KeyCommand::highlightSelection: guarded([&] { highlightSelection(); }); return;
    case KeyCommand::deleteSelection: guarded([&] { selectionCommands_.deleteSelectedDrawing(); }); return;
  }
  QWidget::keyPressEvent(event);
}

void PDFCanvas::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeat can send releases while the key is still down, and acting on them would end Space
  // navigation too early.
  if (event->isAutoRepeat()) return;
  if (event->key() == Qt::Key_Space) {
    hand_.setSpaceNavigation(false);
    resetCursorRects();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void PDFCanvas::userScrollTo(Point origin) {
  tokens_.sourceNavigation.advance();
  laser_.clear();
  // During a pinch the scroll is refused, though the token has advanced and the laser is cleared
  // by then.
  if (hand_.pinching()) return;
  if (hasActiveDrawing()) cancelPointerInteraction();
  scrollTo(origin);
}

void PDFCanvas::wheelEvent(QWheelEvent* event) {
  guarded([&] {
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
      // Control with the wheel is the pinch of a desktop without a trackpad: each turn is a pinch of its own,
      // about the page point under the pointer.
      const double notches = event->angleDelta().y() / kWheelNotch;
      // One notch forward gives 1.2 - 1 = 0.2 and one back gives 1/1.2 - 1, about -0.167, so the
      // two factors undo each other. A purely sideways turn gives 0 and is skipped.
      if (notches != 0 && !hand_.pinching())
        magnify(std::pow(kWheelZoomStep, notches) - 1, pointOf(event->position()), true, true, false);
      return;
    }
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas are used as they come. Otherwise a notch of 120 becomes 120 / 8 * 2.5 = 37.5,
    // and since the delta is subtracted, an origin at y 100 moves to 62.5.
    const QPointF delta = !pixels.isNull() ? QPointF(pixels) : QPointF(event->angleDelta()) / 8.0 * 2.5;
    const Point origin = viewport_.origin();
    userScrollTo({origin.x - delta.x(), origin.y - delta.y()});
  });
  event->accept();
}

void PDFCanvas::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (event->reason() == Qt::PopupFocusReason) return;  // a popup is not focus loss
  guarded([&] {
    laser_.clear();
    const bool tapeStroke = drawing_.tool() == Tool::tape && drawing_.store().activeMark().has_value();
    // Only these states are cancelled when the focus goes; any other stroke under way is left as
    // it is here.
    if (input_.tapeTapPending() || holds_.shapeHoldArmed() || input_.shapePreviewActive || tapeStroke) cancelDrawing();
    // The release of a held Space goes to the widget that now has the focus, so the hand is let go
    // here instead of waiting for it.
    hand_.release();
    resetCursorRects();
  });
}

void PDFCanvas::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu;
  // The link menu comes first; if it yields none or throws a standard exception, the canvas menu
  // is shown in its place.
  try {
    menu = linkMenu_.menuAt(toStrip(pointOf(QPointF(event->pos()))), this);
  } catch (const std::exception&) {
  }
  if (!menu) menu = canvasMenu(this);
  menu->exec(event->globalPos());
}

void PDFCanvas::magnifyWithEvent(const QNativeGestureEvent& event) {
  const Point at = pointOf(event.position());
  // The first two flags mark the start and the end of a pinch. A trackpad spreads them over
  // separate events with an amount of 0, while the wheel sets both in one call.
  switch (event.gestureType()) {
    case Qt::BeginNativeGesture: guarded([&] { magnify(0, at, true, false, false); }); break;
    case Qt::ZoomNativeGesture: guarded([&] { magnify(event.value(), at, false, false, false); }); break;
    case Qt::EndNativeGesture: guarded([&] { magnify(0, at, false, true, false); }); break;
    default: break;
  }
}

bool PDFCanvas::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::NativeGesture:
      magnifyWithEvent(*static_cast<QNativeGestureEvent*>(event));
      event->accept();
      return true;
    // The base class still gets this event, as it does every one that doesn't return above.
    case QEvent::WindowDeactivate: guarded([&] { windowLostFocus(); }); break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Control+Tab and Backtab would move the focus before `keyPressEvent` saw them.
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        keyPressEvent(key);
        // Returning here skips `QWidget::event`, which does the focus traversal, so Tab stays with
        // the canvas even when no command matches it.
        return true;
      }
      break;
    }
    default: break;
  }
  return QWidget::event(event);
}

}  // namespace tolvo_pdf::macos
