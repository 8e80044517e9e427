/*
 * Checks the drawing session archive from both sides: what encodeSession writes, and what
 * decodeSession accepts or refuses, with which message. An archive is a body followed by a
 * 64-character checksum trailer, and its version depends on what the session contains.
 * LegacyWriter produces archives of a chosen version, including ones that the encoder itself would
 * refuse. A test that damages a body has to seal it again, because the checksum is compared before
 * the body is parsed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SessionFixtures.h"
#include "core/archive/session/SessionArchive.h"
#include "core/archive/session/SessionCodec.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace testing;

// This is the page that sessionOf gives a session of one page, so such a session decodes against
// it without a geometry mismatch.
const std::vector<PageSize> kOnePage{{612, 792}};

// The version is the little-endian u32 that follows the 8 bytes of magic.
std::uint32_t versionOf(const Bytes& archive) {
  ByteReader in(archive, "short");
  in.skip(8);
  return in.u32();
}

// Returns the message of the refusal, or an empty string when the archive decodes. Pages are
// compared exactly; a test that wants the looser precision calls decodeSession itself.
std::string decodeError(const Bytes& bytes, const std::vector<PageSize>& pages = kOnePage,
                        const std::string& source = kSource) {
  return errorOf([&] { decodeSession(bytes, source, pages, SourceGeometryPrecision::exact); });
}

Mark withId(Mark m, std::uint8_t seed) {
  m.id = markId(seed);
  return m;
}

// `body` with its trailer recomputed, so that the parser is reached.
Bytes resealed(Bytes archive) {
  // The archive must hold at least the 64 bytes of its trailer, since the subtraction is unsigned.
  archive.resize(archive.size() - 64);
  return LegacyWriter::sealed(std::move(archive));
}

TEST(SessionArchive, EmptySessionIsVersion14WithTheDerivedPageId) {
  Session session = sessionOf({}, 1);
  Bytes bytes = encodeSession(session);
  // Each page costs 32 bytes, 16 for its size and 16 for its id, and 152 bytes do not depend on
  // the pages: the 80-byte header, the 64-byte trailer and 8 more. One page gives 184.
  ASSERT_EQ(bytes.size(), 184u);
  EXPECT_EQ(versionOf(bytes), 14u);
  PageId derived = sessionPageIds(session)[0];
  // The session carries no page ids of its own here, so the encoder stores the derived one, at
  // offset 100.
  EXPECT_TRUE(std::equal(derived.bytes.begin(), derived.bytes.end(), bytes.begin() + 100));

  Session decoded = decodeSession(bytes, kSource, kOnePage, SourceGeometryPrecision::exact);
  EXPECT_EQ(decoded.source, kSource);
  EXPECT_EQ(decoded.pageIds, std::vector<PageId>{derived});
  EXPECT_TRUE(decoded.marks.empty() && decoded.bookmarks.empty());
  EXPECT_EQ(encodeSession(sessionOf({}, 3)).size(), 152u + 32u * 3u);
}

TEST(SessionArchive, VersionsOfMixedSessionsAndTheImageTable) {
  auto asset = imageAsset(40);
  // A second object with equal contents: the image table has to compare images by value and not
  // only by pointer.
  auto sameBytes = std::make_shared<const ImageAsset>(*asset);
  Bytes shared = encodeSession(sessionOf({image(asset), image(asset), image(sameBytes)}));
  EXPECT_EQ(versionOf(shared), 18u);
  ByteReader in(shared, "short");
  // Skips the 80-byte header and two page sizes of 16 bytes each, which leads to the entry count
  // of the table.
  in.skip(80 + 32);
  EXPECT_EQ(in.u32(), 1u) << "one table entry for one instance and an equal copy";
  Session decoded = decodeSession(shared, kSource, sessionOf({}).pageSizes, SourceGeometryPrecision::exact);
  ASSERT_EQ(decoded.marks.size(), 3u);
  // The images are shared pointers, so this equality means one object in memory, although marks 0
  // and 2 were encoded from two.
  EXPECT_EQ(decoded.marks[0].image, decoded.marks[2].image) << "decoded marks share the entry";

  // One mark that needs a later format raises the version of the whole archive: images alone give
  // 18, and the polygon takes it to 21.
  EXPECT_EQ(versionOf(encodeSession(sessionOf({image(asset), polygon()}))), 21u);

  // 129 distinct images: the session validation, which comes first, already refuses them.
  std::vector<Mark> many;
  for (int i = 0; i < 129; ++i) many.push_back(image(imageAsset(static_cast<std::uint8_t>(i))));
  EXPECT_NE(errorOf([&] { encodeSession(sessionOf(many)); }), "");
}

TEST(SessionArchive, MarksWithoutIdentityTakeTheirLegacyIdentity) {
  std::vector<Mark> marks{pen(), pen(), pen()};
  marks[0].id = markId(1);
  marks[1].id = markId(2);
  Session session = sessionOf(marks);
  Session decoded = decodeSession(encodeSession(session), kSource, session.pageSizes, SourceGeometryPrecision::exact);
  // The identity is derived from the source hash and the mark's index, here 2, so encoding the
  // same session again gives the same id.
  EXPECT_EQ(decoded.marks[2].id, detail::migratedIdentity(kSource, 2));

  // Mark 0 now has the id that mark 2 is about to be given. The clash exists only after the
  // missing ids are filled in, so the duplicate check has to include the derived ones.
  session.marks[0].id = detail::migratedIdentity(kSource, 2);
  EXPECT_EQ(errorOf([&] { encodeSession(session); }), "Duplicate drawing identity");
}

TEST(SessionArchive, LegacyIdentitiesComeFromTheArchiveDigest) {
  Session session = sessionOf({withId(pen(), 1), withId(note(), 2)});
  // Version 5 does not give back the ids set here. The decoder makes them from the digest of the
  // archive.
  Bytes v5 = LegacyWriter(5).archive(session);
  auto ids = [&](const Bytes& bytes) {
    Session s = decodeSession(bytes, kSource, session.pageSizes, SourceGeometryPrecision::exact);
    return std::vector<MarkId>{s.marks[0].id, s.marks[1].id};
  };
  EXPECT_EQ(ids(v5), ids(v5));
  session.marks[1].text = "Check that";
  // Only the text of mark 1 changed, yet mark 0 gets another id, because the digest covers the
  // whole archive. A legacy id is stable only for identical bytes.
  EXPECT_NE(ids(LegacyWriter(5).archive(session))[0], ids(v5)[0]);
  Session v10 =
      decodeSession(LegacyWriter(10).archive(session), kSource, session.pageSizes, SourceGeometryPrecision::exact);
  // An archive of version 10 yields no bookmarks, and its pages get the same derived ids that the
  // encoder would use.
  EXPECT_EQ(v10.pageIds, sessionPageIds(session));
  EXPECT_TRUE(v10.bookmarks.empty());
}

// The comparison without trailers answers as comparing the archives would, and refuses what encoding refuses,
// the first session's fault before the second's.
TEST(SessionArchive, SameArchiveAgreesWithTheEncodedBytes) {
  Session base = sessionOf({withId(pen(), 1)}, 1);
  Session nudged = base;
  Point& last = nudged.marks[0].points.edit().back();
  // The smallest possible step of a double, which a comparison with a tolerance or a rounded value
  // would miss. Editing the points of the copy must leave those of base alone.
  last.y = std::nextafter(last.y, 1.0);
  Session resized = base;
  resized.pageSizes[0].width = 613;
  Session bookmarked = base;
  bookmarked.bookmarks = sessionPageIds(base);
  for (const Session* other : {&base, &nudged, &resized, &bookmarked}) {
    Session copy = *other;
    EXPECT_EQ(sameSessionArchive(base, copy), equalBytes(encodeSession(base), encodeSession(copy)));
  }
  // The loop only compares two answers with each other, so both could be wrong together. These
  // lines fix one answer of each kind.
  EXPECT_TRUE(sameSessionArchive(base, Session(base)));
  EXPECT_FALSE(sameSessionArchive(base, nudged));

  // The mark lies on page 3 of a session that has a single page.
  Session offPage = sessionOf({withId(pen(3), 2)}, 1);
  Session badSource = base;
  badSource.source = "x";
  std::string offPageError = errorOf([&] { encodeSession(offPage); });
  std::string sourceError = errorOf([&] { encodeSession(badSource); });
  // The order checks below prove something only if both sessions are refused and with different
  // messages.
  ASSERT_FALSE(offPageError.empty() || sourceError.empty() || offPageError == sourceError);
  EXPECT_EQ(errorOf([&] { sameSessionArchive(offPage, base); }), offPageError);
  EXPECT_EQ(errorOf([&] { sameSessionArchive(base, offPage); }), offPageError);
  EXPECT_EQ(errorOf([&] { sameSessionArchive(offPage, badSource); }), offPageError);
  EXPECT_EQ(errorOf([&] { sameSessionArchive(badSource, offPage); }), sourceError);
}

TEST(SessionArchive, ContainerChecksInTheirOrder) {
  Session session = sessionOf({pen()}, 1);
  Bytes good = encodeSession(session);
  ASSERT_EQ(decodeError(good), "");

  // The offsets lie in the magic, the version, the source hash and the last byte before the
  // trailer. All give the checksum message, so the checksum is compared before any of those fields
  // is judged.
  for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{20}, good.size() - 65}) {
    Bytes flipped = good;
    flipped[at] ^= 0x01;
    EXPECT_EQ(decodeError(flipped), "Drawing session checksum mismatch") << at;
  }
  Bytes upper = good;
  // The trailer is compared as text, so the same digest in upper case does not match.
  for (auto it = upper.end() - 64; it != upper.end(); ++it) *it = static_cast<std::uint8_t>(std::toupper(*it));
  EXPECT_EQ(decodeError(upper), "Drawing session checksum mismatch");

  // The length is judged before the checksum, which 75 zero bytes would fail as well.
  EXPECT_EQ(decodeError(Bytes(75, 0)), "Invalid drawing session length");
  Bytes magic = good;
  magic[3] = 'X';
  EXPECT_EQ(decodeError(resealed(magic)), "Unsupported drawing session format");
  // These are the values on either side of the accepted range; archives of versions 1 and 28 are
  // decoded further down.
  for (std::uint8_t version : {0, 29}) {
    Bytes wrong = good;
    wrong[8] = version;
    EXPECT_EQ(decodeError(resealed(wrong)), "Unsupported drawing session version");
  }
  // 36 bytes keep the magic, the version and the first 24 characters of the source hash. With a
  // valid trailer the archive has 100 bytes, which passes the length check, so it is the parser
  // that runs out of data.
  Bytes hundred(good.begin(), good.begin() + 36);
  hundred = LegacyWriter::sealed(hundred);
  ASSERT_EQ(hundred.size(), 100u);
  EXPECT_EQ(decodeError(hundred), "Truncated drawing session");

  EXPECT_EQ(decodeError(good, kOnePage, std::string(64, 'b')), "These drawings belong to a different PDF");
  // A source that merely begins with the right hash is refused too, so the whole string has to
  // match.
  EXPECT_EQ(decodeError(good, kOnePage, kSource + "a"), "These drawings belong to a different PDF");
  EXPECT_EQ(decodeError(good, {}), "Session page count mismatch");
  EXPECT_EQ(decodeError(good, {{612, 792}, {612, 792}}), "Session page count mismatch");

  Bytes extra(good.begin(), good.end() - 64);
  // The added byte is covered by the new checksum. Only the rule that the parser must use up the
  // body exactly can refuse it.
  extra.push_back(0);
  EXPECT_EQ(decodeError(LegacyWriter::sealed(extra)), "Unexpected trailing session data");
}

TEST(SessionArchive, PageGeometryUnderEachPrecision) {
  Session session = sessionOf({}, 1);
  // Near 612 neighbouring floats lie about 0.00006 apart, so 612.0000001 and 612 become the same
  // float but remain different doubles.
  session.pageSizes[0].width = 612.0000001;
  Bytes bytes = encodeSession(session);
  EXPECT_EQ(decodeError(bytes), "Session page geometry mismatch");
  Session decoded = decodeSession(bytes, kSource, kOnePage, SourceGeometryPrecision::singlePrecision);
  // The looser precision only decides whether the pages match. The decoded session keeps the width
  // from the archive, not the one passed in.
  EXPECT_EQ(decoded.pageSizes[0].width, 612.0000001);
}

TEST(SessionArchive, ImageTableRulesOfVersion18AndLater) {
  Session session = sessionOf({withId(pen(), 1)});
  // Version 18 is refused when its image table is empty, while version 19 accepts the same session
  // with an empty table.
  EXPECT_EQ(decodeError(LegacyWriter(18).archive(session), session.pageSizes), "Invalid image asset table");
  EXPECT_EQ(decodeError(LegacyWriter(19).archive(session), session.pageSizes), "");

  // A reference equal to the table size is the last entry; one more is refused.
  auto first = imageAsset(1);
  auto second = imageAsset(2);
  Session images = sessionOf({withId(image(second), 1)});
  // References count from 1, because 0 means no image. With two entries in the table, the second
  // image is stored as 2.
  Bytes bytes = LegacyWriter(18).archive(images, {first, second});
  EXPECT_EQ(decodeSession(bytes, kSource, images.pageSizes, SourceGeometryPrecision::exact).marks[0].image->encoded,
            second->encoded);
  Session beyond = images;
  beyond.marks[0].image = imageAsset(3);
  // The test writer stores 0 for an image that the table lacks: an image mark without an image.
  EXPECT_EQ(decodeError(LegacyWriter(18).archive(beyond, {first, second}), images.pageSizes),
            "Image asset/type mismatch");
}

// Record fields that the layout checks, each in an archive whose checksum is recomputed after the change.
TEST(SessionArchive, RecordChecksOfTheLayout) {
  // A row writes the mark, after its change, in the given version. An empty message means that the
  // archive must decode.
  struct Case {
    std::uint32_t version;
    Mark mark;
    std::function<void(Mark&)> change;
    const char* message;
  };
  auto textOf = [](std::size_t n) { return std::string(n, 'w'); };
  Mark cubicRectangle = stroke(Tool::rectangle, polygonCubicPath(framePoints(0.2, 0.2, 0.5, 0.6)));
  cubicRectangle.smoothing = InkSmoothing::cubic;
  // Four points make one cubic segment: 0 and 3 are its ends, 1 and 2 its controls. The rows that
  // move point 1 therefore move a control and not an end.
  Mark cubicPen = stroke(Tool::pen, {{0.2, 0.2}, {0.3, 0.5}, {0.5, 0.5}, {0.5, 0.2}});
  cubicPen.smoothing = InkSmoothing::cubic;
  Mark straightLine = shape(Tool::line);
  // Several rows come in pairs around a limit: cubic ink is refused in version 6 and read in 7, a
  // cubic outline in 8 and 9, an off-page control in 9 and 10. A control at x = 1.5 passes in
  // version 10, while 3 is too far out. The session has two pages, so page 2 is the first index
  // past the end.
  std::vector<Case> cases = {
      {1, shape(Tool::rectangle), [](Mark&) {}, ""},
      {1, straightLine, [](Mark&) {}, "Invalid session drawing type or page"},
      {3, straightLine, [](Mark&) {}, ""},
      {28, pen(), [](Mark& m) { m.tool = Tool::select; }, "Invalid session drawing type or page"},
      {28, pen(), [](Mark& m) { m.tool = Tool::eraser; }, "Invalid session drawing type or page"},
      {28, pen(), [](Mark& m) { m.tool = Tool::laser; }, "Invalid session drawing type or page"},
      {28, pen(), [](Mark& m) { m.tool = static_cast<Tool>(18); }, "Invalid session drawing type or page"},
      {28, pen(), [](Mark& m) { m.page = 2; }, "Invalid session drawing type or page"},
      {6, cubicPen, [](Mark&) {}, "Unsupported ink smoothing mode"},
      {7, cubicPen, [](Mark&) {}, ""},
      {28, pen(), [](Mark& m) { m.smoothing = static_cast<InkSmoothing>(3); }, "Unsupported ink smoothing mode"},
      {8, cubicRectangle, [](Mark&) {}, "Shape outline requires session v9"},
      {9, cubicRectangle, [](Mark&) {}, ""},
      {9, cubicPen, [](Mark& m) { m.points.edit()[1].x = 1.5; }, "Off-page controls require session v10"},
      {10, cubicPen, [](Mark& m) { m.points.edit()[1].x = 1.5; }, ""},
      {10, cubicPen, [](Mark& m) { m.points.edit()[1].x = 3; }, "Drawing curve outside page"},
      {28, note(), [&](Mark& m) { m.text = textOf(8192); }, ""},
      {28, note(), [&](Mark& m) { m.text = textOf(8193); }, "Note text exceeds limit"},
      {28, pen(), [](Mark& m) { m.points.clear(); }, "Invalid session point count"},
      {28, pen(),
       [](Mark& m) {
         m.points.assign(8193, {0.5, 0.5});
       },
       "Invalid session point count"},
      {28, pen(),
       [](Mark& m) {
         // The pen has three points, so a profile of two factors does not fit.
         m.widthFactors = {1, 1};
       },
       "Invalid session width profile count"},
      {28, pen(), [](Mark& m) { m.id = MarkId{}; }, "Missing drawing identity"},
      {28, tape(TapePattern::none), [](Mark& m) { m.tapeRevealed = true; }, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Mark mark = c.mark;
    // The id is set before the change runs, so that the row for a missing identity can clear it
    // again.
    mark.id = markId(1);
    c.change(mark);
    Session session = sessionOf({mark});
    EXPECT_EQ(decodeError(LegacyWriter(c.version).archive(session), session.pageSizes), c.message) << "case " << i;
  }
}

// Flags and counts past the point list: the record is written, then one byte of it is changed.
TEST(SessionArchive, RecordFlagsAndCounts) {
  Mark profiled = pen();
  profiled.id = markId(1);
  profiled.smoothing = InkSmoothing::straight;
  // There are three pressures for the three points of the pen. The count is changed to 2 further
  // down, which no longer agrees with the points.
  profiled.pen = PenStrokeData{1, PenStyle{1, 50, 20, true, 2}, {0.2, 0.5, 0.7}};
  Session session = sessionOf({profiled});
  Bytes good = LegacyWriter(28).archive(session);
  ASSERT_EQ(decodeError(good, session.pageSizes), "");
  // Offsets in the record, which starts after the header (80), two pages (32), the asset count and the
  // drawing count (8): tool 0, page 4, smoothing 8, style 12, opacity 44, text 52, count 56, points 60..108.
  const std::size_t record = 120;
  // Each offset builds on the one before it and holds only for this mark, whose text, width
  // profile and rich text are empty. Content in one of them would shift all that follows. For
  // example, afterPoints is 120 + 60 + 48 = 228, tape is 260 and widths is 271.
  const std::size_t afterPoints = record + 60 + 48;
  const std::size_t tape = afterPoints + 32;    // after identity and group
  const std::size_t widths = tape + 2 + 1 + 8;  // after Tape, pattern and dash phase
  const std::size_t pencilFlag = widths + 4;
  const std::size_t imageRef = pencilFlag + 1;
  const std::size_t lock = imageRef + 4 + 32;
  const std::size_t rich = lock + 1 + 4;
  const std::size_t fillFlag = rich + 4;
  const std::size_t stickyFlag = fillFlag + 1;
  const std::size_t legacy = stickyFlag + 1 + 16;
  const std::size_t anchorFlag = legacy + 5 + 2;
  const std::size_t penFlag = anchorFlag + 1;
  const std::size_t simulate = penFlag + 1 + 4 + 2;
  const std::size_t pressures = simulate + 1 + 16;
  struct Case {
    std::size_t offset;
    std::uint8_t value;
    const char* message;
  };
  // Flags accept 0 and 1 only, so 2 is the first bad value. The counts and references clash with
  // the rest of the record: image 1 points into an empty table, and 2 widths or 2 pressures do not
  // fit 3 points.
  for (const Case& c : std::vector<Case>{
           {tape, 2, "Invalid Tape reveal flag"},
           {pencilFlag, 2, "Invalid Pencil material flag"},
           {imageRef, 1, "Invalid image asset reference"},
           {lock, 2, "Invalid image lock flag"},
           {rich, 0xff, "Invalid rich text payload length"},
           {fillFlag, 2, "Invalid shape fill flag"},
           {stickyFlag, 2, "Invalid sticky paper flag"},
           {legacy + 2, 2, "Invalid legacy metadata flag"},
           {anchorFlag, 2, "Invalid source anchor flag"},
           {penFlag, 2, "Invalid pen material flag"},
           {simulate, 2, "Invalid pen simulation flag"},
           {pressures, 2, "Invalid pen pressure count"},
           {widths, 2, "Invalid session width profile count"},
       }) {
    // Each case starts from the untouched archive, so one wrong byte is the only reason for its
    // refusal, and the new checksum lets the parser reach that byte.
    Bytes changed = good;
    changed[c.offset] = c.value;
    EXPECT_EQ(decodeError(resealed(changed), session.pageSizes), c.message) << "offset " << c.offset;
  }
}

TEST(SessionArchive, LegacyMetadataBudgets) {
  auto withTitle = [](std::size_t bytes, std::uint8_t id) {
    Mark m = pen();
    m.id = markId(id);
    m.legacyMetadata = {{"title", std::string(bytes, 't')}};
    return m;
  };
  auto error = [](std::vector<Mark> marks) {
    Session session = sessionOf(std::move(marks));
    return decodeError(LegacyWriter(23).archive(session), session.pageSizes);
  };
  // The first limit is for a single value: 4096 bytes pass and one more is refused, long before
  // the total matters.
  EXPECT_EQ(error({withTitle(4096, 1)}), "");
  EXPECT_EQ(error({withTitle(4097, 1)}), "Legacy metadata budget exceeded");
  // 4096 + 5 + 96 a mark: 250 marks stay within 1 MiB, 260 do not.
  std::vector<Mark> marks;
  // Each title is within its own limit, so only the total can refuse these marks. Keys and values
  // alone come to 260 x 4101 = 1,066,260 bytes, against 1,048,576 in 1 MiB.
  for (int i = 0; i < 260; ++i) marks.push_back(withTitle(4096, static_cast<std::uint8_t>(i + 1)));
  marks.back().id.bytes[0] = 0x77;
  // The seed is one byte and repeats after 256 marks: marks 0 and 256 both get seed 1. Writing i
  // >> 8 into the second byte, 0 for one and 1 for the other, keeps their ids distinct.
  for (std::size_t i = 0; i < marks.size(); ++i) marks[i].id.bytes[1] = static_cast<std::uint8_t>(i >> 8);
  EXPECT_EQ(error(marks), "Legacy metadata budget exceeded");
}

}  // namespace
}  // namespace tolvo_pdf::drawing
