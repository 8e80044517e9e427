#pragma once

#include <random>
#include <string>
#include <vector>

#include "core/text/RichText.h"

namespace tolvo_pdf::macos::testing {

/// Random valid rich texts: missing fonts and faces, nested lists of every kind, U+FEFF, surrogate pairs,
/// combining marks, right-to-left text, links, every paragraph style.
class RandomText {
 public:
  explicit RandomText(unsigned seed) : random_(seed) {}

  text::RichText next(std::size_t maxParagraphs = 8);
  std::string characters(std::size_t maxPieces);
  text::CharacterStyle style();

  std::mt19937& engine() { return random_; }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

 private:
  text::ParagraphStyle paragraphStyle(std::vector<text::ListAncestor>& open);

  std::mt19937 random_;
};

}  // namespace tolvo_pdf::macos::testing
