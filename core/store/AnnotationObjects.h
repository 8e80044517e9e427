#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/store/AnnotationDigestMap.h"
#include "core/store/AnnotationObject.h"
#include "core/store/AnnotationObjectStore.h"

namespace tolvo_pdf::drawing {

/// The object access layer of one document: every read is validated against its reference and the document's
/// namespace, every staged object's children must exist, and the head moves only by compare-and-swap.
///
/// During an opening batch, staged objects stay in memory and only what a flushed or published reference reaches
/// is written, children first, in batches of at most 64 objects; objects read are remembered. The buffer is
/// bounded by 64 MiB of charge and 65536 entries; past either bound it is written out whole and emptied.
///
/// Refers to its store, which must outlive it. Used by one thread at a time; takes no locks.
/// An object as `AnnotationObjects::view` shows it: its kind, children and payload, borrowed from the objects.
struct AnnotationObjectView {
  AnnotationObjectKind kind;
  std::span<const AnnotationObjectRef> children;
  ByteSpan payload;
  /// Flags that a reader may set once a check that depends on the object's content alone has passed, and find set
  /// when it meets the object again in the same opening batch; null outside one. Objects never change, so a check
  /// that passed once passes again.
  std::uint8_t* passed = nullptr;
};

/// What a reader of `AnnotationObjects::view` will do with the object again in the same opening batch.
enum class AnnotationViewUse : std::uint8_t {
  /// It may come back to it: an object read from the store is held in the buffer whole.
  again,
  /// It takes what it needs from this view and does not come back, as a mark's reader does with the mark's own
  /// objects: an object read from the store is entered in the buffer, with its charge, but its children and
  /// payload are not kept there. A later read of it in the batch reads it from the store again, which gives the
  /// same validated object: the store keeps every object it holds unchanged, and keeps other writers out.
  once,
};

/// The checks that readers remember in `AnnotationObjectView::passed`.
enum AnnotationObjectCheck : std::uint8_t {
  kAnnotationTreeNodeChecked = 1,  ///< the entries of an index node are in order and of the right kinds
};

class AnnotationReadAhead;

class AnnotationObjects {
 public:
  /// Throws "Invalid annotation storage namespace" unless the namespace is valid.
  AnnotationObjects(AnnotationObjectStore& store, AnnotationNamespace ns);
  ~AnnotationObjects();
  AnnotationObjects(const AnnotationObjects&) = delete;
  AnnotationObjects& operator=(const AnnotationObjects&) = delete;

  const AnnotationNamespace& annotationNamespace() const { return namespace_; }
  /// Whether an opening batch is active.
  bool batchActive() const { return opening_; }

  AnnotationObject read(const AnnotationObjectRef& ref);
  /// `read` with every check of it, without copying the object out: the view stays valid until the next call on
  /// these objects. For readers that take a few fields of many objects.
  AnnotationObjectView view(const AnnotationObjectRef& ref, AnnotationViewUse use = AnnotationViewUse::again);
  /// Builds, checks and stores (or, in an opening batch, buffers) a new object; returns its reference.
  AnnotationObjectRef stage(AnnotationObjectKind kind, ByteSpan payload, std::span<const AnnotationObjectRef> children);
  /// Stages, in the order `other` staged them, the objects that `other` holds in its opening batch: each is checked
  /// and stored or buffered exactly as `stage` would do with its kind, payload and children, and its encoding is
  /// taken as `other` made it, without encoding or hashing it again. `other` must have this namespace, and must
  /// have staged everything it holds. So that objects may be built and hashed on other threads, each into a layer of
  /// its own, and then staged here in their order.
  void stageFrom(const AnnotationObjects& other);
  /// Checks and stores a batch of objects from outside, each after its children. Refused in an opening batch.
  void importBatch(std::span<const AnnotationVerifiedWrite> writes);
  /// The head, checked to be a stored kind-3 root of this namespace.
  std::optional<AnnotationObjectRef> currentRoot();
  /// Writes the root's buffered closure, then compare-and-swaps the head from `expected`. Never retries.
  AnnotationPublishOutcome publish(const std::optional<AnnotationObjectRef>& expected, const AnnotationObjectRef& root);
  /// Writes one buffered reference and its buffered descendants.
  void flush(const AnnotationObjectRef& ref);
  /// Whether the reference is buffered.
  bool buffered(const AnnotationObjectRef& ref) const;
  /// Checks a future child as `stage` would: a valid reference of kind 1 or 2 ("Invalid annotation object
  /// child") that is buffered, or stored and readable ("Unverified annotation dependency").
  void verifyChild(const AnnotationObjectRef& child);

