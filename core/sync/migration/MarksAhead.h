#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "core/archive/catalog/PageCatalog.h"
#include "core/store/PreparedAnnotationMark.h"
#include "core/sync/migration/HelperThreads.h"

namespace tolvo_pdf::drawing::migration {

/// Prepares the stored forms of a catalog's marks, in catalog order, on up to three helper threads while the page
/// edits of the caller's thread take them one by one. At most `kMarksAhead` marks are held prepared and not yet
/// taken, so that what is in flight stays bounded however large the catalog; the helpers also drop the marks taken
/// before, which would otherwise cost the caller about as much as staging them. The catalog must outlive this and
/// stay unchanged. Leaving stops the helpers, whatever was not taken.
class MarksAhead {
 public:
  static constexpr std::size_t kMarksAhead = 256;
  /// Marks begun together: one hand-over for each run of them, not one a mark.
  static constexpr std::size_t kMarksPerRun = 32;

  MarksAhead(const AnnotationNamespace& ns, const PageCatalog& catalog);
  ~MarksAhead();
  MarksAhead(const MarksAhead&) = delete;
  MarksAhead& operator=(const MarksAhead&) = delete;

  /// The prepared form of the next mark in catalog order; waits for it, or prepares it here when no helper has
  /// begun it. It stays in place until the next call.
  PreparedAnnotationMark& take();

 private:
  struct Item {
    const Mark* mark;
    PageSize size;
  };
  /// Prepares the marks of run `run` into its slots.
  void prepare(std::size_t run);
  void help();

  const AnnotationNamespace ns_;
  std::vector<Item> items_;
  /// A ring of the runs ahead and the one being taken, a slot a mark: a run's slots are dropped and filled again by
  /// whoever prepares the run that many runs later, once the caller is past it.
  std::vector<std::optional<PreparedAnnotationMark>> prepared_;
  std::vector<bool> done_;  ///< one a run; guarded by the mutex
  std::mutex mutex_;
  std::condition_variable runDone_;    ///< the caller waits on it for its run
  std::condition_variable roomAhead_;  ///< helpers wait on it while the runs ahead are full
  std::size_t claimed_ = 0;            ///< the runs begun, by a helper or by `take`
  std::size_t takenRuns_ = 0;          ///< the runs that `take` has begun to hand out
  std::size_t next_ = 0;               ///< the next mark that `take` hands out
  bool stopping_ = false;
  std::optional<HelperThreads> helpers_;  ///< started last, once the rest is set
};

}  // namespace tolvo_pdf::drawing::migration
