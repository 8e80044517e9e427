#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pdf/Document.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/sync/AnnotationReplica.h"
#include "platform/system/channel/FlutterValue.h"

namespace tolvo_pdf::macos {

/// What a checkpoint throws when the object store's notes were lost on disk and no store could be made anew to hold
/// them again: nothing of the snapshot is stored anywhere, and every later checkpoint tries again. The message is
/// `kStorageLost`.
class AnnotationStorageLost : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kStorageLost =
    "Annotation storage is gone and cannot be made again; unsaved notes are still open";

/// The storage session of one annotated PDF for one member: the document's identity and recovery names, the opened
/// source PDF, its legacy recovery file (locked for the session's life), its private object store and the replica
/// that turns stored checkpoints into snapshots and back. The editor prepares one before it opens a document from
/// the object store, asks it for the opening page and the annotations, writes checkpoints through it, and routes
/// the annotation storage calls of the host through `io`.
///
/// One document identity has at most one live session per user: a second session on the same member, document,
/// branch and PDF fails at construction with the recovery file's failure until the first is retired. Stored bytes
/// are never changed by a failure; a lost or locked key fails construction before anything is written.
///
/// Not safe for concurrent use: construction, every operation and `retire` run on the editor's serial worker
/// queue. The editor holds it by `std::shared_ptr`. Failures throw `tolvo_pdf::Error`, those of the recovery file
/// `std::runtime_error` (`RecoveryFile::kFailure`).
class AnnotationSession {
 public:
  /// Builds the session of `pdf` (1 byte to 512 MiB, its SHA-256 equal to `scope.source`) for the channel's
  /// "memberId", "documentId" and "recoveryBranch" (absent or null: none; else a lowercase UUID text), storing
  /// under "TolvoPDF/recovery" in `dataDirectory` (the application's data directory). The session keeps `pdf`
  /// itself, without copying it, as the bytes its source document reads: the caller must never change them.
  AnnotationSession(std::shared_ptr<const Bytes> pdf, const FlutterValue& memberId, const FlutterValue& documentId,
                    const FlutterValue& recoveryBranch, const drawing::AnnotationNamespace& scope,
                    const std::string& dataDirectory);
  /// Destroys the replica, then the vault, then the recovery file (releasing its lock).
  ~AnnotationSession();
  AnnotationSession(const AnnotationSession&) = delete;
  AnnotationSession& operator=(const AnnotationSession&) = delete;

  /// Destroys the replica, the vault and the recovery file, in this order. Every later operation but the
  /// accessors fails with "Annotation storage session retired". Repeatable.
  void retire();
  bool active() const;

  /// A fresh UUID text made at construction; every storage call of the host must present it.
  const std::string& token() const;
  /// SHA-256 of `archiveContext` in lowercase hexadecimal: the stem of the recovery file names.
  const std::string& archiveIdentity() const;
  /// The document's identity text, bound to the recovery branch when one was given: the legacy recovery's
  /// sealing context.
  const std::string& archiveContext() const;
  /// The member id: the keychain owner of the recovery files and the vault's key.
  const std::string& owner() const;
  const drawing::AnnotationNamespace& scope() const;
  std::shared_ptr<Document> sourceDocument() const;
  const std::vector<PageSize>& sourceSizes() const;
  /// The legacy recovery file's path.
  const std::string& recoveryPath() const;

  /// The reply of "prepareAnnotationObjects": {"token", "scope", "root" (the current checkpoint root as a
  /// reference, or null), "hasLegacyRecovery"}.
  FlutterValue preparation();

  /// The stored page at `pageIndex` for the opening preview, within 500 marks and 20000 samples; nothing when the
  /// store has no editable checkpoint.
  std::optional<drawing::AnnotationPagePreview> openingPage(std::uint64_t pageIndex);

  /// Loads the annotations through the replica: the store's head; else the legacy recovery file (with `seed`, the
  /// host's "initialSnapshot", as the original archive), else `remoteRoot`, else `seed` migrated into the empty
  /// store. `seed` is at most 16 MiB ("Invalid legacy annotation seed"); empty spans count as none. A store that
  /// holds objects but no head opens only at the `remoteRoot` the host names; without one it fails with
  /// "Annotation head is missing; existing notes were retained" and nothing is written.
  drawing::AnnotationOpening open(ByteSpan seed, const std::optional<drawing::AnnotationObjectRef>& remoteRoot,
                                  bool requireLocalRecovery, ByteSpan legacyAdditions,
                                  const drawing::AnnotationOpeningObserver& observer);

  /// Saves `snapshot` as a new checkpoint and returns the checkpoint reference bytes. A text draft without a
  /// catalog digest is bound to the snapshot's catalog first; one that has a digest keeps it. A store damaged or
  /// removed on disk is made anew around `snapshot`; when that cannot be done, `AnnotationStorageLost`.
  Bytes checkpoint(const drawing::AnnotationSnapshot& snapshot);

  /// One annotation storage operation of the host (the editor's object I/O methods), by its method name, with its
  /// argument map, which carries "token" and "scope" of this session. Returns the reply; null for none.
  FlutterValue io(const std::string& operation, const FlutterValue& arguments);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvo_pdf::macos
