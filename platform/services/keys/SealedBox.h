#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/base/Bytes.h"
#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos {

/// The one encrypted form of the program: AES-256-GCM in combined form, a fresh random 12-byte nonce, the
/// ciphertext (as long as the plaintext) and the 16-byte tag. Anything shorter than `kBoxOverhead` is no box.
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kBoxOverhead = kNonceBytes + kTagBytes;

/// Bytes that hold a secret (key material); wiped when they go. Move-only, so that no stray copy is left.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(ByteSpan bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { wipe(); }

  ByteSpan bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  void wipe();
  Bytes bytes_;
};

/// A 256-bit AES key. An immutable value: copies share one key, whose bytes are wiped when the last copy goes.
/// Safe to use from several threads at once.
class SymmetricKey {
 public:
  /// The key made of exactly `kKeyBytes` bytes; nothing for any other size.
  static std::optional<SymmetricKey> fromBytes(ByteSpan bytes);
  /// A new key from the kernel's random source.
  static SymmetricKey random();

  ByteSpan bytes() const { return *material_; }

 private:
  struct Material;
  explicit SymmetricKey(std::shared_ptr<const std::array<std::uint8_t, kKeyBytes>> material)
      : material_(std::move(material)) {}
  std::shared_ptr<const std::array<std::uint8_t, kKeyBytes>> material_;
};

/// Seals `plaintext` with `key`, a fresh random nonce and `associatedData`: the combined box, `kBoxOverhead` bytes
/// longer than the plaintext. Any thread.
Result<Bytes> sealBox(const SymmetricKey& key, ByteSpan plaintext, ByteSpan associatedData);

/// Seals into `box`, which must be exactly `plaintext.size() + kBoxOverhead` bytes long (chunked writers reuse
/// one buffer).
Result<void> sealBoxInto(const SymmetricKey& key, ByteSpan plaintext, ByteSpan associatedData,
                         std::span<std::uint8_t> box);

/// Opens a combined box. The plaintext is released only after the tag has verified.
Result<Bytes> openBox(const SymmetricKey& key, ByteSpan box, ByteSpan associatedData);

/// Opens into `plaintext`, which must be exactly `box.size() - kBoxOverhead` bytes long. When the tag does not
/// verify, `plaintext` is wiped before the error is returned.
Result<void> openBoxInto(const SymmetricKey& key, ByteSpan box, ByteSpan associatedData,
                         std::span<std::uint8_t> plaintext);

namespace sealing_detail {
/// Seals with a given nonce. Only for known-answer tests: a nonce must never be used twice with one key.
Result<void> sealWithNonce(const SymmetricKey& key, std::span<const std::uint8_t, kNonceBytes> nonce,
                           ByteSpan plaintext, ByteSpan associatedData, std::span<std::uint8_t> box);
}  // namespace sealing_detail

}  // namespace tolvo_pdf::macos
