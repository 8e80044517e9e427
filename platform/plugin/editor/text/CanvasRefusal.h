#pragma once

#include <functional>

#include "platform/plugin/editor/view/TPGuardedCanvas.h"

namespace tolvo_pdf::macos {

/// Runs one canvas command that stores its reason and answers false when it refuses, and throws that reason as
/// `tolvo_pdf::Error` (or `fallback` when the canvas gave none). The reason is cleared first, so that an earlier
/// refusal is never taken for this one. Main thread only.
void requireCanvas(TPGuardedCanvas& canvas, const std::function<bool()>& command, const char* fallback);

}  // namespace tolvo_pdf::macos
