#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/store/AnnotationDigestKey.h"
#include "core/store/AnnotationDigestText.h"

namespace tolvo_pdf::drawing {

/// What an object is to the graph. Stored in one byte; any other value is refused wherever it is read.
enum class AnnotationObjectKind : std::uint8_t {
  leaf = 1,          ///< no children
  node = 2,          ///< 0..128 children: tree nodes, blob descriptors, page records, stored marks
  documentRoot = 3,  ///< one published state of a document; never the child of another object
};

/// The content address of an object: its kind, the length of its encoding and the SHA-256 of that encoding as 64
/// lowercase hexadecimal characters.
struct AnnotationObjectRef {
  AnnotationObjectKind kind = AnnotationObjectKind::leaf;
  std::uint32_t length = 0;
  AnnotationDigestText digest;

  friend bool operator==(const AnnotationObjectRef&, const AnnotationObjectRef&) = default;
};

/// The three 64-character identities that every object of one document carries.
struct AnnotationNamespace {
  std::string document;
  std::string source;
  std::string legacy;

  friend bool operator==(const AnnotationNamespace&, const AnnotationNamespace&) = default;
};

/// A decoded object. Children keep their stored order, duplicates included.
struct AnnotationObject {
  AnnotationObjectKind kind = AnnotationObjectKind::leaf;
  AnnotationNamespace annotationNamespace;
  std::vector<AnnotationObjectRef> children;
  Bytes payload;
};

/// An object's "TLVOOBJ1" encoding with the reference that describes exactly these bytes.
struct EncodedAnnotationObject {
  AnnotationObjectRef ref;
  Bytes bytes;
};

/// One object to be stored with the reference it claims; nothing about the pair is trusted until the bytes are
/// decoded against the reference, unless `encodedHere`.
struct AnnotationVerifiedWrite {
  AnnotationObjectRef ref;
  Bytes bytes;
  /// Set only by the object layer that writes, for bytes that `encodeAnnotationObject` made in this process under
  /// that layer's namespace, with `ref` as it computed it: a store need not hash them again, but still checks that
  /// they are of its namespace and of the reference's kind and length.
  bool encodedHere = false;
};

/// An object that a store decoded under `ref` and a namespace. The object leaves only through `release`, which
/// checks that the caller asks for the same identity.
struct ValidatedAnnotationObject {
  AnnotationObjectRef ref;
  AnnotationObject object;

  /// Throws "Validated annotation identity changed" unless `expected` equals `ref` and `ns` is the object's
  /// namespace.
  AnnotationObject release(const AnnotationObjectRef& expected, const AnnotationNamespace& ns) &&;
};

// Limits of the object format.
constexpr std::size_t kAnnotationObjectHeaderBytes = 213;  ///< magic, version, kind, namespace, two counts
constexpr std::size_t kAnnotationDigestChars = 64;
constexpr std::size_t kAnnotationChildRefBytes = 69;  ///< kind, length, digest
constexpr std::uint32_t kMinAnnotationObjectBytes = 277;
constexpr std::uint32_t kMaxAnnotationObjectBytes = 262144;
constexpr std::size_t kMaxAnnotationChildren = 128;
constexpr std::size_t kMaxAnnotationBatchObjects = 64;
constexpr std::size_t kMaxAnnotationBatchObjectBytes = 524288;
constexpr std::size_t kMaxAnnotationBatchBytes = 12 + 64 * 69 + 524288;

/// Kind 1..3, length 277..262144 and a digest of 64 characters "0"-"9", "a"-"f". Never throws.
bool validAnnotationObjectRef(const AnnotationObjectRef& ref);
/// The key of the digest of a reference that `validAnnotationObjectRef` accepts; none for any other. For readers
/// that check a reference and then look it up, spelling its digest out once. Never throws.
std::optional<AnnotationDigestKey> validAnnotationObjectKey(const AnnotationObjectRef& ref);
/// Each of the three identities is 64 lowercase hexadecimal characters. Never throws.
bool validAnnotationNamespace(const AnnotationNamespace& ns);

/// Validates the object (kind, namespace, children, size) and returns its deterministic encoding: equal objects
/// give equal bytes and references.
EncodedAnnotationObject encodeAnnotationObject(const AnnotationObject& object);

/// Checks `bytes` against the reference they were asked for and the namespace they must belong to, then decodes
/// and validates them. The first failing check decides the message.
AnnotationObject decodeAnnotationObject(ByteSpan bytes, const AnnotationObjectRef& expected,
                                        const AnnotationNamespace& ns);
/// `decodeAnnotationObject` for a caller that has found `expected` and `ns` valid already, as a store has the
/// reference it was asked for and the namespace it was opened with: every check of the bytes is the same.
AnnotationObject decodeCheckedAnnotationObject(ByteSpan bytes, const AnnotationObjectRef& expected,
                                               const AnnotationNamespace& ns);

/// An object decoded in place for a reader that keeps only its kind, children and payload: the payload is borrowed
/// from the bytes that were decoded, and the namespace, checked equal to the expected one, is not copied out.
struct AnnotationObjectParts {
  AnnotationObjectKind kind = AnnotationObjectKind::leaf;
  std::vector<AnnotationObjectRef> children;
  ByteSpan payload;
};

/// `decodeCheckedAnnotationObject` giving the parts: every check, its order and its message are the same.
AnnotationObjectParts decodeCheckedAnnotationObjectParts(ByteSpan bytes, const AnnotationObjectRef& expected,
                                                         const AnnotationNamespace& ns);

/// Reads the frame of a "TLVOWRT1" batch and the form of each reference; the objects themselves are checked when
/// they are imported.
std::vector<AnnotationVerifiedWrite> decodeAnnotationWriteBatch(ByteSpan bytes);

}  // namespace tolvo_pdf::drawing
