#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/sync/migration/HelperThreads.h"

namespace tolvo_pdf::drawing::migration {

/// Runs checks that need nothing of the caller's state on up to three helper threads while the caller goes on,
/// and reports them as if each had run where it was given: `finish` raises the failure of the first check, in the
/// order given, that failed. A check must not touch anything that the caller changes meanwhile.
///
/// Checks are handed over in runs, so that a check of a few microseconds costs no hand-over of its own, and at most
/// `kRunsAhead` runs wait at a time: `add` waits for room. Leaving without `finish` stops the helpers and drops what
/// was not run. Used by one thread.
class ChecksAhead {
 public:
  static constexpr std::size_t kChecksPerRun = 32;
  static constexpr std::size_t kRunsAhead = 32;

  /// `expected` is about how many checks will come: it decides how many helpers are worth starting.
  explicit ChecksAhead(std::size_t expected);
  ~ChecksAhead();
  ChecksAhead(const ChecksAhead&) = delete;
  ChecksAhead& operator=(const ChecksAhead&) = delete;

  void add(std::function<void()> check);
  /// Waits for every check given, then throws the first failure in their order, if any.
  void finish();
  /// Waits until every check given has run, the ones not yet handed over on this thread, and raises nothing: for a
  /// caller that must outlive what its checks write into while it leaves with a failure of its own. `finish` still
  /// raises the first failure among them.
  void settle() noexcept;

 private:
  struct Run {
    std::size_t first;  ///< the position of its first check among all
    std::vector<std::function<void()>> checks;
  };
  /// Runs `run`'s checks in order up to the first that fails, and records that one.
  void check(Run& run);
  void submit();
  void help();

  std::vector<std::function<void()>> filling_;
  std::size_t given_ = 0;
  std::mutex mutex_;
  std::condition_variable work_;  ///< helpers wait here for a run
  std::condition_variable done_;  ///< the caller waits here for room, or for the last run
  std::deque<Run> waiting_;
  std::size_t running_ = 0;
  std::size_t failedAt_ = SIZE_MAX;  ///< the position of the first failed check found so far
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::optional<HelperThreads> helpers_;  ///< started last, once the rest is set
};

}  // namespace tolvo_pdf::drawing::migration
