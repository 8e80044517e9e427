#include "platform/system/memory/FreedMemory.h"

#include <malloc.h>

#include <mutex>

namespace tolvo_pdf::macos {

namespace {

constexpr int kMappedBlockBytes = 4 << 20;
constexpr int kTrimBytes = 1 << 20;

// From the moment the library is loaded, so that what the process allocates before its first opening is placed
// the same way.
[[maybe_unused]] const bool kLargeBlocksMapped = (keepLargeBlocksMapped(), true);

}  // namespace

void releaseFreedMemory() {
#if defined(__GLIBC__)
  // Also returns free pages in the middle of each arena, not only its top.
  ::malloc_trim(0);
#endif
}

void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
  // Fixing the first threshold also fixes the one for the free space a heap keeps at its top, at its default of
  // 128 KiB, where a busy thread gives pages back and takes them again at every turn (a reopening took 7% longer).
  static std::once_flag once;
  std::call_once(once, [] {
    ::mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    ::mallopt(M_TRIM_THRESHOLD, kTrimBytes);
  });
#endif
}

}  // namespace tolvo_pdf::macos
