// The reconciler's own rules: guard, identity texts, union-find and receipts.

#include "tests/core/sync/MergeFixtures.h"

namespace tolvo_pdf::drawing::merge_test {
namespace {

using reconciliation::Disjoint;
using reconciliation::Reconciler;

// Covers the cases where the guard opens or holds for a base count and the counts left on the
// remote and local side. A missing base is passed as a null pointer and differs from a base of
// zero: the first does not hold the guard, the second does.
TEST(MassDeletionGuard, HoldsExactlyWhileBothSidesKeepMostOfTheBase) {
  struct Row {
    std::optional<std::uint64_t> base;
    std::uint64_t remote, local;
    bool guard;
  };
  // The loss counts in absolute terms as well as in proportion. 40 down to 20 and 39 down to 19
  // each lose 20 and fail, while 38 down to 19 loses half but only 19 and passes, as does 30 down
  // to 15. A side left with nothing fails even from a base of 5 or 10. The same limits hold for
  // either side: 100 down to 50 fails, 51 passes.
  const Row rows[] = {{std::nullopt, 5, 5, false}, {0, 0, 7, true},    {40, 20, 40, false},   {40, 21, 40, true},
                      {30, 15, 30, true},          {10, 0, 10, false}, {100, 100, 50, false}, {100, 100, 51, true},
                      {39, 19, 39, false},         {38, 19, 38, true}, {39, 39, 19, false},   {5, 5, 0, false}};
  for (const Row& row : rows)
    EXPECT_EQ(reconciliation::massDeletionGuard(row.base ? &*row.base : nullptr, row.remote, row.local), row.guard)
        << (row.base ? *row.base : 999) << " " << row.remote << " " << row.local;
}

// The expected 3 is one for the shared story, though three pages show it, none for the story whose
// text is empty, and two for the pen marks.
TEST(MassDeletionGuard, CountsMarksAndEachStoryWithTextOnce) {
  auto shared = story(sid(1), "over three pages", {pid(1), pid(2), pid(3)});
  std::vector<CatalogPage> pages = {pdfPage(pid(1), 0), pdfPage(pid(2), 1), pdfPage(pid(3), 2), pdfPage(pid(4), 3)};
  for (int i = 0; i < 3; ++i) pages[i].story = shared;
  pages[3].story = PageTextStory::make(sid(2), text::RichText(), {{pid(4), {72, 72, 300, 400}}});
  pages[3].marks = {pen(mid(1), 0.2), pen(mid(2), 0.4)};
  EXPECT_EQ(Reconciler::contentCount(snapshot(pages)), 3u);
}

// An identity takes 32 hex digits, two for each byte, from the front of a digest and ignores what
// follows. 31 digits are too few, and an uppercase letter or a letter past f is refused.
TEST(ReconciliationIdentity, ReadsTheFirst32LowercaseDigits) {
  std::string digest = sha256Hex(asBytes("x"));
  MarkId id = reconciliation::identity(digest);
  EXPECT_EQ(reconciliation::hex(id), digest.substr(0, 32));
  EXPECT_ERROR(reconciliation::identity(digest.substr(0, 31)), "Invalid reconciliation digest");
  EXPECT_ERROR(reconciliation::identity("A" + digest.substr(1)), "Invalid reconciliation identity");
  EXPECT_ERROR(reconciliation::identity(std::string(32, 'g')), "Invalid reconciliation identity");
  // The nonzero digits stand behind the 32 that are read, so they do not rescue an identity of
  // zeros.
  EXPECT_ERROR(reconciliation::identity(std::string(32, '0') + "ff"), "Empty reconciliation identity");
  EXPECT_EQ(reconciliation::hex(fixedId<MarkId>(0x01, 0x23)).substr(0, 4), "0123");
}

// The third reconciler's namespace differs by one added character at its end, which must be enough
// to change what is derived.
TEST(ReconciliationIdentity, DependsOnEveryCharacterOfTheNamespace) {
  Reconciler a(namespaceKey()), b(namespaceKey()), c(namespaceKey() + "0");
  EXPECT_EQ(a.derived("draft", "mark", "g"), b.derived("draft", "mark", "g"));
  EXPECT_NE(a.derived("draft", "mark", "g"), c.derived("draft", "mark", "g"));
  // Nothing is escaped: a separator inside a part is not told apart.
  EXPECT_EQ(a.derived("k", "a:b", "c"), a.derived("k", "a", "b:c"));
}

// Family members are linked through `parent`, and the smallest identity must end up as root
// whichever way round a pair is joined.
TEST(Disjoint, RepresentsEachFamilyByItsSmallestIdentity) {
  Disjoint d;
  // Asking for the root of an identity not yet seen enters it as its own root; joining it with
  // itself must change nothing.
  EXPECT_EQ(d.root(mid(9)), mid(9));
  EXPECT_TRUE(d.parent.contains(mid(9)));
  d.join(mid(9), mid(9));
  EXPECT_EQ(d.root(mid(9)), mid(9));
  d.join(mid(3), mid(2));
  d.join(mid(4), mid(5));
  EXPECT_EQ(d.root(mid(3)), mid(2));
  EXPECT_EQ(d.root(mid(5)), mid(4));
  // The joins build the chain c to b to a. Asking for the root of c walks the chain and shortens
  // it, so that afterwards the parent of c is a itself and no longer b.
  MarkId a = mid(10), b = mid(11), c = mid(12);
  d.join(c, b);
  d.join(b, a);
  EXPECT_EQ(d.root(c), a);
  EXPECT_EQ(d.parent.at(c), a);

  // Identities are ordered from their first byte on. The loop leaves no zero byte in `low`, so an
  // order that began at the last byte would take `high` as the smaller one.
  MarkId low = fixedId<MarkId>(0x01, 0xff), high = fixedId<MarkId>(0x02);
  for (auto& byte : low.bytes) byte = byte ? byte : 0xff;
  low.bytes[0] = 0x01;
  d.join(high, low);
  EXPECT_EQ(d.root(high), low);
  // Bytes compare as unsigned: as signed values 0x80 would be -128 and come before 0x7f.
  d.join(fixedId<MarkId>(0x80), fixedId<MarkId>(0x7f));
  EXPECT_EQ(d.root(fixedId<MarkId>(0x80)), fixedId<MarkId>(0x7f));
}

// A second request for the same kind, mark and tag returns the first identity and adds no receipt.
// The page is no part of the derivation: the second call names another page, yet the receipt keeps
// the first.
TEST(ReconciliationReceipts, AVariantIsRecordedOnce) {
  Reconciler r(namespaceKey());
  std::string tag = sha256Hex(asBytes("tag"));
  MarkId first = r.variant("mark", mid(1), tag, pid(1));
  EXPECT_EQ(r.variant("mark", mid(1), tag, pid(2)), first);
  ASSERT_EQ(r.receipts().size(), 1u);
  const AppliedAnnotationReceipt& receipt = r.receipts()[0];
  // The source tag is 64 digits long: the 32 of the source mark's identity, then the first 32 of
  // the variant's tag. Both identities of the receipt are derived from it.
  EXPECT_EQ(receipt.sourceTag, reconciliation::hex(mid(1)) + tag.substr(0, 32));
  EXPECT_EQ(receipt.page, pid(1));
  EXPECT_EQ(receipt.outputId, r.derived("output", "mark", receipt.sourceTag));
  EXPECT_EQ(receipt.applicationId, r.derived("application", "mark", receipt.sourceTag));
  // The receipt names its source: the output resolves to the mark it was derived from.
  EXPECT_EQ(r.resolve(reconciliation::AliasKind::mark, first), mid(1));
  // Aliases are kept per kind, so an output recorded for a mark resolves to itself when asked for
  // as a group.
  EXPECT_EQ(r.resolve(reconciliation::AliasKind::group, first), first);
}

TEST(ReconciliationReceipts, PageMarkReceiptsAliasMarksAndForeignTagsAliasNothing) {
  Reconciler r(namespaceKey());
  // Built as a receipt tag is: the source mark's 32 digits, then 32 more to fill it up.
  std::string tag = reconciliation::hex(mid(7)) + std::string(32, 'e');
  AppliedAnnotationReceipt pageMark{r.derived("application", "page-mark", tag), tag, pid(1),
                                    r.derived("output", "page-mark", tag)};
  // This tag is a plain digest and the output is not derived from it, so the output must resolve
  // to itself. The short tag cannot even hold an identity. Both receipts are still kept.
  AppliedAnnotationReceipt foreign{mid(40), sha256Hex(asBytes("review")), pid(1), mid(41)};
  AppliedAnnotationReceipt shortTag{mid(42), "abc", pid(1), mid(43)};
  r.adoptReceipts({pageMark, foreign, shortTag});
  EXPECT_EQ(r.resolve(reconciliation::AliasKind::mark, pageMark.outputId), mid(7));
  EXPECT_EQ(r.resolve(reconciliation::AliasKind::mark, mid(41)), mid(41));
  EXPECT_EQ(r.receipts().size(), 3u);
}

// The local side repeats the remote's receipt, which must appear once, at the remote's place:
// remote {a}, local {b, a} and base {c} give a, b, c.
TEST(ReconciliationReceipts, MergeInRemoteThenLocalThenBaseOrder) {
  AppliedAnnotationReceipt a{mid(1), std::string(64, 'a'), pid(1), mid(2)};
  AppliedAnnotationReceipt b{mid(3), std::string(64, 'b'), pid(1), mid(4)};
  AppliedAnnotationReceipt c{mid(5), std::string(64, 'c'), pid(1), mid(6)};
  std::vector<CatalogPage> pages = {pdfPage(pid(1), 0)};
  AnnotationSnapshot base = snapshot(pages, {c});
  AnnotationSnapshot remote = snapshot(pages, {a});
  AnnotationSnapshot local = snapshot(pages, {b, a});
  std::vector<AppliedAnnotationReceipt> merged = merge(&base, remote, local).receipts;
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_TRUE(reconciliation::sameReceipt(merged[0], a));
  EXPECT_TRUE(reconciliation::sameReceipt(merged[1], b));
  EXPECT_TRUE(reconciliation::sameReceipt(merged[2], c));

  // The same application with another output contradicts the receipt already taken, and the merge
  // fails instead of choosing one.
  AppliedAnnotationReceipt changed = a;
  changed.outputId = mid(9);
  EXPECT_ERROR(merge(nullptr, remote, snapshot(pages, {changed})), "Changed consumed annotation application");
  // The reverse case: a new application claims the output that another one already has.
  AppliedAnnotationReceipt reused{mid(7), std::string(64, 'd'), pid(1), mid(2)};
  EXPECT_ERROR(merge(nullptr, remote, snapshot(pages, {reused})), "Conflicting consumed annotation applications");
  EXPECT_ERROR(reconcileAnnotations(nullptr, remote, remote, ""), "Missing reconciliation namespace");
}

TEST(PageMetadata, CoversSizeBackingAndResolvedStoryOnly) {
  Reconciler r(namespaceKey());
  CatalogPage page = pdfPage(pid(1), 0);
  page.story = story(sid(1), "text", {pid(1)});
  CatalogPage turned = page;
  turned.id = pid(2);
  turned.rotation = 1;
  turned.bookmarked = true;
  turned.marks = {pen(mid(1), 0.3)};
  // `turned` has its own page identity, rotation, bookmark and marks, and none of these may enter
  // the metadata.
  EXPECT_EQ(r.metadata(page), r.metadata(turned));

  // Each change is made to a fresh copy of `page`, so one difference cannot hide behind another.
  auto differs = [&](auto change) {
    CatalogPage other = page;
    change(other);
    return r.metadata(other) != r.metadata(page);
  };
  // On a page 612 wide this difference is too small for a float, so the size has to be compared in
  // double precision.
  EXPECT_TRUE(differs([](CatalogPage& p) { p.size.width = 612.0000001; }));
  EXPECT_TRUE(differs([](CatalogPage& p) { std::get<PDFPageSource>(p.backing).page = 1; }));
  EXPECT_TRUE(differs([](CatalogPage& p) { p.story = story(sid(1), "other", {pid(1)}); }));
  EXPECT_TRUE(differs([](CatalogPage& p) {
    p.story = PageTextStory::make(sid(1), plain("text"), {{pid(1), {72, 72, 300, 401}}});
  }));
  EXPECT_TRUE(differs([](CatalogPage& p) { p.story.reset(); }));
}

TEST(PageRemapping, MovesMarksGroupsStickiesAndStoriesAlong) {
  Reconciler r(namespaceKey());
  CatalogPage first = pdfPage(pid(1), 0), second = pdfPage(pid(2), 1);
  auto shared = story(sid(1), "flows", {pid(1), pid(2)});
  first.story = second.story = shared;
  second.marks = {stickyNote(mid(1), 0.1), onSticky(mid(2), mid(1), 0.15), pen(mid(3), 0.6, gid(1)),
                  pen(mid(4), 0.7, gid(1))};
  AnnotationSnapshot s = snapshot({first, second});
  // Kept from before any remapping: first to show that an empty map changes no page, later to be
  // remapped itself.
  AnnotationSnapshot copy = s;

  r.remapPages(s, {});
  EXPECT_EQ(s.catalog.pages(), copy.catalog.pages());
  r.remapPages(s, {{pid(1), pid(1)}});
  EXPECT_TRUE(r.receipts().empty());
  EXPECT_TRUE(r.remappedPages().empty());

  r.remapPages(s, {{pid(2), pid(9)}});
  const CatalogPage& moved = pageOf(s, pid(9));
  ASSERT_EQ(moved.marks.size(), 4u);
  EXPECT_EQ(moved.marks[1].stickyParent, moved.marks[0].id);
  // The two pens shared a group and must still share one, under a new identity.
  EXPECT_EQ(moved.marks[2].groupId, moved.marks[3].groupId);
  EXPECT_NE(moved.marks[2].groupId, gid(1));
  for (const Mark& mark : moved.marks) EXPECT_EQ(r.resolve(reconciliation::AliasKind::mark, mark.id).bytes[0], 0x4d);
  // The story gets one new identity, with the first (unchanged) region page as its receipt page.
  EXPECT_EQ(pageOf(s, pid(1)).story, moved.story);
  EXPECT_NE(moved.story->id, sid(1));
  EXPECT_EQ(moved.story->regions[1].page, pid(9));
  EXPECT_EQ(r.receipts().front().page, pid(1));
  EXPECT_EQ(r.resolve(reconciliation::AliasKind::story, moved.story->id), sid(1));
  // The remapped pages name both ends of the move, the fresh pages only its target.
  EXPECT_EQ(r.remappedPages(), (std::set{pid(2), pid(9)}));
  EXPECT_EQ(r.freshPages(), (std::set{pid(9)}));
  EXPECT_EQ(r.movedMarks(), (std::set{mid(1), mid(2), mid(3), mid(4)}));

  // The same map over another copy derives the same identities and records nothing new.
  std::size_t receipts = r.receipts().size();
  // New identities follow from the inputs alone, so a second snapshot with the same content agrees
  // with the first without exchanging anything.
  r.remapPages(copy, {{pid(2), pid(9)}});
  EXPECT_EQ(r.receipts().size(), receipts);
  EXPECT_EQ(markIds(copy, pid(9)), markIds(s, pid(9)));
}

}  // namespace
}  // namespace tolvo_pdf::drawing::merge_test
