#pragma once

#include <QColor>
#include <QFrame>

#include "platform/richtext/toolbar/ToolbarLook.h"

namespace tolvo_pdf::macos {

/// The bar behind the toolbar's controls: a rounded background with a faint border in the foreground colour.
class ToolbarBar : public QFrame {
 public:
  using QFrame::QFrame;

  /// Gives the bar and the controls inside it `look`, with corners of `radius`, from their next paint on.
  void showLook(const ToolbarLook& look, double radius);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_ = QColor::fromRgbF(0.97f, 0.97f, 0.97f);
  QColor border_ = QColor(0, 0, 0, 56);
  double radius_ = 12;
};

}  // namespace tolvo_pdf::macos
