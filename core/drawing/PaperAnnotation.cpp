/*
 * Validates a paper annotation's placement, then its size, then the density of its pattern, and
 * returns the pattern's work.
 */
#include "core/drawing/PaperAnnotation.h"

#include "core/base/Error.h"
#include "core/drawing/ImageAsset.h"
#include "core/drawing/geometry/PaperTemplate.h"

namespace tolvo_pdf {

std::uint64_t validatePaperAnnotation(const PaperAnnotation& a) {
  validateImagePlacement(a.corners, a.opacity);
  // NaN fails these comparisons, so such a side is rejected before the pattern work is computed.
  auto side = [](double v) { return v >= kMinPaperAnnotationSide && v <= kMaxPaperAnnotationSide; };
  require(side(a.width) && side(a.height), "Invalid paper annotation size");
  std::uint64_t work = paperPatternWork(a.paper, a.width, a.height);
  require(work <= kMaxPaperAnnotationPatternWork, "Paper annotation pattern is too dense");
  return work;
}

}  // namespace tolvo_pdf