  /// The scope of an opening batch. Leaving it drops the buffer, whatever was not flushed or published included.
  class OpeningBatch {
   public:
    explicit OpeningBatch(AnnotationObjects& objects);
    ~OpeningBatch();
    OpeningBatch(const OpeningBatch&) = delete;
    OpeningBatch& operator=(const OpeningBatch&) = delete;

   private:
    AnnotationObjects& objects_;
  };

  /// The scope in which objects are read ahead inside an opening batch, for a reader that is about to read many.
  /// Within it, `readAhead` has helper threads open the objects it names, each with its descendants, while this
  /// layer's thread goes on; a read takes what they opened exactly as the store would have given it. Whatever they
  /// could not open plainly is read from the store as before, when it is asked for, so reads, their checks and
  /// their failures come in the same order and give the same results, and the buffer takes each object at the
  /// moment it is read. Does nothing outside an opening batch, inside another such scope, for a store that cannot
  /// read ahead, or on a single core. Must end before the opening batch does.
  class ReadAhead {
   public:
    explicit ReadAhead(AnnotationObjects& objects);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

   private:
    AnnotationObjects& objects_;
    bool started_ = false;
  };
  /// Within a `ReadAhead` scope, opens each of `refs` that is not buffered, and its descendants, ahead of the
  /// reads that will ask for them; of a buffered one, its children that are not. Otherwise does nothing. Invalid
  /// references are passed over: the read that meets one refuses it.
  void readAhead(std::span<const AnnotationObjectRef> refs);
  /// Whether helpers of a `ReadAhead` scope are opening objects: only then is finding what to name worth a read.
  bool readingAhead() const { return readAhead_ != nullptr; }

 private:
  /// One object of the buffer. An opening enters tens of thousands, each looked up on every read, so an entry
  /// keeps its fields in as few bytes as their bounds allow: its children and bytes lie in the buffer's arena.
  struct Buffered {
    /// A staged object's encoding, which its payload lies in and which is written as it is; or, for an object
    /// read from the store, its payload alone (`Buffer::copy`).
    const std::uint8_t* bytesData;
    const AnnotationObjectRef* childData;  ///< constructed in the arena, destroyed with the buffer
    std::uint32_t length;
    std::uint32_t bytesSize;
    std::uint32_t payloadOffset;
    std::uint32_t payloadSize;
    std::uint32_t charge;  ///< at most a payload's 262144 bytes, 128 children's and the entry's own
    AnnotationObjectKind kind;
    std::uint8_t childCount;  ///< at most 128
    bool encoded;
    bool durable;
    mutable std::uint8_t passed = 0;  ///< the checks of `AnnotationObjectCheck` that readers found passed
    /// Where the flush that is running has the entry: on its current path, or planned to be written. Clear
    /// outside a flush.
    std::uint8_t flushing = 0;
    /// Its children and bytes are here. Clear for an object read from the store for a reader that did not mean to
    /// come back to it (`AnnotationViewUse::once`): such an entry is durable, and counts and charges as a whole one.
    bool held = true;
    ByteSpan bytes() const { return {bytesData, bytesSize}; }
    ByteSpan payload() const { return bytes().subspan(payloadOffset, payloadSize); }
    std::span<const AnnotationObjectRef> children() const { return {childData, childCount}; }
  };
  /// The buffer of one opening batch and the arena that holds it. An opening buffers tens of thousands of objects
  /// and drops them together: from an arena they go back as a few large blocks, where one by one they would leave
  /// the allocator as many free pieces, which the first allocations after the opening would pay to sort. Every
  /// read and stage looks the buffer up, so its entries are a flat table, where they stay in place until the
  /// buffer goes; the children and bytes that they hold lie in the arena.
  struct Buffer {
    std::pmr::monotonic_buffer_resource arena;
    AnnotationDigestMap<Buffered> entries;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();
    /// `bytes` copied into the arena in one move: a vector of the arena's allocator would construct them one by
    /// one.
    ByteSpan copy(ByteSpan bytes);
    /// The children from `first` to `last` made in the arena.
    template <typename Children>
    const AnnotationObjectRef* children(Children first, Children last, std::size_t count);
  };
  /// Enters a new entry of these fields under `key` and charges it.
  template <typename Children>
  Buffered& insert(const AnnotationDigestKey& key, const AnnotationObjectRef& ref, Children first, Children last,
                   std::size_t childCount, ByteSpan bytes, bool encoded, std::size_t payloadOffset,
                   std::size_t payloadSize, bool durable, std::uint64_t charge);

