#include <qpdf/QPDFWriter.hh>

#include "core/drawing/geometry/PaperTemplate.h"
#include "core/pdf/structure/AnnotationInsertion.h"
#include "core/pdf/structure/Operations.h"

namespace tolvo_pdf::detail {
namespace {

constexpr std::size_t kMaxPaperAnnotations = 10'000;
constexpr std::uint64_t kMaxPaperExportWork = 1'000'000;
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
  out << l.red << " " << l.green << " " << l.blue << " RG " << l.red << " " << l.green << " " << l.blue << " rg "
      << paper.lineWidth << " w\n";
  auto kind = static_cast<PaperKind>(paper.kind);
  if (kind == PaperKind::dots) {
    double r = paper.lineWidth / 2, k = r * kCircleHandle;
    auto pt = [&](double x, double y) { out << x << " " << y << " "; };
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
    for (double y = m; y <= H - m; y += s) out << m << " " << y << " m " << W - m << " " << y << " l\n";
    if (kind == PaperKind::grid)
      for (double x = m; x <= W - m; x += s) out << x << " " << m << " m " << x << " " << H - m << " l\n";
    out << "S\n";
  }
  out << "Q\n";
  return out.str();
}

QPDFObjectHandle formStream(QPDF& pdf, const std::string& content, QPDFObjectHandle bbox, QPDFObjectHandle resources) {
  QPDFObjectHandle form = pdf.newStream(content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", bbox);
  dict.replaceKey("/Resources", resources);
  return form;
}

QPDFObjectHandle annotation(QPDF& pdf, const PaperPDFInput& input) {
  validatePaperAnnotation(input);
  double W = input.width, H = input.height;
  QPDFObjectHandle paper =
      formStream(pdf, paperContent(input), kNumbers.array({0, 0, W, H}), QPDFObjectHandle::newDictionary());
  QPDFObjectHandle group = QPDFObjectHandle::parse("<< /S /Transparency /I true /CS /DeviceRGB >>");
  paper.getDict().replaceKey("/Group", group);

  Point p[4];
  for (int i = 0; i < 4; ++i) p[i] = input.transform.toPage(input.corners[std::size_t(i)]);
  double minX = p[0].x, minY = p[0].y, maxX = p[0].x, maxY = p[0].y;
  for (const Point& q : p) {
    minX = std::min(minX, q.x), minY = std::min(minY, q.y), maxX = std::max(maxX, q.x), maxY = std::max(maxY, q.y);
  }
  QPDFObjectHandle rect = kNumbers.array({minX, minY, maxX, maxY});

  QPDFObjectHandle opacity = QPDFObjectHandle::newDictionary();
  opacity.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
  opacity.replaceKey("/ca", QPDFObjectHandle::newReal(kNumbers.number(input.opacity)));
  opacity.replaceKey("/CA", QPDFObjectHandle::newReal(kNumbers.number(input.opacity)));
  QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
  states.replaceKey("/Opacity", opacity);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Paper", paper);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/ExtGState", states);
  resources.replaceKey("/XObject", xobjects);

  // The matrix takes the sheet's own space onto the parallelogram of its corners.
  std::string content = "q /Opacity gs ";
  for (double v :
       {(p[1].x - p[0].x) / W, (p[1].y - p[0].y) / W, (p[3].x - p[0].x) / H, (p[3].y - p[0].y) / H, p[0].x, p[0].y})
    content += kNumbers.number(v) + " ";
  content += "cm /Paper Do Q\n";
  QPDFObjectHandle appearance = formStream(pdf, content, rect, resources);

  QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
  normal.replaceKey("/N", appearance);
  QPDFObjectHandle stamp = QPDFObjectHandle::newDictionary();
  stamp.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  stamp.replaceKey("/Subtype", QPDFObjectHandle::newName("/Stamp"));
  stamp.replaceKey("/F", QPDFObjectHandle::newInteger(4));
  stamp.replaceKey("/Rect", rect);
  stamp.replaceKey("/AP", normal);
  return pdf.makeIndirectObject(stamp);
}

}  // namespace

void checkPaperAnnotations(const std::vector<const PaperAnnotation*>& entries, const char* tooMany) {
  require(entries.size() <= kMaxPaperAnnotations, tooMany);
  std::uint64_t total = 0;
  for (const PaperAnnotation* entry : entries) {
    validatePaperAnnotation(*entry);
    std::uint64_t work = paperPatternWork(entry->paper, entry->width, entry->height);
    require(work <= kMaxPaperExportWork - total, "Paper export pattern budget exceeded");
    total += work;
  }
}

Bytes paperPDF(const Bytes& source, const std::vector<PaperPDFInput>& inputs) {
  ClassicLocale locale;
  try {
    std::vector<const PaperAnnotation*> entries;
    for (const PaperPDFInput& input : inputs) entries.push_back(&input);
    checkPaperAnnotations(entries, "Too many paper annotations");
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("Paper source", reinterpret_cast<const char*>(source.data()), source.size());
    AnnotationInsertion insertion(QPDFPageDocumentHelper(pdf).getAllPages(),
                                  {"Invalid paper page", "Invalid source annotation array",
                                   "Paper source annotation count changed", "Invalid paper insertion index"});
    for (const PaperPDFInput& input : inputs) {
      std::size_t position = insertion.position(input.page, input.annotationCount, input.insertionIndex);
      insertion.add(input.page, position, annotation(pdf, input));
    }
    insertion.apply();
    require(!pdf.anyWarnings(), "Paper source required PDF recovery");
    Output output("Paper PDF output", "Paper PDF exceeds 512 MiB");
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&output);
    writer.setPreserveEncryption(false);
    writer.write();
    require(!pdf.anyWarnings(), "Paper output required PDF recovery");
    return std::move(output.bytes);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(std::string("Paper PDF generation failed: ") + e.what());
  }
}

}  // namespace tolvo_pdf::detail
