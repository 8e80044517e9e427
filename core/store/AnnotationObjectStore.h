#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/store/AnnotationObject.h"

namespace tolvo_pdf::drawing {

/// The persistence of one document's objects and of its head, the reference of the current document root.
///
/// Contract that the object layer relies on:
/// - `readValidated` decodes the stored bytes under `ref` and `ns` and throws `Error` when none are stored or
///   they do not decode.
/// - `putVerified` gets exactly `encodeAnnotationObject`'s bytes for `ref`, with every child already stored;
///   afterwards `isVerified(ref)` holds. Storing identical bytes again succeeds.
/// - `putVerifiedBatch` stores 1..64 objects of at most 524288 bytes in all, each after its children; when it
///   throws, nothing is known about which of them are stored.
/// - `putVerifiedBatches` stores batches one after another, each as `putVerifiedBatch` would and after the
///   batches before it; everything stored is durable when it returns, and a store may make the batches durable
///   together, once, at the end.
/// - `isVerified` is false, not an exception, for an object that is not stored.
/// - `compareAndSwapRoot` makes `root` the head durably and returns true exactly when the head equals `expected`
///   (both absent or both equal); otherwise it changes nothing and returns false.
/// An implementation serialises its own operations.
class AnnotationObjectStore {
 public:
  /// An object read for a reader that keeps only its kind, children and payload; the payload lies in `bytes`.
  struct ValidatedParts {
    Bytes bytes;
    AnnotationObjectParts parts;
  };

  virtual ~AnnotationObjectStore() = default;
  /// The stored "TLVOOBJ1" encoding; throws when there is none.
  virtual Bytes read(const AnnotationObjectRef& ref) = 0;
  virtual ValidatedAnnotationObject readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) = 0;
  virtual void putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) = 0;
  virtual void putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) = 0;
  /// The batches that `next` gives, one a call, until it gives an empty one. `next` may run while the store holds
  /// its own lock, so it must not call the store.
  using NextBatch = std::function<std::span<const AnnotationVerifiedWrite>()>;
  virtual void putVerifiedBatches(const NextBatch& next) {
    for (std::span<const AnnotationVerifiedWrite> batch = next(); !batch.empty(); batch = next())
      putVerifiedBatch(batch);
  }
  virtual bool isVerified(const AnnotationObjectRef& ref) = 0;
  virtual std::optional<AnnotationObjectRef> currentRoot() = 0;
  virtual bool compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected,
                                  const AnnotationObjectRef& root) = 0;

  /// `readValidated` with the identity that it was asked for already released, in parts: every check and failure
  /// is the same. A store may give the parts without building the object and copying its namespace and payload;
  /// by default they are taken from `readValidated`.
  virtual ValidatedParts readValidatedParts(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) {
    AnnotationObject object = readValidated(ref, ns).release(ref, ns);
    ValidatedParts out{std::move(object.payload), {object.kind, std::move(object.children), {}}};
    out.parts.payload = out.bytes;
    return out;
  }

  /// Whether `readAhead` may give anything: a reader starts no helpers for a store that never does.
  virtual bool readsAhead() const { return false; }
  /// `readValidatedParts` of each of `refs`, for a reader that asks for many objects and opens them on several
  /// threads at once, at the same time as any other operation of the store. Gives for each exactly what that call
  /// would give, or nothing whenever it might do anything else: fail, fall back to another copy, ask for
  /// maintenance or mend a file. A reader that gets nothing asks `readValidatedParts` itself, in its own order,
  /// and meets whatever there is to meet then. By default gives nothing.
  virtual std::vector<std::optional<ValidatedParts>> readAhead(std::span<const AnnotationObjectRef> refs,
                                                               const AnnotationNamespace& ns) {
    (void)ns;
    return std::vector<std::optional<ValidatedParts>>(refs.size());
  }
};

/// What a store throws instead of moving its head when files it holds changed or vanished on disk since it last
/// checked them: a head published now might name objects that no longer read back. Nothing was published, and the
/// store publishes no head from then on; its owner writes the notes it holds into a store of their own.
class AnnotationStoreDamaged : public Error {
 public:
  using Error::Error;
};

/// The result of publishing a root.
enum class AnnotationPublishOutcome : std::uint32_t {
  published = 0,       ///< the head moved from the expected root to the new one
  alreadyCurrent = 1,  ///< the head already was the new root
  conflict = 2,        ///< the head is another root, or none
};

}  // namespace tolvo_pdf::drawing
