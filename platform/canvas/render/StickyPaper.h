#pragma once

#include <QPainter>

#include "core/drawing/Mark.h"

namespace tolvo_pdf::macos {

/// Sticky paper refuses patterns that need more vector work than this.
constexpr std::uint64_t kMaxStickyPaperWork = 32768;

/// Draws the paper of a sticky note, its background and ruling, in paper units (points, origin at the top-left):
/// the caller has mapped (0, 0), (width, 0) and (0, height) onto the note's corners. Throws "Invalid paper
/// template" or "Sticky paper pattern is too dense" before drawing anything; restores the painter's state.
void drawStickyPaper(QPainter& painter, const drawing::StickyNoteData& sticky);

}  // namespace tolvo_pdf::macos
