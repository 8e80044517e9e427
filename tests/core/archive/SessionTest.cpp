/*
 * Pins three rules of a session: how page and mark identities are derived, which broken sessions
 * are refused with which message, and when a recorded page size matches the source's. The expected
 * identities are rebuilt here from literal strings, so a changed prefix or separator in the
 * derivation fails at once. Each validation case gets a fresh valid session and breaks it in one
 * place, so the cases do not depend on each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SessionFixtures.h"
#include "core/archive/session/SessionCodec.h"
#include "core/base/Hex.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace testing;

TEST(Session, DerivedPageIdsAreTheHashOfSourceAndIndex) {
  // No page ids are set, so sessionPageIds has to derive them.
  Session session = sessionOf({}, 3);
  std::vector<PageId> ids = sessionPageIds(session);
  ASSERT_EQ(ids.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    Bytes expected = *fromHex(dataSHA256(asBytes("TolvoPDF source page:" + kSource + ":" + std::to_string(i))));
    // Compares only as many bytes as an id holds, starting at the front of the digest. For i = 1
    // the hashed text ends in the source followed by ":1".
    EXPECT_TRUE(std::equal(ids[i].bytes.begin(), ids[i].bytes.end(), expected.begin())) << i;
  }
  Session copy = session;
  // Equal content gives equal ids, so they can be computed again at any time and need not be
  // stored.
  EXPECT_EQ(sessionPageIds(copy), ids);
  EXPECT_EQ(sessionPageIndex(session, ids[1]), 1u);
  EXPECT_EQ(sessionPageIndex(session, pageId(9)), std::nullopt);

  Bytes legacy = *fromHex(dataSHA256(asBytes("TolvoPDF legacy mark:xyz:12")));
  MarkId migrated = detail::migratedIdentity("xyz", 12);
  EXPECT_TRUE(std::equal(migrated.bytes.begin(), migrated.bytes.end(), legacy.begin()));
  EXPECT_NE(detail::migratedIdentity("xyz", 13), migrated);
  EXPECT_NE(detail::migratedIdentity("xyz", 1), detail::migratedIdentity("xy", 11));
}

TEST(Session, ValidationRefusesEachBrokenRuleWithItsMessage) {
  // Returns the message of the refusal, or an empty string when the changed session is still
  // valid.
  auto failure = [](auto change) {
    // Three pages and one mark, so the cases may index pages 0 to 2 and mark 0.
    Session session = sessionOf({pen()}, 3);
    change(session);
    return errorOf([&] { detail::validateSession(session); });
  };
  double nan = std::numeric_limits<double>::quiet_NaN();
  double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::function<void(Session&)> change;
    const char* message;
  };
  // The first case changes nothing and must pass; it proves that the later refusals come from the
  // change and not from the base session. The cases using nan or inf capture them by copy. The
  // width 65536 is the last one accepted, and 65536.0001 is already refused.
  std::vector<Case> cases = {
      {[](Session&) {}, ""},
      {[](Session& s) { s.source[5] = 'A'; }, "Invalid session source identity"},
      {[](Session& s) { s.source.pop_back(); }, "Invalid session source identity"},
      {[](Session& s) { s.pageSizes.clear(); }, "Invalid session source identity"},
      {[](Session& s) {
         s.pageSizes.assign(10001, {612, 792});
       },
       "Invalid session source identity"},
      {[](Session& s) { s.pageSizes[1].width = 65536; }, ""},
      {[](Session& s) { s.pageSizes[1].width = 65536.0001; }, "Invalid session page size"},
      {[](Session& s) { s.pageSizes[1].width = 0; }, "Invalid session page size"},
      {[](Session& s) { s.pageSizes[1].height = -1; }, "Invalid session page size"},
      {[=](Session& s) { s.pageSizes[2].height = nan; }, "Invalid session page size"},
      {[=](Session& s) { s.pageSizes[0].width = inf; }, "Invalid session page size"},
      {[](Session& s) {
         // Two ids for three pages. Either none are given and they are derived, or there is one
         // for every page.
         s.pageIds = {pageId(1), pageId(2)};
       },
       "Page identity count mismatch"},
      {[](Session& s) {
         // The all-zero id counts as missing, not as an identity.
         s.pageIds = {pageId(1), pageId(0), pageId(3)};
       },
       "Missing or duplicate page identity"},
      {[](Session& s) {
         // The repeated ids are not neighbours, so comparing each id with the one before would not
         // be enough.
         s.pageIds = {pageId(1), pageId(2), pageId(1)};
       },
       "Missing or duplicate page identity"},
      {[](Session& s) { s.bookmarks = sessionPageIds(s); }, ""},
      {[](Session& s) {
         // The page itself exists; the repetition is the only fault.
         s.bookmarks = {sessionPageIds(s)[1], sessionPageIds(s)[1]};
       },
       "Unknown or duplicate bookmarked page"},
      {[](Session& s) { s.bookmarks = {pageId(7)}; }, "Unknown or duplicate bookmarked page"},
      {[](Session& s) {
         // Once a session has ids of its own, the derived ones no longer name its pages. This
         // bookmark uses the derived id of page 0 and is therefore unknown.
         s.pageIds = {pageId(1), pageId(2), pageId(3)};
         s.bookmarks = {sessionPageIds(sessionOf({}, 3))[0]};
       },
       "Unknown or duplicate bookmarked page"},
      {[](Session& s) { s.marks[0].page = 3; }, "Invalid drawing record"},
      {[](Session& s) {
         s.marks = {pen(), pen()};
       },
       ""},
      {[](Session& s) {
         s.marks = {pen(), pen()};
         // Two marks just as pen() makes them pass in the case before; giving both the same set
         // identity is what is refused.
         s.marks[0].id = s.marks[1].id = markId(4);
       },
       "Duplicate drawing identity"},
      {[](Session& s) { s.marks.assign(10001, pen()); }, "Invalid drawing session size"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failure(cases[i].change), cases[i].message) << "case " << i;

  Session twoPages = sessionOf({}, 2);
  // These ids are also unknown to the session, so the message shows that the number of bookmarks
  // is checked before each one is looked up.
  twoPages.bookmarks = {pageId(1), pageId(2), pageId(3)};
  EXPECT_EQ(errorOf([&] { detail::validateSession(twoPages); }), "Too many page bookmarks");
}

TEST(Session, SourceGeometryMatchesUnderEachPrecision) {
  using P = SourceGeometryPrecision;
  double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    PageSize recorded, source;
    bool exact, single;
  };
  // Near 612 neighbouring floats are about 0.00006 apart, so 612.00000001 rounds to 612 in single
  // precision while 612.001 does not. The rows with 0, 70000 and nan on both sides fail under
  // either precision: two equal sizes do not match unless the size is itself valid.
  for (const Case& c : std::vector<Case>{
           {{612, 792}, {612, 792}, true, true},
           {{612.00000001, 792}, {612, 792}, false, true},
           {{612, 792.00000001}, {612, 792}, false, true},
           {{612.001, 792}, {612, 792}, false, false},
           {{612, 792}, {612, 0}, false, false},
           {{612, 0}, {612, 0}, false, false},
           {{70000, 792}, {70000, 792}, false, false},
           {{nan, 792}, {nan, 792}, false, false},
           {{612, nan}, {612, 792}, false, false},
       }) {
    EXPECT_EQ(sourceGeometryMatches(c.recorded, c.source, P::exact), c.exact) << c.recorded.width;
    EXPECT_EQ(sourceGeometryMatches(c.recorded, c.source, P::singlePrecision), c.single) << c.recorded.width;
    // An unknown precision falls back to the stricter comparison, so 612.00000001 against 612 is
    // refused here.
    EXPECT_EQ(sourceGeometryMatches(c.recorded, c.source, static_cast<P>(7)), c.exact) << "unknown is exact";
  }
}

}  // namespace
}  // namespace tolvo_pdf::drawing
