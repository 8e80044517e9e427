// The annotation object decoders: single objects, and write batches, whose objects are then decoded as an import
// would. A single object is given without its checksum, which is appended here, and checked against a reference
// computed from the sealed bytes: checksum, digest and length always agree, so the fuzzer reaches the fields. An
// object that decodes must encode back to exactly its bytes: two encodings of one object would give it two
// identities.

#include <cstdint>
#include <string>

#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "core/store/AnnotationObject.h"
#include "fuzz/support/FuzzSupport.h"

namespace tolvo_pdf::fuzz {
namespace {

using namespace tolvo_pdf::drawing;

const AnnotationNamespace& space() {
  static const AnnotationNamespace ns{std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')};
  return ns;
}

void decodeObject(ByteSpan body, AnnotationObjectKind kind) {
  Bytes bytes(body.begin(), body.end());
  std::string checksum = dataSHA256(body);
  bytes.insert(bytes.end(), checksum.begin(), checksum.end());
  AnnotationObjectRef ref{kind, static_cast<std::uint32_t>(bytes.size()), dataSHA256(bytes)};
  AnnotationObject object;
  try {
    object = decodeAnnotationObject(bytes, ref, space());
  } catch (const Error&) {
    return;
  }
  EncodedAnnotationObject again;
  try {
    again = encodeAnnotationObject(object);
  } catch (const Error& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    finding("a decoded object does not encode");
  }
  if (again.bytes != bytes || !(again.ref == ref)) finding("a decoded object encodes to other bytes");
}

void decodeBatch(ByteSpan bytes) {
  std::vector<AnnotationVerifiedWrite> writes;
  try {
    writes = decodeAnnotationWriteBatch(bytes);
  } catch (const Error&) {
    return;
  }
  for (const AnnotationVerifiedWrite& write : writes) {
    try {
      decodeAnnotationObject(write.bytes, write.ref, space());
    } catch (const Error&) {
    }
  }
}

void writeSeeds(auto seed) {
  auto tagged = [](std::uint8_t mode, const Bytes& bytes) {
    Bytes out{mode};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  };
  EncodedAnnotationObject leaf = encodeAnnotationObject({AnnotationObjectKind::leaf, space(), {}, Bytes(100, 'p')});
  EncodedAnnotationObject node =
      encodeAnnotationObject({AnnotationObjectKind::node, space(), {leaf.ref, leaf.ref}, Bytes(8, 'n')});
  EncodedAnnotationObject root =
      encodeAnnotationObject({AnnotationObjectKind::documentRoot, space(), {node.ref}, Bytes(40, 'r')});
  auto unsealed = [](const EncodedAnnotationObject& object) {
    return Bytes(object.bytes.begin(), object.bytes.end() - static_cast<std::ptrdiff_t>(kAnnotationDigestChars));
  };
  seed("leaf", tagged(1, unsealed(leaf)));
  seed("node", tagged(2, unsealed(node)));
  seed("root", tagged(3, unsealed(root)));
  // A batch: magic, count, then (little-endian) a reference frame (kind, length, digest) and the object, for each
  // object.
  Bytes batch = {'T', 'L', 'V', 'O', 'W', 'R', 'T', '1', 2, 0, 0, 0};
  for (const EncodedAnnotationObject* object : {&leaf, &node}) {
    batch.push_back(static_cast<std::uint8_t>(object->ref.kind));
    std::uint32_t length = object->ref.length;
    for (int shift = 0; shift < 32; shift += 8) batch.push_back(static_cast<std::uint8_t>(length >> shift));
    batch.insert(batch.end(), object->ref.digest.begin(), object->ref.digest.end());
    batch.insert(batch.end(), object->bytes.begin(), object->bytes.end());
  }
  seed("batch", tagged(0, batch));
}

}  // namespace
}  // namespace tolvo_pdf::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tolvo_pdf::fuzz::writeSeedsIfAsked([](auto seed) { tolvo_pdf::fuzz::writeSeeds(seed); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvo_pdf;
  if (size == 0 || data[0] > 3) return -1;
  ByteSpan bytes(data + 1, size - 1);
  if (data[0] == 0)
    fuzz::decodeBatch(bytes);
  else
    fuzz::decodeObject(bytes, static_cast<drawing::AnnotationObjectKind>(data[0]));
  return 0;
}
