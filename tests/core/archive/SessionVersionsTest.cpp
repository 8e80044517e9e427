/*
 * Writes sessions in every archive layout from 1 to 28 and checks what reading them gives, what
 * catalog they make, and which layout encodeSession picks. features lists marks with the first
 * version able to hold them; sessionAt collects those a version allows, and WrittenAt sends them
 * through LegacyWriter and decodeSession. Marks are compared by their canonical form. The highest
 * version stands in two loops, so a new layout needs those bounds raised as well as a new entry in
 * features.
 */
#include <gtest/gtest.h>

#include "SessionFixtures.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/archive/session/SessionArchive.h"
#include "core/archive/session/SessionCodec.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace testing;

// A mark and the lowest archive version whose layout holds it.
struct Feature {
  const char* name;
  // Used in two ways: as a filter by sessionAt, and as the expected version of an encoded session.
  std::uint32_t since;
  std::vector<Mark> marks;
};

Mark withId(Mark m, std::uint8_t seed) {
  m.id = markId(seed);
  return m;
}

std::vector<Feature> features() {
  Mark straightPen = pen();
  straightPen.smoothing = InkSmoothing::straight;
  Mark dashed = pen();
  dashed.style.pattern = 1;
  dashed.style.dashPhase = 3;
  Mark variable = pen();
  variable.widthFactors = {1, 0.5, 0.8};
  // Four points form one cubic segment: start, two controls and end.
  Mark cubic = stroke(Tool::pen, {{0.2, 0.2}, {0.3, 0.5}, {0.5, 0.5}, {0.5, 0.2}});
  cubic.smoothing = InkSmoothing::cubic;
  Mark offPage = cubic;
  // Point 1 is a control, so the curve still starts and ends on the page. This single change lifts
  // the needed version from 7 to 10.
  offPage.points.edit()[1] = {-0.1, 0.5};
  Mark cubicRectangle = stroke(Tool::rectangle, polygonCubicPath(framePoints(0.2, 0.2, 0.5, 0.6)));
  cubicRectangle.smoothing = InkSmoothing::cubic;
  Mark grouped = pen(1);
  grouped.groupId = markId(200);
  Mark groupedToo = shape(Tool::ellipse);
  groupedToo.page = 1;
  // Both marks carry the same group id, and they stay in one feature so that the group is written
  // whole.
  groupedToo.groupId = markId(200);
  Mark filled = shape(Tool::rectangle);
  filled.fill = ShapeFill{0.2, 0.4, 0.6};
  Mark held = pen();
  // Must equal the id given to the sticky note in the table below, which stands in the same
  // feature so that the parent is always present.
  held.stickyParent = markId(150);
  Mark legacy = pen();
  // The empty value is deliberate input: an entry with no text has to survive as an entry.
  legacy.legacyMetadata = {{"title", "Margin"}, {"creationdate", "D:20200101"}, {"name", ""}};
  Mark butt = shape(Tool::line);
  butt.style.cap = 1;
  Mark miter = shape(Tool::rectangle);
  miter.style.join = 1;
  Mark anchored = note();
  anchored.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'b')};
  Mark profiled = pen();
  profiled.smoothing = InkSmoothing::straight;
  // One of the three pressures is kNoPenPressure, so the marker for an absent value takes the trip
  // as well.
  profiled.pen = PenStrokeData{1, PenStyle{1, 50, 20, true, 2}, {0.2, 0.5, kNoPenPressure}};

  // Versions 6, 11 and 14 have no entry because they concern no kind of mark: from 6 on, mark ids
  // are read back as written, while sessionAt adds page ids at 11 and bookmarks at 14.
  return {
      {"straight pen, rectangle, ellipse", 1, {straightPen, shape(Tool::rectangle), shape(Tool::ellipse)}},
      {"smoothed pen", 2, {pen()}},
      {"line, arrow, marker, opacity",
       3,
       {shape(Tool::line), shape(Tool::arrow), stroke(Tool::marker, {{0.1, 0.9}, {0.2, 0.95}})}},
      {"text highlight", 4, {highlight()}},
      {"note", 5, {note()}},
      {"cubic pen", 7, {cubic}},
      {"group", 8, {grouped, groupedToo}},
      {"cubic rectangle", 9, {cubicRectangle}},
      {"off-page controls", 10, {offPage}},
      {"Tape", 12, {tape(TapePattern::none)}},
      {"Tape pattern", 13, {tape(TapePattern::grid)}},
      {"dashed stroke", 15, {dashed}},
      {"width factors", 16, {variable}},
      {"Pencil", 17, {pencil()}},
      {"image", 18, {image(imageAsset(90))}},
      {"text box", 19, {textBox()}},
      {"fill", 20, {filled}},
      {"polygon", 21, {polygon()}},
      {"sticky note", 22, {stickyNote(markId(150)), held}},
      {"legacy metadata", 23, {legacy}},
      {"stroke cap", 24, {butt}},
      {"stroke join", 25, {miter}},
      {"Tape pattern above 3", 26, {tape(TapePattern::hearts)}},
      {"source anchor", 27, {anchored}},
      {"pen data", 28, {profiled}},
  };
}

