/*
 * Checks character boxes, range boxes, search, cancellation and coordinate maps of Document on
 * small PDFs built in memory. Most tests take their pages from simpleDocument; two helpers
 * assemble a PDF object by object because they need a font with a ToUnicode map. Boxes are
 * fractions of the displayed page, 0 to 1 with the top at 0, so pixels are divided by the image
 * size before they are compared with them. Character indices count UTF-16 units, and search
 * matches and selection ranges use the same indices.
 */
#include <cmath>

#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

using testing::PageSpec;
using testing::simpleDocument;
using testing::textContent;

// The margin widens the box on all four sides and is in the same page fractions; top is the
// smaller value, as y grows downwards.
bool inside(const TextBox& box, double x, double y, double margin) {
  return x >= box.left - margin && x <= box.right + margin && y >= box.top - margin && y <= box.bottom + margin;
}

// Renders a turned page and asks that the centre of each dark pixel lies in some character's box,
// which fails if the boxes ignore the rotation or the page size.
TEST(Text, CharacterBoxesCoverTheInkedPixels) {
  Document document(simpleDocument({{300, 100, textContent("Ink, boxes & glyphs!", 20, 40, 24), "/Rotate 90", {}}}),
                    "");
  PageText text = document.textSnapshot(0, {});
  ASSERT_EQ(text.characters.size(), 20u);
  EXPECT_EQ(text.characters[0].unicode, U'I');
  EXPECT_EQ(document.text(0), "Ink, boxes & glyphs!");
  Image image = document.render(0, 4, std::nullopt, 0);
  double pixelWidth = 1.0 / image.width, pixelHeight = 1.0 / image.height;
  int inked = 0, uncovered = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // Pixels take four bytes, and the second one decides: 128 or more counts as background. In
      // an image 400 wide, pixel x 3, y 2 is read at (2 * 400 + 3) * 4 + 1 = 3213.
      if (image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4 + 1] >= 128) continue;
      ++inked;
      // Adding 0.5 takes the centre of the pixel instead of its corner.
      double nx = (x + 0.5) * pixelWidth, ny = (y + 0.5) * pixelHeight;
      bool covered = false;
      // Ink may lie outside a box by up to two pixels, measured on the axis where a pixel is the
      // larger share of the page.
      for (const TextCharacter& c : text.characters)
        covered = covered || (c.box && inside(*c.box, nx, ny, 2 * std::max(pixelWidth, pixelHeight)));
      uncovered += covered ? 0 : 1;
    }
  // Without this a blank image would pass, having no uncovered pixels.
  EXPECT_GT(inked, 1000);
  EXPECT_EQ(uncovered, 0);
  for (const TextCharacter& c : text.characters) {
    // A space leaves no ink, so the test does not require a box for it.
    if (c.unicode == U' ') continue;
    ASSERT_TRUE(c.box) << char(c.unicode);
    // The page is turned a quarter: the line runs downwards, so later characters sit lower.
    EXPECT_TRUE(c.box->left >= 0 && c.box->right <= 1 && c.box->top >= 0 && c.box->bottom <= 1);
  }
  EXPECT_LT(text.characters[0].box->top, text.characters[19].box->top);
}

// "L" starts 50 units left of the page and lies wholly outside it; "H" starts at 195 of 200 and
// crosses the right edge. The first has no box and is flagged, the second keeps a box cut off at
// exactly 1.0.
TEST(Text, OffPageAndClippedCharacters) {
  Document document(
      simpleDocument({{200, 100, textContent("L", -50, 50), "", {}}, {200, 100, textContent("H", 195, 50), "", {}}}),
      "");
  // Looks through both pages. A fatal assertion cannot be used in a lambda that returns a value,
  // so a miss records a failure and hands back an empty character.
  auto find = [&](char32_t c) {
    for (int page = 0; page < 2; ++page)
      for (const TextCharacter& character : document.textSnapshot(page, {}).characters)
        if (character.unicode == c) return character;
    ADD_FAILURE() << "no character " << char(c);
    return TextCharacter{};
  };
  TextCharacter left = find(U'L'), right = find(U'H');
  EXPECT_FALSE(left.box);
  EXPECT_TRUE(left.offPage);
  ASSERT_TRUE(right.box);
  EXPECT_EQ(right.box->right, 1.0) << "clipped at the page edge";
  EXPECT_FALSE(right.offPage);
}

