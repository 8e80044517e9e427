/*
 * Checks how a run of characters on a PDF page is anchored and found again, and where a comment
 * badge goes beside a box. An anchor holds a first index, a count and a digest of the page's text;
 * resolving it compares the digest and then joins the boxes of the run. Malformed anchors throw,
 * while well-formed ones that no longer match give an empty result.
 */
#include <gtest/gtest.h>

#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "core/drawing/PdfTextAnchor.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

using testing_support::errorOf;

// "Hi" and a space without a box, then a character off the page.
PageText sample() {
  PageText text;
  text.characters = {{'H', TextBox{0.1, 0.2, 0.12, 0.23}, false},
                     {'i', TextBox{0.12, 0.21, 0.13, 0.23}, false},
                     {' ', std::nullopt, false},
                     {'x', std::nullopt, true}};
  return text;
}

TEST(PdfTextAnchorTest, FingerprintIsTheDigestOfThePackedText) {
  Bytes packed;
  for (char c : std::string("TolvoPDF scalar anchor v1:")) packed.push_back(static_cast<std::uint8_t>(c));
  // The character count as four bytes, lowest first, followed by five bytes per character: its
  // code in four bytes, then the off-page flag. Boxes are not part of the digest.
  packed.insert(packed.end(), {4, 0, 0, 0});
  packed.insert(packed.end(), {'H', 0, 0, 0, 0, 'i', 0, 0, 0, 0, ' ', 0, 0, 0, 0, 'x', 0, 0, 0, 1});
  EXPECT_EQ(pageTextFingerprint(sample()), dataSHA256(packed));
}

TEST(PdfTextAnchorTest, MakeAndResolve) {
  PageText text = sample();
  // Covers 'H' and 'i', so the resolved box is the union of theirs: 0.1 to 0.13 across and 0.2 to
  // 0.23 down.
  PdfTextAnchor anchor = makePdfTextAnchor(text, 0, 2);
  EXPECT_EQ(anchor.pageTextDigest, pageTextFingerprint(text));
  auto box = resolvePdfTextAnchor(text, anchor);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->left, 0.1);
  EXPECT_EQ(box->top, 0.2);
  EXPECT_EQ(box->right, 0.13);
  EXPECT_EQ(box->bottom, 0.23);

  // Moving a box leaves the digest alone, so the anchor follows to the new place.
  PageText moved = text;
  moved.characters[0].box = TextBox{0.5, 0.5, 0.6, 0.6};
  EXPECT_EQ(resolvePdfTextAnchor(moved, anchor)->right, 0.6);
  PageText changed = text;
  changed.characters[1].unicode = 'o';
  EXPECT_FALSE(resolvePdfTextAnchor(changed, anchor));
  // The changed character lies outside the anchored run, yet the digest covers the whole page.
  PageText flagged = text;
  flagged.characters[3].offPage = false;
  EXPECT_FALSE(resolvePdfTextAnchor(flagged, anchor));
  // 3 + 5 runs past the four characters, although the digest still matches.
  PdfTextAnchor past = anchor;
  past.first = 3;
  past.count = 5;
  EXPECT_FALSE(resolvePdfTextAnchor(text, past));

  // Characters 2 and 3 both lack a box.
  EXPECT_EQ(errorOf([&] { makePdfTextAnchor(text, 2, 2); }), "Source anchor has no visible text");
  EXPECT_EQ(errorOf([&] { makePdfTextAnchor(text, 0, 0); }), "Invalid PDF text anchor");
  PdfTextAnchor upper = anchor;
  upper.pageTextDigest[0] = 'A';
  EXPECT_EQ(errorOf([&] { resolvePdfTextAnchor(text, upper); }), "Invalid PDF text anchor");
}

TEST(PdfTextAnchorTest, Limits) {
  std::string digest(64, 'a');
  // First plus count may reach 2097152 but not pass it, and one anchor spans at most 16384
  // characters.
  EXPECT_NO_THROW(validatePdfTextAnchor({2097151, 1, digest}));
  EXPECT_THROW(validatePdfTextAnchor({2097151, 2, digest}), Error);
  EXPECT_NO_THROW(validatePdfTextAnchor({0, 16384, digest}));
  EXPECT_THROW(validatePdfTextAnchor({0, 16385, digest}), Error);
  EXPECT_THROW(validatePdfTextAnchor({0, 1, std::string(63, 'a')}), Error);
  PageText big;
  big.characters.resize(2097153);
  EXPECT_EQ(errorOf([&] { pageTextFingerprint(big); }), "Source anchor page exceeds limit");
  // The oversized page that makes the fingerprint throw just gives no box here.
  EXPECT_FALSE(resolvePdfTextAnchor(big, {0, 1, digest}));
}

TEST(PdfTextAnchorTest, BadgePlacement) {
  PageSize letter{612, 792};
  // No room above or to the left: 2 points below the box.
  auto corner = sourceCommentBadge(letter, {0, 0, 0.1, 0.05});
  ASSERT_TRUE(corner);
  EXPECT_NEAR(corner->top, 0.05 + 2.0 / 792, 1e-15);
  EXPECT_EQ(corner->left, 0);
  // 10 points from the top, with room on the left: beside the box at its top.
  auto side = sourceCommentBadge(letter, {0.5, 10.0 / 792, 0.6, 0.1});
  ASSERT_TRUE(side);
  EXPECT_NEAR(side->right, 0.5 - 2.0 / 612, 1e-15);
  EXPECT_NEAR(side->top, 10.0 / 792, 1e-15);
  auto above = sourceCommentBadge(letter, {0.5, 0.5, 0.6, 0.6});
  EXPECT_NEAR(above->bottom, 0.5 - 2.0 / 792, 1e-15);
  // On a page 10 points wide the badge is cut to the full width.
  auto narrow = sourceCommentBadge({10, 100}, {0.2, 0.5, 0.4, 0.6});
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->left, 0);
  EXPECT_EQ(narrow->right, 1);
  // A page without width, or a box without width, gets no badge.
  EXPECT_FALSE(sourceCommentBadge({0, 10}, {0.2, 0.5, 0.4, 0.6}));
  EXPECT_FALSE(sourceCommentBadge(letter, {0.4, 0.5, 0.4, 0.6}));
}

}  // namespace
}  // namespace tolvo_pdf::drawing
