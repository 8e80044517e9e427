#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/PointList.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

std::vector<Point> line(std::size_t count, double y) {
  std::vector<Point> points;
  for (std::size_t i = 0; i < count; ++i) points.push_back({0.1 + 0.001 * static_cast<double>(i), y});
  return points;
}

void expectSame(const PointList& list, const std::vector<Point>& vector, const std::string& step) {
  ASSERT_EQ(list.size(), vector.size()) << step;
  EXPECT_EQ(list.capacity(), vector.capacity()) << step;
  for (std::size_t i = 0; i < vector.size(); ++i) {
    EXPECT_EQ(list[i].x, vector[i].x) << step;
    EXPECT_EQ(list[i].y, vector[i].y) << step;
  }
}

// A list and a vector put through the same steps, copies and assignments among them, hold the same points and
// report the same capacity: what counts a history's memory by capacity counts alike whether points are shared.
TEST(PointList, BehavesAsAVectorOfItsOwn) {
  struct Step {
    const char* name;
    std::function<void(PointList&, std::vector<Point>&)> apply;
  };
  PointList keptList;
  std::vector<Point> keptVector;
  const std::vector<Step> steps = {
      {"grow",
       [](PointList& l, std::vector<Point>& v) {
         for (const Point& p : line(5, 0.5)) l.push_back(p), v.push_back(p);
       }},
      {"copy", [&](PointList& l, std::vector<Point>& v) { keptList = l, keptVector = v; }},
      {"copied",
       [&](PointList& l, std::vector<Point>& v) { l = PointList(keptList), v = std::vector<Point>(keptVector); }},
      {"push after a copy",
       [](PointList& l, std::vector<Point>& v) {
         l.push_back({0.9, 0.9}), v.push_back({0.9, 0.9});
       }},
      {"assign a shorter copy", [&](PointList& l, std::vector<Point>& v) { l = keptList, v = keptVector; }},
      {"clear", [](PointList& l, std::vector<Point>& v) { l.clear(), v.clear(); }},
      {"refill",
       [](PointList& l, std::vector<Point>& v) {
         l.insert(l.end(), {{0.2, 0.2}, {0.3, 0.3}}), v.insert(v.end(), {{0.2, 0.2}, {0.3, 0.3}});
       }},
      {"assign a vector",
       [](PointList& l, std::vector<Point>& v) {
         const std::vector<Point> p = line(40, 0.1);
         l = p, v = p;
       }},
      {"move a vector in",
       [](PointList& l, std::vector<Point>& v) {
         std::vector<Point> a = line(3, 0.2), b = a;
         a.reserve(9), b.reserve(9);
         l = std::move(a), v = std::move(b);
       }},
      {"erase and reserve",
       [](PointList& l, std::vector<Point>& v) {
         l.erase(l.begin()), v.erase(v.begin());
         l.reserve(64), v.reserve(64);
       }},
      {"moved out",
       [](PointList& l, std::vector<Point>& v) {
         PointList a = std::move(l);
         std::vector<Point> b = std::move(v);
         l = a, v = b;
       }},
  };
  PointList list;
  std::vector<Point> vector;
  for (const Step& step : steps) {
    step.apply(list, vector);
    expectSame(list, vector, step.name);
    expectSame(keptList, keptVector, std::string(step.name) + ", the kept copy");
  }
}

// Copies share their points until one changes them, and a change is never seen through another copy, on this
// thread or another.
TEST(PointList, CopiesShareUntilOneChanges) {
  Mark mark;
  mark.points = line(50, 0.5);
  Mark copy = mark;
  EXPECT_TRUE(copy.points.sharesWith(mark.points));
  copy.points.edit()[0].x = 0.75;
  EXPECT_FALSE(copy.points.sharesWith(mark.points));
  EXPECT_EQ(mark.points[0].x, 0.1);
  EXPECT_EQ(copy.points[0].x, 0.75);

  const Mark shared = mark;
  std::thread reader([&] {
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(shared.points.back().y, 0.5);
  });
  for (int i = 0; i < 1000; ++i) mark.points.push_back({0.2, 0.25});
  reader.join();
  EXPECT_EQ(shared.points.size(), 50u);
  EXPECT_EQ(mark.points.size(), 1050u);
}

// A list rebuilt through the capture operations keeps the record's points when they come out the same, so that
// the catalog and the drawing store hold one copy of them; one that comes out otherwise keeps its own.
TEST(PointList, RebuiltMarksKeepTheRecordsPoints) {
  std::vector<Mark> records;
  for (InkSmoothing smoothing : {InkSmoothing::smoothed, InkSmoothing::straight, InkSmoothing::cubic}) {
    Mark mark;
    mark.tool = Tool::pen;
    mark.smoothing = smoothing;
    mark.points = line(smoothing == InkSmoothing::cubic ? 49 : 50, 0.3);
    records.push_back(mark);
  }
  const std::vector<Mark> rebuilt = Store::rebuilt(records, 1, DrawingAdmission::standard);
  ASSERT_EQ(rebuilt.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(rebuilt[i].points.sharesWith(records[i].points)) << i;
    EXPECT_TRUE(rebuilt[i].points.sameBits(records[i].points)) << i;
  }
  Store store;
  store.replace(records, 1);
  EXPECT_TRUE(store.marks()[0].points.sharesWith(records[0].points));
  // Changing the stored mark leaves the record as it was.
  Mark moved = store.marks()[0];
  moved.points.edit()[0].y = 0.6;
  store.update(0, moved);
  EXPECT_EQ(records[0].points[0].y, 0.3);
  EXPECT_EQ(store.marks()[0].points[0].y, 0.6);
}

}  // namespace
}  // namespace tolvo_pdf::drawing
