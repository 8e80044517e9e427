#include "platform/services/keys/SealedBox.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "core/base/Random.h"

namespace tolvo_pdf::macos {
namespace {

// OpenSSL 3 looks the algorithm up on every one-shot call: fetch it once, and keep one context a thread for each
// direction, so that sealing a chunk allocates nothing.
const EVP_CIPHER* aes256Gcm() {
  static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

/// A context, and the key that it was last set up with. Naming the cipher again makes the library drop the
/// context's state, allocate a new one and expand the key again; a box under the same key needs only its nonce.
/// The copy of the key goes with the context.
struct Context {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::array<std::uint8_t, kKeyBytes> key{};
  bool keyed = false;
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() {
    OPENSSL_cleanse(key.data(), key.size());
    EVP_CIPHER_CTX_free(ctx);
  }
};

Context& encryptContext() {
  thread_local Context context;
  return context;
}

Context& decryptContext() {
  thread_local Context context;
  return context;
}

/// Sets `context` up for one box under `key` and `nonce`. A context that failed on its way through a box is set up
/// in full again, as is one last set up with another key.
bool begin(Context& context, const SymmetricKey& key, const std::uint8_t* nonce, bool encrypt) {
  const std::uint8_t* material = key.bytes().data();
  auto init = [&](const EVP_CIPHER* cipher, const std::uint8_t* keyBytes) {
    return encrypt ? EVP_EncryptInit_ex2(context.ctx, cipher, keyBytes, nonce, nullptr) == 1
                   : EVP_DecryptInit_ex2(context.ctx, cipher, keyBytes, nonce, nullptr) == 1;
  };
  if (context.keyed && CRYPTO_memcmp(context.key.data(), material, kKeyBytes) == 0 && init(nullptr, nullptr))
    return true;
  context.keyed = false;
  if (!init(aes256Gcm(), material)) return false;
  std::memcpy(context.key.data(), material, kKeyBytes);
  context.keyed = true;
  return true;
}

// The library counts in int: feed long inputs in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

bool feedAssociatedData(EVP_CIPHER_CTX* ctx, ByteSpan data, bool encrypt) {
  while (!data.empty()) {
    std::size_t n = std::min(data.size(), kSlice);
    int written = 0;
    int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &written, data.data(), static_cast<int>(n))
                     : EVP_DecryptUpdate(ctx, nullptr, &written, data.data(), static_cast<int>(n));
    if (ok != 1) return false;
    data = data.subspan(n);
  }
  return true;
}

// GCM is a stream mode: every update writes exactly as many bytes as it reads.
bool transform(EVP_CIPHER_CTX* ctx, ByteSpan in, std::uint8_t* out, bool encrypt) {
  while (!in.empty()) {
    std::size_t n = std::min(in.size(), kSlice);
    int written = 0;
    int ok = encrypt ? EVP_EncryptUpdate(ctx, out, &written, in.data(), static_cast<int>(n))
                     : EVP_DecryptUpdate(ctx, out, &written, in.data(), static_cast<int>(n));
    if (ok != 1 || static_cast<std::size_t>(written) != n) return false;
    in = in.subspan(n);
    out += n;
  }
  return true;
}

}  // namespace

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

struct SymmetricKey::Material : std::array<std::uint8_t, kKeyBytes> {
  Material() = default;
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;
  ~Material() { OPENSSL_cleanse(data(), size()); }
};

std::optional<SymmetricKey> SymmetricKey::fromBytes(ByteSpan bytes) {
  if (bytes.size() != kKeyBytes) return std::nullopt;
  auto material = std::make_shared<Material>();
  std::memcpy(material->data(), bytes.data(), kKeyBytes);
  return SymmetricKey(std::move(material));
}

SymmetricKey SymmetricKey::random() {
  auto material = std::make_shared<Material>();
  randomBytes(*material);
  return SymmetricKey(std::move(material));
}

namespace sealing_detail {

Result<void> sealWithNonce(const SymmetricKey& key, std::span<const std::uint8_t, kNonceBytes> nonce,
                           ByteSpan plaintext, ByteSpan associatedData, std::span<std::uint8_t> box) {
  if (box.size() != plaintext.size() + kBoxOverhead) return cocoaError(CocoaCode::fileWriteUnknown);
  Context& context = encryptContext();
  EVP_CIPHER_CTX* ctx = context.ctx;
  if (aes256Gcm() == nullptr || ctx == nullptr) return cryptoError(CryptoCode::libraryFailure);
  std::uint8_t* out = box.data();
  std::memcpy(out, nonce.data(), kNonceBytes);
  int finalBytes = 0;
  if (!begin(context, key, nonce.data(), true) || !feedAssociatedData(ctx, associatedData, true) ||
      !transform(ctx, plaintext, out + kNonceBytes, true) ||
      EVP_EncryptFinal_ex(ctx, out + kNonceBytes + plaintext.size(), &finalBytes) != 1 || finalBytes != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out + kNonceBytes + plaintext.size()) != 1) {
    context.keyed = false;
    OPENSSL_cleanse(box.data(), box.size());
    return cryptoError(CryptoCode::libraryFailure);
  }
  return {};
}

}  // namespace sealing_detail

