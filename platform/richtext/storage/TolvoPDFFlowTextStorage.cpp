/*
 * Keeps rich text as a list of immutable paragraphs with a parallel list of their start positions.
 * Both kinds of edit take the same path: the touched paragraphs are joined into one string,
 * changed there, split again at line feeds and spliced back in place of the old ones. Splicing
 * brings starts, length and generation up to date and then tells the observers. There is at least
 * one paragraph at any time, and a null terminator marks the last one.
 */
#include "platform/richtext/storage/TolvoPDFFlowTextStorage.h"

#include <algorithm>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {
namespace {

/// Gives every run of the paragraph the paragraph style of its first character.
SharedParagraph withOneParagraphStyle(StoredParagraph paragraph) {
  // Null only for an empty paragraph without a line feed, which has nothing to take a style from.
  const SharedAttributes& first = paragraph.content.empty() ? paragraph.terminator : paragraph.content.attributesAt(0);
  if (!first) return std::make_shared<const StoredParagraph>(std::move(paragraph));
  // A reference into the first run's attributes. That run comes back from restyled as the same
  // object, so the rebuilt content keeps it alive when the terminator is restyled after the old
  // runs are gone.
  const auto& style = first->paragraph;
  auto restyled = [&](const SharedAttributes& attributes) -> SharedAttributes {
    const auto& own = attributes->paragraph;
    if (own == style || (own && style && *own == *style)) return attributes;
    // Attributes are shared with other runs and paragraphs, so a differing style goes into a copy.
    auto copy = std::make_shared<TextAttributes>(*attributes);
    copy->paragraph = style;
    return copy;
  };
  // Rebuilding by append also merges neighbouring runs that differed only in their paragraph
  // style.
  AttributedString content;
  for (std::size_t i = 0; i < paragraph.content.runs().size(); ++i) {
    const auto& runs = paragraph.content.runs();
    qsizetype end = i + 1 < runs.size() ? runs[i + 1].start : paragraph.content.length();
    content.append(paragraph.content.string().mid(runs[i].start, end - runs[i].start), restyled(runs[i].attributes));
  }
  paragraph.content = std::move(content);
  if (paragraph.terminator) paragraph.terminator = restyled(paragraph.terminator);
  return std::make_shared<const StoredParagraph>(std::move(paragraph));
}

}  // namespace

// An empty storage still holds one empty paragraph starting at 0, so paragraphIndex(0) has an
// answer.
TolvoPDFFlowTextStorage::TolvoPDFFlowTextStorage()
    : paragraphs_{std::make_shared<const StoredParagraph>()}, starts_{0} {}

const QString& TolvoPDFFlowTextStorage::string() const {
  if (!stringValid_) {
    string_.clear();
    string_.reserve(length_);
    for (const auto& paragraph : paragraphs_) {
      string_ += paragraph->content.string();
      if (paragraph->terminator) string_ += u'\n';
    }
    stringValid_ = true;
  }
  return string_;
}

void TolvoPDFFlowTextStorage::requireRange(CharacterRange range) const {
  // Comparing the length with what remains after the location avoids adding the two, which could
  // overflow.
  require(
      range.location >= 0 && range.length >= 0 && range.location <= length_ && range.length <= length_ - range.location,
      "Text storage range out of range");
}

