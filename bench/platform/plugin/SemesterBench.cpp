// editor/semester (only when asked for by name; it takes many minutes): a semester of notes in the editor. Strokes
// of 30 to 60 points, each of its own curve, drawn with the pen on a 60-page document (stroke n on page 7n mod 60)
// and each saved on its own with "save" once the page is drawn with it, to 20,000 (or TOLVO_SEMESTER_STROKES). At
// 1,000, 10,000 and 20,000 strokes the editor is closed and the document reopened from its store in a process of its
// own, as editor/first-page opens it: progressively at its first page. The line gives the median of the last 100 saves
// (until the host hears the reply); the time until the first page is shown sharp with its notes and until the whole
// document is shown sharp and editable; that process's peak resident memory once it is; and the bytes and files of the
// document's store.

#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/core/store/StoreFloors.h"
#include "bench/platform/plugin/BenchEditor.h"
#include "bench/platform/plugin/MemoryBench.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "platform/canvas/paint/ContentCache.h"
#include "platform/canvas/tiles/TilePipeline.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kPages = 60;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
/// Kept clear of the visible part's edges, in widget pixels, so that no stroke runs off its page.
constexpr double kInset = 12;
constexpr std::size_t kRecentSaves = 100;

using bench_editor::BenchHost;

void send(TPGuardedCanvas& canvas, QEvent::Type type, QPointF at) {
  QMouseEvent event(type, at, canvas.mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &event);
}

/// Opens the semester's document (document 1) as editor `id` with the pen chosen.
TPDesktopEditor& openWithPen(BenchHost& host, std::int64_t id, const Bytes& pdf) {
  TPDesktopEditor& editor = host.open(id, pdf, {}, kWidth, kHeight, 1);
  BenchHost::value(host.call(editor, "tool",
                             mapOf({{"tool", "pen"},
                                    {"color", FlutterValue::List{0.1, 0.2, 0.6}},
                                    {"width", 2.0},
                                    {"strokePattern", 0},
                                    {"tapePattern", 0},
                                    {"eraserRadius", 8.0}})),
                   "tool");
  return editor;
}

/// Draws stroke `serial` of `count` points on `page` (from 0): the page is brought into view, and the stroke's
/// points, which run over the page from 0 to 1, are laid over the part of it that the screen shows.
void drawStroke(BenchHost& host, TPDesktopEditor& editor, std::size_t page, std::size_t serial, std::size_t count) {
  BenchHost::value(host.call(editor, "page", static_cast<std::int64_t>(page + 1)), "page");
  TPGuardedCanvas& canvas = editor.canvas();
  const viewer::Box box = canvas.viewport().layout().pages.at(page);
  const viewer::Box visible = canvas.viewport().visible();
  const double left = std::max(box.x, visible.x) - visible.x + kInset;
  const double right = std::min(box.x + box.width, visible.x + visible.width) - visible.x - kInset;
  const double top = std::max(box.y, visible.y) - visible.y + kInset;
  const double bottom = std::min(box.y + box.height, visible.y + visible.height) - visible.y - kInset;
  if (right - left < 100 || bottom - top < 100) std::abort();
  const std::vector<Point> points = bench::notebookStrokePoints(serial, count);
  const auto at = [&](const Point& point) {
    return QPointF(left + std::clamp(point.x, 0.0, 1.0) * (right - left),
                   top + std::clamp(point.y, 0.0, 1.0) * (bottom - top));
  };
  send(canvas, QEvent::MouseButtonPress, at(points.front()));
  for (std::size_t k = 1; k < points.size(); ++k) send(canvas, QEvent::MouseMove, at(points[k]));
  send(canvas, QEvent::MouseButtonRelease, at(points.back()));
}

/// The document's object store under the data directory `data`, and what it holds.
drawing::store_bench::StoreListing documentStore(const std::string& data) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (entry.is_directory() && entry.path().filename().string().ends_with(".objects-v1"))
      return drawing::store_bench::listStore(entry.path());
  }
  std::abort();
}

}  // namespace

