// Every stored field of a mark, changed alone, survives a save: the capture's comparison misses none of them.

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/archive/CatalogFixtures.h"
#include "tests/core/sync/EditSequence.h"
#include "tests/core/sync/SyncFixtures.h"

namespace tolvo_pdf::drawing::sync_test {
namespace {

using drawing::testing::imageAsset;
using drawing::testing::pen;
using drawing::testing::penStroke;
using drawing::testing::richText;

// One row of the table: `field` is only a label, traced so that a failure names its row, and
// `change` edits a copy of the mark found at position `mark` in fieldPage().
struct FieldChange {
  const char* field;
  std::size_t mark;  ///< position on the page
  std::function<void(Mark&)> change;
};

// The page: a pen with width factors, a note, Tape, a Pencil stroke, an image, a text box, a filled ellipse, a
// grouped pair, a sticky note holding a stroke, a dashed line and a mitred rectangle.
std::vector<Mark> fieldPage() {
  std::vector<Mark> marks;
  for (std::size_t kind : {1u, 9u, 10u, 11u, 12u, 13u, 4u, 15u, 16u, 5u, 17u})
    for (Mark& mark : marksOfKind(kind, 3)) marks.push_back(std::move(mark));
  return marks;
}

// Each row picks a mark that already carries its field: `sourceAnchor`, `pencil`, `fill` and
// `sticky` are dereferenced without a check, so a wrong position is undefined behaviour, not a
// failed expectation. The "last bit" row moves one coordinate to the neighbouring double, which a
// comparison with a tolerance or a rounding to float would lose.
std::vector<FieldChange> fieldChanges() {
  return {
      {"tool", 6, [](Mark& m) { m.tool = Tool::rectangle; }},
      {"style.red", 0, [](Mark& m) { m.style.red = 0.5; }},
      {"style.green", 0, [](Mark& m) { m.style.green = 0.5; }},
      {"style.blue", 0, [](Mark& m) { m.style.blue = 0.5; }},
      {"style.width", 0, [](Mark& m) { m.style.width = 7; }},
      {"style.opacity", 0, [](Mark& m) { m.style.opacity = 0.25; }},
      {"style.pattern", 6, [](Mark& m) { m.style.pattern = 1; }},
      {"style.dashPhase", 11, [](Mark& m) { m.style.dashPhase = 1.5; }},
      {"style.cap", 11, [](Mark& m) { m.style.cap = 0; }},
      {"style.join", 12, [](Mark& m) { m.style.join = 0; }},
      {"points, last bit", 0, [](Mark& m) { m.points.edit()[5].x = std::nextafter(m.points[5].x, 1.0); }},
      {"points, count", 0,
       [](Mark& m) {
         // The point and its width factor are added together, so both counts grow by one.
         m.points.push_back({0.9, 0.9});
         m.widthFactors.push_back(0.5);
       }},
      {"smoothing", 0, [](Mark& m) { m.smoothing = InkSmoothing::straight; }},
      {"widthFactors", 0, [](Mark& m) { m.widthFactors[3] = 0.125; }},
      {"text", 1, [](Mark& m) { m.text = "Changed"; }},
      {"legacyMetadata", 1, [](Mark& m) { m.legacyMetadata["subject"] = "s"; }},
      {"sourceAnchor", 1, [](Mark& m) { m.sourceAnchor->count = 6; }},
      {"id", 1, [](Mark& m) { m.id = newMarkId(); }},
      {"tapeRevealed", 2, [](Mark& m) { m.tapeRevealed = !m.tapeRevealed; }},
      {"tapePattern", 2, [](Mark& m) { m.tapePattern = TapePattern::none; }},
      {"pencil", 3, [](Mark& m) { m.pencil->appearance.texture.seed = 99; }},
      {"image", 4, [](Mark& m) { m.image = imageAsset(201); }},
      {"imageCrop", 4, [](Mark& m) { m.imageCrop.top = 0.2; }},
      {"locked", 4, [](Mark& m) { m.locked = !m.locked; }},
      {"richText", 5, [](Mark& m) { m.richText = richText("Other words"); }},
      {"textMode", 5, [](Mark& m) { m.textMode = 0; }},
      {"fill", 6, [](Mark& m) { m.fill->green = 0.9; }},
      {"groupId", 7, [](Mark& m) { m.groupId = MarkId{}; }},
      {"sticky", 9, [](Mark& m) { m.sticky->paper.background.red = 0.5; }},
      {"stickyParent", 10, [](Mark& m) { m.stickyParent = MarkId{}; }},
  };
}

// Each row is saved over the same base, so the capture sees a single changed mark on a page it has
// already stored. A field missed by the comparison would leave the old mark in the store and show
// up after the reopening.
TEST(MarkFields, EachStoredFieldChangedAloneSurvivesASave) {
  Document document;
  std::unique_ptr<StoreSession> session = document.session();
  AnnotationSnapshot base = session->replica.open({}, std::nullopt, false, {}, {}, {}).snapshot;
  PageId page = base.catalog.page(0).id;
  base.catalog.replaceMarks(page, fieldPage());
  session->replica.save(base);
  for (const FieldChange& change : fieldChanges()) {
    SCOPED_TRACE(change.field);
    AnnotationSnapshot changed = base;
    std::vector<Mark> marks = changed.catalog.page(0).marks;
    // Guards the indexing below against a row that points past the end of the page.
    ASSERT_LT(change.mark, marks.size());
    Mark before = marks[change.mark];
    change.change(marks[change.mark]);
    // A row that sets a value the mark already has would pass without testing anything, so it
    // stops here.
    ASSERT_FALSE(sameStoredMark(before, marks[change.mark])) << "the change changes nothing";
    // Both the catalog and the save may refuse the edited marks; either message ends up in
    // `refused`, which stays empty when nothing is thrown.
    std::string refused = errorOf([&] {
      changed.catalog.replaceMarks(page, marks);
      session->replica.save(changed);
    });
    ASSERT_EQ(refused, "");
    // The session goes first, so the comparison rests on what was stored and not on its memory.
    session.reset();
    EXPECT_TRUE(sameSnapshot(changed, document.reopen().snapshot));
    session = document.session();
    // Puts the base back as the head; otherwise the next row would be saved over this row's change
    // and differ from it in two fields.
    session->replica.save(base);
  }
}

TEST(MarkFields, ProfiledPenDataIsRefusedAndTheHeadKept) {
  Document document;
  std::unique_ptr<StoreSession> session = document.session();
  AnnotationSnapshot snapshot = session->replica.open({}, std::nullopt, false, {}, {}, {}).snapshot;
  // Read after the opening, so that only the refused save lies between the two readings of the
  // root.
  auto head = session->file.currentRoot();
  Mark profiled = pen();
  profiled.id = newMarkId();
  profiled.smoothing = InkSmoothing::straight;
  profiled.pen = PenStrokeData{1, PenStyle{1, 50, 20, true, 2}, {0.2, 0.5, kNoPenPressure}};
  // Kept outside errorOf: the catalog has to accept the mark, and the refusal has to come from the
  // save.
  snapshot.catalog.replaceMarks(snapshot.catalog.page(0).id, {profiled});
  EXPECT_EQ(errorOf([&] { session->replica.save(snapshot); }), "Profiled Pen segmented storage is not integrated yet");
  EXPECT_EQ(session->file.currentRoot(), head);
}

TEST(MarkFields, AStrokeBeyondOneSampleChunkRoundTrips) {
  Document document;
  std::unique_ptr<StoreSession> session = document.session();
  AnnotationSnapshot snapshot = session->replica.open({}, std::nullopt, false, {}, {}, {}).snapshot;
  // The 9000 width factors assigned below match the count given here, so points and factors both
  // run to that length.
  Mark longStroke = penStroke(0.4, 9000);
  longStroke.widthFactors.assign(9000, 0.5);
  snapshot.catalog.replaceMarks(snapshot.catalog.page(3).id, {longStroke});
  session->replica.save(snapshot);
  session.reset();
  EXPECT_TRUE(sameSnapshot(snapshot, document.reopen().snapshot));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::sync_test