// Every mark that an archive of `version` can hold, with distinct identities.
Session sessionAt(std::uint32_t version) {
  std::vector<Mark> marks;
  // Marks with a zero id are numbered from 1 by their place in the list. Even version 28 has just
  // 31 marks, so these numbers stay clear of the fixed id 150 of the sticky note.
  for (const Feature& feature : features())
    if (feature.since <= version)
      for (const Mark& m : feature.marks)
        marks.push_back(m.id.isZero() ? withId(m, static_cast<std::uint8_t>(marks.size() + 1)) : m);
  Session session = sessionOf(marks);
  if (version >= 11) session.pageIds = {pageId(1), pageId(2)};
  // The bookmark names a page id set one line above. That holds because every version from 14 on
  // is also at least 11.
  if (version >= 14) session.bookmarks = {pageId(2)};
  return session;
}

void expectSameMarks(const std::vector<Mark>& actual, const std::vector<Mark>& expected) {
  // A failed assertion ends this helper but not the test that called it, so callers must not rely
  // on equal sizes afterwards.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_EQ(LegacyWriter::canonical(actual[i]), LegacyWriter::canonical(expected[i])) << "mark " << i;
}

/// `sessionAt(version)` written in the layout of that version, and what reading it back gives.
struct WrittenAt {
  // The session is built first, and its archive and the decoded result follow from it in that
  // order.
  explicit WrittenAt(std::uint32_t version) : session(sessionAt(version)) {
    std::vector<std::shared_ptr<const ImageAsset>> assets;
    // LegacyWriter takes the image assets as a separate list, gathered here in mark order.
    for (const Mark& m : session.marks)
      if (m.image) assets.push_back(m.image);
    bytes = LegacyWriter(version).archive(session, assets);
    decoded = decodeSession(bytes, kSource, session.pageSizes, SourceGeometryPrecision::exact);
  }
  Session session;
  Bytes bytes;
  Session decoded;
};

TEST(SessionVersions, EveryVersionIsRead) {
  for (std::uint32_t version = 1; version <= 28; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const WrittenAt written(version);
    const Session& session = written.session;
    const Bytes& bytes = written.bytes;
    const Session& decoded = written.decoded;

    std::vector<Mark> expected = session.marks;
    // The last 64 bytes of the archive, taken as text. Before version 6 they are hashed with the
    // mark's index to make its identity, so the ids set by sessionAt are not expected back.
    std::string trailer(bytes.end() - 64, bytes.end());
    for (std::size_t n = 0; n < expected.size(); ++n)
      if (version < 6) expected[n].id = detail::migratedIdentity(trailer, n);
    expectSameMarks(decoded.marks, expected);
    // The comparison is strict, so an empty box left at its default would fail.
    for (const Mark& m : decoded.marks) EXPECT_LT(m.bounds.left, m.bounds.right) << "bounds are rebuilt";
    // Below version 11 the session itself has no page ids, yet the decoded one must hold the
    // derived ones. Comparing with session.pageIds would fail there.
    EXPECT_EQ(decoded.pageIds, sessionPageIds(session));
    EXPECT_EQ(decoded.bookmarks, session.bookmarks);
  }
}

