#include "platform/services/keys/TPKeyOperation.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <optional>

namespace tolvo_pdf::macos {

struct TPKeyOperation::Job {
  explicit Job(Deadline deadline, Operation work) : lease(deadline), operation(std::move(work)) {}

  Lease lease;
  Operation operation;
  std::mutex lock;  // guards result and signalled
  std::condition_variable signal;
  std::optional<Result<SecretBytes>> result;
  bool signalled = false;
};

ServiceError TPKeyOperation::failure(Failure failure) {
  return {std::string(kErrorDomain), static_cast<std::int64_t>(failure), std::string(kErrorDescription)};
}

bool TPKeyOperation::Lease::isLive() const {
  std::lock_guard guard(lock_);
  return !abandoned_ && std::chrono::steady_clock::now() < deadline_;
}

void TPKeyOperation::Lease::abandon() {
  std::lock_guard guard(lock_);
  abandoned_ = true;
}

TPKeyOperation& TPKeyOperation::shared() {
  // Never destroyed: callers may still wait on it while the process exits.
  static TPKeyOperation* keys = new TPKeyOperation(SerialQueue::create("tolvopdf.keychain"));
  return *keys;
}

TPKeyOperation::TPKeyOperation(std::shared_ptr<SerialQueue> worker) : worker_(std::move(worker)) {}

Result<SecretBytes> TPKeyOperation::perform(double timeout, bool waitForSlot, Operation operation) {
  require(std::isfinite(timeout) && timeout > 0 && timeout <= kMaximumTimeout, "Key operation timeout out of range");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(timeout));
  auto job = std::make_shared<Job>(deadline, std::move(operation));

  {
    std::lock_guard guard(admission_);
    if (!current_) {
      current_ = job;
      start(job);
    } else if (!waitForSlot || pending_.size() >= kMaximumPending) {
      return failure(Failure::busy);
    } else {
      pending_.push_back(job);
    }
  }

  {
    std::unique_lock lock(job->lock);
    if (job->signal.wait_until(lock, deadline, [&] { return job->signalled; })) {
      if (!job->result) return cocoaError(CocoaCode::fileReadUnknown);
      Result<SecretBytes> result = std::move(*job->result);
      job->result.reset();
      return result;
    }
  }

  // The deadline passed: tell a running operation to do nothing lasting, and drop the job if it still waits.
  job->lease.abandon();
  {
    std::lock_guard guard(admission_);
    auto waiting = std::find(pending_.begin(), pending_.end(), job);
    if (waiting != pending_.end()) pending_.erase(waiting);
  }
  return failure(Failure::timedOut);
}

std::size_t TPKeyOperation::pendingCount() {
  std::lock_guard guard(admission_);
  return pending_.size();
}

void TPKeyOperation::start(const std::shared_ptr<Job>& job) {
  worker_->async([this, job] { run(job); });
}

void TPKeyOperation::run(const std::shared_ptr<Job>& job) {
  std::optional<Result<SecretBytes>> outcome;
  if (!job->lease.isLive()) {
    outcome.emplace(failure(Failure::timedOut));
  } else {
    Result<SecretBytes> produced = job->operation(job->lease);
    // Bytes that arrive after the caller stopped waiting are never used.
    if (produced.ok() && !job->lease.isLive())
      outcome.emplace(failure(Failure::timedOut));
    else
      outcome.emplace(std::move(produced));
  }
  {
    std::lock_guard guard(job->lock);
    job->result = std::move(outcome);
  }
  {
    std::lock_guard guard(admission_);
    current_.reset();
    if (!pending_.empty()) {
      current_ = pending_.front();
      pending_.pop_front();
      start(current_);
    }
  }
  {
    std::lock_guard guard(job->lock);
    job->signalled = true;
  }
  job->signal.notify_all();
}

}  // namespace tolvo_pdf::macos
