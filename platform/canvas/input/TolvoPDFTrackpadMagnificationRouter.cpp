/*
 * Filters events for the whole application and hands pinch gestures over the viewport to a
 * handler, whichever widget receives them. A gesture is claimed by a hit test when it begins; from
 * then on it is tracked, and its later steps go to the handler without another test. A mouse
 * press, a new beginning or a loss of the required conditions cancels the tracking and tells the
 * owner. Events that are not claimed continue on their normal way.
 */
#include "platform/canvas/input/TolvoPDFTrackpadMagnificationRouter.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QWheelEvent>

namespace tolvo_pdf::macos {

namespace {

Q_LOGGING_CATEGORY(trackpadLog, "tolvo.canvas.trackpad")

bool listed(const QWidget* widget, const std::set<std::string>& names) {
  // Compares the exact name from the meta-object; a widget that merely inherits from a listed
  // class is not matched by its base's name.
  return widget && names.contains(widget->metaObject()->className());
}

bool isPress(const QEvent& event) {
  // Qt reports the second press of a double click as its own type, so both count.
  return event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
}

}  // namespace

std::uint32_t magnificationPhase(const QNativeGestureEvent& event) {
  switch (event.gestureType()) {
    case Qt::BeginNativeGesture: return kPhaseBegan;
    case Qt::ZoomNativeGesture: return kPhaseChanged;
    case Qt::EndNativeGesture: return kPhaseEnded;
    default: return kPhaseNone;
  }
}

// The type check makes the cast below valid. Rotation, pan and other native gestures are left out.
bool isMagnification(const QEvent& event) {
  if (event.type() != QEvent::NativeGesture) return false;
  const Qt::NativeGestureType type = static_cast<const QNativeGestureEvent&>(event).gestureType();
  return type == Qt::BeginNativeGesture || type == Qt::ZoomNativeGesture || type == Qt::EndNativeGesture;
}

QWidget* magnificationHit(QWidget* view, QPoint point, const std::set<std::string>& classNames, int depth) {
  // The depth limit bounds the recursion through nested overlays.
  if (!view || !view->isVisible() || depth > kMaxMagnificationHitDepth || !view->rect().contains(point)) {
    return nullptr;
  }
  // `childAt` gives the deepest visible child at the point, or null when only the view itself is
  // there.
  QWidget* hit = view->childAt(point);
  if (!hit) hit = view;
  if (!listed(hit, classNames)) return hit;
  // A transparent overlay is on top: look at what lies beneath it, front-most first.
  const QObjectList& children = view->children();
  // Qt keeps later siblings in front, so walking backwards visits the topmost first.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* child = qobject_cast<QWidget*>(*it);
    // Child windows such as dialogs are skipped because they do not lie within this view's
    // surface.
    if (!child || child->isWindow() || listed(child, classNames)) continue;
    if (QWidget* found = magnificationHit(child, child->mapFromParent(point), classNames, depth + 1)) return found;
  }
  // With nothing usable beneath, the view itself is the hit, unless it is an overlay too; null
  // then lets the caller try the next sibling.
  return listed(view, classNames) ? nullptr : view;
}

TolvoPDFTrackpadMagnificationRouter::TolvoPDFTrackpadMagnificationRouter(
    QWidget* viewport, std::function<bool()> available, std::function<void()> cancelled,
    std::function<void(const QNativeGestureEvent&)> handler)
    : viewport_(viewport),
      available_(std::move(available)),
      cancelled_(std::move(cancelled)),
      handler_(std::move(handler)) {
  // Installed on the application, so gestures are seen before their receiver gets them.
  QCoreApplication::instance()->installEventFilter(this);
  qCInfo(trackpadLog, "TolvoPDF trackpad router installed");
}

TolvoPDFTrackpadMagnificationRouter::~TolvoPDFTrackpadMagnificationRouter() {
  cancel();
  // The application object may already be gone at shutdown.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TolvoPDFTrackpadMagnificationRouter::cancel() {
  if (!tracking_) return;
  // Cleared before the callback, so a nested call to cancel returns at once and the owner is told
  // once.
  tracking_ = false;
  if (cancelled_) cancelled_();
}

bool TolvoPDFTrackpadMagnificationRouter::viewportHidden() const { return !viewport_ || !viewport_->isVisible(); }

QWidget* TolvoPDFTrackpadMagnificationRouter::hitFor(QObject* receiver, const QNativeGestureEvent& event) const {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget || !viewport_) return nullptr;
  QWidget* window = widget->window();
  // The search starts at the receiver's window, not the receiver, so overlays and siblings are
  // taken into account.
  return magnificationHit(window, widget->mapTo(window, event.position().toPoint()), classNames_, 0);
}

