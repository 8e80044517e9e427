/*
 * Builds a pair of seal and open functions over OpenSSL's AES-256-GCM, both bound to one derived
 * key. Sealing writes nonce, ciphertext and tag into one buffer, and opening splits that buffer by
 * the same fixed sizes. Both prepend the same prefix to the context, so bytes sealed under one
 * context do not open under another.
 */
#include "TestCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace tolvo_pdf::store_test {
namespace {

constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::string_view kOwnerPrefix = "test-owner:";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Bytes seal(const std::array<std::uint8_t, 32>& key, ByteSpan plaintext, std::string_view context) {
  // Sized once for all three parts: 100 plaintext bytes give 128, with ciphertext at 12 and the
  // tag at 112.
  Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
  if (RAND_bytes(out.data(), kNonceBytes) != 1) throw Error("test cipher: no nonce");
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string aad = std::string(kOwnerPrefix) + std::string(context);
  int n = 0;
  // The order is fixed by GCM: associated data (null output) goes in before the plaintext, and the
  // tag can be read only after the final call. No nonce length is set because 12 bytes is the
  // default.
  bool ok =
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &n, plaintext.data(),
                        static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + n, &n) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + kNonceBytes + plaintext.size()) == 1;
  if (!ok) throw Error("test cipher: seal failed");
  return out;
}

Bytes open(const std::array<std::uint8_t, 32>& key, ByteSpan sealed, std::string_view context) {
  // Keeps the unsigned subtraction below from wrapping. Exactly 28 bytes is accepted and means an
  // empty plaintext.
  if (sealed.size() < kNonceBytes + kTagBytes) throw Error("test cipher: truncated");
  std::size_t length = sealed.size() - kNonceBytes - kTagBytes;
  Bytes out(length);
  Bytes tag(sealed.end() - kTagBytes, sealed.end());
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string aad = std::string(kOwnerPrefix) + std::string(context);
  int n = 0;
  // The final call does the tag check, so the tag must be set before it. Until then `out` holds
  // unauthenticated bytes, which the throw below discards.
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out.data(), &n, sealed.data() + kNonceBytes, static_cast<int>(length)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &n) == 1;
  if (!ok) throw Error("Cannot authenticate annotation storage; existing notes retained");
  return out;
}

}  // namespace

posix::AnnotationCipher aesGcmCipher(std::uint8_t keySeed) {
  std::array<std::uint8_t, 32> key;
  // Truncated to a byte: seed 1 gives 31, 38, 45 and so on. Since 31 is odd, different seeds
  // always differ in the first byte.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(keySeed * 31 + i * 7);
  posix::AnnotationCipher cipher;
  // The key is captured by value, so the functions stay usable after this call returns.
  cipher.seal = [key](ByteSpan bytes, std::string_view context) { return seal(key, bytes, context); };
  cipher.open = [key](ByteSpan bytes, std::string_view context) { return open(key, bytes, context); };
  return cipher;
}

}  // namespace tolvo_pdf::store_test
