// Listing, searching and resolving the annotations of a catalog, and grouping notes at one anchor.

#include <cmath>

#include "SnapshotFixtures.h"
#include "StoreTestSupport.h"
#include "core/store/snapshot/AnnotationIndex.h"

namespace tolvo_pdf::store_test {
namespace {

// A note with an id of its own. Its two points are the corners of `at` and its bounds the same
// box, so position and bounds agree.
Mark noteWith(const std::string& text, TextBox at = {0.6, 0.6, 0.63, 0.64}) {
  Mark m = cf::note();
  m.id = newMarkId();
  m.text = text;
  m.points = {{at.left, at.top}, {at.right, at.bottom}};
  m.bounds = at;
  return m;
}

// The catalog with the ids of the three annotations that the tests look up.
struct Fixture {
  PageCatalog catalog;
  MarkId sticky, note, story;
};

// Page 0 holds a sticky note with a box on its paper, a note and a pen stroke; page 1 is
// bookmarked; one story runs over pages 1 and 2. That makes five entries, as the box counts with
// its sticky note.
Fixture fixture() {
  std::vector<CatalogPage> pages = cf::pdfPages(3);
  MarkId sticky = newMarkId();
  Mark paper = cf::stickyNote(sticky);
  Mark held = boxOn(sticky, "Hidden treasure on the paper");
  Mark note = noteWith("Check the ALPHA value");
  Mark pen = cf::penStroke(0.8, 5);
  pages[0].marks = {paper, held, note, pen};
  pages[1].bookmarked = true;
  PageCatalog catalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard);
  // The first region is left, top, width and height in page units. On a page of 612 by 792 its
  // left is 61.2 / 612 = 0.1 and its bottom (79.2 + 396) / 792 = 0.6, the fractions expected
  // later.
  PageTextCommit story = catalog.commitPageText(
      std::nullopt, cf::plainText("A story about beta"),
      {{catalog.page(1).id, {61.2, 79.2, 306, 396}}, {catalog.page(2).id, cf::middleRegion()}}, {}, std::nullopt);
  return {std::move(catalog), sticky, note.id, story.story};
}

// The defaults ask for up to 100 entries of any kind on any page.
AnnotationResults find(const AnnotationIndex& index, std::string text, std::uint64_t limit = 100,
                       std::optional<AnnotationEntryKind> kind = std::nullopt, std::optional<PageId> page = {}) {
  return index.query({std::move(text), kind, page, limit});
}

TEST(AnnotationIndexTest, QueriesListAndSearchInScanOrder) {
  Fixture f = fixture();
  AnnotationIndex index(f.catalog);
  // A query of white space counts as empty and lists everything.
  AnnotationResults everything = find(index, " \n ");
  EXPECT_EQ(everything.revision, f.catalog.revision());
  std::vector<AnnotationEntryKind> kinds;
  for (const AnnotationEntry& e : everything.entries) kinds.push_back(e.kind);
  // Page by page: the marks of page 0 in their order, then for page 1 the bookmark before the
  // text.
  EXPECT_EQ(kinds, (std::vector<AnnotationEntryKind>{AnnotationEntryKind::sticky, AnnotationEntryKind::comment,
                                                     AnnotationEntryKind::ink, AnnotationEntryKind::bookmark,
                                                     AnnotationEntryKind::text}));
  EXPECT_EQ(everything.entries[0].excerpt, "Hidden treasure on the paper");
  // The story covers two pages but is listed once, at the first of them.
  const AnnotationEntry& story = everything.entries[4];
  EXPECT_EQ(story.pageIndex, 1u);
  EXPECT_DOUBLE_EQ(story.bounds.left, 0.1);
  EXPECT_DOUBLE_EQ(story.bounds.bottom, 0.6);

  // ASCII letters fold, inside words too; the paper's marks match for their sticky note.
  EXPECT_EQ(find(index, "alpha").entries.at(0).mark, f.note);
  EXPECT_EQ(find(index, "TREAS").entries.at(0).mark, f.sticky);
  EXPECT_EQ(find(index, "BETA").entries.at(0).kind, AnnotationEntryKind::text);
  // Text and kind must both fit: the words are in the note, which is not ink.
  EXPECT_EQ(find(index, "alpha value", 100, AnnotationEntryKind::ink).total, 0u);
  EXPECT_EQ(find(index, "", 100, AnnotationEntryKind::bookmark).total, 1u);
  // A bookmark is listed for the empty query but is not found by a letter.
  EXPECT_EQ(find(index, "a", 100, AnnotationEntryKind::bookmark).total, 0u);
  // With a page asked for, its share of a story is listed there.
  AnnotationResults third = find(index, "", 100, std::nullopt, f.catalog.page(2).id);
  ASSERT_EQ(third.entries.size(), 1u);
  EXPECT_EQ(third.entries[0].pageIndex, 2u);

  // The limit shortens `entries` only; `total` still counts all that matched.
  AnnotationResults one = find(index, "", 1);
  EXPECT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(one.total, 5u);
  EXPECT_TRUE(one.truncated);

  // The index is a snapshot: later edits do not reach it.
  f.catalog.setBookmark(f.catalog.page(0).id, true);
  EXPECT_EQ(find(index, "").total, 5u);
}

TEST(AnnotationIndexTest, QueriesAndExcerptsHaveLimits) {
  Fixture f = fixture();
  AnnotationIndex index(f.catalog);
  // The limit must be 1 to 2000, and the kind must be one of the enumeration's values.
  EXPECT_EQ(errorOf([&] { find(index, "", 0); }), "Invalid annotation query");
  EXPECT_EQ(errorOf([&] { find(index, "", 2001); }), "Invalid annotation query");
  EXPECT_EQ(errorOf([&] { find(index, "", 5, static_cast<AnnotationEntryKind>(8)); }), "Invalid annotation query");
  // Two limits apply. The raw query may have 1024 bytes, spaces included, so 1024 spaces pass and
  // list all five entries; 257 letters fit that limit but are too long as a search text.
  EXPECT_EQ(errorOf([&] { find(index, std::string(1025, ' ')); }), "Invalid annotation query");
  EXPECT_EQ(find(index, std::string(1024, ' ')).total, 5u);
  EXPECT_EQ(errorOf([&] { find(index, std::string(257, 'a')); }), "Annotation query too long");
  // 128 characters of four bytes each are 512 bytes, or 256 UTF-16 units. They are accepted, so
  // the shorter limit does not count bytes.
  std::string astral;
  for (int i = 0; i < 128; ++i) astral += "\xF0\x9F\x98\x80";
  EXPECT_EQ(find(index, astral).total, 0u);
  EXPECT_EQ(find(index, "\xC3\x89").total, 0u);  // no folding beyond ASCII

  std::vector<CatalogPage> pages = cf::pdfPages(1);
  // 400 bytes in all. The excerpt ends before the three-byte sign, at 383 bytes, since cutting
  // inside the sign would leave broken UTF-8.
  std::string text = std::string(383, 'x') + "\xE2\x82\xAC" + std::string(14, 'y');  // bytes 383..385: one sign
  pages[0].marks = {noteWith(text)};
  PageCatalog catalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard);
  EXPECT_EQ(AnnotationIndex(catalog).query({"", {}, {}, 5}).entries.at(0).excerpt, std::string(383, 'x'));
}

