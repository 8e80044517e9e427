#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "core/drawing/Mark.h"
#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/Polygon.h"
#include "core/drawing/store/Store.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing {
namespace {

// What a test compares of a mark: everything that the Store's operations may change.
using MarkKey = std::tuple<MarkId, Tool, std::int32_t, std::vector<std::pair<double, double>>, MarkId, MarkId,
                           std::tuple<double, double, double, double>, std::uint32_t>;

MarkKey key(const Mark& m) {
  std::vector<std::pair<double, double>> points;
  for (const Point& p : m.points) points.emplace_back(p.x, p.y);
  return {m.id,
          m.tool,
          m.page,
          points,
          m.groupId,
          m.stickyParent,
          {m.bounds.left, m.bounds.top, m.bounds.right, m.bounds.bottom},
          static_cast<std::uint32_t>(m.smoothing)};
}

std::vector<MarkKey> snapshot(const Store& store) {
  std::vector<MarkKey> out;
  for (const Mark& m : store.marks()) out.push_back(key(m));
  return out;
}

// The whole observable state, for checking that a refused call changes nothing.
struct State {
  std::vector<MarkKey> marks;
  std::optional<MarkKey> active;
  std::uint64_t undo, redo, points, text, bytes;
  std::set<MarkId> ids;
  bool operator==(const State&) const = default;
};

State state(const Store& s) {
  return {snapshot(s),       s.activeMark() ? std::optional(key(*s.activeMark())) : std::nullopt,
          s.undoCount(),     s.redoCount(),
          s.appliedPoints(), s.appliedTextBytes(),
          s.historyBytes(),  s.allocatedIds()};
}

void draw(Store& store, Tool tool, std::int32_t page, std::vector<Point> points) {
  store.begin(tool, page, StrokeStyle{}, points[0], InkSmoothing::smoothed, TapePattern::none, std::nullopt);
  for (std::size_t i = 1; i < points.size(); ++i) store.extend(points[i]);
  ASSERT_TRUE(store.commit());
}

// One mark of each kind that capture makes on page 0, Tape among them when `withTape`, ending with a highlight and a
// note: the marks' edge cases (points off the page, a repeated last point, a corner outside it) included.
void drawEveryKind(Store& store, bool withTape) {
  draw(store, Tool::pen, 0, {{-0.5, 1.7}, {0, 0}, {1, 1}, {1, 0}, {1, 0}});
  draw(store, Tool::rectangle, 0, {{0, 0}, {2, 2}});
  draw(store, Tool::ellipse, 0, {{0, 1}, {1, 0}});
  draw(store, Tool::arrow, 0, {{0, 0}, {1, 1}});
  if (withTape) {
    store.begin(Tool::tape, 0, StrokeStyle{}, {0, 0}, InkSmoothing::smoothed, TapePattern::stars, std::nullopt);
    store.extendTapeLine({1, 1});
    ASSERT_TRUE(store.commit());
  }
  store.beginPolygon(0, StrokeStyle{}, {0, 0}, 7, ShapeFill{0.1, 0.2, 0.3});
  store.extend({1, 1});
  ASSERT_TRUE(store.commit());
  store.beginVariablePen(0, StrokeStyle{}, {0, 0}, 0.5, InkSmoothing::smoothed);
  store.extend({1, 1}, 1.0);
  ASSERT_TRUE(store.commit());
  PencilStrokeData pencil{{}, pencilTextureFrame({612, 792}, {0, 0})};
  store.beginPencil(0, StrokeStyle{}, {0, 0}, pencil, InkSmoothing::smoothed);
  store.extend({1, 1});
  ASSERT_TRUE(store.commit());
  store.highlight(0, StrokeStyle{}, {{0, 0, 1, 0.1}, {0.5, 0.9, 1, 1}});
  store.note(0, {0, 0, 1, 1}, "edge", PdfTextAnchor{0, 3, std::string(64, 'a')});
}

// A placed image covering the page: a fresh square asset of `side` pixels, all of value `value`.
Mark imageMark(std::uint32_t side, std::uint8_t value) {
  std::vector<std::uint8_t> pixels(4 * side * side, value);
  Mark image;
  image.tool = Tool::image;
  image.smoothing = InkSmoothing::straight;
  image.style.red = image.style.green = image.style.blue = 0;
  image.style.width = 1;
  image.image = ImageAsset::fromRGBA(side, side, pixels, ImageBlendMode::normal);
  image.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  return image;
}

class StoreAdmissions : public testing::TestWithParam<DrawingAdmission> {};

TEST_P(StoreAdmissions, RandomOperationsMatchSnapshotsThroughUndoAndRedo) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 1);
  Store store(GetParam());
  std::vector<std::vector<MarkKey>> states{snapshot(store)};
  auto stroke = [&] {
    std::vector<Point> points;
    for (int i = 0; i < 5; ++i) points.push_back({coordinate(random), coordinate(random)});
    return points;
  };
  for (int step = 0; step < 300; ++step) {
    const auto& marks = store.marks();
    int choice = marks.size() < 3 ? 0 : static_cast<int>(random() % 7);
    bool changed = true;
    std::size_t pick = marks.empty() ? 0 : random() % marks.size();
    switch (choice) {
      case 0: draw(store, Tool::pen, static_cast<std::int32_t>(random() % 2), stroke()); break;
      case 1: store.erase(pick); break;
      case 2: {
        Mark moved = marks[pick];
        for (Point& p : moved.points.edit()) p.x = p.x * 0.5;
        store.update(pick, moved);
        break;
      }
      case 3: {
        std::vector<Mark> fragments(3, marks[pick]);
        for (Mark& f : fragments) f.id = MarkId{};
        fragments[0].id = marks[pick].id;
        MarkId other = marks[(pick + 1) % marks.size()].id;
        changed = store.applySplices({{marks[pick].id, fragments}, {other, {}}});
        break;
      }
      case 4: {
        std::vector<MarkId> ids;
        for (const Mark& m : marks)
          if (m.page == marks[pick].page && ids.size() < 2) ids.push_back(m.id);
        changed = store.group(ids);
        break;
      }
      case 5: {
        MarkId id = marks[pick].id;
        changed = store.reorder(std::span(&id, 1), static_cast<StackingAction>(random() % 4));
        break;
      }
      case 6: {
        Mark copy = marks[pick];
        copy.id = MarkId{};
        copy.groupId = MarkId{};
        changed = !store.insert({copy, copy}, 2).empty();
        break;
      }
    }
    if (changed) states.push_back(snapshot(store));
    ASSERT_EQ(store.undoCount() + 1, states.size()) << "step " << step;
    ASSERT_EQ(snapshot(store), states.back());
  }
  std::set<MarkId> unique;
  for (const Mark& m : store.marks()) EXPECT_TRUE(unique.insert(m.id).second && !m.id.isZero());
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    ASSERT_TRUE(store.undo());
    ASSERT_EQ(snapshot(store), states[i - 1]);
  }
  EXPECT_FALSE(store.undo());
  for (std::size_t i = 1; i < states.size(); ++i) {
    ASSERT_TRUE(store.redo());
    ASSERT_EQ(snapshot(store), states[i]);
  }
  EXPECT_FALSE(store.redo());
}

