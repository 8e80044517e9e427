#pragma once

#include <functional>
#include <memory>

#include "core/base/Bytes.h"
#include "platform/system/channel/FlutterChannel.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// Limits of the "prepareLegacyInk" method's argument.
inline constexpr std::size_t kMaxLegacyInkPdfBytes = 536870912;
inline constexpr std::size_t kMaxLegacyInkStrokes = 2000;

/// What the editor's "prepareLegacyInk" hands to the worker queue: the legacy PDF's bytes (shared, not copied) and
/// the stroke records.
struct LegacyInkArguments {
  std::shared_ptr<const Bytes> pdf;
  FlutterValue strokes;
};

/// Checks the argument dictionary {"bytes": typed data of 1 byte to 512 MiB, "strokes": a list of at most 2000
/// records} on the main thread, before anything is queued. Throws `Error("Invalid migration input")`, which the
/// editor answers at once like any refused argument.
LegacyInkArguments legacyInkArguments(const FlutterValue& arguments);

/// Runs `work` as one job of `worker` and answers `result` exactly once, on the main thread: with the value that
/// `work` returns, with `TPError` of the message of a standard exception, or with `TPError("Invalid editor
/// command")` for any other exception. A job that never runs is answered by the reply itself ("reply_dropped").
/// Any thread.
void answerFromWorker(SerialQueue& worker, FlutterResult result, std::function<FlutterValue()> work);

}  // namespace tolvo_pdf::macos
