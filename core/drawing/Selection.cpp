#include "core/drawing/Selection.h"

#include <map>

#include "core/base/Error.h"

namespace tolvo_pdf::drawing {
namespace {

std::vector<Mark> resolved(std::span<const Mark> marks, const std::set<MarkId>& ids) {
  std::vector<Mark> out;
  if (ids.empty()) return out;
  out.reserve(ids.size());
  for (const Mark& mark : marks) {
    if (!ids.contains(mark.id)) continue;
    require(out.empty() || out.front().page == mark.page, "Selection spans multiple pages");
    out.push_back(mark);
  }
  require(out.size() == ids.size(), "Selection refers to missing drawings");
  return out;
}

// The selection that `ids` widens to: groups and sticky notes brought in whole.
std::set<MarkId> widened(std::span<const Mark> marks, std::span<const MarkId> ids) {
  require(ids.size() <= marks.size(), "Selection exceeds validated drawing snapshot");
  std::set<MarkId> chosen;
  for (MarkId id : ids) require(!id.isZero() && chosen.insert(id).second, "Missing or duplicate selection identity");
  if (chosen.empty()) return chosen;

  std::map<MarkId, const Mark*> byId;
  std::map<MarkId, std::vector<MarkId>> groups;
  std::map<MarkId, std::vector<MarkId>> contents;
  for (const Mark& mark : marks) {
    byId.emplace(mark.id, &mark);
    if (!mark.groupId.isZero()) groups[mark.groupId].push_back(mark.id);
    if (!mark.stickyParent.isZero()) contents[mark.stickyParent].push_back(mark.id);
  }

  std::vector<MarkId> work(chosen.begin(), chosen.end());
  std::set<MarkId> expandedGroups;
  auto add = [&](MarkId id) {
    if (chosen.insert(id).second) work.push_back(id);
  };
  while (!work.empty()) {
    MarkId id = work.back();
    work.pop_back();
    auto found = byId.find(id);
    require(found != byId.end(), "Selection refers to missing drawings");
    const Mark& mark = *found->second;
    if (!mark.stickyParent.isZero()) add(mark.stickyParent);
    if (auto held = contents.find(id); held != contents.end())
      for (MarkId content : held->second) add(content);
    if (!mark.groupId.isZero() && expandedGroups.insert(mark.groupId).second)
      for (MarkId member : groups[mark.groupId]) add(member);
  }
  resolved(marks, chosen);
  return chosen;
}

}  // namespace

std::vector<Mark> Selection::resolve(std::span<const Mark> marks) const { return resolved(marks, ids_); }

void Selection::set(std::span<const Mark> marks, std::span<const MarkId> ids) { ids_ = widened(marks, ids); }

void Selection::toggle(std::span<const Mark> marks, MarkId id) {
  std::set<MarkId> closure = widened(marks, std::span<const MarkId>(&id, 1));
  std::set<MarkId> next = ids_;
  if (ids_.contains(id)) {
    for (MarkId member : closure) next.erase(member);
  } else {
    next.insert(closure.begin(), closure.end());
  }
  resolved(marks, next);
  ids_ = std::move(next);
}

}  // namespace tolvo_pdf::drawing
