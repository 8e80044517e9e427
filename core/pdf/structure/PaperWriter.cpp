/*
 * Writes sticky sheets into a PDF as stamp annotations drawn with vector content. paperContent
 * draws a sheet upright in its own width by height space; annotation wraps that in a form, and
 * then in an outer form whose matrix and opacity put it on the page. paperPDF gives annotatePDF a
 * setup step that checks all sheets together and only then returns the function that builds one
 * annotation.
 */
#include "core/drawing/geometry/PaperTemplate.h"
#include "core/pdf/structure/AnnotationInsertion.h"
#include "core/pdf/structure/Operations.h"

namespace tolvo_pdf::detail {
namespace {

constexpr std::size_t kMaxPaperAnnotations = 10'000;
constexpr std::uint64_t kMaxPaperExportWork = 1'000'000;
// Control point distance, for radius 1, of a cubic curve that stands in for a quarter circle: 4/3
// times (square root of 2 minus 1).
constexpr double kCircleHandle = 0.5522847498307936;

const NumberText kNumbers(7, "Paper PDF coordinate overflow");

/// The sheet in its own space: clipped, its background, then its ruling.
std::string paperContent(const PaperPDFInput& input) {
  const PaperTemplate& paper = input.paper;
  double W = input.width, H = input.height, m = paper.margin, s = paper.spacing;
  std::ostringstream out = kNumbers.stream();
  const PaperColor &b = paper.background, &l = paper.line;
  out << "q 0 0 " << W << " " << H << " re W n\n";
  out << b.red << " " << b.green << " " << b.blue << " rg 0 0 " << W << " " << H << " re f\n";
  // Sets the stroke colour for lines and the fill colour for dots. It has to come after the
  // background, which uses the fill colour first.
  out << l.red << " " << l.green << " " << l.blue << " RG " << l.red << " " << l.green << " " << l.blue << " rg "
      << paper.lineWidth << " w\n";
  auto kind = static_cast<PaperKind>(paper.kind);
  if (kind == PaperKind::dots) {
    // The line width is the diameter of a dot: width 2 gives r = 1 and k of about 0.552.
    double r = paper.lineWidth / 2, k = r * kCircleHandle;
    auto pt = [&](double x, double y) { out << x << " " << y << " "; };
    // Both ends are included: H = 100, m = 10 and s = 20 give rows at 10, 30, 50, 70 and 90. The
    // loops need a positive spacing to end.
    for (double y = m; y <= H - m; y += s)
      for (double x = m; x <= W - m; x += s) {
        pt(x + r, y);
        out << "m ";
        pt(x + r, y + k), pt(x + k, y + r), pt(x, y + r);
        out << "c ";
        pt(x - k, y + r), pt(x - r, y + k), pt(x - r, y);
        out << "c ";
        pt(x - r, y - k), pt(x - k, y - r), pt(x, y - r);
        out << "c ";
        pt(x + k, y - r), pt(x + r, y - k), pt(x + r, y);
        out << "c h f\n";
      }
  } else if (kind != PaperKind::blank) {
    // Every kind except dots and blank gets these rows; a grid adds its columns to the same path,
    // so one stroke operator paints them all.
    for (double y = m; y <= H - m; y += s) out << m << " " << y << " m " << W - m << " " << y << " l\n";
    if (kind == PaperKind::grid)
      for (double x = m; x <= W - m; x += s) out << x << " " << m << " m " << x << " " << H - m << " l\n";
    out << "S\n";
  }
  out << "Q\n";
  return out.str();
}

QPDFObjectHandle annotation(QPDF& pdf, const PaperPDFInput& input) {
  validatePaperAnnotation(input);
  double W = input.width, H = input.height;
  QPDFObjectHandle paper =
      formXObject(pdf, paperContent(input), kNumbers.array({0, 0, W, H}), QPDFObjectHandle::newDictionary());
  // As an isolated group the sheet is composited first and faded once. At opacity 0.5 a ruled line
  // then mixes with the page, not with the sheet's own background as well.
  QPDFObjectHandle group = QPDFObjectHandle::parse("<< /S /Transparency /I true /CS /DeviceRGB >>");
  paper.getDict().replaceKey("/Group", group);

  Point p[4];
  // Corner 0 is the sheet's origin, corner 1 ends its width and corner 3 its height; corner 2 only
  // counts towards the bounding rectangle.
  for (int i = 0; i < 4; ++i) p[i] = input.transform.toPage(input.corners[std::size_t(i)]);
  double minX = p[0].x, minY = p[0].y, maxX = p[0].x, maxY = p[0].y;
  for (const Point& q : p) {
    minX = std::min(minX, q.x), minY = std::min(minY, q.y), maxX = std::max(maxX, q.x), maxY = std::max(maxY, q.y);
  }
  QPDFObjectHandle rect = kNumbers.array({minX, minY, maxX, maxY});

  QPDFObjectHandle opaque = QPDFObjectHandle::newReal(kNumbers.number(input.opacity));
  QPDFObjectHandle opacity =
      dictionary({{"/Type", QPDFObjectHandle::newName("/ExtGState")}, {"/ca", opaque}, {"/CA", opaque}});
  QPDFObjectHandle resources =
      dictionary({{"/ExtGState", dictionary({{"/Opacity", opacity}})}, {"/XObject", dictionary({{"/Paper", paper}})}});

  // The matrix takes the sheet's own space onto the parallelogram of its corners.
  std::string content = "q /Opacity gs ";
  // Dividing by W and H makes (W, 0) land on corner 1 and (0, H) on corner 3. With W = 200 and
  // corners 0 and 1 at x = 50 and 150, the first factor is 0.5, and 200 maps to 0.5 * 200 + 50 =
  // 150.
  for (double v :
       {(p[1].x - p[0].x) / W, (p[1].y - p[0].y) / W, (p[3].x - p[0].x) / H, (p[3].y - p[0].y) / H, p[0].x, p[0].y})
    content += kNumbers.number(v) + " ";
  content += "cm /Paper Do Q\n";
  // The content is in page coordinates, so the same rectangle serves the annotation and the box of
  // its appearance.
  return stampAnnotation(pdf, rect, formXObject(pdf, content, rect, resources));
}

}  // namespace

void checkPaperAnnotations(const std::vector<const PaperAnnotation*>& entries, const char* tooMany) {
  require(entries.size() <= kMaxPaperAnnotations, tooMany);
  std::uint64_t total = 0;
  for (const PaperAnnotation* entry : entries) {
    validatePaperAnnotation(*entry);
    std::uint64_t work = paperPatternWork(entry->paper, entry->width, entry->height);
    // Compared with what is left, so the sum cannot overflow: after 900,000 elements a sheet may
    // add at most 100,000.
    require(work <= kMaxPaperExportWork - total, "Paper export pattern budget exceeded");
    total += work;
  }
}

Bytes paperPDF(const Bytes& source, const std::vector<PaperPDFInput>& inputs) {
  static const WriterProfile profile{"Paper source",
                                     {"Invalid paper page", "Invalid source annotation array",
                                      "Paper source annotation count changed", "Invalid paper insertion index"},
                                     "Paper source required PDF recovery",
                                     "Paper PDF output",
                                     "Paper PDF exceeds 512 MiB",
                                     "Paper output required PDF recovery",
                                     "Paper PDF generation failed: "};
  return annotatePDF(source, inputs, profile, [&](QPDF& pdf) {
    std::vector<const PaperAnnotation*> entries;
    for (const PaperPDFInput& input : inputs) entries.push_back(&input);
    checkPaperAnnotations(entries, "Too many paper annotations");
    // The returned function refers to `pdf` and must not be called once that document is gone.
    return [&pdf](const PaperPDFInput& input) { return annotation(pdf, input); };
  });
}

}  // namespace tolvo_pdf::detail
