/*
 * Writes Pencil strokes into a PDF as ink annotations whose appearance paints the stroke with a
 * tiling pattern of graphite grain. For each stroke the Builder links a tile of colour and grain,
 * a pattern that pins the tile to the page, a stroke form with one pass for each edge layer, and
 * an outer form that applies the stroke's opacity. One Builder serves the whole output, because
 * strokes share its tile cache and its running totals of stream bytes and fallback points.
 * Geometry arrives in normalised page coordinates and is mapped to page space before it is
 * written.
 */
#include <cmath>
#include <map>
#include <tuple>

#include "core/drawing/geometry/InkPath.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/pdf/structure/AnnotationInsertion.h"
#include "core/pdf/structure/Operations.h"

namespace tolvo_pdf::detail {
namespace {

constexpr std::uint64_t kMaxStreamBytes = 128u << 20;
constexpr std::uint64_t kMaxFallbackPoints = 262'144;
constexpr std::size_t kMaxMaterials = 128;
constexpr double kMaxVisibleTiles = 65'536;
constexpr double kCircleHandle = 0.5522847498307936;
// Isolated, so the content is composited apart from the page, and not a knockout group, so later
// passes build up over earlier ones.
constexpr const char* kGroup = "<< /S /Transparency /I true /K false /CS /DeviceRGB >>";

std::string number(double v) { return preciseNumber(v, "Pencil PDF coordinate overflow"); }

QPDFObjectHandle array(const std::vector<double>& values) {
  std::vector<QPDFObjectHandle> items;
  for (double v : values) items.push_back(QPDFObjectHandle::newReal(number(v)));
  return QPDFObjectHandle::newArray(items);
}

// Sets the stroking and the fill opacity alike, because the same layer state serves both stroked
// lines and filled dots.
QPDFObjectHandle alpha(double v) {
  QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
  state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
  state.replaceKey("/CA", QPDFObjectHandle::newReal(number(v)));
  state.replaceKey("/ca", QPDFObjectHandle::newReal(number(v)));
  return state;
}

void pair(std::string& out, double x, double y) { out += number(x) + " " + number(y) + " "; }

// Appends nothing that paints: the circle is four cubic curves from the rightmost point back to
// it, and the caller adds the fill operator. That lets material join many circles into one path.
std::string ellipse(Point c, double r) {
  double k = kCircleHandle * r;
  std::string out;
  pair(out, c.x + r, c.y);
  out += "m\n";
  pair(out, c.x + r, c.y + k), pair(out, c.x + k, c.y + r), pair(out, c.x, c.y + r);
  out += "c\n";
  pair(out, c.x - k, c.y + r), pair(out, c.x - r, c.y + k), pair(out, c.x - r, c.y);
  out += "c\n";
  pair(out, c.x - r, c.y - k), pair(out, c.x - k, c.y - r), pair(out, c.x, c.y - r);
  out += "c\n";
  pair(out, c.x + k, c.y - r), pair(out, c.x + r, c.y - k), pair(out, c.x + r, c.y);
  out += "c h\n";
  return out;
}

bool unit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

double length(Point p) { return std::hypot(p.x, p.y); }

/// The texture settings and colour that one shared graphite tile stands for.
using MaterialKey = std::tuple<std::uint32_t, std::uint32_t, double, double, double, double, double, double>;

// Cached tiles belong to the document given here, so a Builder cannot serve a second one, and the
// document has to outlive it.
class Builder {
 public:
  explicit Builder(QPDF& pdf) : pdf_(pdf) {}

