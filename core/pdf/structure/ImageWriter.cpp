/*
 * Adds images to PDF pages as stamp annotations whose appearance is a form XObject that draws the
 * image. annotatePDF gets the messages and a factory, which makes one Builder for the QPDF it is
 * given and returns the function that turns an input into an annotation. The Builder keeps the
 * images already embedded and the pixel bytes used, so an asset placed several times is decoded,
 * stored and charged once.
 */
#include <cmath>
#include <locale>
#include <map>
#include <sstream>

#include "core/pdf/structure/AnnotationInsertion.h"
#include "core/pdf/structure/Operations.h"

namespace tolvo_pdf::detail {
namespace {

constexpr std::size_t kMaxImageAssets = 128;
// Counted at 4 bytes a pixel over the distinct assets: a single image of 8192 x 4096 uses up all
// 134217728 bytes.
constexpr std::uint64_t kMaxImagePixelBytes = 128u << 20;
std::string number(double v) { return preciseNumber(v, "Image PDF coordinate overflow"); }

QPDFObjectHandle real(double v) { return QPDFObjectHandle::newReal(number(v)); }

class Builder {
 public:
  explicit Builder(QPDF& pdf) : pdf_(pdf) {}

  QPDFObjectHandle annotation(const ImagePDFInput& input) {
    validateImagePlacement(input.corners, input.opacity);
    validateImageCrop(input.crop);
    Point p[4];
    for (int i = 0; i < 4; ++i) p[i] = input.transform.toPage(input.corners[std::size_t(i)]);
    // The transformed corners may form a rotated shape, so the rectangle is the smallest upright
    // one around all four. It serves the annotation and is also passed on to its form.
    double minX = p[0].x, minY = p[0].y, maxX = p[0].x, maxY = p[0].y;
    for (const Point& q : p) {
      minX = std::min(minX, q.x), minY = std::min(minY, q.y), maxX = std::max(maxX, q.x), maxY = std::max(maxY, q.y);
    }
    QPDFObjectHandle rect = QPDFObjectHandle::newArray({real(minX), real(minY), real(maxX), real(maxY)});
    QPDFObjectHandle xobject = image(input.image);

    QPDFObjectHandle state =
        dictionary({{"/Type", QPDFObjectHandle::newName("/ExtGState")}, {"/ca", real(input.opacity)}});
    if (input.image->blendMode == ImageBlendMode::multiply)
      state.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    QPDFObjectHandle resources = dictionary(
        {{"/XObject", dictionary({{"/Image", xobject}})}, {"/ExtGState", dictionary({{"/Opacity", state}})}});

    // The placement maps the unit square onto the parallelogram ((0, 0) to corner 3, (0, 1) to corner 0); the
    // crop matrix makes the crop window fill the unit square (crops count from the image's top, PDF from its
    // bottom).
    const ImageCrop& crop = input.crop;
    // Needs right > left and bottom > top, or it divides by zero. A crop of left 0.25, right 0.75,
    // top 0, bottom 0.5 gives sx = sy = 2, tx = -0.5 and ty = -1: x from 0.25 to 0.75 and y from
    // 0.5 to 1, the image's upper half, land on 0 to 1.
    double sx = 1 / (crop.right - crop.left), sy = 1 / (crop.bottom - crop.top);
    double tx = -crop.left * sx, ty = -(1 - crop.bottom) * sy;
    std::string content = "q /Opacity gs ";
    // Corners (100, 300), (200, 300), (200, 250), (100, 250) give 100 0 0 50 100 250. Corner 2
    // takes no part, as the other three fix the parallelogram.
    for (double v : {p[1].x - p[0].x, p[1].y - p[0].y, p[0].x - p[3].x, p[0].y - p[3].y, p[3].x, p[3].y})
      content += number(v) + " ";
    // The clip to the unit square stands between the two matrices. After the crop matrix it would
    // cover the whole image and let the cropped parts show.
    content += "cm 0 0 1 1 re W n " + number(sx) + " 0 0 " + number(sy) + " " + number(tx) + " " + number(ty) +
               " cm /Image Do Q\n";
    return stampAnnotation(pdf_, rect, formXObject(pdf_, content, rect, resources));
  }

 private:
  QPDFObjectHandle image(const std::shared_ptr<const ImageAsset>& asset) {
    require(asset != nullptr, "Missing image asset");
    // The key is the asset's address, so equal pixels in two assets are stored twice. The inputs
    // hold the assets for the whole run, which keeps an address from being reused.
    if (auto found = images_.find(asset.get()); found != images_.end()) return found->second;
    require(images_.size() < kMaxImageAssets, "Image PDF exceeds 128 unique assets");
    std::uint64_t bytes = std::uint64_t(asset->width) * asset->height * 4;
    // Compares with what is left instead of adding first; `pixelBytes_` stays within the limit, so
    // the subtraction cannot wrap. The check precedes decoding, so an image over budget is never
    // unpacked.
    require(bytes <= kMaxImagePixelBytes - pixelBytes_, "Image PDF pixel budget exceeded");
    pixelBytes_ += bytes;

    Bytes rgba = asset->decodeRGBA();
    std::string color, alpha;
    color.reserve(rgba.size() / 4 * 3);
    alpha.reserve(rgba.size() / 4);
    bool opaque = true;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      color.append(reinterpret_cast<const char*>(&rgba[i]), 3);
      alpha.push_back(static_cast<char>(rgba[i + 3]));
      opaque = opaque && rgba[i + 3] == 255;
    }
    QPDFObjectHandle colorImage = imageStream(*asset, color, "/DeviceRGB");
    // /DeviceRGB samples carry no alpha, so it goes into a gray image of the same size. One alpha
    // value below 255 is enough to need it.
    if (!opaque) colorImage.getDict().replaceKey("/SMask", imageStream(*asset, alpha, "/DeviceGray"));
    images_.emplace(asset.get(), colorImage);
    return colorImage;
  }

  QPDFObjectHandle imageStream(const ImageAsset& asset, const std::string& samples, const char* colorSpace) {
    QPDFObjectHandle stream = pdf_.newStream(samples);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(asset.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(asset.height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
    return stream;
  }

  QPDF& pdf_;
  std::uint64_t pixelBytes_ = 0;
  std::map<const ImageAsset*, QPDFObjectHandle> images_;
};

}  // namespace

Bytes imagePDF(const Bytes& source, const std::vector<ImagePDFInput>& inputs) {
  static const WriterProfile profile{"Image source",
                                     {"Invalid image page", "Invalid source annotation array",
                                      "Image source annotation count changed", "Invalid image insertion index"},
                                     "Image source required PDF recovery",
                                     "Image PDF output",
                                     "Image PDF exceeds 512 MiB",
                                     "Image output required PDF recovery",
                                     "Image PDF generation failed: "};
  return annotatePDF(source, inputs, profile, [](QPDF& pdf) {
    // Copies of the returned function share one Builder through the pointer, and so one cache and
    // one budget. Its cached handles belong to `pdf`, which must outlive it.
    return
        [builder = std::make_shared<Builder>(pdf)](const ImagePDFInput& input) { return builder->annotation(input); };
  });
}

}  // namespace tolvo_pdf::detail