int semesterReopen(const std::string& data, std::size_t firstPageMarks, std::size_t marks) {
  BenchHost host(data);
  const Bytes pdf = bench::textPages(kPages);
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> shown;
  TPDesktopEditor& editor =
      host.open(1, pdf, {}, kWidth, kHeight, 1, {{"progressiveOpening", true}, {"initialPage", 1}},
                [&](TPDesktopEditor& opening) {
                  if (shown || !bench_editor::openingPageShownSharp(opening, firstPageMarks)) return;
                  if (opening.openingPagePreview()->content().grab().isNull()) std::abort();
                  shown = std::chrono::steady_clock::now();
                });
  TPGuardedCanvas& canvas = editor.canvas();
  if (!host.waitUntil([&] { return bench_editor::shownSharp(canvas); })) std::abort();
  const auto sharp = std::chrono::steady_clock::now();
  const double peak = peakResidentMiB();
  if (canvas.drawing().store().marks().size() != marks) {
    std::fprintf(stderr, "editor/semester: reopened %zu marks of %zu\n", canvas.drawing().store().marks().size(),
                 marks);
    return 1;
  }
  std::printf(
      "%s %s %s\n", bench::fixed(std::chrono::duration<double>(shown.value_or(sharp) - started).count(), 3).c_str(),
      bench::fixed(std::chrono::duration<double>(sharp - started).count(), 3).c_str(), bench::fixed(peak, 1).c_str());
  BenchHost::value(host.call(editor, "close"), "close");
  return 0;
}

void semesterBench() {
  const char* asked = std::getenv("TOLVO_SEMESTER_STROKES");
  const std::size_t strokes = asked ? std::strtoull(asked, nullptr, 10) : 20'000;
  const bench::ScratchDirectory data("tolvo-semester-bench");
  BenchHost host(data.path());
  const Bytes pdf = bench::textPages(kPages);
  std::int64_t id = 1;
  TPDesktopEditor* editor = &openWithPen(host, id++, pdf);
  std::vector<double> recent;
  std::size_t onFirstPage = 0;
  for (std::size_t drawn = 1; drawn <= strokes; ++drawn) {
    const std::size_t page = (drawn * 7) % kPages;
    drawStroke(host, *editor, page, bench::kNotebookStrokes + drawn, 30 + drawn % 31);
    const std::vector<drawing::Mark>& marks = editor->canvas().drawing().store().marks();
    if (marks.size() != drawn || marks.back().page != static_cast<std::int32_t>(page)) {
      std::fprintf(stderr, "editor/semester: stroke %zu did not land on page %zu\n", drawn, page + 1);
      std::exit(1);
    }
    onFirstPage += page == 0;
    // The page shown and drawn with the new stroke before the save, so that the save's time is its own.
    TPGuardedCanvas& canvas = editor->canvas();
    if (!host.waitUntil([&] { return bench_editor::shownSharp(canvas) && !canvas.contentCache().hasPending(); }))
      std::abort();
    QCoreApplication::processEvents();
    const auto saving = std::chrono::steady_clock::now();
    const FlutterValue state = BenchHost::value(host.call(*editor, "save"), "save");
    recent.push_back(std::chrono::duration<double>(host.lastReplyAt() - saving).count());
    if (!(state["saveState"] == FlutterValue("saved"))) {
      std::fprintf(stderr, "editor/semester: stroke %zu was not saved\n", drawn);
      std::exit(1);
    }
    if (recent.size() > kRecentSaves) recent.erase(recent.begin());
    if (drawn != 1000 && drawn != 10'000 && drawn != 20'000 && drawn != strokes) continue;

    BenchHost::value(host.call(*editor, "close"), "close");
    const drawing::store_bench::StoreListing listing = documentStore(data.path());
    std::string reopened = "?";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string command = "'" + self + "' --semester-reopen '" + data.path() + "' " +
                                std::to_string(onFirstPage) + " " + std::to_string(drawn);
    if (FILE* child = ::popen(command.c_str(), "r")) {
      char line[128] = {};
      if (std::fgets(line, sizeof line, child)) reopened = line;
      if (::pclose(child) != 0) reopened = "?";
      if (!reopened.empty() && reopened.back() == '\n') reopened.pop_back();
    }
    std::printf(
        "editor/semester %zu strokes: save %s ms (median of the last %zu), reopening [first-page-s sharp-s "
        "peak-MiB] %s, store %llu bytes in %llu files (%llu packs)\n",
        drawn, bench::fixed(bench::median(recent) * 1000, 2).c_str(), recent.size(), reopened.c_str(),
        static_cast<unsigned long long>(listing.bytes), static_cast<unsigned long long>(listing.files),
        static_cast<unsigned long long>(listing.packs));
    std::fflush(stdout);
    if (drawn < strokes) editor = &openWithPen(host, id++, pdf);
  }
}

}  // namespace tolvo_pdf::macos
