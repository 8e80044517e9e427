#pragma once

// Wall-clock timing of benchmark rounds on the steady clock.

#include <functional>
#include <vector>

namespace tolvo_pdf::bench {

/// Seconds that one call of `run` takes.
double seconds(const std::function<void()>& run);
/// The median of `values` (the upper one of an even count). `values` must not be empty.
double median(std::vector<double> values);
/// The median of `rounds` timed calls of `run`.
double medianSeconds(int rounds, const std::function<void()>& run);

/// Keeps the compiler from dropping the work that made `value`, when nothing else reads it.
template <typename T>
void keep(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace tolvo_pdf::bench