INSTANTIATE_TEST_SUITE_P(Both, StoreAdmissions,
                         testing::Values(DrawingAdmission::standard, DrawingAdmission::complete));

TEST(Store, RefusedCallsChangeNothing) {
  Store store;
  draw(store, Tool::pen, 0, {{0.1, 0.1}, {0.2, 0.2}});
  draw(store, Tool::rectangle, 0, {{0.3, 0.3}, {0.5, 0.6}});
  draw(store, Tool::line, 1, {{0.3, 0.3}, {0.5, 0.6}});
  store.undo();
  store.begin(Tool::pen, 0, StrokeStyle{}, {0.5, 0.5}, InkSmoothing::smoothed, TapePattern::none, std::nullopt);
  store.extend({0.6, 0.6});
  const std::vector<Mark> marks = store.marks();
  State before = state(store);
  Mark otherTool = marks[0];
  otherTool.tool = Tool::marker;
  Mark offPage = marks[0];
  offPage.points.edit()[0].x = 1.5;
  StrokeStyle thin;
  thin.width = 0.2;
  std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"Drawing index out of range", [&] { store.erase(5); }},
      {"Edit cannot change drawing type or page", [&] { store.update(0, otherTool); }},
      {"Drawing point outside page", [&] { store.update(0, offPage); }},
      {"Missing or duplicate transaction target",
       [&] {
         store.applySplices({{marks[0].id, {}}, {marks[0].id, {}}});
       }},
      {"Transaction cannot change drawing type, page or identity",
       [&] {
         store.applySplices({{marks[0].id, {marks[0], marks[0]}}});
       }},
      {"Inserted drawing identity is already in use", [&] { store.insert({marks[1]}, 1); }},
      {"Invalid drawing session size", [&] { store.replace({}, 0); }},
      {"Invalid stacking action", [&] { store.reorder(std::span(&marks[0].id, 1), static_cast<StackingAction>(4)); }},
      {"Finish the active drawing before resetting history", [&] { store.resetUndoHistory(); }},
      {"Invalid drawing style or page",
       [&] {
         store.begin(Tool::pen, 0, thin, {0, 0}, InkSmoothing::smoothed, TapePattern::none, std::nullopt);
       }},
      {"Invalid highlight geometry",
       [&] {
         store.highlight(0, StrokeStyle{}, {{0.2, 0.2, 0.2, 0.3}});
       }},
      {"Note text cannot be blank",
       [&] {
         store.note(0, {0.1, 0.1, 0.2, 0.2}, " \t", std::nullopt);
       }},
  };
  for (auto& [message, call] : refused) {
    try {
      call();
      ADD_FAILURE() << "accepted: " << message;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_TRUE(state(store) == before) << message;
  }
}

