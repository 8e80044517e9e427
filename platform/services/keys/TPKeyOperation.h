#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/services/ServiceError.h"
#include "platform/services/keys/Keychain.h"
#include "platform/services/keys/SealedBox.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// The one serial queue of every keychain access of the process. Callers on any thread hand it an operation and
/// block until it has ended or their deadline has passed. At most one operation runs and at most
/// `kMaximumPending` wait behind it; no caller waits past its deadline; and an operation whose caller gave up
/// learns so through its lease, so that it does nothing lasting (such as adding a keychain item) after that.
class TPKeyOperation {
 public:
  enum class Failure : std::int64_t {
    busy = 1,      ///< no slot: the queue is occupied and the caller may not or cannot wait
    timedOut = 2,  ///< the deadline passed before a usable result, or the caller abandoned the job
  };
  static constexpr std::string_view kErrorDomain = "TolvoPDFKeychain";
  static constexpr std::string_view kErrorDescription =
      "Local recovery key is unavailable. Saved annotations were preserved.";
  static ServiceError failure(Failure failure);

  static constexpr std::size_t kMaximumPending = 4;
  static constexpr double kMaximumTimeout = 60;

  /// Shared between the waiting caller and the running operation.
  class Lease {
   public:
    explicit Lease(Deadline deadline) : deadline_(deadline) {}
    Deadline deadline() const { return deadline_; }
    /// True while the caller still waits and its deadline has not passed. An operation about to do something
    /// lasting asks this first, and does nothing when it is false.
    bool isLive() const;
    void abandon();

   private:
    mutable std::mutex lock_;
    const Deadline deadline_;
    bool abandoned_ = false;
  };

  /// The work of a job. It must own everything it uses: it may still run after its caller gave up.
  using Operation = std::function<Result<SecretBytes>(const Lease& lease)>;

  /// The process's queue ("tolvopdf.keychain"), created on first use and kept for the life of the process.
  static TPKeyOperation& shared();
  /// A queue of its own on `worker` (tests). It must outlive every call of `perform` and every operation it runs,
  /// also one whose caller gave up.
  explicit TPKeyOperation(std::shared_ptr<SerialQueue> worker);
  TPKeyOperation(const TPKeyOperation&) = delete;
  TPKeyOperation& operator=(const TPKeyOperation&) = delete;

  /// Runs `operation` on the worker and returns its bytes, `busy`, `timedOut` or the operation's own error.
  /// `timeout` (seconds) must be finite, above 0 and at most 60: a precondition that every caller meets, whose
  /// breach throws `tolvo_pdf::Error` before anything is queued. Blocks the calling thread, which must not be the
  /// worker.
  Result<SecretBytes> perform(double timeout, bool waitForSlot, Operation operation);

  /// Jobs waiting behind the running one (for diagnostics and tests).
  std::size_t pendingCount();

 private:
  struct Job;
  void start(const std::shared_ptr<Job>& job);  // under admission_
  void run(const std::shared_ptr<Job>& job);    // on the worker

  std::shared_ptr<SerialQueue> worker_;
  std::mutex admission_;
  std::shared_ptr<Job> current_;
  std::deque<std::shared_ptr<Job>> pending_;
};

}  // namespace tolvo_pdf::macos
