#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "platform/richtext/view/TextView.h"

namespace tolvo_pdf::macos {

/// The one widget that shows a set of text views: it paints them in order, maps the pointer back to the view
/// under it, holds the keyboard focus for its first responder and speaks to the input method. It owns no view.
/// Main thread only.
class TextSurface : public QWidget {
 public:
  explicit TextSurface(QWidget* parent = nullptr);
  ~TextSurface() override;

  void addView(TextView* view);
  void removeView(TextView* view);
  const std::vector<TextView*>& views() const { return views_; }

  TextView* firstResponder() const { return firstResponder_; }
  /// Makes the view take the keyboard (and focuses the widget). Returns false for a view not shown here.
  bool makeFirstResponder(TextView* view);

  /// The view under a point in widget pixels, or the nearest one.
  TextView* viewAt(QPointF point) const;

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void press(QMouseEvent* event);
  void endEvent();
  void restartCaret();

  std::vector<TextView*> views_;
  TextView* firstResponder_ = nullptr;
  TextView* dragging_ = nullptr;
  int clickCount_ = 0;
  QPointF lastPress_;
  QElapsedTimer lastPressTime_;
  QTimer caretTimer_;
  bool caretShown_ = true;
};

}  // namespace tolvo_pdf::macos
