#pragma once

// The helper threads of a migration step that works ahead of the opening's thread.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvo_pdf::drawing::migration {

class HelperThreads {
 public:
  /// Starts one thread running `body` for every `perHelper` items of `work`, at most `max` and one fewer than the
  /// cores. Where the system refuses a thread, fewer run, or none: the step then does itself what no helper takes.
  template <typename Body>
  HelperThreads(std::size_t work, std::size_t perHelper, unsigned max, Body body) {
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const auto count = static_cast<unsigned>(std::min<std::size_t>({cores - 1, max, work / perHelper}));
    try {
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back(body);
    } catch (const std::system_error&) {
    }
  }
  ~HelperThreads() { join(); }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  bool empty() const { return threads_.empty(); }

  /// Sets `stopping` under `mutex`, wakes every helper waiting on `wake`, and waits for them all to end.
  void stop(std::mutex& mutex, bool& stopping, std::condition_variable& wake) {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    join();
  }

 private:
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  std::vector<std::thread> threads_;
};

}  // namespace tolvo_pdf::drawing::migration
