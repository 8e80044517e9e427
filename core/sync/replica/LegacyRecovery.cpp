// Legacy archives kept in a document besides its original archive, addressed by their SHA-256.

#include "core/base/Hex.h"
#include "core/sync/AnnotationReplica.h"
#include "core/sync/migration/AnnotationMigrationBaseline.h"
#include "core/sync/workspace/WorkspaceRecords.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace workspace;

// Two characters for each of the 32 bytes of a SHA-256 digest.
constexpr std::size_t kHashChars = 64;
constexpr std::uint64_t kMinRetainedBytes = 1;

// The check has to come first: the result of fromHex is dereferenced without a test of its own.
AnnotationKey archiveHashKey(const std::string& hash) {
  require(isLowerHex(hash, kHashChars), "Invalid legacy recovery hash");
  AnnotationKey key{};
  Bytes bytes = *fromHex(hash);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

/// Adds an entry to the working tree of retained archives; an entry never changes once present.
void mergeEntry(AnnotationTree& tree, std::optional<AnnotationObjectRef>& root, const AnnotationTreeEntry& entry) {
  // The root changes only when an entry is really added. A repeated entry leaves it equal to what
  // it was, which retainRecoveriesFrom relies on to see that nothing is new.
  std::optional<AnnotationObjectRef> present = tree.find(root, entry.key);
  if (!present) {
    root = tree.put(root, entry);
    return;
  }
  // The key is the digest of the archive, so one key leading to two different objects is refused,
  // not replaced.
  require(*present == entry.ref, "Legacy recovery identity changed");
}

/// Publishes `tree` as the legacy recovery tree of a checkpoint on `head`; `conflict` is the retry message.
AnnotationCheckpoint publishRecoveries(AnnotationDocument& document, const AnnotationCheckpoint& head,
                                       const AnnotationObjectRef& tree, const char* conflict) {
  // Begun on the head the caller read, so a checkpoint published since then makes the commit a
  // conflict and the caller starts again.
  AnnotationTransaction transaction = document.begin(head.root);
  transaction.put({kLegacyRecoveryKey, tree});
  AnnotationCommit commit = transaction.commit();
  require(commit.outcome != AnnotationPublishOutcome::conflict, conflict);
  return commit.checkpoint;
}

}  // namespace

// Answers false when the archive is simply not there, but throws when it is listed and its size,
// digest or content does not hold up.
bool AnnotationReplica::retainsLegacyRecovery(const std::string& hash) {
  AnnotationKey key = archiveHashKey(hash);
  AnnotationCheckpoint current = document_.checkpoint();
  if (!current.root) return false;
  Bytes original = migration::originalArchiveBytes(objects_, document_, current);
  // The original archive counts as retained without an entry in the recovery tree, so it is
  // compared first.
  if (dataSHA256(original) == hash) {
    // The snapshot is dropped; decoding only makes sure that an unreadable archive is not reported
    // as retained.
    decode(original);
    return true;
  }
  std::optional<AnnotationObjectRef> tree = document_.find(current, kLegacyRecoveryKey);
  if (!tree) return false;
  AnnotationTree trees(objects_);
  std::optional<AnnotationObjectRef> retained = trees.find(tree, key);
  if (!retained) return false;
  AnnotationBlobReader reader(objects_, *retained);
  // The length is checked before the blob is read into memory.
  require(reader.length() >= kMinRetainedBytes && reader.length() <= kMaxLegacyArchiveBytes,
          "Invalid retained legacy recovery size");
  Bytes archive = readBlob(objects_, *retained, kMaxLegacyArchiveBytes);
  // The tree only says where the archive should be; hashing the bytes again shows that they are
  // the ones asked for.
  require(dataSHA256(archive) == hash, "Retained legacy recovery hash mismatch");
  decode(archive);
  return true;
}

AnnotationCheckpoint AnnotationReplica::retainLegacyRecovery(ByteSpan archive) {
  // What is staged reaches the store only through the commit, in one batch.
  std::optional<AnnotationObjects::OpeningBatch> batch;
  if (!objects_.batchActive()) batch.emplace(objects_);
  // Comes before anything is staged, so an archive that does not decode is not kept.
  decode(archive);
  std::string hash = dataSHA256(archive);
  AnnotationCheckpoint current = document_.checkpoint();
  require(current.root.has_value(), "Open annotations before retaining a legacy receipt");
  // Retaining the same archive twice makes no second checkpoint; the current one is returned.
  if (retainsLegacyRecovery(hash)) return current;
  AnnotationObjectRef stored = blob(objects_, archive);
  AnnotationTree trees(objects_);
  // Without a recovery tree so far, find gives nothing and put starts a new one.
  AnnotationObjectRef tree = trees.put(document_.find(current, kLegacyRecoveryKey), {archiveHashKey(hash), stored});
  return publishRecoveries(document_, current, tree, "Annotation recovery changed; retry exact receipt");
}

AnnotationCheckpoint AnnotationReplica::retainRecoveriesFrom(const AnnotationObjectRef& remote) {
  std::optional<AnnotationObjects::OpeningBatch> batch;
  if (!objects_.batchActive()) batch.emplace(objects_);
  // The result is not used: restoring the remote checkpoint proves it readable before its archives
  // are taken over.
  workspace_.restore(document_.inspect(remote));
  AnnotationCheckpoint theirs = document_.inspect(remote);
  AnnotationCheckpoint current = document_.checkpoint();
  require(current.root.has_value(), "Open local annotations before retaining remote recovery");
  std::string remoteHash = dataSHA256(migration::originalArchiveBytes(objects_, document_, theirs));

  AnnotationTree trees(objects_);
  const std::optional<AnnotationObjectRef> before = document_.find(current, kLegacyRecoveryKey);
  std::optional<AnnotationObjectRef> working = before;
  std::optional<AnnotationObjectRef> imported = document_.find(theirs, kMigrationImportKey);
  require(imported.has_value(), "Remote annotation recovery missing");
  AnnotationObject record = objects_.read(*imported);
  require(record.children.size() == 2, "Invalid remote annotation recovery");
  // The remote's original archive becomes an ordinary entry here, filed under its own digest, next
  // to those the remote had retained itself.
  mergeEntry(trees, working, {archiveHashKey(remoteHash), record.children[0]});
  forEachTreeEntry(trees, document_.find(theirs, kLegacyRecoveryKey),
                   [&](const AnnotationTreeEntry& entry) { mergeEntry(trees, working, entry); });
  // Every entry was already present, so no checkpoint is published. Otherwise the merge above has
  // set working, and it can be dereferenced.
  if (working == before) return current;
  return publishRecoveries(document_, current, *working, "Annotation recovery changed; retry exact remote root");
}

}  // namespace tolvo_pdf::drawing
