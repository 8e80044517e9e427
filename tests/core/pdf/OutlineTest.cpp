/*
 * Reads bookmarks from generated PDFs and compares their order, parents, titles and destinations,
 * as well as the limits on the walk. The tests describe an outline as nested items; one helper
 * turns these into linked objects, and another adds pages and catalog and returns the finished
 * bytes. Reading gives a flat list in which an entry names its parent by index, plus a flag that
 * tells when something was cut or replaced. The later tests go past the limits on depth, title
 * length and count, and into a cycle.
 */
#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf {
namespace {

using testing::PdfBuilder;

/// An outline item; "PAGE0", "PAGE1" in `dest` stand for the page references.
struct Item {
  // Pasted into the file as raw PDF syntax, so the delimiters belong to the value: (A) or
  // <FEFF0048>.
  std::string title;
  // An empty string writes no /Dest.
  std::string dest;
  std::vector<Item> kids;
  // Decides the sign of /Count; an item without children gets no /Count at all.
  bool open = true;
};

/// Writes `items` as the children of `parent`; returns the first and last object numbers.
std::pair<int, int> writeItems(PdfBuilder& pdf, const std::vector<Item>& items, int parent,
                               const std::vector<int>& pages) {
  // Siblings get their numbers first, because /Next refers to an item not yet written. `items`
  // must not be empty, since the result takes the first and last number; the recursion below skips
  // childless items for this reason.
  std::vector<int> numbers;
  for (std::size_t i = 0; i < items.size(); ++i) numbers.push_back(pdf.reserve());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    std::string dest = item.dest;
    // Repeats until no marker is left. The fixed length of 5 covers PAGE and one digit, which is
    // enough for up to ten pages.
    for (std::size_t p = 0; p < pages.size(); ++p)
      for (std::size_t at; (at = dest.find("PAGE" + std::to_string(p))) != std::string::npos;)
        dest.replace(at, 5, PdfBuilder::ref(pages[p]));
    std::string body = "<< /Title " + item.title + " /Parent " + PdfBuilder::ref(parent);
    if (!dest.empty()) body += " /Dest " + dest;
    if (i > 0) body += " /Prev " + PdfBuilder::ref(numbers[i - 1]);
    if (i + 1 < items.size()) body += " /Next " + PdfBuilder::ref(numbers[i + 1]);
    if (!item.kids.empty()) {
      // The children are written before this item's own body is complete, as /First and /Last come
      // from them. A closed item with one child gets /Count -1.
      auto [first, last] = writeItems(pdf, item.kids, numbers[i], pages);
      body += " /First " + PdfBuilder::ref(first) + " /Last " + PdfBuilder::ref(last) + " /Count " +
              std::to_string(item.open ? int(item.kids.size()) : -int(item.kids.size()));
    }
    pdf.set(numbers[i], body + " >>");
  }
  return {numbers.front(), numbers.back()};
}

/// Two pages of 200 × 100 (the first turned a quarter) and the outline `items`.
Bytes outlined(const std::vector<Item>& items) {
  PdfBuilder pdf;
  // Numbers are reserved up front because catalog, page tree, pages and outline refer to one
  // another.
  int catalog = pdf.reserve(), tree = pdf.reserve(), outlines = pdf.reserve();
  std::vector<int> pages{pdf.reserve(), pdf.reserve()};
  for (int page : pages) pdf.set(page, "<< /Type /Page /Parent " + pdf.ref(tree) + " /MediaBox [0 0 200 100] >>");
  pdf.set(tree, "<< /Type /Pages /Kids [" + pdf.ref(pages[0]) + " " + pdf.ref(pages[1]) + "] /Count 2 >>");
  auto [first, last] = writeItems(pdf, items, outlines, pages);
  pdf.set(outlines, "<< /Type /Outlines /First " + pdf.ref(first) + " /Last " + pdf.ref(last) + " >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + pdf.ref(tree) + " /Outlines " + pdf.ref(outlines) + " >>");
  return pdf.finish(catalog);
}

TEST(Outline, ReadsTheTreeInPreOrderWithDestinations) {
  // PDF measures up from the bottom of the 100-point page, while locations are fractions down from
  // the top: 50 gives 0.5, and /FitH 25 gives 1 - 25/100 = 0.75. The last title is UTF-16, an H
  // and a surrogate pair that must come out as one four-byte UTF-8 character.
  std::vector<Item> items{
      {"(A)", "[PAGE0 /XYZ 0 100 0]", {{"(A1)", "[PAGE1 /XYZ -30 50 2]", {}}, {"(A2)", "[PAGE1 /FitH 25]", {}}}},
      {"(B)", "[PAGE1 /Fit]", {{"(B1)", "[12 /Fit]", {}}}, false},
      {"<FEFF0048D83DDE00>", "", {}}};
  Document document(outlined(items), "");
  DocumentOutline outline = document.outline({});
  EXPECT_FALSE(outline.truncated);
  ASSERT_EQ(outline.entries.size(), 6u);
  const char* titles[] = {"A", "A1", "A2", "B", "B1", "H\xF0\x9F\x98\x80"};
  // Parents are indexes into the same flat list: B sits at 3, so B1 names 3.
  std::optional<std::size_t> parents[] = {std::nullopt, 0, 0, std::nullopt, 3, std::nullopt};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(outline.entries[i].title, titles[i]);
    EXPECT_EQ(outline.entries[i].parent, parents[i]);
  }
  EXPECT_TRUE(outline.entries[0].expanded);
  EXPECT_FALSE(outline.entries[3].expanded);

  const auto& a = outline.entries[0].destination;
  ASSERT_TRUE(a && a->location);
  EXPECT_EQ(a->page, 0);
  EXPECT_NEAR(a->location->x, 0, 1e-12);
  EXPECT_NEAR(a->location->y, 0, 1e-12);
  EXPECT_FALSE(a->zoom) << "a zoom of 0 is left out";
  const auto& a1 = outline.entries[1].destination;
  ASSERT_TRUE(a1 && a1->location && a1->zoom);
  EXPECT_EQ(a1->location->x, 0) << "left of the page, clamped";
  EXPECT_NEAR(a1->location->y, 0.5, 1e-12);
  EXPECT_EQ(*a1->zoom, 2);
  const auto& a2 = outline.entries[2].destination;
  ASSERT_TRUE(a2 && a2->location);
  EXPECT_NEAR(a2->location->x, 0, 1e-12);
  EXPECT_NEAR(a2->location->y, 0.75, 1e-12);
  const auto& b = outline.entries[3].destination;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->page, 1);
  // /Fit names a page but no point on it.
  EXPECT_FALSE(b->location);
  EXPECT_FALSE(outline.entries[4].destination) << "page 12 of two";
  EXPECT_FALSE(outline.entries[5].destination);
}

