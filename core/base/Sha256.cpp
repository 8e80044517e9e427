/*
 * Hashes bytes through OpenSSL digest contexts and reports failures as Error. Input is fed in
 * slices, and finishing a digest also restarts the context for the next message. That restart lets
 * the one-shot function keep one hasher per thread.
 */
#include "core/base/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/base/Hex.h"

namespace tolvo_pdf {
namespace {

// OpenSSL 3 looks an algorithm up on every one-shot call; fetch it once.
const EVP_MD* sha256Algorithm() {
  // The initialiser runs once even when threads race to the first call; if it throws, the next
  // call tries the fetch again.
  static const EVP_MD* md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) throw Error("SHA-256 unavailable");
    return fetched;
  }();
  return md;
}

// Updates are bounded so that one call never hashes more than this.
constexpr std::size_t kSlice = 1 << 20;

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

void prepareSha256() { sha256Algorithm(); }

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (context_->ctx == nullptr || EVP_DigestInit_ex2(context_->ctx, sha256Algorithm(), nullptr) != 1)
    throw Error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::update(ByteSpan data) {
  // Empty input makes no OpenSSL call; 2.5 MiB goes in as 1 MiB, 1 MiB and 0.5 MiB.
  while (!data.empty()) {
    std::size_t n = std::min(data.size(), kSlice);
    if (EVP_DigestUpdate(context_->ctx, data.data(), n) != 1) throw Error("SHA-256 failed");
    data = data.subspan(n);
  }
}

Digest Sha256::finish() {
  Digest out;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, out.data(), &length) != 1 || length != out.size() ||
      EVP_DigestInit_ex2(context_->ctx, sha256Algorithm(), nullptr) != 1)
    throw Error("SHA-256 failed");
  return out;
}

Digest Sha256::sofar() {
  if (!scratch_) {
    scratch_ = std::make_unique<Context>();
    if (scratch_->ctx == nullptr) throw Error("SHA-256 unavailable");
  }
  Digest out;
  unsigned int length = 0;
  // Finalising ends a context, so it happens on a copy: context_ keeps its running state and can
  // take further updates.
  if (EVP_MD_CTX_copy_ex(scratch_->ctx, context_->ctx) != 1 ||
      EVP_DigestFinal_ex(scratch_->ctx, out.data(), &length) != 1 || length != out.size())
    throw Error("SHA-256 failed");
  return out;
}

Digest sha256(ByteSpan data) {
  thread_local Sha256 hash;
  hash.update(data);
  return hash.finish();
}

std::string sha256Hex(ByteSpan data) { return toHex(sha256(data)); }

}  // namespace tolvo_pdf
