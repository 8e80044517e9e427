// Reviewed notes and prepared legacy annotations are applied to a snapshot once each, with receipts.

#include "FormatTables.h"
#include "SnapshotFixtures.h"
#include "StoreTestSupport.h"
#include "core/store/snapshot/ReviewedNotes.h"

namespace tolvo_pdf::store_test {
namespace {

// Applies reviewed notes and prepared legacy marks to small snapshots and checks what is left in
// the marks, the receipts and the catalog revision. The snapshots mostly start from this
// three-page catalog, whose page ids are fresh on each call, so two of them show the same source
// pages under different ids. Note commands come from one template, and a repeat is recognised by
// its application id together with the payload digest kept in the receipt. The legacy test moves
// marks from a prepared snapshot to a target, guided by the prepared receipts.
AnnotationSnapshot threePages() {
  return {PageCatalog(cf::pdfPages(3), kCatalogHistoryLimits, DrawingAdmission::standard), std::nullopt, {}};
}

// The page id is read from the given snapshot because ids are made afresh; a command built from
// another snapshot would name a page this one lacks.
ReviewedNoteCommand command(const AnnotationSnapshot& snapshot) {
  return {cf::markId(7), std::string(64, 'e'), snapshot.catalog.page(1).id, {0.2, 0.3, 0.25, 0.35}, "Reviewed text"};
}

TEST(ReviewedNoteTest, ANoteIsAppliedOnceUnderItsPayloadDigest) {
  AnnotationSnapshot snapshot = threePages();
  ReviewedNoteCommand note = command(snapshot);
  AppliedAnnotationReceipt first = applyReviewedNote(snapshot, note);
  ASSERT_EQ(snapshot.catalog.page(1).marks.size(), 1u);
  const Mark& added = snapshot.catalog.page(1).marks[0];
  EXPECT_EQ(added.tool, Tool::note);
  EXPECT_EQ(added.text, "Reviewed text");
  EXPECT_EQ(first.outputId, added.id);
  EXPECT_EQ(first.page, note.page);

  // The digest, assembled from its table.
  Expected e;
  // The receipt's source tag is this digest over the whole command, not the tag the command
  // brought. A change in the field order or widths would make receipts already recorded disagree
  // with the same command sent again.
  e.text("TolvoPDF reviewed note v1");
  e.raw(note.applicationId.bytes);
  e.text(note.sourceTag);
  e.raw(note.page.bytes);
  // Bounds enter as the bit patterns of the doubles, eight little-endian bytes each, so the
  // smallest change in a coordinate gives another digest.
  for (double v : {0.2, 0.3, 0.25, 0.35}) e.le(std::bit_cast<std::uint64_t>(v), 8);
  // The length goes before the text, here 13 for "Reviewed text".
  e.le(note.text.size(), 4);
  e.text(note.text);
  EXPECT_EQ(first.sourceTag, hexSha256(e.bytes));

  // An unchanged revision shows that the repeat was answered from the receipt without touching the
  // catalog.
  std::uint64_t revision = snapshot.catalog.revision();
  AppliedAnnotationReceipt again = applyReviewedNote(snapshot, note);
  EXPECT_EQ(again.outputId, first.outputId);
  EXPECT_EQ(again.sourceTag, first.sourceTag);
  EXPECT_EQ(snapshot.catalog.revision(), revision);
  EXPECT_EQ(snapshot.receipts.size(), 1u);

  // Same application id, other text: the digest no longer matches the receipt, so the call is
  // refused instead of passing for a repeat.
  ReviewedNoteCommand changed = note;
  changed.text = "Other text";
  EXPECT_EQ(errorOf([&] { applyReviewedNote(snapshot, changed); }), "Reviewed note application payload changed");

  // An open draft refuses new notes but still answers for one already applied.
  snapshot.draft = TextDraft{
      textDraftCatalogDigest(snapshot.catalog),
      PageTextDraft{std::nullopt, cf::plainText("Draft"), {{snapshot.catalog.page(2).id, cf::middleRegion()}}},
      {0, 0}};
  // This call succeeds only if the receipt is looked up before the open draft is considered.
  EXPECT_EQ(applyReviewedNote(snapshot, note).outputId, first.outputId);
  ReviewedNoteCommand next = note;
  next.applicationId = cf::markId(8);
  EXPECT_EQ(errorOf([&] { applyReviewedNote(snapshot, next); }), "Finish text editing before adding a reviewed note");
}

TEST(ReviewedNoteTest, CommandsAreChecked) {
  AnnotationSnapshot snapshot = threePages();
  const ReviewedNoteCommand base = command(snapshot);
  auto with = [&](const std::function<void(ReviewedNoteCommand&)>& edit) {
    ReviewedNoteCommand c = base;
    edit(c);
    return c;
  };
  // Two limits apply to the text: 16385 bytes fail as a command, while 9000 bytes pass that check
  // and fail the note's own limit of 8192. The NUL case gives its length of 3 explicitly, since a
  // plain literal would end at "a".
  struct Case {
    ReviewedNoteCommand command;
    const char* message;
  } cases[] = {
      {with([](ReviewedNoteCommand& c) { c.applicationId = MarkId{}; }), "Invalid reviewed note command"},
      {with([](ReviewedNoteCommand& c) { c.sourceTag[3] = 'E'; }), "Invalid reviewed note command"},
      {with([](ReviewedNoteCommand& c) { c.text = std::string(16385, 'a'); }), "Invalid reviewed note command"},
      {with([](ReviewedNoteCommand& c) { c.text = std::string("a\0b", 3); }), "Invalid reviewed note command"},
      {with([](ReviewedNoteCommand& c) { c.text = std::string(9000, 'a'); }),
       "Note text must contain 1–8192 UTF-8 bytes"},
      {with([](ReviewedNoteCommand& c) { c.bounds.right = c.bounds.left; }), "Invalid reviewed note geometry"},
      {with([](ReviewedNoteCommand& c) { c.bounds.bottom = 1.5; }), "Invalid reviewed note geometry"},
      {with([](ReviewedNoteCommand& c) { c.page = newPageId(); }), "Reviewed note page changed"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { applyReviewedNote(snapshot, c.command); }), c.message);
  // The cases share one snapshot, so a refusal that left a receipt or an edit behind would show
  // here.
  EXPECT_TRUE(snapshot.receipts.empty());
  EXPECT_EQ(snapshot.catalog.revision(), 0u);

  // Negative zero digests like zero: the same command.
  ReviewedNoteCommand atEdge = with([](ReviewedNoteCommand& c) { c.bounds.left = 0.0; });
  AppliedAnnotationReceipt r = applyReviewedNote(snapshot, atEdge);
  // The two zeros differ in their sign bit. Hashed as they stand, they would give two digests, and
  // this second call would be refused as a changed payload.
  atEdge.bounds.left = -0.0;
  EXPECT_EQ(applyReviewedNote(snapshot, atEdge).sourceTag, r.sourceTag);
}

TEST(ReviewedNoteTest, TheReceiptLimitHoldsUnderStandardAdmissionOnly) {
  for (DrawingAdmission admission : {DrawingAdmission::standard, DrawingAdmission::complete}) {
    AnnotationSnapshot snapshot{PageCatalog(cf::pdfPages(3), kCatalogHistoryLimits, admission), std::nullopt, {}};
    // The list is filled directly to the limit with fresh ids, so the next command matches no
    // receipt and must count as a new one.
    for (std::uint32_t i = 0; i < kMaxAnnotationReceipts; ++i) {
      MarkId app = newMarkId(), out = newMarkId();
      snapshot.receipts.push_back({app, std::string(64, 'a'), snapshot.catalog.page(0).id, out});
    }
    ReviewedNoteCommand next = command(snapshot);
    if (admission == DrawingAdmission::standard) {
      EXPECT_EQ(errorOf([&] { applyReviewedNote(snapshot, next); }), "Reviewed note receipt limit reached");
    } else {
      EXPECT_NO_THROW(applyReviewedNote(snapshot, next));
      EXPECT_EQ(snapshot.receipts.size(), kMaxAnnotationReceipts + 1);
    }
  }
}

TEST(LegacyAugmentationTest, PreparedMarksArriveOnceOnTheirSourcePages) {
  AnnotationSnapshot target = threePages();
  AnnotationSnapshot prepared = threePages();
  std::vector<Mark> marks = {cf::penStroke(0.3, 3), cf::penStroke(0.5, 3)};
  prepared.catalog.replaceMarks(prepared.catalog.page(2).id, marks);

  AnnotationSnapshot untouched = target;
  // The prepared marks are there, but no receipt names them, so nothing is carried over: receipts,
  // not marks, drive the transfer.
  EXPECT_EQ(augmentLegacyAnnotations(target, prepared, kSnapshotSource, kSourcePages).added, 0u);
  EXPECT_EQ(target.catalog.revision(), untouched.catalog.revision());

  // Each receipt names its mark through the output id.
  prepared.receipts = {{cf::markId(1), std::string(64, 'b'), prepared.catalog.page(2).id, marks[0].id},
                       {cf::markId(2), std::string(64, 'b'), prepared.catalog.page(2).id, marks[1].id}};
  LegacyAugmentation first = augmentLegacyAnnotations(target, prepared, kSnapshotSource, kSourcePages);
  EXPECT_EQ(first.added, 2u);
  ASSERT_EQ(target.catalog.page(2).marks.size(), 2u);
  EXPECT_EQ(target.catalog.page(2).marks[1].id, marks[1].id);
  // The prepared receipt named a page id of the other snapshot. It arrives with the target's own
  // id for the page that shows the same source page.
  EXPECT_EQ(target.receipts[0].page, target.catalog.page(2).id);
  std::uint64_t revision = target.catalog.revision();
  LegacyAugmentation second = augmentLegacyAnnotations(target, prepared, kSnapshotSource, kSourcePages);
  EXPECT_EQ(second.alreadyApplied, 2u);
  EXPECT_EQ(second.added + second.alreadyPresent, 0u);
  EXPECT_EQ(target.catalog.revision(), revision);

  // The mark already there but not its receipt: the receipt alone is recorded.
  AnnotationSnapshot holder = target;
  // Only the second receipt is dropped; its mark stays on the page, so one entry counts as already
  // present and the other as already applied.
  holder.receipts.pop_back();
  EXPECT_EQ(augmentLegacyAnnotations(holder, prepared, kSnapshotSource, kSourcePages).alreadyPresent, 1u);
  EXPECT_EQ(holder.receipts.size(), 2u);

  // A changed payload under a known application is refused; nothing changes.
  AnnotationSnapshot changed = prepared;
  changed.receipts[0].sourceTag = std::string(64, 'd');
  EXPECT_EQ(errorOf([&] { augmentLegacyAnnotations(target, changed, kSnapshotSource, kSourcePages); }),
            "Legacy application payload changed");

  // Two target pages show source page 2 under other ids: no single match.
  std::vector<CatalogPage> pages = cf::pdfPages(3);
  // Source index 2 is now shown by two pages, and both prepared receipts point to it, which makes
  // two unmatched entries.
  pages.push_back(cf::pdfPage(2));
  AnnotationSnapshot doubled{PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard), {}, {}};
  EXPECT_EQ(augmentLegacyAnnotations(doubled, prepared, kSnapshotSource, kSourcePages).unmatched, 2u);
  EXPECT_TRUE(doubled.receipts.empty());
}

}  // namespace
}  // namespace tolvo_pdf::store_test
