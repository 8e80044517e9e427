/*
 * Reads a local image file and turns it into an image asset whose encoded size fits a byte budget.
 * The bytes are checked for format and size, decoded once, turned upright and converted to sRGB.
 * The result is then scaled down step by step, converted to straight-alpha RGBA and encoded, until
 * the encoding fits or the smallest side has failed. Each failed check throws, so a caller gets
 * either a complete asset or an exception.
 */
#include "platform/canvas/render/ImageImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/base/Error.h"
#include "core/base/File.h"
#include "platform/system/image/PngFacts.h"

namespace tolvo_pdf::macos {

namespace {

constexpr const char* kChangedWhileReading = "Image file changed while reading";
constexpr const char* kCannotDecode = "Could not decode image";
constexpr const char* kTooLarge = "Image dimensions exceed import limit";

// Raster formats only: a vector format could reach outside the file, and its size means nothing before drawing.
constexpr std::array<std::string_view, 12> kRasterFormats = {"bmp", "gif", "ico", "jpeg", "pbm",  "pgm",
                                                             "png", "ppm", "tga", "tiff", "webp", "cur"};

// The numbers are those of the EXIF orientation tag. The value found in a PNG is cast straight to
// this type, so they must not be renumbered.
enum class Orientation : std::uint16_t {
  upright = 1,
  mirrored = 2,
  upsideDown = 3,
  flipped = 4,
  transposed = 5,
  turnedRight = 6,
  transverse = 7,
  turnedLeft = 8,
};

bool isRasterFormat(const QByteArray& format) {
  const std::string_view name(format.constData(), static_cast<std::size_t>(format.size()));
  return std::find(kRasterFormats.begin(), kRasterFormats.end(), name) != kRasterFormats.end();
}

// Reads until `data` is full; false when the file ends early or a read fails.
bool readExactly(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // A read may deliver fewer bytes than asked for, so the loop goes on from `done`; a call
    // interrupted by a signal is repeated.
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Tries to read one byte more. Only a result of 0 means the end; a further byte and a read error
// both give false.
bool atEnd(int fd) {
  std::uint8_t extra = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

// The stored raster turned so that it shows as the EXIF orientation says it should.
QImage upright(const QImage& stored, Orientation orientation) {
  const QTransform right = QTransform().rotate(90);
  switch (orientation) {
    case Orientation::mirrored: return stored.mirrored(true, false);
    case Orientation::upsideDown: return stored.mirrored(true, true);
    case Orientation::flipped: return stored.mirrored(false, true);
    // A clockwise quarter turn followed by a left-right mirror swaps x and y. In a raster 3 wide
    // and 2 high, pixel (2, 0) turns to (1, 2) and is mirrored to (0, 2).
    case Orientation::transposed: return stored.transformed(right).mirrored(true, false);
    case Orientation::turnedRight: return stored.transformed(right);
    case Orientation::transverse: return stored.transformed(right).mirrored(false, true);
    case Orientation::turnedLeft: return stored.transformed(QTransform().rotate(270));
    // Covers the upright case and any value outside 1 to 8.
    default: return stored;
  }
}

// The whole image, decoded once, upright and in sRGB. Its declared size is checked before any pixel is decoded.
QImage decodeUpright(ByteSpan data) {
  // Wraps the caller's bytes without copying them, so `data` has to stay alive while the reader
  // works.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
  require(isRasterFormat(format), "Unsupported image file");
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  // Qt reads the orientation of JPEG and TIFF itself, but not the eXIf chunk of a PNG.
  const bool png = format == "png";
  std::optional<PngFacts> facts;
  if (png) {
    facts = readPngFacts(data);
    require(facts.has_value(), "Unsupported image file");
  }
  // Off for PNG, whose orientation is applied by upright() after decoding; for other formats the
  // reader does it. Either way it must happen only once.
  reader.setAutoTransform(!png);
  const QSize size = reader.size();
  require(size.isValid() && size.width() > 0 && size.height() > 0, kCannotDecode);
  // Widened before multiplying: 65536 by 65536 does not fit in a 32-bit int.
  require(std::uint64_t(size.width()) * std::uint64_t(size.height()) <= kMaxSourceImagePixels, kTooLarge);
  // The limit is static in QImageReader, so it holds for the other readers of the process too. An
  // image that needs more memory makes the read below fail.
  reader.setAllocationLimit(kImageDecodeAllocationMiB);
  QImage image;
  require(reader.read(&image) && !image.isNull(), kCannotDecode);
  if (png && facts->orientation) image = upright(image, static_cast<Orientation>(*facts->orientation));
  // Turning allocates a new image and can fail with a null one, so the check is repeated.
  require(!image.isNull(), kCannotDecode);
  // An image without a valid colour space is left alone, and its values are taken as sRGB from
  // here on.
  if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
  }
  return image;
}

// The image at most `side` pixels on its longer side; never enlarged.
QImage thumbnail(const QImage& image, int side) {
  const int longest = std::max(image.width(), image.height());
  if (longest <= side) return image;
  const double scale = static_cast<double>(side) / longest;
  // 4000 by 3000 at side 1000 has scale 0.25 and gives 1000 by 750. The lower bound of 1 keeps a
  // very thin image from losing a dimension.
  const int width = std::max(1, static_cast<int>(std::lround(scale * image.width())));
  const int height = std::max(1, static_cast<int>(std::lround(scale * image.height())));
  return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Straight-alpha RGBA bytes by way of premultiplied pixels, rounding as the asset's own conversion expects.
Bytes straightRgba(const QImage& image) {
  const QImage premultiplied = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  require(!premultiplied.isNull(), "Could not convert image colors");
  const int width = premultiplied.width();
  Bytes out(4 * std::size_t(width) * std::size_t(premultiplied.height()));
  std::uint8_t* to = out.data();
  for (int y = 0; y < premultiplied.height(); ++y) {
    const uchar* from = premultiplied.constScanLine(y);
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
      const unsigned alpha = from[3];
      for (int c = 0; c < 3; ++c) {
        // Divides the alpha out, rounding to nearest: a premultiplied 64 at alpha 128 gives (16320
        // + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by zero, and the cap keeps
        // the result within a byte.
        to[c] = alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255U, (255U * from[c] + alpha / 2) / alpha));
      }
      to[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return out;
}

}  // namespace

Bytes readMediaFile(const QUrl& url, std::uint64_t limit) {
  require(url.isLocalFile(), "Choose a local image file");
  const QByteArray path = QFile::encodeName(url.toLocalFile());
  // O_NOFOLLOW refuses a path whose last part is a symbolic link, and O_NONBLOCK keeps the open
  // from waiting on a pipe that has no writer.
  file::Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  require(static_cast<bool>(fd), "Cannot open image file");
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer concerns the very file that is read
  // below. Anything but a regular file is refused here, and the sign is tested before the size is
  // cast to unsigned.
  const bool sized = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                     static_cast<std::uint64_t>(st.st_size) <= limit;
  require(sized, "Image file exceeds size limit");
  Bytes data(static_cast<std::size_t>(st.st_size));
  // The buffer has the size reported earlier. A file that has shrunk since then fails here, and
  // one that has grown fails the end check that follows.
  require(readExactly(fd.get(), data.data(), data.size()), kChangedWhileReading);
  require(atEnd(fd.get()), kChangedWhileReading);
  return data;
}

std::shared_ptr<const ImageAsset> importImageDataWithinBudget(ByteSpan data, std::uint64_t budget) {
  require(budget >= kMinImageAssetBudget && budget <= kMaxImageAssetBudget, "Invalid image asset budget");
  require(data.data() != nullptr && !data.empty() && data.size() <= kMaxImportBytes, "Invalid image data size");
  const QImage source = decodeUpright(data);
  // Each round takes three quarters of the last side, as in 1000, 750, 562, but never goes below
  // kLastImportSide. The thumbnail is always made from `source`, so losses from repeated scaling
  // do not add up.
  for (int side = kFirstImportSide;; side = std::max(kLastImportSide, 3 * side / 4)) {
    const QImage image = thumbnail(source, side);
    require(!image.isNull(), kCannotDecode);
    const bool fits = image.width() > 0 && image.height() > 0 &&
                      std::uint64_t(image.width()) * std::uint64_t(image.height()) <= kMaxImportPixels;
    require(fits, kTooLarge);
    const Bytes rgba = straightRgba(image);
    auto asset = ImageAsset::fromRGBA(static_cast<std::uint32_t>(image.width()),
                                      static_cast<std::uint32_t>(image.height()), rgba, ImageBlendMode::normal);
    if (asset->encoded.size() <= budget) return asset;
    // Comes after the size test, so the smallest side still gets its try before the import gives
    // up; without it the loop would repeat that side forever.
    require(side != kLastImportSide, "Image cannot fit the annotation asset budget");
  }
}

std::shared_ptr<const ImageAsset> importImageData(ByteSpan data) {
  return importImageDataWithinBudget(data, kMaxImageAssetBudget);
}

// `data` stays in this frame until the import returns, because decoding reads the bytes in place.
// An empty file passes the reading step and is rejected by the size check of the import.
std::shared_ptr<const ImageAsset> importImage(const QUrl& url) {
  const Bytes data = readMediaFile(url, kMaxImportBytes);
  return importImageDataWithinBudget(data, kMaxImageAssetBudget);
}

}  // namespace tolvo_pdf::macos
