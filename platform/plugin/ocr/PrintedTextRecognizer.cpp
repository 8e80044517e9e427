/*
 * Turns one PNG into checked text lines by way of a text recognition engine. The input passes from
 * cheap checks to costly ones: size limits, signature and stated image facts come before decoding,
 * and the engine gets only an opaque raster of the declared size. Its observations are then
 * checked and clipped one by one, and a single bad one fails the whole result. Cancellation is a
 * flag polled between steps, plus a mutex-guarded pointer through which another thread reaches the
 * request in progress.
 */
#include "platform/plugin/ocr/PrintedTextRecognizer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/base/Error.h"
#include "platform/system/image/PngFacts.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::array<unsigned char, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Also assumed for an image that states no orientation.
constexpr std::uint16_t kUprightOrientation = 1;
// The largest decoded raster: 2^24 pixels of 16-bit RGBA.
constexpr int kDecodeLimitMiB = static_cast<int>(kMaxOcrPixels * 8 / (1024 * 1024));
// Fixes the length of the version text: a shorter system version is filled up with zeros.
constexpr int kSystemVersionParts = 3;

constexpr const char* kCancelled = "Local OCR cancelled";
constexpr const char* kBadGeometryOrConfidence = "Invalid OCR geometry/confidence";

// The area limit is tighter than the two side limits together: 8192 by 2048 is exactly 2^24 pixels
// and passes, 8192 by 2049 does not.
void checkLimits(std::size_t bytes, int width, int height) {
  bool within = bytes >= kMinOcrPngBytes && bytes <= kMaxOcrPngBytes && width >= 1 && width <= kMaxOcrDimension &&
                height >= 1 && height <= kMaxOcrDimension &&
                std::int64_t{width} * std::int64_t{height} <= kMaxOcrPixels;
  require(within, "Invalid OCR raster limits");
}

// The size is tested first so that the comparison never reads past the end of the span.
bool hasPngSignature(std::span<const unsigned char> png) {
  return png.size() >= kPngSignature.size() && std::memcmp(png.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

// What the image says of itself must match what the caller declared, and it must be upright: nothing is scaled
// or turned here.
void checkImageFacts(std::span<const unsigned char> png, int width, int height) {
  // Works on the facts read from the file, so a mismatch is found before memory is spent on
  // decoding pixels.
  std::optional<PngFacts> facts = readPngFacts(ByteSpan(png.data(), png.size()));
  require(facts.has_value() && facts->images == 1, "Invalid OCR image");
  require(facts->hasProperties, "OCR image properties unavailable");
  bool matches = facts->width == static_cast<std::uint32_t>(width) &&
                 facts->height == static_cast<std::uint32_t>(height) &&
                 facts->orientation.value_or(kUprightOrientation) == kUprightOrientation;
  require(matches, "OCR raster dimensions/orientation mismatch");
}

// A strip of at most this many pixels QImage converts on the calling thread; a larger image it hands to a thread
// pool of its own.
constexpr qsizetype kStripPixels = 65536;

// Rows [top, top + count) of `image` as 8-bit premultiplied sRGB, converted on this thread.
QImage premultipliedStrip(const QImage& image, int top, int count) {
  // Wraps the source rows without copying them, so the strip is usable only while `image` lives.
  QImage strip(image.constScanLine(top), image.width(), count, image.bytesPerLine(), image.format());
  // The wrapper knows only the pixel bytes; without the palette, indexed pixels would have no
  // colours to convert.
  strip.setColorTable(image.colorTable());
  QImage converted = strip.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QColorSpace& space = image.colorSpace();
  if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
    // The wrapper did not carry the colour space over either, so the strip is tagged with the
    // source's before it is converted to sRGB. An untagged image is taken as sRGB already.
    converted.setColorSpace(space);
    converted.convertToColorSpace(QColorSpace::SRgb);
  }
  return converted;
}

// The engine reads opaque 8-bit sRGB; transparent pixels are composited on white, like paper.
QImage opaqueRgb(const QImage& image) {
  QImage opaque(image.size(), QImage::Format_RGB888);
  require(!opaque.isNull(), "OCR raster decode failed");
  // Whole rows per strip: a width of 1000 gives 65 rows, a width of 8192 gives 8. The lower bound
  // of 1 keeps the loop advancing for a row wider than a strip.
  const int rows = static_cast<int>(std::max<qsizetype>(1, kStripPixels / image.width()));
  for (int top = 0; top < image.height(); top += rows) {
    const int count = std::min(rows, image.height() - top);
    const QImage strip = premultipliedStrip(image, top, count);
    for (int y = 0; y < count; ++y) {
      const uchar* in = strip.constScanLine(y);
      uchar* out = opaque.scanLine(top + y);
      for (int x = 0; x < image.width(); ++x, in += 4, out += 3) {
        // White shows through by what alpha leaves over. Premultiplied channels are at most alpha,
        // so the sum stays within 255: black at alpha 128 gives 0 + 127 = 127, and a fully
        // transparent pixel gives 255.
        const int clear = 255 - in[3];
        out[0] = static_cast<uchar>(in[0] + clear);
        out[1] = static_cast<uchar>(in[1] + clear);
        out[2] = static_cast<uchar>(in[2] + clear);
      }
    }
  }
  return opaque;
}

QImage decodeRaster(std::span<const unsigned char> png, int width, int height) {
  // Borrows the caller's bytes without a copy; `png` must stay alive until the read below is done.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // Holds the reader to the PNG format named above, instead of letting the content choose another
  // decoder.
  reader.setDecideFormatFromContent(false);
  // 2^24 pixels of 8 bytes make 128 MiB; the reader refuses an image that needs more.
  reader.setAllocationLimit(kDecodeLimitMiB);
  QImage image;
  bool decoded = reader.read(&image) && image.width() == width && image.height() == height;
  require(decoded, "OCR raster decode failed");
  return opaqueRgb(image);
}

// Clips a box to the unit square; nothing when it is left empty or is not finite.
std::optional<std::array<double, 4>> clippedBounds(NormalizedBox box) {
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height)) {
    return std::nullopt;
  }
  // A negative extent is turned round so that the origin is the lesser edge: x 0.5 with width -0.2
  // becomes x 0.3 with width 0.2.
  if (box.width < 0) box = {box.x + box.width, box.y, -box.width, box.height};
  if (box.height < 0) box = {box.x, box.y + box.height, box.width, -box.height};
  double left = std::max(box.x, 0.0);
  double top = std::max(box.y, 0.0);
  double right = std::min(box.x + box.width, 1.0);
  double bottom = std::min(box.y + box.height, 1.0);
  // Clipping can leave nothing: x 1.2 gives left 1.2 and right 1. An x of -0.1 with width 0.3
  // survives as 0 to 0.2. The negated comparisons also reject NaN.
  if (!(right > left) || !(bottom > top) || !std::isfinite(right) || !std::isfinite(bottom)) return std::nullopt;
  return std::array{left, top, right, bottom};
}

