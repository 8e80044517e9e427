#pragma once

// Internal to the storage session: its state, shared by the session and its storage operations.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/AnnotationVault.h"
#include "platform/plugin/storage/RecoveryFile.h"

namespace tolvo_pdf::macos {

// Destroyed from the bottom up: the replica, then the vault, then the recovery file (its lock last).
struct AnnotationSession::Impl {
  std::string token;
  std::string archiveIdentity;
  std::string archiveContext;
  std::string owner;
  std::string dataDirectory;  ///< the application's data directory, which holds the recovery directory
  std::string directory;      ///< the recovery directory
  file::Fd folder;            ///< the recovery directory as it was made and checked, which the files are opened in
  std::string objects;        ///< the name of the object store's directory, without its suffix
  std::string recoveryPath;
  drawing::AnnotationNamespace scope;
  std::shared_ptr<Document> sourceDocument;
  std::vector<PageSize> sourceSizes;
  /// The opened legacy recovery, when one was read.
  std::optional<Bytes> legacyRecovery;
  std::unique_ptr<RecoveryFile> recovery;
  std::unique_ptr<AnnotationVault> vault;
  std::unique_ptr<drawing::AnnotationReplica> replica;

  /// Set while the object store's notes are known lost on disk and no store holds them again yet: the next
  /// checkpoint makes a store anew before it saves.
  bool lost = false;

  /// Reads and opens the legacy recovery file into `legacyRecovery` (none when the file is missing); the file is
  /// never changed, and a failure leaves `legacyRecovery` as it was.
  void loadLegacyRecovery();
  /// "Annotation storage session retired" once the vault or the replica is gone; while the store is lost, the
  /// failure that says so.
  void requireActive() const;
  /// Whether the object store finds, checking its packs again, that what it holds changed or vanished on disk: a
  /// failed save is then met as damage. A failure of the check itself counts as none.
  bool storeDamaged();
  /// Makes the object store anew around `snapshot`, the notes the editor holds: the store directory as it stands,
  /// if any, is set aside beside it under a name of its own (never removed), a new one is made (with the recovery
  /// directory, when that went too) and `snapshot` becomes its first checkpoint, over the original archive of the
  /// old store when it still reads and with its reference journal. When that cannot be done, everything is put
  /// back as it was and `AnnotationStorageLost` is thrown; `lost` stays set.
  void recreateStore(const drawing::AnnotationSnapshot& snapshot);
};

/// `AnnotationSession::io` of an active session.
FlutterValue runStorageOperation(AnnotationSession::Impl& session, const std::string& operation,
                                 const FlutterValue& arguments);

}  // namespace tolvo_pdf::macos