/// A page whose text "xA" shows "A" through a ToUnicode map as U+1F600, a character outside the BMP.
Bytes supplementaryDocument() {
  testing::PdfBuilder pdf;
  int catalog = pdf.reserve(), tree = pdf.reserve(), page = pdf.reserve();
  // Two codes are mapped: 41, the letter "A", to the UTF-16 pair D83D DE00, and 78, the letter
  // "x", to itself. The pair stands for 10000 + 3D * 400 + 200 = 1F600, all in hexadecimal.
  int cmap = pdf.stream("",
                        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 "
                        "def\n1 begincodespacerange <00> <FF> endcodespacerange\n2 beginbfchar <41> <D83DDE00> <78> "
                        "<0078> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end");
  int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + pdf.ref(cmap) + " >>");
  int contents = pdf.stream("", textContent("xA", 10, 50));
  pdf.set(page, "<< /Type /Page /Parent " + pdf.ref(tree) + " /MediaBox [0 0 200 100] /Resources << /Font << /F1 " +
                    pdf.ref(font) + " >> >> /Contents " + pdf.ref(contents) + " >>");
  pdf.set(tree, "<< /Type /Pages /Kids [" + pdf.ref(page) + "] /Count 1 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + pdf.ref(tree) + " >>");
  return pdf.finish(catalog);
}

// text() joins the pair into one four-byte UTF-8 sequence, while the snapshot keeps one entry for
// each UTF-16 unit: "x", the high half and the low half, three entries for two glyphs.
TEST(Text, SurrogatePairsBecomeOneCharacterOfText) {
  Document document(supplementaryDocument(), "");
  EXPECT_EQ(document.text(0), "x\xF0\x9F\x98\x80");
  PageText snapshot = document.textSnapshot(0, {});
  ASSERT_EQ(snapshot.characters.size(), 3u) << "one entry per text index";
  EXPECT_EQ(snapshot.characters[1].unicode, 0xD83Du);
  EXPECT_EQ(snapshot.characters[2].unicode, 0xDE00u);
}

TEST(Text, RangeBoxes) {
  Document document(simpleDocument({{200, 100, textContent("abcdef", 10, 50), "", {}}}), "");
  // Six characters on one line merge into a single box.
  auto all = document.textRangeBoxes(0, 0, 6);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_LT(all[0].left, all[0].right);
  EXPECT_EQ(document.textRangeBoxes(0, 5, 1).size(), 1u);
  // Valid indices are 0 to 5. The pairs start past the end, ask for nothing, start below zero, and
  // run from 3 to beyond the last character (3 + 4 = 7).
  for (auto [first, count] : {std::pair{6, 1}, std::pair{0, 0}, std::pair{-1, 1}, std::pair{3, 4}})
    EXPECT_ERROR(document.textRangeBoxes(0, first, count), "Invalid selection range");
}

TEST(Text, SearchFindsVisibleMatchesUpToTheLimit) {
  // The second run starts at x = -200, so its "apple" is in the page's text but not on the page.
  Document document(
      simpleDocument({{300, 100, textContent("Apple apple APPLE", 10, 50) + textContent("apple", -200, 20), "", {}}}),
      "");
  PageMatches all = document.findText(0, u"apple", 10, {});
  ASSERT_EQ(all.matches.size(), 3u) << "case is ignored; the match off the page is not returned";
  EXPECT_FALSE(all.truncated);
  // "Apple " takes indices 0 to 5, so the second match starts at 6.
  EXPECT_EQ(all.matches[1].first, 6);
  EXPECT_EQ(all.matches[1].count, 5);
  EXPECT_FALSE(all.matches[1].boxes.empty());
  // The limit of 1 stops short of the three visible matches, which sets `truncated`; with the
  // limit of 10 above it stayed false.
  PageMatches first = document.findText(0, u"apple", 1, {});
  EXPECT_EQ(first.matches.size(), 1u);
  EXPECT_TRUE(first.truncated);
  EXPECT_TRUE(document.findText(0, u"pear", 5, {}).matches.empty());

  // The refused queries lie just outside the range, with 0 and 257 units, or hold a NUL. That last
  // one is built with an explicit length of 3, because a plain literal would end at the NUL.
  const char* query = "Search requires 1\u2013256 UTF-16 units without NUL";
  EXPECT_ERROR(document.findText(0, u"", 5, {}), query);
  EXPECT_ERROR(document.findText(0, std::u16string(257, u'a'), 5, {}), query);
  EXPECT_ERROR(document.findText(0, std::u16string(u"a\0b", 3), 5, {}), query);
  // 0 and 1001 are the nearest limits on either side of the accepted range.
  EXPECT_ERROR(document.findText(0, u"a", 0, {}), "Search limit must be 1\u20131000");
  EXPECT_ERROR(document.findText(0, u"a", 1001, {}), "Search limit must be 1\u20131000");
  EXPECT_ERROR(document.findText(9, u"a", 1, {}), "Page index out of range");
}

