#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "core/store/snapshot/AnnotationIndex.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/plugin/editor/TPDesktopEditor.h"
#include "platform/plugin/editor/navigation/NavigationMethods.h"
#include "platform/plugin/editor/view/TPGuardedCanvas.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {

namespace {

constexpr char kInvalidAnnotationQuery[] = "Invalid annotation query";
constexpr std::size_t kMaxAnnotationQueryUnits = 256;
constexpr double kMaxAnnotationQueryLimit = 2000;

/// What the request captured. The index shares the catalog's immutable pages, so the main thread may change the
/// catalog meanwhile; the counters decide whether the rows still describe it.
struct QueryJob {
  FlutterResult result;
  std::shared_ptr<const drawing::AnnotationIndex> index;
  drawing::AnnotationQuery query;
  std::uint64_t generation = 0;
  std::uint64_t policyEpoch = 0;
  std::uint64_t notesEpoch = 0;
  std::uint64_t revision = 0;
};

/// The entry kind named `word` on the channel; empty for any other text (the names are case-sensitive).
std::optional<drawing::AnnotationEntryKind> entryKindNamed(const std::string& word) {
  for (std::uint32_t code = 0; code < drawing::kAnnotationEntryKinds; ++code) {
    const auto kind = static_cast<drawing::AnnotationEntryKind>(code);
    if (word == drawing::annotationEntryKindWord(kind)) return kind;
  }
  return std::nullopt;
}

/// The query's shape and limit; checked before the busy check, the text and filters after it.
void requireQueryShape(const EditorCall& call) {
  const FlutterValue& text = call.options["query"];
  require(call.argument().isMap() && text.isString() && text.utf16Length() <= kMaxAnnotationQueryUnits &&
              TPInteger(call.options["limit"], 1, kMaxAnnotationQueryLimit),
          kInvalidAnnotationQuery);
}

drawing::AnnotationQuery parseQuery(const EditorCall& call) {
  const FlutterValue& options = call.options;
  const FlutterValue& limit = options["limit"];
  drawing::AnnotationQuery query;
  query.text = options["query"].string();
  require(utf8::valid(query.text), kInvalidAnnotationQuery);
  query.limit = static_cast<std::uint64_t>(integerOf(limit));
  if (const FlutterValue& kind = options["kind"]; kind.isPresent()) {
    query.kind = kind.isString() ? entryKindNamed(kind.string()) : std::nullopt;
    require(query.kind.has_value(), "Invalid annotation kind");
  }
  if (const FlutterValue& page = options["page"]; page.isPresent()) {
    require(TPInteger(page, 1, static_cast<double>(call.pages.size())), "Invalid annotation page");
    query.page = call.pages[static_cast<std::size_t>(integerOf(page) - 1)]->id;
  }
  return query;
}

/// Counters go out as the channel's signed integers; the catalog's never come near the sign bit.
FlutterValue counterValue(std::uint64_t value) { return FlutterValue(static_cast<std::int64_t>(value)); }

bool queryStale(TPDesktopEditor& editor, const QueryJob& job) {
  const EditorDocument& document = editor.document();
  const NotesQuery& notes = editor.notes();
  if (document.generation != job.generation || editor.textPolicy().epoch != job.policyEpoch ||
      notes.epoch != job.notesEpoch || document.suspended || document.closing || document.owner == nullptr) {
    return true;
  }
  std::shared_ptr<const drawing::PageCatalog> catalog = document.owner->catalog();
  return catalog == nullptr || catalog->revision() != job.revision;
}

FlutterValue entryValue(const drawing::AnnotationEntry& entry) {
  require(utf8::valid(entry.excerpt), "Invalid annotation text");
  return mapOf({{"pageId", TPAnnotationId(entry.page)},
                {"objectId", entry.mark ? FlutterValue(TPAnnotationId(*entry.mark)) : FlutterValue::null()},
                {"page", static_cast<std::int64_t>(entry.pageIndex + 1)},
                {"kind", drawing::annotationEntryKindWord(entry.kind)},
                {"excerpt", entry.excerpt},
                {"locked", entry.locked}});
}

/// Installs the result as the editor's notes and answers it; a row that cannot be sent empties them again.
void finishQuery(TPDesktopEditor& editor, const QueryJob& job, std::shared_ptr<drawing::AnnotationResults> results) {
  NotesQuery& notes = editor.notes();
  notes.busy = false;
  if (results == nullptr) {
    job.result(codedError("notes_failed", "Could not load notes"));
    return;
  }
  if (queryStale(editor, job)) {
    job.result(codedError("notes_stale", "Notes changed"));
    return;
  }
  try {
    notes.identity = newResultToken();
    notes.generation = job.generation;
    notes.policyEpoch = job.policyEpoch;
    notes.rows = std::move(results->entries);
    FlutterValue::List entries;
    entries.reserve(notes.rows.size());
    for (const drawing::AnnotationEntry& entry : notes.rows) entries.push_back(entryValue(entry));
    job.result(mapOf({{"token", notes.identity},
                      {"revision", counterValue(job.revision)},
                      {"entries", FlutterValue(std::move(entries))},
                      {"total", counterValue(results->total)},
                      {"truncated", results->truncated}}));
  } catch (const std::exception&) {
    notes.identity.clear();
    notes.rows.clear();
    job.result(codedError("notes_failed", "Could not load notes"));
  }
}

}  // namespace

void annotationQueryMethod(TPDesktopEditor& editor, EditorCall& call) {
  requireQueryShape(call);
  NotesQuery& notes = editor.notes();
  require(!notes.busy && !editor.document().owner->busy(), "Annotation index busy");
  drawing::AnnotationQuery query = parseQuery(call);

  auto index = std::make_shared<const drawing::AnnotationIndex>(*call.catalog);
  editor.canvas().reveal().clearReviewTape();
  notes.forget();
  notes.busy = true;
  auto job =
      std::make_shared<const QueryJob>(QueryJob{call.result, index, std::move(query), editor.document().generation,
                                                editor.textPolicy().epoch, notes.epoch, call.catalog->revision()});
  auto results = std::make_shared<std::shared_ptr<drawing::AnnotationResults>>();
  editor.onWorker(
      [index, query = job->query, results] {
        try {
          *results = std::make_shared<drawing::AnnotationResults>(index->query(query));
        } catch (const std::exception&) {
          // The index's own message stays here: the host hears only that the notes could not be loaded.
          results->reset();
        }
      },
      [job, results](TPDesktopEditor& done) { finishQuery(done, *job, std::move(*results)); },
      [result = call.result] { result(TPError(kEditorDisposed)); });
}

void clearAnnotationQueryMethod(TPDesktopEditor& editor, EditorCall& call) {
  editor.canvas().reveal().clearReviewTape();
  // A query still running completes as stale; `busy` stays until it does.
  editor.notes().forget();
  call.result(FlutterValue::null());
}

}  // namespace tolvo_pdf::macos