Result<void> sealBoxInto(const SymmetricKey& key, ByteSpan plaintext, ByteSpan associatedData,
                         std::span<std::uint8_t> box) {
  std::array<std::uint8_t, kNonceBytes> nonce;
  randomNonceBytes(nonce);
  return sealing_detail::sealWithNonce(key, nonce, plaintext, associatedData, box);
}

Result<Bytes> sealBox(const SymmetricKey& key, ByteSpan plaintext, ByteSpan associatedData) {
  Bytes box(plaintext.size() + kBoxOverhead);
  if (auto sealed = sealBoxInto(key, plaintext, associatedData, box); !sealed) return sealed.error();
  return box;
}

Result<void> openBoxInto(const SymmetricKey& key, ByteSpan box, ByteSpan associatedData,
                         std::span<std::uint8_t> plaintext) {
  if (box.size() < kBoxOverhead) return cryptoError(CryptoCode::incorrectParameterSize);
  if (plaintext.size() != box.size() - kBoxOverhead) return cocoaError(CocoaCode::fileReadUnknown);
  Context& context = decryptContext();
  EVP_CIPHER_CTX* ctx = context.ctx;
  if (aes256Gcm() == nullptr || ctx == nullptr) return cryptoError(CryptoCode::libraryFailure);
  ByteSpan nonce = box.first(kNonceBytes);
  ByteSpan ciphertext = box.subspan(kNonceBytes, plaintext.size());
  // The library takes the expected tag through a non-const pointer; it only reads it.
  std::array<std::uint8_t, kTagBytes> tag;
  std::memcpy(tag.data(), box.data() + kNonceBytes + plaintext.size(), kTagBytes);
  if (!begin(context, key, nonce.data(), false) || !feedAssociatedData(ctx, associatedData, false) ||
      !transform(ctx, ciphertext, plaintext.data(), false) ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1) {
    context.keyed = false;
    if (!plaintext.empty()) OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return cryptoError(CryptoCode::libraryFailure);
  }
  int finalBytes = 0;
  if (EVP_DecryptFinal_ex(ctx, plaintext.data() + plaintext.size(), &finalBytes) != 1) {
    context.keyed = false;
    // The tag did not verify: nothing of the plaintext may leave.
    if (!plaintext.empty()) OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return cryptoError(CryptoCode::authenticationFailure);
  }
  return {};
}

Result<Bytes> openBox(const SymmetricKey& key, ByteSpan box, ByteSpan associatedData) {
  if (box.size() < kBoxOverhead) return cryptoError(CryptoCode::incorrectParameterSize);
  Bytes plaintext(box.size() - kBoxOverhead);
  if (auto opened = openBoxInto(key, box, associatedData, plaintext); !opened) return opened.error();
  return plaintext;
}

}  // namespace tolvo_pdf::macos
