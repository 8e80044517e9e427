/*
 * Builds a benchmark's result line whole and writes it in one call; to_chars formats the numbers,
 * so the ratio of 3 s to 2 s prints as 1.50 in every locale.
 */
#include "bench/support/Report.h"

#include <charconv>
#include <cstdio>

namespace tolvo_pdf::bench {

std::string fixed(double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

namespace {

std::string shortest(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

void report(const std::string& name, double ours, double floor, std::optional<double> target) {
  const std::string line = name + " " + fixed(ours, 6) + " " + fixed(floor, 6) + " " + fixed(ours / floor, 2) + " " +
                           (target ? shortest(*target) : std::string("-")) + "\n";
  std::fputs(line.c_str(), stdout);
  // Hands the line over even when stdout is a pipe, so an abort in a later benchmark cannot lose
  // it.
  std::fflush(stdout);
}

}  // namespace tolvo_pdf::bench
