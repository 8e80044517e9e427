#pragma once

#include <cstdint>

namespace tolvo_pdf::macos {

/// The largest image file that "chooseImage" reads and the most bytes "insertImage" accepts: 24 MiB.
inline constexpr std::uint64_t kMaxImageInputBytes = 25165824;
/// The encoded pixel data of one inserted image is fitted into this many bytes: 4 MiB.
inline constexpr std::uint64_t kInsertedImageBudget = 4194304;

}  // namespace tolvo_pdf::macos
