#pragma once

// The charges that the Store counts against its budgets. Internal to the Store.

#include <cstdint>
#include <unordered_set>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing::detail {

/// Heap memory a mark holds: 16 bytes a point, 8 a width factor and a pen pressure, its text, legacy metadata
/// and anchor digest bytes, and the storage bytes of its rich text.
std::uint64_t markHeapBytes(const Mark& mark);

/// The undo charge of one mark held by a change: its record and its heap.
std::uint64_t changeMarkBytes(const Mark& mark);

/// The rich text persistence charge of a mark; 0 without rich text.
std::uint64_t richTextCharge(const Mark& mark);

/// The image and rich text totals of a mark list, kept while the list grows.
struct BudgetTally {
  std::unordered_set<const ImageAsset*> images;
  std::uint64_t encoded = 0;
  std::uint64_t decoded = 0;
  std::uint64_t richText = 0;

  void add(const Mark& mark) {
    richText += richTextCharge(mark);
    if (mark.image && images.insert(mark.image.get()).second) {
      encoded += mark.image->encoded.size();
      decoded += std::uint64_t{mark.image->width} * mark.image->height * 4;
    }
  }
};

}  // namespace tolvo_pdf::drawing::detail
