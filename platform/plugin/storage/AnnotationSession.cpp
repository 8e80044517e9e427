#include "platform/plugin/storage/AnnotationSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>
#include <ctime>

#include "core/base/File.h"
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
constexpr const char* kHeadMissing = "Annotation head is missing; existing notes were retained";

/// Whether something may be at `path`: anything but a missing name or a missing folder on the way counts.
bool exists(const std::string& path) {
  struct stat st;
  return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || (errno != ENOENT && errno != ENOTDIR);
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

  s.dataDirectory = dataDirectory;
  RecoveryDirectory folder = createRecoveryDirectory(dataDirectory);
  s.directory = std::move(folder.path);
  s.folder = std::move(folder.descriptor);
  s.recoveryPath = s.directory + "/" + legacyRecoveryName(s.archiveIdentity);
  // Held for the session's life: the one live session of this document for this user.
  s.recovery = std::make_unique<RecoveryFile>(s.folder.get(), legacyRecoveryName(s.archiveIdentity),
                                              RecoveryFile::kSnapshotLimit);
  s.objects = objectsName(s.archiveContext, scope.legacy);
  const std::string& objects = s.objects;

  s.sourceDocument = std::make_shared<Document>(std::move(pdf), std::string());
  int pages = s.sourceDocument->pageCount();
  require(pages >= 1 && pages <= kMaximumPages, "Invalid PDF page count");
  s.sourceSizes.reserve(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i) s.sourceSizes.push_back(s.sourceDocument->pageSize(i));

  // A document that already has its object store keeps its notes there; the legacy file is not read for it.
  if (!exists(s.directory + "/" + objects + std::string(kStoreSuffix))) s.loadLegacyRecovery();
  s.vault = std::make_unique<AnnotationVault>(s.folder.get(), s.owner, objects, scope);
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

bool AnnotationSession::Impl::storeDamaged() {
  if (!vault) return false;
  try {
    vault->storage().recheck();
  } catch (const drawing::AnnotationStoreDamaged&) {
    return true;
  } catch (const std::exception&) {
    // A store that cannot even be looked at is not taken for damaged: the failure keeps its own answer.
  }
  return false;
}

void AnnotationSession::Impl::requireActive() const {
  if (lost && !(vault && replica) && recovery) throw AnnotationStorageLost(kStorageLost);
  require(vault && replica, kRetired);
}

namespace {

/// Removes a store directory that this session made and that holds nothing yet but what a failed start left in it.
void removeNewStore(const std::string& path) {
  auto fd = file::openDirectory(AT_FDCWD, path.c_str());
  if (!fd) return;
  if (DIR* listed = ::fdopendir(::dup(fd->get()))) {
    while (dirent* entry = ::readdir(listed)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") ::unlinkat(fd->get(), entry->d_name, 0);
    }
    ::closedir(listed);
  }
  ::rmdir(path.c_str());
}

/// A name beside `store` that nothing else uses, for the store set aside.
std::string setAsideName(const std::string& store) {
  const std::string stem = store + ".damaged-" + std::to_string(static_cast<long long>(::time(nullptr)));
  // Only a name seen taken is passed over: one that cannot be looked at fails the rename that follows.
  std::string name = stem;
  struct stat st;
  for (int n = 2; ::fstatat(AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n)
    name = stem + "-" + std::to_string(n);
  return name;
}

}  // namespace

void AnnotationSession::Impl::recreateStore(const drawing::AnnotationSnapshot& snapshot) {
  // What the old store still reads is kept: the archive the document was made from, and the host's journal.
  Bytes original;
  std::optional<Bytes> journal;
  if (replica) {
    try {
      original = replica->originalArchive();
    } catch (const std::exception&) {
      original.clear();
    }
  }
  if (vault) {
    try {
      journal = vault->storage().readJournal();
    } catch (const std::exception&) {
      journal.reset();
    }
  }
  lost = true;
  replica.reset();
  vault.reset();

  const std::string store = directory + "/" + objects + std::string(kStoreSuffix);
  std::string aside;
  if (exists(store)) {
    aside = setAsideName(store);
    if (::rename(store.c_str(), aside.c_str()) != 0) throw AnnotationStorageLost(kStorageLost);
  }
  bool made = false;
  try {
    // The whole data folder may have gone with the store; the recovery file's lock then goes to the new one.
    const bool directoryGone = !exists(directory);
    RecoveryDirectory remade = createRecoveryDirectory(dataDirectory);
    folder = std::move(remade.descriptor);
    if (directoryGone)
      recovery = std::make_unique<RecoveryFile>(folder.get(), legacyRecoveryName(archiveIdentity),
                                                RecoveryFile::kSnapshotLimit);
    made = true;
    vault = std::make_unique<AnnotationVault>(folder.get(), owner, objects, scope);
    replica = std::make_unique<drawing::AnnotationReplica>(vault->objects(), vault->document(), sourceSizes,
                                                           drawing::SourceGeometryPrecision::singlePrecision);
    replica->recreate(original, snapshot);
  } catch (const std::exception&) {
    replica.reset();
    vault.reset();
    // A store without a head would open as a new, empty document: it goes, and the old one comes back.
    if (made) removeNewStore(store);
    if (!aside.empty()) ::rename(aside.c_str(), store.c_str());
    throw AnnotationStorageLost(kStorageLost);
  }
  if (journal) {
    try {
      vault->storage().writeJournal(*journal);
    } catch (const std::exception&) {
      // The notes are stored; the host's journal is in the store set aside, and the host learns of a new root.
    }
  }
  lost = false;
}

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
  const bool headless = !s.vault->document().checkpoint().root;
  // A store that holds objects but no head lost the head that named its notes: opened without one, the document
  // would show none of them and its first checkpoint would hide them. Which stored root was the last published
  // only the host can tell, by naming it.
  require(!headless || remoteRoot || !s.vault->storage().holdsObjects(), kHeadMissing);
  // A recovery file written since construction is seen as long as the store has no checkpoint of its own.
  if (headless) s.loadLegacyRecovery();
  if (s.legacyRecovery) return s.replica->open(*s.legacyRecovery, remoteRoot, false, seed, legacyAdditions, observer);
  return s.replica->open(seed, remoteRoot, requireLocalRecovery, {}, legacyAdditions, observer);
}

Bytes AnnotationSession::checkpoint(const drawing::AnnotationSnapshot& snapshot) {
  Impl& s = *impl_;
  if (!s.lost) s.requireActive();
  if (!s.recovery) fail(kRetired);
  std::optional<drawing::AnnotationSnapshot> bound;
  if (snapshot.draft && snapshot.draft->baseCatalogDigest.empty()) {
    bound = snapshot;
    bound->draft->baseCatalogDigest = drawing::textDraftCatalogDigest(bound->catalog);
  }
  const drawing::AnnotationSnapshot& saved = bound ? *bound : snapshot;
  // The editor holds every note it shows: a store that lost some on disk is made anew around them, whether the
  // damage stopped the head swap or an earlier read of the checkpoint the save builds on.
  if (!s.lost) {
    try {
      return s.replica->checkpointReference(saved);
    } catch (const drawing::AnnotationStoreDamaged&) {
    } catch (const std::exception&) {
      if (!s.storeDamaged()) throw;
    }
  }
  s.recreateStore(saved);
  return s.replica->checkpointReference(saved);
}

FlutterValue AnnotationSession::io(const std::string& operation, const FlutterValue& arguments) {
  impl_->requireActive();
  return runStorageOperation(*impl_, operation, arguments);
}

}  // namespace tolvo_pdf::macos
