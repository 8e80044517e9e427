/*
 * Drives editors from the host's end of a messenger and turns their asynchronous replies into
 * blocking calls by running the Qt event loop. A request is encoded and delivered on the editor's
 * channel, then the loop turns until the reply callback has filled in a result. Opening a document
 * takes two such calls: the first prepares the annotation objects, and its token and scope go into
 * the second. Calls coming from the library land in a handler that shares its counters with the
 * host through a separately owned block. The remaining functions build a snapshot to open with and
 * test whether a page is shown sharp.
 */
#include "bench/platform/plugin/BenchEditor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bench/support/Notebook.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "platform/plugin/editor/open/EditorDataDirectory.h"
#include "platform/plugin/editor/view/EditorViews.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::macos::bench_editor {

namespace {

/// The longest the host sleeps between two looks at what it waits for. The library hands its results to the main
/// thread as posted events, which wake the loop at once; the bound only catches a change that arrives without one.
constexpr int kLongestSleepMs = 5;

/// Runs the event loop until `done` holds or `limit` passes, sleeping while nothing is queued, as a host's loop
/// does: the timed `processEvents` returns at once when idle, so waiting with it keeps a core busy.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
              const std::function<void()>& meanwhile = {}) {
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer wake;
  // The timer repeats, so each wait below ends within about this interval even when no other event
  // comes; a single shot would bound just the first.
  wake.start(kLongestSleepMs);
  // `done` is tested before the limit, so a condition already true returns without turning the
  // loop, and one that comes true during the last turn still counts.
  while (!done()) {
    if (elapsed.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (meanwhile) meanwhile();
  }
  return true;
}

}  // namespace

Bytes snapshotArchive(const Bytes& pdf, std::size_t pages, std::vector<drawing::Mark> marks) {
  // The archive is bound to the hash of these exact PDF bytes, the same hash `open` puts into its
  // scope.
  const std::string hash = TPHash(ByteSpan(pdf));
  drawing::Session session;
  session.source = hash;
  session.pageSizes.assign(pages, bench::kLetter);
  session.marks = std::move(marks);
  drawing::AnnotationSnapshot snapshot{drawing::PageCatalog::fromSession(session, {128, 67108864}), std::nullopt, {}};
  std::vector<std::uint8_t> bytes = drawing::encodeAnnotationSnapshot(snapshot, hash, session.pageSizes, true);
  return Bytes(bytes.begin(), bytes.end());
}

bool shownSharp(TPGuardedCanvas& canvas) {
  return canvas.sharpTilesReady() && !canvas.tiles().busy() && canvas.tiles().pending() == 0 &&
         !canvas.tiles().awaitingSharpDraw();
}

bool openingPageShownSharp(TPDesktopEditor& editor, std::size_t marks) {
  TPDesktopOpeningPreview* preview = editor.openingPagePreview();
  if (preview == nullptr || !preview->isVisible()) return false;
  const TPDesktopPreview& content = preview->content();
  const double ratio = content.devicePixelRatioF();
  // Without the width test an unsized preview would pass, as 0 >= 0 holds. At a device ratio of 2,
  // content 800 wide needs a background of at least 1600 pixels.
  return content.page != nullptr && content.page->marks.size() == marks && content.width() > 0 &&
         content.background().width() >= content.width() * ratio &&
         content.background().height() >= content.height() * ratio;
}

BenchHost::BenchHost(const std::string& dataDirectory) {
  adoptEditorDataDirectory(dataDirectory);
  // The handler captures the shared block, not `this`, and the block holds the messenger weakly: a
  // strong pointer there would form a cycle through the handler and keep the messenger alive.
  messenger_ = EngineMessenger::create([shared = shared_](const std::string&, ByteSpan message, auto token) {
    // Taken before decoding, so that the decoding time doesn't count towards the arrival.
    const auto arrived = std::chrono::steady_clock::now();
    FlutterMethodCall call = standard_codec::decodeMethodCall(message);
    if (call.method == "state") {
      ++shared->states;
      shared->lastStateAt = arrived;
      shared->lastState = std::move(call.arguments);
    }
    // Every call is answered, whatever its method, with an empty reply, which `call` reads as "not
    // implemented" in the other direction.
    if (auto messenger = shared->messenger.lock()) messenger->replyFromHost(token, std::nullopt);
  });
  // Set after creation because the messenger doesn't exist yet when the handler is built.
  shared_->messenger = messenger_;
}

