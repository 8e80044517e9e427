// editor/state: building the editor's "state" with the notebook open (500 text pages, 10,000 pen strokes of 50
// points), against building it with a one-page document open: the state must not grow with the document.

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/open/EditorDataDirectory.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/StandardCodec.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 201;
constexpr int kNotebookPages = 500;
constexpr int kStrokes = 10000;
constexpr int kStrokePoints = 50;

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

Bytes textPages(int count) {
  std::vector<tolvo_pdf::testing::PageSpec> pages;
  for (int i = 0; i < count; ++i)
    pages.push_back({612, 792, tolvo_pdf::testing::textContent("Page " + std::to_string(i + 1), 72, 700), "", {}});
  return tolvo_pdf::testing::simpleDocument(pages);
}

/// `strokes` pen strokes of 50 points, spread evenly over the pages.
Bytes strokeArchive(const Bytes& pdf, int pages, int strokes) {
  std::string hash = TPHash(ByteSpan(pdf));
  drawing::Session session;
  session.source = hash;
  session.pageSizes.assign(static_cast<std::size_t>(pages), PageSize{612, 792});
  for (int s = 0; s < strokes; ++s) {
    drawing::Mark mark;
    mark.tool = drawing::Tool::pen;
    mark.page = s % pages;
    double y = 0.05 + 0.9 * ((s / pages) % 20) / 20.0;
    for (int p = 0; p < kStrokePoints; ++p) mark.points.push_back({0.1 + 0.8 * p / kStrokePoints, y});
    session.marks.push_back(std::move(mark));
  }
  drawing::AnnotationSnapshot snapshot{drawing::PageCatalog::fromSession(session, {128, 67108864}), std::nullopt, {}};
  std::vector<std::uint8_t> bytes = drawing::encodeAnnotationSnapshot(snapshot, hash, session.pageSizes, true);
  return Bytes(bytes.begin(), bytes.end());
}

class Host {
 public:
  FlutterReply call(const TPDesktopEditor& editor, const std::string& method, FlutterValue arguments) {
    std::optional<FlutterReply> reply;
    messenger_->deliver(
        editorChannelName(editor.identifier()), standard_codec::encodeMethodCall({method, std::move(arguments)}),
        [&reply](std::optional<Bytes> bytes) {
          reply = bytes ? standard_codec::decodeReply(ByteSpan(*bytes)) : FlutterReply(FlutterMethodNotImplemented);
        });
    while (!reply) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return *reply;
  }
  FlutterValue value(const FlutterReply& reply) {
    if (!std::holds_alternative<FlutterValue>(reply)) std::abort();
    return std::get<FlutterValue>(reply);
  }

  /// An editor with `pdf` open from its object store, its annotations seeded from `archive`.
  std::shared_ptr<TPDesktopEditor> open(std::int64_t id, const Bytes& pdf, const Bytes& archive) {
    auto editor = TPDesktopEditor::create(id, messenger_);
    drawing::AnnotationNamespace scope{std::string(64, '1'), TPHash(ByteSpan(pdf)), std::string(64, '2')};
    std::string document = "document-" + std::to_string(id);
    FlutterValue prepared = value(call(*editor, "prepareAnnotationObjects",
                                       mapOf({{"bytes", FlutterValue::bytes(pdf)},
                                              {"memberId", "member"},
                                              {"documentId", document},
                                              {"scope", annotationScopeValue(scope)}})));
    FlutterValue state = value(
        call(*editor, "open",
             mapOf({{"bytes", FlutterValue::bytes(pdf)},
                    {"memberId", "member"},
                    {"documentId", document},
                    {"initialSnapshot", FlutterValue::bytes(archive)},
                    {"annotationObjects", mapOf({{"token", prepared["token"]}, {"scope", prepared["scope"]}})}})));
    if (!(state["isOpen"] == FlutterValue(true))) std::abort();
    return editor;
  }

  std::shared_ptr<EngineMessenger> messenger_ =
      EngineMessenger::create([](const std::string&, ByteSpan, EngineMessenger::ReplyToken) {});
};

}  // namespace

void stateBench() {
  std::string data = std::filesystem::temp_directory_path() / "tolvo-state-bench";
  if (const char* cache = std::getenv("XDG_CACHE_HOME")) data = std::string(cache) + "/tolvo-state-bench";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  adoptEditorDataDirectory(data);
  Host host;
  Bytes notebookPdf = textPages(kNotebookPages);
  Bytes onePagePdf = textPages(1);
  auto notebook = host.open(1, notebookPdf, strokeArchive(notebookPdf, kNotebookPages, kStrokes));
  auto onePage = host.open(2, onePagePdf, strokeArchive(onePagePdf, 1, 1));
  std::size_t keys = 0;
  double ours = medianSeconds([&] { keys += notebook->state().map().size(); });
  double floor = medianSeconds([&] { keys += onePage->state().map().size(); });
  if (keys == 0) std::abort();
  notebook.reset();
  onePage.reset();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  host.messenger_->close();
  std::filesystem::remove_all(data);
  std::printf("%s %.6f %.6f %.2f %.1f\n", "editor/state", ours, floor, ours / floor, 3.0);
}

}  // namespace tolvo_pdf::macos