  QPDFObjectHandle annotation(const PencilPDFInput& input) {
    const PencilTextureSettings& texture = input.pencil.appearance.texture;
    validate(input.pencil.appearance);
    validate(input.pencil.frame);
    const StrokeStyle& style = input.style;
    // Pattern and dash phase must be zero because strokeContent writes no dash operator.
    bool solid = unit(style.red) && unit(style.green) && unit(style.blue) && std::isfinite(style.opacity) &&
                 style.opacity >= 0.05 && style.opacity <= 1 && std::isfinite(style.width) && style.width >= 0.25 &&
                 style.width <= 40 && style.pattern == 0 && style.dashPhase == 0;
    require(solid, "Invalid Pencil PDF style");
    TextBox bounds = normalizedInkBounds(input.points, input.smoothing);
    const pdfium::PageTransform& t = input.transform;
    double pageWidth = length(t.unitX), pageHeight = length(t.unitY);
    // Also keeps the divisions by page width and height below away from zero.
    require(pageWidth >= 1 && pageWidth <= 65536 && pageHeight >= 1 && pageHeight <= 65536,
            "Invalid Pencil PDF page size");
    double width = style.width;
    // The line width is in page units while the bounds are normalised: width 10 on a page 500 wide
    // widens each side by 10 / (2 * 500) = 0.01.
    bounds.left -= width / (2 * pageWidth), bounds.right += width / (2 * pageWidth);
    bounds.top -= width / (2 * pageHeight), bounds.bottom += width / (2 * pageHeight);
    // Runs before any object is made for the stroke. The side must be computed just as in
    // graphite, or the count would be for another tile size.
    checkTiles(input.pencil.frame, texture.scale * 16, bounds);

    std::vector<Point> mapped;
    mapped.reserve(input.points.size());
    for (Point p : input.points) mapped.push_back(t.toPage(p));
    TextBox extent = inkBounds(mapped, input.smoothing);
    // Half the width on each side covers the round caps. TextBox calls the smaller y its top,
    // which in page space is the lower edge, so it comes second here. The box clips the stroke, so
    // a layer with a width scale above 1 would lose its rim.
    Rect r{extent.left - width / 2, extent.top - width / 2, extent.right + width / 2, extent.bottom + width / 2};

    QPDFObjectHandle pattern = graphite(input, material(texture, style));
    std::vector<PencilEdgeLayer> layers = pencilEdgeLayers(input.pencil.appearance.edgeSoftness);
    std::string content = strokeContent(mapped, input.smoothing, width, layers);
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    // The names have to match the "/Layer0", "/Layer1" and so on that strokeContent writes.
    for (std::size_t i = 0; i < layers.size(); ++i)
      states.replaceKey("/Layer" + std::to_string(i), alpha(layers[i].opacity));
    QPDFObjectHandle patterns = QPDFObjectHandle::newDictionary();
    patterns.replaceKey("/Graphite", pattern);
    QPDFObjectHandle strokeResources = QPDFObjectHandle::newDictionary();
    strokeResources.replaceKey("/Pattern", patterns);
    strokeResources.replaceKey("/ExtGState", states);
    // The passes merge in a group of their own, and the outer form then fades the result once.
    // Applying the stroke's opacity to each pass would change how the layers add up.
    QPDFObjectHandle stroke = form(content, r, strokeResources, true);

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Stroke", stroke);
    QPDFObjectHandle opacity = QPDFObjectHandle::newDictionary();
    opacity.replaceKey("/Opacity", alpha(style.opacity));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    resources.replaceKey("/ExtGState", opacity);
    QPDFObjectHandle appearance = form("/Opacity gs /Stroke Do\n", r, resources, false);

    // Plain points for "/InkList", which readers can fall back on when they do not use the
    // appearance.
    std::vector<Point> fallback = flattenInk(mapped, input.smoothing, 0.05);
    // A stroke of one point is written twice, so that the list has both a start and an end.
    if (fallback.size() == 1) fallback.push_back(fallback.front());
    // The limit covers all strokes of this Builder together. Comparing with the remainder keeps
    // the unsigned subtraction from wrapping.
    require(fallback.size() <= kMaxFallbackPoints - fallbackPoints_, "Pencil fallback point budget exceeded");
    fallbackPoints_ += fallback.size();
    std::vector<double> ink;
    for (Point p : fallback) ink.insert(ink.end(), {p.x, p.y});

    QPDFObjectHandle border = QPDFObjectHandle::newDictionary();
    border.replaceKey("/W", QPDFObjectHandle::newReal(number(width)));
    border.replaceKey("/S", QPDFObjectHandle::newName("/S"));
    QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
    normal.replaceKey("/N", appearance);
    QPDFObjectHandle annotation = QPDFObjectHandle::newDictionary();
    annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Ink"));
    // The value 4 is the Print flag, which lets the annotation appear on paper.
    annotation.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    // Equal to the box of the appearance form, so a reader has no scaling to do between the two.
    annotation.replaceKey("/Rect", array({r.left, r.bottom, r.right, r.top}));
    annotation.replaceKey("/C", array({style.red, style.green, style.blue}));
    annotation.replaceKey("/CA", QPDFObjectHandle::newReal(number(style.opacity)));
    annotation.replaceKey("/BS", border);
    annotation.replaceKey("/InkList", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{array(ink)}));
    annotation.replaceKey("/AP", normal);
    return pdf_.makeIndirectObject(annotation);
  }

