#include "platform/plugin/storage/AnnotationSession.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QUuid>
#include <cerrno>

#include "core/base/Sha256.h"
#include "core/drawing/Identity.h"
#include "core/store/snapshot/TextDraft.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/plugin/storage/AnnotationVault.h"
#include "platform/plugin/storage/DocumentIdentity.h"
#include "platform/plugin/storage/RecoveryFile.h"
#include "platform/plugin/storage/SessionOperations.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kMaximumPdfBytes = 536870912;
constexpr int kMaximumPages = 10000;
constexpr std::size_t kMaximumLegacyBytes = 16777216;
constexpr std::string_view kStoreSuffix = ".objects-v1";
/// What the opening preview may read of one page.
constexpr drawing::AnnotationPagePreviewBudget kPreviewBudget{500, 20000, false};
constexpr std::uint32_t kEditableReaderFloor = 2;

constexpr const char* kBadIdentity = "Invalid native annotation storage identity or source";
constexpr const char* kRetired = "Annotation storage session retired";

bool exists(const std::string& path) {
  struct stat st;
  return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

std::string newToken() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

}  // namespace

AnnotationSession::AnnotationSession(std::shared_ptr<const Bytes> pdf, const FlutterValue& memberId,
                                     const FlutterValue& documentId, const FlutterValue& recoveryBranch,
                                     const drawing::AnnotationNamespace& scope, const std::string& dataDirectory)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.owner = annotationIdentity(memberId);
  std::string document = annotationIdentity(documentId);
  std::string branch = recoveryBranch.isPresent() ? annotationIdentity(recoveryBranch) : std::string();
  require(pdf != nullptr && !pdf->empty() && pdf->size() <= kMaximumPdfBytes &&
              drawing::validAnnotationNamespace(scope) && drawing::dataSHA256(ByteSpan(*pdf)) == scope.source,
          kBadIdentity);
  s.scope = scope;

  DocumentArchive archive = documentArchive(s.owner, document, scope.source, branch);
  s.archiveContext = std::move(archive.context);
  s.archiveIdentity = std::move(archive.identity);
  s.token = newToken();

  s.directory = createRecoveryDirectory(dataDirectory);
  s.recoveryPath = s.directory + "/" + legacyRecoveryName(s.archiveIdentity);
  // Held for the session's life: the one live session of this document for this user.
  s.recovery = std::make_unique<RecoveryFile>(s.recoveryPath, RecoveryFile::kSnapshotLimit);
  std::string objects = objectsName(s.archiveContext, scope.legacy);

  s.sourceDocument = std::make_shared<Document>(std::move(pdf), std::string());
  int pages = s.sourceDocument->pageCount();
  require(pages >= 1 && pages <= kMaximumPages, "Invalid PDF page count");
  s.sourceSizes.reserve(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i) s.sourceSizes.push_back(s.sourceDocument->pageSize(i));

  // A document that already has its object store keeps its notes there; the legacy file is not read for it.
  if (!exists(s.directory + "/" + objects + std::string(kStoreSuffix))) s.loadLegacyRecovery();
  s.vault = std::make_unique<AnnotationVault>(s.directory, s.owner, objects, scope);
  s.replica = std::make_unique<drawing::AnnotationReplica>(s.vault->objects(), s.vault->document(), s.sourceSizes,
                                                           drawing::SourceGeometryPrecision::singlePrecision);
}

AnnotationSession::~AnnotationSession() = default;

void AnnotationSession::Impl::loadLegacyRecovery() {
  std::optional<Bytes> sealed = recovery->read();
  if (!sealed) {
    legacyRecovery.reset();
    return;
  }
  Result<Bytes> opened = TPArchiveCrypto::open(*sealed, owner, archiveContext);
  // A keyring that could not be asked is no damage: the host hears what it hears when the store's key is locked.
  if (!opened && TPArchiveCrypto::keyringUnavailable(opened.error())) AnnotationVault::keyUnavailable(opened.error());
  // Whatever stands in the way, the file itself stays as it is: its notes are retained for a later attempt, and a
  // recovery opened before is kept, so that a failed reload leaves the session as it was.
  require(opened.ok() && !opened.value().empty() && opened.value().size() <= kMaximumLegacyBytes,
          "Cannot authenticate local recovery; existing notes retained");
  legacyRecovery = std::move(opened).value();
}

