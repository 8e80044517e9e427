/*
 * Opens one document's sealed object store inside the recovery directory and stacks the objects
 * layer and the document on top of it. Both constructors end in `Impl::open`, which checks names
 * and folders, obtains the key, makes the directory if it is missing, and then builds the three
 * layers from the bottom up. The order matters: whether the store existed decides if a key may be
 * made, and nothing is created on disk for the store until the key is in hand. A failure at any
 * step throws out of the constructor, which destroys whatever layers were already built.
 */
#include "platform/plugin/storage/AnnotationVault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/File.h"
#include "core/base/Hex.h"
#include "platform/services/keys/TPKeyOperation.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kNameLength = 64;
constexpr std::string_view kStoreSuffix = ".objects-v1";
constexpr const char* kKeyUnavailable = "Annotation recovery key unavailable; existing notes retained";
constexpr const char* kUnauthenticated = "Cannot authenticate annotation storage; existing notes retained";

constexpr const char* kPrivateDirectoryUnavailable =
    "Private annotation directory unavailable; existing notes retained";

// Takes the descriptor out of the optional, so ownership passes to the caller. A directory that
// did not open and one that is not private fail with the same message.
file::Fd requireDirectory(std::optional<file::Fd> fd) {
  require(fd && file::isPrivateDirectory(fd->get()), kPrivateDirectoryUnavailable);
  return std::move(*fd);
}

void synchronize(int fd) {
  file::Errno error;
  // A signal can interrupt the sync, so EINTR repeats it; any other error number ends the loop and
  // throws.
  do error = file::fsyncFd(fd);
  while (error == EINTR);
  require(error == 0, "Cannot synchronize annotation directory");
}

// Whether the store directory exists; one that exists must be a private directory of the user.
bool storeExists(int recovery, const std::string& store) {
  struct stat st;
  // Links are not followed, so a link under the store's name is seen as a link and fails the
  // directory test below, even if it points to a private directory.
  if (::fstatat(recovery, store.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    require(errno == ENOENT, "Annotation storage unavailable");
    return false;
  }
  // The mask 077 covers the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050
  // and fails.
  require(S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0,
          "Invalid annotation storage directory");
  return true;
}

Bytes sealOrOpen(const TPAnnotationCipher& cipher, bool seal, ByteSpan bytes, std::string_view context) {
  // The cipher's own error is dropped: a refusal in either direction surfaces as the one message
  // that says the notes are retained.
  Result<Bytes> result = seal ? cipher.seal(bytes, asBytes(context)) : cipher.open(bytes, asBytes(context));
  require(result.ok(), kUnauthenticated);
  return std::move(result).value();
}

}  // namespace

// The key message tells the keychain's status apart from the key queue's, without naming the owner.
void AnnotationVault::keyUnavailable(const ServiceError& error) {
  // An error of the OSStatus domain with code -50, for example, ends the message with
  // "key_status=osstatus:-50".
  std::string kind = error.domain == kOSStatusErrorDomain           ? "osstatus"
                     : error.domain == TPKeyOperation::kErrorDomain ? "operation"
                                                                    : "other";
  throw Error(std::string(kKeyUnavailable) + "; key_status=" + kind + ":" + std::to_string(error.code));
}

struct AnnotationVault::Impl {
  std::unique_ptr<posix::AnnotationFileStore> storage;
  std::unique_ptr<drawing::AnnotationObjects> objects;
  std::unique_ptr<drawing::AnnotationDocument> document;

  /// Opens or makes the store `name` in the recovery directory `directory` (not owned; -1: none).
  void open(int directory, const std::string& owner, const std::string& name,
            const drawing::AnnotationNamespace& scope);

  // Each layer is built from the one below it, so they go from the top down. Spelling it out keeps
  // the order even if the fields are rearranged.
  ~Impl() {
    document.reset();
    objects.reset();
    storage.reset();
  }
};