 private:
  /// Refuses strokes that would show more than 65,536 texture tiles.
  static void checkTiles(const PencilTextureFrame& frame, double side, const TextBox& bounds) {
    double minS = INFINITY, maxS = -INFINITY, minT = INFINITY, maxT = -INFINITY;
    // The texture frame may be turned against the page, so all four corners are mapped and their
    // extremes taken.
    for (Point corner : {Point{bounds.left, bounds.top}, Point{bounds.right, bounds.top},
                         Point{bounds.left, bounds.bottom}, Point{bounds.right, bounds.bottom}}) {
      Point st = pencilPageToTexture(frame, corner);
      minS = std::min(minS, st.x), maxS = std::max(maxS, st.x), minT = std::min(minT, st.y),
      maxT = std::max(maxT, st.y);
    }
    // Partly covered tiles count in full. With side 16, s from 5 to 40 spans ceil(2.5) -
    // floor(0.31) = 3 columns and t from -4 to 10 spans 1 - (-1) = 2 rows, so 6 tiles.
    double tiles =
        (std::ceil(maxS / side) - std::floor(minS / side)) * (std::ceil(maxT / side) - std::floor(minT / side));
    // The finiteness test refuses a frame whose mapping yields infinity or no number at all.
    require(std::isfinite(tiles) && tiles <= kMaxVisibleTiles, "Pencil PDF visible tile budget exceeded");
  }

  // Expects at least one point, as it starts from the first. The path text is built once and
  // repeated for each layer with another line width.
  static std::string strokeContent(const std::vector<Point>& mapped, InkSmoothing smoothing, double width,
                                   const std::vector<PencilEdgeLayer>& layers) {
    std::string path;
    pair(path, mapped.front().x, mapped.front().y);
    path += "m\n";
    for (const CubicSegment& s : inkSegments(mapped, smoothing)) {
      pair(path, s.control1.x, s.control1.y), pair(path, s.control2.x, s.control2.y), pair(path, s.end.x, s.end.y);
      path += "c\n";
    }
    bool dot = true;
    // Points that all coincide give a path without length, so such a stroke is drawn as a filled
    // circle instead.
    for (Point p : mapped) dot = dot && p.x == mapped.front().x && p.y == mapped.front().y;
    // The pattern is selected for stroking and for filling, since a dot is filled and a longer
    // stroke is stroked. The last two operators choose round caps and joins.
    std::string content = "/Pattern CS /Graphite SCN /Pattern cs /Graphite scn 1 J 1 j\n";
    // For width 4 and a width scale of 0.5, a line is stroked 2 wide and a dot filled with radius
    // 1.
    for (std::size_t i = 0; i < layers.size(); ++i) {
      content += "/Layer" + std::to_string(i) + " gs\n";
      if (dot)
        content += ellipse(mapped.front(), width / 2 * layers[i].widthScale) + "f\n";
      else
        content += number(width * layers[i].widthScale) + " w\n" + path + "S\n";
    }
    return content;
  }

  QPDFObjectHandle material(const PencilTextureSettings& texture, const StrokeStyle& style) {
    // Whatever changes the look of the tile has to be part of the key, or strokes would share a
    // wrong one. Width and opacity are left out because they are applied outside the tile.
    MaterialKey key{texture.version,      texture.seed, texture.scale, texture.baseOpacity,
                    texture.grainOpacity, style.red,    style.green,   style.blue};
    if (auto found = materials_.find(key); found != materials_.end()) return found->second;
    // Reached only for a new material, so strokes that reuse one of the 128 still work when the
    // cache is full.
    require(materials_.size() < kMaxMaterials, "Pencil material count exceeds 128");
    PencilTextureTile tile = pencilTextureTile(texture);
    std::string content = number(style.red) + " " + number(style.green) + " " + number(style.blue) +
                          " rg\n/Base gs 0 0 " + number(tile.size) + " " + number(tile.size) + " re f\n/Grain gs\n";
    // All grains form one path that is filled once, and the circles run the same way round, so
    // overlapping grains do not become darker.
    for (const PencilGrain& grain : tile.grains) content += ellipse({grain.x, grain.y}, grain.radius);
    content += "f\n";
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    states.replaceKey("/Base", alpha(tile.baseOpacity));
    states.replaceKey("/Grain", alpha(tile.grainOpacity));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/ExtGState", states);
    // The local variable hides the method of the same name, hence the explicit this.
    QPDFObjectHandle form = this->form(content, {0, 0, tile.size, tile.size}, resources, true);
    materials_.emplace(key, form);
    return form;
  }