TEST(Outline, DocumentWithoutBookmarks) {
  DocumentOutline outline = Document(testing::simpleDocument({{100, 100}}), "").outline({});
  // A missing outline is an empty result and does not count as cut short.
  EXPECT_TRUE(outline.entries.empty());
  EXPECT_FALSE(outline.truncated);
}

TEST(Outline, DeepChainsAreCut) {
  Item chain{"(0)", "", {}};
  // Wraps the chain from the inside out into 70 nested levels, with (1) outermost and (0)
  // innermost.
  for (int depth = 69; depth > 0; --depth) chain = Item{"(" + std::to_string(depth) + ")", "", {chain}};
  DocumentOutline outline = Document(outlined({chain}), "").outline({});
  // The outer 64 levels survive. The last entry has index 63 and the one before it as its parent.
  EXPECT_EQ(outline.entries.size(), 64u);
  EXPECT_TRUE(outline.truncated);
  EXPECT_EQ(outline.entries.back().parent, 62u);
}

TEST(Outline, TitlesUpTo4096UnitsAreKept) {
  std::string units;
  // 0041 is one UTF-16 unit, the letter A. The second item has 4097 of them, one too many: it
  // keeps its entry but gets a placeholder title, and the outline is reported as truncated.
  for (int i = 0; i < 4096; ++i) units += "0041";
  DocumentOutline outline =
      Document(outlined({{"<FEFF" + units + ">", "", {}}, {"<FEFF" + units + "0041>", "", {}}}), "").outline({});
  ASSERT_EQ(outline.entries.size(), 2u);
  EXPECT_TRUE(outline.entries[0].title == std::string(4096, 'A'));
  EXPECT_EQ(outline.entries[1].title, "[Title unavailable]");
  EXPECT_TRUE(outline.truncated);
}

TEST(Outline, CyclesEndTheWalk) {
  // A's only child C lists A as its next sibling.
  PdfBuilder pdf;
  int catalog = pdf.reserve(), tree = pdf.reserve(), outlines = pdf.reserve(), page = pdf.reserve();
  int a = pdf.reserve(), c = pdf.reserve(), b = pdf.reserve();
  pdf.set(page, "<< /Type /Page /Parent " + pdf.ref(tree) + " /MediaBox [0 0 100 100] >>");
  pdf.set(tree, "<< /Type /Pages /Kids [" + pdf.ref(page) + "] /Count 1 >>");
  pdf.set(a, "<< /Title (A) /Parent " + pdf.ref(outlines) + " /Next " + pdf.ref(b) + " /First " + pdf.ref(c) +
                 " /Last " + pdf.ref(c) + " /Count 1 >>");
  // Following /Next from C leads back to its own parent, so a walk that merely followed the links
  // would go round A and C without end.
  pdf.set(c, "<< /Title (C) /Parent " + pdf.ref(a) + " /Next " + pdf.ref(a) + " >>");
  pdf.set(b, "<< /Title (B) /Parent " + pdf.ref(outlines) + " /Prev " + pdf.ref(a) + " >>");
  pdf.set(outlines, "<< /Type /Outlines /First " + pdf.ref(a) + " /Last " + pdf.ref(b) + " >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + pdf.ref(tree) + " /Outlines " + pdf.ref(outlines) + " >>");
  DocumentOutline outline = Document(pdf.finish(catalog), "").outline({});
  EXPECT_TRUE(outline.truncated);
  std::vector<std::string> titles;
  for (const OutlineEntry& entry : outline.entries) titles.push_back(entry.title);
  // Sorting brings equal titles together for the duplicate check. It also leaves open in which
  // order the entries come and whether B is reached.
  std::sort(titles.begin(), titles.end());
  EXPECT_TRUE(std::adjacent_find(titles.begin(), titles.end()) == titles.end()) << "every bookmark at most once";
  EXPECT_LE(titles.size(), 3u);
}

TEST(Outline, TenThousandEntriesAtMost) {
  // One more than the limit and without nesting, so the count ends the walk and not the depth.
  std::vector<Item> items(10'001, Item{"(x)", "", {}});
  DocumentOutline outline = Document(outlined(items), "").outline({});
  EXPECT_EQ(outline.entries.size(), 10'000u);
  EXPECT_TRUE(outline.truncated);
}

}  // namespace
}  // namespace tolvo_pdf
