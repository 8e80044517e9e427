#include "core/sync/migration/ChecksAhead.h"

#include <algorithm>
#include <cstdint>

namespace tolvo_pdf::drawing::migration {
namespace {

/// Three keep up with the walk that hands the checks over; each more would keep memory in an allocator arena of its
/// own.
constexpr unsigned kMaxHelpers = 3;
constexpr std::size_t kChecksPerHelper = 256;

}  // namespace

ChecksAhead::ChecksAhead(std::size_t expected) {
  filling_.reserve(kChecksPerRun);
  // Without a helper, each run is checked where it is handed over.
  helpers_.emplace(expected, kChecksPerHelper, kMaxHelpers, [this] { help(); });
}

ChecksAhead::~ChecksAhead() { helpers_->stop(mutex_, stopping_, work_); }

void ChecksAhead::check(Run& run) {
  for (std::size_t i = 0; i < run.checks.size(); ++i) {
    try {
      run.checks[i]();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (run.first + i < failedAt_) {
        failedAt_ = run.first + i;
        failure_ = std::current_exception();
      }
      return;
    }
  }
}

void ChecksAhead::add(std::function<void()> check) {
  filling_.push_back(std::move(check));
  ++given_;
  if (filling_.size() == kChecksPerRun) submit();
}

void ChecksAhead::submit() {
  if (filling_.empty()) return;
  Run run{given_ - filling_.size(), std::move(filling_)};
  filling_ = {};
  filling_.reserve(kChecksPerRun);
  if (helpers_->empty()) {
    check(run);
    return;
  }
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return waiting_.size() < kRunsAhead; });
    waiting_.push_back(std::move(run));
  }
  work_.notify_one();
}

void ChecksAhead::help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Run run = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    done_.notify_one();
    check(run);
    lock.lock();
    --running_;
    if (waiting_.empty() && running_ == 0) done_.notify_one();
  }
}

void ChecksAhead::settle() noexcept {
  // Handing the last run over could fail for want of memory; checked here, it needs none.
  if (!filling_.empty()) {
    Run run{given_ - filling_.size(), std::move(filling_)};
    filling_ = {};
    check(run);
  }
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return waiting_.empty() && running_ == 0; });
}

void ChecksAhead::finish() {
  submit();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return waiting_.empty() && running_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tolvo_pdf::drawing::migration
