#include "StoreTestSupport.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

namespace tolvo_pdf::store_test {
namespace {

constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::string_view kOwnerPrefix = "test-owner:";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Bytes seal(const std::array<std::uint8_t, 32>& key, ByteSpan plaintext, std::string_view context) {
  Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
  if (RAND_bytes(out.data(), kNonceBytes) != 1) throw Error("test cipher: no nonce");
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string aad = std::string(kOwnerPrefix) + std::string(context);
  int n = 0;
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
  if (sealed.size() < kNonceBytes + kTagBytes) throw Error("test cipher: truncated");
  std::size_t length = sealed.size() - kNonceBytes - kTagBytes;
  Bytes out(length);
  Bytes tag(sealed.end() - kTagBytes, sealed.end());
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string aad = std::string(kOwnerPrefix) + std::string(context);
  int n = 0;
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

AnnotationNamespace testNamespace(char seed) {
  return {std::string(64, seed), std::string(64, 'b'), std::string(64, 'c')};
}

posix::AnnotationCipher aesGcmCipher(std::uint8_t keySeed) {
  std::array<std::uint8_t, 32> key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(keySeed * 31 + i * 7);
  posix::AnnotationCipher cipher;
  cipher.seal = [key](ByteSpan bytes, std::string_view context) { return seal(key, bytes, context); };
  cipher.open = [key](ByteSpan bytes, std::string_view context) { return open(key, bytes, context); };
  return cipher;
}

TempDirectory::TempDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string parent = cache && *cache ? cache : std::string(std::getenv("HOME")) + "/.cache";
  parent += "/tolvo_pdf-store-tests";
  std::filesystem::create_directories(parent);
  std::string pattern = parent + "/run-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::chmod(path_.c_str(), 0700);
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::sub(const std::string& name) const {
  std::string path = path_ + "/" + name;
  ::mkdir(path.c_str(), 0700);
  ::chmod(path.c_str(), 0700);
  return path;
}

std::vector<std::string> TempDirectory::names(const std::string& directory) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Bytes MemoryStore::read(const AnnotationObjectRef& ref) {
  auto found = objects_.find(ref.digest);
  if (found == objects_.end() || !(found->second.first == ref)) throw Error("Annotation object is missing");
  return found->second.second;
}

ValidatedAnnotationObject MemoryStore::readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) {
  ++reads;
  Bytes bytes = read(ref);
  return {ref, decodeAnnotationObject(bytes, ref, ns)};
}

void MemoryStore::putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) {
  decodeAnnotationObject(bytes, ref, ns_);
  singles.push_back(ref);
  objects_[ref.digest] = {ref, Bytes(bytes.begin(), bytes.end())};
}

void MemoryStore::putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) {
  std::vector<AnnotationObjectRef> refs;
  for (const AnnotationVerifiedWrite& write : writes) {
    decodeAnnotationObject(write.bytes, write.ref, ns_);
    for (const AnnotationObjectRef& child : decodeAnnotationObject(write.bytes, write.ref, ns_).children) {
      // The contract: every child is stored already or earlier in the batch.
      EXPECT_TRUE(objects_.contains(child.digest)) << "child written after its parent";
    }
    objects_[write.ref.digest] = {write.ref, write.bytes};
    refs.push_back(write.ref);
  }
  batches.push_back(std::move(refs));
}

bool MemoryStore::isVerified(const AnnotationObjectRef& ref) {
  auto found = objects_.find(ref.digest);
  return found != objects_.end() && found->second.first == ref;
}

bool MemoryStore::compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected,
                                     const AnnotationObjectRef& root) {
  ++casCalls;
  if (head_.has_value() != expected.has_value() || (head_ && !(*head_ == *expected))) return false;
  head_ = root;
  return true;
}

}  // namespace tolvo_pdf::store_test
