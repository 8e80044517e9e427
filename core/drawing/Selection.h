#pragma once

#include <set>
#include <span>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// The identities of the selected marks. Every operation is handed the current mark list and leaves a selection
/// whose marks exist, lie on one page, and come with their whole group and whole sticky note. Changes are all or
/// nothing: a thrown `Error` leaves the selection as it was.
class Selection {
 public:
  bool contains(MarkId id) const { return ids_.contains(id); }
  const std::set<MarkId>& ids() const { return ids_; }

  /// Copies of the selected marks, in list order.
  std::vector<Mark> resolve(std::span<const Mark> marks) const;

  /// Selects `ids` widened by groups and sticky notes; no ids clears the selection.
  void set(std::span<const Mark> marks, std::span<const MarkId> ids);

  /// Adds or removes `id` with everything that its group and sticky note tie to it.
  void toggle(std::span<const Mark> marks, MarkId id);

  /// Selects the marks of `page` that lie wholly inside the closed polygon `lasso` (3..2048 points in page
  /// units, each within 4 of the page), widened like `set`; with `add` the current selection stays and grows.
  /// Outlines within 0.25 point of the lasso count as inside. An axis-aligned four-point lasso is a frame: a mark
  /// whose bounds it holds is selected without testing its outline. The tests of one call share a budget of
  /// 8,000,000 lasso edge visits, past which "Selection complexity limit reached — select a smaller area".
  void enclose(std::span<const Mark> marks, std::int32_t page, PageSize pageSize, std::span<const Point> lasso,
               bool add);

 private:
  std::set<MarkId> ids_;
};

}  // namespace tolvo_pdf::drawing