BenchHost::~BenchHost() {
  // Weak pointers are taken before the list is cleared, since others may still hold an editor; the
  // wait ends when the last owner lets go or the default limit passes.
  std::vector<std::weak_ptr<TPDesktopEditor>> released(editors_.begin(), editors_.end());
  editors_.clear();
  waitUntil([&] {
    for (const auto& editor : released)
      if (!editor.expired()) return false;
    return true;
  });
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  messenger_->close();
  // `processEvents` doesn't by itself run deletions deferred at this loop level, so they are sent
  // explicitly, after the messenger is closed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

FlutterReply BenchHost::call(const TPDesktopEditor& editor, const std::string& method, FlutterValue arguments,
                             const std::function<void()>& meanwhile) {
  std::optional<FlutterReply> reply;
  // The callback writes to the local `reply` by reference, so this function must not return before
  // it has run. That is why the wait below has no practical limit, and why `*reply` is then always
  // filled.
  messenger_->deliver(
      editorChannelName(editor.identifier()), standard_codec::encodeMethodCall({method, std::move(arguments)}),
      [this, &reply](std::optional<Bytes> bytes) {
        lastReplyAt_ = std::chrono::steady_clock::now();
        reply = bytes ? standard_codec::decodeReply(ByteSpan(*bytes)) : FlutterReply(FlutterMethodNotImplemented);
      });
  runUntil([&] { return reply.has_value(); }, std::chrono::milliseconds::max(), meanwhile);
  return *reply;
}

FlutterValue BenchHost::value(const FlutterReply& reply, const std::string& method) {
  if (const auto* error = std::get_if<FlutterError>(&reply)) {
    std::fprintf(stderr, "%s: %s (%s)\n", method.c_str(), error->message.c_str(), error->code.c_str());
    std::exit(1);
  }
  if (!std::holds_alternative<FlutterValue>(reply)) {
    std::fprintf(stderr, "%s: not implemented\n", method.c_str());
    std::exit(1);
  }
  return std::get<FlutterValue>(reply);
}

TPDesktopEditor& BenchHost::open(std::int64_t id, const Bytes& pdf, const Bytes& archive, int width, int height,
                                 std::int64_t documentNumber, FlutterValue::Map options,
                                 const std::function<void(TPDesktopEditor&)>& meanwhile) {
  // `editors_` shares ownership, so the returned reference stays valid until the host is
  // destroyed.
  std::shared_ptr<TPDesktopEditor> editor = TPDesktopEditor::create(id, messenger_);
  editor->resize(width, height);
  editor->show();
  editors_.push_back(editor);
  drawing::AnnotationNamespace scope{std::string(64, '1'), TPHash(ByteSpan(pdf)), std::string(64, '2')};
  // Id 7 with number 0 gives "document-7"; id 8 with number 7 gives the same name, so a second
  // editor can open the first one's document.
  const std::string document = "document-" + std::to_string(documentNumber ? documentNumber : id);
  FlutterValue prepared = value(call(*editor, "prepareAnnotationObjects",
                                     mapOf({{"bytes", FlutterValue::bytes(pdf)},
                                            {"memberId", "member"},
                                            {"documentId", document},
                                            {"scope", annotationScopeValue(scope)}})),
                                "prepareAnnotationObjects");
  FlutterValue::Map arguments{
      {"bytes", FlutterValue::bytes(pdf)},
      {"memberId", "member"},
      {"documentId", document},
      {"annotationObjects", mapOf({{"token", prepared["token"]}, {"scope", prepared["scope"]}})}};
  if (!archive.empty()) arguments.emplace_back("initialSnapshot", FlutterValue::bytes(archive));
  for (auto& option : options) arguments.push_back(std::move(option));
  std::function<void()> watch;
  // `watch` stays empty when there is no `meanwhile`, and the loop then skips it; wrapping an
  // empty function would throw when called.
  if (meanwhile) watch = [&] { meanwhile(*editor); };
  FlutterValue state = value(call(*editor, "open", std::move(arguments), watch), "open");
  // A reply without an error isn't enough: the returned state must also say the document is open.
  if (!(state["isOpen"] == FlutterValue(true))) std::abort();
  return *editor;
}

bool BenchHost::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return runUntil(done, limit);
}

}  // namespace tolvo_pdf::macos::bench_editor