posix::AnnotationCipher AnnotationVault::cipher(std::shared_ptr<const TPAnnotationCipher> cipher) {
  posix::AnnotationCipher out;
  out.seal = [cipher](ByteSpan bytes, std::string_view context) { return sealOrOpen(*cipher, true, bytes, context); };
  out.open = [cipher](ByteSpan bytes, std::string_view context) { return sealOrOpen(*cipher, false, bytes, context); };
  return out;
}

AnnotationVault::AnnotationVault(const std::string& directory, const std::string& owner, const std::string& name,
                                 const drawing::AnnotationNamespace& scope)
    : impl_(std::make_unique<Impl>()) {
  require(!directory.empty() && directory.front() == '/', "Invalid annotation storage session");
  // This descriptor lives only until the constructor returns; `open` uses it without keeping it. A
  // directory that cannot be opened is passed as -1 and refused there.
  std::optional<file::Fd> recovery = file::openDirectory(AT_FDCWD, directory.c_str());
  impl_->open(recovery ? recovery->get() : -1, owner, name, scope);
}

AnnotationVault::AnnotationVault(int directory, const std::string& owner, const std::string& name,
                                 const drawing::AnnotationNamespace& scope)
    : impl_(std::make_unique<Impl>()) {
  impl_->open(directory, owner, name, scope);
}

void AnnotationVault::Impl::open(int directory, const std::string& owner, const std::string& name,
                                 const drawing::AnnotationNamespace& scope) {
  require(name.size() == kNameLength && !owner.empty() && drawing::validAnnotationNamespace(scope),
          "Invalid annotation storage session");
  // Besides fixing the form, this keeps '/' and '.' out of a name that is about to be used as a
  // single path component.
  require(isLowerHex(name, kNameLength), "Invalid annotation recovery identity");

  require(directory >= 0 && file::isPrivateDirectory(directory), kPrivateDirectoryUnavailable);
  std::string storeName = name + std::string(kStoreSuffix);
  // Must be read before the directory is made below, or every store would look like an existing
  // one and a first key could never be created.
  bool existed = storeExists(directory, storeName);

  // Only a new store may make a key: for a store that exists, a missing key is lost, not to be replaced.
  auto made = TPAnnotationCipher::withOwner(owner, !existed);
  // Leaves by throwing, so `made` holds a cipher from here on. Failing before `mkdirat` also
  // matters: an empty directory left behind would count as an existing store next time and be
  // denied a new key.
  if (!made) keyUnavailable(made.error());

  // EEXIST is accepted because the directory may have appeared since the check above; whatever is
  // there must still pass `requireDirectory`.
  if (!existed && ::mkdirat(directory, storeName.c_str(), 0700) != 0 && errno != EEXIST)
    throw Error("Cannot create annotation storage directory");
  file::Fd store = requireDirectory(file::openDirectory(directory, storeName.c_str()));
  synchronize(store.get());
  // The parent is synchronized too, since the new directory's entry is stored in it and could
  // otherwise be lost in a crash along with the notes inside.
  synchronize(directory);

  storage =
      std::make_unique<posix::AnnotationFileStore>(std::move(store), scope, cipher(std::move(made).value()), nullptr);
  objects = std::make_unique<drawing::AnnotationObjects>(*storage, scope);
  document = std::make_unique<drawing::AnnotationDocument>(*objects);
  // A head that cannot be opened or decoded fails here rather than at the first save.
  (void)document->checkpoint();
}

AnnotationVault::~AnnotationVault() = default;

// The references stay valid only as long as the vault. They are never null, as a vault whose
// `open` failed is not constructed.
posix::AnnotationFileStore& AnnotationVault::storage() { return *impl_->storage; }
drawing::AnnotationObjects& AnnotationVault::objects() { return *impl_->objects; }
drawing::AnnotationDocument& AnnotationVault::document() { return *impl_->document; }

}  // namespace tolvo_pdf::macos