bool TolvoPDFTrackpadMagnificationRouter::over(const QWidget* hit) const {
  return hit && viewport_ && (hit == viewport_ || viewport_->isAncestorOf(hit));
}

bool TolvoPDFTrackpadMagnificationRouter::eventFilter(QObject* watched, QEvent* event) {
  // Events reach the filter once for every object they pass; only the first receiver (a widget) counts.
  if (!watched->isWidgetType()) return false;
  // Traced before handling, so the log shows the tracking state the event met.
  trace(watched, event);
  if (!handle(watched, event)) return false;
  // Accepted, so that Qt does not offer it to the receiver's parents either.
  event->accept();
  return true;
}

bool TolvoPDFTrackpadMagnificationRouter::handle(QObject* receiver, QEvent* event) {
  if (!isMagnification(*event)) {
    // A press ends the pinch but is not consumed, so it still reaches its widget.
    if (isPress(*event)) cancel();
    return false;
  }
  const auto& gesture = static_cast<const QNativeGestureEvent&>(*event);
  auto* widget = qobject_cast<QWidget*>(receiver);
  // Checked for every step, not just the first, so a modal dialog or an unavailable canvas stops a
  // pinch midway. An absent `available_` counts as available, an absent handler makes the gesture
  // unusable.
  const bool usable = viewport_ && viewport_->window() && widget && widget->window() == viewport_->window() &&
                      !viewportHidden() && !QApplication::activeModalWidget() && handler_ &&
                      (!available_ || available_());
  if (!usable) {
    cancel();
    return false;
  }
  const std::uint32_t phase = magnificationPhase(gesture);
  // A beginning while still tracking means the previous end never arrived, so that gesture is
  // cancelled first.
  if (phase & (kPhaseBegan | kPhaseMayBegin)) cancel();
  if (!tracking_) {
    // A zoom or end step without a tracked beginning is passed on, so a pinch begun elsewhere is
    // not taken over when it crosses the viewport.
    if (phase != kPhaseNone && !(phase & (kPhaseBegan | kPhaseMayBegin))) return false;
    if (!over(hitFor(receiver, gesture))) return false;
    if (!(phase & (kPhaseEnded | kPhaseCancelled))) tracking_ = true;
  }
  handler_(gesture);
  // Reset after the handler, which therefore runs with the gesture still tracked on its last step.
  if (phase == kPhaseNone || (phase & (kPhaseEnded | kPhaseCancelled))) tracking_ = false;
  return true;
}

void TolvoPDFTrackpadMagnificationRouter::trace(QObject* receiver, QEvent* event) {
  // Caps the log output for the router's whole lifetime; the count is not reset here.
  if (traces_ >= kMaxMagnificationTraces) return;
  std::uint32_t phase = kPhaseNone;
  double delta = 0;
  QWidget* hit = nullptr;
  if (event->type() == QEvent::NativeGesture) {
    const auto& gesture = static_cast<const QNativeGestureEvent&>(*event);
    phase = magnificationPhase(gesture);
    if (gesture.gestureType() == Qt::ZoomNativeGesture) delta = gesture.value();
    hit = hitFor(receiver, gesture);
  } else if (event->type() == QEvent::Wheel) {
    const auto& wheel = static_cast<const QWheelEvent&>(*event);
    // Of a scroll only the beginning is logged, so one long scroll uses up a single trace. No hit
    // test is made for it, so it shows `hit=nil` and `over=0`.
    if (wheel.phase() != Qt::ScrollBegin) return;
    phase = kPhaseBegan;
  } else {
    return;
  }
  ++traces_;
  auto* widget = qobject_cast<QWidget*>(receiver);
  const bool sameWindow = widget && viewport_ && widget->window() == viewport_->window();
  qCInfo(trackpadLog,
         "TolvoPDF trackpad type=%lu phase=%lu delta=%f sameWindow=%d hidden=%d available=%d over=%d "
         "tracking=%d hit=%s",
         static_cast<unsigned long>(event->type()), static_cast<unsigned long>(phase), delta, sameWindow ? 1 : 0,
         viewportHidden() ? 1 : 0, !available_ || available_() ? 1 : 0, over(hit) ? 1 : 0, tracking_ ? 1 : 0,
         hit ? hit->metaObject()->className() : "nil");
}

}  // namespace tolvo_pdf::macos