TEST(Store, BudgetsRefuseUnderStandardOnly) {
  for (auto admission : {DrawingAdmission::standard, DrawingAdmission::complete}) {
    Store store(admission);
    std::vector<Mark> marks;
    Mark stroke;
    stroke.tool = Tool::pen;
    stroke.smoothing = InkSmoothing::straight;
    for (int i = 0; i < 8192; ++i) stroke.points.push_back({i / 8192.0, 0.5});
    for (int i = 0; i < 62; ++i) marks.push_back(stroke);
    if (admission == DrawingAdmission::standard) {
      EXPECT_THROW(store.replace(marks, 1), Error);
      EXPECT_TRUE(store.marks().empty());
    } else {
      store.replace(marks, 1);
      EXPECT_EQ(store.marks().size(), 62u);
      EXPECT_EQ(store.undoCount(), 0u);
    }
  }
}

TEST(Store, UndoHistoryLimitAndTrimming) {
  Store standard;
  for (int i = 0; i < 10000; ++i) draw(standard, Tool::pen, 0, {{0.5, 0.5}});
  Mark moved = standard.marks()[0];
  moved.points.edit()[0].x = 0.25;
  moved.id = MarkId{};
  for (int i = 0; i < 10000; ++i) standard.update(static_cast<std::uint64_t>(i), moved);
  EXPECT_EQ(standard.undoCount(), 20000u);
  try {
    standard.erase(0);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Undo history limit reached — save and reopen the session");
  }
  ASSERT_TRUE(standard.undo());
  standard.erase(0);

  Store complete(DrawingAdmission::complete);
  for (int i = 0; i < 20001; ++i) draw(complete, Tool::pen, 0, {{0.5, 0.5}});
  EXPECT_EQ(complete.commands().size(), 20000u);
  EXPECT_EQ(complete.undoCount(), 20000u);
}

// A capture flush with the page edge, and what editing makes of it, is admitted again by replace.
TEST(Store, ReplaceAcceptsWhatCaptureYields) {
  for (auto admission : {DrawingAdmission::standard, DrawingAdmission::complete}) {
    Store store(admission);
    drawEveryKind(store, true);
    ASSERT_FALSE(HasFatalFailure());

    store.insert({imageMark(4, 0xFF)}, 1);
    Mark cropped = croppedImage(store.marks().back(), {0.3, 0.1, 0.7, 0.9});
    store.update(store.marks().size() - 1, cropped);
    // Resetting the crop at the page edge rounds a corner a hair outside the page.
    store.update(store.marks().size() - 1, croppedImage(store.marks().back(), {0, 0, 1, 1}));
    Mark polygon = movedPolygonVertex(store.marks()[5], 0, {1, 0});
    store.update(5, polygon);

    std::vector<Mark> captured = store.marks();
    captured[1].groupId = captured[2].groupId = newMarkId();
    captured[3].legacyMetadata = {{"title", "kept"}};
    captured[4].id = MarkId{};
    Store reloaded(admission);
    reloaded.replace(captured, 1);
    std::vector<MarkKey> expected = snapshot(store);
    std::get<0>(expected[4]) = reloaded.marks()[4].id;
    std::get<4>(expected[1]) = std::get<4>(expected[2]) = captured[1].groupId;
    ASSERT_EQ(snapshot(reloaded), expected);
    EXPECT_EQ(reloaded.marks()[3].legacyMetadata, captured[3].legacyMetadata);
    EXPECT_EQ(reloaded.appliedPoints(), store.appliedPoints());
    EXPECT_EQ(reloaded.appliedTextBytes(), store.appliedTextBytes() + 5 + 4 + 96);

    std::vector<MarkKey> rebuilt;
    for (const Mark& m : Store::rebuilt(captured, 1, admission)) rebuilt.push_back(key(m));
    std::get<0>(rebuilt[4]) = std::get<0>(expected[4]);  // a fresh identity of its own
    EXPECT_EQ(rebuilt, expected);

    // Under the standard admission each mark is one undoable insertion holding the finished mark.
    if (admission == DrawingAdmission::standard) {
      ASSERT_EQ(reloaded.undoCount(), captured.size());
      std::uint64_t bytes = 0;
      for (std::size_t i = 0; i < captured.size(); ++i) {
        const Store::Command& command = reloaded.commands()[i];
        ASSERT_EQ(command.changes.size(), 1u);
        EXPECT_EQ(command.changes[0].index, i);
        EXPECT_FALSE(command.changes[0].before);
        ASSERT_TRUE(command.changes[0].after);
        EXPECT_EQ(key(*command.changes[0].after), expected[i]);
        EXPECT_EQ(command.changes[0].after->legacyMetadata, captured[i].legacyMetadata);
        bytes += command.bytes;
      }
      EXPECT_EQ(reloaded.historyBytes(), bytes);
    } else {
      EXPECT_EQ(reloaded.undoCount(), 0u);
    }
  }
}

