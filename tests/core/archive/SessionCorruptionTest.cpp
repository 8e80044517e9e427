/*
 * Feeds damaged session archives and shortened clipboards to the decoders and checks that nothing
 * but `Error` escapes. Damage is made in the archive body, which is then sealed again with a
 * matching SHA-256 trailer, so that it reaches the parsing of counts and records instead of ending
 * at a digest mismatch. The replaced global `operator new` records the largest request while an
 * `AllocationProbe` lives, and the first test holds that figure to a bound derived from the
 * archive's size.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "SessionFixtures.h"
#include "core/archive/clipboard/DrawingClipboard.h"
#include "core/archive/session/SessionArchive.h"

// The largest single allocation while a probe is armed, so that a test can show that no count read from a
// damaged archive makes the reader reserve more than the archive's bytes can justify.
namespace {
std::atomic<bool> gArmed{false};
std::atomic<std::size_t> gLargest{0};
}  // namespace

// GCC takes the malloc inside the replaced operator new for a mismatch with the free in the replaced delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (gArmed.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once this size is stored or another
    // thread has stored one at least as large.
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which would be taken for exhausted memory here, so an empty request
  // asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tolvo_pdf::drawing {
namespace {

using namespace testing;

struct AllocationProbe {
  AllocationProbe() {
    // The old maximum is cleared before arming, so the reset cannot erase a request made under
    // this probe. Both variables are global, so two probes must not overlap.
    gLargest = 0;
    gArmed = true;
  }
  ~AllocationProbe() { gArmed = false; }
  std::size_t largest() const { return gLargest.load(); }
};

Bytes resealed(ByteSpan body) { return LegacyWriter::sealed(Bytes(body.begin(), body.end())); }

// A session of many kinds of marks, written at its latest version.
Session richSession() {
  std::vector<Mark> marks{pen(),    note(),    highlight(), tape(TapePattern::hearts),
                          pencil(), textBox(), polygon(),   stickyNote(markId(150))};
  // The first seven marks get ids 1 to 7, the sticky note keeps 150 and the pen added below takes
  // 60, so no two marks share an id.
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (marks[i].id.isZero()) marks[i].id = markId(static_cast<std::uint8_t>(i + 1));
  marks[0].legacyMetadata = {{"title", "Margin"}};
  marks[1].sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'b')};
  Mark profiled = pen();
  profiled.id = markId(60);
  profiled.smoothing = InkSmoothing::straight;
  // Holds three pressures, one for each point of `pen()`.
  profiled.pen = PenStrokeData{1, PenStyle{1, 50, 20, true, 2}, {0.2, 0.5, 0.7}};
  marks.push_back(profiled);
  Session session = sessionOf(marks);
  session.bookmarks = {sessionPageIds(session)[1]};
  return session;
}

// Decodes `bytes` and reports whether anything other than `Error` escaped.
bool onlyErrors(const Bytes& bytes, const std::vector<PageSize>& pages) {
  try {
    decodeSession(bytes, kSource, pages, SourceGeometryPrecision::exact);
  } catch (const Error&) {
  } catch (...) {
    return false;
  }
  return true;
}

TEST(SessionCorruption, TruncatedAndMutatedArchivesGiveOnlyErrorsAndNoLargeAllocation) {
  Session session = richSession();
  Bytes good = encodeSession(session);
  ByteSpan body(good.data(), good.size() - 64);
  ASSERT_TRUE(onlyErrors(good, session.pageSizes));
  // An archive of 2,000 bytes, for example, allows a single request of 16 * 2000 + 65536 = 97,536
  // bytes.
  const std::size_t bound = 16 * good.size() + 65536;

  AllocationProbe probe;
  // Stops one byte short of the full body, so each archive here is a proper prefix and has to be
  // refused, even when the cut falls between two records.
  for (std::size_t length = 0; length < body.size(); ++length) {
    Bytes cut = resealed(body.first(length));
    ASSERT_TRUE(onlyErrors(cut, session.pageSizes)) << "cut at " << length;
    EXPECT_NE(errorOf([&] { decodeSession(cut, kSource, session.pageSizes, SourceGeometryPrecision::exact); }), "")
        << "cut at " << length;
  }
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    Bytes mutated(body.begin(), body.end());
    int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      // Skips 8 bytes of magic, 4 of version and 64 of source digest, so the damage starts at the
      // page count.
      std::size_t at = 76 + random() % (mutated.size() - 76);
      switch (random() % 3) {
        case 0: mutated[at] = static_cast<std::uint8_t>(random()); break;
        case 1: mutated[at] = 0xff; break;
        case 2: mutated[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
      }
    }
    // An error is not demanded here, since a changed byte can still form a valid value, such as
    // another colour.
    ASSERT_TRUE(onlyErrors(resealed(mutated), session.pageSizes)) << "round " << round;
  }
  EXPECT_LE(probe.largest(), bound);
}

TEST(SessionCorruption, DamagedImagesAndClipboardsGiveOnlyErrors) {
  Session session = sessionOf({image(imageAsset(30))});
  session.marks[0].id = markId(1);
  Bytes good = encodeSession(session);
  ByteSpan body(good.data(), good.size() - 64);
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    Bytes mutated(body.begin(), body.end());
    mutated[76 + random() % (mutated.size() - 76)] = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(onlyErrors(resealed(mutated), session.pageSizes)) << "round " << round;
  }

  Bytes clipboard = encodeDrawingClipboard(richSession().marks, {612, 792});
  // Clipboards are cut to 0, 7, 14 and so on bytes without being resealed.
  for (std::size_t length = 0; length < clipboard.size(); length += 7) {
    try {
      decodeDrawingClipboard(ByteSpan(clipboard.data(), length));
    } catch (const Error&) {
    } catch (...) {
      FAIL() << "cut at " << length;
    }
  }
}

}  // namespace
}  // namespace tolvo_pdf::drawing
