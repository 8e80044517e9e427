#include "core/sync/workspace/MarksBuiltAhead.h"

#include <cstdint>
#include <utility>

namespace tolvo_pdf::drawing::workspace {

void MarksBuiltAhead::give(std::size_t page, std::uint64_t pageMarks, std::size_t mark, DetachedMarkSamples samples) {
  if (!checks_) {
    // Only the number of helpers depends on it: a rough figure does.
    constexpr std::uint64_t kMaxExpected = std::uint64_t{1} << 32;
    const std::uint64_t left = pages_ > page ? pages_ - page : 1;
    checks_.emplace(static_cast<std::size_t>(pageMarks > kMaxExpected / left ? kMaxExpected : pageMarks * left));
  }
  Mark& slot = built_.emplace_back();
  places_.push_back({page, mark});
  checks_->add([&slot, samples = std::move(samples)]() mutable { slot = std::move(samples).whole(); });
}

void MarksBuiltAhead::finish(std::vector<CatalogPage>& pages) {
  if (!checks_) return;
  checks_->finish();
  for (std::size_t i = 0; i < places_.size(); ++i) pages[places_[i].page].marks[places_[i].mark] = std::move(built_[i]);
  // What the marks were built in goes now, not with the restore: the catalog made of them comes first.
  built_ = {};
  places_ = {};
}

void MarksBuiltAhead::finishFailed() {
  if (checks_) checks_->finish();
}

}  // namespace tolvo_pdf::drawing::workspace