// Finds the last start that is not after the position. For "ab\ncd" the starts are 0 and 3:
// position 2, the line feed, gives paragraph 0, while 3 and the end position 5 give paragraph 1.
// The position must not be negative, since the first start is 0.
std::size_t TolvoPDFFlowTextStorage::paragraphIndex(qsizetype position) const {
  auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

CharacterRange TolvoPDFFlowTextStorage::paragraphRange(std::size_t index, bool withTerminator) const {
  const StoredParagraph& paragraph = *paragraphs_[index];
  return {starts_[index], paragraph.content.length() + (withTerminator && paragraph.terminator ? 1 : 0)};
}

SharedAttributes TolvoPDFFlowTextStorage::attributesAt(qsizetype index, CharacterRange* effective) const {
  require(index >= 0 && index < length_, "Text storage index out of range");
  std::size_t p = paragraphIndex(index);
  const StoredParagraph& paragraph = *paragraphs_[p];
  qsizetype local = index - starts_[p];
  // One past the content is the line feed, reported as a run of its own. The index check above
  // rules out the end of the last paragraph, which has none.
  if (local == paragraph.content.length()) {
    if (effective) *effective = {index, 1};
    return paragraph.terminator;
  }
  CharacterRange run;
  const SharedAttributes& attributes = paragraph.content.attributesAt(local, &run);
  if (effective) *effective = {run.location + starts_[p], run.length};
  return attributes;
}

AttributedString TolvoPDFFlowTextStorage::joined(std::size_t first, std::size_t last) const {
  AttributedString text;
  for (std::size_t p = first; p <= last; ++p) {
    text.append(paragraphs_[p]->content);
    if (paragraphs_[p]->terminator) text.append(QStringLiteral("\n"), paragraphs_[p]->terminator);
  }
  return text;
}

AttributedString TolvoPDFFlowTextStorage::attributedSubstring(CharacterRange range) const {
  requireRange(range);
  if (range.length == 0) return {};
  std::size_t first = paragraphIndex(range.location);
  // The last character of the range, not its end, picks the last paragraph; otherwise a range
  // ending in a line feed would pull in the paragraph after it. This is why an empty range returns
  // earlier.
  std::size_t last = paragraphIndex(range.end() - 1);
  return joined(first, last).substring({range.location - starts_[first], range.length});
}

// `lastHasTerminator` tells whether the text ends with the line feed of a paragraph that others
// follow. "a\n" then gives one paragraph; without the flag it gives "a" and an empty last
// paragraph. Empty text without the flag still gives one paragraph.
std::vector<SharedParagraph> TolvoPDFFlowTextStorage::split(const AttributedString& text,
                                                            bool lastHasTerminator) const {
  std::vector<SharedParagraph> result;
  const QString& string = text.string();
  qsizetype start = 0;
  while (true) {
    qsizetype end = string.indexOf(u'\n', start);
    if (end < 0) {
      // A remainder after the last line feed is the last paragraph, which has no terminator.
      if (!lastHasTerminator || start < string.size()) {
        result.push_back(withOneParagraphStyle({text.substring({start, string.size() - start}), nullptr}));
      }
      break;
    }
    result.push_back(withOneParagraphStyle({text.substring({start, end - start}), text.attributesAt(end)}));
    start = end + 1;
    if (start == string.size() && lastHasTerminator) break;
  }
  return result;
}

void TolvoPDFFlowTextStorage::replaceCharacters(CharacterRange range, const AttributedString& with) {
  requireRange(range);
  std::size_t first = paragraphIndex(range.location);
  // Uses the end of the range itself, so that deleting a line feed also takes in the next
  // paragraph. Removing position 2 of "ab\ncd" joins both paragraphs and leaves "abcd" as one. The
  // line feed of the last paragraph taken in lies outside the range and therefore survives.
  std::size_t last = paragraphIndex(range.end());
  AttributedString piece = joined(first, last);
  piece.replace({range.location - starts_[first], range.length}, with);
  bool lastHasTerminator = paragraphs_[last]->terminator != nullptr;
  splice(first, last, split(piece, lastHasTerminator), range, with.length() - range.length, true);
}

// Replaces the attributes as a whole. The split then evens out paragraph styles, so a new
// paragraph style takes hold only where the range covers a paragraph's first character, or the
// line feed of an empty one.
void TolvoPDFFlowTextStorage::setAttributes(CharacterRange range, const SharedAttributes& attributes) {
  requireRange(range);
  if (range.length == 0) return;
  std::size_t first = paragraphIndex(range.location);
  std::size_t last = paragraphIndex(range.end() - 1);
  AttributedString piece = joined(first, last);
  piece.setAttributes({range.location - starts_[first], range.length}, attributes);
  splice(first, last, split(piece, paragraphs_[last]->terminator != nullptr), range, 0, false);
}

void TolvoPDFFlowTextStorage::splice(std::size_t first, std::size_t last, std::vector<SharedParagraph> replacement,
                                     CharacterRange range, qsizetype delta, bool characters) {
  StorageEdit edit{first, last - first + 1, replacement.size(), range, delta, characters};
  paragraphs_.erase(paragraphs_.begin() + static_cast<std::ptrdiff_t>(first),
                    paragraphs_.begin() + static_cast<std::ptrdiff_t>(last + 1));
  paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(first),
                     std::make_move_iterator(replacement.begin()), std::make_move_iterator(replacement.end()));
  starts_.resize(paragraphs_.size());
  // Starts before the first replaced paragraph still hold; each later one follows from its
  // predecessor, so the paragraphs must already be in place.
  for (std::size_t p = first; p < paragraphs_.size(); ++p) {
    starts_[p] = p == 0 ? 0 : starts_[p - 1] + paragraphRange(p - 1, true).length;
  }
  length_ += delta;
  if (characters) stringValid_ = false;
  ++generation_;
  // Runs last, so observers see the finished state. The loop goes over a copy, which lets an
  // observer add or remove observers; one removed during the loop is still called for this edit.
  for (const auto& [handle, observer] : std::vector(observers_)) observer(edit);
}

int TolvoPDFFlowTextStorage::addObserver(Observer observer) {
  // Handles count up and are not reused after a removal.
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void TolvoPDFFlowTextStorage::removeObserver(int handle) {
  std::erase_if(observers_, [&](const auto& entry) { return entry.first == handle; });
}

}  // namespace tolvo_pdf::macos
