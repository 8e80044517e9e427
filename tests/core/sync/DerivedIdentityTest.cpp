// Identities that a merge derives, against values worked out by derived_identities.py from the derivation recipe.

#include "core/base/Hex.h"
#include "core/text/RichTextArchive.h"
#include "tests/core/sync/DerivedIdentities.h"
#include "tests/core/sync/MergeFixtures.h"

namespace tolvo_pdf::drawing::merge_test {
namespace {

using expected::ExpectedReceipt;
using reconciliation::asMark;
using reconciliation::asPage;

// A failed check is recorded but the test runs on, since ASSERT cannot be used in a function that
// returns a value. Testing the length again keeps the copy to exactly 16 bytes.
template <typename Id>
Id fromText(const char* text) {
  auto bytes = fromHex(text);
  Id id;
  EXPECT_TRUE(bytes && bytes->size() == 16) << text;
  if (bytes && bytes->size() == 16) std::copy(bytes->begin(), bytes->end(), id.bytes.begin());
  return id;
}

// N is deduced from the expected table, so the table's length is also the number of receipts
// demanded, in the table's order.
template <std::size_t N>
void expectReceipts(const AnnotationSnapshot& out, const ExpectedReceipt (&receipts)[N]) {
  // A differing count ends this helper before the loop could index past the receipts, but the
  // calling test still runs on.
  ASSERT_EQ(out.receipts.size(), N);
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(reconciliation::hex(out.receipts[i].applicationId), receipts[i].application) << i;
    EXPECT_EQ(out.receipts[i].sourceTag, receipts[i].tag) << i;
    EXPECT_EQ(reconciliation::hex(out.receipts[i].page), receipts[i].page) << i;
    EXPECT_EQ(reconciliation::hex(out.receipts[i].outputId), receipts[i].output) << i;
  }
}

PaperTemplate paper() { return {.kind = 1, .spacing = 24, .margin = 24, .lineWidth = 0.5}; }

std::string onePageArchive(PageBacking backing) {
  std::vector<CatalogPage> pages;
  pages.push_back({.id = fixedId<PageId>(0x01), .size = kLetter, .backing = std::move(backing)});
  return toHex(encodePageCatalog(
      PageCatalog(std::move(pages), reconciliation::kMergeHistoryLimits, DrawingAdmission::standard)));
}

// The script reads these bytes of other formats; a change in them must show up here first.
TEST(DerivedIdentities, InputsOfTheScriptMatchTheEncoders) {
  AnnotationMarkIdentity own{mid(1), {}, {}};
  EXPECT_EQ(annotationMarkDigest(pen(mid(1), 0.2), kLetter, &own), expected::kUp);
  EXPECT_EQ(annotationMarkDigest(pen(mid(1), 0.4), kLetter, &own), expected::kDown);
  EXPECT_EQ(onePageArchive(paper()), expected::kPaperArchive);
  EXPECT_EQ(onePageArchive(PDFPageSource{sha256Hex(asBytes("source")), 0}), expected::kPdfArchive);
  EXPECT_EQ(toHex(text::encodeRichText(plain("ancestor"))), expected::kAncestorText);
}

TEST(DerivedIdentities, OfAMarkBothSidesChanged) {
  // Ancestor 0.3, remote 0.2, local 0.4: neither side matches the ancestor, so both strokes have
  // to survive, one of them under a derived id.
  std::vector<CatalogPage> pages = {pdfPage(pid(1), 0)};
  pages[0].marks = {pen(mid(1), 0.3)};
  AnnotationSnapshot base = snapshot(pages);
  pages[0].marks = {pen(mid(1), 0.2)};
  AnnotationSnapshot remote = snapshot(pages);
  pages[0].marks = {pen(mid(1), 0.4)};
  AnnotationSnapshot local = snapshot(pages);

  AnnotationSnapshot out = merge(&base, remote, local);
  expectReceipts(out, expected::kMarkConflict);
  MarkId renamed = fromText<MarkId>(expected::kMarkConflict[0].output);
  const CatalogPage& page = pageOf(out, pid(1));
  ASSERT_EQ(page.marks.size(), 2u);
  for (const Mark& mark : page.marks) {
    // Strokes are told apart by height, not by their place in the list. If kConflictRenamesLocal
    // is true, the one at 0.4 must carry the derived id and the one at 0.2 keeps mid(1); if false,
    // the other way round.
    bool isRenamed = mark.points[0].y == (expected::kConflictRenamesLocal ? 0.4 : 0.2);
    EXPECT_EQ(mark.id, isRenamed ? renamed : mid(1));
  }
  // Another replica derives the same.
  EXPECT_EQ(archive(merge(&base, remote, local)), archive(out));
}

TEST(DerivedIdentities, OfAForkedPage) {
  CatalogPage pdf = pdfPage(pid(1), 0);
  pdf.marks = {pen(mid(2), 0.5)};
  CatalogPage ruled = pdf;
  ruled.backing = paper();
  // There is no ancestor, and one page id comes with two backings: the remote PDF page keeps
  // pid(1) and the local paper page becomes the fork. Both hold mid(2), so the fork's copy needs a
  // derived id too, given by the second receipt.
  AnnotationSnapshot out = merge(nullptr, snapshot({pdf}), snapshot({ruled}));
  expectReceipts(out, expected::kPageFork);
  PageId fork = fromText<PageId>(expected::kPageFork[0].output);
  EXPECT_EQ(pageIds(out), (std::vector{pid(1), fork}));
  EXPECT_TRUE(std::holds_alternative<PaperTemplate>(pageOf(out, fork).backing));
  EXPECT_EQ(markIds(out, pid(1)), (std::vector{mid(2)}));
  EXPECT_EQ(markIds(out, fork), (std::vector{fromText<MarkId>(expected::kPageFork[1].output)}));
}

TEST(DerivedIdentities, OfARescuedAncestorStory) {
  std::vector<CatalogPage> pages = {pdfPage(pid(1), 0), pdfPage(pid(9), 9)};
  // Heights run from 0.01 to 0.79. Local clears all 40 strokes below, yet the merge must still
  // return them.
  for (int i = 0; i < 40; ++i) pages[1].marks.push_back(pen(fixedId<MarkId>(0x60, i), 0.01 + 0.02 * i));
  pages[0].story = story(sid(1), "ancestor", {pid(1)});
  AnnotationSnapshot base = snapshot(pages);
  pages[0].story = story(sid(2), "other", {pid(1)});
  AnnotationSnapshot remote = snapshot(pages);
  // Local drops the story while remote has put sid(2) in its place, so neither side holds the
  // ancestor's text; the merge must bring it back on a page of its own.
  pages[0].story.reset();
  pages[1].marks.clear();
  AnnotationSnapshot local = snapshot(pages);

  AnnotationSnapshot out = merge(&base, remote, local);
  expectReceipts(out, expected::kRescuedStory);
  PageId rescued = fromText<PageId>(expected::kRescuedStory[0].output);
  EXPECT_EQ(pageIds(out), (std::vector{pid(1), pid(9), rescued}));
  EXPECT_EQ(pageOf(out, pid(1)).story->id, sid(2));
  const auto& story = pageOf(out, rescued).story;
  ASSERT_TRUE(story);
  EXPECT_EQ(story->id, fromText<MarkId>(expected::kRescuedStory[1].output));
  EXPECT_TRUE(story->text == plain("ancestor"));
  EXPECT_EQ(story->regions[0].page, rescued);
  EXPECT_EQ(pageOf(out, pid(9)).marks.size(), 40u);
}

// A derived page identity that a side already uses is passed over; the attempt's receipt stays.
TEST(DerivedIdentities, ATakenCandidateIsSkippedAndStillRecorded) {
  CatalogPage pdf = pdfPage(pid(1), 0);
  pdf.marks = {pen(mid(2), 0.5)};
  CatalogPage ruled = pdf;
  ruled.backing = paper();

  reconciliation::Reconciler r(namespaceKey());
  // Repeats the derivation by hand: a digest over the page id in hex and the forked page's
  // metadata, then another over that digest, a colon and the attempt number, so that each attempt
  // gives a new candidate.
  const std::string d = dataSHA256(asBytes(reconciliation::hex(pid(1)) + r.metadata(ruled)));
  auto attempt = [&](int n) {
    return asPage(r.variant("page", asMark(pid(1)), dataSHA256(asBytes(d + ":" + std::to_string(n))), pid(1)));
  };
  const PageId taken = attempt(0), next = attempt(1);
  // Ties the repeated derivation to the script's value before the rest of the test relies on it.
  ASSERT_EQ(reconciliation::hex(taken), expected::kPageFork[0].output);

  // Remote already has a page under candidate 0, so the fork must take candidate 1.
  AnnotationSnapshot out = merge(nullptr, snapshot({pdf, pdfPage(taken, 1)}), snapshot({ruled}));
  ASSERT_EQ(out.receipts.size(), 3u);
  EXPECT_EQ(out.receipts[0].outputId, asMark(taken));
  EXPECT_EQ(out.receipts[1].outputId, asMark(next));
  EXPECT_EQ(pageIds(out), (std::vector{pid(1), taken, next}));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::merge_test
