/*
 * Wraps a heap-allocated T behind the interface of an optional, with a null pointer standing for
 * the empty state. Moves hand over the pointer, while copies allocate or overwrite through the
 * private assign. Assigning a value writes into an existing T where there is one, so its address
 * survives, whereas emplace and move assignment from another wrapper replace the object. Code that
 * holds a reference to the contained value depends on that difference.
 */
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvo_pdf::drawing {

/// An optional value kept on the heap, read and written like `std::optional`: a part of a record that most
/// records lack then takes one pointer instead of its whole size. Copies are deep, so two records never share
/// a part; a moved-from one is empty.
template <typename T>
class IndirectOptional {
 public:
  using value_type = T;

  IndirectOptional() noexcept = default;
  IndirectOptional(std::nullopt_t) noexcept {}
  IndirectOptional(const T& value) : value_(std::make_unique<T>(value)) {}
  IndirectOptional(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
  IndirectOptional(const std::optional<T>& value) {
    if (value) value_ = std::make_unique<T>(*value);
  }
  // Only the contained value is moved: the source optional stays engaged with a moved-from T,
  // whereas moving from an IndirectOptional empties the source.
  IndirectOptional(std::optional<T>&& value) {
    if (value) value_ = std::make_unique<T>(std::move(*value));
  }
  IndirectOptional(const IndirectOptional& other) {
    if (other.value_) value_ = std::make_unique<T>(*other.value_);
  }
  IndirectOptional(IndirectOptional&&) noexcept = default;

  IndirectOptional& operator=(const IndirectOptional& other) {
    if (this != &other) assign(other.value_.get());
    return *this;
  }
  IndirectOptional& operator=(IndirectOptional&&) noexcept = default;
  IndirectOptional& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }
  IndirectOptional& operator=(const T& value) {
    assign(&value);
    return *this;
  }
  IndirectOptional& operator=(T&& value) {
    if (value_) {
      *value_ = std::move(value);
    } else {
      value_ = std::make_unique<T>(std::move(value));
    }
    return *this;
  }
  IndirectOptional& operator=(const std::optional<T>& value) {
    assign(value ? &*value : nullptr);
    return *this;
  }
  IndirectOptional& operator=(std::optional<T>&& value) {
    if (!value) {
      value_.reset();
    } else {
      *this = std::move(*value);
    }
    return *this;
  }

  /// The same value as a plain optional.
  operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return value_ != nullptr; }
  // The dereference operators follow the pointer unchecked, so a value must be present; value() is
  // the form that throws. A const wrapper gives out only a const T, which unique_ptr alone would
  // not ensure.
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  T& value() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <typename U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename... Args>
  T& emplace(Args&&... args) {
    // The new object is built before the old one is destroyed, so a throwing constructor leaves
    // the current value in place.
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }

  friend bool operator==(const IndirectOptional& a, const IndirectOptional& b) requires std::equality_comparable<T> {
    return a.value_ ? (b.value_ && *a.value_ == *b.value_) : !b.value_;
  }
  friend bool operator==(const IndirectOptional& a, std::nullopt_t) noexcept { return !a.value_; }
  friend bool operator==(const IndirectOptional& a, const std::optional<T>& b) requires std::equality_comparable<T> {
    return a.value_ ? (b && *a.value_ == *b) : !b;
  }

 private:
  // Common path of the copying assignments, where null means empty. Overwriting an existing object
  // saves an allocation but needs T to be copy-assignable as well as copy-constructible.
  void assign(const T* value) {
    if (!value) {
      value_.reset();
    } else if (value_) {
      *value_ = *value;
    } else {
      value_ = std::make_unique<T>(*value);
    }
  }

  std::unique_ptr<T> value_;
};

}  // namespace tolvo_pdf::drawing
