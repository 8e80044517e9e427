/*
 * Turns a canvas command's false answer into a thrown Error.
 */
#include "platform/plugin/editor/text/CanvasRefusal.h"

#include <optional>
#include <string>

#include "core/base/Error.h"

namespace tolvo_pdf::macos {

void requireCanvas(TPGuardedCanvas& canvas, const std::function<bool()>& command, const char* fallback) {
  canvas.drawingState().setError(std::nullopt);
  if (command()) return;
  const std::optional<std::string>& reason = canvas.drawing().error();
  // A stored but empty reason counts as none, so the message is never blank unless fallback is.
  throw Error(reason && !reason->empty() ? *reason : std::string(fallback));
}

}  // namespace tolvo_pdf::macos
