// text/format: formatCharacters on 1 MiB of text in 16,384 runs against one copy of the text and one UTF-8 scan.

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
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

void formatBench() {
  const RichText text = megabyte();
  if (text.textBytes() != kRuns * kRunBytes) std::abort();
  // Most of the text, on run boundaries: splitting a run would pass the run limit before merging.
  const TextRange range{100 * kRunBytes, 16000 * kRunBytes};
  CharacterStylePatch italic;
  italic.italic = true;
  double ours = bench::medianSeconds(kRounds, [&] {
    RichText formatted = formatCharacters(text, range, italic);
    if (formatted.textBytes() != text.textBytes()) std::abort();
  });
  double floor = bench::medianSeconds(kRounds, [&] {
    RichText copy = text;
    for (const Run& run : copy.paragraphs().front().runs) {
      if (!utf8::valid(run.text)) std::abort();
    }
  });
  bench::report("text/format", ours, floor, 5);
}

}  // namespace
}  // namespace tolvo_pdf::text

int main(int argc, char** argv) {
  const tolvo_pdf::bench::Selection selection(argc, argv);
  if (selection.wants("text/format")) tolvo_pdf::text::formatBench();
}
