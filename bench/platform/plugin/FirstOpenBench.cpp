// The first opening of a marked document: a 100-page PDF whose 10,000 pen strokes of 50 points come as its
// "initialSnapshot" (a drawing-session archive), migrated into an empty object store.
//
// editor/first-open: preparing the storage and running the opening's worker steps ÷ hashing, sealing and writing
//   the objects that the opening leaves reachable once, 64 objects or 512 KiB a flushed file (store/first-write's
//   floor).
// editor/idle-save: a checkpoint with no change just after that opening ÷ the same after opening a one-page PDF
//   with 20 strokes.
// store/bytes: the bytes of the document's data after that opening ÷ the bytes of the snapshot it came from. The
//   lines after the report say what the store holds, role by role.

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench/core/store/StoreFloors.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Selection.h"
#include "bench/support/Timing.h"
#include "core/archive/session/SessionArchive.h"
#include "platform/plugin/editor/open/OpeningSteps.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 5;
// A checkpoint that changes nothing costs a few milliseconds, most of them directory flushes that the disk's
// other work delays: more rounds steady the median.
constexpr int kIdleRounds = 15;
constexpr std::size_t kPages = 100;
constexpr std::size_t kStrokes = 10000;
constexpr std::size_t kSmallStrokes = 20;

/// A PDF of `pages` pages with `strokes` strokes spread evenly over them as its initial snapshot.
struct MarkedDocument {
  MarkedDocument(std::size_t pages, std::size_t strokes) : pdf(std::make_shared<const Bytes>(bench::textPages(pages))) {
    hash = TPHash(ByteSpan(*pdf));
    drawing::Session session{hash, std::vector<PageSize>(pages, bench::kLetter), {}, {}, {}};
    for (std::size_t i = 0; i < strokes; ++i) {
      session.marks.push_back(bench::notebookStroke(i));
      session.marks.back().page = static_cast<std::int32_t>(i % pages);
    }
    seed = std::make_shared<const Bytes>(drawing::encodeSession(session));
  }

  std::shared_ptr<const Bytes> pdf;
  std::string hash;
  std::shared_ptr<const Bytes> seed;
};

/// One opening of the document in object mode into the empty store under `data`, as the editor's worker runs it.
struct Opened {
  Opened(const MarkedDocument& document, const std::string& data)
      : scope{std::string(64, '1'), document.hash, std::string(64, '2')},
        session(std::make_shared<AnnotationSession>(document.pdf, FlutterValue("member"), FlutterValue("document"),
                                                    FlutterValue(), scope, data)) {
    session->preparation();
    OpenRequest request;
    request.pdf = document.pdf;
    request.member = "member";
    request.documentId = "document";
    request.initialSnapshot = document.seed;
    request.session = session;
    OpeningIdentity identity = identifyOpening(request, data);
    OpenedSource source = openSource(request);
    LoadedAnnotations loaded = loadAnnotations(request, identity, source, freshSnapshot(identity.hash, source.sizes));
    snapshot = loaded.snapshot;
    presentation = prepareOpeningPresentation(*snapshot, source, loaded.sourceSizes, identity.hash);
  }
  ~Opened() { session->retire(); }

  /// Every object that the checkpoint `root` reaches, as the host would read them out.
  std::vector<drawing::EncodedAnnotationObject> reachable(const drawing::AnnotationObjectRef& root) {
    std::vector<drawing::EncodedAnnotationObject> out;
    std::set<std::string> seen;
    std::vector<drawing::AnnotationObjectRef> pending = {root};
    while (!pending.empty()) {
      drawing::AnnotationObjectRef ref = pending.back();
      pending.pop_back();
      if (!seen.insert(ref.digest).second) continue;
      FlutterValue arguments(FlutterValue::Map{{FlutterValue("token"), FlutterValue(session->token())},
                                               {FlutterValue("scope"), annotationScopeValue(scope)},
                                               {FlutterValue("reference"), annotationReferenceValue(ref)}});
      Bytes bytes = session->io("readAnnotationObject", arguments).data();
      for (const drawing::AnnotationObjectRef& child : drawing::decodeAnnotationObject(bytes, ref, scope).children)
        pending.push_back(child);
      out.push_back({ref, std::move(bytes)});
    }
    return out;
  }

