#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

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

  const char* data() const { return heap_ != nullptr ? heap_ : inPlace_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size_; }
  char operator[](std::size_t i) const { return data()[i]; }
  char& operator[](std::size_t i) { return (heap_ != nullptr ? heap_ : inPlace_)[i]; }
  void clear() {
    release();
    size_ = 0;
  }
  /// Takes a copy of `size` characters at `text`, which may lie in this text itself.
  void assign(const char* text, std::size_t size) {
    if (size <= kInPlace) {
      std::memmove(inPlace_, text, size);
      release();
    } else {
      char* copy = new char[size];
      std::memcpy(copy, text, size);
      release();
      heap_ = copy;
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
  void release() {
    delete[] heap_;
    heap_ = nullptr;
  }
  void take(AnnotationDigestText& other) {
    size_ = other.size_;
    heap_ = other.heap_;
    if (heap_ == nullptr) std::memcpy(inPlace_, other.inPlace_, size_);
    other.heap_ = nullptr;
    other.size_ = 0;
  }

  char inPlace_[kInPlace];
  std::uint32_t size_ = 0;
  char* heap_ = nullptr;
};

}  // namespace tolvo_pdf::drawing