void AnnotationSession::Impl::requireActive() const { require(vault && replica, kRetired); }

void AnnotationSession::retire() {
  impl_->replica.reset();
  impl_->vault.reset();
  impl_->recovery.reset();
}

bool AnnotationSession::active() const { return impl_->vault && impl_->replica; }
const std::string& AnnotationSession::token() const { return impl_->token; }
const std::string& AnnotationSession::archiveIdentity() const { return impl_->archiveIdentity; }
const std::string& AnnotationSession::archiveContext() const { return impl_->archiveContext; }
const std::string& AnnotationSession::owner() const { return impl_->owner; }
const drawing::AnnotationNamespace& AnnotationSession::scope() const { return impl_->scope; }
std::shared_ptr<Document> AnnotationSession::sourceDocument() const { return impl_->sourceDocument; }
const std::vector<PageSize>& AnnotationSession::sourceSizes() const { return impl_->sourceSizes; }
const std::string& AnnotationSession::recoveryPath() const { return impl_->recoveryPath; }

FlutterValue AnnotationSession::preparation() {
  impl_->requireActive();
  drawing::AnnotationCheckpoint head = impl_->vault->document().checkpoint();
  return mapOf({{"token", impl_->token},
                {"scope", annotationScopeValue(impl_->scope)},
                {"root", head.root ? annotationReferenceValue(*head.root) : FlutterValue::null()},
                {"hasLegacyRecovery", impl_->legacyRecovery.has_value()}});
}

std::optional<drawing::AnnotationPagePreview> AnnotationSession::openingPage(std::uint64_t pageIndex) {
  Impl& s = *impl_;
  s.requireActive();
  drawing::AnnotationCheckpoint head = s.vault->document().checkpoint();
  if (!head.root || head.readerFloor != kEditableReaderFloor) return std::nullopt;
  drawing::AnnotationWorkspace workspace(s.vault->objects(), s.vault->document(), s.sourceSizes,
                                         drawing::SourceGeometryPrecision::singlePrecision);
  return workspace.readPage(head, pageIndex, kPreviewBudget);
}

drawing::AnnotationOpening AnnotationSession::open(ByteSpan seed,
                                                   const std::optional<drawing::AnnotationObjectRef>& remoteRoot,
                                                   bool requireLocalRecovery, ByteSpan legacyAdditions,
                                                   const drawing::AnnotationOpeningObserver& observer) {
  Impl& s = *impl_;
  s.requireActive();
  require(seed.size() <= kMaximumLegacyBytes, "Invalid legacy annotation seed");
  // A recovery file written since construction is seen as long as the store has no checkpoint of its own.
  if (!s.vault->document().checkpoint().root) s.loadLegacyRecovery();
  if (s.legacyRecovery) return s.replica->open(*s.legacyRecovery, remoteRoot, false, seed, legacyAdditions, observer);
  return s.replica->open(seed, remoteRoot, requireLocalRecovery, {}, legacyAdditions, observer);
}

Bytes AnnotationSession::checkpoint(const drawing::AnnotationSnapshot& snapshot) {
  impl_->requireActive();
  if (!snapshot.draft || !snapshot.draft->baseCatalogDigest.empty())
    return impl_->replica->checkpointReference(snapshot);
  drawing::AnnotationSnapshot bound = snapshot;
  bound.draft->baseCatalogDigest = drawing::textDraftCatalogDigest(bound.catalog);
  return impl_->replica->checkpointReference(bound);
}

FlutterValue AnnotationSession::io(const std::string& operation, const FlutterValue& arguments) {
  impl_->requireActive();
  return runStorageOperation(*impl_, operation, arguments);
}

}  // namespace tolvo_pdf::macos
