#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

namespace tolvo_pdf::drawing {

/// The 32 bytes that a digest's 64 lowercase hexadecimal characters spell: the key of the in-memory indexes that
/// are looked up on every object read. A key costs no allocation, and hashing and comparing it half of what its
/// spelling would cost. Byte order is the order of the spellings.
struct AnnotationDigestKey {
  std::array<std::uint8_t, 32> bytes{};

  /// Compared a word at a time: every lookup of the indexes ends in one comparison.
  friend bool operator==(const AnnotationDigestKey& a, const AnnotationDigestKey& b) {
    std::uint64_t x[4], y[4];
    std::memcpy(x, a.bytes.data(), sizeof x);
    std::memcpy(y, b.bytes.data(), sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
  }
  friend auto operator<=>(const AnnotationDigestKey&, const AnnotationDigestKey&) = default;
};

/// A key is a SHA-256, so any eight of its bytes are as well spread as a hash of all 32 would be.
struct AnnotationDigestKeyHash {
  std::size_t operator()(const AnnotationDigestKey& key) const {
    std::uint64_t word;
    std::memcpy(&word, key.bytes.data(), sizeof word);
    return static_cast<std::size_t>(word);
  }
};

/// The key of a digest; none unless it is 64 lowercase hexadecimal characters.
std::optional<AnnotationDigestKey> annotationDigestKey(std::string_view digest);

}  // namespace tolvo_pdf::drawing
