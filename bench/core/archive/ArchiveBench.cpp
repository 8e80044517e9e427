// archive/session: encoding and decoding the notebook's session against copying and hashing its archive twice.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/session/SessionArchive.h"

namespace tolvo_pdf::drawing {

void strokeBench();  // StrokeBench.cpp

namespace {

constexpr std::size_t kPages = 500;
constexpr std::size_t kStrokes = 10000;
constexpr std::size_t kPointsPerStroke = 50;
constexpr int kRounds = 9;

// The notebook's drawings: 10,000 pen strokes of 50 points spread evenly over 500 pages.
Session notebook() {
  Session session;
  session.source = std::string(64, 'f');
  session.pageSizes.assign(kPages, PageSize{612, 792});
  session.marks.reserve(kStrokes);
  for (std::size_t i = 0; i < kStrokes; ++i) {
    Mark m;
    m.tool = Tool::pen;
    m.page = static_cast<std::int32_t>(i % kPages);
    m.id = newMarkId();
    for (std::size_t k = 0; k < kPointsPerStroke; ++k) {
      double t = static_cast<double>(k) / kPointsPerStroke;
      m.points.push_back({0.1 + 0.8 * t, 0.1 + 0.4 * t * t + 0.001 * static_cast<double>(i % 97)});
    }
    session.marks.push_back(std::move(m));
  }
  return session;
}

double medianSeconds(const std::function<void()>& run) {
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
  return times[kRounds / 2];
}

void report(const char* name, double ours, double floor, double target) {
  std::printf("%s %.6f %.6f %.2f %.0f\n", name, ours, floor, ours / floor, target);
}

void sessionBench() {
  const Session session = notebook();
  const std::vector<std::uint8_t> archive = encodeSession(session);
  double ours = medianSeconds([&] {
    std::vector<std::uint8_t> bytes = encodeSession(session);
    Session decoded = decodeSession(bytes, session.source, session.pageSizes, SourceGeometryPrecision::exact);
    if (decoded.marks.size() != kStrokes) std::abort();
  });
  double floor = medianSeconds([&] {
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::uint8_t> copy = archive;
      if (dataSHA256(copy).size() != 64) std::abort();
    }
  });
  report("archive/session", ours, floor, 6);
}

}  // namespace
}  // namespace tolvo_pdf::drawing

int main(int argc, char** argv) {
  std::string prefix;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--prefix=", 9) == 0) prefix = argv[i] + 9;
  auto wanted = [&](const std::string& name) { return name.rfind(prefix, 0) == 0; };
  if (wanted("archive/session")) tolvo_pdf::drawing::sessionBench();
  if (wanted("archive/stroke")) tolvo_pdf::drawing::strokeBench();
}
