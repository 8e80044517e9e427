#pragma once

#include <QNativeGestureEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace tolvo_pdf::macos {

/// Overlays deeper than this below the starting view are not searched.
constexpr int kMaxMagnificationHitDepth = 63;
/// Trace lines a router writes in its lifetime.
constexpr std::uint64_t kMaxMagnificationTraces = 32;

/// Phases of a pinch, as bits.
enum MagnificationPhase : std::uint32_t {
  kPhaseNone = 0,
  kPhaseBegan = 0x1,
  kPhaseChanged = 0x4,
  kPhaseEnded = 0x8,
  kPhaseCancelled = 0x10,
  kPhaseMayBegin = 0x20,
};

/// The phase of a trackpad pinch event: a begin, a step or an end; none for other native gestures.
std::uint32_t magnificationPhase(const QNativeGestureEvent& event);
/// Whether `event` is part of a pinch (begin, zoom step or end).
bool isMagnification(const QEvent& event);

/// The deepest widget under `point` (coordinates of `view`) as a pinch sees it: hidden widgets are not there, and
/// widgets of the listed transparent classes are looked through to what lies beneath them. None when nothing but
/// transparent overlays is there, or below `kMaxMagnificationHitDepth` levels of them.
QWidget* magnificationHit(QWidget* view, QPoint point, const std::set<std::string>& classNames, int depth);

/// Routes trackpad pinches that begin over the document viewport to a handler, even when the pointer is over a
/// transparent overlay of another plug-in laid over the viewport (which would otherwise receive them). An
/// application event filter decides at each pinch's start whether it began over the viewport; every event of a
/// routed pinch then goes to `handler` and to nobody else. Any mouse press, a modal sheet, a hidden viewport or a
/// refusal by `available` cuts a routed pinch off and tells `cancelled`. The viewport is held weakly. Main thread.
class TolvoPDFTrackpadMagnificationRouter final : public QObject {
 public:
  /// `available` may be empty (always available); `cancelled` may be empty.
  TolvoPDFTrackpadMagnificationRouter(QWidget* viewport, std::function<bool()> available,
                                      std::function<void()> cancelled,
                                      std::function<void(const QNativeGestureEvent&)> handler);
  ~TolvoPDFTrackpadMagnificationRouter() override;

  const std::set<std::string>& transparentOverlayClassNames() const { return classNames_; }
  void setTransparentOverlayClassNames(std::set<std::string> names) { classNames_ = std::move(names); }
  /// Ends a routed pinch and tells `cancelled`; nothing when none is routed.
  void cancel();
  bool tracking() const { return tracking_; }
  std::uint64_t traceCount() const { return traces_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Whether `event`, sent to `receiver`, was consumed.
  bool handle(QObject* receiver, QEvent* event);
  void trace(QObject* receiver, QEvent* event);
  /// The hit under a pinch sent to `receiver`, searched from the viewport's window.
  QWidget* hitFor(QObject* receiver, const QNativeGestureEvent& event) const;
  bool over(const QWidget* hit) const;
  bool viewportHidden() const;

  QPointer<QWidget> viewport_;
  std::function<bool()> available_;
  std::function<void()> cancelled_;
  std::function<void(const QNativeGestureEvent&)> handler_;
  std::set<std::string> classNames_;
  bool tracking_ = false;
  std::uint64_t traces_ = 0;
};

}  // namespace tolvo_pdf::macos