  drawing::AnnotationNamespace scope;
  std::shared_ptr<AnnotationSession> session;
  std::shared_ptr<drawing::AnnotationSnapshot> snapshot;
  /// What the canvas is given, held as the editor holds it while the document is open.
  OpeningPresentation presentation;
};

/// The root reference of a checkpoint reference "TLVOREF1".
drawing::AnnotationObjectRef rootOf(const Bytes& reference) {
  std::string text(reference.begin(), reference.end());
  auto field = [&](const std::string& key) {
    std::size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos) std::abort();
    at += key.size() + 3;
    if (text[at] == '"') ++at;
    return text.substr(at, text.find_first_of(",\"}", at) - at);
  };
  std::size_t root = text.find("\"root\":");
  if (root == std::string::npos) std::abort();
  text = text.substr(root);
  return {drawing::AnnotationObjectKind::documentRoot, static_cast<std::uint32_t>(std::stoul(field("bytes"))),
          field("sha256")};
}

void firstOpen(const bench::ScratchDirectory& scratch, const MarkedDocument& document) {
  std::vector<double> ours, floors;
  for (int round = 0; round < kRounds; ++round) {
    std::string data = scratch.fresh("first-open");
    std::optional<Opened> opened;
    // Dropping the presentation stays part of the round: only the idle saves keep it.
    ours.push_back(bench::seconds([&] {
      opened.emplace(document, data);
      opened->presentation = {};
    }));
    // An unchanged checkpoint commits nothing: its reference names the root that the opening committed.
    std::vector<drawing::EncodedAnnotationObject> objects =
        opened->reachable(rootOf(opened->session->checkpoint(*opened->snapshot)));
    opened.reset();
    std::string floor = scratch.fresh("first-open-floor");
    floors.push_back(bench::seconds([&] { drawing::store_bench::floorWrite(floor, objects); }));
  }
  bench::report("editor/first-open", bench::median(ours), bench::median(floors), 1.5);
}

/// The median time of the first checkpoint after opening `document`, which changes nothing. The opening's
/// presentation is still held, as the editor's canvas holds it: dropping it first would leave the allocator ten
/// thousand strokes' worth of freed memory to sort at the checkpoint's first allocation, which no editor does then.
double idleSave(const bench::ScratchDirectory& scratch, const MarkedDocument& document) {
  std::vector<double> times;
  for (int round = 0; round < kIdleRounds; ++round) {
    Opened opened(document, scratch.fresh("idle-save"));
    Bytes reference;
    times.push_back(bench::seconds([&] { reference = opened.session->checkpoint(*opened.snapshot); }));
    // The migrated document still holds its original archive exactly, and says so.
    if (std::string(reference.begin(), reference.end()).find("\"initial_archive_sha256\":null") != std::string::npos)
      std::abort();
  }
  return bench::median(times);
}

void storeBytes(const bench::ScratchDirectory& scratch, const MarkedDocument& document) {
  const std::string data = scratch.fresh("store-bytes");
  Opened opened(document, data);
  opened.presentation = {};
  std::vector<drawing::EncodedAnnotationObject> objects =
      opened.reachable(rootOf(opened.session->checkpoint(*opened.snapshot)));
  const drawing::store_bench::StoreListing listing = drawing::store_bench::listStore(data);
  bench::report("store/bytes", static_cast<double>(listing.bytes), static_cast<double>(document.seed->size()), 2);
  drawing::store_bench::printCensus("store/bytes", listing, objects, opened.scope);
}

}  // namespace

void firstOpenBenches(const bench::Selection& selection) {
  const bench::ScratchDirectory scratch("first-open-bench");
  const MarkedDocument document(kPages, kStrokes);
  if (selection.wants("editor/first-open")) firstOpen(scratch, document);
  if (selection.wants("store/bytes")) storeBytes(scratch, document);
  if (selection.wants("editor/idle-save")) {
    double ours = idleSave(scratch, document);
    double floor = idleSave(scratch, MarkedDocument(1, kSmallStrokes));
    bench::report("editor/idle-save", ours, floor, 1.5);
  }
}

}  // namespace tolvo_pdf::macos
