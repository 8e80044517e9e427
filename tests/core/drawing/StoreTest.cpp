#include <gtest/gtest.h>

#include <functional>
#include <random>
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
