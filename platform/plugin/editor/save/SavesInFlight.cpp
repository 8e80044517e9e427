/*
 * Keeps one process-wide count of running saves under a mutex; tokens raise and lower it, and the
 * closing wait sleeps until it is zero or time runs out.
 */
#include "platform/plugin/editor/save/SavesInFlight.h"

#include <condition_variable>
#include <mutex>

namespace tolvo_pdf::macos {

namespace {

struct Saves {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
};

// Never destroyed: a worker may release its token while the process exits.
Saves& saves() {
  static Saves* shared = new Saves;
  return *shared;
}

}  // namespace

std::shared_ptr<void> saveInFlight() {
  Saves& all = saves();
  {
    std::lock_guard lock(all.mutex);
    ++all.running;
  }
  // The deleter runs even for a null pointer, once the last copy goes, so copies count as one
  // save.
  return std::shared_ptr<void>(nullptr, [&all](void*) {
    std::lock_guard lock(all.mutex);
    if (--all.running == 0) all.ended.notify_all();
  });
}

std::size_t finishSaves(std::chrono::milliseconds timeout) {
  Saves& all = saves();
  std::unique_lock lock(all.mutex);
  all.ended.wait_for(lock, timeout, [&all] { return all.running == 0; });
  return all.running;
}

}  // namespace tolvo_pdf::macos
