/*
 * Covers both ends of a queued call: the arguments are checked before queuing, and the job's value
 * or exception is turned into the reply.
 */
#include "platform/legacy/TPLegacyInkMethod.h"

#include <exception>

#include "core/base/Error.h"
#include "platform/system/channel/ChannelError.h"

namespace tolvo_pdf::macos {
namespace {

constexpr char kUnknownFailure[] = "Invalid editor command";

}  // namespace

LegacyInkArguments legacyInkArguments(const FlutterValue& arguments) {
  const FlutterValue& bytes = arguments["bytes"];
  const FlutterValue& strokes = arguments["strokes"];
  bool valid = bytes.isTypedData() && !bytes.data().empty() && bytes.data().size() <= kMaxLegacyInkPdfBytes &&
               strokes.isList() && strokes.list().size() <= kMaxLegacyInkStrokes;
  require(valid, "Invalid migration input");
  return {bytes.sharedData(), strokes};
}

void answerFromWorker(SerialQueue& worker, FlutterResult result, std::function<FlutterValue()> work) {
  // Both callables are moved into the job, which may run after the caller has returned.
  worker.async([result = std::move(result), work = std::move(work)] {
    try {
      // `work` finishes before `result` is called, so if it throws, the reply is still open for
      // the handlers below.
      result(work());
    } catch (const std::exception& failure) {
      result(TPError(failure.what()));
    } catch (...) {
      result(TPError(kUnknownFailure));
    }
  });
}

}  // namespace tolvo_pdf::macos
