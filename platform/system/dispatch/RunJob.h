#pragma once

#include <string_view>

#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// Runs `job` on the calling thread. An exception that escapes it is logged with `queue` and goes no further: no
/// exception crosses a queue's thread or the Qt event loop.
void runGuarded(const Job& job, std::string_view queue) noexcept;

/// Runs `job` as `runGuarded` does, then destroys it on the calling thread.
void runAndDestroy(Job& job, std::string_view queue) noexcept;

}  // namespace tolvo_pdf::macos
