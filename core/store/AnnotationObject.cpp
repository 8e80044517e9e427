/*
 * Encodes annotation objects into self-checking byte strings, decodes them against an expected
 * reference and namespace, and splits write batches into references and object bytes. An object's
 * body is followed by its hash in hexadecimal, and the hash of both together is its address.
 * Encoding validates first and then derives the reference from the finished bytes. Decoding
 * confirms length and hashes before it reads any field, then applies the same shape rules as the
 * encoder. The batch reader handles framing and limits, and leaves the object bytes unopened.
 */
#include "core/store/AnnotationObject.h"

#include "core/base/Hex.h"
#include "core/base/Sha256.h"
#include "core/drawing/Identity.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kObjectMagic = "TLVOOBJ1";
constexpr std::uint32_t kObjectVersion = 1;
constexpr std::string_view kBatchMagic = "TLVOWRT1";
// The 8-byte magic and the 4-byte object count.
constexpr std::size_t kBatchHeaderBytes = 12;

bool validKind(std::uint8_t kind) { return kind >= 1 && kind <= 3; }

std::string_view asText(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The largest payload that keeps an object with `children` children within the encoded size limit.
std::size_t payloadLimit(std::size_t children) {
  // The subtraction is unsigned, so `validateShape` limits the number of children before it asks
  // for this value.
  return kMaxAnnotationObjectBytes - kMinAnnotationObjectBytes - kAnnotationChildRefBytes * children;
}

// The rules of a valid object that follow its kind and namespace.
void validateShape(AnnotationObjectKind kind, std::span<const AnnotationObjectRef> children, std::size_t payload) {
  require(children.size() <= kMaxAnnotationChildren && (kind != AnnotationObjectKind::leaf || children.empty()),
          "Invalid annotation object metadata");
  for (const AnnotationObjectRef& child : children) {
    // A document root may not be a child, so it can stand only at the top of an object graph.
    require(validAnnotationObjectRef(child) && child.kind != AnnotationObjectKind::documentRoot,
            "Invalid annotation object child");
  }
  require(payload <= payloadLimit(children.size()), "Split annotation content into bounded objects");
}

void validateShape(const AnnotationObject& object) {
  validateShape(object.kind, object.children, object.payload.size());
}

void validateObject(const AnnotationObject& object) {
  // The kind is tested as a number because an enum value cast from a raw byte need not be one of
  // the named kinds.
  require(validKind(static_cast<std::uint8_t>(object.kind)) && validAnnotationNamespace(object.annotationNamespace),
          "Invalid annotation object metadata");
  validateShape(object);
}

// Whether `hex` is the lowercase hexadecimal spelling of `digest`: the comparison of two digests that is made on
// every object read, without spelling one out.
bool spells(std::string_view hex, const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (hex.size() != 2 * digest.size()) return false;
  unsigned differ = 0;
  // Each byte is compared as two digits, high half first: 0xA7 must read "a7". Differences are
  // gathered with OR and judged after the loop, so uppercase digits fail like any other mismatch.
  for (std::size_t i = 0; i < digest.size(); ++i) {
    differ |= static_cast<unsigned>(hex[2 * i] ^ kDigits[digest[i] >> 4]);
    differ |= static_cast<unsigned>(hex[2 * i + 1] ^ kDigits[digest[i] & 0xF]);
  }
  return differ == 0;
}

AnnotationObjectRef readRefFrame(ByteReader& reader) {
  // Reads the 1 + 4 + 64 = 69 bytes of a reference as they are, without judging them; both callers
  // validate the result before they rely on it.
  AnnotationObjectRef ref;
  ref.kind = static_cast<AnnotationObjectKind>(reader.u8());
  ref.length = reader.u32();
  ref.digest = std::string(asText(reader.bytes(kAnnotationDigestChars)));
  return ref;
}

}  // namespace

AnnotationObject ValidatedAnnotationObject::release(const AnnotationObjectRef& expected,
                                                    const AnnotationNamespace& ns) && {
  // A mismatch throws before the move, so the object is still held afterwards.
  require(expected == ref && ns == object.annotationNamespace, "Validated annotation identity changed");
  return std::move(object);
}

