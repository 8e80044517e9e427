/*
 * Passes mark samples to helper checks that are created with the first mark given, so waiting does
 * nothing when there was none.
 */
#include "core/sync/workspace/MarksBuiltAhead.h"

#include <cstdint>
#include <utility>

namespace tolvo_pdf::drawing::workspace {

void MarksBuiltAhead::give(std::size_t page, std::uint64_t pageMarks, Mark& place, DetachedMarkSamples samples) {
  if (!checks_) {
    // Only the number of helpers depends on it: a rough figure does.
    constexpr std::uint64_t kMaxExpected = std::uint64_t{1} << 32;
    const std::uint64_t left = pages_ > page ? pages_ - page : 1;
    // Dividing avoids an overflowing product: with 8 pages left, more than 536870912 marks a page
    // are capped at 2^32.
    checks_.emplace(static_cast<std::size_t>(pageMarks > kMaxExpected / left ? kMaxExpected : pageMarks * left));
  }
  checks_->add([&place, samples = std::move(samples)]() mutable { place = std::move(samples).whole(); });
}

void MarksBuiltAhead::settle() noexcept {
  if (checks_) checks_->settle();
}

void MarksBuiltAhead::finish() {
  if (checks_) checks_->finish();
}

void MarksBuiltAhead::finishFailed() { finish(); }

}  // namespace tolvo_pdf::drawing::workspace
