/*
 * Checks how sticky notes are made, restyled and found under a point, first as plain marks and
 * then inside a Store. The functions hand back new marks or identities, and a change reaches the
 * Store when such a mark is passed to updateById. Invalid paper, placements or points raise errors
 * with fixed messages.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/drawing/StickyNote.h"
#include "core/drawing/store/Store.h"
#include "tests/core/drawing/MarkGallery.h"

namespace tolvo_pdf::drawing {
namespace {

using testing::expectError;

// A valid paper that the tests copy, altering one field at a time.
const StickyNoteData kPaper{
    .paper = {.kind = 1, .spacing = 24, .margin = 8, .lineWidth = 1}, .width = 200, .height = 200};

TEST(StickyNote, MadeAndRestyled) {
  Mark note = makeStickyNote(0, {0.1, 0.2, 0.4, 0.5}, kPaper);
  EXPECT_EQ(note.tool, Tool::stickyNote);
  EXPECT_FALSE(note.id.isZero());
  // The corners run from the top left through top right and bottom right to bottom left.
  ASSERT_EQ(note.points.size(), 4u);
  EXPECT_EQ(note.points[1].x, 0.4);
  EXPECT_EQ(note.points[1].y, 0.2);
  EXPECT_EQ(note.points[3].x, 0.1);
  EXPECT_EQ(note.points[3].y, 0.5);
  EXPECT_EQ(note.bounds.right, 0.4);

  PaperTemplate squared = kPaper.paper;
  squared.kind = 2;
  Mark restyled = restyledStickyNote(note, squared);
  // Restyling keeps identity, size and corners, so the result can replace the stored note by its
  // id.
  EXPECT_EQ(restyled.id, note.id);
  EXPECT_EQ(restyled.sticky->paper.kind, 2);
  EXPECT_EQ(restyled.sticky->width, 200);
  EXPECT_EQ(restyled.points[2].y, note.points[2].y);

  StickyNoteData narrow = kPaper;
  narrow.width = 23;
  expectError("Invalid sticky paper size", [&] { makeStickyNote(0, {0.1, 0.2, 0.4, 0.5}, narrow); });
  PaperTemplate dense{.kind = 3, .spacing = 2, .margin = 0, .lineWidth = 1};
  expectError("Sticky paper pattern is too dense", [&] { restyledStickyNote(note, dense); });
  Mark locked = note;
  locked.locked = true;
  expectError("Select an unlocked sticky note to change its paper", [&] { restyledStickyNote(locked, squared); });
  // A mark that is no sticky note gets the same message as a locked one.
  Mark pen = testing::galleryMark("pen");
  expectError("Select an unlocked sticky note to change its paper", [&] { restyledStickyNote(pen, squared); });
}

TEST(StickyNote, TheTopmostNoteUnderAPoint) {
  Mark lower = makeStickyNote(0, {0.1, 0.1, 0.5, 0.5}, kPaper);
  Mark upper = makeStickyNote(0, {0.3, 0.3, 0.7, 0.7}, kPaper);
  Mark elsewhere = makeStickyNote(1, {0.1, 0.1, 0.9, 0.9}, kPaper);
  std::vector<Mark> marks{lower, upper, elsewhere, testing::galleryMark("pen")};
  // Both notes on page 0 cover this point; the one later in the list wins.
  EXPECT_EQ(stickyNoteAt(marks, 0, {0.4, 0.4}), upper.id);
  EXPECT_EQ(stickyNoteAt(marks, 0, {0.2, 0.2}), lower.id);
  EXPECT_EQ(stickyNoteAt(marks, 0, {0.5, 0.1}), lower.id);  // on the edge
  EXPECT_FALSE(stickyNoteAt(marks, 0, {0.8, 0.2}).has_value());
  EXPECT_EQ(stickyNoteAt(marks, 1, {0.2, 0.2}), elsewhere.id);
  EXPECT_FALSE(stickyNoteAt(marks, 2, {0.2, 0.2}).has_value());
  // The point is checked even when there are no marks to hit.
  expectError("Invalid sticky hit point", [&] { stickyNoteAt({}, 0, {NAN, 0}); });
  // With three corners left the note is refused, although the point (0.9, 0.9) lies outside it.
  marks[1].points.pop_back();
  expectError("Invalid sticky placement", [&] { stickyNoteAt(marks, 0, {0.9, 0.9}); });
}

}  // namespace
}  // namespace tolvo_pdf::drawing

namespace tolvo_pdf::drawing {
namespace {

TEST(StickyNote, AStoredNoteAndItsContentAreEditedInPlace) {
  Store store;
  const Mark note = makeStickyNote(0, {0.1, 0.1, 0.6, 0.6}, kPaper);
  store.insert({note}, 1);
  Mark locked = store.marks()[0];
  locked.locked = true;
  store.updateById(note.id, locked);
  EXPECT_TRUE(store.marks()[0].locked);
  EXPECT_EQ(store.marks()[0].id, note.id);
  PaperTemplate grid = kPaper.paper;
  grid.kind = 2;
  // The note is unlocked first, because restyledStickyNote refuses a locked one.
  locked.locked = false;
  store.updateById(note.id, locked);
  store.updateById(note.id, restyledStickyNote(store.marks()[0], grid));
  EXPECT_EQ(store.marks()[0].sticky->paper.kind, 2);
  // A stroke written on the note keeps its holder through an edit.
  Mark ink;
  ink.tool = Tool::pen;
  ink.points = {{0.2, 0.2}, {0.3, 0.3}};
  ink.stickyParent = note.id;
  store.insert({ink}, 1);
  // Read back from the Store for its identity, since none was set on ink.
  Mark moved = store.marks()[1];
  moved.points = {{0.25, 0.2}, {0.35, 0.3}};
  store.updateById(moved.id, moved);
  EXPECT_EQ(store.marks()[1].stickyParent, note.id);
  EXPECT_EQ(store.marks()[1].points[0].x, 0.25);
  // Two insertions, the lock, the unlock, the restyling and the move make six steps.
  EXPECT_EQ(store.undoCount(), 6u);
  EXPECT_TRUE(store.undo());
  // One undo takes back just the move, from 0.25 to 0.2.
  EXPECT_EQ(store.marks()[1].points[0].x, 0.2);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
