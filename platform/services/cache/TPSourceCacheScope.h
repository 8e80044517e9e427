#pragma once

#include <string>
#include <string_view>

#include "core/base/Bytes.h"
#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos {

/// The name of one source-cache entry: a JSON array of six strings composed by the host, and its storage key,
/// the SHA-256 of exactly that text. Built only through `make`, which checks the pair. A value; any thread.
struct TPSourceCacheScope {
  static constexpr std::size_t kMaximumTextBytes = 16384;
  static constexpr std::size_t kStrings = 6;

  std::string canonical;  ///< the text as given, never re-serialised: it is bound into every sealed chunk
  std::string key;        ///< the storage key: 64 lowercase hexadecimal characters
  std::string owner;      ///< string 1: the owner of the keychain key that seals the entry
  std::string hash;       ///< string 5: the SHA-256 of the cached bytes, lowercase hexadecimal

  /// Checks, in order: the text's size, the JSON reader (whose error passes unchanged), six non-empty strings of
  /// at most 512 characters without NUL, string 5 and the key as lowercase SHA-256 hexadecimal, and the key as
  /// the digest of the text. Every other refusal is code 1 of "TolvoPDFSourceCache".
  static Result<TPSourceCacheScope> make(std::string_view canonical, std::string_view storageKey);

  /// SHA-256 of `bytes` as 64 lowercase hexadecimal characters.
  static std::string digest(ByteSpan bytes);
};

}  // namespace tolvo_pdf::macos
