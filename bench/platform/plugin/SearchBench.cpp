// editor/search: "search" through the editor channel over an unmarked PDF of 1,000 text pages, call to reply,
// against a direct PDFium loop over the same loaded pages: text page, find, and each hit's place and boxes.
// editor/search-marked: the same search over 100 pages carrying 10,000 pen strokes (stroke i on page i mod 100),
// against the same pages without them.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/platform/plugin/BenchEditor.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "core/pdf/Runtime.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kPages = 1000;
constexpr int kRounds = 31;
/// Matches "Page 7", "Page 70" to "Page 79" and "Page 700" to "Page 799".
constexpr char kQuery[] = "Page 7";
constexpr std::u16string_view kWideQuery = u"Page 7";
constexpr std::size_t kHits = 111;
constexpr std::size_t kMarkedPages = 100;
/// "Page 7" and "Page 70" to "Page 79".
constexpr std::size_t kMarkedHits = 11;
/// Untimed time between rounds, for the repaints a round leaves behind.
constexpr std::chrono::milliseconds kSettle{200};

/// Every hit of the query in the loaded document, found page by page as a reader of PDFium's API would.
std::size_t directSearch(pdfium::FPDF_DOCUMENT document) {
  pdfium::Runtime& runtime = pdfium::runtime();
  const pdfium::Api& api = runtime.api;
  const std::u16string query(kWideQuery);
  std::lock_guard lock(runtime.mutex);
  std::size_t hits = 0;
  for (int p = 0; p < static_cast<int>(kPages); ++p) {
    pdfium::FPDF_PAGE page = api.FPDF_LoadPage(document, p);
    pdfium::FPDF_TEXTPAGE text = api.FPDFText_LoadPage(page);
    pdfium::FPDF_SCHHANDLE find =
        api.FPDFText_FindStart(text, reinterpret_cast<pdfium::FPDF_WIDESTRING>(query.c_str()), 0, 0);
    while (api.FPDFText_FindNext(find) != 0) {
      const int first = api.FPDFText_GetSchResultIndex(find);
      const int count = api.FPDFText_GetSchCount(find);
      const int rects = api.FPDFText_CountRects(text, first, count);
      double left = 0, top = 0, right = 0, bottom = 0;
      for (int r = 0; r < rects; ++r) api.FPDFText_GetRect(text, r, &left, &top, &right, &bottom);
      if (rects > 0) ++hits;
    }
    api.FPDFText_FindClose(find);
    api.FPDFText_ClosePage(text);
    api.FPDF_ClosePage(page);
  }
  return hits;
}

/// The time of one "search" on `editor`, from the call until its reply reaches the host. The repaint that the last
/// result asked for runs in the same turn of the event loop, after the reply has gone out, and is not counted: the
/// host does not wait for it. It and the tiles it asks for run, untimed, before the next round.
double searchSeconds(bench_editor::BenchHost& host, TPDesktopEditor& editor, std::size_t hits) {
  const auto started = std::chrono::steady_clock::now();
  FlutterValue found = bench_editor::BenchHost::value(host.call(editor, "search", kQuery), "search");
  const std::chrono::duration<double> taken = host.lastReplyAt() - started;
  if (found["matches"].list().size() != hits || found["truncated"] == FlutterValue(true)) std::abort();
  host.waitUntil([] { return false; }, kSettle);
  return taken.count();
}

/// The medians of `ours` and `floor` over `kRounds` rounds of each, taken in turns (and in alternating order), so
/// that a change of the machine's load in the middle of the run weighs on both alike.
std::pair<double, double> interleavedMedians(const std::function<double()>& ours,
                                             const std::function<double()>& floor) {
  std::vector<double> oursRounds, floorRounds;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      oursRounds.push_back(ours());
      floorRounds.push_back(floor());
    } else {
      floorRounds.push_back(floor());
      oursRounds.push_back(ours());
    }
  }
  return {bench::median(std::move(oursRounds)), bench::median(std::move(floorRounds))};
}

}  // namespace

void searchMarkedBench() {
  const bench::ScratchDirectory data("tolvo-search-marked-bench");
  bench_editor::BenchHost host(data.path());
  const Bytes pdf = bench::textPages(kMarkedPages);
  std::vector<drawing::Mark> marks;
  marks.reserve(bench::kNotebookStrokes);
  for (std::size_t i = 0; i < bench::kNotebookStrokes; ++i) {
    marks.push_back(bench::notebookStroke(i));
    marks.back().page = static_cast<std::int32_t>(i % kMarkedPages);
  }
  TPDesktopEditor& marked = host.open(1, pdf, bench_editor::snapshotArchive(pdf, kMarkedPages, std::move(marks)));
  TPDesktopEditor& plain = host.open(2, pdf, bench_editor::snapshotArchive(pdf, kMarkedPages, {}));
  const auto [ours, floor] = interleavedMedians([&] { return searchSeconds(host, marked, kMarkedHits); },
                                                [&] { return searchSeconds(host, plain, kMarkedHits); });
  bench::report("editor/search-marked", ours, floor, 1.2);
}

void searchBench() {
  const bench::ScratchDirectory data("tolvo-search-bench");
  bench_editor::BenchHost host(data.path());
  const Bytes pdf = bench::textPages(kPages);
  TPDesktopEditor& editor = host.open(1, pdf, bench_editor::snapshotArchive(pdf, kPages, {}));
  pdfium::Runtime& runtime = pdfium::runtime();
  pdfium::FPDF_DOCUMENT raw;
  {
    std::lock_guard lock(runtime.mutex);
    raw = runtime.api.FPDF_LoadMemDocument64(pdf.data(), pdf.size(), nullptr);
  }
  const auto [ours, floor] = interleavedMedians([&] { return searchSeconds(host, editor, kHits); },
                                                [&] {
                                                  return bench::seconds([&] {
                                                    if (directSearch(raw) != kHits) std::abort();
                                                  });
                                                });
  {
    std::lock_guard lock(runtime.mutex);
    runtime.api.FPDF_CloseDocument(raw);
  }
  bench::report("editor/search", ours, floor, 1.5);
}

}  // namespace tolvo_pdf::macos
