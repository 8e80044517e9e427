#include "core/sync/migration/MarksAhead.h"

#include <algorithm>

namespace tolvo_pdf::drawing::migration {
namespace {

/// Three keep up with the page edits that take the marks. Each helper frees what it prepared into an allocator arena
/// of its own, which keeps some of it after the opening: more helpers would only hold more memory.
constexpr unsigned kMaxHelpers = 3;
/// Marks that make a helper worth starting: preparing one takes tens of microseconds, starting a thread about as
/// long as a few of them.
constexpr std::size_t kMarksPerHelper = 64;
/// The runs that may be prepared ahead of the one being taken.
constexpr std::size_t kRunsAhead = MarksAhead::kMarksAhead / MarksAhead::kMarksPerRun;

}  // namespace

MarksAhead::MarksAhead(const AnnotationNamespace& ns, const PageCatalog& catalog) : ns_(ns) {
  for (const CatalogPagePtr& page : catalog.pages())
    for (const Mark& mark : page->marks) items_.push_back({&mark, page->size});
  prepared_.resize(std::min(items_.size(), (kRunsAhead + 1) * kMarksPerRun));
  done_.resize((items_.size() + kMarksPerRun - 1) / kMarksPerRun);
  // Without a helper, `take` prepares what no helper begins.
  helpers_.emplace(items_.size(), kMarksPerHelper, kMaxHelpers, [this] { help(); });
}

MarksAhead::~MarksAhead() { helpers_->stop(mutex_, stopping_, roomAhead_); }

void MarksAhead::prepare(std::size_t run) {
  const std::size_t end = std::min(items_.size(), (run + 1) * kMarksPerRun);
  // Preparing never throws: a failure is kept for the page edit that takes the mark.
  for (std::size_t i = run * kMarksPerRun; i < end; ++i) {
    std::optional<PreparedAnnotationMark>& slot = prepared_[i % prepared_.size()];
    slot.reset();
    slot.emplace(ns_, *items_[i].mark, items_[i].size);
  }
}

void MarksAhead::help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    roomAhead_.wait(lock, [&] { return stopping_ || claimed_ == done_.size() || claimed_ < takenRuns_ + kRunsAhead; });
    if (stopping_ || claimed_ == done_.size()) return;
    const std::size_t run = claimed_++;
    lock.unlock();
    prepare(run);
    lock.lock();
    done_[run] = true;
    runDone_.notify_one();
  }
}

PreparedAnnotationMark& MarksAhead::take() {
  require(next_ < items_.size(), "Migration page staging failed");
  const std::size_t run = next_ / kMarksPerRun;
  if (next_ % kMarksPerRun == 0) {
    std::unique_lock lock(mutex_);
    if (claimed_ == run) {
      ++claimed_;
      lock.unlock();
      prepare(run);
      lock.lock();
      done_[run] = true;
    }
    runDone_.wait(lock, [&] { return done_[run]; });
    takenRuns_ = run + 1;
    roomAhead_.notify_one();
  }
  return *prepared_[next_++ % prepared_.size()];
}

}  // namespace tolvo_pdf::drawing::migration
