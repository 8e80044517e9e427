#include "platform/system/memory/FreedMemory.h"

#include <gtest/gtest.h>

#include "tests/support/AllocatorProbe.h"

namespace tolvo_pdf::macos {
namespace {

#if defined(TOLVO_GLIBC_ALLOCATOR)

// Linked in as the library is, with whatever it does when it is loaded: the allocator's settings stay the host's.
TEST(FreedMemory, HandingFreedMemoryBackLeavesTheAllocatorsThresholdsToTheHost) {
  EXPECT_TRUE(test::freedLargeBlockIsReused());
  releaseFreedMemory();
  EXPECT_TRUE(test::freedLargeBlockIsReused());
}

#endif

}  // namespace
}  // namespace tolvo_pdf::macos
