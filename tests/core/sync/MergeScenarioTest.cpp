// Merges of small, hand-made histories: which pages, attributes, marks and orders the result holds.

#include "tests/core/sync/MergeFixtures.h"

namespace tolvo_pdf::drawing::merge_test {
namespace {

/// Pages P1..P3 with marks m1 m2 | m3 m4 | m5: few enough items that the guard holds while both sides keep some.
AnnotationSnapshot threePages() {
  std::vector<CatalogPage> pages = {pdfPage(pid(1), 0), pdfPage(pid(2), 1), pdfPage(pid(3), 2)};
  pages[0].marks = {pen(mid(1), 0.1), pen(mid(2), 0.2)};
  pages[1].marks = {pen(mid(3), 0.3), pen(mid(4), 0.4)};
  pages[2].marks = {pen(mid(5), 0.5)};
  return snapshot(pages);
}

/// 40 marks on an extra page P9, so that a side that drops them mass-deletes.
AnnotationSnapshot withBulk(const AnnotationSnapshot& s) {
  return edited(s, [](std::vector<CatalogPage>& pages) {
    pages.push_back(pdfPage(pid(9), 9));
    for (int i = 0; i < 40; ++i) pages.back().marks.push_back(pen(fixedId<MarkId>(0x60, i), 0.01 + 0.02 * i));
  });
}

AnnotationSnapshot withoutBulkMarks(const AnnotationSnapshot& s) {
  return edited(s, [](std::vector<CatalogPage>& pages) { findPage(pages, pid(9))->marks.clear(); });
}

AnnotationSnapshot dropPage(const AnnotationSnapshot& s, PageId id) {
  return edited(s, [&](std::vector<CatalogPage>& pages) {
    std::erase_if(pages, [&](const CatalogPage& p) { return p.id == id; });
  });
}

std::vector<std::string> contents(const AnnotationSnapshot& s, PageId page) {
  std::vector<std::string> out;
  for (const Mark& mark : pageOf(s, page).marks) out.push_back(content(mark, kLetter));
  return out;
}

/// Contents of the page's marks on `side` that the base's page lacks, in the side's order.
std::vector<std::string> changedContents(const AnnotationSnapshot& base, const AnnotationSnapshot& side, PageId page) {
  std::vector<std::string> was = contents(base, page), out;
  for (const std::string& c : contents(side, page))
    if (std::find(was.begin(), was.end(), c) == was.end()) out.push_back(c);
  return out;
}

TEST(OneSidedDeletion, IsHonouredOnlyForAPageTheOtherSideLeftAlone) {
  const AnnotationSnapshot base = threePages();
  const AnnotationSnapshot remote = dropPage(base, pid(2));
  struct Row {
    const char* change;
    std::function<void(CatalogPage&)> edit;
    bool deleted;
  };
  const Row rows[] = {
      {"nothing", [](CatalogPage&) {}, true},
      {"a moved mark", [](CatalogPage& p) { p.marks[0].points.edit()[1].y += 0.01; }, false},
      {"two marks swapped", [](CatalogPage& p) { std::swap(p.marks[0], p.marks[1]); }, false},
      {"a bookmark", [](CatalogPage& p) { p.bookmarked = true; }, false},
      {"a new story", [](CatalogPage& p) { p.story = story(sid(1), "new", {pid(2)}); }, false},
  };
  for (const Row& row : rows) {
    AnnotationSnapshot local =
        edited(base, [&](std::vector<CatalogPage>& pages) { row.edit(*findPage(pages, pid(2))); });
    for (bool remoteDeletes : {true, false}) {
      AnnotationSnapshot out = remoteDeletes ? merge(&base, remote, local) : merge(&base, local, remote);
      EXPECT_EQ(out.catalog.indexOf(pid(2)).has_value(), !row.deleted) << row.change;
      // The page stays; of its marks only what the keeping side changed survives the other side's deletion.
      if (!row.deleted) {
        EXPECT_EQ(contents(out, pid(2)), changedContents(base, local, pid(2))) << row.change;
      }
    }
  }
  // Without a base no deletion is trusted.
  EXPECT_EQ(pageIds(merge(nullptr, remote, base)), pageIds(base));
}

TEST(OneSidedDeletion, IsNotHonouredWhenItWouldRemoveEveryPage) {
  const AnnotationSnapshot base = threePages();
  AnnotationSnapshot remote = dropPage(base, pid(3));
  AnnotationSnapshot local = dropPage(dropPage(base, pid(1)), pid(2));
  EXPECT_EQ(pageIds(merge(&base, remote, local)), (std::vector{pid(1), pid(2), pid(3)}));
}

TEST(OneSidedDeletion, IsNotHonouredAfterAMassDeletion) {
  const AnnotationSnapshot base = withBulk(threePages());
  AnnotationSnapshot out = merge(&base, dropPage(base, pid(2)), withoutBulkMarks(base));
  EXPECT_EQ(markIds(out, pid(2)), (std::vector{mid(3), mid(4)}));
  EXPECT_EQ(pageOf(out, pid(9)).marks.size(), 40u);
}

TEST(PageAttributes, TakeTheSideThatChangedThem) {
  struct Row {
    std::optional<std::uint32_t> base;
    std::uint32_t remote, local, out;
  };
  for (Row row : {Row{std::nullopt, 3, 1, 1}, Row{0, 1, 2, 1}, Row{0, 0, 2, 2}, Row{2, 2, 3, 3}, Row{1, 3, 1, 3}}) {
    auto turned = [](std::uint32_t rotation, bool bookmark) {
      CatalogPage page = pdfPage(pid(1), 0);
      page.rotation = rotation;
      page.bookmarked = bookmark;
      page.marks = {pen(mid(1), 0.5)};
      return snapshot({page});
    };
    AnnotationSnapshot base = turned(row.base.value_or(0), true);
    AnnotationSnapshot out = merge(row.base ? &base : nullptr, turned(row.remote, true), turned(row.local, false));
    EXPECT_EQ(pageOf(out, pid(1)).rotation, row.out);
    EXPECT_EQ(pageOf(out, pid(1)).bookmarked, !row.base);
  }
}

TEST(PageAttributes, ADifferentGeometryForksThePageOnTheLocalSide) {
  AnnotationSnapshot base = threePages();
  AnnotationSnapshot local = edited(base, [](std::vector<CatalogPage>& pages) {
    pages[0].size = {792, 612};
    pages[0].backing = PaperTemplate{.kind = 1, .spacing = 24, .margin = 24, .lineWidth = 0.5};
  });
  for (const AnnotationSnapshot& out : {merge(&base, base, local), merge(&base, local, base)}) {
    ASSERT_EQ(out.catalog.pageCount(), 4u);
    // The fork comes last; the side that kept the base's page order lost P1 to the fork and so yields its order.
    EXPECT_EQ(pageIds(out)[2], pid(1));
    const CatalogPage& fork = out.catalog.page(3);
    const CatalogPage& kept = pageOf(out, pid(1));
    EXPECT_NE(kept.size.width, fork.size.width);
    // Both versions keep their marks, the fork's under derived identities.
    EXPECT_EQ(fork.marks.size(), 2u);
    EXPECT_EQ(kept.marks.size(), 2u);
    EXPECT_NE(markIds(kept), markIds(fork));
  }
}

TEST(PageStories, SurviveOnOneSideOnlyWithoutTheGuard) {
  AnnotationSnapshot bare = threePages();
  AnnotationSnapshot told =
      edited(bare, [](std::vector<CatalogPage>& pages) { pages[0].story = story(sid(1), "told", {pid(1)}); });
  EXPECT_TRUE(pageOf(merge(nullptr, told, bare), pid(1)).story);
  EXPECT_TRUE(pageOf(merge(nullptr, bare, told), pid(1)).story);
  // With the guard a story that one side deleted goes.
  EXPECT_FALSE(pageOf(merge(&told, told, bare), pid(1)).story);
}

TEST(AncestorText, ComesBackWhenNeitherSideHoldsItAfterAMassDeletion) {
  AnnotationSnapshot base = edited(withBulk(threePages()), [](std::vector<CatalogPage>& pages) {
    auto shared = story(sid(1), "ancestor", {pid(3), pid(2)});
    pages[1].story = pages[2].story = shared;
  });
  auto noStory = [](std::vector<CatalogPage>& pages) {
    for (CatalogPage& page : pages) page.story.reset();
  };
  AnnotationSnapshot remote = dropPage(dropPage(edited(base, noStory), pid(2)), pid(3));
  AnnotationSnapshot local = withoutBulkMarks(dropPage(dropPage(edited(base, noStory), pid(2)), pid(3)));
  AnnotationSnapshot out = merge(&base, remote, local);
  // Restored from the base in region order, after the pages that survived.
  EXPECT_EQ(pageIds(out), (std::vector{pid(1), pid(9), pid(3), pid(2)}));
  EXPECT_EQ(pageOf(out, pid(2)).story->id, sid(1));
  EXPECT_EQ(pageOf(out, pid(2)).story, pageOf(out, pid(3)).story);
  // The families of the deleted pages come back with them when deletions are not trusted.
  EXPECT_EQ(markIds(out, pid(2)), (std::vector{mid(3), mid(4)}));

  // With the guard the deletion stands.
  AnnotationSnapshot trusted = merge(&base, remote, dropPage(dropPage(edited(base, noStory), pid(2)), pid(3)));
  EXPECT_EQ(pageIds(trusted), (std::vector{pid(1), pid(9)}));
}

struct Family {
  AnnotationSnapshot base = edited(threePages(), [](std::vector<CatalogPage>& pages) {
    pages[0].marks.push_back(stickyNote(mid(20), 0.6));
    pages[0].marks.push_back(onSticky(mid(21), mid(20), 0.65));
    pages[2].marks.push_back(pen(mid(30), 0.7, gid(1)));
    pages[2].marks.push_back(pen(mid(31), 0.8, gid(1)));
  });
  static void move(std::vector<CatalogPage>& pages, MarkId id, double dy) {
    for (CatalogPage& page : pages)
      for (Mark& mark : page.marks)
        if (mark.id == id)
          for (Point& p : mark.points.edit()) p.y += dy;
  }
  static void erase(std::vector<CatalogPage>& pages, MarkId id) {
    for (CatalogPage& page : pages)
      std::erase_if(page.marks, [&](const Mark& m) { return m.id == id || m.stickyParent == id; });
  }
};

TEST(FamilyChoice, AChangeOrADeletionWinsOverTheUnchangedVersion) {
  Family f;
  AnnotationSnapshot movedNote = edited(f.base, [](auto& pages) { Family::move(pages, mid(20), 0.05); });
  AnnotationSnapshot out = merge(&f.base, f.base, movedNote);
  EXPECT_EQ(markIds(out, pid(1)), markIds(movedNote, pid(1)));
  EXPECT_EQ(contents(out, pid(1)), contents(movedNote, pid(1)));
  EXPECT_EQ(out.receipts.size(), 0u);

  AnnotationSnapshot noGroup = edited(f.base, [](auto& pages) {
    Family::erase(pages, mid(30));
    Family::erase(pages, mid(31));
  });
  EXPECT_EQ(markIds(merge(&f.base, f.base, noGroup), pid(3)), (std::vector{mid(5)}));
  EXPECT_EQ(markIds(merge(&f.base, noGroup, f.base), pid(3)), (std::vector{mid(5)}));

  // A deletion loses against a change on the other side.
  AnnotationSnapshot changed = edited(f.base, [](auto& pages) { Family::move(pages, mid(1), 0.05); });
  AnnotationSnapshot deleted = edited(f.base, [](auto& pages) { Family::erase(pages, mid(1)); });
  // The unchanged side's order is recorded without the deleted mark, so the changed mark comes last.
  std::vector<std::string> merged = contents(merge(&f.base, deleted, changed), pid(1));
  std::vector<std::string> expected = contents(changed, pid(1));
  std::rotate(expected.begin(), expected.begin() + 1, expected.end());
  EXPECT_EQ(merged, expected);
}

TEST(FamilyChoice, KeepsBothChangesAndRenamesTheSecond) {
  Family f;
  AnnotationSnapshot up = edited(f.base, [](auto& pages) { Family::move(pages, mid(30), -0.05); });
  AnnotationSnapshot down = edited(f.base, [](auto& pages) { Family::move(pages, mid(30), 0.05); });
  AnnotationSnapshot out = merge(&f.base, up, down);
  const CatalogPage& page = pageOf(out, pid(3));
  ASSERT_EQ(page.marks.size(), 5u);
  std::set<MarkId> ids;
  std::set<MarkId> groups;
  for (const Mark& mark : page.marks) {
    ids.insert(mark.id);
    if (!mark.groupId.isZero()) groups.insert(mark.groupId);
  }
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups.contains(gid(1)));
  // Two derived marks and one derived group, each recorded.
  EXPECT_EQ(out.receipts.size(), 3u);
  EXPECT_EQ(archive(merge(&f.base, up, down)), archive(out));
}

TEST(FamilyChoice, KeepsEveryVersionWithoutTheGuard) {
  Family f;
  AnnotationSnapshot base = withBulk(f.base);
  AnnotationSnapshot remote = withoutBulkMarks(base);
  AnnotationSnapshot local = edited(base, [](auto& pages) { Family::move(pages, mid(1), 0.05); });
  AnnotationSnapshot out = merge(&base, remote, local);
  EXPECT_EQ(pageOf(out, pid(1)).marks.size(), 5u);
  EXPECT_EQ(pageOf(out, pid(9)).marks.size(), 40u);

  // A family that both sides deleted is restored from the base.
  AnnotationSnapshot gone = edited(remote, [](auto& pages) { Family::erase(pages, mid(20)); });
  AnnotationSnapshot alsoGone = edited(base, [](auto& pages) { Family::erase(pages, mid(20)); });
  EXPECT_EQ(markIds(merge(&base, gone, alsoGone), pid(1)), markIds(base, pid(1)));
}

TEST(MarkOrder, MergesBothArrangements) {
  AnnotationSnapshot abc = snapshot({pdfPage(pid(1), 0)});
  abc = edited(abc, [](auto& pages) { pages[0].marks = {pen(mid(1), 0.1), pen(mid(3), 0.2), pen(mid(2), 0.3)}; });
  AnnotationSnapshot acb = edited(abc, [](auto& pages) { std::swap(pages[0].marks[1], pages[0].marks[2]); });
  // No base: a then the smaller of the contradicting pair.
  EXPECT_EQ(markIds(merge(nullptr, abc, acb), pid(1)), (std::vector{mid(1), mid(2), mid(3)}));
  // One side reordered, the other kept the base's order: the reordering wins.
  EXPECT_EQ(markIds(merge(&abc, abc, acb), pid(1)), markIds(acb, pid(1)));
  EXPECT_EQ(markIds(merge(&abc, acb, abc), pid(1)), markIds(acb, pid(1)));

  // A sticky note precedes what it holds even when a side puts it last.
  AnnotationSnapshot sticky = edited(abc, [](auto& pages) {
    pages[0].marks.push_back(stickyNote(mid(0), 0.5));
    pages[0].marks.push_back(onSticky(mid(9), mid(0), 0.55));
  });
  AnnotationSnapshot reordered = edited(sticky, [](auto& pages) { std::swap(pages[0].marks[0], pages[0].marks[3]); });
  std::vector<MarkId> order = markIds(merge(&sticky, reordered, sticky), pid(1));
  EXPECT_LT(std::find(order.begin(), order.end(), mid(0)), std::find(order.begin(), order.end(), mid(9)));
}

TEST(PageOrder, FollowsTheSideThatReorderedAndPlacesKeptPagesAfter) {
  AnnotationSnapshot base = threePages();
  AnnotationSnapshot reordered = edited(base, [](auto& pages) { std::swap(pages[0], pages[2]); });
  EXPECT_EQ(pageIds(merge(&base, reordered, base)), pageIds(reordered));
  EXPECT_EQ(pageIds(merge(&base, base, reordered)), pageIds(reordered));
  AnnotationSnapshot other = edited(base, [](auto& pages) { std::swap(pages[0], pages[1]); });
  // Both reordered: the smaller order.
  EXPECT_EQ(pageIds(merge(&base, reordered, other)), (std::vector{pid(2), pid(1), pid(3)}));
  // A deletion that is not honoured leaves the page after the chosen order.
  AnnotationSnapshot edited2 = edited(base, [](auto& pages) { Family::move(pages, mid(3), 0.01); });
  EXPECT_EQ(pageIds(merge(&base, dropPage(base, pid(2)), edited2)), (std::vector{pid(1), pid(3), pid(2)}));
}

TEST(RefusedConflicts, LeaveTheInputsAsTheyWere) {
  // A story over two pages that the local side shrank to one page, while it mass-deleted: the ancestor's two-page
  // story and the shrunk one cannot share the identity.
  AnnotationSnapshot base = edited(withBulk(threePages()), [](std::vector<CatalogPage>& pages) {
    auto shared = story(sid(1), "two pages", {pid(1), pid(2)});
    pages[0].story = pages[1].story = shared;
  });
  AnnotationSnapshot local = edited(base, [](std::vector<CatalogPage>& pages) {
    std::erase_if(pages, [](const CatalogPage& p) { return p.id == pid(2); });
    for (CatalogPage& page : pages) page.marks.clear();
    pages[0].story = story(sid(1), "two pages", {pid(1)});
  });
  const auto before = std::pair{archive(base), archive(local)};
  EXPECT_ERROR(merge(&base, base, local), "Divergent page text story identity");
  EXPECT_EQ(before, std::pair(archive(base), archive(local)));

  // A page whose story one side changed while the other holds the base's story under a derived identity.
  reconciliation::Reconciler r(namespaceKey());
  const std::string tag = reconciliation::hex(sid(1)) + std::string(32, 'e');
  AppliedAnnotationReceipt derived{r.derived("application", "story", tag), tag, pid(1),
                                   r.derived("output", "story", tag)};
  AnnotationSnapshot told = edited(threePages(), [](auto& pages) { pages[0].story = story(sid(1), "told", {pid(1)}); });
  told.receipts = {derived};
  AnnotationSnapshot retold = edited(told, [](auto& pages) { pages[0].story = story(sid(1), "retold", {pid(1)}); });
  AnnotationSnapshot aliased =
      edited(told, [&](auto& pages) { pages[0].story = story(derived.outputId, "told", {pid(1)}); });
  EXPECT_ERROR(merge(&told, retold, aliased), "Reconciliation flowing text requires family preservation");
}

}  // namespace
}  // namespace tolvo_pdf::drawing::merge_test