TEST(Text, RequestsAreCancelled) {
  Document document(simpleDocument({{300, 100, textContent("cancel me", 10, 50), "", {}}}), "");
  int polls = 0;
  // Counts the polls and never cancels, as the count is above zero from the first call on.
  auto counting = [&] { return ++polls < 0; };
  EXPECT_EQ(document.textSnapshot(0, counting).characters.size(), 9u);
  EXPECT_EQ(polls, 4) << "before the lock, on entry, at index 0 and after the last character";
  EXPECT_ERROR(document.findText(0, u"me", 5, [] { return true; }), "Text request cancelled");
  polls = 0;
  // The third poll is the one at index 0, so the request stops after it has entered the page and
  // not before it began.
  EXPECT_ERROR(document.textSnapshot(0, [&] { return ++polls > 2; }), "Text request cancelled");
  polls = 0;
  // The outline polls too, and reports its cancellation with a message of its own.
  EXPECT_ERROR(document.outline([&] { return ++polls > 0; }), "Outline request cancelled");
}

// A page without content gives empty results, not errors, and its search does not count as
// truncated.
TEST(Text, EmptyPage) {
  Document document(simpleDocument({{100, 100}}), "");
  EXPECT_TRUE(document.textSnapshot(0, {}).characters.empty());
  EXPECT_EQ(document.text(0), "");
  PageMatches none = document.findText(0, u"x", 3, {});
  EXPECT_TRUE(none.matches.empty());
  EXPECT_FALSE(none.truncated);
}

/// Three pages: plain text; characters beyond ASCII that fold or decompose to ASCII letters, shown through a
/// ToUnicode map ("A" to "F" become U+0130, the Kelvin sign, the "fi" ligature, a full-width "A", "ß" and "É");
/// and a page without text.
Bytes foldingDocument() {
  testing::PdfBuilder pdf;
  int catalog = pdf.reserve(), tree = pdf.reserve();
  int plain = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Seven entries: the space maps to itself, so the words stay apart, and the codes 41 to 46 map
  // to the six special characters.
  int cmap = pdf.stream("",
                        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 "
                        "def\n1 begincodespacerange <00> <FF> endcodespacerange\n7 beginbfchar <20> <0020> <41> "
                        "<0130> <42> <212A> <43> <FB01> <44> <FF21> <45> <00DF> <46> <00C9> endbfchar\nendcmap "
                        "CMapName currentdict /CMap defineresource pop end end");
  int mapped = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + pdf.ref(cmap) + " >>");
  std::string kids;
  // Writes one page and appends it to `kids`, so the order of the calls is the page order. The
  // /Count of 3 below must match the number of calls.
  auto page = [&](int font, const std::string& content) {
    int number = pdf.reserve();
    pdf.set(number, "<< /Type /Page /Parent " + pdf.ref(tree) + " /MediaBox [0 0 300 100] /Resources << /Font << " +
                        "/F1 " + pdf.ref(font) + " >> >> /Contents " + pdf.ref(pdf.stream("", content)) + " >>");
    kids += pdf.ref(number) + " ";
  };
  page(plain, textContent("Page 7 of 12, office ss", 10, 50));
  page(mapped, textContent("A B C D E F", 10, 50));
  page(plain, "");
  pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + pdf.ref(tree) + " >>");
  return pdf.finish(catalog);
}

