#include <unordered_map>

#include "core/base/Error.h"
#include "core/text/RichTextRules.h"

namespace tolvo_pdf::text::detail {
namespace {

/// Numbers the lists of one text, paragraph by paragraph. A numbered level without an id continues the list at the
/// same depth of the paragraph before when everything above it is the same; a given id is renamed to its canonical
/// id, so that ids count 1, 2, 3, ... in order of first appearance.
class ListNumbering {
 public:
  void number(ParagraphStyle& style) {
    if (style.listKind == ListKind::none) {
      previous_.clear();
      return;
    }
    bool inherits = style.listAncestors.empty();
    std::vector<ListAncestor> chain = chainOf(style, inherits);
    bool samePrefix = true;
    for (std::size_t depth = 0; depth < chain.size(); ++depth) {
      ListAncestor& entry = chain[depth];
      bool hasPrevious = depth < previous_.size();
      bool taken = inherits && depth < style.listLevel && hasPrevious;
      if (entry.kind == ListKind::numbered && !taken) {
        entry.listId = entry.listId == 0 ? continuedOrFresh(entry, depth, samePrefix) : canonical(entry);
      }
      samePrefix = samePrefix && hasPrevious && previous_[depth] == entry;
    }
    style.listId = chain.back().listId;
    style.listAncestors.assign(chain.begin(), chain.end() - 1);
    previous_ = std::move(chain);
  }

 private:
  /// The paragraph's ancestors (given, or taken from the paragraph before), then its own entry.
  std::vector<ListAncestor> chainOf(const ParagraphStyle& style, bool inherits) const {
    std::vector<ListAncestor> chain;
    chain.reserve(style.listLevel + 1);
    if (!inherits) {
      chain = style.listAncestors;
    } else {
      for (std::uint32_t depth = 0; depth < style.listLevel; ++depth) {
        chain.push_back(depth < previous_.size() ? previous_[depth] : ListAncestor{style.listKind, 1, 0, false});
      }
    }
    chain.push_back({style.listKind, style.listStart, style.listId, style.checked});
    return chain;
  }

  std::uint32_t continuedOrFresh(const ListAncestor& entry, std::size_t depth, bool samePrefix) {
    if (samePrefix && depth < previous_.size()) {
      const ListAncestor& before = previous_[depth];
      if (before.kind == ListKind::numbered && before.start == entry.start) return before.listId;
    }
    return nextId_++;
  }

  std::uint32_t canonical(const ListAncestor& entry) {
    auto [found, inserted] = given_.try_emplace(entry.listId, Definition{nextId_, entry.start});
    if (inserted) ++nextId_;
    require(found->second.start == entry.start, "Inconsistent numbered list start");
    return found->second.id;
  }

  struct Definition {
    std::uint32_t id;
    std::uint32_t start;
  };

  std::vector<ListAncestor> previous_;
  std::uint32_t nextId_ = 1;
  std::unordered_map<std::uint32_t, Definition> given_;
};

}  // namespace

void numberLists(std::vector<Paragraph>& paragraphs) {
  ListNumbering numbering;
  for (Paragraph& paragraph : paragraphs) numbering.number(paragraph.style);
}

}  // namespace tolvo_pdf::text::detail
