#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CanvasFixture.h"
#include "MarkGallery.h"
#include "core/base/Error.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/InkRibbon.h"
#include "platform/canvas/render/MarkRenderer.h"
#include "platform/canvas/render/NoteDrawing.h"
#include "platform/canvas/render/PencilRenderer.h"

namespace tolvo_pdf::macos {
namespace {

using drawing::Mark;
using drawing::Tool;
using testing::inkStyle;
using testing::strokeMark;
using testing::TestPage;

class MarkRenderer : public ::testing::Test {
 protected:
  void SetUp() override { testing::application(); }
  TestPage page{{400, 300}, 1.5, 0};
};

TEST_F(MarkRenderer, EveryToolLooksFinished) {
  for (int rotation = 0; rotation < 4; ++rotation) {
    TestPage turned = page;
    turned.rotation = rotation;
    int failures = 0;
    const QImage image =
        turned.render(testing::everyTool(page.size), QRectF(QPointF(), QSizeF(turned.canvas())), &failures);
    EXPECT_EQ(failures, 0) << rotation;
    testing::saveScreenshot(image, "every-tool-rotation-" + std::to_string(rotation));
  }
}

}  // namespace
}  // namespace tolvo_pdf::macos