// Takes one number off the front of `text`, with the dot after it, so that repeated calls walk
// through the parts. Text that does not start with a number gives 0 and is left as it is.
unsigned systemVersionPart(std::string_view& text) {
  unsigned part = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), part);
  if (error != std::errc()) return 0;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return part;
}

}  // namespace

// State shared between the recognising thread and cancelling ones. The two flags are atomic;
// `activeRequest` is touched only under `requestMutex`.
struct PrintedTextRecognizer::Impl {
  std::vector<std::string> languages;
  std::shared_ptr<TextRecognitionEngine> engine;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> used{false};
  std::mutex requestMutex;
  std::shared_ptr<TextRecognitionRequest> activeRequest;

  void checkCancelled() const { require(!cancelled.load(), kCancelled); }

  // The engine's own languages, each requested one among them (exactly, case included), in the caller's order.
  void checkLanguagesAvailable() const {
    std::vector<std::string> supported = engine->supportedLanguages();
    for (const std::string& language : languages) {
      bool available = std::find(supported.begin(), supported.end(), language) != supported.end();
      require(available, "Local OCR language unavailable");
    }
  }

  // Installs the request where `cancel` can find it, runs it without holding the lock, then
  // withdraws it. An empty result means that the engine failed or gave nothing.
  std::optional<std::vector<TextObservation>> perform(const std::shared_ptr<TextRecognitionRequest>& request,
                                                      const QImage& raster) {
    {
      std::lock_guard lock(requestMutex);
      activeRequest = request;
    }
    // A cancel that came before the request was installed is seen here; one that comes after reaches it.
    checkCancelled();
    std::optional<std::vector<TextObservation>> observations;
    try {
      observations = request->perform(raster);
    } catch (const std::exception&) {
      // An engine exception becomes an empty result, so the caller can test for cancellation
      // before it reports a failure.
      observations.reset();
    }
    {
      std::lock_guard lock(requestMutex);
      activeRequest.reset();
    }
    return observations;
  }

