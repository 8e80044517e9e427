/*
 * Implements text whose attribute runs store only their start; a run ends where the next one
 * starts or where the text ends. Edits all go through the main replace, which builds a new run
 * list, swaps the characters and then normalizes. Equality and substring rely on the normalized
 * form.
 */
#include "platform/richtext/text/AttributedString.h"

#include <algorithm>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

bool TextAttributes::operator==(const TextAttributes& other) const {
  // Paragraph style and origin count as equal when they are the same object, both null, or equal
  // in content.
  auto sameParagraph = paragraph == other.paragraph || (paragraph && other.paragraph && *paragraph == *other.paragraph);
  auto sameOrigins = origin == other.origin || (origin && other.origin && sameOrigin(*origin, *other.origin));
  return font == other.font && color == other.color && underline == other.underline &&
         strikethrough == other.strikethrough && link == other.link && sameParagraph && sameOrigins;
}

const SharedAttributes& emptyAttributes() {
  static const SharedAttributes empty = std::make_shared<const TextAttributes>();
  return empty;
}

AttributedString::AttributedString(QString text, SharedAttributes attributes) : text_(std::move(text)) {
  // Empty text gets no run, and null attributes become the shared empty ones. Callers can thus
  // rely on a run's attributes being non-null; the storage uses a null terminator to mean that
  // there is no line feed.
  if (!text_.isEmpty()) runs_.push_back({0, attributes ? std::move(attributes) : emptyAttributes()});
}

// With runs starting at 0 and 5, index 4 gives run 0 and index 5 gives run 1. An index at the
// text's end gives the last run; without runs the result is 0, which is no valid run.
std::size_t AttributedString::runIndex(qsizetype index) const {
  auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                [](qsizetype value, const Run& run) { return value < run.start; });
  return after == runs_.begin() ? 0 : static_cast<std::size_t>(after - runs_.begin() - 1);
}

const SharedAttributes& AttributedString::attributesAt(qsizetype index, CharacterRange* effective) const {
  require(index >= 0 && index < text_.size(), "Attributed string index out of range");
  std::size_t i = runIndex(index);
  if (effective) *effective = {runs_[i].start, runEnd(i) - runs_[i].start};
  return runs_[i].attributes;
}

// Take "abcdef" with run A at 0 and B at 4, and replace {1, 2} by "XYZ" with C. A stays at 0, C
// goes to 1, the rest of A resumes at 3 + 1 = 4 and B moves to 5.
void AttributedString::replace(CharacterRange range, const AttributedString& with) {
  require(range.location >= 0 && range.length >= 0 && range.end() <= text_.size(),
          "Attributed string range out of range");
  std::vector<Run> runs;
  runs.reserve(runs_.size() + with.runs_.size() + 1);
  qsizetype delta = with.length() - range.length;
  for (std::size_t i = 0; i < runs_.size() && runs_[i].start < range.location; ++i) runs.push_back(runs_[i]);
  for (const Run& run : with.runs_) runs.push_back({run.start + range.location, run.attributes});
  if (range.end() < text_.size()) {
    std::size_t i = runIndex(range.end());
    runs.push_back({range.end() + delta, runs_[i].attributes});
    for (++i; i < runs_.size(); ++i) runs.push_back({runs_[i].start + delta, runs_[i].attributes});
  }
  // The characters change only after the comparisons with the old size, but before normalize,
  // which takes the last run's end from the new text.
  text_.replace(range.location, range.length, with.text_);
  runs_ = std::move(runs);
  normalize();
}

void AttributedString::replace(CharacterRange range, const QString& text, const SharedAttributes& attributes) {
  replace(range, AttributedString(text, attributes));
}

void AttributedString::setAttributes(CharacterRange range, const SharedAttributes& attributes) {
  // Writes the same characters back as a single run, so earlier attributes in the range are
  // dropped, not merged.
  replace(range, AttributedString(text_.mid(range.location, range.length), attributes));
}

void AttributedString::append(const AttributedString& tail) { replace({length(), 0}, tail); }

void AttributedString::append(const QString& text, const SharedAttributes& attributes) {
  replace({length(), 0}, AttributedString(text, attributes));
}

AttributedString AttributedString::substring(CharacterRange range) const {
  require(range.location >= 0 && range.length >= 0 && range.end() <= text_.size(),
          "Attributed string range out of range");
  AttributedString result;
  result.text_ = text_.mid(range.location, range.length);
  // Clipping runs that are already normalized leaves none empty and no equal neighbours, so no
  // normalize is needed.
  forEachRun(range, [&](CharacterRange piece, const SharedAttributes& attributes) {
    result.runs_.push_back({piece.location - range.location, attributes});
  });
  return result;
}

void AttributedString::normalize() {
  std::vector<Run> runs;
  runs.reserve(runs_.size());
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (runEnd(i) <= runs_[i].start) continue;  // empty run
    // Dropping the later run is enough to merge it: the earlier one now reaches to the next start.
    if (!runs.empty() && sameAttributes(runs.back().attributes, runs_[i].attributes)) continue;
    runs.push_back(runs_[i]);
  }
  runs_ = std::move(runs);
}

bool AttributedString::operator==(const AttributedString& other) const {
  // With equal texts and equal run counts, comparing starts also settles where the runs end.
  if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (runs_[i].start != other.runs_[i].start || !sameAttributes(runs_[i].attributes, other.runs_[i].attributes)) {
      return false;
    }
  }
  return true;
}

}  // namespace tolvo_pdf::macos
