#pragma once

// The admission rules of one mark record. Internal to the Store.

#include <cstdint>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing::detail {

/// Throws the message of the first rule that `record` breaks, in the fixed order of the record rules.
/// `pointsBefore` is the point total of the records before it in the list being admitted.
void checkRecord(const Mark& record, DrawingAdmission admission, std::size_t pageCount, std::uint64_t pointsBefore);

}  // namespace tolvo_pdf::drawing::detail
