/*
 * A request passes through three steps: it is checked into a self-contained job, the job reads the
 * sealed journal and may replace it, and the outcome is judged against the editor as it stands by
 * then. The job holds its own copies of the path, owner, context and authority, so the middle step
 * never touches the editor. A bad request is thrown from the first step, while the later two
 * answer with error replies.
 */
#include "platform/plugin/editor/save/SyncJournal.h"
#include "platform/plugin/editor/EditorMessages.h"

#include <exception>

#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/plugin/storage/RecoveryFile.h"
#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {
namespace {

FlutterValue readReply(const std::optional<Bytes>& journal) {
  if (!journal) return mapOf({{"bytes", FlutterValue::null()}, {"digest", FlutterValue::null()}});
  return mapOf({{"bytes", FlutterValue::bytes(*journal)}, {"digest", TPHash(ByteSpan(*journal))}});
}

FlutterValue runJob(const SyncJournalJob& job) {
  RecoveryFile file(job.file, RecoveryFile::kMaximumLimit);
  std::optional<Bytes> journal = readSealedFile(file, job.owner, job.context, kMaxSyncJournalBytes);
  if (!job.write) return readReply(journal);
  // With no journal on file this stays empty, so a first write passes only if the request named no
  // digest, and a write that names one fails once the journal is gone.
  std::optional<std::string> current;
  if (journal) current = TPHash(ByteSpan(*journal));
  // The lock of `file` is held from the read to the replacement: two writers holding one digest cannot both win.
  require(current == job.expectedDigest, "Sync journal changed");
  writeSealedFile(file, ByteSpan(job.data), job.owner, job.context);
  return TPHash(ByteSpan(job.data));
}

}  // namespace

SyncJournalJob makeSyncJournalJob(bool write, const FlutterValue& options, const EditorDocument& document,
                                  drawing::CheckpointAdmission::Authority authority) {
  if (write) require(!document.objectMode, "Legacy outbox is retained read-only after object migration");
  SyncJournalJob job;
  job.write = write;
  const FlutterValue& bytes = options["bytes"];
  if (write) {
    require(bytes.isTypedData() && !bytes.data().empty() && bytes.data().size() <= kMaxSyncJournalBytes,
            "Invalid sync journal");
    job.data = bytes.data();
  }
  const FlutterValue& expected = options["expectedDigest"];
  // A missing or non-string digest is not refused here; it leaves the field empty, which claims
  // that no journal exists yet.
  if (expected.isString()) job.expectedDigest = expected.string();
  job.file = document.journalURL;
  job.owner = document.member;
  job.context = syncJournalContext(document.context);
  job.authority = authority;
  return job;
}

FlutterReply runSyncJournalJob(const SyncJournalJob& job) {
  try {
    return runJob(job);
  } catch (const std::exception& failure) {
    return TPError(failure.what());
  } catch (...) {
    return TPError(kInvalidEditorCommand);
  }
}

FlutterReply judgeSyncJournalReply(const SyncJournalJob& job, const EditorMoment& moment, FlutterReply outcome) {
  if (!moment.alive) return TPError(kEditorDisposed);
  // The job's authority was fixed when the request was checked, so any later move of generation or
  // access epoch withholds the outcome. Only the reply is replaced: a write that already ran stays
  // on file.
  if (moment.suspended || moment.closing || moment.generation != job.authority.document ||
      moment.accessEpoch != job.authority.policy)
    return TPError("Sync journal access changed");
  return outcome;
}

}  // namespace tolvo_pdf::macos
