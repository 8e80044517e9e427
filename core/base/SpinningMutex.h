#pragma once

// A mutex for locks that are held for a few microseconds by a few threads at once.

#include <atomic>
#include <cstdint>

namespace tolvo_pdf {

/// A mutex that, when it finds the lock held, spins for a while before it sleeps. Where the holder leaves within
/// microseconds, as the object store's readers do, a waiter that slept would pay a sleep and a wake-up for each
/// wait, which on a virtual machine cost more than the work the lock guards. Meets the standard's Lockable
/// requirements (`std::lock_guard`, `std::unique_lock`, `std::condition_variable_any`).
class SpinningMutex {
 public:
  SpinningMutex() = default;
  SpinningMutex(const SpinningMutex&) = delete;
  SpinningMutex& operator=(const SpinningMutex&) = delete;

  bool try_lock() {
    std::uint32_t expected = kFree;
    return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }

  void lock() {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
      pause();
    }
    // Marked as waited for, so that the holder wakes a sleeper when it leaves.
    while (state_.exchange(kWaited, std::memory_order_acquire) != kFree)
      state_.wait(kWaited, std::memory_order_relaxed);
  }

  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaited) state_.notify_one();
  }

  /// One pause of a spinning wait, which lets the core's other thread run.
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kWaited = 2;
  /// About ten microseconds of spinning before sleeping, at 30 ns a pause.
  static constexpr int kSpins = 300;

  std::atomic<std::uint32_t> state_{kFree};
};

}  // namespace tolvo_pdf