// A session just read needs no second trip through the archive: the catalog made of it directly is the one that the
// round trip makes, page for page and mark for mark, at every version.
TEST(SessionVersions, ADecodedSessionMakesTheCatalogThatItsRoundTripMakes) {
  for (std::uint32_t version = 1; version <= 28; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const WrittenAt written(version);
    const Session& decoded = written.decoded;
    const PageCatalog trip = PageCatalog::fromSession(decoded, kCatalogHistoryLimits);
    const PageCatalog direct = PageCatalog::fromDecodedSession(decoded, kCatalogHistoryLimits);
    ASSERT_EQ(direct.pages().size(), trip.pages().size());
    for (std::size_t i = 0; i < trip.pages().size(); ++i) {
      const CatalogPage& a = *direct.pages()[i];
      const CatalogPage& b = *trip.pages()[i];
      EXPECT_EQ(a.id, b.id);
      EXPECT_EQ(a.size.width, b.size.width);
      EXPECT_EQ(a.size.height, b.size.height);
      EXPECT_EQ(a.bookmarked, b.bookmarked);
      EXPECT_TRUE(sameBacking(a.backing, b.backing));
      expectSameMarks(a.marks, b.marks);
      // The lengths may still differ here, because a failed assertion in expectSameMarks does not
      // stop this test.
      for (std::size_t m = 0; m < std::min(a.marks.size(), b.marks.size()); ++m) {
        const TextBox& x = a.marks[m].bounds;
        const TextBox& y = b.marks[m].bounds;
        // Compared without tolerance: both ways must compute the bounds to the same value.
        EXPECT_TRUE(x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom)
            << "bounds of mark " << m;
      }
    }
  }
}

TEST(SessionVersions, EachFeatureIsWrittenAtTheLowestVersionThatHoldsIt) {
  for (const Feature& feature : features()) {
    SCOPED_TRACE(feature.name);
    // A plain pen comes first to show that the version follows the most demanding mark. The marks
    // after it are numbered from 1, clear of this 100.
    std::vector<Mark> marks{withId(pen(), 100)};
    for (const Mark& m : feature.marks)
      marks.push_back(m.id.isZero() ? withId(m, static_cast<std::uint8_t>(marks.size())) : m);
    Session session = sessionOf(marks);
    Bytes bytes = encodeSession(session);
    // Nothing is written below version 14, so a note, possible since 5, gives 14, while a hearts
    // tape gives 26.
    std::uint32_t version = std::max<std::uint32_t>(feature.since, 14);
    ByteReader header(bytes, "short");
    // The version number follows the first eight bytes of the archive.
    header.skip(8);
    EXPECT_EQ(header.u32(), version);

    std::vector<std::shared_ptr<const ImageAsset>> assets;
    for (const Mark& m : marks)
      if (m.image) assets.push_back(m.image);
    // Two separate writers must agree byte for byte, so a change of layout in one of them shows up
    // here.
    EXPECT_EQ(bytes, LegacyWriter(version).archive(session, assets)) << "the layout tables and the writer agree";

    Session decoded = decodeSession(bytes, kSource, session.pageSizes, SourceGeometryPrecision::exact);
    // The ids must match as well, since at version 14 and above none are migrated.
    expectSameMarks(decoded.marks, marks);
    EXPECT_EQ(encodeSession(decoded), bytes) << "a decoded session writes the same bytes";
  }
}

}  // namespace
}  // namespace tolvo_pdf::drawing
