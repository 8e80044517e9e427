#include "core/drawing/PaperAnnotation.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/drawing/ImageAsset.h"
#include "core/drawing/geometry/PaperTemplate.h"

namespace tolvo_pdf {
namespace {

constexpr double kMinPaperAnnotationSide = 24;
constexpr double kMaxPaperAnnotationSide = 4096;
constexpr std::uint64_t kMaxPaperAnnotationWork = 32'768;

bool side(double v) { return std::isfinite(v) && v >= kMinPaperAnnotationSide && v <= kMaxPaperAnnotationSide; }

}  // namespace

std::size_t validatePaperAnnotation(const PaperAnnotation& annotation) {
  validateImagePlacement(annotation.corners, annotation.opacity);
  require(side(annotation.width) && side(annotation.height), "Invalid paper annotation size");
  std::uint64_t work = paperPatternWork(annotation.paper, annotation.width, annotation.height);
  require(work <= kMaxPaperAnnotationWork, "Paper annotation pattern is too dense");
  return static_cast<std::size_t>(work);
}

}  // namespace tolvo_pdf
