#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

constexpr double kMinStickySide = 24;
constexpr double kMaxStickySide = 4096;
constexpr std::uint64_t kMaxStickyPatternWork = 32768;

/// Throws on the first broken rule of sticky-note ownership in `marks`: sticky data exactly on sticky notes,
/// each with a unique non-zero identity, no nesting, a valid paper; content attachable and held by a sticky note
/// of the same page that stands earlier in the list. Under `standard`, more than 10000 marks are refused too.
void validateStickyNotes(std::span<const Mark> marks, DrawingAdmission admission);

/// The topmost sticky note of `page` whose paper holds `point` (page units), edges included; nothing when none.
/// Throws for a point that is not finite or a sticky note that is not placed by four corners.
std::optional<MarkId> stickyNoteAt(std::span<const Mark> marks, std::int32_t page, Point point);

/// Whether `mark` is locked itself or through the sticky note that holds it.
bool stickyContentLocked(std::span<const Mark> marks, const Mark& mark);

/// The sticky note of a selection that is one sticky note with some of its content; nothing otherwise.
std::optional<MarkId> selectedStickyNote(std::span<const Mark> selected);

/// `ids` widened to whole sticky notes with all that they hold, in ascending identity order.
std::vector<MarkId> stickySelection(std::span<const Mark> marks, std::span<const MarkId> ids);

/// A new sticky note of `data` on `page` filling `box` (page units): four corners from the top-left clockwise, a
/// fresh identity, and everything else at its default. It is checked by every record and sticky-note rule.
Mark makeStickyNote(std::int32_t page, const TextBox& box, const StickyNoteData& data);

/// A copy of the unlocked sticky note `note` with the paper `paper`, checked like `makeStickyNote`.
Mark restyledStickyNote(const Mark& note, const PaperTemplate& paper);

}  // namespace tolvo_pdf::drawing
