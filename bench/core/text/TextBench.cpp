// text/format: formatCharacters on 1 MiB of text in 16,384 runs against one copy of the text and one UTF-8 scan.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Utf8.h"
#include "core/text/CharacterFormatting.h"

namespace tolvo_pdf::text {
namespace {

constexpr std::size_t kRuns = 16384;
constexpr std::size_t kRunBytes = 64;  // 16,384 runs of 64 bytes: 1 MiB in one paragraph
constexpr int kRounds = 15;

/// 64 bytes of mixed text: ASCII with two-byte and three-byte scalars, ending on a scalar boundary.
std::string runText() {
  std::string text;
  while (text.size() + 8 <= kRunBytes) text += "ab\xC3\xA9 \xE4\xB8\xAD";  // 8 bytes
  return text;
}

/// Runs alternate between plain and bold, so that none merge.
RichText megabyte() {
  std::vector<Run> runs;
  runs.reserve(kRuns);
  const std::string text = runText();
  for (std::size_t i = 0; i < kRuns; ++i) {
    CharacterStyle style;
    style.bold = i % 2 == 1;
    runs.push_back({text, style});
  }
  std::vector<Paragraph> paragraphs;
  paragraphs.emplace_back(ParagraphStyle{}, std::move(runs));
  return RichText::fromParagraphs(std::move(paragraphs));
}

double medianSeconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
  return times[kRounds / 2];
}

void report(const char* name, double ours, double floor, double target) {
  std::printf("%s %.6f %.6f %.2f %.0f\n", name, ours, floor, ours / floor, target);
}

void formatBench() {
  const RichText text = megabyte();
  if (text.textBytes() != kRuns * kRunBytes) std::abort();
  // Most of the text, on run boundaries: splitting a run would pass the run limit before merging.
  const TextRange range{100 * kRunBytes, 16000 * kRunBytes};
  CharacterStylePatch italic;
  italic.italic = true;
  double ours = medianSeconds([&] {
    RichText formatted = formatCharacters(text, range, italic);
    if (formatted.textBytes() != text.textBytes()) std::abort();
  });
  double floor = medianSeconds([&] {
    RichText copy = text;
    for (const Run& run : copy.paragraphs().front().runs) {
      if (!utf8::valid(run.text)) std::abort();
    }
  });
  report("text/format", ours, floor, 5);
}

}  // namespace
}  // namespace tolvo_pdf::text

int main(int argc, char** argv) {
  std::string prefix;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--prefix=", 9) == 0) prefix = argv[i] + 9;
  }
  auto wanted = [&](const std::string& name) { return name.rfind(prefix, 0) == 0; };
  if (wanted("text/format")) tolvo_pdf::text::formatBench();
}