// A search must not depend on what the document was asked before. `searched` has visited each page
// already and must return the same matches, flags and boxes as a document opened anew.
TEST(Text, PagesSearchedBeforeGiveTheSameMatches) {
  const Bytes pdf = foldingDocument();
  Document searched(pdf, "");
  // What this query finds does not matter; it makes `searched` go through the text of each page
  // once.
  for (int page = 0; page < 3; ++page) searched.findText(page, u"x", 1, {});
  // The queries mix plain hits, such as "ice" inside "office", letters that the mapped characters
  // may fold to, and letters that are absent, such as "q".
  for (const std::u16string query :
       {u"i", u"I", u"k", u"fi", u"a", u"ss", u"e", u"\u00C9", u"page 7", u"7", u"12", u"q", u"zz", u"ice", u" "}) {
    // Opened again for each query, so that each page is searched for the first time here.
    Document fresh(pdf, "");
    for (int page = 0; page < 3; ++page) {
      const PageMatches first = fresh.findText(page, query, 10, {});
      const PageMatches again = searched.findText(page, query, 10, {});
      // Fatal, because the loop below indexes both lists by the same `i`; the check of the box
      // counts is fatal for the same reason.
      ASSERT_EQ(again.matches.size(), first.matches.size()) << "page " << page << ", query of " << query.size();
      EXPECT_EQ(again.truncated, first.truncated);
      for (std::size_t i = 0; i < first.matches.size(); ++i) {
        EXPECT_EQ(again.matches[i].first, first.matches[i].first);
        EXPECT_EQ(again.matches[i].count, first.matches[i].count);
        ASSERT_EQ(again.matches[i].boxes.size(), first.matches[i].boxes.size());
        for (std::size_t b = 0; b < first.matches[i].boxes.size(); ++b) {
          // Compared for exact equality, without a tolerance: both documents hold the same bytes,
          // so the boxes should not differ at all.
          const TextBox x = again.matches[i].boxes[b], y = first.matches[i].boxes[b];
          EXPECT_TRUE(x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom);
        }
      }
    }
  }
  // A page known to lack a letter of the query is passed over without being loaded: the request is polled once,
  // before the engine lock, where a loaded page is polled again before its first candidate.
  int polls = 0;
  auto counting = [&] { return ++polls < 0; };
  EXPECT_TRUE(searched.findText(2, u"q", 5, counting).matches.empty());
  EXPECT_EQ(polls, 1);
  polls = 0;
  // The letters occur in "of" and "Page", but never as "fog". The letter check can only rule a
  // page out, so this page is loaded and polled a second time before it yields nothing.
  EXPECT_TRUE(searched.findText(0, u"fog", 5, counting).matches.empty());
  EXPECT_EQ(polls, 2) << "page 0 holds f, o and g";
}

TEST(Text, DeviceAndPageMapsAreInverse) {
  // The crop box starts away from the origin and the page has its own rotation, so a map that
  // forgets the offset or either rotation is likely to show.
  Document document(simpleDocument({{300, 200, "", "/CropBox [10 20 250 180] /Rotate 270", {}}}), "");
  // Display rotations are quarter turns, 0 to 3, applied on top of the page's own. The points are
  // two opposite corners of the crop box and one between them.
  for (int rotation = 0; rotation < 4; ++rotation)
    for (Point p : {Point{10, 20}, Point{123.25, 77.5}, Point{250, 180}}) {
      Point device = document.pageToDevice(0, 2.5, p, rotation);
      Point back = document.deviceToPage(0, 2.5, device, rotation);
      EXPECT_NEAR(back.x, p.x, 1e-9);
      EXPECT_NEAR(back.y, p.y, 1e-9);
    }
  // The refused inputs are a coordinate that is not a number, one of 20 million, a fifth quarter
  // turn and a scale of zero.
  EXPECT_ERROR(document.pageToDevice(0, 1, {double(NAN), 0}, 0), "Invalid coordinate");
  EXPECT_ERROR(document.deviceToPage(0, 1, {2e7, 0}, 0), "Invalid coordinate");
  EXPECT_ERROR(document.deviceToPage(0, 1, {0, 0}, 4), "Invalid display rotation");
  EXPECT_ERROR(document.deviceToPage(0, 0, {0, 0}, 0), "Scale must be finite and positive");
}

}  // namespace
}  // namespace tolvo_pdf
