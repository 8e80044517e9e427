#pragma once

// Internal to core/sync: the marks that a restore builds on helper threads while it reads on.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/archive/catalog/CatalogPage.h"
#include "core/store/AnnotationMark.h"
#include "core/sync/migration/ChecksAhead.h"

namespace tolvo_pdf::drawing::workspace {

/// Marks whose samples are checked and joined to them ahead, each failure raised as if the mark had been built where
/// it was given (`migration::ChecksAhead`). Each is built straight into its place among the restore's pages, which
/// holds a default mark until then: the restore never holds a mark twice.
class MarksBuiltAhead {
 public:
  /// `pages`: the pages that the restore reads.
  explicit MarksBuiltAhead(std::uint64_t pages) : pages_(pages) {}

  /// Builds `samples` into `place`, a mark of page `page`, which holds `pageMarks` marks. The first page given
  /// decides how many helpers are worth starting, as if every later page held as many. `place` must stay where it
  /// is, untouched, until `settle`, `finish` or `finishFailed` returns.
  void give(std::size_t page, std::uint64_t pageMarks, Mark& place, DetachedMarkSamples samples);
  /// Waits until every mark given is built or has failed, and raises nothing: for a caller about to let go of
  /// places that marks were given into, while it leaves with a failure of its own. `finish` and `finishFailed`
  /// still raise the first failure among them.
  void settle() noexcept;
  /// Waits for every mark given and throws the first failure among them in their order.
  void finish();
  /// Waits for every mark given and throws the first failure among them: for a restore that failed after them,
  /// whose own failure comes only when they all passed.
  void finishFailed();

 private:
  std::uint64_t pages_;
  std::optional<migration::ChecksAhead> checks_;
};

}  // namespace tolvo_pdf::drawing::workspace
