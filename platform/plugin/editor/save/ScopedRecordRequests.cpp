/*
 * Turns a request for one of two small per-document records into a job, runs it against the
 * record's file and judges the answer. Making the job checks the caller's epoch, scope and scope
 * key first, so a request for another document fails before the store is reached. Running it reads
 * the job's own values, not the editor, and judging compares its generation and text policy epoch
 * with the editor's current ones. A table of words per kind lets both kinds share this path, apart
 * from their scope checks and store format.
 */
#include "platform/plugin/editor/save/ScopedRecordRequests.h"

#include <utility>

#include "platform/services/keys/RecordContexts.h"
#include "platform/services/stores/TPReviewProgressStorage.h"
#include "platform/system/Json.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kScopeElements = 3;
constexpr std::size_t kMaxScopeKeyUnits = 10000;
constexpr std::size_t kMaxReviewScopeElementUnits = 512;
constexpr std::size_t kMaxRecordBytes = 1048576;
constexpr double kMaxExpectedRevision = 999999999;
// Up to this bound a double holds every integer exactly, so the cast in sameEpoch loses nothing.
constexpr double kMaxSessionEpoch = 9007199254740991.0;  // 2^53 - 1
// The review scope key opens with its format's version, then the three scope texts.
constexpr double kReviewScopeKeyVersion = 1;

/// The words of one kind: its messages, codes, file suffix and sealing context.
struct RecordWords {
  const char* sessionChanged;  // scope or epoch of another document
  const char* invalidScopeKey;
  const char* invalidRecord;
  const char* busyCode;
  const char* busyMessage;
  const char* failedCode;
  const char* loadFailed;
  const char* saveFailed;
  const char* conflictCode;
  const char* conflictMessage;
  const char* staleCode;
  const char* staleMessage;
  const char* suffix;
  // The result is passed to the store and also hashed into the file name, so changing what it
  // returns makes existing records unreachable.
  std::string (*context)(std::string_view documentContext, std::string_view scopeKey);
};

// Filled by position: the entries must keep the order of the fields in RecordWords, since swapping
// two texts would still compile.
constexpr RecordWords kWorkspaceWords{"Workspace notebook changed",
                                      "Invalid workspace scope",
                                      "Invalid workspace links",
                                      "workspace_storage_busy",
                                      "Workspace storage is busy",
                                      "workspace_storage_failed",
                                      "Could not load source links",
                                      "Could not save source links",
                                      "workspace_link_conflict",
                                      "Source links changed elsewhere",
                                      "workspace_stale",
                                      "Workspace session changed",
                                      ".links",
                                      workspaceLinksContext};

constexpr RecordWords kReviewWords{"Review session changed",
                                   "Invalid review scope key",
                                   "Invalid review progress",
                                   "review_storage_busy",
                                   "Review storage is busy",
                                   "review_storage_failed",
                                   "Could not load review progress",
                                   "Could not save review progress",
                                   "review_conflict",
                                   "Review progress changed elsewhere",
                                   "review_stale",
                                   "Review session changed",
                                   ".review",
                                   reviewProgressContext};

const RecordWords& wordsOf(ScopedRecordKind kind) {
  return kind == ScopedRecordKind::workspaceLinks ? kWorkspaceWords : kReviewWords;
}

// The errors of this family carry no details.
FlutterError recordError(const char* code, const char* message) { return {code, message, FlutterValue::null()}; }

// The range check must come first, because casting a negative or too large double to an unsigned
// integer is undefined.
bool sameEpoch(const FlutterValue& value, std::uint64_t generation) {
  return TPInteger(value, 0, kMaxSessionEpoch) && static_cast<std::uint64_t>(value.doubleValue()) == generation;
}

// Gives null unless the scope is a list of exactly three elements, so callers test the pointer
// before they index it; the elements' types are still unchecked.
const FlutterValue::List* scopeOf(const FlutterValue& arguments) {
  const FlutterValue& scope = arguments["scope"];
  if (!scope.isList() || scope.list().size() != kScopeElements) return nullptr;
  return &scope.list();
}

bool isText(const FlutterValue& value, std::string_view expected) {
  return value.isString() && value.string() == expected;
}

