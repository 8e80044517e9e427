/*
 * Binds each sealed annotation object to its owner and context through the box's associated data.
 * `withOwner` obtains the key and hands over to `withKey`, which builds the owner prefix once.
 * `seal` and `open` check sizes, join that prefix to the context in the same way, and leave the
 * cryptography to `sealBox` and `openBox`.
 */
#include "platform/services/keys/TPAnnotationCipher.h"

#include <charconv>

#include "platform/services/keys/SealingContexts.h"
#include "platform/services/keys/TPArchiveCrypto.h"

namespace tolvo_pdf::macos {
namespace {

bool validOwner(std::string_view owner) {
  return !owner.empty() && owner.size() <= TPAnnotationCipher::kMaximumOwnerBytes;
}

// The owner's byte length stands in front of it, so that no owner and context can be read as another pair.
Bytes ownerPrefix(std::string_view owner) {
  char length[24];
  auto end = std::to_chars(length, length + sizeof length, owner.size()).ptr;
  // The 26 is the 24-byte digit buffer plus two colons. Owner `ab` gives
  // `tolvo-pdf.annotation-object.v1:2:ab:`.
  ByteWriter out(sealing_context::kAnnotationObject.size() + 26 + owner.size());
  out.bytes(sealing_context::kAnnotationObject);
  out.bytes(std::string_view(length, static_cast<std::size_t>(end - length)));
  out.bytes(":");
  out.bytes(owner);
  out.bytes(":");
  return out.take();
}

}  // namespace

Result<std::shared_ptr<const TPAnnotationCipher>> TPAnnotationCipher::withOwner(std::string_view owner, bool create) {
  // Checked before the key is requested, so a bad owner never creates a key, even with `create`
  // set.
  if (!validOwner(owner)) return cocoaError(CocoaCode::fileReadCorruptFile);
  auto key = TPArchiveCrypto::key(owner, create);
  if (!key) return key.error();
  return withKey(std::move(key.value()), owner);
}

Result<std::shared_ptr<const TPAnnotationCipher>> TPAnnotationCipher::withKey(SymmetricKey key,
                                                                              std::string_view owner) {
  if (!validOwner(owner)) return cocoaError(CocoaCode::fileReadCorruptFile);
  return std::shared_ptr<const TPAnnotationCipher>(
      std::make_shared<TPAnnotationCipher>(std::move(key), ownerPrefix(owner)));
}

Result<Bytes> TPAnnotationCipher::associatedData(ByteSpan context) const {
  if (context.empty() || context.size() > kMaximumContextBytes) return cocoaError(CocoaCode::fileReadCorruptFile);
  Bytes data;
  data.reserve(prefix_.size() + context.size());
  data.insert(data.end(), prefix_.begin(), prefix_.end());
  data.insert(data.end(), context.begin(), context.end());
  return data;
}

Result<Bytes> TPAnnotationCipher::seal(ByteSpan plaintext, ByteSpan context) const {
  if (plaintext.empty() || plaintext.size() > kMaximumPlaintextBytes)
    return cocoaError(CocoaCode::fileWriteInvalidFileName);
  // A bad context yields the read error even when sealing, because `associatedData` makes the
  // check for both directions.
  auto data = associatedData(context);
  if (!data) return data.error();
  return sealBox(key_, plaintext, data.value());
}

Result<Bytes> TPAnnotationCipher::open(ByteSpan box, ByteSpan context) const {
  // The upper limit admits the largest box `seal` can make; its smallest is 29 bytes, since empty
  // plaintext is refused there.
  if (box.size() < kBoxOverhead || box.size() > kMaximumBoxBytes) return cocoaError(CocoaCode::fileReadCorruptFile);
  auto data = associatedData(context);
  if (!data) return data.error();
  return openBox(key_, box, data.value());
}

}  // namespace tolvo_pdf::macos
