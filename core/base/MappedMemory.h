#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tolvo_pdf {

/// Buffers of this many bytes or more are mapped from the system on their own instead of taken from the heap.
constexpr std::size_t kMappedBufferBytes = std::size_t{256} << 10;

/// Zero-filled pages of their own for `bytes` bytes, returned to the system whole by `unmapPages`. Throws
/// `std::bad_alloc` when the system has none.
void* mapPages(std::size_t bytes);
void unmapPages(void* pages, std::size_t bytes) noexcept;

/// An allocator that maps every allocation of `kMappedBufferBytes` or more on its own pages and takes smaller ones
/// from the heap. For large buffers that are made and dropped again and again while a document is open, such as
/// rendered tiles: in the heap, each dropped one would leave its pages resident for whatever comes next, and the
/// heap's own threshold for mapping rises with every large buffer it frees; mapped, a dropped buffer's pages go
/// back to the system at once.
template <class T>
struct MappedAllocator {
  using value_type = T;

  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes >= kMappedBufferBytes) return static_cast<T*>(mapPages(bytes));
    return std::allocator<T>().allocate(count);
  }

  void deallocate(T* pointer, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes >= kMappedBufferBytes) {
      unmapPages(pointer, bytes);
    } else {
      std::allocator<T>().deallocate(pointer, count);
    }
  }

  template <class U>
  bool operator==(const MappedAllocator<U>&) const noexcept {
    return true;
  }
};

/// The bytes of a large buffer, mapped on pages of their own once they reach `kMappedBufferBytes`.
using MappedBytes = std::vector<std::uint8_t, MappedAllocator<std::uint8_t>>;

}  // namespace tolvo_pdf
