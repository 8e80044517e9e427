#pragma once

#include <memory>
#include <string_view>

#include "core/base/Bytes.h"
#include "platform/services/ServiceError.h"
#include "platform/services/keys/SealedBox.h"

namespace tolvo_pdf::macos {

/// Seals the objects of one owner's annotation store. Its associated data always begins with a prefix bound to
/// the owner (a fixed label, the owner's UTF-8 byte length, ":", the owner, ":"), followed by the caller's
/// context, so that an object opens only for its owner and under its context. Immutable after it is made: it
/// holds its key and does no keychain work afterwards, and may be used from several threads at once.
class TPAnnotationCipher {
 public:
  static constexpr std::size_t kMaximumOwnerBytes = 512;
  static constexpr std::size_t kMaximumContextBytes = 4096;
  /// 256 KiB + 4 KiB.
  static constexpr std::size_t kMaximumPlaintextBytes = 266240;
  static constexpr std::size_t kMaximumBoxBytes = kMaximumPlaintextBytes + kBoxOverhead;

  /// The cipher of `owner` (1 to 512 UTF-8 bytes, else Cocoa 259) with its key from the key queue, created when
  /// missing only if `create`. Blocks for up to five seconds; not on the main thread.
  static Result<std::shared_ptr<const TPAnnotationCipher>> withOwner(std::string_view owner, bool create);
  /// The cipher of `owner` with a key already at hand.
  static Result<std::shared_ptr<const TPAnnotationCipher>> withKey(SymmetricKey key, std::string_view owner);

  /// Seals 1 to 266240 bytes (else Cocoa 514) under a context of 1 to 4096 bytes (else Cocoa 259).
  Result<Bytes> seal(ByteSpan plaintext, ByteSpan context) const;
  /// Opens a box of 28 to 266268 bytes (else Cocoa 259) sealed under the same owner and context.
  Result<Bytes> open(ByteSpan box, ByteSpan context) const;

  /// The associated data for `context`: the owner's prefix, then the context (Cocoa 259 for a bad context).
  Result<Bytes> associatedData(ByteSpan context) const;

  TPAnnotationCipher(SymmetricKey key, Bytes prefix) : key_(std::move(key)), prefix_(std::move(prefix)) {}

 private:
  SymmetricKey key_;
  Bytes prefix_;
};

}  // namespace tolvo_pdf::macos
