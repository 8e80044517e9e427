#pragma once

// Which letters and digits each page's text holds, so that a search passes over the pages that cannot match its
// query without loading them again. Internal to core/pdf; used only while the engine lock is held.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvo_pdf::pdfium {

/// A set of ASCII letters, case folded, and digits: bit i for 'a' + i, bit 26 + d for the digit d.
using Characters = std::uint64_t;

/// The letters and digits of `query` (UTF-16) that any match of it must show. The other characters of a query
/// (spaces, punctuation, anything beyond ASCII) ask for nothing: they are left to the engine.
Characters queryCharacters(std::u16string_view query);

/// Every letter and digit that a character of `text` (UTF-16, as the engine searches it) might be matched as:
/// the ASCII ones themselves, and for any other character those that its case mappings, its case folding or its
/// compatibility decomposition yield. A wider set only costs a page load; a narrower one would lose hits.
Characters textCharacters(std::u16string_view text);

/// The characters of the pages searched so far. A page that was never searched may match anything.
class SearchIndex {
 public:
  /// False only when page `index` is known to hold some of `query`'s characters not at all.
  bool mayMatch(int index, Characters query) const;
  bool known(int index) const;
  void record(int index, Characters text);
  /// The document changed: what its pages held is forgotten.
  void clear() { pages_.clear(); }

 private:
  static constexpr Characters kKnown = Characters{1} << 63;
  std::vector<Characters> pages_;  ///< kKnown with the page's characters, or 0 when not yet searched
};

}  // namespace tolvo_pdf::pdfium
