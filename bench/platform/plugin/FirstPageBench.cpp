// editor/first-page: reopening the 100-page document of 10,000 strokes (stroke i on page i mod 100) at its first
// page, as a host opens a document at a page, until that page is shown sharp with its notes, against sync/open's
// floor for the document's stored objects (reading, decrypting and hashing each once) plus one PDFium render of
// that page. The line after the report gives that time and the time until the whole document is shown sharp and
// editable.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/core/store/StoreFloors.h"
#include "bench/platform/plugin/BenchEditor.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "core/pdf/Document.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kPages = 100;
constexpr std::size_t kMarksOnFirstPage = bench::kNotebookStrokes / kPages;
constexpr int kRounds = 5;

using bench_editor::BenchHost;
using bench_editor::openingPageShownSharp;
using bench_editor::shownSharp;

/// Every object the document's stored head reaches, read through the editor's storage operations.
std::vector<drawing::EncodedAnnotationObject> storedObjects(BenchHost& host, TPDesktopEditor& editor,
                                                            const Bytes& pdf) {
  const drawing::AnnotationNamespace scope{std::string(64, '1'), TPHash(ByteSpan(pdf)), std::string(64, '2')};
  const FlutterValue prepared = BenchHost::value(host.call(editor, "prepareAnnotationObjects",
                                                           mapOf({{"bytes", FlutterValue::bytes(pdf)},
                                                                  {"memberId", "member"},
                                                                  {"documentId", "document-1"},
                                                                  {"scope", annotationScopeValue(scope)}})),
                                                 "prepareAnnotationObjects");
  std::vector<drawing::EncodedAnnotationObject> objects;
  std::set<std::string> seen;
  std::vector<drawing::AnnotationObjectRef> pending{annotationReference(prepared["root"])};
  while (!pending.empty()) {
    const drawing::AnnotationObjectRef ref = pending.back();
    pending.pop_back();
    if (!seen.insert(ref.digest).second) continue;
    const FlutterValue bytes = BenchHost::value(host.call(editor, "readAnnotationObject",
                                                          mapOf({{"token", prepared["token"]},
                                                                 {"scope", prepared["scope"]},
                                                                 {"reference", annotationReferenceValue(ref)}})),
                                                "readAnnotationObject");
    Bytes object = bytes.data();
    for (const auto& child : drawing::decodeAnnotationObject(object, ref, scope).children) pending.push_back(child);
    objects.push_back({ref, std::move(object)});
  }
  return objects;
}

}  // namespace

void firstPageBench() {
  const bench::ScratchDirectory data("tolvo-first-page-bench");
  BenchHost host(data.path());
  const Bytes pdf = bench::textPages(kPages);
  std::vector<drawing::Mark> marks = bench::notebookMarks();
  for (std::size_t i = 0; i < marks.size(); ++i) marks[i].page = static_cast<std::int32_t>(i % kPages);
  // The first opening takes the marks into the document's store; every later one reopens what is stored.
  TPDesktopEditor& first = host.open(1, pdf, bench_editor::snapshotArchive(pdf, kPages, std::move(marks)));
  BenchHost::value(host.call(first, "save"), "save");
  BenchHost::value(host.call(first, "close"), "close");

  std::vector<double> ours;
  std::vector<double> editable;
  double scale = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> shown;
    // As a host opens a document at a page: progressively, the page shown with its own notes while the rest load.
    TPDesktopEditor& editor =
        host.open(2 + round, pdf, {}, 800, 600, 1, {{"progressiveOpening", true}, {"initialPage", 1}},
                  [&](TPDesktopEditor& opening) {
                    if (shown || !openingPageShownSharp(opening, kMarksOnFirstPage)) return;
                    // Its first paint is part of showing it.
                    if (opening.openingPagePreview()->content().grab().isNull()) std::abort();
                    shown = std::chrono::steady_clock::now();
                  });
    TPGuardedCanvas& canvas = editor.canvas();
    if (!host.waitUntil([&] { return shownSharp(canvas); })) std::abort();
    const auto sharp = std::chrono::steady_clock::now();
    ours.push_back(std::chrono::duration<double>(shown.value_or(sharp) - started).count());
    editable.push_back(std::chrono::duration<double>(sharp - started).count());
    if (canvas.drawing().store().marks().size() != bench::kNotebookStrokes) std::abort();
    scale = canvas.viewport().zoom() * canvas.devicePixelRatioF();
    BenchHost::value(host.call(editor, "close"), "close");
  }

  TPDesktopEditor& reader = host.open(100, pdf, {}, 800, 600, 1);
  BenchHost::value(host.call(reader, "close"), "close");
  const std::vector<drawing::EncodedAnnotationObject> objects = storedObjects(host, reader, pdf);
  const bench::ScratchDirectory scratch("tolvo-first-page-floor");
  const std::string floorDirectory = scratch.fresh("objects");
  drawing::store_bench::floorWrite(floorDirectory, objects);
  const double reading =
      bench::medianSeconds(kRounds, [&] { drawing::store_bench::floorRead(floorDirectory, objects); });
  const Document document(Bytes(pdf), "");
  const double rendering = bench::medianSeconds(kRounds, [&] {
    const Image page = document.render(0, scale, std::nullopt, 0);
    if (page.width == 0) std::abort();
  });
  bench::report("editor/first-page", bench::median(ours), reading + rendering, 2);
  std::printf("editor/first-page shown %s s, editable and sharp %s s\n", bench::fixed(bench::median(ours), 3).c_str(),
              bench::fixed(bench::median(editable), 3).c_str());
}

}  // namespace tolvo_pdf::macos
