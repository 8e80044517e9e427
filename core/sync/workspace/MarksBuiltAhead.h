#pragma once

// Internal to core/sync: the marks that a restore builds on helper threads while it reads on.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "core/archive/catalog/CatalogPage.h"
#include "core/store/AnnotationMark.h"
#include "core/sync/migration/ChecksAhead.h"

namespace tolvo_pdf::drawing::workspace {

/// Marks whose samples are checked and joined to them ahead, each failure raised as if the mark had been built where
/// it was given (`migration::ChecksAhead`). The restore holds default marks in their places until `finish`.
class MarksBuiltAhead {
 public:
  /// `pages`: the pages that the restore reads.
  explicit MarksBuiltAhead(std::uint64_t pages) : pages_(pages) {}

  /// Builds `samples` as mark `mark` of page `page`, which holds `pageMarks` marks. The first page given decides
  /// how many helpers are worth starting, as if every later page held as many.
  void give(std::size_t page, std::uint64_t pageMarks, std::size_t mark, DetachedMarkSamples samples);
  /// Waits for every mark given, throws the first failure among them in their order, and otherwise moves each
  /// into its place among `pages` and lets go of the room they were built in.
  void finish(std::vector<CatalogPage>& pages);
  /// Waits for every mark given and throws the first failure among them: for a restore that failed after them,
  /// whose own failure comes only when they all passed.
  void finishFailed();

 private:
  struct Place {
    std::size_t page;
    std::size_t mark;
  };

  std::uint64_t pages_;
  std::vector<Place> places_;
  std::deque<Mark> built_;  ///< written by the helpers: a deque's elements stay where they are as it grows
  std::optional<migration::ChecksAhead> checks_;  ///< declared last: its helpers stop before `built_` goes
};

}  // namespace tolvo_pdf::drawing::workspace
