#pragma once

// The memory estimate of a catalog's undo history, kept up to date command by command. Internal to core/archive.
//
// The estimate charges the command array, every page list, and every distinct page, story, rich text and image
// once, told apart by address. Since a page, and what it holds, is immutable, its charges are computed once, when
// the first list that holds it enters the tally, and kept until the last one leaves: a commit then costs the
// lists it adds and drops, not a walk over the whole history.

#include <cstdint>
#include <map>
#include <unordered_map>

#include "core/archive/catalog/PageCatalog.h"

namespace tolvo_pdf::drawing::detail {

class HistoryTally {
 public:
  /// A tally of the first `count` commands of `commands`.
  static HistoryTally of(const std::vector<std::shared_ptr<const PageCatalog::Command>>& commands, std::size_t count);

  void add(const PageCatalog::Command& command);
  void remove(const PageCatalog::Command& command);

  /// The estimate of the tallied commands held in an array of `commandSlots` slots, with `next` as the current
  /// list. Every page of `next` must be held by a tallied list, as the newest command's `after` list is.
  std::uint64_t estimate(const CatalogPageList& next, std::size_t commandSlots) const;

  /// The estimate with no commands: `next` and what its pages hold.
  static std::uint64_t estimateAlone(const CatalogPageList& next);

 private:
  struct Entry {
    std::uint64_t count = 0;
    std::uint64_t charge = 0;
  };
  using Objects = std::unordered_map<const void*, Entry>;

  void addList(const CatalogPageList& list);
  void removeList(const CatalogPageList& list);
  void addPage(const CatalogPage& page);
  void removePage(const CatalogPage& page);
  void addObject(Objects& objects, const void* object, std::uint64_t charge);
  void removeObject(Objects& objects, const void* object);

  Objects pages_;
  Objects stories_;
  Objects texts_;
  Objects images_;
  std::uint64_t objectBytes_ = 0;
  std::uint64_t listSlots_ = 0;
  std::map<std::size_t, std::uint64_t> listSizes_;
};

}  // namespace tolvo_pdf::drawing::detail
