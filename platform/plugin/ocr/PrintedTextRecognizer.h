#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/plugin/ocr/TextRecognitionEngine.h"

namespace tolvo_pdf::macos {

/// One recognised line.
struct PrintedTextLine {
  /// The best candidate's text as UTF-16 code units, unchanged. Never empty.
  std::u16string text;
  /// Left, top, right, bottom as fractions of the raster, origin at its top-left corner, y downward; left < right
  /// and top < bottom, all within 0..1.
  std::array<double, 4> bounds{};
  /// 0..1: the candidate's 32-bit confidence, widened exactly.
  double confidence = 0;
};

/// Limits of one recognition, each checked before the work that it bounds.
constexpr std::size_t kMaxOcrLanguages = 8;
constexpr std::size_t kMaxOcrLanguageBytes = 64;
constexpr std::size_t kMinOcrPngBytes = 33;
constexpr std::size_t kMaxOcrPngBytes = 16 * 1024 * 1024;
constexpr int kMaxOcrDimension = 8192;
constexpr std::int64_t kMaxOcrPixels = std::int64_t{1} << 24;
constexpr std::size_t kMaxOcrObservations = 2048;
constexpr std::size_t kMaxOcrLineUnits = 20000;
constexpr std::size_t kMaxOcrTextUnits = 200000;

/// Recognises printed text in one PNG raster, for one request. A recognition returns all of its lines or fails
/// whole, throwing `Error` with a fixed message; the input is checked here whatever the caller checked.
///
/// `recognizePNG` runs once, on its caller's thread, and blocks it while the engine works. `cancel` may come from
/// any thread at any time; a recognition sees it at its next check or through the engine's own cancellation.
class PrintedTextRecognizer {
 public:
  /// Takes the request's language identifiers (BCP 47, as `supportedLanguages` lists them). Throws "Invalid OCR
  /// languages" for none or more than 8, and "Invalid OCR language" for one that is empty or over 64 bytes.
  explicit PrintedTextRecognizer(std::vector<std::string> languages,
                                 std::shared_ptr<TextRecognitionEngine> engine = tesseractEngine());
  ~PrintedTextRecognizer();
  PrintedTextRecognizer(const PrintedTextRecognizer&) = delete;
  PrintedTextRecognizer& operator=(const PrintedTextRecognizer&) = delete;

  /// The languages that recognition supports, listed afresh on every call. Throws "Local OCR languages
  /// unavailable". Any thread.
  static std::vector<std::string> supportedLanguages(const TextRecognitionEngine& engine = *tesseractEngine());
  /// The engine's revision, "-", and the system's major, minor and patch version: "5-12.0.0". Never fails.
  static std::string providerVersion(const TextRecognitionEngine& engine = *tesseractEngine());

  /// Asks a running or later recognition to stop. Any thread, any number of times.
  void cancel();

  /// The lines of `png`, whose pixel size the caller declares. Allowed once per recogniser.
  std::vector<PrintedTextLine> recognizePNG(std::span<const unsigned char> png, int width, int height);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvo_pdf::macos
