#pragma once

#include <cstdint>
#include <string>

#include "core/base/Bytes.h"
#include "platform/plugin/editor/document/EditorDocument.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

/// The two small sealed records that the host keeps per document and scope beside the annotations: the source
/// links of a workspace and the reviewing progress. They are twins that differ in their store, their file suffix,
/// their sealing label and the words of their answers.
enum class ScopedRecordKind : std::uint8_t { workspaceLinks, reviewProgress };

/// One checked request, everything the storage stage needs: a value made on the main thread and run on the worker.
struct ScopedRecordJob {
  ScopedRecordKind kind = ScopedRecordKind::workspaceLinks;
  bool write = false;
  std::string file;     ///< the record's sealed file in the recovery directory
  Bytes data;           ///< the new record (a write only)
  std::string owner;    ///< the member whose key seals the record
  std::string context;  ///< the sealing context: document context, the kind's label, the scope key
  std::string scope;    ///< the scope key; the stored record names exactly this scope
  std::int64_t expectedRevision = 0;
  std::uint64_t generation = 0;
  std::uint64_t textPolicyEpoch = 0;
};

/// The answer to a request while a job of either kind is in flight.
FlutterError scopedRecordBusy(ScopedRecordKind kind);

/// Checks the arguments of "readWorkspaceLinks", "writeWorkspaceLinks", "readReviewProgress" or
/// "writeReviewProgress" against the open document and forms the job; the record lives beside the legacy sealed
/// snapshot (`document.archiveURL`). `generation` and `textPolicyEpoch` are the
/// editor's current values. Throws `tolvo_pdf::Error` with the method's fixed message at the first failed check.
ScopedRecordJob makeScopedRecordJob(ScopedRecordKind kind, bool write, const FlutterValue& arguments,
                                    const EditorDocument& document, std::uint64_t generation,
                                    std::uint64_t textPolicyEpoch);

/// Runs a job against its store: the reply value (typed bytes, null or true) or the kind's channel error. Any
/// thread but the main one (sealing may wait for the key); never throws: even a failure to allocate is answered,
/// as the kind's storage failure.
FlutterReply runScopedRecordJob(const ScopedRecordJob& job);

/// The reply of a job that came back to `moment`: the stale error of its kind when the document was closed or
/// reopened, the text policy moved on, access was suspended or a close began; "Editor disposed" once the editor is
/// gone; otherwise `outcome` unchanged.
FlutterReply judgeScopedRecordReply(const ScopedRecordJob& job, const EditorMoment& moment, FlutterReply outcome);

}  // namespace tolvo_pdf::macos
