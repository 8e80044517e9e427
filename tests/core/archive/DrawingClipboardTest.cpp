/*
 * Checks the clipboard frame for copied drawings and the placing of its marks on a page. Encoding
 * wraps a session of marks from a single page in a 28-byte header that carries the page size, and
 * decoding checks the header before it opens the session. Placing then works on the decoded value
 * alone: it scales and moves the marks, and renews the identities that link them to each other.
 * Refusals are compared by their message, so the order of the checks is part of what is tested.
 */
#include <gtest/gtest.h>

#include <limits>

#include "SessionFixtures.h"
#include "core/archive/clipboard/DrawingClipboard.h"
#include "core/archive/session/SessionArchive.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace testing;

// Works on its own copy of the mark, so one fixture can serve several pages and identities.
Mark onPage(Mark m, std::int32_t page, std::uint8_t id) {
  m.page = page;
  m.id = markId(id);
  return m;
}

// A straight pen stroke across the box, in normalised units.
Mark diagonal(TextBox box, std::uint8_t id) {
  // The endpoints are opposite corners of the box, so the extent of the stroke is known and the
  // placing tests can work out their numbers from it.
  Mark m = stroke(Tool::pen, {{box.left, box.top}, {box.right, box.bottom}});
  m.smoothing = InkSmoothing::straight;
  m.id = markId(id);
  return m;
}

TEST(DrawingClipboard, RoundTripsTheMarksOfOnePage) {
  Mark anchored = onPage(note(), 3, 2);
  anchored.sourceAnchor = PdfTextAnchor{1, 4, std::string(64, 'e')};
  std::vector<Mark> marks{onPage(pen(), 3, 1), anchored, onPage(image(imageAsset(5)), 3, 3)};
  Bytes bytes = encodeDrawingClipboard(marks, {300, 400});
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "TLVOCLIP");
  DrawingClipboard clipboard = decodeDrawingClipboard(bytes);
  EXPECT_EQ(clipboard.pageSize.width, 300);
  EXPECT_EQ(clipboard.pageSize.height, 400);
  ASSERT_EQ(clipboard.marks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    Mark expected = marks[i];
    // The copy does not keep its page number: marks taken from page 3 come back on page 0, the
    // only page of the session inside.
    expected.page = 0;
    EXPECT_EQ(LegacyWriter::canonical(clipboard.marks[i]), LegacyWriter::canonical(expected)) << i;
  }
  // The session inside is bound to the frame's page size.
  Bytes resized = bytes;
  ByteWriter width;
  width.f64(301);
  // Bytes 12 to 19 hold the frame's width as an f64. Only they become 301, while the session
  // behind the header still says 300.
  std::copy(width.data().begin(), width.data().end(), resized.begin() + 12);
  EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(resized); }), "Session page geometry mismatch");
}

TEST(DrawingClipboard, RefusedCopiesAndFrames) {
  EXPECT_EQ(errorOf([] { encodeDrawingClipboard({}, {300, 400}); }), "No valid drawings to copy");
  std::vector<Mark> one{pen()};
  // An unusable page size gets the same message as an empty selection.
  EXPECT_EQ(errorOf([&] { encodeDrawingClipboard(one, {0, 400}); }), "No valid drawings to copy");
  std::vector<Mark> twoPages{onPage(pen(), 0, 1), onPage(pen(), 1, 2)};
  EXPECT_EQ(errorOf([&] { encodeDrawingClipboard(twoPages, {300, 400}); }), "Copy one page at a time");

  Bytes good = encodeDrawingClipboard(one, {300, 400});
  // The header takes 28 bytes: 8 of magic, 4 of version and 8 each for width and height. With 27
  // it is one byte short.
  EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(Bytes(good.begin(), good.begin() + 27)); }),
            "Unsupported drawing clipboard");
  Bytes version = good;
  version[8] = 2;
  EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(version); }), "Unsupported drawing clipboard");
  Bytes magic = good;
  magic[0] = 'X';
  EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(magic); }), "Unsupported drawing clipboard");
  // The session inside still says 300, so this message also shows that the frame's own geometry is
  // checked before the two sizes are compared.
  for (double width : {0.0, std::numeric_limits<double>::infinity()}) {
    Bytes geometry = good;
    ByteWriter w;
    w.f64(width);
    std::copy(w.data().begin(), w.data().end(), geometry.begin() + 12);
    EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(geometry); }), "Invalid clipboard page geometry");
  }
  // The source hash and the page size match what the frame expects, so the missing marks are the
  // only thing left to refuse.
  Bytes empty = encodeSession(Session{clipboardHash, {{300, 400}}, {}, {}, {}});
  ByteWriter frame;
  frame.bytes(ByteSpan(good).first(28));
  frame.bytes(empty);
  EXPECT_EQ(errorOf([&] { decodeDrawingClipboard(frame.data()); }), "Clipboard contains no drawings");
}

