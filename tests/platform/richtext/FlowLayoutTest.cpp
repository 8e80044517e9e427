#include <gtest/gtest.h>

#include <QPainter>

#include "QtFixture.h"
#include "platform/richtext/layout/FlowLayout.h"
#include "platform/richtext/view/TextSurface.h"

namespace tolvo_pdf::macos {
namespace {

SharedAttributes plain(double size = 18) {
  auto attributes = std::make_shared<TextAttributes>();
  attributes->font = *fonts::fontWithName("Helvetica", size);
  attributes->color = TextColor{0, 0, 0, 1};
  return attributes;
}

TEST(FlowLayout, DrawsTextOfPagesOfUnequalSize) {
  testing::application();
  TolvoPDFFlowTextStorage storage;
  storage.setAttributedString(
      AttributedString("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.\n"
                       "مرحبا بالعالم، هذا نص عربي يمتد على أكثر من سطر واحد في الصفحة.\nSecond paragraph here.",
                       plain()));
  FlowLayout layout(storage);
  layout.addContainer({200, 90});
  layout.addContainer({320, 200});
  QImage image(600, 320, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::red);
  painter.drawRect(QRectF(10, 10, 200, 90));
  painter.drawRect(QRectF(240, 10, 320, 200));
  painter.save();
  painter.translate(10, 10);
  layout.draw(painter, 0, QRectF(0, 0, 200, 90));
  painter.restore();
  painter.translate(240, 10);
  layout.draw(painter, 1, QRectF(0, 0, 320, 200));
  painter.end();
  testing::saveScreenshot(image, "flow-pages");
  CharacterRange first = layout.characterRange(0);
  CharacterRange second = layout.characterRange(1);
  EXPECT_EQ(first.location, 0);
  EXPECT_EQ(first.end(), second.location);
  EXPECT_EQ(second.end(), storage.length());
  EXPECT_FALSE(layout.overflows());
}

}  // namespace
}  // namespace tolvo_pdf::macos