// Length is counted in UTF-16 units, not characters or bytes: an emoji outside the basic plane
// counts as two, so 256 of them just fit the limit of 512.
bool isReviewScopeElement(const FlutterValue& value) {
  if (!value.isString()) return false;
  std::size_t units = value.utf16Length();
  return units >= 1 && units <= kMaxReviewScopeElementUnits && value.string().find('\0') == std::string::npos;
}

/// The scope key parsed as a JSON array, when it is a text within its limit that parses to one.
std::optional<Json> scopeKeyArray(const FlutterValue& key) {
  if (!key.isString() || key.utf16Length() > kMaxScopeKeyUnits) return std::nullopt;
  std::optional<Json> parsed = parseJson(key.string());
  if (!parsed || !parsed->is_array()) return std::nullopt;
  return parsed;
}

/// True when `elements`, from `offset` on, are exactly the texts of `scope`.
bool namesScope(const Json& elements, std::size_t offset, const FlutterValue::List& scope) {
  // Requiring the exact size keeps the indexing below in range and refuses extra elements: with
  // offset 1 and three scope texts, only an array of four passes, and its elements 1 to 3 are
  // compared.
  if (elements.size() != offset + scope.size()) return false;
  for (std::size_t i = 0; i < scope.size(); ++i) {
    const Json& element = elements[offset + i];
    if (!element.is_string() || element.get_ref<const std::string&>() != scope[i].string()) return false;
  }
  return true;
}

// All three scope texts must equal the document's own values, which also proves them strings
// before namesScope reads them. The key must then be a JSON array of the same texts in the same
// order, such as ["a","b","c"] for the scope a, b, c.
const FlutterValue::List& checkWorkspaceScope(const FlutterValue& arguments, const EditorDocument& document,
                                              std::uint64_t generation) {
  const FlutterValue::List* scope = scopeOf(arguments);
  require(scope != nullptr && sameEpoch(arguments["sessionEpoch"], generation) &&
              isText((*scope)[0], document.member) && isText((*scope)[1], document.ocrDocument) &&
              isText((*scope)[2], document.hash),
          kWorkspaceWords.sessionChanged);
  std::optional<Json> key = scopeKeyArray(arguments["scopeKey"]);
  // The key is tied to the checked scope here because only the key, not the scope list, goes on
  // into the job.
  require(key && namesScope(*key, 0, *scope), kWorkspaceWords.invalidScopeKey);
  return *scope;
}

// The third text of a review scope names what is reviewed; the document does not know it, so it is not compared.
const FlutterValue::List& checkReviewScope(const FlutterValue& arguments, const EditorDocument& document,
                                           std::uint64_t generation) {
  const FlutterValue::List* scope = scopeOf(arguments);
  require(scope != nullptr && sameEpoch(arguments["sessionEpoch"], generation), kReviewWords.sessionChanged);
  // Every element is checked before any is compared, so the third, which has no counterpart in the
  // document, is still known to be a bounded, non-empty string.
  for (const FlutterValue& element : *scope) require(isReviewScopeElement(element), "Invalid review scope");
  require(isText((*scope)[0], document.member) && isText((*scope)[1], document.ocrDocument),
          "Review account or document changed");
  std::optional<Json> key = scopeKeyArray(arguments["scopeKey"]);
  // The emptiness and number tests guard the read of element 0. For the scope a, b, c the key
  // [1,"a","b","c"] passes; ["a","b","c"] fails for want of the leading version.
  require(key && !key->empty() && (*key)[0].is_number() && (*key)[0].get<double>() == kReviewScopeKeyVersion &&
              namesScope(*key, 1, *scope),
          kReviewWords.invalidScopeKey);
  return *scope;
}

