#include "platform/system/memory/FreedMemory.h"

#include <malloc.h>

namespace tolvo_pdf::macos {

// The allocator's thresholds are the host's: the library shares its process and sets none of them. Fixing the
// threshold for mapped blocks would stop the allocator from raising it past the large blocks that a process frees
// and allocates again, and every such block would then cost a fresh mapping and its page faults.

void releaseFreedMemory() {
#if defined(__GLIBC__)
  // Also returns free pages in the middle of each arena, not only its top.
  ::malloc_trim(0);
#endif
}

}  // namespace tolvo_pdf::macos
