/*
 * Checks how image bytes become an `ImageAsset` and how the budget adds such images up. Small
 * pictures are encoded in memory, some are then altered to state a size, frame count or
 * orientation of the test's choosing, and `decode` wraps them as a channel value for
 * `decodeLegacyImage`. Tests that encode pictures call `application()` first; the last two work on
 * plain numbers and need no decoder.
 */
#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <string>

#include "LegacyFixtures.h"
#include "platform/legacy/LegacyImage.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PngChunks.h"

namespace tolvo_pdf::macos {
namespace {

using namespace testing;

using testing_support::exifOrientation;
using testing_support::withChunkAfterHeader;
using testing_support::withHeaderSize;

/// The PNG with an animation control chunk of `frames` frames.
Bytes animated(const Bytes& png, std::uint32_t frames) {
  Bytes control;
  // The frame count comes first and the number of plays second, where 0 means endless.
  testing_support::appendBe32(control, frames);
  testing_support::appendBe32(control, 0);
  return withChunkAfterHeader(png, "acTL", control);
}

Bytes gifFrames(int frames) {
  // The lengths are stated because both literals contain zero bytes, at which a `std::string` made
  // from the bare literal would end.
  const std::string head("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
  const std::string frame("!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 23);
  std::string gif = head;
  for (int i = 0; i < frames; ++i) gif += frame;
  gif += ";";
  return Bytes(gif.begin(), gif.end());
}

Bytes solidPng(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  return encodedImage(image, "PNG");
}

std::shared_ptr<const ImageAsset> decode(const Bytes& bytes, ImageBlendMode mode = ImageBlendMode::normal) {
  return decodeLegacyImage(bytesValue(bytes), mode);
}

TEST(LegacyImage, StatedSizeIsCheckedBeforeAnythingIsDecoded) {
  application();
  // Each of these would fail to decode: the refusal must come first, from the header alone.
  Bytes small = solidPng(20, 20, Qt::red);
  // 40000 by 10 is only 400000 pixels, fewer than the 2048 by 2048 accepted further down, so the
  // long side is what is refused. 32768 by 4097 is 134250496 pixels, one row above 2^27.
  EXPECT_ERROR(decode(withHeaderSize(small, 40000, 10)), "Legacy image source pixel limit exceeded");
  EXPECT_ERROR(decode(withHeaderSize(small, 32768, 4097)), "Legacy image source pixel limit exceeded");
  EXPECT_ERROR(decode(withHeaderSize(small, 20, 21)), "Invalid legacy image dimensions");
  EXPECT_ERROR(decodeLegacyImage(bytesValue(Bytes(8388609, 0)), ImageBlendMode::normal),
               "Legacy image byte limit exceeded");
}

TEST(LegacyImage, OneRasterImageOfAnyCommonFormat) {
  application();
  EXPECT_ERROR(decode(gifFrames(2)), "Unsupported legacy image");
  EXPECT_EQ(decode(gifFrames(1))->width, 1u);
  Bytes still = solidPng(3, 2, Qt::red);
  // The animation chunk alone is no reason to refuse: with one frame the same PNG passes.
  EXPECT_ERROR(decode(animated(still, 2)), "Unsupported legacy image");
  EXPECT_EQ(decode(animated(still, 1))->height, 2u);
  std::string svgText = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  Bytes svg(svgText.begin(), svgText.end());
  EXPECT_ERROR(decode(svg), "Unsupported legacy image");
}

TEST(LegacyImage, LargeSourcesBecomeThumbnails) {
  application();
  // 5000 shrinks to 2048, so the height becomes 100 * 2048 / 5000 = 40.96, rounded to 41.
  std::shared_ptr<const ImageAsset> wide = decode(solidPng(5000, 100, Qt::blue));
  EXPECT_EQ(wide->width, 2048u);
  EXPECT_EQ(wide->height, 41u);
  std::shared_ptr<const ImageAsset> full = decode(solidPng(2048, 2048, Qt::blue));
  EXPECT_EQ(full->width, 2048u);
  EXPECT_EQ(full->height, 2048u);
}

TEST(LegacyImage, PixelsComeOutStraightAndUnturned) {
  application();
  QImage image(4, 2, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  image.setPixelColor(1, 0, QColor(200, 100, 50, 128));
  image.setPixelColor(2, 1, QColor(10, 200, 30, 255));
  std::shared_ptr<const ImageAsset> asset = decode(encodedImage(image, "PNG"), ImageBlendMode::multiply);
  EXPECT_EQ(asset->blendMode, ImageBlendMode::multiply);
  Bytes rgba = asset->decodeRGBA();
  EXPECT_EQ((Bytes(rgba.begin(), rgba.begin() + 4)), (Bytes{0, 0, 0, 0}));
  const int straight[] = {200, 100, 50};
  // Premultiplying in eight bits and going back can move a colour by one: 200 at alpha 128 becomes
  // 100, then 199.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgba[std::size_t(4 + c)], straight[c], 1);
  EXPECT_EQ(rgba[7], 128);
  // The pixel at (2, 1) is number 1 * 4 + 2 = 6, so it starts at byte 24.
  EXPECT_EQ((Bytes(rgba.begin() + 24, rgba.begin() + 28)), (Bytes{10, 200, 30, 255}));

  // An EXIF orientation (here 6, a quarter turn) is not applied: the pixels keep the order they are stored in.
  QImage wide(30, 10, QImage::Format_RGB32);
  wide.fill(Qt::green);
  Bytes jpeg = encodedImage(wide, "JPEG");
  // The literal is broken before `Exif` because the E would otherwise be read as a further digit
  // of the hex escape. The segment's own length, 0x22 = 34, leaves out the two marker bytes of the
  // 36.
  const std::string exif(
      "\xFF\xE1\x00\x22"
      "Exif\0\0"
      "MM\0\x2A\0\0\0\x08"
      "\0\x01"
      "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
      "\0\0\0\0",
      36);
  // The segment has to follow the two bytes that open every JPEG.
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  QByteArray stored(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
  QBuffer buffer(&stored);
  buffer.open(QIODevice::ReadOnly);
  // Qt must recognise the turn, or the size check below would pass merely because the tag was
  // unreadable. An applied turn would give 10 by 30.
  ASSERT_EQ(QImageReader(&buffer, "jpeg").transformation(), QImageIOHandler::TransformationRotate90);
  std::shared_ptr<const ImageAsset> turned = decode(jpeg);
  EXPECT_EQ(turned->width, 30u);
  EXPECT_EQ(turned->height, 10u);
}

TEST(LegacyImage, PremultiplicationIsUndoneByTheFormula) {
  // Each colour becomes colour * 255 / alpha, rounded and capped at 255: 64 at alpha 128 gives
  // 127.5, so 128. Alpha 0 clears the colour, and at alpha 3 the values 3, 2, 1 become 255, 170,
  // 85.
  Bytes pixels{64, 32, 0, 128, 9, 9, 9, 0, 255, 255, 255, 1, 3, 2, 1, 3};
  unpremultiplyRGBA(pixels);
  EXPECT_EQ(pixels, (Bytes{128, 64, 0, 128, 0, 0, 0, 0, 255, 255, 255, 1, 255, 170, 85, 3}));
}

TEST(LegacyImage, BudgetAdmitsExactlyItsLimits) {
  auto inkWith = [](std::uint32_t width, std::uint32_t height, std::size_t encoded) {
    drawing::LegacyInk ink;
    ink.image = std::make_shared<const ImageAsset>(ImageAsset{width, height, ImageBlendMode::normal, Bytes(encoded)});
    return ink;
  };
  TPLegacyImageBudget encoded;
  encoded.admit(inkWith(1, 1, 8388607));
  encoded.admit(drawing::LegacyInk{});
  // 8388607 + 2 is one byte over 8388608. The refused image leaves the total as it was, so a
  // single byte still fits afterwards; the record without an image added nothing.
  EXPECT_ERROR(encoded.admit(inkWith(1, 1, 2)), "Legacy preparation image budget exceeded");
  encoded.admit(inkWith(1, 1, 1));
  EXPECT_EQ(encoded.encodedBytes(), 8388608u);
  TPLegacyImageBudget decoded;
  // Each image counts as 2048 * 2048 * 4 = 16777216 decoded bytes, and eight of them fill the
  // 134217728 exactly. The ninth is refused before its encoded byte is counted.
  for (int i = 0; i < 8; ++i) decoded.admit(inkWith(2048, 2048, 1));
  EXPECT_EQ(decoded.decodedBytes(), 134217728u);
  EXPECT_ERROR(decoded.admit(inkWith(1, 1, 1)), "Legacy preparation image budget exceeded");
  EXPECT_EQ(decoded.encodedBytes(), 8u);
}

}  // namespace
}  // namespace tolvo_pdf::macos
