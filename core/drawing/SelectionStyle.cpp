#include "core/drawing/SelectionStyle.h"

namespace tolvo_pdf::drawing {

bool canGroup(std::span<const Mark> marks) {
  if (marks.size() < 2) return false;
  if (marks.front().groupId.isZero()) return true;
  for (const Mark& mark : marks)
    if (mark.groupId != marks.front().groupId) return true;
  return false;
}

bool canUngroup(std::span<const Mark> marks) {
  for (const Mark& mark : marks)
    if (!mark.groupId.isZero()) return true;
  return false;
}

}  // namespace tolvo_pdf::drawing
