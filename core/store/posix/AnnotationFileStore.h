#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/File.h"
#include "core/store/AnnotationObjectStore.h"

namespace tolvo_pdf::posix {

/// The sealing that the platform supplies, moved into the store. `seal` and `open` are required; `open` must throw
/// `Error` for bytes that do not open under the context (damaged, forged, or sealed for another name or document).
/// A sealed result must be non-empty and at most 4096 bytes longer than its input. None may call back into the
/// store. All but `open` run with the store's mutex held; `open` may run on several threads at once, without it,
/// when the store reads ahead for a reader.
struct AnnotationCipher {
  std::function<Bytes(ByteSpan bytes, std::string_view context)> seal;
  std::function<Bytes(ByteSpan sealed, std::string_view context)> open;
  /// True when a loose object file uses an older envelope that should be re-sealed. Empty: never upgrade.
  std::function<bool(ByteSpan sealed)> isLegacyEnvelope;
  /// Tells the owner that the store met damaged or unreadable data and worked around it. May be empty.
  std::function<void()> requestMaintenance;
};

/// The durable steps of the store, reported to the observer as each one completes.
enum class AnnotationFileStep : std::uint32_t {
  immutableWritten = 0,     ///< the temporary of an object, a candidate pin or a pack is written and flushed
  immutablePublished = 1,   ///< it is linked under its final name and the temporary name removed
  immutableSynced = 2,      ///< the directory is flushed after it (also after a batch with nothing new)
  headWritten = 3,          ///< the head temporary is written and flushed
  headPublished = 4,        ///< it replaced "head.sealed"
  headSynced = 5,           ///< the directory is flushed after it
  journalWritten = 6,       ///< the journal temporary is written and flushed
  journalPublished = 7,     ///< it replaced "journal.sealed"
  journalSynced = 8,        ///< the directory is flushed after it
  legacyEnvelopeSaved = 9,  ///< an object file's old sealed bytes are durable beside it
  rewrapWritten = 10,       ///< the re-sealed envelope is written and flushed in its temporary
  rewrapPublished = 11,     ///< it replaced the object file
  rewrapSynced = 12,        ///< the directory is flushed after it
};

/// Called after each durable step, with the store's mutex held. Throwing stops the operation at that step and
/// leaves what a crash there would leave (an install removes its temporary on the way out).
using AnnotationFileObserver = std::function<void(AnnotationFileStep)>;

/// The sealed object store of one document in one private directory: loose objects (digest + ".obj"), packs of
/// objects written as one batch, the head ("head.sealed"), an opaque reference journal ("journal.sealed") and pins
/// of candidate roots (digest + ".candidate"). Every file's content is sealed under a context that binds it to
/// the document and its role, so a file copied under another name or into another document does not open.
///
/// - Only private regular files of the effective user with one link are trusted, each read up to a bound that
///   follows from its role; nothing is cached but the pack index and a few open packs, each read whole once two of
///   its entries are asked for, and checked again through its descriptor before every entry read from it.
/// - Every file is installed as a temporary written and flushed, published by a hard link (immutable files) or a
///   rename (head, journal), then the directory is flushed. A temporary left by a crash is retired the next time
///   its name is used; there is no recovery pass.
/// - One writer: an exclusive `flock` on ".writer.lock" is held for the store's life, refusing a second store in
///   this or another process; one mutex serialises every operation, so any thread may call.
/// Every failure throws `Error`; the I/O failure is "Annotation storage I/O failed; existing notes were retained".
class AnnotationFileStore final : public drawing::AnnotationObjectStore {
 public:
  AnnotationFileStore(std::string directory, drawing::AnnotationNamespace ns, AnnotationCipher cipher,
                      AnnotationFileObserver observer);
  /// The store in the directory open as `directory` (read-only, not through a link), as its owner checked it.
  AnnotationFileStore(file::Fd directory, drawing::AnnotationNamespace ns, AnnotationCipher cipher,
                      AnnotationFileObserver observer);
  ~AnnotationFileStore() override;
  AnnotationFileStore(const AnnotationFileStore&) = delete;
  AnnotationFileStore& operator=(const AnnotationFileStore&) = delete;

  Bytes read(const drawing::AnnotationObjectRef& ref) override;
  drawing::ValidatedAnnotationObject readValidated(const drawing::AnnotationObjectRef& ref,
                                                   const drawing::AnnotationNamespace& ns) override;
  void putVerified(const drawing::AnnotationObjectRef& ref, ByteSpan bytes) override;
  void putVerifiedBatch(std::span<const drawing::AnnotationVerifiedWrite> writes) override;
  /// Each batch is a pack of its own, written, flushed and linked in turn, as `putVerifiedBatch` writes it; the
  /// directory is flushed once after the last, before this returns.
  void putVerifiedBatches(const NextBatch& next) override;
  bool isVerified(const drawing::AnnotationObjectRef& ref) override;
  std::optional<drawing::AnnotationObjectRef> currentRoot() override;
  bool compareAndSwapRoot(const std::optional<drawing::AnnotationObjectRef>& expected,
                          const drawing::AnnotationObjectRef& root) override;
  /// The parts of the object as it was opened: its payload lies in the opened envelope.
  ValidatedParts readValidatedParts(const drawing::AnnotationObjectRef& ref,
                                    const drawing::AnnotationNamespace& ns) override;
  bool readsAhead() const override { return true; }
  /// Serves each object whose first pack copy opens, and that has no temporary of its own to retire: the sealed
  /// bytes are read with the mutex held, through the same checked pack reader, and opened and checked without it.
  std::vector<std::optional<ValidatedParts>> readAhead(std::span<const drawing::AnnotationObjectRef> refs,
                                                       const drawing::AnnotationNamespace& ns) override;

  /// Records the pin of a candidate root once; the root object itself need not be stored.
  void pinCandidate(const drawing::AnnotationObjectRef& root);
  /// True when a valid pin of that root is stored.
  bool candidatePinned(const drawing::AnnotationObjectRef& root);
  /// The journal payload of 1..8192 bytes, or nothing.
  std::optional<Bytes> readJournal();
  /// Replaces the journal payload (1..8192 bytes). A damaged journal or head fails it before anything changes.
  void writeJournal(ByteSpan payload);
  /// Checks again the packs whose files may have changed since they were last checked, as every head swap does
  /// first, and the head as it stands: throws `drawing::AnnotationStoreDamaged` when a pack no longer holds its bytes
  /// or is gone, or a head is there that does not open to a stored root, and from then on publishes no head; throws
  /// the I/O failure, and checks it again the next time, when a pack could not be read. For an owner whose operation
  /// failed, to tell damage on disk from a passing failure.
  void recheck();
  /// Whether the directory holds a pack or a loose object file: with no head, notes whose checkpoint is not named.
  bool holdsObjects();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvo_pdf::posix