// Marks that were rebuilt a page at a time, as a page catalog holds them, make the content, counters, undo list and
// refusals of `replace` when taken as they are.
TEST(Store, ReplaceRebuiltMatchesReplaceOnMarksRebuiltAPageAtATime) {
  constexpr std::size_t kPages = 3;
  for (auto admission : {DrawingAdmission::standard, DrawingAdmission::complete}) {
    Store drawn(admission);
    drawEveryKind(drawn, false);
    ASSERT_FALSE(HasFatalFailure());
    drawn.insert({imageMark(4, 0xFF)}, 1);
    draw(drawn, Tool::marker, 0, {{0.2, 0.2}, {0.2, 0.2}, {0.4, 0.3}});

    // Spread over the pages, each page's marks rebuilt on their own as the catalog does, then listed page by page.
    std::vector<std::vector<Mark>> pages(kPages);
    std::vector<Mark> captured = drawn.marks();
    captured[2].legacyMetadata = {{"title", "kept"}};
    captured[3].id = MarkId{};
    captured[0].groupId = captured[9].groupId = newMarkId();
    for (std::size_t i = 0; i < captured.size(); ++i) pages[i % kPages].push_back(captured[i]);
    std::vector<Mark> listed;
    for (std::size_t page = 0; page < kPages; ++page) {
      for (Mark& mark : Store::rebuilt(pages[page], 1, admission)) {
        mark.page = static_cast<std::int32_t>(page);
        listed.push_back(std::move(mark));
      }
    }

    Store replayed(admission), taken(admission);
    replayed.replace(listed, kPages);
    taken.replaceRebuilt(listed, kPages);
    EXPECT_EQ(state(taken), state(replayed));
    ASSERT_EQ(taken.marks().size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const Mark& a = taken.marks()[i];
      const Mark& b = replayed.marks()[i];
      EXPECT_EQ(a.legacyMetadata, b.legacyMetadata) << i;
      EXPECT_EQ(a.widthFactors, b.widthFactors) << i;
      EXPECT_EQ(a.text, b.text) << i;
      EXPECT_EQ(std::make_tuple(a.style.red, a.style.green, a.style.blue, a.style.width, a.style.opacity),
                std::make_tuple(b.style.red, b.style.green, b.style.blue, b.style.width, b.style.opacity))
          << i;
      EXPECT_EQ(
          std::make_tuple(a.fill.has_value(), a.pencil.has_value(), a.image != nullptr, a.sourceAnchor.has_value()),
          std::make_tuple(b.fill.has_value(), b.pencil.has_value(), b.image != nullptr, b.sourceAnchor.has_value()))
          << i;
    }

    // A list that `replace` refuses is refused with the same message, and changes nothing.
    struct Fault {
      const char* message;
      std::function<void(std::vector<Mark>&)> make;
    };
    const std::vector<Fault> faults{
        {"Duplicate drawing identity", [](std::vector<Mark>& marks) { marks.back().id = marks.front().id; }},
        {"A drawing group cannot span pages",
         [](std::vector<Mark>& marks) { marks.front().groupId = marks.back().groupId = newMarkId(); }},
        {"Invalid drawing record", [](std::vector<Mark>& marks) { marks[1].page = kPages; }},
        {"Drawing point outside page", [](std::vector<Mark>& marks) { marks[1].points.edit().back().x = 1.5; }},
    };
    for (const Fault& fault : faults) {
      std::vector<Mark> broken = listed;
      fault.make(broken);
      const State before = state(taken);
      EXPECT_ERROR(Store(admission).replace(broken, kPages), fault.message);
      EXPECT_ERROR(taken.replaceRebuilt(broken, kPages), fault.message);
      EXPECT_EQ(state(taken), before);
    }
  }
}

