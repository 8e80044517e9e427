#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

// Inlined into a vector's reallocation, GCC 12 follows the copies below on paths that the sizes rule out (a text of
// no room, an offset past the end) and warns of them; nothing is written outside the text.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace tolvo_pdf::drawing {

/// A digest as a reference spells it. Every read, scan and save copies and drops references by the ten thousand,
/// so a spelling of up to 64 characters (a SHA-256's) lies in place and costs the allocator nothing; a longer text,
/// which only a reference from outside can carry and its checks refuse, is kept as given on the heap. Reads as a
/// `std::string_view`, and converts to a `std::string` where one is asked for.
class AnnotationDigestText {
 public:
  static constexpr std::size_t kInPlace = 64;

  AnnotationDigestText() = default;
  AnnotationDigestText(std::string_view text) { assign(text.data(), text.size()); }
  AnnotationDigestText(const std::string& text) : AnnotationDigestText(std::string_view(text)) {}
  AnnotationDigestText(const char* text) : AnnotationDigestText(std::string_view(text)) {}
  AnnotationDigestText(const AnnotationDigestText& other) { assign(other.data(), other.size_); }
  AnnotationDigestText(AnnotationDigestText&& other) noexcept { take(other); }
  AnnotationDigestText& operator=(const AnnotationDigestText& other) {
    if (this != &other) assign(other.data(), other.size_);
    return *this;
  }
  AnnotationDigestText& operator=(AnnotationDigestText&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  AnnotationDigestText& operator=(std::string_view text) {
    assign(text.data(), text.size());
    return *this;
  }
  AnnotationDigestText& operator=(const std::string& text) { return *this = std::string_view(text); }
  AnnotationDigestText& operator=(const char* text) { return *this = std::string_view(text); }
  ~AnnotationDigestText() { release(); }

  const char* data() const { return onHeap() ? heap() : bytes_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size_; }
  char operator[](std::size_t i) const { return data()[i]; }
  char& operator[](std::size_t i) { return (onHeap() ? heap() : bytes_)[i]; }
  void clear() { release(); }
  /// Takes a copy of `size` characters at `text`, which may lie in this text itself.
  void assign(const char* text, std::size_t size) {
    if (size <= kInPlace) {
      if (onHeap()) {
        char* old = heap();
        std::memcpy(bytes_, text, size);
        delete[] old;
      } else {
        std::memmove(bytes_, text, size);
      }
    } else {
      char* copy = new char[size];
      std::memcpy(copy, text, size);
      release();
      std::memcpy(bytes_, &copy, sizeof copy);
    }
    size_ = static_cast<std::uint32_t>(size);
  }

  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }

  friend bool operator==(const AnnotationDigestText& a, const AnnotationDigestText& b) {
    return a.size_ == b.size_ && std::memcmp(a.data(), b.data(), a.size_) == 0;
  }
  friend bool operator==(const AnnotationDigestText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const AnnotationDigestText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const AnnotationDigestText& a, const char* b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const AnnotationDigestText& a, const AnnotationDigestText& b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const AnnotationDigestText& a, std::string_view b) { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const AnnotationDigestText& a, const std::string& b) {
    return a.view() <=> std::string_view(b);
  }

  friend std::string operator+(const AnnotationDigestText& a, std::string_view b) {
    std::string out;
    out.reserve(a.size_ + b.size());
    out.append(a.view()).append(b);
    return out;
  }
  friend std::string operator+(std::string_view a, const AnnotationDigestText& b) {
    std::string out;
    out.reserve(a.size() + b.size_);
    out.append(a).append(b.view());
    return out;
  }
  friend std::string operator+(const AnnotationDigestText& a, const char* b) { return a + std::string_view(b); }
  friend std::string operator+(const char* a, const AnnotationDigestText& b) { return std::string_view(a) + b; }
  friend std::string operator+(const std::string& a, const AnnotationDigestText& b) { return std::string_view(a) + b; }
  friend std::string operator+(const AnnotationDigestText& a, const std::string& b) { return a + std::string_view(b); }

  friend std::ostream& operator<<(std::ostream& out, const AnnotationDigestText& text) { return out << text.view(); }

 private:
  bool onHeap() const { return size_ > kInPlace; }
  /// A longer text's characters, whose address the place of the characters holds.
  char* heap() const {
    char* at;
    std::memcpy(&at, bytes_, sizeof at);
    return at;
  }
  void release() {
    if (onHeap()) delete[] heap();
    size_ = 0;
  }
  void take(AnnotationDigestText& other) {
    size_ = other.size_;
    std::memcpy(bytes_, other.bytes_, onHeap() ? sizeof(char*) : size_);
    other.size_ = 0;
  }

  char bytes_[kInPlace];
  std::uint32_t size_ = 0;
};

}  // namespace tolvo_pdf::drawing

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