TEST(AnnotationIndexTest, ResolveRevealsOneAnnotation) {
  Fixture f = fixture();
  PageId first = f.catalog.page(0).id, second = f.catalog.page(1).id, third = f.catalog.page(2).id;
  // Without a mark the page's bookmark is meant; page 0 has none, so the next call gives nothing.
  EXPECT_EQ(AnnotationIndex::resolve(f.catalog, second, std::nullopt)->kind, AnnotationEntryKind::bookmark);
  EXPECT_FALSE(AnnotationIndex::resolve(f.catalog, first, std::nullopt));
  EXPECT_EQ(AnnotationIndex::resolve(f.catalog, first, f.sticky)->excerpt, "Hidden treasure on the paper");
  // A mark on the paper is no entry of its own, only its sticky note is.
  EXPECT_FALSE(AnnotationIndex::resolve(f.catalog, first, f.catalog.page(0).marks[1].id));  // on the paper
  // Asked for on page 2, the story is reported there, although a plain listing places it on page
  // 1.
  EXPECT_EQ(AnnotationIndex::resolve(f.catalog, third, f.story)->pageIndex, 2u);
  // An unknown page gives no result, even with a mark that exists.
  EXPECT_FALSE(AnnotationIndex::resolve(f.catalog, newPageId(), f.note));
}

TEST(AnnotationIndexTest, CoincidentNotesShareAnExactAnchor) {
  TextBox at{0.1, 0.1, 0.2, 0.2};
  TextBox nudged = at;
  // The next representable number after 0.2, the smallest difference there can be, is enough to
  // keep "d" out of the group.
  nudged.right = std::nextafter(0.2, 1.0);
  std::vector<Mark> marks = {noteWith("a", at), noteWith("b", at), noteWith("c", at), noteWith("d", nudged),
                             cf::penStroke(0.5, 3)};
  // "c" has the same box but now lies on another page, so it does not join "a" and "b".
  marks[2].page = 1;
  marks[4].bounds = {2, 2, 1, 1};  // not a note: never looked at
  std::vector<CoincidentNotes> groups = coincidentNotes(marks);
  // Only the pair is returned: "c" and "d" stand alone and form no group. The indices are
  // positions in `marks`.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].indices, (std::vector<std::uint64_t>{0, 1}));
  // A note that reaches even slightly past the page edge at 1 makes the whole call fail.
  marks[3].bounds.right = 1.0000001;
  EXPECT_EQ(errorOf([&] { coincidentNotes(marks); }), "Invalid note group anchor");
}

}  // namespace
}  // namespace tolvo_pdf::store_test
