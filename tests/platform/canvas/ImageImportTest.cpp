/*
 * Sends small pictures through the image importer and compares what comes back with what went in.
 * A case builds a QImage, encodes it in memory, patches the bytes where it needs a rotated,
 * oversized or damaged file, and then either decodes the resulting asset to pixels or expects an
 * exact error message. File cases write into a folder that the fixture creates before each test
 * and removes after it. The last case leaves importing aside and watches the cache of decoded
 * images through their cache keys.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <random>

#include "CanvasFixture.h"
#include "MarkGallery.h"
#include "core/base/Error.h"
#include "platform/canvas/render/ImageDrawing.h"
#include "platform/canvas/render/ImageImport.h"
#include "tests/support/PngChunks.h"

namespace tolvo_pdf::macos {
namespace {

namespace fs = std::filesystem;

// The buffer writes straight into `bytes`, so nothing touches the disk. A quality of -1 leaves the
// choice to Qt's writer for the format.
Bytes encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return Bytes(bytes.begin(), bytes.end());
}

// An upright picture of 48 x 32 in four flat quadrants, as EXIF orientation `o` stores it.
QImage storedAs(const QImage& upright, int o) {
  const int w = upright.width();
  const int h = upright.height();
  // Orientations 5 to 8 exchange the axes, so the 48 x 32 picture is stored as 32 x 48.
  const bool turned = o >= 5;
  QImage stored(turned ? h : w, turned ? w : h, QImage::Format_RGB32);
  for (int r = 0; r < stored.height(); ++r) {
    for (int c = 0; c < stored.width(); ++c) {
      // The loop walks the stored pixels and looks up the upright pixel that belongs there, so
      // each stored pixel is written exactly once. With o = 6 the stored pixel (0, 0) takes x = 48
      // - 1 - 0 = 47, y = 0: the upright top right corner.
      int x = c, y = r;
      switch (o) {
        case 2: x = w - 1 - c; break;
        case 3: x = w - 1 - c, y = h - 1 - r; break;
        case 4: y = h - 1 - r; break;
        case 5: x = r, y = c; break;
        case 6: x = w - 1 - r, y = c; break;
        case 7: x = w - 1 - r, y = h - 1 - c; break;
        case 8: x = r, y = h - 1 - c; break;
        default: break;
      }
      stored.setPixel(c, r, upright.pixel(x, y));
    }
  }
  return stored;
}

// Four different colours on unequal sides: a wrong turn or mirroring puts at least one colour in
// the wrong quadrant, and a missed exchange of the axes shows in the size.
QImage uprightPicture() {
  QImage image(48, 32, QImage::Format_RGB32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x)
      image.setPixel(x, y, y < 16 ? (x < 24 ? 0xFFFF0000 : 0xFF00FF00) : (x < 24 ? 0xFF0000FF : 0xFFFFFF00));
  return image;
}

// A JPEG with an EXIF segment right after its start marker.
Bytes jpegWithOrientation(const QImage& stored, std::uint8_t orientation) {
  Bytes jpeg = encode(stored, "JPEG", 95);
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes tiff = testing_support::exifOrientation(true, orientation);
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  // The length field of a JPEG segment counts its own two bytes but not the marker before it,
  // hence the + 2. It is stored high byte first: 32 bytes of payload would give 34, written as
  // 0x00 0x22.
  const std::size_t length = exif.size() + 2;
  Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // The start marker takes the first two bytes, so the segment goes in at offset 2.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// The QImage built here only borrows `rgba`, which dies on return. The copy gives the caller
// pixels of its own.
QImage pixelsOf(const ImageAsset& asset) {
  const Bytes rgba = asset.decodeRGBA();
  QImage image(reinterpret_cast<const uchar*>(rgba.data()), int(asset.width), int(asset.height), int(4 * asset.width),
               QImage::Format_RGBA8888);
  return image.copy();
}

// Gives each test an empty place for files, and helpers to write one there and address it by URL.
class ImageImport : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::application();
    // The process id keeps test processes that run side by side out of each other's folder.
    folder_ = fs::path(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString()) /
              ("image-import-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path write(const std::string& name, const Bytes& bytes) {
    const fs::path path = folder_ / name;
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a test reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  static QUrl url(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }
  fs::path folder_;
};

// Passes only when `run` throws an Error with exactly this text. A run that throws nothing is
// recorded as a failure, and an exception of another type leaves this function and fails the test.
void expectError(const std::function<void()>& run, const char* message) {
  try {
    run();
    ADD_FAILURE() << "expected " << message;
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), message);
  }
}

TEST_F(ImageImport, EveryExifOrientationImportsUpright) {
  const QImage upright = uprightPicture();
  for (int o = 1; o <= 8; ++o) {
    const QImage stored = storedAs(upright, o);
    // The flag follows the parity of `o`, so the PNG cases use both of its values, while the JPEG
    // helper passes true throughout.
    const Bytes png = testing_support::withChunkAfterHeader(
        encode(stored, "PNG"), "eXIf", testing_support::exifOrientation(o % 2 == 0, std::uint8_t(o)));
    for (const Bytes& data : {png, jpegWithOrientation(stored, std::uint8_t(o))}) {
      const auto asset = importImageData(data);
      ASSERT_EQ(asset->width, 48U) << o;
      ASSERT_EQ(asset->height, 32U) << o;
      const QImage pixels = pixelsOf(*asset);
      // One sample in each quadrant, some way off the borders at x = 24 and y = 16, where JPEG
      // compression mixes the colours.
      for (auto [x, y] : {std::pair{8, 6}, {40, 6}, {8, 26}, {40, 26}}) {
        const QColor want = upright.pixelColor(x, y);
        const QColor got = pixels.pixelColor(x, y);
        // The channels of the source are 0 or 255, so 24 forgives JPEG loss but not a wrong
        // quadrant, which is off by 255 in some channel.
        EXPECT_NEAR(got.red(), want.red(), 24) << "orientation " << o << " at " << x << "," << y;
        EXPECT_NEAR(got.green(), want.green(), 24) << "orientation " << o << " at " << x << "," << y;
        EXPECT_NEAR(got.blue(), want.blue(), 24) << "orientation " << o << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(ImageImport, ADecompressionBombIsRefusedBeforeDecoding) {
  const Bytes png = encode(uprightPicture(), "PNG");
  // A few hundred bytes that claim 40,000 x 40,000 pixels: refused on the size alone, not by a failed decode.
  expectError([&] { importImageData(testing_support::withHeaderSize(png, 40000, 40000)); },
              "Image dimensions exceed import limit");
  // One column more than 8192 x 8192, so the limit is tested closely too. The 480 x 320 claim
  // below passes the size check and fails only in decoding, because the data holds just 48 x 32
  // pixels.
  expectError([&] { importImageData(testing_support::withHeaderSize(png, 8193, 8192)); },
              "Image dimensions exceed import limit");
  expectError([&] { importImageData(testing_support::withHeaderSize(png, 480, 320)); }, "Could not decode image");
}

TEST_F(ImageImport, RefusesWhatIsNotARasterImage) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' "
      "height='10'/></svg>";
  expectError([&] { importImageData(asBytes(svg)); }, "Unsupported image file");
  expectError([&] { importImageData(asBytes("plain words, not an image")); }, "Unsupported image file");
  expectError([&] { importImageData({}); }, "Invalid image data size");
  const Bytes png = encode(uprightPicture(), "PNG");
  // A budget of 1023 is refused and 1024 accepted, which fixes the lower bound. The last call
  // tries the first value above kMaxImageAssetBudget.
  expectError([&] { importImageDataWithinBudget(png, 1023); }, "Invalid image asset budget");
  EXPECT_NO_THROW(importImageDataWithinBudget(png, 1024));
  expectError([&] { importImageDataWithinBudget(png, kMaxImageAssetBudget + 1); }, "Invalid image asset budget");
}

TEST_F(ImageImport, ShrinksUntilTheEncodingFits) {
  // Noise does not compress: 300 x 200 of it needs about 240 KB, so a budget of 20 KB takes a few retries.
  QImage noise(300, 200, QImage::Format_RGB32);
  // The fixed seed yields the same noise on each run, so the number of retries does not vary.
  std::mt19937 random(7);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) noise.setPixel(x, y, 0xFF000000U | (random() & 0xFFFFFFU));
  const Bytes png = encode(noise, "PNG");
  const auto whole = importImageData(png);
  EXPECT_EQ(whole->width, 300U);
  const auto small = importImageDataWithinBudget(png, 20000);
  EXPECT_LE(small->encoded.size(), 20000U);
  EXPECT_LT(small->width, 300U);
  // Width and height are whole pixels, so the ratio of 300 / 200 = 1.5 can only be kept
  // approximately.
  EXPECT_NEAR(double(small->width) / small->height, 1.5, 0.05);
  // 1024 is a valid budget, so this error comes from the noise not fitting, not from the range
  // check.
  expectError([&] { importImageDataWithinBudget(png, 1024); }, "Image cannot fit the annotation asset budget");
}

TEST_F(ImageImport, KeepsStraightAlpha) {
  QImage image(4, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(0, 0, 0, 0));
  image.setPixel(1, 0, qRgba(200, 100, 50, 128));
  image.setPixel(2, 0, qRgba(255, 255, 255, 0));
  image.setPixel(3, 0, qRgba(10, 20, 30, 255));
  const QImage pixels = pixelsOf(*importImageData(encode(image, "PNG")));
  EXPECT_EQ(pixels.pixelColor(0, 0), QColor(0, 0, 0, 0));
  // This pixel went in as white with alpha 0 and comes back as zeros: the colour under full
  // transparency is not kept.
  EXPECT_EQ(pixels.pixelColor(2, 0), QColor(0, 0, 0, 0));
  const QColor half = pixels.pixelColor(1, 0);
  // The tolerance covers a rounding step. Multiplied by alpha 128 / 255, 200 becomes 100, and
  // dividing back gives 199. A result near 100 would mean that the colour was left multiplied.
  EXPECT_NEAR(half.red(), 200, 1);
  EXPECT_NEAR(half.green(), 100, 1);
  EXPECT_NEAR(half.blue(), 50, 1);
  EXPECT_EQ(half.alpha(), 128);
  EXPECT_EQ(pixels.pixelColor(3, 0), QColor(10, 20, 30));
}

TEST_F(ImageImport, ReadsOnlyPlainLocalFilesWithinTheLimit) {
  const Bytes png = encode(uprightPicture(), "PNG");
  const fs::path file = write("picture.png", png);
  // The limit is inclusive: a file of exactly this size is read, and one byte less of allowance
  // refuses it.
  EXPECT_EQ(readMediaFile(url(file), png.size()), png);
  expectError([&] { readMediaFile(url(file), png.size() - 1); }, "Image file exceeds size limit");
  expectError([&] { readMediaFile(QUrl("https://example.invalid/picture.png"), 100); }, "Choose a local image file");
  fs::create_symlink(file, folder_ / "link.png");
  // The link points to a readable picture, so it is refused for being a link.
  expectError([&] { readMediaFile(url(folder_ / "link.png"), 1 << 20); }, "Cannot open image file");
  expectError([&] { readMediaFile(url(folder_), 1 << 20); }, "Image file exceeds size limit");
  expectError([&] { readMediaFile(url(folder_ / "missing.png"), 1 << 20); }, "Cannot open image file");
  ::mkfifo((folder_ / "fifo").c_str(), 0600);
  // Opening a FIFO without a writer normally blocks, so this case also shows that the reader does
  // not wait. Like the folder above, it gets the size message although it holds no data.
  expectError([&] { readMediaFile(url(folder_ / "fifo"), 1 << 20); }, "Image file exceeds size limit");
  const auto asset = importImage(url(file));
  EXPECT_EQ(asset->width, 48U);
}

TEST_F(ImageImport, DecodesEachAssetOncePerThread) {
  const auto asset = testing::quadrantAsset();
  const QImage first = decoded(asset);
  const QImage again = decoded(asset);
  // Equal cache keys mean that both images share the same data, so the second call did not decode.
  EXPECT_EQ(first.cacheKey(), again.cacheKey());
  const auto twin = testing::quadrantAsset();
  EXPECT_NE(decoded(twin).cacheKey(), first.cacheKey()) << "assets are told apart by identity";
  // Images of 2048 x 2048 take 16 MiB each: the fifth pushes the oldest out.
  std::vector<std::shared_ptr<const ImageAsset>> large;
  std::vector<qint64> keys;
  const Bytes gray(2048 * 2048 * 4, 128);
  for (int i = 0; i < 5; ++i) {
    // `large` keeps the assets alive, so the first one can be asked for again after its image was
    // pushed out.
    large.push_back(ImageAsset::fromRGBA(2048, 2048, gray, ImageBlendMode::normal));
    keys.push_back(decoded(large.back()).cacheKey());
  }
  EXPECT_LE(decodedImageCacheBytes(), kDecodedImageCacheBytes);
  EXPECT_NE(decoded(large.front()).cacheKey(), keys.front()) << "the oldest was decoded again";
  // Decoding the oldest again needed room once more, and the newest still kept its place.
  EXPECT_EQ(decoded(large.back()).cacheKey(), keys.back());
  expectError([] { decoded(nullptr); }, "Missing image asset");
  const QImage preview = imagePreview(large.front());
  // A preview shrinks 2048 to 192 on a side, while the 64 x 64 picture below is not enlarged.
  EXPECT_EQ(preview.size(), QSize(192, 192));
  EXPECT_EQ(imagePreview(asset).size(), QSize(64, 64));
}

}  // namespace
}  // namespace tolvo_pdf::macos
