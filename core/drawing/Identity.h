#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/base/Bytes.h"

namespace tolvo_pdf::drawing {

/// 16 bytes compared bytewise as unsigned values; all zero means no identity.
template <typename Tag>
struct Identity {
  std::array<std::uint8_t, 16> bytes{};

  bool isZero() const {
    for (auto b : bytes)
      if (b != 0) return false;
    return true;
  }
  friend bool operator==(const Identity&, const Identity&) = default;
  /// Lexicographic over the bytes as unsigned values, compared eight bytes at a time: identities key the sets and
  /// maps that every whole-list operation walks.
  friend std::strong_ordering operator<=>(const Identity& a, const Identity& b) {
    if (auto order = a.half(0) <=> b.half(0); order != 0) return order;
    return a.half(8) <=> b.half(8);
  }

 private:
  /// Eight bytes from `offset` as a big-endian number, so that numeric order is byte order.
  std::uint64_t half(std::size_t offset) const {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
  }
};

struct MarkIdTag;
struct PageIdTag;
/// Names a mark, a group of marks, a sticky note or a page text story.
using MarkId = Identity<MarkIdTag>;
/// Names a page of a document.
using PageId = Identity<PageIdTag>;

/// A fresh random identity with the RFC 4122 version-4 and variant bits; never all zero.
MarkId newMarkId();
PageId newPageId();

/// How strictly a mark set is held to the interactive limits. The store treats every non-zero value as complete.
enum class DrawingAdmission : std::int32_t {
  standard = 0,  ///< every session limit refuses
  complete = 1,  ///< large sets are admitted and the undo history drops its oldest commands instead
};

/// The program's one content hash: SHA-256 as 64 lowercase hexadecimal characters.
std::string dataSHA256(ByteSpan data);

}  // namespace tolvo_pdf::drawing