// A freehand record read back from storage holds its samples as they were written, which need not be what a capture
// keeps: whether its points are taken as they are or extended one by one, replace makes the mark that capturing
// those points makes, points and bounds alike.
TEST(Store, ReplaceMakesOfFreehandRecordsWhatTheirCaptureMakes) {
  const std::vector<std::vector<Point>> strokes{
      {{0, 0}, {0.25, 0.5}, {1, 1}, {0.5, 0.125}},                   // kept as they are
      {{0.2, 0.2}, {0.2, 0.2}, {0.4, 0.3}, {0.4, 0.3}, {0.1, 0.9}},  // repeats dropped
      {{-0.0, 0.5}, {0, 0.5}, {0.3, 0.3}},                           // zeros of either sign repeat each other
      {{0.7, 0.1}},
  };
  const PencilStrokeData pencil{{}, pencilTextureFrame({612, 792}, {0, 0})};
  for (auto admission : {DrawingAdmission::standard, DrawingAdmission::complete}) {
    for (Tool tool : {Tool::pen, Tool::marker, Tool::tape, Tool::pencil}) {
      for (const std::vector<Point>& points : strokes) {
        Store drawn(admission);
        if (tool == Tool::pencil) {
          drawn.beginPencil(0, StrokeStyle{}, points[0], pencil, InkSmoothing::smoothed);
        } else {
          drawn.begin(tool, 0, StrokeStyle{}, points[0], InkSmoothing::smoothed, TapePattern::none, std::nullopt);
        }
        for (std::size_t i = 1; i < points.size(); ++i) drawn.extend(points[i]);
        ASSERT_TRUE(drawn.commit());
        Mark record = drawn.marks().front();
        record.points = points;
        Store reloaded(admission);
        reloaded.replace({record}, 1);
        EXPECT_EQ(snapshot(reloaded), snapshot(drawn)) << static_cast<int>(tool) << " " << points.size();
      }
    }
  }

  // A stroke longer than the standard admission holds is refused as a record; the complete admission keeps it all.
  std::vector<Point> longest;
  for (std::size_t i = 0; i <= Store::maxStrokePoints; ++i) {
    double t = static_cast<double>(i) / static_cast<double>(Store::maxStrokePoints);
    longest.push_back({t, 1 - t * t});
  }
  Mark record;
  record.tool = Tool::pen;
  record.smoothing = InkSmoothing::smoothed;
  record.points = longest;
  EXPECT_ERROR(Store(DrawingAdmission::standard).replace({record}, 1), "Invalid drawing record");
  Store complete(DrawingAdmission::complete);
  complete.replace({record}, 1);
  EXPECT_EQ(complete.marks().front().points.size(), longest.size());
  EXPECT_EQ(complete.marks().front().bounds.left, 0);
  EXPECT_EQ(complete.marks().front().bounds.bottom, 1);
}

// The marks that leave a rebuild meet the same budgets as those that stay in the Store.
TEST(Store, RebuiltMarksMeetTheStoreBudgets) {
  std::vector<Mark> images;
  for (int i = 0; i < 129; ++i) images.push_back(imageMark(1, static_cast<std::uint8_t>(i)));
  const char* kImages = "Image history budget exceeded — save and reopen the document";
  Store store;
  EXPECT_ERROR(store.replace(images, 1), kImages);
  EXPECT_ERROR(Store::rebuilt(images, 1, DrawingAdmission::standard), kImages);
  EXPECT_EQ(Store::rebuilt(images, 1, DrawingAdmission::complete).size(), 129u);
  images.pop_back();
  EXPECT_EQ(Store::rebuilt(images, 1, DrawingAdmission::standard).size(), 128u);
}

