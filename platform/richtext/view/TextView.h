#pragma once

#include <QAccessibleInterface>
#include <QKeyEvent>
#include <QPainter>
#include <QTransform>

#include <vector>

#include "platform/richtext/view/TextEditing.h"

namespace tolvo_pdf::macos {

class TextSurface;

/// A text view: one container of a layout, shown through a transform (container points to surface pixels:
/// position, zoom, quarter turns). Views are plain objects; the surface widget paints them, maps the pointer
/// back to them and holds the keyboard focus for them. All views of one storage share one `TextEditing`, so
/// they show one selection. Main thread only.
class TextView {
 public:
  TextView(TextEditing& editing, std::size_t container);
  virtual ~TextView();
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  TextEditing& editing() const { return editing_; }
  FlowLayout& layout() const { return editing_.layout(); }
  TolvoPDFFlowTextStorage& textStorage() const { return editing_.storage(); }
  std::size_t container() const { return container_; }
  void setContainer(std::size_t container) { container_ = container; }

  const QTransform& transform() const { return transform_; }
  void setTransform(const QTransform& transform);
  /// The shown size of the container in points: a growing box is as tall as its text.
  QSizeF size() const;
  /// The container's rectangle in surface pixels.
  QRectF frameInSurface() const;
  /// The part of the container that the surface shows (container coordinates).
  QRectF visibleRect() const;

  TextSurface* surface() const { return surface_; }
  bool isFirstResponder() const;
  void setNeedsDisplay() const;

  const QString& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(QString label) { accessibilityLabel_ = std::move(label); }

  // Input, in container coordinates. Overriders call the base for what they do not take.
  virtual bool keyDown(QKeyEvent& event);
  virtual void mouseDown(QPointF point, int clickCount, Qt::KeyboardModifiers modifiers);
  virtual void mouseDragged(QPointF point);
  virtual bool cancelOperation() { return false; }
  virtual bool insertTab();
  virtual bool insertBacktab() { return false; }
  virtual void insertNewline();
  virtual void becameFirstResponder() {}

  /// Draws selection, text and caret with the painter in container coordinates.
  virtual void draw(QPainter& painter, const QRectF& dirty, bool caretShown) const;

  /// Accessible elements inside the view (owned by the view), which the surface reports as its children.
  virtual std::vector<QAccessibleInterface*> accessibilityChildren() { return {}; }

 protected:
  /// Draws what lies over the text (list markers), container coordinates.
  virtual void drawOverlay(QPainter&, const QRectF&) const {}

 private:
  friend class TextSurface;
  TextEditing& editing_;
  std::size_t container_;
  QTransform transform_;
  TextSurface* surface_ = nullptr;
  QString accessibilityLabel_;
};

}  // namespace tolvo_pdf::macos
