#pragma once

// The primitives of the PDFium annotation adders. Internal to core/pdf; used with the engine lock held.

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/pdf/PageTransform.h"
#include "core/pdf/Pdfium.h"

namespace tolvo_pdf::pdfium {

/// Annotation subtypes the engine creates.
enum class Subtype : int { text = 1, square = 5, circle = 6, highlight = 9, ink = 15 };

/// Annotation flags written: print, and for notes also no-rotate.
inline constexpr int kFlagPrint = 4;
inline constexpr int kFlagPrintNoRotate = 20;

/// Appearance content as it is written: a number in fixed notation with five decimals, whatever the process locale
/// (2 is "2.00000", -0.5 is "-0.50000"), an integer as it stands, text as given.
class Commands {
 public:
  Commands() = default;
  Commands(Commands&&) noexcept = default;
  Commands& operator=(Commands&&) noexcept = default;

  Commands& operator<<(double value);
  Commands& operator<<(int value);
  Commands& operator<<(char c) {
    room(1);
    text_[size_++] = c;
    return *this;
  }
  Commands& operator<<(std::string_view text) {
    if (text.empty()) return *this;
    room(text.size());
    std::memcpy(text_.get() + size_, text.data(), text.size());
    size_ += text.size();
    return *this;
  }
  std::string str() const { return std::string(view()); }
  std::string_view view() const { return {text_.get(), size_}; }
  /// Makes room for `size` characters in all, the expected length.
  void reserve(std::size_t size) {
    if (size > size_) room(size - size_);
  }

 private:
  /// Makes room for `more` characters after the content.
  void room(std::size_t more) {
    if (capacity_ - size_ < more) grow(more);
  }
  void grow(std::size_t more);

  // The text is written into a buffer of its own: appending a number is then a few stores, not a string append.
  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Fresh appearance content.
inline Commands commands() { return {}; }

/// Throws "Invalid coordinate" for an edge that is not finite or beyond ±1e7, and "Rectangle must have positive
/// dimensions" unless right > left and top > bottom.
void validateRect(const Rect& rect);

/// An annotation created at the end of a page's list, removed again on destruction unless committed. Lives inside
/// the engine lock and the lifetime of its page.
class Annotation {
 public:
  Annotation(const Api& api, FPDF_PAGE page, Subtype subtype);
  ~Annotation();
  Annotation(const Annotation&) = delete;
  Annotation& operator=(const Annotation&) = delete;

  FPDF_ANNOTATION get() const { return handle_; }
  void commit() { committed_ = true; }

 private:
  const Api& api_;
  FPDF_PAGE page_;
  int index_;
  FPDF_ANNOTATION handle_ = nullptr;
  bool committed_ = false;
};

/// Sets the rectangle, the annotation colour (red, or the highlight yellow at alpha 90) and the border width.
void setup(const Api& api, Annotation& annotation, const Rect& rect, double borderWidth, bool highlight);

/// Installs `stream` as the normal appearance and the flags, and commits the annotation.
void setAppearance(const Api& api, Annotation& annotation, std::string_view stream, int flags);

}  // namespace tolvo_pdf::pdfium
