#pragma once

// The one line a benchmark prints: `name ours floor ratio target`, ours and floor measured in the same run.
// Numbers are formatted without the process locale, which Qt sets.

#include <optional>
#include <string>

namespace tolvo_pdf::bench {

/// Prints `name ours floor ratio target` on standard output; a benchmark without a target prints "-" for it.
void report(const std::string& name, double ours, double floor, std::optional<double> target);
/// `value` with `decimals` digits after the point, in the "C" notation.
std::string fixed(double value, int decimals);

}  // namespace tolvo_pdf::bench
