/*
 * Times callbacks one after another and reduces the samples to their median, which one slow round
 * barely shifts; zero rounds leave no samples and abort.
 */
#include "bench/support/Timing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace tolvo_pdf::bench {

double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) std::abort();
  // Seven values give index 3 and four give index 2; nth_element then puts the right value there
  // without a full sort.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double medianSeconds(int rounds, const std::function<void()>& run) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) times.push_back(seconds(run));
  return median(std::move(times));
}

}  // namespace tolvo_pdf::bench
