/*
 * Probes the limits that TPValidateAnnotationBudget sets on the number of marks, their points in
 * total, the encoded bytes of one image and those of all distinct images. Small builders make
 * marks in which little but the tested quantity matters. A list at a limit must pass, and one
 * beyond it must throw the message of that limit.
 */
#include <gtest/gtest.h>

#include "core/drawing/ImageAsset.h"
#include "platform/plugin/editor/document/AnnotationBudget.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::macos {
namespace {

drawing::Mark stroke(std::size_t points) {
  drawing::Mark mark;
  mark.tool = drawing::Tool::pen;
  mark.points.assign(points, Point{0.5, 0.5});
  return mark;
}

/// An asset whose encoding is `bytes` long; the budget counts encoded bytes only.
std::shared_ptr<const ImageAsset> assetOf(std::size_t bytes) {
  auto asset = std::make_shared<ImageAsset>();
  asset->width = 1;
  asset->height = 1;
  asset->encoded.assign(bytes, 0);
  return asset;
}

drawing::Mark imageMark(std::shared_ptr<const ImageAsset> asset) {
  drawing::Mark mark = stroke(4);
  mark.tool = drawing::Tool::image;
  mark.image = std::move(asset);
  return mark;
}

TEST(AnnotationBudget, MarksAndPointsAtTheirLimits) {
  // 2000 marks of 100 points reach both limits at once: 2000 marks and 200000 points. The next
  // list uses one-point marks, so only the mark count is exceeded.
  EXPECT_NO_THROW(TPValidateAnnotationBudget(std::vector<drawing::Mark>(2000, stroke(100))));
  EXPECT_ERROR(TPValidateAnnotationBudget(std::vector<drawing::Mark>(2001, stroke(1))),
               "Annotation stroke budget exceeded");
  std::vector<drawing::Mark> marks(2, stroke(100000));
  EXPECT_NO_THROW(TPValidateAnnotationBudget(marks));
  marks.push_back(stroke(1));
  EXPECT_ERROR(TPValidateAnnotationBudget(marks), "Annotation point budget exceeded");
}

TEST(AnnotationBudget, OneImageAndAllDistinctImages) {
  EXPECT_NO_THROW(TPValidateAnnotationBudget({imageMark(assetOf(4194304))}));
  EXPECT_ERROR(TPValidateAnnotationBudget({imageMark(assetOf(4194305))}),
               "Image exceeds the mobile-compatible annotation budget");
  // The point test of a mark comes before its image test.
  std::vector<drawing::Mark> both{stroke(200000), imageMark(assetOf(4194305))};
  EXPECT_ERROR(TPValidateAnnotationBudget(both), "Annotation point budget exceeded");

  // One asset in three marks counts once, 3145728 bytes. Three separate assets of that size add up
  // to 9437184 and are refused, though each is below the single-image limit of 4194304.
  auto shared = assetOf(3 * 1048576);
  EXPECT_NO_THROW(TPValidateAnnotationBudget({imageMark(shared), imageMark(shared), imageMark(shared)}));
  EXPECT_ERROR(TPValidateAnnotationBudget(
                   {imageMark(assetOf(3 * 1048576)), imageMark(assetOf(3 * 1048576)), imageMark(assetOf(3 * 1048576))}),
               "Mobile image asset budget exceeded");
}

}  // namespace
}  // namespace tolvo_pdf::macos
