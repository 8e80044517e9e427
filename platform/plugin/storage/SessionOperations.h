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
  std::string directory;  ///< the recovery directory
  std::string recoveryPath;
  drawing::AnnotationNamespace scope;
  std::shared_ptr<Document> sourceDocument;
  std::vector<PageSize> sourceSizes;
  /// The opened legacy recovery, when one was read.
  std::optional<Bytes> legacyRecovery;
  std::unique_ptr<RecoveryFile> recovery;
  std::unique_ptr<AnnotationVault> vault;
  std::unique_ptr<drawing::AnnotationReplica> replica;

  /// Reads and opens the legacy recovery file into `legacyRecovery` (none when the file is missing); the file is
  /// never changed, and a failure leaves `legacyRecovery` as it was.
  void loadLegacyRecovery();
  /// "Annotation storage session retired" once the vault or the replica is gone.
  void requireActive() const;
};

/// `AnnotationSession::io` of an active session.
FlutterValue runStorageOperation(AnnotationSession::Impl& session, const std::string& operation,
                                 const FlutterValue& arguments);

}  // namespace tolvo_pdf::macos
