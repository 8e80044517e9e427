#pragma once

// Internal to core/store: the byte writer of the recovery and transport archives, which refuses to grow past a
// bound that already counts the 64-character trailer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/Bytes.h"
#include "core/drawing/Identity.h"

namespace tolvo_pdf::drawing::detail {

class CappedWriter {
 public:
  /// Every append checks first that the bytes, with `trailer` more, stay within `cap`; else throws `overflow`.
  CappedWriter(std::size_t cap, std::size_t trailer, const char* overflow)
      : cap_(cap), trailer_(trailer), overflow_(overflow) {}
  /// The same, with room for `expected` bytes, trailer included, set aside at once.
  CappedWriter(std::size_t cap, std::size_t trailer, const char* overflow, std::size_t expected)
      : out_(std::min(expected, cap)), cap_(cap), trailer_(trailer), overflow_(overflow) {}

  void bytes(ByteSpan data) {
    room(data.size());
    out_.bytes(data);
  }
  void bytes(std::string_view text) { bytes(asBytes(text)); }
  void u8(std::uint8_t value) {
    room(1);
    out_.u8(value);
  }
  void integer(std::uint32_t value) {
    room(4);
    out_.u32(value);
  }
  void u64(std::uint64_t value) {
    room(8);
    out_.u64(value);
  }
  void f64(double value) {
    room(8);
    out_.f64(value);
  }
  template <typename Tag>
  void identity(const Identity<Tag>& id) {
    bytes(id.bytes);
  }

  std::size_t size() const { return out_.size(); }
  const Bytes& data() const { return out_.data(); }
  /// Fails as `sealed` would fail for want of room, without sealing: what is written so far is the body that the
  /// trailer would seal.
  const Bytes& sealable() const {
    room(trailer_);
    return out_.data();
  }
  /// `sealable`, handing the bytes over.
  Bytes takeSealable() {
    room(trailer_);
    return out_.take();
  }
  /// Appends the SHA-256 of everything written as 64 lowercase hexadecimal characters, and hands the bytes over.
  Bytes sealed() {
    std::string digest = dataSHA256(out_.data());
    bytes(digest);
    return out_.take();
  }

 private:
  void room(std::size_t n) const {
    require(out_.size() <= cap_ && n <= cap_ - out_.size() && trailer_ <= cap_ - out_.size() - n, overflow_);
  }

  ByteWriter out_;
  std::size_t cap_;
  std::size_t trailer_;
  const char* overflow_;
};

}  // namespace tolvo_pdf::drawing::detail