  std::vector<PrintedTextLine> lines(const std::vector<TextObservation>& observations) const {
    std::vector<PrintedTextLine> lines;
    std::size_t totalUnits = 0;
    for (const TextObservation& observation : observations) {
      checkCancelled();
      if (observation.text.empty()) continue;
      // Both limits count UTF-16 units, the total across all lines: ten lines of 20000 units just
      // fit, and one more unit fails.
      totalUnits += observation.text.size();
      require(observation.text.size() <= kMaxOcrLineUnits && totalUnits <= kMaxOcrTextUnits, "OCR text limit exceeded");
      std::optional<std::array<double, 4>> bounds = clippedBounds(observation.box);
      require(bounds.has_value(), kBadGeometryOrConfidence);
      double confidence = observation.confidence;
      // NaN fails both comparisons and is refused with the rest.
      require(confidence >= 0 && confidence <= 1, kBadGeometryOrConfidence);
      lines.push_back({observation.text, *bounds, confidence});
    }
    return lines;
  }
};

// Checks the form of the language list only; whether the engine has those languages is asked
// during recognition.
PrintedTextRecognizer::PrintedTextRecognizer(std::vector<std::string> languages,
                                             std::shared_ptr<TextRecognitionEngine> engine) {
  require(!languages.empty() && languages.size() <= kMaxOcrLanguages, "Invalid OCR languages");
  for (const std::string& language : languages) {
    require(!language.empty() && language.size() <= kMaxOcrLanguageBytes, "Invalid OCR language");
  }
  require(engine != nullptr, "Local OCR languages unavailable");
  impl_ = std::make_unique<Impl>();
  impl_->languages = std::move(languages);
  impl_->engine = std::move(engine);
}

// Defined here because `Impl` must be complete where it is destroyed.
PrintedTextRecognizer::~PrintedTextRecognizer() = default;

std::vector<std::string> PrintedTextRecognizer::supportedLanguages(const TextRecognitionEngine& engine) {
  return engine.supportedLanguages();
}

// Each part is parsed and written again as a number, so revision 5 on system version "24.04" gives
// "5-24.4.0".
std::string PrintedTextRecognizer::providerVersion(const TextRecognitionEngine& engine) {
  std::string version = std::to_string(engine.revision()) + "-";
  std::string product = QSysInfo::productVersion().toStdString();
  std::string_view rest = product;
  for (int part = 0; part < kSystemVersionParts; ++part) {
    if (part > 0) version += '.';
    version += std::to_string(systemVersionPart(rest));
  }
  return version;
}

void PrintedTextRecognizer::cancel() {
  // The flag must be set before the request is looked up. `perform` does the reverse, installing
  // the request and then reading the flag, so at least one side notices the other.
  impl_->cancelled.store(true);
  std::shared_ptr<TextRecognitionRequest> request;
  {
    std::lock_guard lock(impl_->requestMutex);
    request = impl_->activeRequest;
  }
  // Called on a copy outside the lock: the copy keeps the request alive even if `perform`
  // withdraws it meanwhile, and the engine's code never runs under the mutex.
  if (request != nullptr) request->cancel();
}

std::vector<PrintedTextLine> PrintedTextRecognizer::recognizePNG(std::span<const unsigned char> png, int width,
                                                                 int height) {
  Impl& self = *impl_;
  // The exchange lets exactly one call through, even from competing threads. It comes first, so a
  // call that fails later has still used up the instance.
  require(!self.used.exchange(true), "OCR instance already used");
  self.checkCancelled();
  checkLimits(png.size(), width, height);
  require(hasPngSignature(png), "OCR requires PNG");
  checkImageFacts(png, width, height);
  self.checkCancelled();
  QImage raster = decodeRaster(png, width, height);
  self.checkLanguagesAvailable();
  std::shared_ptr<TextRecognitionRequest> request = self.engine->makeRequest(self.languages);
  std::optional<std::vector<TextObservation>> observations = self.perform(request, raster);
  // A cancelled recognition is reported as cancelled, whatever the engine said.
  self.checkCancelled();
  require(observations.has_value(), "Local OCR recognition failed");
  // Tested before the lines are built, which bounds the loop and the memory they take.
  require(observations->size() <= kMaxOcrObservations, "OCR line limit exceeded");
  return self.lines(*observations);
}

}  // namespace tolvo_pdf::macos
