#pragma once

// Internal to the file store: its state and the operations shared by the loose-object and pack code. Every
// member function assumes that the caller holds `mutex_`.

#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/File.h"
#include "core/base/SpinningMutex.h"
#include "core/store/AnnotationDigestMap.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "core/store/posix/DirectoryWatch.h"

namespace tolvo_pdf::posix {

using drawing::AnnotationNamespace;
using drawing::AnnotationObjectRef;
using drawing::AnnotationVerifiedWrite;
using drawing::ValidatedAnnotationObject;

/// Sealed bytes may exceed their plaintext by at most this much.
constexpr std::size_t kMaxSealingOverhead = 4096;
/// An object envelope's magic and the overhead: the largest object file is the object's length plus this.
constexpr std::size_t kObjectFileOverhead = 8 + kMaxSealingOverhead;
constexpr std::size_t kHeadPayloadBytes = 77;
constexpr std::size_t kMaxHeadFileBytes = kHeadPayloadBytes + kMaxSealingOverhead;
constexpr std::size_t kMaxJournalPayloadBytes = 8192;
constexpr std::size_t kMaxJournalFileBytes = 8 + kMaxJournalPayloadBytes + kMaxSealingOverhead;
constexpr std::size_t kMaxPackEntries = 64;
constexpr std::size_t kPackEntryHeaderBytes = 73;
constexpr std::size_t kMaxPackObjectBytes = 524288;
constexpr std::size_t kMaxPackFileBytes =
    12 + kMaxPackEntries * (kPackEntryHeaderBytes + kObjectFileOverhead) + kMaxPackObjectBytes;
constexpr std::size_t kMaxPackReaders = 8;
/// The read of an entry through one reader at which its whole file is read and kept for the entries after it.
constexpr std::uint32_t kWholeFileAt = 2;
/// How many entries a pack reader remembers as found: the roots that the heads and swaps ask for.
constexpr std::size_t kMaxOpenedEntries = 16;
/// How many packs that nothing reported altered each check before a head looks at by their status, in turn.
constexpr std::size_t kPacksSweptEachCheck = 16;

/// How a file is published.
enum class FileKind : std::uint8_t { immutable, head, journal };

/// Bytes read as ASCII text (digests).
inline std::string asText(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

/// The plaintext sealed for an object: "TLVOVER1" and the object's encoding.
Bytes objectEnvelope(ByteSpan object);
/// The name under which `name` is written before it is published.
std::string temporaryOf(const std::string& name);
/// The file of a loose object.
std::string objectName(const AnnotationObjectRef& ref);

/// The encoded object inside an opened object envelope.
inline ByteSpan envelopeObject(ByteSpan envelope) { return envelope.subspan(8); }

/// Every name in `directory` but "." and "..", in the order the directory lists them.
std::vector<std::string> directoryNames(int directory);

/// Throws the I/O failure.
[[noreturn]] void failStorage();

/// A regular file of `owner` without group or other permission bits and with `links` links.
bool privateRegularFile(const struct stat& st, uid_t owner, nlink_t links);
/// Whether two statuses taken of one file show it unchanged: the same file, mode and change time. A write,
/// truncation, mode, owner or link change, and the rename or removal of a name of the file each move the change
/// time.
bool sameFile(const struct stat& a, const struct stat& b);

struct AnnotationFileStore::Impl {
  struct PackFile {
    std::string name;
    std::uint64_t size = 0;
  };
  /// One indexed entry. A document's index holds one for every object it stored, so the fields take the widths
  /// that a pack's bounds allow: no pack file is larger than 791628 bytes.
  struct PackedObject {
    const PackFile* pack = nullptr;  ///< owned by the index (`packFiles_`), which never drops one
    std::uint32_t offset = 0;        ///< where the entry's sealed bytes begin in the file
    std::uint32_t size = 0;          ///< the sealed size
    std::uint32_t length = 0;
    std::uint8_t kind = 0;
  };
  /// The pack copies of one digest, in the order they were indexed. Nearly every digest has exactly one, which is
  /// held in place: an index of a whole document costs no allocation an object.
  class PackCopies {
   public:
    struct Iterator {
      const PackCopies* copies;
      std::size_t index;
      const PackedObject& operator*() const { return index == 0 ? copies->first_ : (*copies->more_)[index - 1]; }
      Iterator& operator++() {
        ++index;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return index != other.index; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, first_.pack ? 1 + (more_ ? more_->size() : 0) : 0}; }
    void push_back(PackedObject copy) {
      if (!first_.pack) {
        first_ = copy;
      } else {
        if (!more_) more_ = std::make_unique<std::vector<PackedObject>>();
        more_->push_back(copy);
      }
    }

   private:
    PackedObject first_;
    std::unique_ptr<std::vector<PackedObject>> more_;
  };
  /// A file read through `file`, kept open: its descriptor and the status taken through it before it was read.
  struct OpenedFile {
    file::Fd descriptor;
    struct stat status;
  };
  /// The head file as `head` last opened it or `cas` last wrote it, and the reference that it holds.
  struct HeadFile {
    OpenedFile file;
    AnnotationObjectRef ref;
    /// Its status was taken a tick or more after its last change (`settled`): while the file shows that status,
    /// it holds the bytes read. Until then a read of the head reads and opens the file again.
    bool settled = false;
  };
  /// One open pack file. Held by shared pointer: a read ahead reads through a reader after it let go of the mutex,
  /// and a reader evicted or dropped meanwhile keeps its descriptor open until that read is done, so that the
  /// descriptor is never closed, nor its number reused, under a read. `name`, `descriptor` and `status` never change
  /// once the reader is made; the other fields are touched with the mutex held only.
  struct PackReader {
    std::string name;
    file::Fd descriptor;
    struct stat status;
    std::uint32_t reads = 0;  ///< entries read through this reader
    /// The whole file, read once entries are read from it again; else null. Not zeroed before it is read. Shared
    /// with the reads ahead that serve entries from it without the mutex.
    std::shared_ptr<const std::uint8_t[]> whole;
    /// A read ahead is reading the whole file, to be kept in `whole`: no other read begins to.
    bool wholeComing = false;
    /// Offsets of entries that `found` opened through this reader, each the first copy of its object.
    std::vector<std::uint64_t> opened;
    /// Its status was taken a tick or more after the file's last change (`settled`), so that the file cannot have
    /// changed since without showing another status. Until then the reader keeps nothing of what it reads (`whole`,
    /// `opened`) and each use checks the name as well.
    bool settled = false;
  };

  /// A pack's file as it was when its content last checked out against its name, and whether that status is settled.
  struct PackCheck {
    struct stat status;
    bool settled;  ///< taken after the file system's clock had passed the file's last change (`settled`)
  };

  Impl(file::Fd directory, AnnotationNamespace ns, AnnotationCipher cipher, AnnotationFileObserver observer);

  // Loose objects, head, journal and pins. `object` gives the opened envelope: "TLVOVER1" and the object's bytes.
  /// Whichever of `validated` and `parts` is given receives the object decoded; `parts` borrows its payload from
  /// the envelope returned.
  std::optional<Bytes> object(const AnnotationObjectRef& ref, ValidatedAnnotationObject* validated,
                              drawing::AnnotationObjectParts* parts = nullptr);
  /// Whether `object` finds `ref`, with the same failures. A first pack copy that opened before through the reader
  /// of its pack is read, but not opened again.
  bool found(const AnnotationObjectRef& ref);
  /// Where a read ahead finds the sealed bytes of one pack entry, and what it must do to read them once it has let
  /// go of the mutex (`readAheadCopy`).
  struct AheadCopy {
    /// The reader to read through; null while the pack is to be opened without the mutex (`open`).
    std::shared_ptr<PackReader> reader;
    std::shared_ptr<const std::uint8_t[]> whole;  ///< the reader's whole file, when it held one
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t packSize = 0;
    /// The pack when no reader of it is open: the read opens it and checks its status as `packReader` opens a new
    /// reader, and the reader is kept afterwards (`keepAheadCopy`).
    const PackFile* open = nullptr;
    /// The reading of the file system's clock when the copy was found, before a new reader's status is taken: what
    /// tells whether that status is settled (`settled`).
    timespec floor{};
    /// The reader was open before this read: its descriptor's status is compared with the one taken at opening
    /// before anything is read through it, as a use of a kept reader checks it (`packReader`). A reader made or
    /// checked by name in this hold of the mutex needs no second look.
    bool check = false;
    bool readWhole = false;  ///< this read reads the whole file for the reader to keep
    /// The reader's file showed a change: the copy is read again with the mutex held (`lockedAheadCiphertext`).
    bool changed = false;
  };
  /// What the copies taken in one hold of the mutex share: the copies of one pack that follow each other share its
  /// reader, and one check of its status.
  struct AheadBatch {
    const PackReader* checked = nullptr;  ///< the kept reader that the copy before took, or null
    std::string_view opening;             ///< the pack that the copy before is to open, or empty
    const PackReader* reading = nullptr;  ///< the reader that the copy before read through
    bool verdict = false;                 ///< whether that reader's status held
    std::shared_ptr<PackReader> opened;   ///< the reader that the copy before opened, if it did
    /// Readers evicted while the copies were found, closed once the mutex is let go.
    std::vector<std::shared_ptr<PackReader>> evicted;
  };
  /// Finds the first pack copy of `ref` for a read ahead, with the mutex held: nothing when a read of `ref` would
  /// first retire a temporary, when it is not packed, or when its pack cannot be read now.
  std::optional<AheadCopy> aheadCopy(const AnnotationObjectRef& ref, const drawing::AnnotationDigestKey& key,
                                     AheadBatch& batch);
  /// Reads what `aheadCopy` found, without the mutex: the directory and the owner never change once the store is
  /// open. The sealed bytes are in the reader's whole file or in `scratch`; nothing when the pack's file changed
  /// (`changed` is then set) or did not open or read.
  std::optional<ByteSpan> readAheadCopy(AheadCopy& copy, Bytes& scratch, AheadBatch& batch) const;
  /// The sealed bytes of the first pack copy of `ref` read as a read of the object reads them, with the mutex held,
  /// copied into `scratch`: for a read ahead whose reader's file changed since the reader was opened. Nothing when
  /// that read fails or the object has no such copy.
  std::optional<ByteSpan> lockedAheadCiphertext(const AnnotationObjectRef& ref, const drawing::AnnotationDigestKey& key,
                                                Bytes& scratch);
  /// Whether `keepAheadCopy` has something to keep of a copy once it was read.
  static bool keeps(const AheadCopy& copy) { return copy.readWhole || (copy.open && copy.reader); }
  /// Keeps what a read ahead made of a copy, with the mutex held: the reader that it opened, unless another of the
  /// same pack was opened meanwhile, and the whole file that it read, unless the reader holds one already. Every
  /// copy that was to read the whole file comes here, whether it read or not. What this evicts goes to `evicted`.
  void keepAheadCopy(AheadCopy& copy, std::vector<std::shared_ptr<PackReader>>& evicted);
  /// Opens and checks what a read ahead read, without the mutex: the cipher, the namespace and the context's
  /// prefix never change once the store is open. Nothing when it does not open plainly. `context` is scratch.
  std::optional<drawing::AnnotationObjectStore::ValidatedParts> openAhead(const AnnotationObjectRef& ref,
                                                                          ByteSpan sealed, std::string& context) const;
  void put(const AnnotationObjectRef& ref, ByteSpan bytes);
  std::optional<AnnotationObjectRef> head();
  /// Whether "head.sealed" still names the file of `head_`, unchanged; when it does not, `head_` is dropped.
  bool headUnchanged();
  /// The reference that the sealed bytes of a head file hold, checked as a read of the head checks it.
  AnnotationObjectRef openHead(ByteSpan sealed);
  /// Remembers the head that `cas` just installed, when the file reads back as `sealed`.
  void rememberInstalledHead(ByteSpan sealed, const AnnotationObjectRef& ref);
  /// Looks at "head.sealed" as it stands: when it is there but not a head of this store that names a stored root,
  /// throws `AnnotationStoreDamaged`, and from then on the store refuses every head. A head that cannot be looked
  /// at now (the open or the read fails) is no damage, nor is one that is gone.
  void recheckHead();
  /// What `recheckHead` finds: whether the head is there and damaged.
  bool headDamaged();
  /// Whether the directory holds an object: a pack or a loose object file, readable or not.
  bool holdsObjects();
  bool cas(const std::optional<AnnotationObjectRef>& expected, const AnnotationObjectRef& next);
  std::optional<Bytes> journal();
  void writeJournal(ByteSpan payload);
  void pinCandidate(const AnnotationObjectRef& ref);
  bool candidatePinned(const AnnotationObjectRef& ref);

  // Packs.
  /// When a batch's directory flush comes: at its end, or at the end of the step that writes it with others.
  enum class BatchFlush : std::uint8_t { own, step };
  /// A batch's pack, assembled and named, not yet written.
  struct PackPlan {
    Bytes bytes;
    std::string name;
    std::string temporary;
    std::vector<drawing::AnnotationDigestKey> digests;  ///< of its entries, in ascending order
  };
  void putBatch(std::span<const AnnotationVerifiedWrite> writes);
  void putBatches(const drawing::AnnotationObjectStore::NextBatch& next);
  /// Checks a batch and assembles the pack of those of its objects that are not stored yet: nothing when every
  /// one is. Reads what may be stored to compare it, unless `knownNew`: `plannableBefore` found that none may be.
  std::optional<PackPlan> planPack(std::span<const AnnotationVerifiedWrite> writes, bool knownNew);
  /// True when planning `writes` asks nothing of the store that the packs in `making`, planned before them and
  /// not yet published, could change: no object of theirs is in one of those packs or may be stored already.
  bool plannableBefore(std::span<const AnnotationVerifiedWrite> writes, std::span<const PackPlan* const> making);
  /// Whether an object may have a copy: in a pack, or by its loose file's or temporary's name among the names that
  /// `currentNames` last gave.
  bool mayBeStored(const AnnotationObjectRef& ref) const;
  /// Publishes a pack whose temporary is written and flushed, and indexes it.
  void publishPack(const PackPlan& plan, file::PreparedFile& prepared, BatchFlush flush);
  void indexPacks(const std::vector<std::string>& names);
  /// Remembers `status` of the pack `name` as the one its content checked out at; `floor` is a reading of the file
  /// system's clock made before the status was taken, which tells whether the status is settled.
  void notePackChecked(const std::string& name, const struct stat& status, const timespec& floor);
  /// Checks again the packs whose files may have changed since they were checked: those the directory's watch
  /// reported altered, or every pack when it lost track; those whose status was taken too soon after a change to
  /// show the next one; and a few others in turn by their status. Throws `AnnotationStoreDamaged` when one no longer
  /// holds the bytes its name is the hash of, or is gone; from then on the store refuses every head. A pack that
  /// could not be read fails the check with the I/O failure, and is checked again the next time.
  void recheckPacks();
  enum class PackVerdict : std::uint8_t { intact, damaged, unreadable };
  /// Checks one pack again: by its status, and by content unless the status shows it as checked. `altered`: the
  /// watch reported the file altered since, or cannot tell.
  PackVerdict checkPackAgain(const std::string& name, bool altered);
  /// Where the bytes of a pack being indexed come from: its file, or the batch that this store just wrote.
  enum class PackOrigin : std::uint8_t { found, written };
  /// Indexes the entries of one pack. A found pack is checked against its name by its SHA-256: `hashed` when the
  /// caller hashed the bytes already, else hashed here.
  void indexPack(const std::string& name, ByteSpan bytes, PackOrigin origin, std::string_view hashed = {});
  /// A pack's entries in digest order, each checked, as `indexPack` takes them.
  /// What `parsePack` found in one pack: its file, which the entries point to, and the entries.
  struct PackEntries {
    std::unique_ptr<const PackFile> file;
    std::vector<std::pair<drawing::AnnotationDigestKey, PackedObject>> entries;
  };
  /// What `indexPack` checks of one pack before it indexes anything, and its entries: of the pack's bytes alone, so
  /// that it may run on any thread. Fails as `indexPack` would.
  static PackEntries parsePack(const std::string& name, ByteSpan bytes, PackOrigin origin, std::string_view hashed);
  /// Indexes entries that `parsePack` gave, as `indexPack` does once its checks passed.
  void mergePack(PackEntries entries);
  /// The reader of `pack`, checked as every use checks it, at the front of `readers_`. The reader it evicts is put
  /// in `evicted` when given, else closed at once.
  PackReader& packReader(const PackFile& pack, std::vector<std::shared_ptr<PackReader>>* evicted = nullptr);
  /// The sealed bytes of one entry, valid until the next call.
  ByteSpan packedCiphertext(const PackedObject& entry);

  // Files.
  /// Whether a status may stand for the file's content until the file shows another: the file system's clock is
  /// known to have passed the file's last change by a time before the status was compared, so that any change
  /// since shows another change time. When it is not known, the clock is read for the statuses compared after
  /// this one.
  bool settled(const struct stat& status);
  /// Reads the file system's clock into `clockFloor_`, forwards or backwards, and returns the floor.
  /// Whether the system's clock reads earlier than when the floor was read: a floor read before the clock was set
  /// back vouches for no status until it is read again.
  bool clockSetBack() const { return file::earlier(file::systemNow(), clockReadAt_); }
  const timespec& readClock();
  std::optional<Bytes> file(const std::string& name, std::size_t limit);
  /// `file` into `buffer`, which grows as needed and is reused by the caller; the bytes are its first ones. With
  /// `kept`, a file that was read stays open there.
  std::optional<ByteSpan> file(const std::string& name, std::size_t limit, Bytes& buffer, OpenedFile* kept = nullptr);
  void retire(const std::string& temporary, const std::string& finalName);
  void noteTemporaries(const std::vector<std::string>& names);
  /// Starts following the directory's changes, before it is first listed; without a way to follow them, every
  /// batch lists the directory.
  void watchDirectory();
  /// Follows the directory afresh after the watch lost track: a new watch, then a new listing.
  void followAgain();
  /// Takes `listed` as the names the directory holds.
  void noteListing(std::vector<std::string> listed);
  /// The names the directory holds now: the last listing with every name made or removed since applied in order,
  /// or a new listing when the changes could not be followed.
  const std::unordered_set<std::string>& currentNames();
  /// Applies to `names_` the changes that the watch reported since it was last asked, and notes the packs it
  /// reported altered; false when some cannot be known. A name made or removed, or a loss, means the directory is no
  /// longer known durable; a loss, that any pack may have changed.
  bool followNames();
  file::Errno writeThrough(const std::string& name, ByteSpan bytes, file::Publish publish,
                           const file::DurableHooks& hooks);
  void install(const std::string& name, ByteSpan bytes, FileKind kind);
  /// Flushes the directory, retrying after interruptions; a failure is the I/O failure.
  void syncDirectory();
  /// Makes what the directory names durable before a read reports it: flushes the directory unless no name in it
  /// changed since its last flush, as far as the watch tells.
  void confirmDirectoryDurable();
  void report(AnnotationFileStep step);

  // Sealing.
  std::string objectContext(const AnnotationObjectRef& ref) const;
  /// The same context spelled into `context`, whose storage is reused.
  void objectContext(const AnnotationObjectRef& ref, std::string& context) const;
  Bytes sealWithin(ByteSpan plaintext, std::string_view context, std::size_t maxSealed, const char* invalid);
  Bytes openCopy(const AnnotationObjectRef& ref, ByteSpan sealed, bool upgrade, ValidatedAnnotationObject* validated,
                 drawing::AnnotationObjectParts* parts);
  void rewrap(const AnnotationObjectRef& ref, ByteSpan oldSealed, ByteSpan plaintext);
  void deferMaintenance();

  SpinningMutex mutex_;
  drawing::AnnotationDigestMap<PackCopies> packs_;
  /// Every pack file whose entries `packs_` holds, each where it was made.
  std::vector<std::unique_ptr<const PackFile>> packFiles_;
  file::Fd directory_;
  file::Fd writerLock_;
  AnnotationNamespace namespace_;
  AnnotationCipher cipher_;
  AnnotationFileObserver observer_;
  std::string contextPrefix_;
  std::list<std::shared_ptr<PackReader>> readers_;
  /// Every indexed pack by name, with the status at which its content last checked out.
  std::unordered_map<std::string, PackCheck> packChecks_;
  /// Set once `recheckPacks` found a pack changed or gone: no head is published over this store again.
  bool damaged_ = false;
  /// The packs of `packChecks_` in the order they were first checked, which the checks go through a few at a time.
  std::vector<const std::string*> sweepOrder_;
  std::size_t sweepNext_ = 0;  ///< where in `sweepOrder_` the next check goes on
  /// Packs whose status at their last check was not settled.
  std::unordered_set<std::string> unsettledPacks_;
  /// Packs that the watch reported altered since their last check, or that could not be read then.
  std::unordered_set<std::string> packsAltered_;
  /// Whether the watch has followed every change since the last check of every pack; the opening read them all.
  bool packsFollowed_ = true;
  /// The head file, while it may be unchanged since it was read or written: a read of the head then opens nothing
  /// again.
  std::optional<HeadFile> head_;
  /// The names beginning with "." that the directory may hold: those it listed when the store opened, or when a
  /// batch listed it since, and the temporaries of our own writes that have not been seen removed. Only a writer
  /// creates temporaries, and the writer lock keeps every writer but this store out of the directory for the
  /// store's whole life, so a temporary that is not listed here does not exist: retiring it would find nothing,
  /// and `retire` skips the open that would say so. The set may name files that are gone; those cost that open.
  std::unordered_set<std::string> temporaries_;
  /// What `currentNames` gives. Kept up to date from the notifications of `watch_`, which the kernel queues as
  /// each name is made or removed, by this store or anyone else: a batch learns of a leftover put there while the
  /// store is open without listing the whole directory again.
  std::unordered_set<std::string> names_;
  std::size_t looseNames_ = 0;           ///< how many of `names_` may be a loose object's file or the temporary of one
  std::optional<DirectoryWatch> watch_;  ///< the directory's names; made afresh once it loses track (`followAgain`)
  std::vector<NameChange> changes_;      ///< what `watch_` reported, while `currentNames` applies it
  /// True from a flush of the directory, made after the watch's changes were taken, until the watch reports a name
  /// made or removed, or loses track. A flush then would make nothing more durable.
  bool directoryDurable_ = false;
  /// The last time that the file system's clock was read at (`file::fileSystemNow` of the writer lock): every
  /// change made to a file of the directory since has a change time no earlier than it, unless the clock was set
  /// back since (`clockSetBack`).
  timespec clockFloor_{};
  timespec clockReadAt_{};     ///< the system's clock when `clockFloor_` was read (`file::systemNow`)
  uid_t owner_ = ::geteuid();  ///< the effective user, who must own every file
  Bytes sealedScratch_;        ///< what `packedCiphertext` reads an entry into
  std::string readContext_;    ///< the context of the object being opened
};

}  // namespace tolvo_pdf::posix
