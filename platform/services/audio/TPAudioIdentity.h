#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Bytes.h"
#include "platform/services/ServiceError.h"

namespace tolvo_pdf::macos {

/// The identity of one recording: the scope it belongs to (the JSON text of three strings, whose first names the
/// owner of the sealing key) and its asset id. Every sealed record of its spool is bound to it. A value, built only
/// through `make`; any thread.
struct TPAudioIdentity {
  static constexpr std::size_t kMaximumScopeBytes = 16384;
  static constexpr std::size_t kScopeStrings = 3;
  static constexpr std::size_t kAssetBytes = 32;

  std::string scope;  ///< as given; never re-serialised, since it is bound into every record
  std::string asset;  ///< 32 lowercase hexadecimal characters

  /// Checks, in order: the scope's size, the JSON reader (whose error passes unchanged), three non-empty strings
  /// of at most 512 characters without NUL, and the asset id. Every other refusal is code 1 of the media domain.
  static Result<TPAudioIdentity> make(std::string_view scope, std::string_view asset);

  /// The associated data of a record: the compact JSON array of the spool label, the scope, the asset and
  /// `record`.
  Bytes context(std::string_view record) const;
  Bytes headerContext() const;
  Bytes footerContext() const;
  Bytes chunkContext(std::uint64_t index) const;
};

/// True when `text` has the form of an asset id: exactly 32 characters of "0123456789abcdef".
bool isAssetId(std::string_view text);

/// The key owner of a scope text: its first string. The JSON reader's error passes unchanged; a text that is no
/// array of strings, or an empty one, is code 1 of the media domain.
Result<std::string> scopeOwner(std::string_view scope);

}  // namespace tolvo_pdf::macos
