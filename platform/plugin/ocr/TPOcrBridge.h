#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/plugin/ocr/PrintedTextRecognizer.h"
#include "platform/system/channel/FlutterRegistrar.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos {

/// True when `value` is a number other than a boolean whose double value is finite and within [minimum, maximum].
bool TPOcrNumber(const FlutterValue& value, double minimum, double maximum);

/// The handler of the channel "tolvo_pdf/ocr": "capabilities", "recognize" and "cancel". It runs one recognition at
/// a time on a utility-priority serial queue of its own, each with a recogniser of its own, and answers every call
/// once, on the main thread. Its state lives on the main thread; the registrar keeps it for the registration's life.
class TPOcrBridge final : public FlutterPlugin, public std::enable_shared_from_this<TPOcrBridge> {
 public:
  /// Opens "tolvo_pdf/ocr" on the registrar's messenger with a new bridge as its delegate. Main thread.
  static void registerWithRegistrar(FlutterPluginRegistrar& registrar);
  /// The same with another recognition engine (tests).
  static void registerWithRegistrar(FlutterPluginRegistrar& registrar, std::shared_ptr<TextRecognitionEngine> engine);

  TPOcrBridge(std::shared_ptr<TextRecognitionEngine> engine, std::shared_ptr<FlutterBinaryMessenger> messenger);

  /// Any thread; a call off the main thread is handled there.
  void handleMethodCall(const FlutterMethodCall& call, FlutterResult result) override;

 private:
  void handleOnMain(const FlutterMethodCall& call, FlutterResult result);
  void capabilities(FlutterResult& result) const;
  void recognize(const FlutterValue& arguments, FlutterResult& result);
  void cancel(const FlutterValue& arguments, FlutterResult& result);
  void finish(const std::string& requestId, const std::shared_ptr<PrintedTextRecognizer>& recognizer,
              std::optional<std::string> error, FlutterValue lines, FlutterResult& result);

  const std::shared_ptr<TextRecognitionEngine> engine_;
  FlutterMethodChannel channel_;
  const std::shared_ptr<SerialQueue> worker_;
  // Main thread only. A recogniser serves one request and is dropped when the request is answered.
  std::shared_ptr<PrintedTextRecognizer> active_;
  std::optional<std::string> requestId_;
  bool cancelled_ = false;
};

}  // namespace tolvo_pdf::macos