TEST(DrawingClipboard, PlacingScalesDownCentresAndKeepsInsideThePage) {
  // A selection of 400 x 100 points on a 400 x 400 page.
  DrawingClipboard clipboard{{400, 400}, {diagonal({0, 0.25, 1, 0.5}, 1)}};
  auto placed = [&](PageSize page, Point center) {
    std::vector<Mark> marks = placeDrawingClipboard(clipboard, 2, page, center);
    EXPECT_EQ(marks.size(), 1u);
    return marks[0];
  };
  // The width decides: 200 / 400 gives 0.5, while the height would allow 800 / 100 = 8. The
  // smaller factor applies to both sides, so 400 x 100 becomes 200 x 50.
  Mark half = placed({200, 800}, {0.5, 0.5});
  EXPECT_DOUBLE_EQ((half.bounds.right - half.bounds.left) * 200, 200) << "scaled by 0.5";
  EXPECT_DOUBLE_EQ((half.bounds.bottom - half.bounds.top) * 800, 50);
  EXPECT_EQ(half.page, 2);

  // The factor stops at 1. Centred on (500, 500), the 400 x 100 selection starts at 500 - 200 =
  // 300 and 500 - 50 = 450.
  Mark same = placed({1000, 1000}, {0.5, 0.5});
  EXPECT_DOUBLE_EQ((same.bounds.right - same.bounds.left) * 1000, 400) << "never enlarged";
  EXPECT_DOUBLE_EQ(same.bounds.left * 1000, 300);
  EXPECT_DOUBLE_EQ(same.bounds.top * 1000, 450);

  // Centred on the corner, the selection would start at -200, so it is shifted back to the edge
  // and not cut. At the opposite corner the right side would reach 1200 and is moved back to 1000,
  // which is 1 in normalised units.
  Mark topLeft = placed({1000, 1000}, {0, 0});
  EXPECT_EQ(topLeft.bounds.left, 0);
  EXPECT_EQ(topLeft.bounds.top, 0);
  Mark bottomRight = placed({1000, 1000}, {1, 1});
  EXPECT_DOUBLE_EQ(bottomRight.bounds.right, 1);
  EXPECT_DOUBLE_EQ(bottomRight.bounds.bottom, 1);

  double nan = std::numeric_limits<double>::quiet_NaN();
  // The page index and the centre are both checked. NaN has a row of its own because every ordered
  // comparison with it is false, so a test written as "below 0 or above 1" would let it through.
  for (auto [page, center] :
       std::vector<std::pair<int, Point>>{{10000, {0.5, 0.5}}, {-1, {0.5, 0.5}}, {0, {1.5, 0.5}}, {0, {0.5, nan}}})
    EXPECT_EQ(errorOf([&] {
                placeDrawingClipboard(clipboard, page, {100, 100}, center);
              }),
              "Invalid paste destination");
}

TEST(DrawingClipboard, PlacedIdentitiesAnchorsAndPencilFrames) {
  Mark anchored = note();
  anchored.id = markId(1);
  anchored.sourceAnchor = PdfTextAnchor{1, 4, std::string(64, 'e')};
  Mark grouped = diagonal({0.1, 0.1, 0.2, 0.2}, 2);
  Mark groupedToo = diagonal({0.2, 0.2, 0.3, 0.3}, 3);
  // Both strokes share group 9. After placing they must still share one group, but a new one, or
  // the pasted strokes would join the group of the originals.
  grouped.groupId = groupedToo.groupId = markId(9);
  DrawingClipboard plain{{612, 792}, {anchored, grouped, groupedToo}};
  std::vector<Mark> placed = placeDrawingClipboard(plain, 0, {612, 792}, {0.5, 0.5});
  for (const Mark& m : placed) EXPECT_TRUE(m.id.isZero()) << "the caller assigns identities";
  EXPECT_FALSE(placed[0].sourceAnchor.has_value());
  EXPECT_EQ(placed[1].groupId, placed[2].groupId);
  EXPECT_NE(placed[1].groupId, markId(9));

  Mark held = diagonal({0.15, 0.55, 0.3, 0.65}, 5);
  held.stickyParent = markId(4);
  DrawingClipboard sticky{{612, 792}, {stickyNote(markId(4)), held}};
  placed = placeDrawingClipboard(sticky, 0, {612, 792}, {0.5, 0.5});
  // A sticky note is the exception to the zero identities above: the mark it holds refers to it by
  // id, so placing has to choose a new id and write it into both.
  EXPECT_FALSE(placed[0].id.isZero());
  EXPECT_NE(placed[0].id, markId(4));
  EXPECT_EQ(placed[1].stickyParent, placed[0].id);

  // A Pencil texture stays pinned to the stroke: a point of the stroke maps to the same texture point.
  Mark graphite = pencil();
  graphite.id = markId(6);
  DrawingClipboard pencils{{612, 792}, {graphite}};
  // The page is half as wide and half as high as the source page and the centre is moved, so the
  // normalised points change. The texture frame has to change with them.
  std::vector<Mark> moved = placeDrawingClipboard(pencils, 0, {306, 396}, {0.2, 0.8});
  Point before = pencilPageToTexture(graphite.pencil->frame, graphite.points[1]);
  Point after = pencilPageToTexture(moved[0].pencil->frame, moved[0].points[1]);
  // Both results pass through floating-point scaling and mapping, so they are compared with a
  // tolerance.
  EXPECT_NEAR(before.x, after.x, 1e-9);
  EXPECT_NEAR(before.y, after.y, 1e-9);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