// A commit that the undo budget refuses keeps the stroke being drawn as it was, without an identity.
TEST(Store, RefusedCommitKeepsTheStroke) {
  Mark stroke;
  stroke.tool = Tool::pen;
  stroke.smoothing = InkSmoothing::straight;
  for (int i = 0; i < 2048; ++i) stroke.points.push_back({i / 2048.0, 0.5});
  Store store;
  store.replace({stroke}, 1);
  const char* kUndoLimit = "Undo history limit reached — save and reopen the session";
  // Edits of the 2048-point stroke fill the undo budget until less room is left than one of them takes, far
  // less than a stroke of 8192 points takes.
  Mark moved = store.marks()[0];
  bool full = false;
  for (int i = 0; i < 5000 && !full; ++i) {
    moved.points.edit()[0].y = (i % 2) ? 0.5 : 0.25;
    try {
      store.update(0, moved);
    } catch (const Error& e) {
      ASSERT_STREQ(e.what(), kUndoLimit);
      full = true;
    }
  }
  ASSERT_TRUE(full);
  store.begin(Tool::pen, 0, StrokeStyle{}, {0, 0.1}, InkSmoothing::smoothed, TapePattern::none, std::nullopt);
  for (int i = 1; i < 8192; ++i) store.extend({i / 8192.0, 0.1});
  State before = state(store);
  EXPECT_ERROR(store.commit(), kUndoLimit);
  EXPECT_TRUE(state(store) == before);
  ASSERT_TRUE(store.activeMark());
  EXPECT_TRUE(store.activeMark()->id.isZero());
  EXPECT_EQ(store.activeMark()->points.size(), 8192u);
}

// Point `i` of a zigzag across the page, the hardest input for the smoothed curve: every point turns, and all by
// exactly as much (the coordinates are binary fractions).
Point zigzag(std::size_t i) { return {0.0625 + static_cast<double>(i) / 32768, i % 2 ? 0.4375 : 0.5625}; }

// Begins a stroke of `count` points of `zigzag`, or of `points` where it names one.
void drawZigzag(Store& store, std::size_t count, const StrokeStyle& style, Tool tool = Tool::pen, bool variable = false,
                const std::map<std::size_t, Point>& points = {}) {
  auto at = [&points](std::size_t i) { return points.contains(i) ? points.at(i) : zigzag(i); };
  if (variable) {
    store.beginVariablePen(0, style, at(0), 0.5, InkSmoothing::smoothed);
  } else {
    store.begin(tool, 0, style, at(0), InkSmoothing::smoothed, TapePattern::none, std::nullopt);
  }
  for (std::size_t i = 1; i < count; ++i) {
    if (variable) {
      store.extend(at(i), 0.1 + 0.8 * static_cast<double>(i % 7) / 7);
    } else {
      store.extend(at(i));
    }
  }
}

std::vector<std::array<double, 8>> segmentsOf(const Mark& mark) {
  std::vector<std::array<double, 8>> out;
  for (const CubicSegment& s : inkSegments(mark.points, mark.smoothing))
    out.push_back({s.start.x, s.start.y, s.control1.x, s.control1.y, s.control2.x, s.control2.y, s.end.x, s.end.y});
  return out;
}

