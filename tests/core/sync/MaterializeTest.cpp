// Inputs lose their undo history and fold a pending text draft in under identities every replica derives alike.

#include "core/store/snapshot/TextDraft.h"
#include "tests/core/sync/MergeFixtures.h"

namespace tolvo_pdf::drawing::merge_test {
namespace {

using reconciliation::Reconciler;

AnnotationSnapshot withDraft(AnnotationSnapshot s, std::variant<TextBoxDraft, PageTextDraft> content,
                             text::TextRange selection = {}) {
  // The digest is taken from the catalog as it stands here, so a test edits its pages first and
  // adds the draft last.
  s.draft = TextDraft{textDraftCatalogDigest(s.catalog), std::move(content), selection};
  return s;
}

AnnotationSnapshot twoPages() {
  std::vector<CatalogPage> pages = {pdfPage(pid(1), 0), pdfPage(pid(2), 1)};
  // The box sits between two strokes to make a change of order visible, and the second page stays
  // empty so that anything folded into it stands alone.
  pages[0].marks = {pen(mid(1), 0.2), textBox(mid(2), "stored"), pen(mid(3), 0.8)};
  return snapshot(pages);
}

TEST(Materialize, DropsTheHistoryAndKeepsPagesAndReceipts) {
  AnnotationSnapshot s = twoPages();
  s.receipts = {{mid(40), std::string(64, 'a'), pid(1), mid(41)}};
  // The one edit made after the catalog is built, and so the one that could leave something to
  // undo.
  ASSERT_TRUE(s.catalog.setBookmark(pid(2), true));
  AnnotationSnapshot m = Reconciler(namespaceKey()).materialize(s);
  EXPECT_FALSE(m.catalog.canUndo());
  // Compares the page pointers the catalogs hold, so equal pages in new objects would fail.
  EXPECT_EQ(m.catalog.pages(), s.catalog.pages());
  ASSERT_EQ(m.receipts.size(), 1u);
  EXPECT_FALSE(m.draft);
}

TEST(Materialize, FoldsANewTextBoxUnderAnIdentityOfTheDraftAlone) {
  Reconciler r(namespaceKey()), other(namespaceKey() + "x");
  // The two drafts differ only in their selection, which must not reach the archive or the derived
  // identity. The box has an all-zero id, so the fold has to supply one.
  AnnotationSnapshot a = withDraft(twoPages(), TextBoxDraft{pid(2), textBox({}, "new")}, {0, 0});
  AnnotationSnapshot b = withDraft(twoPages(), TextBoxDraft{pid(2), textBox({}, "new")}, {1, 2});
  AnnotationSnapshot ma = r.materialize(a), mb = r.materialize(b);
  EXPECT_EQ(archive(ma), archive(mb));
  std::vector<MarkId> ids = markIds(ma, pid(2));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_FALSE(ids[0].isZero());
  // The namespace key takes part in the derivation: the same draft under another key gets another
  // identity.
  EXPECT_NE(markIds(other.materialize(a), pid(2)), ids);

  // The same pending box on both replicas is one box in the merge.
  AnnotationSnapshot out = merge(nullptr, a, b);
  // `ids` holds one entry, so a second copy of the box would fail here as well as a different
  // identity.
  EXPECT_EQ(markIds(out, pid(2)), ids);
  EXPECT_FALSE(out.draft);
}

TEST(Materialize, AnEditedBoxReplacesTheStoredOneInPlace) {
  AnnotationSnapshot s = withDraft(twoPages(), TextBoxDraft{pid(1), textBox(mid(2), "edited")});
  AnnotationSnapshot m = Reconciler(namespaceKey()).materialize(s);
  // The draft carries the id of a stored box, so it takes over position 1 and no identity is
  // derived.
  EXPECT_EQ(markIds(m, pid(1)), (std::vector{mid(1), mid(2), mid(3)}));
  EXPECT_TRUE(*pageOf(m, pid(1)).marks[1].richText == plain("edited"));
}

TEST(Materialize, PageTextGoesOnExactlyTheRegionsPages) {
  // The story is put in before the draft, since edited() builds a new snapshot without one.
  AnnotationSnapshot base = edited(twoPages(), [](auto& pages) { pages[0].story = story(sid(1), "old", {pid(1)}); });
  AnnotationSnapshot s = withDraft(base, PageTextDraft{sid(1), plain("rewritten"), {{pid(1), {72, 72, 300, 400}}}});
  AnnotationSnapshot m = Reconciler(namespaceKey()).materialize(s);
  ASSERT_TRUE(pageOf(m, pid(1)).story);
  EXPECT_EQ(pageOf(m, pid(1)).story->id, sid(1));
  EXPECT_TRUE(pageOf(m, pid(1)).story->text == plain("rewritten"));
  EXPECT_FALSE(pageOf(m, pid(2)).story);

  // With no story id in the draft one has to be derived; two separate reconcilers with the same
  // key must agree on it.
  AnnotationSnapshot fresh =
      withDraft(twoPages(), PageTextDraft{std::nullopt, plain("new"), {{pid(2), {72, 72, 300, 400}}}});
  MarkId derived = Reconciler(namespaceKey()).materialize(fresh).catalog.page(1).story->id;
  EXPECT_EQ(derived, Reconciler(namespaceKey()).materialize(fresh).catalog.page(1).story->id);
  EXPECT_NE(derived, sid(1));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::merge_test
