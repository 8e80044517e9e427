#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Error.h"

namespace tolvo_pdf {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline ByteSpan asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// Reads fixed-width values from a byte span. Every read is bounds-checked: reading past the end throws
/// `Error(failure)`, with the message that the format gives for a truncated or malformed input. Integers are
/// little-endian unless the name ends in `Be`; doubles are IEEE 754 bit patterns, copied exactly (-0 and NaN
/// payloads survive). The reader does not own the bytes.
class ByteReader {
 public:
  ByteReader(ByteSpan data, const char* failure) : data_(data), failure_(failure) {}

  std::uint8_t u8() { return take(1)[0]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
  std::uint64_t u64() { return little(8); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  double f64() { return std::bit_cast<double>(u64()); }
  std::uint16_t u16Be() { return static_cast<std::uint16_t>(big(2)); }
  std::uint32_t u32Be() { return static_cast<std::uint32_t>(big(4)); }
  std::uint64_t u64Be() { return big(8); }

  /// The next `count` bytes, as a view into the input.
  ByteSpan bytes(std::size_t count) { return take(count); }

  template <std::size_t N>
  std::array<std::uint8_t, N> array() {
    std::array<std::uint8_t, N> out;
    auto source = take(N);
    std::memcpy(out.data(), source.data(), N);
    return out;
  }

  /// A u32 length followed by that many bytes, as a string. A length above `maxBytes` throws `failure` before
  /// anything is allocated. UTF-8 validity is the caller's check.
  std::string string(std::size_t maxBytes) { return string(maxBytes, failure_); }
  std::string string(std::size_t maxBytes, const char* tooLong) {
    std::uint32_t length = u32();
    require(length <= maxBytes, tooLong);
    auto source = take(length);
    return {reinterpret_cast<const char*>(source.data()), source.size()};
  }

  /// A u32 count, refused with `tooMany` when it exceeds `max` (checked before the caller allocates).
  std::uint32_t count(std::uint32_t max, const char* tooMany) {
    std::uint32_t value = u32();
    require(value <= max, tooMany);
    return value;
  }

  /// Checks that the next bytes equal `expected` (a magic), throwing `mismatch` otherwise.
  void expect(ByteSpan expected, const char* mismatch) {
    require(remaining() >= expected.size(), failure_);
    require(std::memcmp(data_.data() + offset_, expected.data(), expected.size()) == 0, mismatch);
    offset_ += expected.size();
  }
  void expect(std::string_view magic, const char* mismatch) { expect(asBytes(magic), mismatch); }

  /// Throws `trailing` unless every byte has been read.
  void expectEnd(const char* trailing) const { require(offset_ == data_.size(), trailing); }
  void expectEnd() const { expectEnd(failure_); }

  void skip(std::size_t count) { take(count); }
  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return data_.size() - offset_; }
  bool atEnd() const { return offset_ == data_.size(); }
  const char* failure() const { return failure_; }

 private:
  ByteSpan take(std::size_t count) {
    require(count <= remaining(), failure_);
    ByteSpan out = data_.subspan(offset_, count);
    offset_ += count;
    return out;
  }
  std::uint64_t little(std::size_t width) {
    auto source = take(width);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{source[i]} << (8 * i);
    return value;
  }
  std::uint64_t big(std::size_t width) {
    auto source = take(width);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | source[i];
    return value;
  }

  ByteSpan data_;
  std::size_t offset_ = 0;
  const char* failure_;
};

/// Appends fixed-width values to a growing buffer, in the same encodings as `ByteReader`.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::size_t reserve) { out_.reserve(reserve); }

  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) { little(value, 2); }
  void u32(std::uint32_t value) { little(value, 4); }
  void u64(std::uint64_t value) { little(value, 8); }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
  void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
  void u16Be(std::uint16_t value) { big(value, 2); }
  void u32Be(std::uint32_t value) { big(value, 4); }
  void u64Be(std::uint64_t value) { big(value, 8); }

  void bytes(ByteSpan data) { out_.insert(out_.end(), data.begin(), data.end()); }
  void bytes(std::string_view text) { bytes(asBytes(text)); }
  /// A u32 length and the bytes. The caller has checked the length against its format's limit.
  void string(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    bytes(text);
  }

  std::size_t size() const { return out_.size(); }
  const Bytes& data() const { return out_; }
  Bytes take() { return std::move(out_); }
  /// Empties the buffer and keeps its capacity, for a writer reused batch after batch.
  void clear() { out_.clear(); }

 private:
  // One append a value rather than one a byte: archives of millions of numbers are written at memory speed.
  void little(std::uint64_t value, std::size_t width) {
    std::uint8_t buffer[8];
    for (std::size_t i = 0; i < width; ++i) buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
    out_.insert(out_.end(), buffer, buffer + width);
  }
  void big(std::uint64_t value, std::size_t width) {
    std::uint8_t buffer[8];
    for (std::size_t i = 0; i < width; ++i) buffer[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    out_.insert(out_.end(), buffer, buffer + width);
  }

  Bytes out_;
};

/// Compares byte ranges as unsigned values.
inline bool equalBytes(ByteSpan a, ByteSpan b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace tolvo_pdf