bool validAnnotationObjectRef(const AnnotationObjectRef& ref) {
  return validKind(static_cast<std::uint8_t>(ref.kind)) && ref.length >= kMinAnnotationObjectBytes &&
         ref.length <= kMaxAnnotationObjectBytes && isLowerHex(ref.digest, kAnnotationDigestChars);
}

std::optional<AnnotationDigestKey> validAnnotationObjectKey(const AnnotationObjectRef& ref) {
  if (!validKind(static_cast<std::uint8_t>(ref.kind)) || ref.length < kMinAnnotationObjectBytes ||
      ref.length > kMaxAnnotationObjectBytes)
    return std::nullopt;
  // The key exists exactly when the digest is 64 lowercase hexadecimal characters.
  return annotationDigestKey(ref.digest);
}

bool validAnnotationNamespace(const AnnotationNamespace& ns) {
  return isLowerHex(ns.document, kAnnotationDigestChars) && isLowerHex(ns.source, kAnnotationDigestChars) &&
         isLowerHex(ns.legacy, kAnnotationDigestChars);
}

EncodedAnnotationObject encodeAnnotationObject(const AnnotationObject& object) {
  validateObject(object);
  // The fixed parts are 8 + 4 + 1 + 3 * 64 + 4 + 4 bytes in front and the 64-character trailer at
  // the end, 277 in all; each child adds 69.
  std::size_t length =
      kMinAnnotationObjectBytes + kAnnotationChildRefBytes * object.children.size() + object.payload.size();
  ByteWriter out(length);
  out.bytes(kObjectMagic);
  out.u32(kObjectVersion);
  out.u8(static_cast<std::uint8_t>(object.kind));
  out.bytes(object.annotationNamespace.document);
  out.bytes(object.annotationNamespace.source);
  out.bytes(object.annotationNamespace.legacy);
  out.u32(static_cast<std::uint32_t>(object.children.size()));
  out.u32(static_cast<std::uint32_t>(object.payload.size()));
  // The field order must stay that of `readRefFrame`, which reads these entries back.
  for (const AnnotationObjectRef& child : object.children) {
    out.u8(static_cast<std::uint8_t>(child.kind));
    out.u32(child.length);
    out.bytes(child.digest);
  }
  out.bytes(object.payload);
  // The trailer is the hash of the body and the address the hash of body and trailer: one pass gives both.
  thread_local Sha256 hash;
  EncodedAnnotationObject encoded;
  try {
    hash.update(out.data());
    // The trailer goes into the second hash as its 64 characters of text, not as the 32 raw bytes,
    // and the decoder has to hash it in the same form.
    const std::string trailer = toHex(hash.sofar());
    hash.update(trailer);
    out.bytes(trailer);
    encoded.bytes = out.take();
  } catch (...) {
    hash.finish();  // the next encoding starts afresh
    throw;
  }
  encoded.ref = {object.kind, static_cast<std::uint32_t>(encoded.bytes.size()), toHex(hash.finish())};
  return encoded;
}

AnnotationObject decodeAnnotationObject(ByteSpan bytes, const AnnotationObjectRef& expected,
                                        const AnnotationNamespace& ns) {
  // `decodeCheckedAnnotationObject` takes a valid reference and namespace for granted; this entry
  // point establishes that for callers that have not.
  require(validAnnotationObjectRef(expected) && validAnnotationNamespace(ns), "Annotation object address mismatch");
  return decodeCheckedAnnotationObject(bytes, expected, ns);
}