  /// The buffered entry of `ref`'s digest, checked against its kind and length; null when not buffered.
  const Buffered* bufferedEntry(const AnnotationObjectRef& ref) const;
  const Buffered* bufferedEntry(const AnnotationDigestKey& key, const AnnotationObjectRef& ref) const;
  /// Enters a staged object with its encoding, unless it is buffered already.
  void remember(const EncodedAnnotationObject& encoded, const AnnotationObject& object);
  /// The same for an encoding that lies in `entry` of another layer.
  void remember(const AnnotationDigestKey& key, const Buffered& entry);
  /// Enters an object read from the store, known not to be buffered, and gives its entry. The children of parts
  /// are moved into the entry.
  const Buffered& enter(const AnnotationObjectRef& ref, const AnnotationObject& object);
  const Buffered& enter(const AnnotationDigestKey& key, const AnnotationObjectRef& ref, AnnotationObjectParts&& parts);
  template <typename Children>
  const Buffered& enter(const AnnotationDigestKey& key, const AnnotationObjectRef& ref, Children first, Children last,
                        std::size_t childCount, ByteSpan payload);
  /// Enters an object read from the store, known not to be buffered, without its children and payload.
  const Buffered& enterUnheld(const AnnotationDigestKey& key, const AnnotationObjectRef& ref, std::size_t childCount,
                              std::size_t payloadSize);
  /// Shows `parts`, read for a reader that does not come back to it, from `passing_`, where they stay until the
  /// next such view; gives back what was there before.
  AnnotationObjectView pass(const AnnotationDigestKey& key, AnnotationObjectStore::ValidatedParts&& parts,
                            std::size_t helper, std::uint8_t* passed);
  /// Gives back what `passing_` holds.
  void dropPassing();
  /// Makes room for an entry of `charge`, writing the whole buffer out and emptying it when it is full.
  void admit(std::uint64_t charge);
  void flushAll();
  void flushReferences(const std::vector<AnnotationObjectRef>& refs);
  void requireStoredChild(const AnnotationObjectRef& child, const char* missing);
  /// Whether this object layer has read `ref` back valid from the store, or written it there.
  bool verified(const AnnotationObjectRef& ref) const;
  void noteVerified(const AnnotationObjectRef& ref);

  /// What a verified object was verified as: its digest is the key.
  struct VerifiedObject {
    AnnotationObjectKind kind;
    std::uint32_t length;
  };

  AnnotationObjectStore& store_;
  AnnotationNamespace namespace_;
  bool opening_ = false;
  std::uint64_t bufferedBytes_ = 0;
  /// Keyed by digest. Looked up on every read and stage, so it is hashed; what needs key order sorts. Made anew
  /// whenever it is emptied, so that its arena goes with it.
  std::unique_ptr<Buffer> buffer_ = std::make_unique<Buffer>();
  /// Every object that a read of this layer found stored and valid in its namespace, or that it wrote itself. A
  /// child in it is not read again before a new object may refer to it: the store keeps its writer lock for as long
  /// as these objects exist, and never changes or removes a stored object. Outlives opening batches.
  AnnotationDigestMap<VerifiedObject> verified_;
  /// The object of the last `view` outside an opening batch.
  AnnotationObject viewed_;
  /// The last document root that a `view` or a `publish` read back valid from the store. A save reads its head's
  /// root a few times over (the head, the capture's base, the transaction's base) and each of them names the same
  /// stored object, which the writer lock keeps as it was; the store's own reads of the head still find it stored
  /// every time.
  struct Root {
    AnnotationObjectRef ref;
    std::vector<AnnotationObjectRef> children;
    Bytes payload;
  };
  std::optional<Root> root_;
  /// The object of the last view for a reader that does not come back to it, in an opening batch: its key, what
  /// the store or a helper of the read-ahead gave (`kNoHelper` for the store), and the view it was shown as. A
  /// reader that takes a blob's chunk a piece at a time views it again at once, and is shown it from here.
  struct Passing {
    AnnotationDigestKey key;
    AnnotationObjectStore::ValidatedParts parts;
    std::size_t helper;
  };
  static constexpr std::size_t kNoHelper = static_cast<std::size_t>(-1);
  std::optional<Passing> passing_;
  /// The helpers of the active `ReadAhead` scope; null outside one.
  std::unique_ptr<AnnotationReadAhead> readAhead_;
};

}  // namespace tolvo_pdf::drawing
