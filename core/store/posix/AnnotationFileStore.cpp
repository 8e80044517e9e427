#include "core/store/posix/AnnotationFileStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/store/posix/FileStoreImpl.h"

namespace tolvo_pdf::posix {

using drawing::AnnotationObjectKind;
using drawing::decodeAnnotationObject;
using drawing::validAnnotationObjectRef;

namespace {

constexpr std::string_view kEnvelopeMagic = "TLVOVER1";
constexpr std::string_view kHeadMagic = "TLVOHEAD";
constexpr std::string_view kJournalMagic = "TLVOJNL1";
constexpr const char* kWriterLockName = ".writer.lock";
constexpr const char* kHeadName = "head.sealed";
constexpr const char* kJournalName = "journal.sealed";
constexpr std::string_view kContextLabel = "tolvo-pdf annotation objects v1:";

bool startsWith(ByteSpan bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

Bytes withMagic(std::string_view magic, ByteSpan body) {
  Bytes out;
  out.reserve(magic.size() + body.size());
  out.insert(out.end(), magic.begin(), magic.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool isRootRef(const AnnotationObjectRef& ref) {
  return validAnnotationObjectRef(ref) && ref.kind == AnnotationObjectKind::documentRoot;
}

Bytes headPayload(const AnnotationObjectRef& ref) {
  ByteWriter out(kHeadPayloadBytes);
  out.bytes(kHeadMagic);
  out.u8(static_cast<std::uint8_t>(ref.kind));
  out.u32(ref.length);
  out.bytes(ref.digest);
  return out.take();
}

std::string candidateName(const AnnotationObjectRef& ref) { return ref.digest + ".candidate"; }
std::string legacyEnvelopeName(const AnnotationObjectRef& ref) { return ref.digest + ".legacy-envelope"; }

// Opens a name for reading without following links or blocking on a FIFO. Absent gives an empty Fd.
file::Fd openForReading(int dir, const std::string& name) {
  file::Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NOATIME));
  if (!fd && errno == EPERM)
    fd = file::Fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd && errno != ENOENT) failStorage();
  return fd;
}

struct stat statusOf(int fd) {
  struct stat st;
  if (file::statusOf(fd, st) != 0) failStorage();
  return st;
}

}  // namespace

Bytes objectEnvelope(ByteSpan object) { return withMagic(kEnvelopeMagic, object); }

std::string temporaryOf(const std::string& name) { return "." + name + ".pending"; }
std::string objectName(const AnnotationObjectRef& ref) { return ref.digest + ".obj"; }

void failStorage() { throw Error("Annotation storage I/O failed; existing notes were retained"); }

bool privateRegularFile(const struct stat& st, uid_t owner, nlink_t links) {
  return S_ISREG(st.st_mode) && st.st_uid == owner && (st.st_mode & 077) == 0 && st.st_nlink == links;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// ---- Opening ----------------------------------------------------------------------------------------------------

AnnotationFileStore::Impl::Impl(file::Fd directory, AnnotationNamespace ns, AnnotationCipher cipher,
                                AnnotationFileObserver observer)
    : directory_(std::move(directory)) {
  namespace_ = std::move(ns);
  cipher_ = std::move(cipher);
  observer_ = std::move(observer);
  require(drawing::validAnnotationNamespace(namespace_) && cipher_.seal && cipher_.open,
          "Invalid annotation file store configuration");
  if (!directory_ || !file::isPrivateDirectory(directory_.get())) failStorage();
  contextPrefix_ =
      std::string(kContextLabel) + namespace_.document + ":" + namespace_.source + ":" + namespace_.legacy + ":";
  writerLock_.reset(
      ::openat(directory_.get(), kWriterLockName, O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!writerLock_ || !privateRegularFile(statusOf(writerLock_.get()), owner_, 1)) failStorage();
  switch (file::tryLockExclusive(writerLock_.get())) {
    case file::LockResult::acquired: break;
    case file::LockResult::busy: throw Error("Annotation document is already open for writing");
    case file::LockResult::failed: failStorage();
  }
  watchDirectory();
  std::vector<std::string> names = directoryNames(directory_.get());
  indexPacks(names);
  noteListing(std::move(names));
}

// ---- Files ------------------------------------------------------------------------------------------------------

void AnnotationFileStore::Impl::report(AnnotationFileStep step) {
  if (observer_) observer_(step);
}

void AnnotationFileStore::Impl::syncDirectory() {
  // Changes reported before the flush are covered by it; one made during it or later is reported afterwards.
  const bool followed = followNames();
  directoryDurable_ = false;
  for (;;) {
    file::Errno error = file::syncDirectory(directory_.get());
    if (error == 0) break;
    if (error != EINTR) failStorage();
  }
  directoryDurable_ = followed;
}

void AnnotationFileStore::Impl::confirmDirectoryDurable() {
  // The writer lock keeps every other writer out, and the watch reports any name that changes anyway: with no
  // change since the last flush, what a read found is as durable as that flush left it.
  if (directoryDurable_ && followNames() && directoryDurable_) return;
  syncDirectory();
}

const timespec& AnnotationFileStore::Impl::readClock() {
  // The floor follows the clock down as well: after the clock is set back, changes carry times below the floor
  // read before, and a floor kept there would count each of their statuses as settled at once.
  clockReadAt_ = file::systemNow();
  if (std::optional<timespec> now = file::fileSystemNow(writerLock_.get())) clockFloor_ = *now;
  return clockFloor_;
}

bool AnnotationFileStore::Impl::settled(const struct stat& status) {
  // The clock read at or before the comparison counts; one read now serves only the statuses compared after it:
  // a change made between this status and now could still carry its change time. A system clock that reads
  // earlier than when the floor was read was set back since: the floor is read again first.
  if (file::earlier(status.st_ctim, clockFloor_) && !clockSetBack()) return true;
  readClock();
  return false;
}

std::optional<ByteSpan> AnnotationFileStore::Impl::file(const std::string& name, std::size_t limit, Bytes& buffer,
                                                        OpenedFile* kept) {
  file::Fd fd = openForReading(directory_.get(), name);
  if (!fd) return std::nullopt;
  struct stat st = statusOf(fd.get());
  // An empty file is damaged, not absent.
  if (!privateRegularFile(st, owner_, 1) || st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > limit)
    failStorage();
  auto size = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < size + 1) buffer.resize(size + 1);
  // One byte more than the status promises must find the end: a file that grew is refused, as is one that shrank.
  std::size_t done = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data() + done, size + 1 - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failStorage();
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (done > size) failStorage();
  }
  if (done != size) failStorage();
  if (kept) *kept = {std::move(fd), st};
  return ByteSpan(buffer.data(), size);
}

std::optional<Bytes> AnnotationFileStore::Impl::file(const std::string& name, std::size_t limit) {
  Bytes buffer;
  std::optional<ByteSpan> bytes = file(name, limit, buffer);
  if (!bytes) return std::nullopt;
  buffer.resize(bytes->size());
  return buffer;
}

void AnnotationFileStore::Impl::noteTemporaries(const std::vector<std::string>& names) {
  // Every temporary's name ends in "pending"; the writer lock and foreign dot files are never asked about.
  static constexpr std::string_view kPendingSuffix = "pending";
  for (const std::string& name : names) {
    if (name.front() == '.' && name.size() > kPendingSuffix.size() &&
        std::string_view(name).substr(name.size() - kPendingSuffix.size()) == kPendingSuffix) {
      temporaries_.insert(name);
    }
  }
}

file::Errno AnnotationFileStore::Impl::writeThrough(const std::string& name, ByteSpan bytes, file::Publish publish,
                                                    const file::DurableHooks& hooks) {
  // Listed before it is created; kept listed if the write fails, whatever it left behind.
  temporaries_.insert(hooks.temporary);
  file::Errno error = file::writeDurably(directory_.get(), name, bytes, publish, hooks);
  if (error == 0) temporaries_.erase(hooks.temporary);
  return error;
}

void AnnotationFileStore::Impl::retire(const std::string& temporary, const std::string& finalName) {
  if (!temporaries_.contains(temporary)) return;
  file::Fd fd = openForReading(directory_.get(), temporary);
  if (!fd) {
    temporaries_.erase(temporary);
    return;
  }
  struct stat st = statusOf(fd.get());
  bool published = !finalName.empty() && privateRegularFile(st, owner_, 2);
  if (!privateRegularFile(st, owner_, 1) && !published) failStorage();
  if (published) {
    // The crash came between the link and the removal of the temporary name: the final file must be this one.
    file::Fd other = openForReading(directory_.get(), finalName);
    if (!other) failStorage();
    struct stat partner = statusOf(other.get());
    if (!privateRegularFile(partner, owner_, 2) || partner.st_dev != st.st_dev || partner.st_ino != st.st_ino)
      failStorage();
  }
  if (::unlinkat(directory_.get(), temporary.c_str(), 0) != 0) failStorage();
  temporaries_.erase(temporary);
  syncDirectory();
}

void AnnotationFileStore::Impl::install(const std::string& name, ByteSpan bytes, FileKind kind) {
  static constexpr AnnotationFileStep kWritten[] = {
      AnnotationFileStep::immutableWritten, AnnotationFileStep::headWritten, AnnotationFileStep::journalWritten};
  auto step = [&](int offset) {
    return static_cast<AnnotationFileStep>(static_cast<std::uint32_t>(kWritten[static_cast<int>(kind)]) + offset);
  };
  file::DurableHooks hooks;
  hooks.temporary = temporaryOf(name);
  retire(hooks.temporary, "");
  hooks.written = [&] {
    report(step(0));
    // The file to be replaced must be one of ours; its content does not matter.
    // A head whose descriptor shows it unchanged is that valid file still.
    if (kind == FileKind::head && !headUnchanged()) file(name, kMaxHeadFileBytes);
    if (kind == FileKind::journal) file(name, kMaxJournalFileBytes);
  };
  hooks.published = [&] { report(step(1)); };
  // The store flushes the directory itself, after taking the watch's changes, so that it knows what the flush
  // covered.
  hooks.flushDirectory = false;
  file::Publish publish = kind == FileKind::immutable ? file::Publish::link : file::Publish::rename;
  if (writeThrough(name, bytes, publish, hooks) != 0) failStorage();
  syncDirectory();
  report(step(2));
}

// ---- Sealing ----------------------------------------------------------------------------------------------------

std::string AnnotationFileStore::Impl::objectContext(const AnnotationObjectRef& ref) const {
  std::string context;
  objectContext(ref, context);
  return context;
}

void AnnotationFileStore::Impl::objectContext(const AnnotationObjectRef& ref, std::string& context) const {
  static constexpr std::string_view kObjectWord = "verified-object:";
  char kind[4], length[12];
  std::string_view kindText(kind, std::to_chars(kind, kind + sizeof kind, static_cast<std::uint8_t>(ref.kind)).ptr);
  std::string_view lengthText(length, std::to_chars(length, length + sizeof length, ref.length).ptr);
  context.clear();
  context.reserve(contextPrefix_.size() + kObjectWord.size() + kindText.size() + lengthText.size() + ref.digest.size() +
                  2);
  context.append(contextPrefix_).append(kObjectWord).append(kindText).append(":").append(lengthText).append(":");
  context.append(ref.digest);
}

Bytes AnnotationFileStore::Impl::sealWithin(ByteSpan plaintext, std::string_view context, std::size_t maxSealed,
                                            const char* invalid) {
  Bytes sealed = cipher_.seal(plaintext, context);
  require(!sealed.empty() && sealed.size() <= maxSealed, invalid);
  return sealed;
}

void AnnotationFileStore::Impl::deferMaintenance() {
  if (!cipher_.requestMaintenance) return;
  try {
    cipher_.requestMaintenance();
  } catch (...) {
    // The owner's hook must not turn a read that succeeded into a failure.
  }
}

Bytes AnnotationFileStore::Impl::openCopy(const AnnotationObjectRef& ref, ByteSpan sealed, bool upgrade,
                                          ValidatedAnnotationObject* validated, drawing::AnnotationObjectParts* parts) {
  // The context of every object read is spelled into one buffer; the cipher only borrows it.
  objectContext(ref, readContext_);
  Bytes plaintext = cipher_.open(sealed, readContext_);
  require(plaintext.size() == std::size_t{ref.length} + kEnvelopeMagic.size() && startsWith(plaintext, kEnvelopeMagic),
          "Invalid verified annotation object");
  // Every read checked the reference first, and the namespace was checked when the store opened. Only a caller
  // that keeps the object has it built; the others get its parts, or nothing, after the same checks.
  std::optional<drawing::AnnotationObject> decoded;
  drawing::AnnotationObjectParts decodedParts;
  if (validated) {
    decoded = drawing::decodeCheckedAnnotationObject(envelopeObject(plaintext), ref, namespace_);
  } else {
    decodedParts = drawing::decodeCheckedAnnotationObjectParts(envelopeObject(plaintext), ref, namespace_);
  }
  if (upgrade && cipher_.isLegacyEnvelope) {
    try {
      if (cipher_.isLegacyEnvelope(sealed)) {
        try {
          rewrap(ref, sealed, plaintext);
        } catch (...) {
          deferMaintenance();
        }
      }
    } catch (...) {
      deferMaintenance();
    }
  }
  if (validated) *validated = {ref, std::move(*decoded)};
  // The payload lies in the plaintext, which is returned without being copied.
  if (parts) *parts = std::move(decodedParts);
  return plaintext;
}

void AnnotationFileStore::Impl::rewrap(const AnnotationObjectRef& ref, ByteSpan oldSealed, ByteSpan plaintext) {
  std::string objectFile = objectName(ref);
  std::string legacy = legacyEnvelopeName(ref);
  std::size_t limit = std::size_t{ref.length} + kObjectFileOverhead;
  retire(temporaryOf(legacy), legacy);
  if (std::optional<Bytes> saved = file(legacy, limit)) {
    if (!equalBytes(*saved, oldSealed)) failStorage();
    syncDirectory();
  } else {
    file::DurableHooks hooks;
    hooks.temporary = temporaryOf(legacy);
    if (writeThrough(legacy, oldSealed, file::Publish::link, hooks) != 0) failStorage();
  }
  report(AnnotationFileStep::legacyEnvelopeSaved);

  std::string context = objectContext(ref);
  Bytes resealed =
      sealWithin(plaintext, context, plaintext.size() + kMaxSealingOverhead, "Invalid annotation cipher output");
  require(equalBytes(cipher_.open(resealed, context), plaintext), "Annotation envelope upgrade changed bytes");
  file::DurableHooks hooks;
  hooks.temporary = "." + objectFile + ".rewrap-pending";
  retire(hooks.temporary, "");
  hooks.written = [&] {
    report(AnnotationFileStep::rewrapWritten);
    // Replace the object file only if it still holds the bytes that were upgraded.
    std::optional<Bytes> current = file(objectFile, limit);
    if (!current || !equalBytes(*current, oldSealed)) failStorage();
  };
  hooks.published = [&] { report(AnnotationFileStep::rewrapPublished); };
  if (writeThrough(objectFile, resealed, file::Publish::rename, hooks) != 0) failStorage();
  report(AnnotationFileStep::rewrapSynced);
}

// ---- Objects ----------------------------------------------------------------------------------------------------

std::optional<Bytes> AnnotationFileStore::Impl::object(const AnnotationObjectRef& ref,
                                                       ValidatedAnnotationObject* validated,
                                                       drawing::AnnotationObjectParts* parts) {
  const std::optional<drawing::AnnotationDigestKey> key = drawing::validAnnotationObjectKey(ref);
  require(key.has_value(), "Invalid annotation object reference");
  // `retire` passes over a temporary that is not listed: with none listed, its name need not be spelled.
  if (!temporaries_.empty()) {
    std::string name = objectName(ref);
    retire(temporaryOf(name), name);
  }
  std::optional<Error> failure;
  std::optional<Bytes> served;
  if (const PackCopies* copies = packs_.find(*key)) {
    for (const PackedObject& copy : *copies) {
      try {
        if (copy.kind != static_cast<std::uint8_t>(ref.kind) || copy.length != ref.length) failStorage();
        served = openCopy(ref, packedCiphertext(copy), false, validated, parts);
        break;
      } catch (const Error& error) {
        failure = error;
      }
    }
  }
  if (!served) {
    std::optional<Bytes> sealed = file(objectName(ref), std::size_t{ref.length} + kObjectFileOverhead);
    if (!sealed) {
      if (failure) throw *failure;
      return std::nullopt;
    }
    try {
      served = openCopy(ref, *sealed, true, validated, parts);
    } catch (const Error& error) {
      if (!failure) failure = error;
    }
  }
  if (!served) throw *failure;
  if (failure) deferMaintenance();
  return served;
}

bool AnnotationFileStore::Impl::found(const AnnotationObjectRef& ref) {
  const std::optional<drawing::AnnotationDigestKey> key = drawing::validAnnotationObjectKey(ref);
  const PackCopies* copies = key ? packs_.find(*key) : nullptr;
  if (copies && (temporaries_.empty() || !temporaries_.contains(temporaryOf(objectName(ref))))) {
    const PackedObject& first = *copies->begin();
    if (first.kind == static_cast<std::uint8_t>(ref.kind) && first.length == ref.length) {
      try {
        // Read as every read of it is, with its pack's status checked; its pack's reader is then the first. Bytes
        // that opened through this reader before open alike again: the reader is dropped once its file changes.
        ByteSpan sealed = packedCiphertext(first);
        PackReader& reader = *readers_.front();
        std::vector<std::uint64_t>& opened = reader.opened;
        if (std::find(opened.begin(), opened.end(), first.offset) != opened.end()) return true;
        openCopy(ref, sealed, false, nullptr, nullptr);
        // Only a reader whose status is settled vouches for the bytes it read.
        if (reader.settled && opened.size() < kMaxOpenedEntries) opened.push_back(first.offset);
        return true;
      } catch (const Error&) {
        // The first copy failed: the full read tries each copy in turn, and fails or serves as it does.
      }
    }
  }
  return object(ref, nullptr).has_value();
}

void AnnotationFileStore::Impl::put(const AnnotationObjectRef& ref, ByteSpan bytes) {
  decodeAnnotationObject(bytes, ref, namespace_);
  if (std::optional<Bytes> stored = object(ref, nullptr)) {
    require(equalBytes(envelopeObject(*stored), bytes), "Immutable annotation object changed");
    confirmDirectoryDurable();
    return;
  }
  Bytes plaintext = objectEnvelope(bytes);
  Bytes sealed = sealWithin(plaintext, objectContext(ref), plaintext.size() + kMaxSealingOverhead,
                            "Invalid annotation cipher output");
  install(objectName(ref), sealed, FileKind::immutable);
}

// ---- Head, journal and pins -------------------------------------------------------------------------------------

bool AnnotationFileStore::Impl::headUnchanged() {
  if (!head_) return false;
  // As for a pack's reader: while the descriptor shows the status taken when its bytes were read, and that status
  // was settled, the name still holds this file, and its bytes are the ones read. A status taken within a tick of
  // the file's last change vouches for nothing: the head is read and opened again.
  struct stat own;
  if (head_->settled && file::statusOf(head_->file.descriptor.get(), own) == 0 && sameFile(own, head_->file.status) &&
      privateRegularFile(own, owner_, 1) && own.st_size == head_->file.status.st_size)
    return true;
  head_.reset();
  return false;
}

std::optional<AnnotationObjectRef> AnnotationFileStore::Impl::head() {
  retire(temporaryOf(kHeadName), "");
  if (!headUnchanged()) {
    OpenedFile opened;
    Bytes sealed;
    if (!file(kHeadName, kMaxHeadFileBytes, sealed, &opened)) return std::nullopt;
    sealed.resize(static_cast<std::size_t>(opened.status.st_size));
    AnnotationObjectRef ref = openHead(sealed);
    const bool kept = settled(opened.status);
    head_.emplace(HeadFile{std::move(opened), std::move(ref), kept});
  }
  // The head file opened before: the same bytes open to the same reference. Its root object is looked for in
  // every read.
  AnnotationObjectRef ref = head_->ref;
  require(found(ref), "Annotation head object is missing");
  confirmDirectoryDurable();
  return ref;
}

AnnotationObjectRef AnnotationFileStore::Impl::openHead(ByteSpan sealed) {
  Bytes plaintext = cipher_.open(sealed, contextPrefix_ + "head");
  require(plaintext.size() == kHeadPayloadBytes && startsWith(plaintext, kHeadMagic), "Invalid annotation head");
  ByteReader reader(plaintext, "Invalid annotation head");
  reader.skip(kHeadMagic.size());
  AnnotationObjectRef ref;
  ref.kind = static_cast<AnnotationObjectKind>(reader.u8());
  ref.length = reader.u32();
  ref.digest = asText(reader.bytes(drawing::kAnnotationDigestChars));
  require(isRootRef(ref), "Invalid annotation head reference");
  return ref;
}

bool AnnotationFileStore::Impl::cas(const std::optional<AnnotationObjectRef>& expected,
                                    const AnnotationObjectRef& next) {
  require(isRootRef(next) && (!expected || isRootRef(*expected)), "Invalid annotation head reference");
  std::optional<AnnotationObjectRef> current = head();
  if (current.has_value() != expected.has_value() || (current && *current != *expected)) return false;
  require(found(next), "Unverified annotation head object");
  // The new root's objects were read back or written by this store, some of them long ago: a pack that changed on
  // disk since is checked again before any head may name what it holds.
  recheckPacks();
  Bytes sealed = sealWithin(headPayload(next), contextPrefix_ + "head", kMaxHeadFileBytes,
                            "Invalid annotation head cipher output");
  install(kHeadName, sealed, FileKind::head);
  rememberInstalledHead(sealed, next);
  return true;
}

void AnnotationFileStore::Impl::rememberInstalledHead(ByteSpan sealed, const AnnotationObjectRef& ref) {
  head_.reset();
  // Read back once, so that the heads asked for until the next swap need only its descriptor's status. The swap is
  // done whatever this finds: a head file that does not read back as written is read in full when next asked for.
  try {
    OpenedFile opened;
    Bytes bytes;
    std::optional<ByteSpan> read = file(kHeadName, kMaxHeadFileBytes, bytes, &opened);
    if (read && equalBytes(*read, sealed)) {
      const bool kept = settled(opened.status);
      head_.emplace(HeadFile{std::move(opened), ref, kept});
    }
  } catch (const Error&) {
    // Left to the next read of the head to report.
  }
}

bool AnnotationFileStore::Impl::headDamaged() {
  struct stat named;
  if (file::statusAt(directory_.get(), kHeadName, named) != 0) return false;
  // What its status shows is there to stay: a file the store refuses to read is damaged until someone mends it.
  if (!privateRegularFile(named, owner_, 1) || named.st_size < 1 ||
      static_cast<std::uint64_t>(named.st_size) > kMaxHeadFileBytes)
    return true;
  file::Fd fd(::openat(directory_.get(), kHeadName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  // Refused for want of its owner's permission to read, it stays unreadable; any other failure to open may pass.
  if (!fd) return errno == EACCES && (named.st_mode & S_IRUSR) == 0;
  std::optional<Bytes> sealed = file::readAll(fd.get(), kMaxHeadFileBytes);
  struct stat opened;
  // A head that changed while it was read is looked at again by the next save.
  if (!sealed || file::statusOf(fd.get(), opened) != 0 || !sameFile(opened, named) ||
      static_cast<std::uint64_t>(opened.st_size) != sealed->size())
    return false;
  // Bytes read in full that do not open as this store's head are damaged; a root whose copy fails to read is left
  // to the packs' check.
  AnnotationObjectRef ref;
  try {
    ref = openHead(*sealed);
  } catch (const Error&) {
    return true;
  }
  try {
    return !found(ref);
  } catch (const Error&) {
    return false;
  }
}

void AnnotationFileStore::Impl::recheckHead() {
  if (!headDamaged()) return;
  head_.reset();
  damaged_ = true;
  throw drawing::AnnotationStoreDamaged("Annotation storage changed on disk; existing notes were retained");
}

bool AnnotationFileStore::Impl::holdsObjects() {
  if (!packFiles_.empty()) return true;
  for (const std::string& name : directoryNames(directory_.get())) {
    std::string_view view = name;
    if (view.front() != '.' && (view.ends_with(".obj") || view.ends_with(".sealed-pack"))) return true;
  }
  return false;
}

std::optional<Bytes> AnnotationFileStore::Impl::journal() {
  retire(temporaryOf(kJournalName), "");
  std::optional<Bytes> sealed = file(kJournalName, kMaxJournalFileBytes);
  if (!sealed) return std::nullopt;
  Bytes plaintext = cipher_.open(*sealed, contextPrefix_ + "journal");
  require(plaintext.size() > kJournalMagic.size() &&
              plaintext.size() <= kJournalMagic.size() + kMaxJournalPayloadBytes &&
              startsWith(plaintext, kJournalMagic),
          "Invalid annotation reference journal");
  confirmDirectoryDurable();
  return Bytes(plaintext.begin() + static_cast<std::ptrdiff_t>(kJournalMagic.size()), plaintext.end());
}

void AnnotationFileStore::Impl::writeJournal(ByteSpan payload) {
  journal();
  head();
  require(!payload.empty() && payload.size() <= kMaxJournalPayloadBytes, "Invalid annotation reference journal size");
  Bytes plaintext = withMagic(kJournalMagic, payload);
  Bytes sealed = sealWithin(plaintext, contextPrefix_ + "journal", plaintext.size() + kMaxSealingOverhead,
                            "Invalid annotation journal cipher output");
  install(kJournalName, sealed, FileKind::journal);
}

bool AnnotationFileStore::Impl::candidatePinned(const AnnotationObjectRef& ref) {
  require(isRootRef(ref), "Invalid annotation head reference");
  std::string name = candidateName(ref);
  retire(temporaryOf(name), name);
  std::optional<Bytes> sealed = file(name, kMaxHeadFileBytes);
  if (!sealed) return false;
  Bytes plaintext = cipher_.open(*sealed, contextPrefix_ + "candidate:" + ref.digest);
  require(plaintext == headPayload(ref), "Invalid annotation candidate pin");
  confirmDirectoryDurable();
  return true;
}

void AnnotationFileStore::Impl::pinCandidate(const AnnotationObjectRef& ref) {
  if (candidatePinned(ref)) return;
  Bytes sealed = sealWithin(headPayload(ref), contextPrefix_ + "candidate:" + ref.digest, kMaxHeadFileBytes,
                            "Invalid annotation pin cipher output");
  install(candidateName(ref), sealed, FileKind::immutable);
}

// ---- The public face --------------------------------------------------------------------------------------------

AnnotationFileStore::AnnotationFileStore(std::string directory, drawing::AnnotationNamespace ns,
                                         AnnotationCipher cipher, AnnotationFileObserver observer)
    : AnnotationFileStore(file::openDirectory(AT_FDCWD, directory.c_str()).value_or(file::Fd()), std::move(ns),
                          std::move(cipher), std::move(observer)) {}

AnnotationFileStore::AnnotationFileStore(file::Fd directory, drawing::AnnotationNamespace ns, AnnotationCipher cipher,
                                         AnnotationFileObserver observer)
    : impl_(std::make_unique<Impl>(std::move(directory), std::move(ns), std::move(cipher), std::move(observer))) {}

AnnotationFileStore::~AnnotationFileStore() = default;

Bytes AnnotationFileStore::read(const AnnotationObjectRef& ref) {
  std::lock_guard lock(impl_->mutex_);
  std::optional<Bytes> envelope = impl_->object(ref, nullptr);
  require(envelope.has_value(), "Annotation object is missing");
  ByteSpan bytes = envelopeObject(*envelope);
  return {bytes.begin(), bytes.end()};
}

ValidatedAnnotationObject AnnotationFileStore::readValidated(const AnnotationObjectRef& ref,
                                                             const AnnotationNamespace& ns) {
  std::lock_guard lock(impl_->mutex_);
  std::optional<ValidatedAnnotationObject> validated(std::in_place);
  if (!impl_->object(ref, &*validated)) fail("Annotation object is missing");
  require(validated->ref == ref && validated->object.annotationNamespace == ns,
          "Validated annotation identity changed");
  return std::move(*validated);
}

namespace {

/// What a read ahead reads an entry into when its pack's whole file is not kept: one buffer a thread.
Bytes& sealedScratch() {
  thread_local Bytes scratch;
  return scratch;
}

}  // namespace

AnnotationFileStore::ValidatedParts AnnotationFileStore::readValidatedParts(const AnnotationObjectRef& ref,
                                                                            const AnnotationNamespace& ns) {
  // Opened as a read ahead opens it: the first pack copy is found with the mutex held, and its sealed bytes are
  // read, opened and checked without it, so that other readers are not held up by the file's reading or the
  // decryption. Whatever that does not open plainly is read again below, which meets the same failure first and
  // goes on from it as it always has.
  const std::optional<drawing::AnnotationDigestKey> key = drawing::validAnnotationObjectKey(ref);
  if (ns == impl_->namespace_ && key) {
    std::optional<Impl::AheadCopy> copy;
    Impl::AheadBatch batch;
    {
      std::lock_guard lock(impl_->mutex_);
      copy = impl_->aheadCopy(ref, *key, batch);
    }
    batch.evicted.clear();
    if (copy) {
      std::optional<ValidatedParts> opened;
      std::optional<ByteSpan> sealed = impl_->readAheadCopy(*copy, sealedScratch(), batch);
      if (!sealed && copy->changed) {
        std::lock_guard lock(impl_->mutex_);
        sealed = impl_->lockedAheadCiphertext(ref, *key, sealedScratch());
      }
      if (sealed) {
        std::string context;
        opened = impl_->openAhead(ref, *sealed, context);
      }
      if (Impl::keeps(*copy)) {
        std::lock_guard lock(impl_->mutex_);
        impl_->keepAheadCopy(*copy, batch.evicted);
      }
      if (opened) return std::move(*opened);
    }
  }
  std::lock_guard lock(impl_->mutex_);
  ValidatedParts out;
  std::optional<Bytes> envelope = impl_->object(ref, nullptr, &out.parts);
  if (!envelope) fail("Annotation object is missing");
  // The parts were decoded for the reference asked for, in the store's namespace; the reader's must be that one.
  require(impl_->namespace_ == ns, "Validated annotation identity changed");
  // Moving the envelope keeps its bytes where the payload points.
  out.bytes = std::move(*envelope);
  return out;
}

std::vector<std::optional<AnnotationFileStore::ValidatedParts>> AnnotationFileStore::readAhead(
    std::span<const AnnotationObjectRef> refs, const AnnotationNamespace& ns) {
  std::vector<std::optional<ValidatedParts>> out(refs.size());
  if (ns != impl_->namespace_) return out;
  std::vector<std::optional<Impl::AheadCopy>> copies(refs.size());
  // Entries of one pack that follow each other here share one check of its status: no other call reaches the
  // store between them, so a change to the file while they are read is one that could as well come just after.
  Impl::AheadBatch batch;
  {
    std::lock_guard lock(impl_->mutex_);
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (std::optional<drawing::AnnotationDigestKey> key = drawing::validAnnotationObjectKey(refs[i]))
        copies[i] = impl_->aheadCopy(refs[i], *key, batch);
    }
  }
  // Closed once the mutex is let go, or once the last read through them is done.
  batch.evicted.clear();
  // Each entry is read and opened before the next is read into the same buffer.
  Bytes& scratch = sealedScratch();
  std::string context;
  bool keeping = false;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (!copies[i]) continue;
    std::optional<ByteSpan> sealed = impl_->readAheadCopy(*copies[i], scratch, batch);
    if (!sealed && copies[i]->changed) {
      std::lock_guard lock(impl_->mutex_);
      sealed = impl_->lockedAheadCiphertext(refs[i], *drawing::validAnnotationObjectKey(refs[i]), scratch);
    }
    if (sealed) out[i] = impl_->openAhead(refs[i], *sealed, context);
    keeping |= Impl::keeps(*copies[i]);
  }
  if (keeping) {
    std::lock_guard lock(impl_->mutex_);
    for (std::optional<Impl::AheadCopy>& copy : copies)
      if (copy) impl_->keepAheadCopy(*copy, batch.evicted);
  }
  batch.evicted.clear();
  return out;
}

std::optional<drawing::AnnotationObjectStore::ValidatedParts> AnnotationFileStore::Impl::openAhead(
    const AnnotationObjectRef& ref, ByteSpan sealed, std::string& context) const {
  try {
    objectContext(ref, context);
    Bytes plaintext = cipher_.open(sealed, context);
    if (plaintext.size() != std::size_t{ref.length} + kEnvelopeMagic.size() || !startsWith(plaintext, kEnvelopeMagic))
      return std::nullopt;
    ValidatedParts opened;
    opened.parts = drawing::decodeCheckedAnnotationObjectParts(envelopeObject(plaintext), ref, namespace_);
    // Moving the plaintext keeps its bytes where the payload points.
    opened.bytes = std::move(plaintext);
    return opened;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void AnnotationFileStore::putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) {
  std::lock_guard lock(impl_->mutex_);
  impl_->put(ref, bytes);
}

void AnnotationFileStore::putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) {
  std::lock_guard lock(impl_->mutex_);
  impl_->putBatch(writes);
}

void AnnotationFileStore::putVerifiedBatches(const NextBatch& next) {
  std::lock_guard lock(impl_->mutex_);
  impl_->putBatches(next);
}

bool AnnotationFileStore::isVerified(const AnnotationObjectRef& ref) {
  std::lock_guard lock(impl_->mutex_);
  return impl_->found(ref);
}

std::optional<AnnotationObjectRef> AnnotationFileStore::currentRoot() {
  std::lock_guard lock(impl_->mutex_);
  return impl_->head();
}

bool AnnotationFileStore::compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected,
                                             const AnnotationObjectRef& root) {
  std::lock_guard lock(impl_->mutex_);
  return impl_->cas(expected, root);
}

void AnnotationFileStore::pinCandidate(const AnnotationObjectRef& root) {
  std::lock_guard lock(impl_->mutex_);
  impl_->pinCandidate(root);
}

bool AnnotationFileStore::candidatePinned(const AnnotationObjectRef& root) {
  std::lock_guard lock(impl_->mutex_);
  return impl_->candidatePinned(root);
}

std::optional<Bytes> AnnotationFileStore::readJournal() {
  std::lock_guard lock(impl_->mutex_);
  return impl_->journal();
}

void AnnotationFileStore::writeJournal(ByteSpan payload) {
  std::lock_guard lock(impl_->mutex_);
  impl_->writeJournal(payload);
}

void AnnotationFileStore::recheck() {
  std::lock_guard lock(impl_->mutex_);
  impl_->recheckHead();
  impl_->recheckPacks();
}

bool AnnotationFileStore::holdsObjects() {
  std::lock_guard lock(impl_->mutex_);
  return impl_->holdsObjects();
}

}  // namespace tolvo_pdf::posix
