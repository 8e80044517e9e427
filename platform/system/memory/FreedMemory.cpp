#include "platform/system/memory/FreedMemory.h"

#include <malloc.h>

namespace tolvo_pdf::macos {

void releaseFreedMemory() {
#if defined(__GLIBC__)
  // Also returns free pages in the middle of each arena, not only its top.
  ::malloc_trim(0);
#endif
}

}  // namespace tolvo_pdf::macos
