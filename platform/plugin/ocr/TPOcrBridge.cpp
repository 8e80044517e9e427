/*
 * Answers OCR calls from a Flutter method channel. Each call is first brought to the main thread,
 * where a recognition request is checked and becomes the active one before its work goes to a
 * serial worker queue. The worker recognises the image, turns the lines into channel values and
 * posts them back to the main thread, where finish clears the active request and replies. The
 * active recogniser, its request id and the cancel flag are touched on the main thread only, so
 * they need no lock. A cancel can therefore arrive at any point between the start and finish.
 */
#include "platform/plugin/ocr/TPOcrBridge.h"

#include <cmath>

#include "core/base/Error.h"
#include "core/base/Utf8.h"
#include "platform/system/channel/ChannelArguments.h"

namespace tolvo_pdf::macos {

namespace {

constexpr char kChannelName[] = "tolvo_pdf/ocr";
constexpr char kWorkerLabel[] = "tolvo-pdf.printed-ocr";
constexpr std::int64_t kContractVersion = 1;
// Hosts compare the provider by this identifier, so it stays as the platform named it.
constexpr char kProviderId[] = "apple.vision.macos";
constexpr char kProcessing[] = "onDevice";

constexpr std::size_t kRequestIdUnits = 32;
constexpr double kMaxDimension = 8192;
// The area limit is tighter than the two side limits together: 8192 x 2048 is exactly 16777216 and
// passes, while 8192 x 8192 is refused although each side is allowed.
constexpr double kMaxPixels = 16777216;
constexpr std::size_t kMaxLanguageUnits = 64;

// These texts reach the host as the message of an "ocr_invalid" error, by way of the catch in
// handleOnMain.
constexpr char kInvalidRequest[] = "Invalid OCR request";
constexpr char kInvalidLanguage[] = "Invalid OCR language";

FlutterError ocrError(const char* code, std::string message) {
  return {code, std::move(message), FlutterValue::null()};
}

// 12.0 is whole and 12.5 is not. An infinite value would pass too, so checkRequest tests the range
// first.
bool isWhole(const FlutterValue& value) { return std::floor(value.doubleValue()) == value.doubleValue(); }

// The checks of a "recognize" request, in order, each failing as "Invalid OCR request".
void checkRequest(const FlutterValue& arguments) {
  const FlutterValue& requestId = arguments["requestId"];
  const FlutterValue& png = arguments["png"];
  const FlutterValue& width = arguments["width"];
  const FlutterValue& height = arguments["height"];
  const FlutterValue& languages = arguments["languages"];
  // Only the type and the length of 32 UTF-16 units are checked; the characters themselves are
  // free.
  require(requestId.isString() && requestId.utf16Length() == kRequestIdUnits, kInvalidRequest);
  require(png.isTypedData(), kInvalidRequest);
  require(png.data().size() >= kMinOcrPngBytes, kInvalidRequest);
  require(png.data().size() <= kMaxOcrPngBytes, kInvalidRequest);
  require(TPOcrNumber(width, 1, kMaxDimension), kInvalidRequest);
  require(TPOcrNumber(height, 1, kMaxDimension), kInvalidRequest);
  require(isWhole(width), kInvalidRequest);
  require(isWhole(height), kInvalidRequest);
  require(width.doubleValue() * height.doubleValue() <= kMaxPixels, kInvalidRequest);
  require(languages.isList(), kInvalidRequest);
  require(!languages.list().empty(), kInvalidRequest);
  // Only the number of entries is bounded here; requestLanguages checks each one.
  require(languages.list().size() <= kMaxOcrLanguages, kInvalidRequest);
}

std::vector<std::string> requestLanguages(const FlutterValue& languages) {
  std::vector<std::string> converted;
  for (const FlutterValue& language : languages.list()) {
    require(language.isString(), kInvalidLanguage);
    std::size_t units = language.utf16Length();
    // An empty tag or one above 64 UTF-16 units fails the whole request, and nothing is skipped.
    // Whether the engine knows the language is not decided here.
    require(units >= 1 && units <= kMaxLanguageUnits, kInvalidLanguage);
    converted.push_back(language.string());
  }
  return converted;
}

// Text that has no UTF-8 form throws. This runs inside the worker's try block, so one such line
// makes the whole request end as "ocr_failed".
FlutterValue lineValue(const PrintedTextLine& line) {
  std::optional<std::string> text = utf8::fromUtf16(line.text);
  require(text.has_value(), "Invalid OCR text");
  FlutterValue::List bounds(line.bounds.begin(), line.bounds.end());
  return mapOf({{"text", std::move(*text)}, {"bounds", std::move(bounds)}, {"confidence", line.confidence}});
}

FlutterValue::List languageList(const TextRecognitionEngine& engine) {
  FlutterValue::List languages;
  for (std::string& language : PrintedTextRecognizer::supportedLanguages(engine))
    languages.emplace_back(std::move(language));
  return languages;
}

}  // namespace

// The boolean test comes first, so that true is refused as a width even though 1 lies in the
// range.
bool TPOcrNumber(const FlutterValue& value, double minimum, double maximum) {
  return !value.isBool() && TPNumber(value, minimum, maximum);
}

void TPOcrBridge::registerWithRegistrar(FlutterPluginRegistrar& registrar) {
  registerWithRegistrar(registrar, tesseractEngine());
}

void TPOcrBridge::registerWithRegistrar(FlutterPluginRegistrar& registrar,
                                        std::shared_ptr<TextRecognitionEngine> engine) {
  // The bridge must be owned by a shared_ptr, since handleMethodCall and recognize call
  // shared_from_this.
  auto bridge = std::make_shared<TPOcrBridge>(std::move(engine), registrar.messenger());
  registrar.addMethodCallDelegate(bridge, bridge->channel_);
}

TPOcrBridge::TPOcrBridge(std::shared_ptr<TextRecognitionEngine> engine,
                         std::shared_ptr<FlutterBinaryMessenger> messenger)
    : engine_(std::move(engine)),
      channel_(kChannelName, std::move(messenger)),
      worker_(SerialQueue::create(kWorkerLabel, SerialQueue::Priority::utility)) {}

void TPOcrBridge::handleMethodCall(const FlutterMethodCall& call, FlutterResult result) {
  if (!isMainThread()) {
    // The job holds copies of the call and the reply, and a reference that keeps the bridge alive
    // until it runs.
    dispatchMain([self = shared_from_this(), call, result] { self->handleOnMain(call, result); });
    return;
  }
  handleOnMain(call, std::move(result));
}

void TPOcrBridge::handleOnMain(const FlutterMethodCall& call, FlutterResult result) {
  // A failure while a call is handled here leaves the bridge as it was: idle stays idle.
  try {
    if (call.method == "capabilities") {
      capabilities(result);
    } else if (call.method == "recognize") {
      recognize(call.arguments, result);
    } else if (call.method == "cancel") {
      cancel(call.arguments, result);
    } else {
      result(FlutterMethodNotImplemented);
    }
  } catch (const std::exception& error) {
    result(ocrError("ocr_invalid", error.what()));
  }
}

void TPOcrBridge::capabilities(FlutterResult& result) const {
  result(mapOf({{"contractVersion", kContractVersion},
                {"providerId", kProviderId},
                {"providerVersion", PrintedTextRecognizer::providerVersion(*engine_)},
                {"processing", kProcessing},
                {"languages", languageList(*engine_)}}));
}

void TPOcrBridge::cancel(const FlutterValue& arguments, FlutterResult& result) {
  const FlutterValue& requestId = arguments["requestId"];
  // A cancel for another id, or with nothing active, changes nothing and still gets a null reply.
  // The recognise call itself is answered later, by finish.
  if (active_ != nullptr && requestId.isString() && requestId.string() == requestId_) {
    // The flag is needed besides the recogniser's own cancel: recognition may already be over
    // while its finish job still waits on the main queue.
    cancelled_ = true;
    active_->cancel();
  }
  result(FlutterValue::null());
}

void TPOcrBridge::recognize(const FlutterValue& arguments, FlutterResult& result) {
  // This comes before validation, so even a malformed request gets "ocr_busy" now. A cancelled
  // recognition counts as active until finish has run.
  if (active_ != nullptr) {
    result(ocrError("ocr_busy", "Local OCR is still active"));
    return;
  }
  checkRequest(arguments);
  std::vector<std::string> languages = requestLanguages(arguments["languages"]);
  // The bytes are shared with the message, not copied; the recogniser reads them only during its call.
  std::shared_ptr<const Bytes> png = arguments["png"].sharedData();
  // The conversions to int are exact, because checkRequest has admitted only whole numbers from 1
  // to 8192.
  int width = static_cast<int>(arguments["width"].doubleValue());
  int height = static_cast<int>(arguments["height"].doubleValue());
  auto recognizer = std::make_shared<PrintedTextRecognizer>(std::move(languages), engine_);
  std::string requestId = arguments["requestId"].string();
  // Set only after the steps above that can throw. Set earlier, a refused request would never
  // reach finish, and later ones would all be answered "ocr_busy".
  active_ = recognizer;
  requestId_ = requestId;
  cancelled_ = false;

  worker_->async([self = shared_from_this(), recognizer, png, width, height, requestId, result]() mutable {
    std::optional<std::string> error;
    FlutterValue::List lines;
    try {
      for (const PrintedTextLine& line : recognizer->recognizePNG(*png, width, height)) {
        lines.push_back(lineValue(line));
      }
    } catch (const std::exception& failure) {
      error = failure.what();
      // No partial result is sent: if the third line fails to convert, the first two are dropped
      // as well.
      lines.clear();
    }
    png.reset();
    // Everything moves into the main-queue job, so that the bridge and the recogniser are let go there.
    dispatchMain([self = std::move(self), recognizer = std::move(recognizer), requestId = std::move(requestId),
                  error = std::move(error), lines = FlutterValue(std::move(lines)),
                  result = std::move(result)]() mutable {
      self->finish(requestId, recognizer, std::move(error), std::move(lines), result);
    });
  });
}

void TPOcrBridge::finish(const std::string& requestId, const std::shared_ptr<PrintedTextRecognizer>& recognizer,
                         std::optional<std::string> error, FlutterValue lines, FlutterResult& result) {
  // Both the recogniser and the id must match, so a late job cannot clear or answer for a
  // different active request.
  if (active_ != recognizer || requestId_ != requestId) {
    result(ocrError("ocr_cancelled", "OCR request changed"));
    return;
  }
  // The state is cleared before any reply below, so the bridge is already idle when the host hears
  // back. The cancel flag stays for the test that follows and is reset by the next recognize.
  active_.reset();
  requestId_.reset();
  // A cancel wins over a finished result.
  if (cancelled_) {
    result(ocrError("ocr_cancelled", "Local OCR cancelled"));
  } else if (error) {
    result(ocrError("ocr_failed", std::move(*error)));
  } else {
    result(mapOf({{"contractVersion", kContractVersion},
                  {"providerId", kProviderId},
                  {"providerVersion", PrintedTextRecognizer::providerVersion(*engine_)},
                  {"requestId", requestId},
                  {"lines", std::move(lines)}}));
  }
}

}  // namespace tolvo_pdf::macos
