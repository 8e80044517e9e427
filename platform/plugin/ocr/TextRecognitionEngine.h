#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QImage;

namespace tolvo_pdf::macos {

/// A box as fractions of the raster: origin at its top-left corner, y downward. The engine reports what it found;
/// the recogniser clips and checks it.
struct NormalizedBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

/// One line that the engine found: the text of its best candidate (empty when it has none), its box and the
/// candidate's confidence, nominally 0..1.
struct TextObservation {
  std::u16string text;
  NormalizedBox box;
  float confidence = 0;
};

/// One recognition by the engine. `perform` runs once, on its caller's thread; `cancel` may come from any thread
/// at any time and makes a `perform` in progress return early.
class TextRecognitionRequest {
 public:
  virtual ~TextRecognitionRequest() = default;
  /// Recognises the text of `image` (`QImage::Format_RGB888`, opaque). Returns the lines in reading order, or
  /// nothing when recognition failed or was cancelled.
  virtual std::optional<std::vector<TextObservation>> perform(const QImage& image) = 0;
  virtual void cancel() = 0;
};

/// The platform's text recognition, which the printed-text recogniser drives. The shipped library has one,
/// `tesseractEngine()`; tests put their own in its place to fail or pause a recognition. Thread-safe.
class TextRecognitionEngine {
 public:
  virtual ~TextRecognitionEngine() = default;
  /// The languages it can recognise, as BCP 47 tags, in a stable order. Throws `Error` with the message
  /// "Local OCR languages unavailable" when they cannot be listed.
  virtual std::vector<std::string> supportedLanguages() const = 0;
  /// The revision of its recognition, reported to hosts as part of the provider version.
  virtual unsigned revision() const = 0;
  /// A request for `languages` (each one of `supportedLanguages()`, repeats allowed), in the caller's order.
  virtual std::shared_ptr<TextRecognitionRequest> makeRequest(const std::vector<std::string>& languages) const = 0;
};

/// Tesseract 5, with the language models installed under the tessdata directory (`TESSDATA_PREFIX` when set, else
/// the distribution's). One engine for the process.
std::shared_ptr<TextRecognitionEngine> tesseractEngine();

/// Keeps the next Tesseract recognition on the calling thread: its OpenMP threads make one two to three times
/// slower. Every recognition of `tesseractEngine()` does this itself.
void keepTesseractOnOneThread();

}  // namespace tolvo_pdf::macos