/// The folder of `path`, with its final separator.
std::string recoveryFolder(const std::string& path) {
  // "/a/b/c.x" gives "/a/b/", ready for a file name to be appended; a path without a separator
  // gives an empty string.
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

FlutterReply runStore(const ScopedRecordJob& job, const RecordWords& words) {
  const auto& format =
      job.kind == ScopedRecordKind::workspaceLinks ? TPScopedMetadataFile::workspace : TPScopedMetadataFile::review;
  if (!job.write) {
    Result<Bytes> loaded = TPScopedMetadataFile::load(format, job.file, job.owner, job.context, job.scope);
    if (!loaded) return recordError(words.failedCode, words.loadFailed);
    // An empty load is answered as null rather than as an error, so the caller can tell a missing
    // record from a failed read. It cannot be confused with a written record, since
    // makeScopedRecordJob refuses empty data.
    if (loaded.value().empty()) return FlutterValue::null();
    return FlutterValue::bytes(std::move(loaded).value());
  }
  Result<bool> stored = TPScopedMetadataFile::replace(format, job.file, ByteSpan(job.data), job.owner, job.context,
                                                      job.scope, job.expectedRevision);
  if (!stored) return recordError(words.failedCode, words.saveFailed);
  // The store itself worked but refused the replacement, so this is answered as a conflict with
  // its own code, distinct from the storage failure above.
  if (!stored.value()) return recordError(words.conflictCode, words.conflictMessage);
  return FlutterValue(true);
}

}  // namespace

ScopedRecordJob makeScopedRecordJob(ScopedRecordKind kind, bool write, const FlutterValue& arguments,
                                    const EditorDocument& document, std::uint64_t generation,
                                    std::uint64_t textPolicyEpoch) {
  const RecordWords& words = wordsOf(kind);
  if (kind == ScopedRecordKind::workspaceLinks) {
    checkWorkspaceScope(arguments, document, generation);
  } else {
    checkReviewScope(arguments, document, generation);
  }
  ScopedRecordJob job;
  job.kind = kind;
  job.write = write;
  const FlutterValue& bytes = arguments["bytes"];
  const FlutterValue& expected = arguments["expectedRevision"];
  // A read ignores both arguments and leaves the job's data empty and its revision 0.
  if (write) {
    // The type test comes before the data is touched. Sizes from 1 to 1048576 bytes and revisions
    // from 0 to 999999999 are accepted, both ends included.
    require(bytes.isTypedData() && !bytes.data().empty() && bytes.data().size() <= kMaxRecordBytes &&
                TPInteger(expected, 0, kMaxExpectedRevision),
            words.invalidRecord);
    job.data = bytes.data();
    job.expectedRevision = static_cast<std::int64_t>(expected.doubleValue());
  }
  // The scope check above has already shown the key to be a string, so it must stay ahead of this
  // line.
  job.scope = arguments["scopeKey"].string();
  job.context = words.context(document.context, job.scope);
  // The context includes the scope key, so each scope gets its own file name. With an archive at
  // "/a/b/c.x", a review record goes to "/a/b/", then the hash, then ".review".
  job.file = recoveryFolder(document.archiveURL) + TPHash(asBytes(job.context)) + words.suffix;
  job.owner = document.member;
  job.generation = generation;
  job.textPolicyEpoch = textPolicyEpoch;
  return job;
}

FlutterError scopedRecordBusy(ScopedRecordKind kind) {
  return recordError(wordsOf(kind).busyCode, wordsOf(kind).busyMessage);
}

FlutterReply runScopedRecordJob(const ScopedRecordJob& job) {
  const RecordWords& words = wordsOf(job.kind);
  try {
    return runStore(job, words);
  } catch (...) {
    // Only memory can run out here; the call is still answered, as a failure of the store.
    return recordError(words.failedCode, job.write ? words.saveFailed : words.loadFailed);
  }
}

// The alive flag is tested first, as the other fields mean nothing without it. Judging replaces
// only the answer: a write that finished stays stored even when its caller is told the session is
// stale.
FlutterReply judgeScopedRecordReply(const ScopedRecordJob& job, const EditorMoment& moment, FlutterReply outcome) {
  if (!moment.alive) return TPError(kEditorDisposed);
  const RecordWords& words = wordsOf(job.kind);
  // A job made at generation 4 that returns at generation 5 is stale, whatever its outcome. The
  // moment's access epoch is not compared here.
  if (moment.generation != job.generation || moment.textPolicyEpoch != job.textPolicyEpoch || moment.suspended ||
      moment.closing)
    return recordError(words.staleCode, words.staleMessage);
  return outcome;
}

}  // namespace tolvo_pdf::macos
