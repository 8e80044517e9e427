#include "platform/system/memory/FreedMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace tolvo_pdf::macos {
namespace {

// The setting is glibc's allocator's: the sanitizers bring allocators of their own, which place every block their way.
#if defined(__GLIBC__) && !defined(TOLVO_SANITIZED)

// Through a volatile pointer, so that the compiler cannot pair the calls away.
void* (*volatile allocate)(std::size_t) = std::malloc;

std::size_t mappedBlocks() { return mallinfo2().hblks; }

TEST(FreedMemory, LargeBlocksStayMappedAfterALargerOneIsFreed) {
  keepLargeBlocksMapped();
  // Freeing a mapped block would otherwise raise the allocator's threshold past the blocks that follow, and place
  // them in the heap, where what they leave stays resident.
  void* larger = allocate(std::size_t{16} << 20);
  ASSERT_NE(larger, nullptr);
  std::memset(larger, 1, 4096);
  std::free(larger);
  const std::size_t before = mappedBlocks();
  void* large = allocate(std::size_t{8} << 20);
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 4096);
  EXPECT_EQ(mappedBlocks(), before + 1);
  std::free(large);
  EXPECT_EQ(mappedBlocks(), before);
  // Small blocks still come from the heap.
  void* small = allocate(4096);
  EXPECT_EQ(mappedBlocks(), before);
  std::free(small);
}

#endif

}  // namespace
}  // namespace tolvo_pdf::macos
