#pragma once

#include <optional>
#include <string>

#include "core/archive/session/CheckpointAdmission.h"
#include "core/base/Bytes.h"
#include "platform/plugin/editor/document/EditorDocument.h"
#include "platform/plugin/editor/save/EditorMoment.h"
#include "platform/system/channel/FlutterChannel.h"

namespace tolvo_pdf::macos {

/// The document's legacy sync journal: an opaque outbox that the host composes and the editor keeps sealed beside
/// the legacy snapshot. A write names the digest of the journal it replaces, so that a journal changed elsewhere
/// is never overwritten.

/// One checked "readSyncJournal" or "writeSyncJournal": everything its worker stage needs.
struct SyncJournalJob {
  bool write = false;
  std::string file;     ///< the journal's recovery file
  std::string owner;    ///< the member whose key seals it
  std::string context;  ///< the document's context and the sync-journal label
  std::optional<std::string> expectedDigest;
  Bytes data;  ///< the new journal (a write only)
  drawing::CheckpointAdmission::Authority authority;
};

/// Largest journal, in plaintext bytes.
inline constexpr std::size_t kMaxSyncJournalBytes = 41943040;

/// Checks a request against the open document under `authority` (the editor's generation and access epoch now).
/// Throws `tolvo_pdf::Error`: "Legacy outbox is retained read-only after object migration" for a write to a
/// document kept in the object store, "Invalid sync journal" for a write without 1 to 40 MiB of "bytes".
SyncJournalJob makeSyncJournalJob(bool write, const FlutterValue& options, const EditorDocument& document,
                                  drawing::CheckpointAdmission::Authority authority);

/// Reads the journal and, for a write, checks the digest and replaces it: {"bytes", "digest"} (both null without
/// a journal) for a read, the new digest for a write, or `TPError` of the failure ("Sync journal changed", or
/// the recovery file's and the sealing's own messages). Worker queue; never throws.
FlutterReply runSyncJournalJob(const SyncJournalJob& job);

/// The reply of a job that came back to `moment`: "Sync journal access changed" when the editor is suspended or
/// closing, or its generation or access epoch moved past the job's authority; "Editor disposed" when it is gone;
/// otherwise `outcome` unchanged.
FlutterReply judgeSyncJournalReply(const SyncJournalJob& job, const EditorMoment& moment, FlutterReply outcome);

}  // namespace tolvo_pdf::macos
