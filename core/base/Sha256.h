#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/Bytes.h"

namespace tolvo_pdf {

using Digest = std::array<std::uint8_t, 32>;

/// Incremental SHA-256 (FIPS 180-4). Not copyable; one instance is used by one thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(ByteSpan data);
  void update(std::string_view text) { update(asBytes(text)); }
  /// The digest of everything fed since construction or the last `finish`; the hash then starts afresh.
  Digest finish();
  /// The digest of everything fed so far, without ending: further updates go on from the same state.
  Digest sofar();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  std::unique_ptr<Context> scratch_;  ///< for `sofar`, made on first use
};

/// Runs the crypto library's one-time set-up, and finds SHA-256, on the calling thread. The set-up keeps state of the
/// thread it runs on, which the library's own end at process exit releases for that thread only: run on a worker
/// queue's detached thread still ending as the process exits, it would be left behind. Call it from the thread that
/// lasts, before any worker hashes; later calls cost nothing.
void prepareSha256();

Digest sha256(ByteSpan data);
/// SHA-256 as 64 lowercase hexadecimal characters.
std::string sha256Hex(ByteSpan data);

}  // namespace tolvo_pdf
