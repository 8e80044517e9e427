#pragma once

#include <cstddef>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::macos {

// The budget of annotations kept in a legacy sealed snapshot, which the mobile application must still read.
inline constexpr std::size_t kMaxLegacyMarks = 2000;
inline constexpr std::size_t kMaxLegacyPoints = 200000;
inline constexpr std::size_t kMaxLegacyImageBytes = 4194304;       ///< one image's encoded asset
inline constexpr std::size_t kMaxLegacyImageAssetBytes = 8388608;  ///< all distinct assets together

/// Throws `tolvo_pdf::Error` "Annotation stroke budget exceeded", "Annotation point budget exceeded" or "Image
/// exceeds the mobile-compatible annotation budget" (marks in order, the point test before the image test of each),
/// then applies `TPValidateImageBudget`. Any thread.
void TPValidateAnnotationBudget(const std::vector<drawing::Mark>& marks);

/// The encoded bytes of the distinct image assets of `marks` (an asset shared by several marks counts once) may
/// be at most 8 MiB, else "Mobile image asset budget exceeded". Any thread.
void TPValidateImageBudget(const std::vector<drawing::Mark>& marks);

}  // namespace tolvo_pdf::macos