// Under the standard admission a solid, opaque pen stroke longer than one record is kept as consecutive records of
// one group, two points shared at each join: every curve piece of the whole stroke is painted by one of them, and
// only the two half chords of each join besides. It is one step of the history, and its records are valid as such.
TEST(Store, ALongPenStrokeIsKeptAsRecordsOfOneGroup) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases{{8191, 1},  {8192, 1},  {8193, 2},
                                                               {16382, 2}, {16383, 3}, {20000, 3}};
  for (bool variable : {false, true}) {
    for (const auto& [count, expected] : cases) {
      SCOPED_TRACE(std::to_string(count) + (variable ? " variable" : ""));
      StrokeStyle style;
      style.red = 0.2;
      Store store;
      draw(store, Tool::pen, 0, {{0.1, 0.1}, {0.2, 0.2}});
      drawZigzag(store, count, style, Tool::pen, variable);
      const Mark whole = *store.activeMark();
      ASSERT_EQ(whole.points.size(), count);
      ASSERT_TRUE(store.commit());
      EXPECT_FALSE(store.activeMark());
      ASSERT_EQ(store.marks().size(), 1 + expected);
      EXPECT_EQ(store.undoCount(), 2u);
      const std::vector<Mark> records(store.marks().begin() + 1, store.marks().end());

      std::vector<Point> joined;
      std::vector<double> factors;
      std::set<std::array<double, 8>> painted;
      std::size_t segments = 0;
      for (std::size_t k = 0; k < records.size(); ++k) {
        const Mark& record = records[k];
        EXPECT_LE(record.points.size(), Store::maxStrokePoints);
        EXPECT_EQ(record.style.red, 0.2);
        EXPECT_EQ(record.groupId, records.front().groupId);
        EXPECT_EQ(record.groupId.isZero(), records.size() == 1);
        EXPECT_EQ(record.widthFactors.size(), variable ? record.points.size() : 0u);
        const std::size_t shared = k == 0 ? 0 : 2;
        for (std::size_t i = 0; i < shared; ++i) {
          EXPECT_EQ(record.points[i].x, joined[joined.size() - shared + i].x);
          EXPECT_EQ(record.points[i].y, joined[joined.size() - shared + i].y);
          if (variable) {
            EXPECT_EQ(record.widthFactors[i], factors[factors.size() - shared + i]);
          }
        }
        joined.insert(joined.end(), record.points.begin() + shared, record.points.end());
        if (variable) factors.insert(factors.end(), record.widthFactors.begin() + shared, record.widthFactors.end());
        const TextBox box = normalizedInkBounds(record.points, InkSmoothing::straight);
        EXPECT_EQ(record.bounds.left, box.left);
        EXPECT_EQ(record.bounds.bottom, box.bottom);
        for (const auto& segment : segmentsOf(record)) painted.insert(segment);
        segments += segmentsOf(record).size();
      }
      ASSERT_EQ(joined.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(joined[i].x == whole.points[i].x && joined[i].y == whole.points[i].y) << i;
      }
      if (variable) {
        EXPECT_EQ(factors, whole.widthFactors);
      }
      const std::vector<std::array<double, 8>> original = segmentsOf(whole);
      for (const auto& segment : original) ASSERT_TRUE(painted.contains(segment));
      EXPECT_EQ(segments, original.size() + 2 * (records.size() - 1));

      // Valid records as they stand: a Store of the same admission takes them back unchanged.
      Store reopened;
      reopened.replace(store.marks(), 1);
      EXPECT_EQ(snapshot(reopened), snapshot(store));
      EXPECT_TRUE(store.undo());
      EXPECT_EQ(store.marks().size(), 1u);
      EXPECT_TRUE(store.redo());
      EXPECT_EQ(snapshot(store), snapshot(reopened));
    }
  }
}

// A record ends where the stroke bends least, among the last points it may hold: where it runs straight, the chord
// that the records add at their join lies on the stroke itself.
TEST(Store, ALongStrokeIsJoinedWhereItRunsStraight) {
  std::map<std::size_t, Point> straight;
  for (std::size_t i = 7898; i <= 7901; ++i) straight[i] = {zigzag(i).x, 0.5};
  Store store;
  drawZigzag(store, 9000, StrokeStyle{}, Tool::pen, false, straight);
  ASSERT_TRUE(store.commit());
  ASSERT_EQ(store.marks().size(), 2u);
  EXPECT_EQ(store.marks()[0].points.size(), 7901u);
  EXPECT_EQ(store.marks()[1].points.front().x, zigzag(7899).x);
  EXPECT_EQ(store.marks()[1].points.size(), 9000u - 7899);
}

// Any other freehand stroke is refused as it reaches one record's points, and left as it was; the complete
// admission keeps every stroke whole.
TEST(Store, OtherLongStrokesAreRefusedAtTheRecordLimit) {
  StrokeStyle translucent;
  translucent.opacity = 0.5;
  StrokeStyle dashed;
  dashed.pattern = 1;
  const std::vector<std::tuple<const char*, Tool, StrokeStyle>> strokes{{"marker", Tool::marker, StrokeStyle{}},
                                                                        {"translucent pen", Tool::pen, translucent},
                                                                        {"dashed pen", Tool::pen, dashed},
                                                                        {"tape", Tool::tape, StrokeStyle{}}};
  for (const auto& [name, tool, style] : strokes) {
    SCOPED_TRACE(name);
    Store store;
    drawZigzag(store, Store::maxStrokePoints, style, tool);
    const State before = state(store);
    EXPECT_ERROR(store.extend({0.99, 0.99}), "Stroke limit reached — use shorter strokes");
    EXPECT_TRUE(state(store) == before);
    ASSERT_TRUE(store.commit());
    EXPECT_EQ(store.marks().front().points.size(), Store::maxStrokePoints);

    Store complete(DrawingAdmission::complete);
    drawZigzag(complete, 20000, style, tool);
    ASSERT_TRUE(complete.commit());
    ASSERT_EQ(complete.marks().size(), 1u);
    EXPECT_EQ(complete.marks().front().points.size(), 20000u);
  }
}