AnnotationObjectParts decodeCheckedAnnotationObjectParts(ByteSpan bytes, const AnnotationObjectRef& expected,
                                                         const AnnotationNamespace& ns) {
  // The expected length is at least the minimum object size, so once the sizes agree, taking the
  // trailer off below cannot wrap.
  require(bytes.size() == expected.length, "Annotation object address mismatch");
  // The trailer is the hash of all bytes before it, and the address the hash of all bytes: one pass gives both.
  std::size_t body = bytes.size() - kAnnotationDigestChars;
  thread_local Sha256 hash;
  hash.update(bytes.first(body));
  Digest bodyDigest = hash.sofar();
  hash.update(bytes.subspan(body));
  // `finish` is evaluated before `require` can throw, so a mismatch still leaves the thread's hash
  // ready for the next object.
  require(spells(expected.digest, hash.finish()), "Annotation object address mismatch");
  require(spells(asText(bytes.subspan(body)), bodyDigest), "Annotation object checksum mismatch");

  // The reader is given the body alone, so no length field can make it take the trailer for
  // content.
  ByteReader reader(bytes.first(body), "Truncated annotation object");
  reader.expect(kObjectMagic, "Unsupported annotation object format");
  require(reader.u32() == kObjectVersion, "Unsupported annotation object format");
  AnnotationObjectParts parts;
  parts.kind = static_cast<AnnotationObjectKind>(reader.u8());
  // The namespace is compared where it lies: it equals `ns`, so a caller that needs it copies `ns`.
  const std::string_view document = asText(reader.bytes(kAnnotationDigestChars));
  const std::string_view source = asText(reader.bytes(kAnnotationDigestChars));
  const std::string_view legacy = asText(reader.bytes(kAnnotationDigestChars));
  require(parts.kind == expected.kind && document == ns.document && source == ns.source && legacy == ns.legacy,
          "Annotation object namespace mismatch");

  std::uint32_t childCount = reader.u32();
  std::uint32_t payloadLength = reader.u32();
  std::size_t afterFixed = expected.length - kMinAnnotationObjectBytes;
  // Children are measured against the space left before the subtraction, which then cannot wrap,
  // and the payload must fill the rest exactly. A 484-byte object with two children leaves 484 -
  // 277 = 207 bytes, less 138 for the references, so its payload length must be 69.
  require(childCount <= kMaxAnnotationChildren && kAnnotationChildRefBytes * childCount <= afterFixed &&
              afterFixed - kAnnotationChildRefBytes * childCount == payloadLength,
          "Invalid annotation object lengths");
  parts.children.reserve(childCount);
  for (std::uint32_t i = 0; i < childCount; ++i) parts.children.push_back(readRefFrame(reader));
  parts.payload = reader.bytes(payloadLength);
  // Kind and namespace equal the expected ones, which were found valid first, so only the shape is left to check.
  validateShape(parts.kind, parts.children, parts.payload.size());
  return parts;
}

AnnotationObject decodeCheckedAnnotationObject(ByteSpan bytes, const AnnotationObjectRef& expected,
                                               const AnnotationNamespace& ns) {
  AnnotationObjectParts parts = decodeCheckedAnnotationObjectParts(bytes, expected, ns);
  // Copies the payload and `ns`, which the body's namespace was found equal to, so the object owns
  // its contents.
  return {parts.kind, ns, std::move(parts.children), {parts.payload.begin(), parts.payload.end()}};
}

std::vector<AnnotationVerifiedWrite> decodeAnnotationWriteBatch(ByteSpan bytes) {
  // The size test comes first because `first` needs at least the magic's bytes to be there.
  require(bytes.size() >= kBatchHeaderBytes && bytes.size() <= kMaxAnnotationBatchBytes &&
              asText(bytes.first(kBatchMagic.size())) == kBatchMagic,
          "Invalid annotation batch frame");
  ByteReader reader(bytes, "Invalid annotation batch frame");
  reader.skip(kBatchMagic.size());
  std::uint32_t count = reader.u32();
  // The count is limited before it is used to reserve memory; an empty batch is refused.
  require(count >= 1 && count <= kMaxAnnotationBatchObjects, "Invalid annotation batch count");
  std::vector<AnnotationVerifiedWrite> writes;
  writes.reserve(count);
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    require(reader.remaining() >= kAnnotationChildRefBytes, "Truncated annotation batch reference");
    AnnotationObjectRef ref = readRefFrame(reader);
    // `total` never exceeds the limit, since each accepted length fitted in what was left, so the
    // subtraction cannot wrap. The digest is checked for its spelling here, not against the
    // object's bytes.
    require(validAnnotationObjectRef(ref) && ref.length <= kMaxAnnotationBatchObjectBytes - total &&
                reader.remaining() >= ref.length,
            "Invalid annotation batch object length");
    ByteSpan object = reader.bytes(ref.length);
    total += ref.length;
    // The reference is moved last, after its length has been used to take the bytes and advance
    // the total.
    writes.push_back({std::move(ref), Bytes(object.begin(), object.end())});
  }
  // The frames must use up the batch exactly, so a count lower than the number of objects present
  // is refused.
  reader.expectEnd("Unexpected annotation batch trailing bytes");
  return writes;
}

}  // namespace tolvo_pdf::drawing
