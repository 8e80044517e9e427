#pragma once

// The charges that the Store counts against its budgets. Internal to the Store.

#include <cstdint>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing::detail {

/// Heap memory a mark holds: 16 bytes a point, 8 a width factor and a pen pressure, its text, legacy metadata
/// and anchor digest bytes, and the storage bytes of its rich text.
std::uint64_t markHeapBytes(const Mark& mark);

/// The undo charge of one mark held by a change: its record and its heap.
std::uint64_t changeMarkBytes(const Mark& mark);

/// The rich text persistence charge of a mark; 0 without rich text.
std::uint64_t richTextCharge(const Mark& mark);

}  // namespace tolvo_pdf::drawing::detail