// A long stroke goes on only as far as the session's points hold its records, shared points included.
TEST(Store, ALongStrokeStopsAtTheSessionPointBudget) {
  Mark stroke;
  stroke.tool = Tool::pen;
  stroke.smoothing = InkSmoothing::straight;
  for (int i = 0; i < 8192; ++i) stroke.points.push_back({i / 8192.0, 0.5});
  Store store;
  store.replace(std::vector<Mark>(58, stroke), 1);
  const std::uint64_t room = Store::kMaxPoints - store.appliedPoints();
  ASSERT_EQ(room, 24864u);
  // 24,858 points make four records with six points shared: exactly the room left.
  drawZigzag(store, 24858, StrokeStyle{});
  const State before = state(store);
  EXPECT_ERROR(store.extend({0.99, 0.99}), "Session point limit reached");
  EXPECT_TRUE(state(store) == before);
  ASSERT_TRUE(store.commit());
  EXPECT_EQ(store.marks().size(), 62u);
  EXPECT_EQ(store.appliedPoints(), Store::kMaxPoints);
}

TEST(Store, ReplaceRebuildsThroughCapture) {
  Store store;
  Mark pen;
  pen.tool = Tool::pen;
  pen.points = {{0.1, 0.1}, {0.1, 0.1}, {0.2, 0.3}};
  pen.bounds = {9, 9, 9, 9};
  Mark degenerate;
  degenerate.tool = Tool::rectangle;
  degenerate.points = {{0.1, 0.1}, {0.1, 0.4}};
  Mark laser = degenerate;
  laser.tool = Tool::laser;
  store.replace({pen}, 1);
  ASSERT_EQ(store.marks().size(), 1u);
  EXPECT_EQ(store.marks()[0].points.size(), 2u);
  EXPECT_EQ(store.marks()[0].bounds.bottom, 0.3);
  EXPECT_EQ(store.undoCount(), 1u);
  for (auto [mark, message] :
       {std::pair{degenerate, "Degenerate shape in session"}, std::pair{laser, "Invalid drawing style or page"}}) {
    try {
      store.replace({mark}, 1);
      ADD_FAILURE() << message;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_EQ(store.marks().size(), 1u);
  }
  Mark twin = pen;
  twin.id.bytes[0] = 1;
  EXPECT_THROW(store.replace({twin, twin}, 1), Error);
}

TEST(Store, StackingActions) {
  Store store;
  for (int i = 0; i < 4; ++i) draw(store, Tool::pen, 0, {{0.1 * i, 0.1}});
  draw(store, Tool::pen, 1, {{0.9, 0.9}});
  std::vector<MarkId> ids;
  for (const Mark& m : store.marks()) ids.push_back(m.id);
  auto order = [&] {
    std::vector<MarkId> out;
    for (const Mark& m : store.marks()) out.push_back(m.id);
    return out;
  };
  const MarkId a = ids[0], b = ids[1], c = ids[2], d = ids[3], e = ids[4];
  EXPECT_TRUE(store.reorder(std::span(&b, 1), StackingAction::bringToFront));
  EXPECT_EQ(order(), (std::vector{a, c, d, b, e}));
  store.undo();
  EXPECT_TRUE(store.reorder(std::span(&b, 1), StackingAction::moveForward));
  EXPECT_EQ(order(), (std::vector{a, c, b, d, e}));
  store.undo();
  std::vector<MarkId> pair{c, d};
  ASSERT_TRUE(store.group(pair));
  EXPECT_FALSE(store.group(pair));
  EXPECT_TRUE(store.reorder(std::span(&b, 1), StackingAction::moveForward));
  EXPECT_EQ(order(), (std::vector{a, c, d, b, e}));
  EXPECT_FALSE(store.reorder(std::span(&b, 1), StackingAction::bringToFront));
  EXPECT_TRUE(store.ungroup(std::span(&c, 1)));
  EXPECT_TRUE(store.marks()[2].groupId.isZero() && store.marks()[1].groupId.isZero());
}

}  // namespace
}  // namespace tolvo_pdf::drawing