  /// The tiling pattern that lays the material over the page as the stroke's texture frame pins it.
  QPDFObjectHandle graphite(const PencilPDFInput& input, QPDFObjectHandle tile) {
    double side = input.pencil.appearance.texture.scale * 16;
    const pdfium::PageTransform& t = input.transform;
    const PencilTextureFrame& frame = input.pencil.frame;
    // Maps a direction without the page offset. Only the origin goes through toPage, which adds
    // the offset; with it, the axes would be bent and stretched.
    auto linear = [&](Point v) { return Point{v.x * t.unitX.x + v.y * t.unitY.x, v.x * t.unitX.y + v.y * t.unitY.y}; };
    Point a = linear(frame.xAxis), c = linear(frame.yAxis), e = t.toPage(frame.origin);
    std::string content = "/Tile Do\n";
    charge(content.size());
    QPDFObjectHandle pattern = pdf_.newStream(content);
    QPDFObjectHandle dict = pattern.getDict();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Tile", tile);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Pattern"));
    dict.replaceKey("/PatternType", QPDFObjectHandle::newInteger(1));
    dict.replaceKey("/PaintType", QPDFObjectHandle::newInteger(1));
    dict.replaceKey("/TilingType", QPDFObjectHandle::newInteger(1));
    dict.replaceKey("/BBox", array({0, 0, side, side}));
    // Steps equal to the box lay the tiles edge to edge, with no gap or overlap.
    dict.replaceKey("/XStep", QPDFObjectHandle::newReal(number(side)));
    dict.replaceKey("/YStep", QPDFObjectHandle::newReal(number(side)));
    // Texture axes become a and c, and e pins the texture origin. With side 16, a = (1, 0) and e =
    // (100, 200), the next tile along the first axis starts at x = 116.
    dict.replaceKey("/Matrix", array({a.x, a.y, c.x, c.y, e.x, e.y}));
    dict.replaceKey("/Resources", resources);
    return pattern;
  }

  // Counts content as it is before compression, and before the stream is created. A cached tile is
  // charged once, however many strokes use it.
  void charge(std::size_t bytes) {
    require(bytes <= kMaxStreamBytes - streamBytes_, "Pencil appearance streams exceed 128 MiB");
    streamBytes_ += bytes;
  }

  QPDFObjectHandle form(const std::string& content, const Rect& box, QPDFObjectHandle resources, bool group) {
    charge(content.size());
    QPDFObjectHandle stream = formXObject(pdf_, content, array({box.left, box.bottom, box.right, box.top}), resources);
    if (group) stream.getDict().replaceKey("/Group", QPDFObjectHandle::parse(kGroup));
    return stream;
  }

  QPDF& pdf_;
  std::uint64_t streamBytes_ = 0;
  std::uint64_t fallbackPoints_ = 0;
  std::map<MaterialKey, QPDFObjectHandle> materials_;
};

}  // namespace

Bytes pencilPDF(const Bytes& source, const std::vector<PencilPDFInput>& inputs) {
  static const WriterProfile profile{"Pencil source",
                                     {"Invalid Pencil page", "Invalid source annotation array",
                                      "Pencil source annotation count changed", "Invalid Pencil insertion index"},
                                     "Pencil source required PDF recovery",
                                     "Pencil PDF output",
                                     "Pencil PDF output exceeds 512 MiB",
                                     "Pencil PDF output required recovery",
                                     "Pencil PDF generation failed: "};
  return annotatePDF(source, inputs, profile, [](QPDF& pdf) {
    // The returned function outlives this setup call and may be copied; shared ownership keeps
    // every copy on the same Builder, and so on the same cache and totals.
    return
        [builder = std::make_shared<Builder>(pdf)](const PencilPDFInput& input) { return builder->annotation(input); };
  });
}

}  // namespace tolvo_pdf::detail
