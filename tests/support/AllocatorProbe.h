#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace tolvo_pdf::test {

// What the process's allocator does is glibc's, and its own only without the sanitizers, which bring allocators
// that place every block their way.
#if defined(__GLIBC__) && !defined(TOLVO_SANITIZED)
#define TOLVO_GLIBC_ALLOCATOR 1

/// Whether the allocator still follows its own threshold for mapped blocks, as glibc does when nobody fixes it: a
/// block of 8 MiB that was freed raises the threshold past its size, so the same block allocated again comes from
/// the heap rather than from a fresh mapping. A process whose threshold was fixed (`mallopt`) maps it every time.
inline bool freedLargeBlockIsReused() {
  // Through a volatile pointer, so that the compiler cannot pair the calls away.
  void* (*volatile allocate)(std::size_t) = std::malloc;
  constexpr std::size_t kLarge = std::size_t{8} << 20;
  void* first = allocate(kLarge);
  if (!first) return false;
  std::memset(first, 1, 4096);
  std::free(first);
  const std::size_t mapped = mallinfo2().hblks;
  void* again = allocate(kLarge);
  if (!again) return false;
  std::memset(again, 1, 4096);
  const bool reused = mallinfo2().hblks == mapped;
  std::free(again);
  return reused;
}

#endif

}  // namespace tolvo_pdf::test
