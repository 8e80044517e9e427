/*
 * Both checks throw at the first limit passed; the full one ends with the image total, which can
 * also be run alone.
 */
#include "platform/plugin/editor/document/AnnotationBudget.h"

#include <unordered_set>

#include "core/base/Error.h"
#include "core/drawing/ImageAsset.h"

namespace tolvo_pdf::macos {

void TPValidateAnnotationBudget(const std::vector<drawing::Mark>& marks) {
  require(marks.size() <= kMaxLegacyMarks, "Annotation stroke budget exceeded");
  std::size_t points = 0;
  for (const drawing::Mark& mark : marks) {
    // Comparing with what is left cannot wrap, because `points` never passes the limit: after
    // 199990 points, a mark of 10 fits and one of 11 throws.
    require(mark.points.size() <= kMaxLegacyPoints - points, "Annotation point budget exceeded");
    require(mark.image == nullptr || mark.image->encoded.size() <= kMaxLegacyImageBytes,
            "Image exceeds the mobile-compatible annotation budget");
    points += mark.points.size();
  }
  TPValidateImageBudget(marks);
}

void TPValidateImageBudget(const std::vector<drawing::Mark>& marks) {
  std::unordered_set<const ImageAsset*> seen;
  std::size_t total = 0;
  for (const drawing::Mark& mark : marks) {
    // Assets are told apart by address, so equal bytes held in two objects count twice.
    if (mark.image == nullptr || !seen.insert(mark.image.get()).second) continue;
    total += mark.image->encoded.size();
    require(total <= kMaxLegacyImageAssetBytes, "Mobile image asset budget exceeded");
  }
}

}  // namespace tolvo_pdf::macos
